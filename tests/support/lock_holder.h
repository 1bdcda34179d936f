#pragma once

// Another live program that holds a lock: a child process that takes the lock
// file and keeps it until the holder goes (then it is killed, and the kernel
// lets go of its lock).

#include "platform/file_lock.h"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>

namespace rw::test {

class LockHolder
{
public:
    explicit LockHolder(const std::string& path, tamsor::FileLock::Mode mode = tamsor::FileLock::Mode::Exclusive)
    {
        int ready[2] = {-1, -1};
        if (::pipe(ready) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            tamsor::FileLock lock(path, mode);
            const char locked = lock.lock(std::chrono::milliseconds(0)) == tamsor::FileLock::Result::Locked ? 'y' : 'n';
            (void)!::write(ready[1], &locked, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char locked = 0;
        locked_ = pid_ > 0 && ::read(ready[0], &locked, 1) == 1 && locked == 'y';
        ::close(ready[0]);
    }
    ~LockHolder() { release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Whether the child holds the lock.
    bool holds() const { return locked_; }
    pid_t pid() const { return pid_; }
    // The holder dies; its lock goes with it.
    void release()
    {
        if (pid_ <= 0)
            return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        locked_ = false;
    }

private:
    pid_t pid_ = -1;
    bool locked_ = false;
};

} // namespace rw::test
