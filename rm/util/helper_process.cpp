#include "rm/util/helper_process.h"

#include "rm/util/helper_process_p.h"
#include "rm/util/process_memory.h"
#include "rm/util/processors.h"
#include "rm/util/sanitizer_build.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <locale>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

extern char** environ;

namespace rm {

// The pool's own; named rather than anonymous, since a lease outside it holds its helper.
namespace helpers {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How often a running request's memory and the caller's flag are looked at.
constexpr auto watchInterval = std::chrono::milliseconds(20);
// Readers leak a little on some files; a helper that served this many requests is replaced.
constexpr int requestsPerHelper = 256;

bool sendAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// One helper process and the socket its requests go through.
class Helper
{
public:
    Helper(pid_t pid, int socket, std::string program, std::size_t memoryLimit)
        : pid_(pid), socket_(socket), program_(std::move(program)), memoryLimit_(memoryLimit)
    {}
    ~Helper() { stop(); }
    Helper(const Helper&) = delete;
    Helper& operator=(const Helper&) = delete;

    pid_t pid() const { return pid_; }
    int socket() const { return socket_; }
    // Where the helper puts large results; it sends a new file when it needs a larger one.
    SharedBuffer& buffer() { return buffer_; }
    bool serves(const std::string& program, std::size_t memoryLimit) const
    {
        return program_ == program && memoryLimit_ == memoryLimit;
    }
    // Counts a request; false once the helper has served its share.
    bool countRequest() { return ++requests_ < requestsPerHelper; }

    // False when it ended while idle (killed from outside, for example).
    bool alive()
    {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ > 0;
    }

    // Waits for the process, which has closed its end and is ending, and says how it ended; one
    // that does not end within a second is killed. One that outlives even that is held in the
    // kernel where no signal reaches it (a read of a device that stopped answering): it is left
    // to end when it can rather than waited for.
    int reap()
    {
        int status = 0;
        Clock::time_point giveUp = Clock::now() + std::chrono::seconds(1);
        bool killed = false;
        while (pid_ > 0) {
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended == pid_ || (ended < 0 && errno != EINTR))
                break;
            if (ended != 0)
                continue;
            if (Clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else if (!killed) {
                ::kill(pid_, SIGKILL);
                killed = true;
                giveUp = Clock::now() + std::chrono::seconds(5);
            } else {
                status = 0;
                break;
            }
        }
        pid_ = -1;
        return status;
    }

    void stop()
    {
        if (socket_ >= 0)
            ::close(socket_);
        socket_ = -1;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            reap();
        }
    }

private:
    pid_t pid_;
    int socket_;
    std::string program_;
    std::size_t memoryLimit_;
    SharedBuffer buffer_;
    int requests_ = 0;
};

std::string directoryOfThisProgram()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

std::unique_ptr<Helper> spawnHelper(const std::string& program, std::size_t memoryLimit)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw HelperFailure(HelperFailure::Reason::NotStarted, std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The request socket becomes the helper's standard input; what a library might print goes
    // nowhere, its standard error stays ours.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal :
         {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGXCPU, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const std::string limit = std::to_string(memoryLimit);
    std::vector<char*> arguments{const_cast<char*>(program.c_str()), const_cast<char*>("--memory-limit"),
                                 const_cast<char*>(limit.c_str()), nullptr};
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, arguments.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        throw HelperFailure(HelperFailure::Reason::NotStarted, std::strerror(spawned));
    }
    return std::make_unique<Helper>(pid, ends[0], program, memoryLimit);
}

// Helpers kept between requests, at most one per processor alive at a time.
class HelperPool
{
public:
    static HelperPool& instance()
    {
        static HelperPool pool;
        return pool;
    }

