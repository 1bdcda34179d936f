#pragma once

// The user's Cancel, given from another thread a while after the work has
// started, and how long the work went on after it.

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace rw::test {

class LateCancel
{
public:
    using Clock = std::chrono::steady_clock;

    LateCancel(std::function<void()> cancel, std::chrono::milliseconds after = std::chrono::seconds(1))
        : thread_([this, cancel = std::move(cancel), after] {
              std::this_thread::sleep_for(after);
              cancel();
              at_.store(Clock::now().time_since_epoch().count());
          })
    {}
    // A flag the work polls, raised after the delay.
    explicit LateCancel(std::atomic<bool>& flag, std::chrono::milliseconds after = std::chrono::seconds(1))
        : LateCancel([&flag] { flag.store(true); }, after)
    {}
    ~LateCancel() { join(); }
    LateCancel(const LateCancel&) = delete;
    LateCancel& operator=(const LateCancel&) = delete;

    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }
    // Whether the cancel has been given.
    bool given() const { return at_.load() != 0; }
    // How long ago the cancel was given; zero before.
    Clock::duration since() const
    {
        const Clock::rep at = at_.load();
        return at == 0 ? Clock::duration::zero() : Clock::now() - Clock::time_point(Clock::duration(at));
    }

private:
    std::atomic<Clock::rep> at_{0};
    std::thread thread_;
};

} // namespace rw::test
