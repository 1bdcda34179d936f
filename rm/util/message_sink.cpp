/*
 * Passes each message to one process-wide handler, or to the standard streams while none is
 * installed. setMessageHandler swaps the shared pointer and message copies it, both under
 * handlerMutex; a MessageStream sends its collected text through message when it is destroyed.
 */
#include "rm/util/message_sink.h"

#include <iostream>
#include <memory>
#include <mutex>
#include <utility>

namespace rm {

namespace {

std::mutex& handlerMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Held by shared pointer so a message being delivered keeps its handler alive
// while another thread replaces it.
std::shared_ptr<const MessageHandler>& currentHandler()
{
    static std::shared_ptr<const MessageHandler> handler;
    return handler;
}

void printToStandardStreams(MessageLevel level, const std::string& text)
{
    static std::mutex streamMutex; // whole lines, never interleaved
    std::lock_guard<std::mutex> lock(streamMutex);
    std::ostream& stream = level == MessageLevel::Warning ? std::cerr : std::cout;
    stream << text << std::endl;
}

} // namespace

MessageHandler setMessageHandler(MessageHandler handler)
{
    std::shared_ptr<const MessageHandler> next;
    // An empty function leaves next null, which message takes as the default output.
    if (handler)
        next = std::make_shared<const MessageHandler>(std::move(handler));
    std::shared_ptr<const MessageHandler> previous;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        previous = std::exchange(currentHandler(), std::move(next));
    }
    return previous ? *previous : MessageHandler();
}

void message(MessageLevel level, const std::string& text)
{
    std::shared_ptr<const MessageHandler> handler;
    {
        std::lock_guard<std::mutex> lock(handlerMutex());
        handler = currentHandler();
    }
    // Called with the lock released, so a handler may itself call message or setMessageHandler
    // without deadlock; several threads may be inside it at once.
    if (handler)
        (*handler)(level, text);
    else
        printToStandardStreams(level, text);
}

MessageStream::~MessageStream()
{
    message(level, text.str());
}

} // namespace rm
