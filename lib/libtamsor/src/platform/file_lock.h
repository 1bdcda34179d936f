#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace tamsor {

// A lock that only a live process can hold: an advisory lock on the open lock
// file (a lock of the open file description, fcntl's F_OFD_SETLK), which the
// kernel releases when the holder dies. An empty, damaged or left-over lock
// file is therefore no obstacle; its contents (an exclusive holder's process
// number and host) only say who holds it. Exclusive locks exclude everyone,
// shared ones only exclusive ones. Waiters queue at a gate first, so that
// neither a stream of readers nor a saver that locks again at once can keep
// the other waiting. The last holder to go removes the file. Locks of one file
// conflict within a process too. Used by one thread at a time.
class FileLock
{
public:
    enum class Mode
    {
        Exclusive,
        Shared
    };

    enum class Result
    {
        Locked,
        // Another open of the file (another process, or another lock object)
        // held a conflicting lock for the whole wait.
        Busy,
        // The lock file could not be made or opened, or the path names
        // something that is not a regular file; error() says why.
        Failed,
        // The caller's flag ended the wait before the lock was free.
        Cancelled
    };

    explicit FileLock(std::string path, Mode mode = Mode::Exclusive);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Waits at most timeout for the lock (zero: one attempt). Locking a held
    // lock again succeeds at once. cancelled, when given, is looked at between
    // attempts (every few milliseconds): once it is set, a wait ends there.
    Result lock(std::chrono::milliseconds timeout, const std::atomic<bool>* cancelled = nullptr);
    // Releases the lock, removing the file when nobody else holds or awaits
    // it; nothing when not held.
    void unlock();

    bool isLocked() const { return fd_ >= 0; }
    Mode mode() const { return mode_; }
    const std::string& path() const { return path_; }
    // The system's reason of the last Failed result ("it is a symbolic link"
    // and the like when the path names no regular file).
    const std::string& error() const { return error_; }
    // After Failed: the path names a link, a folder or another thing that is
    // not a regular file, which the lock never follows, replaces or removes.
    bool foundNoFile() const { return foundNoFile_; }
    // After Busy or Cancelled: the holder's process number as its lock file
    // says, 0 when the file does not say.
    std::int64_t holderPid() const { return holderPid_; }
    // After Busy or Cancelled: the lock was held shared (by readers), not by a writer.
    bool heldShared() const { return heldShared_; }

private:
    enum class Wait
    {
        Got,
        Busy,
        Failed,
        Cancelled
    };

    // Opens the lock file without following a link; -1 with error_ set.
    int open(bool& writable);
    Wait waitFor(int fd, short type, off_t byte, std::chrono::steady_clock::time_point deadline,
                 const std::atomic<bool>* cancelled);
    void noteHolder(int fd);

    std::string path_;
    Mode mode_;
    int fd_ = -1;
    std::string error_;
    bool foundNoFile_ = false;
    std::int64_t holderPid_ = 0;
    bool heldShared_ = false;
};

} // namespace tamsor
