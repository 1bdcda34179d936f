#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

namespace tamsor {

namespace {

constexpr std::chrono::milliseconds pollInterval(20);
// The lock itself, and the gate that every waiter holds while it waits for it.
constexpr off_t lockByte = 0;
constexpr off_t gateByte = 1;

std::string systemReason(int error)
{
    return std::generic_category().message(error);
}

struct flock lockRequest(short type, off_t byte)
{
    struct flock request
    {};
    request.l_type = type;
    request.l_whence = SEEK_SET;
    request.l_start = byte;
    request.l_len = 1;
    request.l_pid = 0; // required for locks of the open file description
    return request;
}

// 0 when the lock of the type is set at the byte (F_UNLCK releases it), else errno.
int setLock(int fd, short type, off_t byte)
{
    struct flock request = lockRequest(type, byte);
    while (::fcntl(fd, F_OFD_SETLK, &request) != 0) {
        if (errno != EINTR)
            return errno;
    }
    return 0;
}

// The kind of lock that another open of the file holds at the byte against an
// exclusive one: F_RDLCK, F_WRLCK, or F_UNLCK when there is none.
short heldAt(int fd, off_t byte)
{
    struct flock request = lockRequest(F_WRLCK, byte);
    if (::fcntl(fd, F_OFD_GETLK, &request) != 0)
        return F_UNLCK;
    return request.l_type;
}

std::int64_t leadingNumber(const char* text, std::size_t size)
{
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < size && text[i] >= '0' && text[i] <= '9' && value < (std::int64_t(1) << 40); ++i)
        value = value * 10 + (text[i] - '0');
    return i > 0 && (i == size || text[i] == '\n') ? value : 0;
}

const char* notAFile(mode_t mode)
{
    if (S_ISLNK(mode))
        return "it is a symbolic link";
    if (S_ISDIR(mode))
        return "it is a folder";
    return "it is not a regular file";
}

// Whether the open file is still the one the path names: a holder that
// released the lock removed the file, and whoever got the lock on the removed
// file must start again on the new one.
bool stillNamed(int fd, const std::string& path)
{
    struct stat opened
    {};
    struct stat named
    {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev
           && opened.st_ino == named.st_ino;
}

// The contents only inform; failing to change them is no failure of the lock.
void clearContents(int fd)
{
    const int result = ::ftruncate(fd, 0);
    (void)result;
}

bool isWritable(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

} // namespace

FileLock::FileLock(std::string path, Mode mode) : path_(std::move(path)), mode_(mode) {}

FileLock::~FileLock()
{
    unlock();
}

int FileLock::open(bool& writable)
{
    foundNoFile_ = false;
    const auto refuse = [this](mode_t mode) {
        error_ = notAFile(mode);
        foundNoFile_ = true;
        return -1;
    };
    struct stat named
    {};
    if (::lstat(path_.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
        return refuse(named.st_mode);
    // Non-blocking, so that a pipe put in its place meanwhile cannot hold the open.
    int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
    writable = true;
    if (fd < 0 && errno == EACCES) {
        // Someone else's lock file: it can be locked shared without writing it.
        fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        writable = false;
    }
    if (fd < 0) {
        const int reason = errno;
        if ((reason == ELOOP || reason == EISDIR) && ::lstat(path_.c_str(), &named) == 0 && !S_ISREG(named.st_mode))
            return refuse(named.st_mode);
        error_ = systemReason(reason);
        return -1;
    }
    struct stat opened
    {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return refuse(opened.st_mode);
    }
    return fd;
}

FileLock::Wait FileLock::waitFor(int fd, short type, off_t byte, std::chrono::steady_clock::time_point deadline,
                                 const std::atomic<bool>* cancelled)
{
    while (true) {
        const int result = setLock(fd, type, byte);
        if (result == 0)
            return Wait::Got;
        if (result != EAGAIN && result != EACCES) {
            error_ = systemReason(result);
            return Wait::Failed;
        }
        if (cancelled && cancelled->load())
            return Wait::Cancelled;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return Wait::Busy;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pollInterval, deadline - now));
    }
}

void FileLock::noteHolder(int fd)
{
    char text[32] = {};
    const ssize_t read = ::pread(fd, text, sizeof text, 0);
    holderPid_ = read > 0 ? leadingNumber(text, std::size_t(read)) : 0;
    heldShared_ = heldAt(fd, lockByte) == F_RDLCK;
}

FileLock::Result FileLock::lock(std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled)
{
    if (fd_ >= 0)
        return Result::Locked;
    holderPid_ = 0;
    heldShared_ = false;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const short type = mode_ == Mode::Shared ? F_RDLCK : F_WRLCK;
    // A few rounds only for a file that is removed and made again under us.
    for (int round = 0; round < 8; ++round) {
        bool writable = false;
        const int fd = open(writable);
        if (fd < 0)
            return Result::Failed;
        if (!writable && mode_ == Mode::Exclusive) {
            ::close(fd);
            error_ = systemReason(EACCES);
            return Result::Failed;
        }
        const auto give = [&](Wait wait) {
            if (wait == Wait::Busy || wait == Wait::Cancelled)
                noteHolder(fd);
            ::close(fd); // lets go of the gate too
            switch (wait) {
            case Wait::Busy:
                return Result::Busy;
            case Wait::Cancelled:
                return Result::Cancelled;
            case Wait::Got:
            case Wait::Failed:
                break;
            }
            return Result::Failed;
        };
        // A reader that may not write the file cannot queue; it only waits for the lock.
        if (writable) {
            if (const Wait wait = waitFor(fd, F_WRLCK, gateByte, deadline, cancelled); wait != Wait::Got)
                return give(wait);
            if (!stillNamed(fd, path_)) {
                ::close(fd);
                continue;
            }
        }
        if (const Wait wait = waitFor(fd, type, lockByte, deadline, cancelled); wait != Wait::Got)
            return give(wait);
        if (!stillNamed(fd, path_)) {
            ::close(fd);
            continue;
        }
        if (writable) {
            setLock(fd, F_UNLCK, gateByte);
            if (mode_ == Mode::Exclusive) {
                char host[256] = {};
                ::gethostname(host, sizeof host - 1);
                const std::string text = std::to_string(::getpid()) + "\n" + host + "\n";
                clearContents(fd);
                const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
                (void)written; // the contents only inform; the lock is the kernel's
            } else {
                // What a dead writer left would name it as the holder.
                struct stat status
                {};
                if (::fstat(fd, &status) == 0 && status.st_size > 0)
                    clearContents(fd);
            }
        }
        fd_ = fd;
        return Result::Locked;
    }
    error_ = "the lock file keeps being replaced";
    return Result::Failed;
}

void FileLock::unlock()
{
    if (fd_ < 0)
        return;
    // The last holder, with nobody at the gate, removes the file while it still
    // holds it, so nobody finds a file that is not locked by whoever opened it
    // last. Anyone else leaves it to the next holder.
    const bool writable = isWritable(fd_);
    const bool last = writable && (mode_ == Mode::Exclusive || setLock(fd_, F_WRLCK, lockByte) == 0)
                      && setLock(fd_, F_WRLCK, gateByte) == 0;
    if (last && stillNamed(fd_, path_))
        ::unlink(path_.c_str());
    else if (writable && mode_ == Mode::Exclusive)
        clearContents(fd_);
    ::close(fd_);
    fd_ = -1;
}

} // namespace tamsor
