#include "rm/util/helper_process.h"

#include "rm/util/helper_process_p.h"
#include "rm/util/sanitizer_build.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

// The helper's side is a file of its own (built outside the library's batches), so that only the
// helper programs, which call serveHelperRequests, take in these defaults: a crash of a library
// must end the helper by its signal, for the caller to report, and what the libraries leak ends
// with the process. The libraries are not instrumented: what the sanitizer notices of their faults
// (a corrupted heap) goes to files of its own, not into the caller's output.
extern "C" const char* __asan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0:detect_leaks=0:"
           "log_path=/tmp/rigwright_helper.asan";
}

extern "C" const char* __tsan_default_options()
{
    return "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0";
}

namespace rm {

namespace {

using helpers::Descriptor;
using helpers::FrameKind;
using helpers::sendAll;
using helpers::SharedBuffer;

// How long an idle helper keeps the memory it freed, in milliseconds.
constexpr int idleTrimDelay = 10000;
// Address space a helper may reserve beyond its memory limit.
constexpr std::size_t addressSpaceHeadroom = std::size_t(1) << 30;

constexpr short hangUp = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;

// The signal of the socket on standard input (SIGIO, sent when it has something to read and when
// the caller closes its end): ends the helper when the caller has gone.
void endIfTheCallerHasGone(int)
{
    const int saved = errno;
    pollfd peer{STDIN_FILENO, POLLRDHUP, 0};
    if (::poll(&peer, 1, 0) > 0 && (peer.revents & hangUp))
        ::_exit(0);
    errno = saved;
}

// Has the socket signal the helper when the caller goes, rather than a thread watching it: a
// process of one thread reads faster, since the allocator, which the readers use heavily, then
// takes no locks. False when the signal cannot be had.
bool endOnceTheCallerHasGone()
{
    constexpr int fd = STDIN_FILENO;
    struct sigaction action = {};
    action.sa_handler = endIfTheCallerHasGone;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::sigaction(SIGIO, &action, nullptr) != 0 || ::fcntl(fd, F_SETOWN, ::getpid()) != 0
        || ::fcntl(fd, F_SETFL, flags | O_ASYNC) != 0)
        return false;
    // A caller gone before the signal was asked for would never be told.
    endIfTheCallerHasGone(SIGIO);
    return true;
}

// Reads exactly `size` bytes; false at the end of the stream or on an error.
bool readAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = ::read(fd, data, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

// Sends the bytes with a descriptor attached to the first of them.
bool sendWithDescriptor(int socket, const std::vector<char>& bytes, int fd)
{
    helpers::DescriptorMessage message(const_cast<char*>(bytes.data()), bytes.size());
    cmsghdr* header = CMSG_FIRSTHDR(&message.header);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    ssize_t sent = -1;
    do
        sent = ::sendmsg(socket, &message.header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return false;
    const auto rest = static_cast<std::size_t>(sent);
    return sendAll(socket, bytes.data() + rest, bytes.size() - rest);
}

// Frames are a length, then the kind and the body; the final one starts its body with its header.
std::vector<char> frameOf(FrameKind kind, std::string_view body, const helpers::FinalHeader& header = {})
{
    const bool final = kind != FrameKind::Interim;
    const std::uint64_t length = sizeof(kind) + (final ? sizeof(header) : 0) + body.size();
    std::vector<char> frame(sizeof(length) + length);
    char* at = frame.data();
    std::memcpy(at, &length, sizeof(length));
    at += sizeof(length);
    std::memcpy(at, &kind, sizeof(kind));
    at += sizeof(kind);
    if (final) {
        std::memcpy(at, &header, sizeof(header));
        at += sizeof(header);
    }
    if (!body.empty())
        std::memcpy(at, body.data(), body.size());
    return frame;
}

// Interim answers may come from any thread of the helper; one frame goes out at a time.
std::mutex& sending()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

bool HelperReplies::interim(std::string_view bytes)
{
    using namespace helpers;
    const std::vector<char> frame = frameOf(FrameKind::Interim, bytes);
    const std::lock_guard lock(sending());
    return sendAll(fd_, frame.data(), frame.size());
}

int serveHelperRequests(int argc, char** argv, const std::function<void(std::string_view, HelperReplies&)>& service)
{
    using namespace helpers;
    constexpr int fd = STDIN_FILENO;
    std::size_t memoryLimit = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--memory-limit") == 0)
            memoryLimit = std::strtoull(argv[i + 1], nullptr, 10);
    if (addressSpaceLimitWorks && memoryLimit > 0) {
        // The limit proper is on the memory the helper uses, which the caller watches. The address
        // space gets room beyond it for what threads reserve without using (stacks, the allocator's
        // arenas), and stops only a blow-up too fast for the caller's watch.
        const rlim_t space = memoryLimit + addressSpaceHeadroom;
        const rlimit limit{space, space};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    // Whatever runs out of memory under the limit ends the process with a code that says so; the
    // libraries' work is not safe to continue after it.
    std::set_new_handler([] { ::_exit(outOfMemoryExit); });

    // Freed memory stays with the process between requests, while it is busy: fresh pages cost
    // more than the reading itself on some machines. Once idle it gives the memory back.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);

    // A caller that goes away (it crashed, or stopped this helper) closes its end: the helper
    // ends at once, also when a reader holds it in a loop that never returns.
    if (!endOnceTheCallerHasGone()) {
        std::thread([] {
            for (;;) {
                pollfd peer{fd, POLLRDHUP, 0};
                if (::poll(&peer, 1, -1) > 0 && (peer.revents & hangUp))
                    ::_exit(0);
            }
        }).detach();
    }

    SharedBuffer shared;
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        int ready = 0;
        do
            ready = ::poll(&waiting, 1, idleTrimDelay);
        while (ready < 0 && errno == EINTR);
        if (ready == 0)
            ::malloc_trim(0);
        std::uint64_t length = 0;
        if (!readAll(fd, reinterpret_cast<char*>(&length), sizeof(length)))
            return 0;
        if (length > largestFrame)
            return 2;
        std::string request(length, '\0');
        if (!readAll(fd, request.data(), request.size()))
            return 1;

        HelperReplies replies(fd);
        FrameKind kind = FrameKind::Final;
        std::string error;
        try {
            service(request, replies);
        } catch (const std::bad_alloc&) {
            ::_exit(outOfMemoryExit);
        } catch (const std::exception& failure) {
            kind = FrameKind::Failed;
            error = failure.what();
        } catch (...) {
            kind = FrameKind::Failed;
            error = "unknown error";
        }

        Descriptor handedOver;
        std::vector<char>& attachment = replies.attachment();
        if (kind == FrameKind::Final && attachment.size() > shared.size()) {
            const std::size_t capacity = std::max({attachment.size(), 2 * shared.size(), std::size_t(1) << 20});
            handedOver.reset(::memfd_create("rm-helper", MFD_CLOEXEC));
            if (handedOver.get() < 0 || ::ftruncate(handedOver.get(), static_cast<off_t>(capacity)) != 0
                || !shared.map(handedOver.get(), PROT_READ | PROT_WRITE)) {
                handedOver.reset();
                kind = FrameKind::Failed;
                error = std::string("Could not hand the result over: ") + std::strerror(errno);
            }
        }
        // A helper whose service failed, or says its work may have left it unsound, serves no more.
        helpers::FinalHeader header;
        header.retiring = kind == FrameKind::Failed || replies.retiring_ ? 1 : 0;
        std::vector<char> frame;
        if (kind == FrameKind::Final) {
            if (!attachment.empty())
                std::memcpy(shared.data(), attachment.data(), attachment.size());
            const std::vector<char>& message = replies.message();
            header.attachmentSize = attachment.size();
            frame = frameOf(kind, std::string_view(message.data(), message.size()), header);
        } else {
            frame = frameOf(kind, error, header);
        }
        {
            const std::lock_guard lock(sending());
            const bool sent = handedOver.get() >= 0 ? sendWithDescriptor(fd, frame, handedOver.get())
                                                    : sendAll(fd, frame.data(), frame.size());
            if (!sent)
                return 1;
        }
        // Freed once the answer is out, while the caller takes it in.
        replies = HelperReplies(fd);
        if (header.retiring != 0)
            return 0;
    }
}

} // namespace rm