    // Waits for a place no longer than `until`, nor once the caller's flag is set: a caller that
    // holds answers while it asks again, or one whose helpers are held by callers waiting on it,
    // would otherwise wait for ever once every place is taken.
    std::unique_ptr<Helper> acquire(const std::string& program, const HelperLimits& limits, bool fresh,
                                    const std::atomic<bool>* cancelled)
    {
        const Clock::time_point until = Clock::now() + limits.deadline;
        std::unique_lock lock(mutex_);
        for (;;) {
            for (auto it = idle_.begin(); !fresh && it != idle_.end();) {
                if (!(*it)->serves(program, limits.memoryLimit)) {
                    ++it;
                    continue;
                }
                std::unique_ptr<Helper> helper = std::move(*it);
                it = idle_.erase(it);
                if (helper->alive())
                    return helper;
                --count_;
            }
            std::unique_ptr<Helper> retired;
            if (count_ >= capacity_ && !idle_.empty()) {
                // Full with helpers of other programs or limits, or of this one where a new one is
                // wanted: one makes room.
                retired = std::move(idle_.front());
                idle_.erase(idle_.begin());
                --count_;
            }
            if (count_ < capacity_) {
                ++count_;
                lock.unlock();
                retired.reset();
                try {
                    return spawnHelper(program, limits.memoryLimit);
                } catch (...) {
                    discarded();
                    throw;
                }
            }
            if (cancelled && cancelled->load())
                throw HelperFailure(HelperFailure::Reason::Cancelled, "cancelled");
            const Clock::time_point now = Clock::now();
            if (now >= until)
                throw HelperFailure::noFreeHelper(limits.deadline);
            freed_.wait_until(lock, cancelled ? std::min(until, now + watchInterval) : until);
        }
    }

    std::size_t capacity() const { return capacity_; }

    void release(std::unique_ptr<Helper> helper)
    {
        if (!helper->countRequest()) {
            helper.reset();
            discarded();
            return;
        }
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(helper));
        freed_.notify_one();
    }

    // A helper taken by acquire() has been stopped.
    void discarded()
    {
        std::lock_guard lock(mutex_);
        --count_;
        freed_.notify_one();
    }

private:
    HelperPool() : capacity_(std::clamp<std::size_t>(usableProcessors(), 1, 16)) {}

    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Helper>> idle_;
    // Helpers alive, idle or at work.
    std::size_t count_ = 0;
    const std::size_t capacity_;
};

enum class Ending
{
    Answered,
    Closed,
    Deadline,
    Memory,
    Cancelled,
};

// Sends the request within the deadline, watching the caller's flag: a helper that does not take
// it in (one stopped from outside, with the socket's buffer full) is as silent as one that does
// not answer.
Ending sendRequest(Helper& helper, const HelperLimits& limits, const std::atomic<bool>* cancelled,
                   const std::vector<char>& frame)
{
    const Clock::time_point since = Clock::now();
    const char* data = frame.data();
    std::size_t size = frame.size();
    while (size > 0) {
        const ssize_t sent = ::send(helper.socket(), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            data += sent;
            size -= static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            return Ending::Closed;
        const Clock::time_point now = Clock::now();
        if (now - since >= limits.deadline)
            return Ending::Deadline;
        if (cancelled && cancelled->load())
            return Ending::Cancelled;
        const auto wait = std::min<Clock::duration>(watchInterval, limits.deadline - (now - since));
        pollfd ready{helper.socket(), POLLOUT, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count())) < 0
            && errno != EINTR)
            return Ending::Closed;
    }
    return Ending::Answered;
}

