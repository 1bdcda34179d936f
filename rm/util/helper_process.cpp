#include "rm/util/helper_process.h"

#include "rm/util/process_memory.h"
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

enum class FrameKind : std::uint32_t
{
    Final = 0,
    Interim = 1,
    Failed = 2,
};

// The helper's exit code when an allocation fails under its memory limit.
constexpr int outOfMemoryExit = 86;
// Answers carry messages and progress; what is large comes through the shared memory.
constexpr std::uint64_t largestFrame = std::uint64_t(64) << 20;
// How long an idle helper keeps the memory it freed, in milliseconds.
constexpr int idleTrimDelay = 10000;
// How often a running request's memory and the caller's flag are looked at.
constexpr auto watchInterval = std::chrono::milliseconds(20);
// Address space a helper may reserve beyond its memory limit.
constexpr std::size_t addressSpaceHeadroom = std::size_t(1) << 30;
// Readers leak a little on some files; a helper that served this many requests is replaced.
constexpr int requestsPerHelper = 256;

#ifdef RM_SANITIZED
// The sanitizers reserve terabytes of address space, so an address-space limit would stop the
// helper before it starts; its memory is watched from outside.
constexpr bool limitAddressSpace = false;
#else
constexpr bool limitAddressSpace = true;
#endif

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

// Owns a file descriptor.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return fd_; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// A memory file mapped into this process, through which large results pass. Helper and caller
// keep it from one request to the next, so that its pages are touched once rather than on
// every request.
class SharedBuffer
{
public:
    SharedBuffer() = default;
    ~SharedBuffer() { reset(); }
    SharedBuffer(const SharedBuffer&) = delete;
    SharedBuffer& operator=(const SharedBuffer&) = delete;

    char* data() const { return data_; }
    std::size_t size() const { return size_; }

    // Maps the file whole; false when it cannot be mapped.
    bool map(int fd, int protection)
    {
        struct stat file
        {};
        if (::fstat(fd, &file) != 0 || file.st_size <= 0)
            return false;
        const auto size = static_cast<std::size_t>(file.st_size);
        void* mapped = ::mmap(nullptr, size, protection, MAP_SHARED, fd, 0);
        if (mapped == MAP_FAILED)
            return false;
        reset();
        data_ = static_cast<char*>(mapped);
        size_ = size;
        return true;
    }

