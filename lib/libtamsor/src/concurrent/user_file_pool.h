#pragma once
// Reads and writes of the user's files run on a thread pool of their own, never on Qt's global
// one. A read of a file of the user's choice may never end (a named pipe that nobody writes, a
// network mount that stopped answering) and holds its thread as long; Qt's global pool draws the
// window (its raster engine), and on a machine with one processor it has a single thread. Work
// that only computes runs on the pool of computations (computationPool).

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <utility>

namespace tamsor {

// The pool of the user's files, made on first use. It runs up to userFileThreads jobs at once; a
// job that has run for longer than stuckUserFileJob no longer counts against that bound, so jobs
// stuck in the system never keep a new one waiting (their threads are extra until they end).
// The pool is never destroyed: a QThreadPool's destructor waits for its jobs, and the program
// must end though a read is stuck.
QThreadPool* userFilePool();

// Files gain little from more reads and writes at once than a few (they mostly share a drive):
// the bound keeps a burst of them from taking a thread each.
constexpr int userFileThreads = 4;
// Longer than most reads and writes on a sound drive take; short enough that a new job behind
// stuck ones waits a moment only. A long save that passes it merely runs beside one job more.
constexpr std::chrono::milliseconds stuckUserFileJob{2000};

namespace detail {

// Marks the running job of the user's files for as long as it lives (see userFilePool).
class UserFileJob
{
public:
    UserFileJob();
    ~UserFileJob();
    UserFileJob(const UserFileJob&) = delete;
    UserFileJob& operator=(const UserFileJob&) = delete;

    struct Entry;

private:
    Entry* entry_;
};

} // namespace detail

// Runs `work` on userFilePool(), as QtConcurrent::run does.
template <typename Work>
auto runOnUserFilePool(Work work)
{
    return QtConcurrent::run(userFilePool(), [work = std::move(work)]() mutable {
        const detail::UserFileJob job;
        return work();
    });
}

} // namespace tamsor