// Reads one frame (its kind and body, and the descriptor that may come with it), watching the
// deadline from `since`, the helper's memory and the caller's flag.
Ending readFrame(Helper& helper, const HelperLimits& limits, const std::atomic<bool>* cancelled,
                 Clock::time_point since, std::vector<char>& frame, Descriptor& attached)
{
    Clock::time_point watched = Clock::now();
    std::uint64_t length = 0;
    char header[sizeof(length)];
    std::size_t headerRead = 0;
    std::size_t bodyRead = 0;
    frame.clear();
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now - since >= limits.deadline)
            return Ending::Deadline;
        if (cancelled && cancelled->load())
            return Ending::Cancelled;
        if (now - watched >= watchInterval) {
            watched = now;
            if (limits.memoryLimit > 0 && residentBytes(helper.pid()) > limits.memoryLimit)
                return Ending::Memory;
        }
        const auto wait = std::min<Clock::duration>(watchInterval, limits.deadline - (now - since));
        pollfd ready{helper.socket(), POLLIN, 0};
        const int polled =
            ::poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (polled < 0 && errno != EINTR)
            return Ending::Closed;
        if (polled <= 0)
            continue;
        for (;;) {
            char* into = headerRead < sizeof(header) ? header + headerRead : frame.data() + bodyRead;
            const std::size_t want =
                headerRead < sizeof(header) ? sizeof(header) - headerRead : frame.size() - bodyRead;
            DescriptorMessage message(into, want);
            const ssize_t got = ::recvmsg(helper.socket(), &message.header, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (got > 0) {
                for (cmsghdr* item = CMSG_FIRSTHDR(&message.header); item; item = CMSG_NXTHDR(&message.header, item)) {
                    if (item->cmsg_level == SOL_SOCKET && item->cmsg_type == SCM_RIGHTS
                        && item->cmsg_len >= CMSG_LEN(sizeof(int))) {
                        int fd = -1;
                        std::memcpy(&fd, CMSG_DATA(item), sizeof(int));
                        attached.reset(fd);
                    }
                }
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                break;
            if (got <= 0)
                return Ending::Closed;
            if (headerRead < sizeof(header)) {
                headerRead += static_cast<std::size_t>(got);
                if (headerRead == sizeof(header)) {
                    std::memcpy(&length, header, sizeof(length));
                    if (length < sizeof(FrameKind) || length > largestFrame)
                        return Ending::Closed;
                    frame.resize(length);
                }
            } else {
                bodyRead += static_cast<std::size_t>(got);
            }
            if (headerRead == sizeof(header) && bodyRead == frame.size())
                return Ending::Answered;
        }
    }
}

} // namespace helpers

// A helper taken from the pool for one request.
class HelperLease
{
public:
    explicit HelperLease(std::unique_ptr<helpers::Helper> helper) : helper(std::move(helper)) {}
    ~HelperLease()
    {
        if (retiring)
            discard();
        else if (helper)
            helpers::HelperPool::instance().release(std::move(helper));
    }
    HelperLease(const HelperLease&) = delete;
    HelperLease& operator=(const HelperLease&) = delete;

    void discard()
    {
        if (!helper)
            return;
        helper.reset();
        helpers::HelperPool::instance().discarded();
    }

    std::unique_ptr<helpers::Helper> helper;
    // The helper said it ends after its answer: it goes once the answer is released.
    bool retiring = false;
};

HelperFailure HelperFailure::noFreeHelper(std::chrono::milliseconds deadline)
{
    HelperFailure failure(Reason::Deadline, "waited longer than " + secondsText(deadline) + " for a free helper");
    failure.waitedForAHelper_ = true;
    return failure;
}

std::size_t helperPoolCapacity()
{
    return helpers::HelperPool::instance().capacity();
}

std::string signalDescription(int signal)
{
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name ? std::string(", ") + name : std::string());
}

std::string megabytesText(std::size_t bytes)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << bytes / (1024.0 * 1024.0) << " MB";
    return text.str();
}

std::string secondsText(std::chrono::milliseconds duration)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::chrono::duration<double>(duration).count() << " s";
    return text.str();
}

std::string findHelperProgram(const std::string& chosen, const char* variable, const char* name, const char* buildPath,
                              std::string& searched)
{
    using namespace helpers;
    if (!chosen.empty())
        return chosen;
    if (const char* named = variable ? std::getenv(variable) : nullptr; named && *named)
        return named;
    std::vector<std::string> candidates;
    if (const std::string here = directoryOfThisProgram(); !here.empty())
        candidates.push_back((fs::path(here) / name).string());
    if (buildPath && *buildPath)
        candidates.emplace_back(buildPath);
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        searched += (searched.empty() ? "" : ", ") + candidate;
    }
    return {};
}

HelperAnswer::HelperAnswer(std::unique_ptr<HelperLease> lease, bool failed, std::vector<char> message,
                           std::string_view attachment)
    : lease_(std::move(lease)), failed_(failed), message_(std::move(message)), attachment_(attachment)
{}

