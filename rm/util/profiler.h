#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <utility>

namespace rm {

// Process-wide timing statistics for named scopes, kept per thread so that
// timers in hot paths never contend on a lock shared by all threads.
//
// Scopes are named by the qualified name of the function they measure, e.g.
// "rm::SubMesh::calculateHalfEdges", and are normally timed with ScopedTimer:
//
//     rm::ScopedTimer timer("rm::SubMesh::calculateHalfEdges", rm::Profiler::instance());
//
// While the profiler is not recording, timers and begin/end do nothing but read
// one flag, so timers may stay in hot paths when nobody reads the profile.
class Profiler
{
public:
    using Clock = std::chrono::steady_clock;

    // Statistics of one name (on one thread, or merged over all threads).
    struct Timing
    {
        Clock::time_point start{}; // latest begin of the name on the thread
        std::uint64_t count = 0;   // completed runs
        double total = 0.0;        // seconds
        double min = std::numeric_limits<double>::max();
        double max = -std::numeric_limits<double>::max();
    };

    // Where the profiler reads the time; a plain function, so that a timer in a
    // hot path pays no more than the clock itself.
    using TimeSource = Clock::time_point (*)();

    Profiler();
    // Reads the time from `now` instead of the steady clock (tests drive one by hand).
    explicit Profiler(TimeSource now);
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // The profiler every timer of the application reports to.
    static Profiler& instance();

    // A profiler records from its construction. Switching it off keeps the
    // statistics so far; runs open at a switch may go unrecorded, or be
    // measured from their latest recorded begin.
    void setRecording(bool on) { recordingFlag.store(on, std::memory_order_relaxed); }
    bool isRecording() const { return recordingFlag.load(std::memory_order_relaxed); }

    // Starts a run of the name on the calling thread; a later begin of the
    // same name on the same thread replaces the start. Both do nothing while
    // the profiler is not recording.
    void begin(const std::string& name);

    // Completes the run of the name on the calling thread. Does nothing when
    // the thread has never begun the name.
    void end(const std::string& name);

    // One line per name, merged over all threads, largest total first.
    void report(std::ostream& os) const;

    // Statistics of the name merged over all threads (start is always 0).
    Timing timing(const std::string& name) const;

    // Drops all statistics and all runs in progress on every thread.
    void clear();

private:
    struct ThreadTimings;
    std::unique_ptr<ThreadTimings> threadTimings;
    TimeSource now;
    // Relaxed: a timer that sees a switch late only records one run more or less.
    std::atomic<bool> recordingFlag{true};
};

std::ostream& operator<<(std::ostream& os, const Profiler& profiler);

// Times the enclosing scope: begins the name on construction and ends it on
// destruction, also when the scope is left by an exception. A timer built while
// the profiler is not recording does nothing, not even at its end.
class ScopedTimer
{
public:
    // Inline, so that a timer that does not record costs a flag test.
    ScopedTimer(std::string name, Profiler& profiler)
        : name(std::move(name)), profiler(profiler), recording(profiler.isRecording())
    {
        if (recording)
            profiler.begin(this->name);
    }

    // For literal names: copies the name only while the profiler records.
    ScopedTimer(const char* name, Profiler& profiler) : profiler(profiler), recording(profiler.isRecording())
    {
        if (recording)
            begin(name);
    }

    ~ScopedTimer()
    {
        if (recording)
            profiler.end(name);
    }

    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ScopedTimer(ScopedTimer&&) = delete;
    ScopedTimer& operator=(ScopedTimer&&) = delete;

private:
    void begin(const char* literalName);

    std::string name;
    Profiler& profiler;
    bool recording;
};

} // namespace rm
