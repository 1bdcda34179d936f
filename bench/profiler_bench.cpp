// Cost of a timed scope, single- and multi-threaded, against a peer that
// keeps one table for all threads under a single mutex; and of the same scope
// while the profiler is not recording, against an empty loop.
//
// BM_ScopedTimerSite is the form the library uses (a scope registered once per
// call site). Its cost is two readings of the profiler's time source (the
// time-stamp counter where it is invariant) plus the bookkeeping;
// BM_ClockReading and BM_TimeStampCounterReading price one reading of the
// steady clock and of the counter, and BM_ScopedTimerSiteBookkeeping times
// the same scope on a profiler whose clock is a counter, which leaves the
// bookkeeping alone.
#include "rm/util/profiler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace {

// The obvious alternative: one table and one lock shared by every thread.
class SingleLockProfiler
{
public:
    void begin(const std::string& name)
    {
        std::lock_guard lock(mutex);
        timings[name].start = std::chrono::steady_clock::now();
    }

    void end(const std::string& name)
    {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex);
        auto& timing = timings[name];
        timing.count += 1;
        timing.total += std::chrono::duration<double>(now - timing.start).count();
    }

private:
    struct Timing
    {
        std::chrono::steady_clock::time_point start;
        std::uint64_t count = 0;
        double total = 0;
    };
    std::mutex mutex;
    std::map<std::string, Timing> timings;
};

const std::string kName = "rm::CollisionChecker::collide";

// Switches the process-wide profiler on or off for one benchmark and back on
// afterwards, whatever ran before.
class Recording
{
public:
    Recording(benchmark::State& state, bool on) : state(state)
    {
        if (state.thread_index() == 0)
            rm::Profiler::instance().setRecording(on);
    }
    ~Recording()
    {
        if (state.thread_index() == 0)
            rm::Profiler::instance().setRecording(true);
    }

private:
    benchmark::State& state;
};

// A literal name is what the library writes; a name held in a string costs the
// caller's copy into the timer, recording or not.
template <bool LiteralName>
void timeScopes(benchmark::State& state, bool on)
{
    const Recording recording(state, on);
    auto& profiler = rm::Profiler::instance();
    for (auto _ : state) {
        if constexpr (LiteralName) {
            rm::ScopedTimer timer("rm::CollisionChecker::collide", profiler);
            benchmark::ClobberMemory();
        } else {
            rm::ScopedTimer timer(kName, profiler);
            benchmark::ClobberMemory();
        }
    }
}

void BM_ScopedTimerLiteral(benchmark::State& state, bool on)
{
    timeScopes<true>(state, on);
}
BENCHMARK_CAPTURE(BM_ScopedTimerLiteral, recording, true)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScopedTimerLiteral, notRecording, false)->ThreadRange(1, 4)->UseRealTime();

void BM_ScopedTimer(benchmark::State& state, bool on)
{
    timeScopes<false>(state, on);
}
BENCHMARK_CAPTURE(BM_ScopedTimer, recording, true)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScopedTimer, notRecording, false)->ThreadRange(1, 4)->UseRealTime();

// The floor: the loop and the memory clobber alone.
void BM_EmptyScope(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::ClobberMemory();
}
BENCHMARK(BM_EmptyScope)->ThreadRange(1, 4)->UseRealTime();

const rm::ProfilerScope kScope("rm::CollisionChecker::collide");

void BM_ScopedTimerSite(benchmark::State& state, bool on)
{
    const Recording recording(state, on);
    auto& profiler = rm::Profiler::instance();
    for (auto _ : state) {
        rm::ScopedTimer timer(kScope, profiler);
        benchmark::ClobberMemory();
    }
}
BENCHMARK_CAPTURE(BM_ScopedTimerSite, recording, true)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK_CAPTURE(BM_ScopedTimerSite, notRecording, false)->ThreadRange(1, 4)->UseRealTime();

thread_local std::int64_t ticks = 0;

[[gnu::noinline]] rm::Profiler::Clock::time_point countingClock()
{
    return rm::Profiler::Clock::time_point(std::chrono::nanoseconds(++ticks));
}

rm::Profiler countingProfiler(&countingClock);

void BM_ScopedTimerSiteBookkeeping(benchmark::State& state)
{
    for (auto _ : state) {
        rm::ScopedTimer timer(kScope, countingProfiler);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScopedTimerSiteBookkeeping)->ThreadRange(1, 4)->UseRealTime();

// What the counting clock itself costs per scope (two readings).
void BM_CountingClockPair(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(countingClock());
        benchmark::DoNotOptimize(countingClock());
    }
}
BENCHMARK(BM_CountingClockPair)->ThreadRange(1, 4)->UseRealTime();

void BM_ClockReading(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(rm::Profiler::Clock::now());
}
BENCHMARK(BM_ClockReading)->ThreadRange(1, 4)->UseRealTime();

#if defined(__x86_64__) || defined(__i386__)
// What the default profiler reads instead where the counter is invariant; two
// of these are the floor of a recorded scope.
void BM_TimeStampCounterReading(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(__rdtsc());
}
BENCHMARK(BM_TimeStampCounterReading)->ThreadRange(1, 4)->UseRealTime();
#endif

void BM_BeginEnd(benchmark::State& state)
{
    const Recording recording(state, true);
    auto& profiler = rm::Profiler::instance();
    for (auto _ : state) {
        profiler.begin(kName);
        profiler.end(kName);
    }
}
BENCHMARK(BM_BeginEnd)->ThreadRange(1, 4)->UseRealTime();

SingleLockProfiler singleLock;

void BM_SingleLockPeer(benchmark::State& state)
{
    for (auto _ : state) {
        singleLock.begin(kName);
        singleLock.end(kName);
    }
}
BENCHMARK(BM_SingleLockPeer)->ThreadRange(1, 4)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
