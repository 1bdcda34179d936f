#include "rm/io/mesh_import_helper_p.h"

#include "rm/io/classic_locale_p.h"
#include "rm/io/mesh_import.h"
#include "rm/io/mesh_import_p.h"
#include "rm/io/mesh_transfer_p.h"
#include "rm/util/process_memory.h"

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
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <locale>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace rm::detail {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t requestMagic = 0x524d4d49; // "RMMI"
constexpr std::uint32_t protocolVersion = 1;

enum class ReplyStatus : std::uint32_t
{
    Mesh = 0,
    Error = 1,
    OutOfMemory = 2,
};

// The helper's exit code when an allocation fails under its memory limit.
constexpr int outOfMemoryExit = 86;
// Replies carry a status and at most an error message.
constexpr std::uint64_t largestReply = std::uint64_t(64) << 20;
// How long an idle helper keeps the memory it freed, in milliseconds.
constexpr int idleTrimDelay = 10000;
// How often a running import's memory is looked at.
constexpr auto watchInterval = std::chrono::milliseconds(20);

const char* const workerName = "rm_mesh_import_worker";
const char* const workerVariable = "RIGWRIGHT_MESH_IMPORT_WORKER";

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers reserve terabytes of address space, so an address-space limit
// would stop the helper before it starts; its memory is watched from outside.
constexpr bool limitAddressSpace = false;
#else
constexpr bool limitAddressSpace = true;
#endif

std::string megabytes(std::size_t bytes)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << bytes / (1024.0 * 1024.0) << " MB";
    return text.str();
}

std::string seconds(std::chrono::milliseconds duration)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::chrono::duration<double>(duration).count() << " s";
    return text.str();
}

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

// A memory file mapped into this process, through which meshes pass. Helper
// and caller keep it from one import to the next, so that its pages are
// touched once rather than on every import.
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

// One helper process and the socket the requests go through.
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
    // Where the helper puts the meshes it read; it sends a new file when it
    // needs a larger one.
    SharedBuffer& buffer() { return buffer_; }
    bool serves(const std::string& program, std::size_t memoryLimit) const
    {
        return program_ == program && memoryLimit_ == memoryLimit;
    }

    // False when it ended while idle (killed from outside, for example).
    bool alive()
    {
        int status = 0;
        if (pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == pid_)
            pid_ = -1;
        return pid_ > 0;
    }

    // Waits for the process, which has closed its end and is ending, and says
    // how it ended; one that does not end within a second is killed.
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
};

std::string directoryOfThisProgram()
{
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : self.parent_path().string();
}

// The helper program: the caller's choice, the environment's, the one next to
// this program, the one this build made; empty with the places looked at in
// `searched` when none is there.
std::string findWorker(const MeshImportOptions& options, std::string& searched)
{
    if (!options.workerPath.empty())
        return options.workerPath;
    if (const char* named = std::getenv(workerVariable); named && *named)
        return named;
    std::vector<std::string> candidates;
    if (const std::string here = directoryOfThisProgram(); !here.empty())
        candidates.push_back((fs::path(here) / workerName).string());
#ifdef RM_MESH_IMPORT_WORKER_BUILD_PATH
    candidates.emplace_back(RM_MESH_IMPORT_WORKER_BUILD_PATH);
#endif
    for (const std::string& candidate : candidates) {
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        searched += (searched.empty() ? "" : ", ") + candidate;
    }
    return {};
}

std::unique_ptr<Helper> spawnHelper(const std::string& program, std::size_t memoryLimit, const std::string& filename)
{
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw MeshLoadError("Could not start the mesh import helper for '" + filename + "': " + std::strerror(errno));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The request socket becomes the helper's standard input; what the mesh
    // library might print goes nowhere, its standard error stays ours.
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
        throw MeshLoadError("Could not start the mesh import helper '" + program + "' for '" + filename
                            + "': " + std::strerror(spawned));
    }
    return std::make_unique<Helper>(pid, ends[0], program, memoryLimit);
}

// Helpers kept between imports, at most one per file being imported at a time.
class HelperPool
{
public:
    static HelperPool& instance()
    {
        static HelperPool pool;
        return pool;
    }

