// The pool of the user's files: reads that never end (a named pipe, a hung network mount) keep
// no later job waiting, however many of them there are.
#include "concurrent/user_file_pool.h"

#include <QThread>

#include <gtest/gtest.h>

#include <cstddef>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tamsor {
namespace {

using Clock = std::chrono::steady_clock;

// Jobs that wait until the test lets them go, or for half a minute at most.
class StuckJobs
{
public:
    ~StuckJobs() { release(); }

    void start(int count)
    {
        for (int i = 0; i < count; ++i)
            jobs_.push_back(runOnUserFilePool([this] {
                {
                    const std::lock_guard lock(mutex_);
                    starts_.push_back(Clock::now());
                }
                std::unique_lock lock(mutex_);
                released_.wait_for(lock, std::chrono::seconds(30), [this] { return free_; });
            }));
    }
    int started() const
    {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(starts_.size());
    }
    // When each job started, in the order they did.
    std::vector<Clock::time_point> starts() const
    {
        const std::lock_guard lock(mutex_);
        return starts_;
    }
    // Polled, as a loaded machine may take a while to start a thread.
    bool startedWithin(int count, std::chrono::milliseconds bound) const
    {
        const auto begin = Clock::now();
        while (started() < count && Clock::now() - begin < bound)
            QThread::msleep(5);
        return started() >= count;
    }
    void release()
    {
        {
            const std::lock_guard lock(mutex_);
            free_ = true;
        }
        released_.notify_all();
        userFilePool()->waitForDone(60000);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
    std::vector<Clock::time_point> starts_;
    std::vector<QFuture<void>> jobs_;
};

bool finishesWithin(const QFuture<int>& future, std::chrono::milliseconds bound)
{
    // Polled: waitForFinished would run a queued job on this thread itself.
    const auto start = Clock::now();
    while (!future.isFinished() && Clock::now() - start < bound)
        QThread::msleep(5);
    return future.isFinished();
}

TEST(UserFilePoolTest, jobsStuckForAWhileKeepNoNewJobWaiting)
{
    using std::chrono::milliseconds;
    StuckJobs stuck;
    // More than the bound: those beyond it start once the first have been stuck for a while.
    stuck.start(userFileThreads + 2);
    // Well before the stuck jobs give up on their own (half a minute), however loaded the machine.
    const milliseconds bound{20000};
    const QFuture<int> fresh = runOnUserFilePool([] { return 7; });
    ASSERT_TRUE(finishesWithin(fresh, bound)) << "a new job waited for stuck ones";
    EXPECT_EQ(fresh.result(), 7);
    // The fresh job may have ended before the threads of the last stuck ones got to run.
    EXPECT_TRUE(stuck.startedWithin(userFileThreads + 2, bound));

    // Once they end, the pool is back within its bound.
    stuck.release();
    EXPECT_EQ(userFilePool()->activeThreadCount(), 0);
    StuckJobs again;
    const auto submitted = Clock::now();
    again.start(userFileThreads + 1);
    ASSERT_TRUE(again.startedWithin(userFileThreads, bound));
    QThread::msleep(100);
    // A job beyond the bound may start only once one of those at work has been stuck for a while;
    // on a slow machine that moment may come while the test waits.
    const std::vector<Clock::time_point> starts = again.starts();
    if (starts.size() > static_cast<std::size_t>(userFileThreads)) {
        EXPECT_GE(starts.back() - submitted, stuckUserFileJob) << "only stuck jobs take the pool beyond its bound";
    }
}

} // namespace
} // namespace tamsor
