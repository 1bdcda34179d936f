#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tamsor {

// A lock that only a live process can hold: an advisory lock (flock) on the
// open lock file, which the kernel releases when the holder dies. An empty,
// damaged or left-over lock file is therefore no obstacle; its contents (the
// holder's process number and host) only say who holds it. The file goes
// when the lock is released. Locks of one file conflict within a process too.
// Used by one thread at a time.
class FileLock
{
public:
    enum class Result
    {
        Locked,
        // Another open of the file (another process, or another lock object)
        // held the lock for the whole wait.
        Busy,
        // The lock file could not be made or opened; error() says why.
        Failed
    };

    explicit FileLock(std::string path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits at most timeout for the lock (zero: one attempt). Locking a held
    // lock again succeeds at once.
    Result lock(std::chrono::milliseconds timeout);
    // Removes the file and releases the lock; nothing when not held.
    void unlock();

    bool isLocked() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The system's reason of the last Failed result.
    const std::string& error() const { return error_; }
    // After Busy: the holder's process number as its lock file says, 0 when
    // the file does not say.
    std::int64_t holderPid() const { return holderPid_; }

private:
    Result attempt();

    std::string path_;
    int fd_ = -1;
    std::string error_;
    std::int64_t holderPid_ = 0;
};

} // namespace tamsor