    std::unique_ptr<Helper> acquire(const std::string& program, std::size_t memoryLimit, const std::string& filename)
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
                // Full with helpers of other settings: one makes room.
                retired = std::move(idle_.front());
                idle_.erase(idle_.begin());
                --count_;
            }
            if (count_ < capacity_) {
                ++count_;
                lock.unlock();
                retired.reset();
                try {
                    return spawnHelper(program, memoryLimit, filename);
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
    // Helpers alive, idle or importing.
    std::size_t count_ = 0;
    const std::size_t capacity_;
};

enum class Ending
{
    Replied,
    Closed,
    Deadline,
    Memory,
};

// Reads one reply frame, and the descriptor that comes with a mesh, watching
// the deadline and the helper's memory.
Ending awaitReply(Helper& helper, const MeshImportOptions& options, std::vector<char>& reply, Descriptor& attached)
{
    const Clock::time_point start = Clock::now();
    Clock::time_point watched = start;
    std::uint64_t length = 0;
    char header[sizeof(length)];
    std::size_t headerRead = 0;
    std::size_t bodyRead = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (now - start >= options.deadline)
            return Ending::Deadline;
        if (now - watched >= watchInterval) {
            watched = now;
            if (options.memoryLimit > 0 && rm::residentBytes(helper.pid()) > options.memoryLimit)
                return Ending::Memory;
        }
        const auto wait = std::min<Clock::duration>(watchInterval, options.deadline - (now - start));
        pollfd ready{helper.socket(), POLLIN, 0};
        const int polled =
            ::poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        if (polled < 0 && errno != EINTR)
            return Ending::Closed;
        if (polled <= 0)
            continue;
        for (;;) {
            char* into = headerRead < sizeof(header) ? header + headerRead : reply.data() + bodyRead;
            const std::size_t want =
                headerRead < sizeof(header) ? sizeof(header) - headerRead : reply.size() - bodyRead;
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
                    // Replies are a status and a message; the mesh comes in the shared buffer.
                    if (length > largestReply)
                        return Ending::Closed;
                    reply.resize(length);
                }
            } else {
                bodyRead += static_cast<std::size_t>(got);
            }
            if (headerRead == sizeof(header) && bodyRead == reply.size())
                return Ending::Replied;
        }
    }
}

std::string tooMuchMemory(const std::string& filename, const MeshImportOptions& options)
{
    return "Importing '" + filename + "' needed more than " + megabytes(options.memoryLimit)
           + " of memory; the import was stopped";
}

std::string tooLong(const std::string& filename, const MeshImportOptions& options)
{
    return "Importing '" + filename + "' took longer than " + seconds(options.deadline) + "; the import was stopped";
}

std::string signalName(int signal)
{
    const char* name = ::strsignal(signal);
    return "signal " + std::to_string(signal) + (name ? std::string(", ") + name : std::string());
}

} // namespace

std::unique_ptr<Mesh> importInHelper(const std::string& filename, const MeshImportOptions& options)
{
    std::string searched;
    const std::string program = findWorker(options, searched);
    if (program.empty())
        throw MeshLoadError("Could not import '" + filename + "': the mesh import helper " + workerName
                            + " was not found (looked for " + searched + ")");

    std::vector<char> request;
    ByteWriter out(request);
    out.value<std::uint64_t>(0);
    out.value(requestMagic);
    out.value(protocolVersion);
    out.value<std::int64_t>(options.deadline.count());
    std::error_code error;
    out.text(fs::current_path(error).string());
    out.text(filename);
    const std::uint64_t length = request.size() - sizeof(std::uint64_t);
    std::memcpy(request.data(), &length, sizeof(length));

    HelperPool& pool = HelperPool::instance();
    std::unique_ptr<Helper> helper = pool.acquire(program, options.memoryLimit, filename);
    const auto stop = [&] {
        helper.reset();
        pool.discarded();
    };

    std::vector<char> reply;
    Descriptor attached;
    const Ending ending = sendAll(helper->socket(), request.data(), request.size())
                              ? awaitReply(*helper, options, reply, attached)
                              : Ending::Closed;
    switch (ending) {
    case Ending::Deadline:
        stop();
        throw MeshLoadError(tooLong(filename, options));
    case Ending::Memory:
        stop();
        throw MeshLoadError(tooMuchMemory(filename, options));
    case Ending::Closed: {
        const int status = helper->reap();
        stop();
        if (WIFEXITED(status) && WEXITSTATUS(status) == outOfMemoryExit)
            throw MeshLoadError(tooMuchMemory(filename, options));
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGXCPU)
            throw MeshLoadError(tooLong(filename, options));
        if (WIFSIGNALED(status))
            throw MeshLoadError("The mesh importer crashed on '" + filename + "' (" + signalName(WTERMSIG(status))
                                + ")");
        throw MeshLoadError("The mesh importer ended unexpectedly on '" + filename + "' (exit status "
                            + std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    }
    case Ending::Replied:
        break;
    }

    const auto malformed = [&] {
        stop();
        return MeshLoadError("The mesh import helper gave no usable answer for '" + filename + "'");
    };
    ReplyStatus status{};
    if (reply.size() < sizeof(status))
        throw malformed();
    std::memcpy(&status, reply.data(), sizeof(status));
    const std::string_view body(reply.data() + sizeof(status), reply.size() - sizeof(status));
    switch (status) {
    case ReplyStatus::Mesh: {
        std::uint64_t size = 0;
        if (body.size() != sizeof(size))
            throw malformed();
        std::memcpy(&size, body.data(), sizeof(size));
        if (attached.get() >= 0 && !helper->buffer().map(attached.get(), PROT_READ))
            throw malformed();
        if (size > helper->buffer().size())
            throw malformed();
        SceneParts parts;
        try {
            parts = readSceneParts(std::string_view(helper->buffer().data(), size));
        } catch (const std::runtime_error&) {
            throw malformed();
        }
        // The mesh is built here from the arrays the helper read, as loadMesh
        // builds it from the library's own.
        std::unique_ptr<Mesh> mesh;
        try {
            mesh = buildMesh(parts, filename);
        } catch (...) {
            pool.release(std::move(helper));
            throw;
        }
        pool.release(std::move(helper));
        return mesh;
    }
    case ReplyStatus::Error: {
        std::string message;
        try {
            ByteReader text(body);
            message = text.text();
        } catch (const std::runtime_error&) {
            throw malformed();
        }
        pool.release(std::move(helper));
        throw MeshLoadError(message);
    }
    case ReplyStatus::OutOfMemory:
        stop();
        throw MeshLoadError(tooMuchMemory(filename, options));
    }
    throw malformed();
}

