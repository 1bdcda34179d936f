#include "concurrent/user_file_pool.h"

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>

namespace tamsor {

using Clock = std::chrono::steady_clock;

struct detail::UserFileJob::Entry
{
    Clock::time_point started;
    // Its place was given up: the pool may run one thread more while it lasts.
    bool released = false;
};

namespace {

using Entry = detail::UserFileJob::Entry;

// The jobs at work, and a watch that takes one that has run too long off the pool's bound. Never
// destroyed, as the pool: a job may end while the program ends.
class JobWatch
{
public:
    static JobWatch& instance()
    {
        static auto* const watch = new JobWatch;
        return *watch;
    }

    Entry* started()
    {
        const std::lock_guard lock(mutex_);
        Entry* job = &running_.emplace_back(Entry{Clock::now(), false});
        if (!watching_) {
            watching_ = true;
            std::thread([this] { watch(); }).detach();
        }
        changed_.notify_one();
        return job;
    }

    void ended(Entry* job)
    {
        bool released = false;
        {
            const std::lock_guard lock(mutex_);
            released = job->released;
            running_.remove_if([job](const Entry& entry) { return &entry == job; });
        }
        // Takes the place back; the pool lets a thread go once more than its bound are at work.
        if (released)
            userFilePool()->reserveThread();
    }

private:
    void watch()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (Entry& job : running_) {
                if (job.released)
                    continue;
                if (now - job.started >= stuckUserFileJob) {
                    // Qt's way for a job that waits: the pool may start another thread meanwhile.
                    job.released = true;
                    userFilePool()->releaseThread();
                } else {
                    next = std::min(next, job.started + stuckUserFileJob);
                }
            }
            if (next == Clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::list<Entry> running_;
    bool watching_ = false;
};

} // namespace

QThreadPool* userFilePool()
{
    static QThreadPool* const pool = [] {
        auto* made = new QThreadPool;
        made->setObjectName(QStringLiteral("user files"));
        made->setMaxThreadCount(userFileThreads);
        return made;
    }();
    return pool;
}

detail::UserFileJob::UserFileJob() : entry_(JobWatch::instance().started()) {}

detail::UserFileJob::~UserFileJob()
{
    JobWatch::instance().ended(entry_);
}

} // namespace tamsor
