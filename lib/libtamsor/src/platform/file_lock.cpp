#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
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

std::int64_t leadingNumber(const char* text, std::size_t size)
{
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < size && text[i] >= '0' && text[i] <= '9' && value < (std::int64_t(1) << 40); ++i)
        value = value * 10 + (text[i] - '0');
    return i > 0 && (i == size || text[i] == '\n') ? value : 0;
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

} // namespace

FileLock::FileLock(std::string path) : path_(std::move(path)) {}

FileLock::~FileLock()
{
    unlock();
}

FileLock::Result FileLock::attempt()
{
    // A few rounds only for a file that is removed and made again under us.
    for (int round = 0; round < 8; ++round) {
        int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
        bool writable = true;
        if (fd < 0 && errno == EACCES) {
            // Someone else's lock file: it can be locked without writing it.
            fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
            writable = false;
        }
        if (fd < 0) {
            error_ = std::generic_category().message(errno);
            return Result::Failed;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int reason = errno;
            if (reason == EWOULDBLOCK || reason == EINTR) {
                char text[32] = {};
                const ssize_t read = ::pread(fd, text, sizeof text, 0);
                holderPid_ = read > 0 ? leadingNumber(text, std::size_t(read)) : 0;
                ::close(fd);
                return Result::Busy;
            }
            ::close(fd);
            error_ = std::generic_category().message(reason);
            return Result::Failed;
        }
        if (!stillNamed(fd, path_)) {
            ::close(fd);
            continue;
        }
        if (writable) {
            char host[256] = {};
            ::gethostname(host, sizeof host - 1);
            const std::string text = std::to_string(::getpid()) + "\n" + host + "\n";
            if (::ftruncate(fd, 0) == 0) {
                const ssize_t written = ::pwrite(fd, text.data(), text.size(), 0);
                (void)written; // the contents only inform; the lock is the kernel's
            }
        }
        fd_ = fd;
        holderPid_ = 0;
        return Result::Locked;
    }
    error_ = "the lock file keeps being replaced";
    return Result::Failed;
}

FileLock::Result FileLock::lock(std::chrono::milliseconds timeout)
{
    if (fd_ >= 0)
        return Result::Locked;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        const Result result = attempt();
        const auto now = std::chrono::steady_clock::now();
        if (result != Result::Busy || now >= deadline)
            return result;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pollInterval, deadline - now));
    }
}

void FileLock::unlock()
{
    if (fd_ < 0)
        return;
    // Removed while still held, so nobody finds a file that is not locked by
    // whoever opened it last.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

} // namespace tamsor