int serveMeshImports(int fd, std::size_t memoryLimit)
{
    if (limitAddressSpace && memoryLimit > 0) {
        const rlimit limit{memoryLimit, memoryLimit};
        ::setrlimit(RLIMIT_AS, &limit);
    }
    // Whatever runs out of memory under the limit ends the process with a code
    // that says so; the mesh library's steps are not safe to continue after it.
    std::set_new_handler([] { ::_exit(outOfMemoryExit); });

    // Freed memory stays with the process between imports, while it is busy:
    // fresh pages cost more than the reading itself on some machines. Once idle
    // it gives the memory back.
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 1 << 30);
    // The mesh is written here first, then copied into the shared buffer.
    std::vector<char> bytes;
    SharedBuffer shared;
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, idleTrimDelay) == 0) {
            bytes = {};
            ::malloc_trim(0);
        }
        std::uint64_t length = 0;
        if (!readAll(fd, reinterpret_cast<char*>(&length), sizeof(length)))
            return 0;
        std::string request(length, '\0');
        if (!readAll(fd, request.data(), request.size()))
            return 1;

        std::string directory;
        std::string filename;
        std::int64_t deadline = 0;
        try {
            ByteReader in(request);
            if (in.value<std::uint32_t>() != requestMagic || in.value<std::uint32_t>() != protocolVersion)
                return 2;
            deadline = in.value<std::int64_t>();
            directory = in.text();
            filename = in.text();
        } catch (const std::runtime_error&) {
            return 2;
        }
        // Relative names and texture paths resolve as in the caller's process.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0)
            return 3;
        // A stop from outside in case the caller is gone: processor time
        // beyond the deadline ends the process.
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const auto deadlineSeconds = static_cast<rlim_t>(deadline / 1000 + 2);
        const rlimit cpu{static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + deadlineSeconds,
                         RLIM_INFINITY};
        ::setrlimit(RLIMIT_CPU, &cpu);

        std::vector<char> reply;
        ByteWriter out(reply);
        out.value<std::uint64_t>(0);
        Descriptor meshFile;
        try {
            const ScopedClassicLocale classicLocale;
            Assimp::Importer importer;
            bytes.clear();
            if (const aiScene* scene = readScene(importer, filename))
                appendSceneParts(bytes, describeScene(*scene, filename));
            else
                appendSceneParts(bytes, {});
            if (bytes.size() > shared.size()) {
                const std::size_t capacity = std::max({bytes.size(), 2 * shared.size(), std::size_t(1) << 20});
                meshFile.reset(::memfd_create("rm-mesh", MFD_CLOEXEC));
                if (meshFile.get() < 0 || ::ftruncate(meshFile.get(), static_cast<off_t>(capacity)) != 0
                    || !shared.map(meshFile.get(), PROT_READ | PROT_WRITE))
                    throw std::runtime_error(std::string("Could not hand the mesh over: ") + std::strerror(errno));
            }
            std::memcpy(shared.data(), bytes.data(), bytes.size());
            out.value(ReplyStatus::Mesh);
            out.value<std::uint64_t>(bytes.size());
        } catch (const std::bad_alloc&) {
            meshFile.reset();
            reply.resize(sizeof(std::uint64_t));
            out.value(ReplyStatus::OutOfMemory);
        } catch (const std::exception& failure) {
            meshFile.reset();
            reply.resize(sizeof(std::uint64_t));
            out.value(ReplyStatus::Error);
            out.text(failure.what());
        }
        const std::uint64_t size = reply.size() - sizeof(std::uint64_t);
        std::memcpy(reply.data(), &size, sizeof(size));
        const bool sent = meshFile.get() >= 0 ? sendWithDescriptor(fd, reply, meshFile.get())
                                              : sendAll(fd, reply.data(), reply.size());
        if (!sent)
            return 1;
    }
}

} // namespace rm::detail
