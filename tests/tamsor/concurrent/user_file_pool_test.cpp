// The pool of the user's files: reads that never end (a named pipe, a hung network mount) keep
// no later job waiting, however many of them there are.
#include "concurrent/user_file_pool.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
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
                ++started_;
                std::unique_lock lock(mutex_);
                released_.wait_for(lock, std::chrono::seconds(30), [this] { return free_; });
            }));
    }
    int started() const { return started_; }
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
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
    std::atomic<int> started_{0};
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
    StuckJobs stuck;
    // More than the bound: those beyond it start once the first have been stuck for a while.
    stuck.start(userFileThreads + 2);
    const auto start = Clock::now();
    const QFuture<int> fresh = runOnUserFilePool([] { return 7; });
    const auto bound = 2 * stuckUserFileJob + std::chrono::seconds(5);
    ASSERT_TRUE(finishesWithin(fresh, std::chrono::duration_cast<std::chrono::milliseconds>(bound)))
        << "a new job waited for stuck ones";
    EXPECT_EQ(fresh.result(), 7);
    EXPECT_LT(Clock::now() - start, bound);
    EXPECT_EQ(stuck.started(), userFileThreads + 2);

    // Once they end, the pool is back within its bound.
    stuck.release();
    EXPECT_EQ(userFilePool()->activeThreadCount(), 0);
    StuckJobs again;
    again.start(userFileThreads + 1);
    const auto settle = Clock::now();
    while (again.started() < userFileThreads && Clock::now() - settle < std::chrono::seconds(5))
        QThread::msleep(5);
    QThread::msleep(100);
    EXPECT_EQ(again.started(), userFileThreads) << "only stuck jobs take the pool beyond its bound";
}

} // namespace
} // namespace tamsor