    void reset()
    {
        if (data_)
            ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

// Sends the bytes with a descriptor attached to the first of them.
bool sendWithDescriptor(int socket, const std::vector<char>& bytes, int fd)
{
    iovec part{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr* header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
    ssize_t sent = -1;
    do
        sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0)
        return false;
    const auto rest = static_cast<std::size_t>(sent);
    return sendAll(socket, bytes.data() + rest, bytes.size() - rest);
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
    // that does not end within a second is killed.
    int reap()
    {
        int status = 0;
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(1);
        bool killed = false;
        while (pid_ > 0) {
            const pid_t ended = ::waitpid(pid_, &status, killed ? 0 : WNOHANG);
            if (ended == pid_ || (ended < 0 && errno != EINTR))
                break;
            if (ended != 0)
                continue;
            if (Clock::now() < giveUp) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            } else {
                ::kill(pid_, SIGKILL);
                killed = true;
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

    std::unique_ptr<Helper> acquire(const std::string& program, std::size_t memoryLimit)
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            for (auto it = idle_.begin(); it != idle_.end();) {
                if (!(*it)->serves(program, memoryLimit)) {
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
                // Full with helpers of other programs or limits: one makes room.
                retired = std::move(idle_.front());
                idle_.erase(idle_.begin());
                --count_;
            }
            if (count_ < capacity_) {
                ++count_;
                lock.unlock();
                retired.reset();
                try {
                    return spawnHelper(program, memoryLimit);
                } catch (...) {
                    discarded();
                    throw;
                }
            }
            freed_.wait(lock);
        }
    }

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
    HelperPool() : capacity_(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16)) {}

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
            iovec part{into, want};
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
            msghdr message{};
            message.msg_iov = &part;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            const ssize_t got = ::recvmsg(helper.socket(), &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
            if (got > 0) {
                for (cmsghdr* item = CMSG_FIRSTHDR(&message); item; item = CMSG_NXTHDR(&message, item)) {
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

// Frames are a length, then the kind and the body; the final one starts its body with the size
// of the result in the shared memory.
std::vector<char> frameOf(FrameKind kind, std::string_view body, std::uint64_t attachmentSize = 0)
{
    const bool final = kind != FrameKind::Interim;
    const std::uint64_t length = sizeof(kind) + (final ? sizeof(attachmentSize) : 0) + body.size();
    std::vector<char> frame(sizeof(length) + length);
    char* at = frame.data();
    std::memcpy(at, &length, sizeof(length));
    at += sizeof(length);
    std::memcpy(at, &kind, sizeof(kind));
    at += sizeof(kind);
    if (final) {
        std::memcpy(at, &attachmentSize, sizeof(attachmentSize));
        at += sizeof(attachmentSize);
    }
    if (!body.empty())
        std::memcpy(at, body.data(), body.size());
    return frame;
}

} // namespace helpers

// A helper taken from the pool for one request.
class HelperLease
{
public:
    explicit HelperLease(std::unique_ptr<helpers::Helper> helper) : helper(std::move(helper)) {}
    ~HelperLease()
    {
        if (helper)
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
};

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
                        const std::function<void(std::string_view)>& interim, const std::atomic<bool>* cancelled)
{
    using namespace helpers;
    std::vector<char> frame(sizeof(std::uint64_t) + request.size());
    const std::uint64_t length = request.size();
    std::memcpy(frame.data(), &length, sizeof(length));
    if (!request.empty())
        std::memcpy(frame.data() + sizeof(length), request.data(), request.size());

    auto lease = std::make_unique<HelperLease>(HelperPool::instance().acquire(program, limits.memoryLimit));
    Helper& helper = *lease->helper;
    const auto broken = [&](const std::string& what) {
        lease->discard();
        return HelperFailure(HelperFailure::Reason::Broken, what);
    };

    Descriptor attached;
    Ending ending = sendAll(helper.socket(), frame.data(), frame.size()) ? Ending::Answered : Ending::Closed;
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

    std::uint64_t attachmentSize = 0;
    if (frame.size() < sizeof(kind) + sizeof(attachmentSize) || (kind != FrameKind::Final && kind != FrameKind::Failed))
        throw broken("answered nonsense");
    std::memcpy(&attachmentSize, frame.data() + sizeof(kind), sizeof(attachmentSize));
    if (attached.get() >= 0 && !helper.buffer().map(attached.get(), PROT_READ))
        throw broken("handed over memory that could not be mapped");
    if (attachmentSize > helper.buffer().size())
        throw broken("answered nonsense");
    const std::string_view attachment(helper.buffer().data(), attachmentSize);
    frame.erase(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(sizeof(kind) + sizeof(attachmentSize)));
    return HelperAnswer(std::move(lease), kind == FrameKind::Failed, std::move(frame), attachment);
}

namespace {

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
    if (limitAddressSpace && memoryLimit > 0) {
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
    std::thread([] {
        for (;;) {
            pollfd peer{fd, POLLRDHUP, 0};
            if (::poll(&peer, 1, -1) > 0 && (peer.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)))
                ::_exit(0);
        }
    }).detach();

    SharedBuffer shared;
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, idleTrimDelay) == 0)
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
        std::vector<char> frame;
        if (kind == FrameKind::Final) {
            if (!attachment.empty())
                std::memcpy(shared.data(), attachment.data(), attachment.size());
            const std::vector<char>& message = replies.message();
            frame = frameOf(kind, std::string_view(message.data(), message.size()), attachment.size());
        } else {
            frame = frameOf(kind, error);
        }
        replies = HelperReplies(fd);
        const std::lock_guard lock(sending());
        const bool sent = handedOver.get() >= 0 ? sendWithDescriptor(fd, frame, handedOver.get())
                                                : sendAll(fd, frame.data(), frame.size());
        if (!sent)
            return 1;
    }
}

} // namespace rm
