#pragma once

#include <functional>
#include <locale>
#include <sstream>
#include <string>
#include <string_view>

namespace rm {

// Everything the robot-model library has to say outside its return values and
// exceptions (load warnings, solver tables) goes through one sink. By default
// information goes to standard output and warnings to standard error, one line
// each; an application routes them into its log, a test captures them.
enum class MessageLevel
{
    Info,
    Warning,
};

using MessageHandler = std::function<void(MessageLevel, const std::string&)>;

// Replaces the process-wide handler; an empty handler restores the default.
// Returns the previous one. Handlers may be called from any thread.
MessageHandler setMessageHandler(MessageHandler handler);

// Sends one message (without a trailing line break) to the current handler.
void message(MessageLevel level, const std::string& text);

// Collects one message with operator<< and sends it when it goes out of scope:
//   rm::warning() << "Link '" << name << "' not found";
class MessageStream
{
public:
    // Numbers are written the same whatever the user's locale.
    explicit MessageStream(MessageLevel level) : level(level) { text.imbue(std::locale::classic()); }
    MessageStream(const MessageStream&) = delete;
    MessageStream& operator=(const MessageStream&) = delete;
    ~MessageStream();

    template <typename T>
    MessageStream& operator<<(const T& value)
    {
        text << value;
        return *this;
    }

    // Stream manipulators such as std::setprecision and std::fixed.
    MessageStream& operator<<(std::ostream& (*manipulator)(std::ostream&))
    {
        manipulator(text);
        return *this;
    }
    MessageStream& operator<<(std::ios_base& (*manipulator)(std::ios_base&))
    {
        manipulator(text);
        return *this;
    }

private:
    MessageLevel level;
    std::ostringstream text;
};

inline MessageStream info()
{
    return MessageStream(MessageLevel::Info);
}

inline MessageStream warning()
{
    return MessageStream(MessageLevel::Warning);
}

// Installs a handler for its lifetime and puts the previous one back afterwards.
class ScopedMessageHandler
{
public:
    explicit ScopedMessageHandler(MessageHandler handler) : previous(setMessageHandler(std::move(handler))) {}
    ScopedMessageHandler(const ScopedMessageHandler&) = delete;
    ScopedMessageHandler& operator=(const ScopedMessageHandler&) = delete;
    ~ScopedMessageHandler() { setMessageHandler(std::move(previous)); }

private:
    MessageHandler previous;
};

} // namespace rm
