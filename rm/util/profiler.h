#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

namespace rm {

// One scope's statistics on one thread; defined with the profiler.
struct ProfilerSlot;

// The name of a timed scope, registered once per call site:
//
//     static const rm::ProfilerScope scope("rm::SubMesh::calculateHalfEdges");
//     rm::ScopedTimer timer(scope, rm::Profiler::instance());
//
// Call sites of one name share one number, so their runs land in one line of
// the report.
class ProfilerScope
{
public:
    explicit ProfilerScope(std::string_view name);

    std::uint32_t id() const { return id_; }
    const std::string& name() const;

private:
    std::uint32_t id_;
};

// Process-wide timing statistics for named scopes, kept per thread so that
// timers in hot paths never contend on a lock shared by all threads.
//
// Scopes are named by the qualified name of the function they measure, e.g.
// "rm::SubMesh::calculateHalfEdges", and are normally timed with ScopedTimer
// on a ProfilerScope. A recording timer costs two clock readings and a few
// stores into its thread's slot, which its start finds and its end reuses: no
// lock, look-up by name, copy or allocation (a thread's first run of a scope
// allocates its slots once). The default
// profiler reads the processor's time-stamp counter where the processor says
// it ticks at a constant rate, calibrated against the steady clock once per
// process; a steady-clock reading costs several times as much on a virtual
// machine.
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

    // Times with the time-stamp counter where it is usable, else the steady clock.
    Profiler();
    // Reads the time from `now` instead (tests drive one by hand).
    explicit Profiler(TimeSource now);
    ~Profiler();
    Profiler(const Profiler&) = delete;
    Profiler& operator=(const Profiler&) = delete;

    // The profiler every timer of the application reports to. Inline: timers
    // in hot paths ask for it on every run.
    static Profiler& instance()
    {
        static Profiler profiler;
        return profiler;
    }

    // A profiler records from its construction. Switching it off keeps the
    // statistics so far; runs open at a switch may go unrecorded, or be
    // measured from their latest recorded begin.
    void setRecording(bool on) { recordingFlag.store(on, std::memory_order_relaxed); }
    bool isRecording() const { return recordingFlag.load(std::memory_order_relaxed); }

    // Starts a run of the scope on the calling thread; a later begin of the
    // same scope on the same thread replaces the start. Both do nothing while
    // the profiler is not recording.
    void begin(const ProfilerScope& scope) { begin(scope.id()); }
    // Completes the run of the scope on the calling thread. Does nothing when
    // the thread has not begun the scope since the last clear().
    void end(const ProfilerScope& scope) { end(scope.id()); }

    // The same by name, for names only known at run time: each call looks the
    // name up among the registered scopes (registering it on a begin).
    void begin(const std::string& name);
    void end(const std::string& name);

    // One line per name, merged over all threads, largest total first.
    void report(std::ostream& os) const;

    // Statistics of the name merged over all threads (start is always 0).
    Timing timing(const std::string& name) const;

    // True when this profiler times with the time-stamp counter.
    bool usesTimeStampCounter() const { return nanosecondsPerTick > 0.0; }

    // Drops all statistics and all runs in progress on every thread.
    void clear();

private:
    friend class ScopedTimer;
    struct ThreadTimings;

    void begin(std::uint32_t id);
    void end(std::uint32_t id);
    // A timer's run: start() begins the scope and hands back its slot on this
    // thread and the clear() it began under (null while not recording);
    // finish() ends the run in that slot, so that the end looks nothing up.
    ProfilerSlot* start(std::uint32_t id, std::uint64_t& generation);
    void finish(ProfilerSlot& slot, std::uint64_t generation);
    // Adds the run from the slot's start to `ended` (clock or counter reading).
    void record(ProfilerSlot& slot, std::int64_t ended) const;
    // Nanoseconds of one tick of the readings (1 for the steady clock).
    double ticksToNanoseconds() const { return nanosecondsPerTick > 0.0 ? nanosecondsPerTick : 1.0; }

    std::unique_ptr<ThreadTimings> threadTimings;
    TimeSource now;
    // Above 0 when runs are timed in counter ticks instead of by `now`.
    double nanosecondsPerTick = 0.0;
    bool counter = false;
    // Relaxed: a timer that sees a switch late only records one run more or less.
    std::atomic<bool> recordingFlag{true};
    // No other profiler of the process has this number (threads keep their slots by it).
    std::uint64_t serial = 0;
    // The number of clear()s so far; threads drop older statistics on their next begin or
    // end. Here rather than with the threads' slots, so that a timer reads it directly.
    std::atomic<std::uint64_t> generations{0};
};

std::ostream& operator<<(std::ostream& os, const Profiler& profiler);

// Times the enclosing scope: begins it on construction and ends it on
// destruction, also when the scope is left by an exception. A timer built while
// the profiler is not recording does nothing, not even at its end.
class ScopedTimer
{
public:
    // The fast form: a scope registered once at the call site.
    ScopedTimer(const ProfilerScope& scope, Profiler& profiler) : profiler(profiler)
    {
        if (profiler.isRecording())
            slot = profiler.start(scope.id(), generation);
    }

    // By name: looks the name up (registering it) on every construction while
    // the profiler records.
    ScopedTimer(const std::string& name, Profiler& profiler);
    ScopedTimer(const char* name, Profiler& profiler);

    ~ScopedTimer()
    {
        if (slot)
            profiler.finish(*slot, generation);
    }

    ScopedTimer(const ScopedTimer&) = delete;
    ScopedTimer& operator=(const ScopedTimer&) = delete;
    ScopedTimer(ScopedTimer&&) = delete;
    ScopedTimer& operator=(ScopedTimer&&) = delete;

private:
    Profiler& profiler;
    // Null when the run is not recorded.
    ProfilerSlot* slot = nullptr;
    std::uint64_t generation = 0;
};

} // namespace rm
