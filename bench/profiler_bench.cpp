// Cost of a timed scope, single- and multi-threaded, against a peer that
// keeps one table for all threads under a single mutex.
#include "rm/util/profiler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace
{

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

void BM_ScopedTimer(benchmark::State& state)
{
    auto& profiler = rm::Profiler::instance();
    for (auto _ : state)
    {
        rm::ScopedTimer timer(kName, profiler);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ScopedTimer)->ThreadRange(1, 4)->UseRealTime();

void BM_BeginEnd(benchmark::State& state)
{
    auto& profiler = rm::Profiler::instance();
    for (auto _ : state)
    {
        profiler.begin(kName);
        profiler.end(kName);
    }
}
BENCHMARK(BM_BeginEnd)->ThreadRange(1, 4)->UseRealTime();

SingleLockProfiler singleLock;

void BM_SingleLockPeer(benchmark::State& state)
{
    for (auto _ : state)
    {
        singleLock.begin(kName);
        singleLock.end(kName);
    }
}
BENCHMARK(BM_SingleLockPeer)->ThreadRange(1, 4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
