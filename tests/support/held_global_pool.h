#pragma once

// Takes Qt's global thread pool for as long as it lives: the pool gets one thread, and a task
// holds it. Qt's raster engine hands parts of large fills to that pool and waits for them on the
// GUI thread, so the program's long work must go on without it. The hold ends with the object, or
// after `limit` at the latest, so that a test of code that still waits for the pool fails rather
// than hangs.

#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace rw::test {

class HeldGlobalPool
{
public:
    explicit HeldGlobalPool(std::chrono::seconds limit = std::chrono::seconds(120))
        : threads_(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool* pool = QThreadPool::globalInstance();
        pool->waitForDone();
        pool->setMaxThreadCount(1);
        pool->start([state = state_, limit] {
            state->holding = true;
            const auto deadline = std::chrono::steady_clock::now() + limit;
            while (!state->released && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            state->holding = false;
        });
        while (!state_->holding)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HeldGlobalPool()
    {
        state_->released = true;
        QThreadPool::globalInstance()->waitForDone();
        QThreadPool::globalInstance()->setMaxThreadCount(threads_);
    }
    HeldGlobalPool(const HeldGlobalPool&) = delete;
    HeldGlobalPool& operator=(const HeldGlobalPool&) = delete;

    // False once the limit has ended the hold.
    bool holding() const { return state_->holding; }

private:
    struct State
    {
        std::atomic<bool> holding{false};
        std::atomic<bool> released{false};
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
    int threads_;
};

} // namespace rw::test