HelperAnswer::HelperAnswer(HelperAnswer&&) noexcept = default;
HelperAnswer& HelperAnswer::operator=(HelperAnswer&&) noexcept = default;
HelperAnswer::~HelperAnswer() = default;

void HelperAnswer::discardHelper()
{
    if (lease_)
        lease_->discard();
    attachment_ = {};
}

HelperAnswer callHelper(const std::string& program, std::string_view request, const HelperLimits& limits,
                        const std::function<void(std::string_view)>& interim, const std::atomic<bool>* cancelled,
                        HelperChoice choice)
{
    using namespace helpers;
    std::vector<char> frame(sizeof(std::uint64_t) + request.size());
    const std::uint64_t length = request.size();
    std::memcpy(frame.data(), &length, sizeof(length));
    if (!request.empty())
        std::memcpy(frame.data() + sizeof(length), request.data(), request.size());

    auto lease = std::make_unique<HelperLease>(
        HelperPool::instance().acquire(program, limits, choice != HelperChoice::Any, cancelled));
    Helper& helper = *lease->helper;
    const auto broken = [&](const std::string& what) {
        lease->discard();
        return HelperFailure(HelperFailure::Reason::Broken, what);
    };

    Descriptor attached;
    Ending ending = sendRequest(helper, limits, cancelled, frame);
    Clock::time_point heard = Clock::now();
    FrameKind kind = FrameKind::Interim;
    while (ending == Ending::Answered) {
        ending = readFrame(helper, limits, cancelled, heard, frame, attached);
        if (ending != Ending::Answered)
            break;
        std::memcpy(&kind, frame.data(), sizeof(kind));
        if (kind != FrameKind::Interim)
            break;
        heard = Clock::now();
        if (interim) {
            try {
                interim(std::string_view(frame.data() + sizeof(kind), frame.size() - sizeof(kind)));
            } catch (...) {
                lease->discard();
                throw;
            }
        }
    }

    switch (ending) {
    case Ending::Deadline:
        lease->discard();
        throw HelperFailure(HelperFailure::Reason::Deadline, "took longer than " + secondsText(limits.deadline));
    case Ending::Memory:
        lease->discard();
        throw HelperFailure(HelperFailure::Reason::Memory, "needed more than " + megabytesText(limits.memoryLimit));
    case Ending::Cancelled:
        lease->discard();
        throw HelperFailure(HelperFailure::Reason::Cancelled, "cancelled");
    case Ending::Closed: {
        const int status = helper.reap();
        lease->discard();
        if (WIFEXITED(status) && WEXITSTATUS(status) == outOfMemoryExit)
            throw HelperFailure(HelperFailure::Reason::Memory, "needed more than " + megabytesText(limits.memoryLimit));
        if (WIFSIGNALED(status))
            throw HelperFailure(HelperFailure::Reason::Crashed, "crashed (" + signalDescription(WTERMSIG(status)) + ")",
                                WTERMSIG(status));
        throw HelperFailure(HelperFailure::Reason::Broken,
                            "ended unexpectedly (exit status "
                                + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
    case Ending::Answered:
        break;
    }

    FinalHeader header;
    if (frame.size() < sizeof(kind) + sizeof(header) || (kind != FrameKind::Final && kind != FrameKind::Failed))
        throw broken("answered nonsense");
    std::memcpy(&header, frame.data() + sizeof(kind), sizeof(header));
    // A failed answer retires its helper whatever it says, as does a request that wanted it alone.
    lease->retiring = header.retiring != 0 || kind == FrameKind::Failed || choice == HelperChoice::Alone;
    if (attached.get() >= 0 && !helper.buffer().map(attached.get(), PROT_READ))
        throw broken("handed over memory that could not be mapped");
    if (header.attachmentSize > helper.buffer().size())
        throw broken("answered nonsense");
    const std::string_view attachment(helper.buffer().data(), header.attachmentSize);
    frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(sizeof(kind) + sizeof(header)));
    return HelperAnswer(std::move(lease), kind == FrameKind::Failed, std::move(frame), attachment);
}

} // namespace rm
