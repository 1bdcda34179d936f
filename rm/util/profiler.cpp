#include "rm/util/profiler.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rm {

namespace {

// The timings of one thread. Only its own thread writes it; the mutex is taken
// by that thread on every begin/end and by readers (report, timing, clear),
// so it is practically never contended.
struct ThreadTable
{
    std::mutex mutex;
    std::map<std::string, Profiler::Timing, std::less<>> timings;
};

// Each thread remembers the table it last used, keyed by the serial number of
// the profiler it belongs to. Serial numbers are never reused, so a profiler
// built at the address of a destroyed one never picks up a stale pointer.
struct CachedTable
{
    std::uint64_t profilerSerial = 0;
    ThreadTable* table = nullptr;
};

thread_local CachedTable cachedTable;

std::atomic<std::uint64_t> nextProfilerSerial{1};

void mergeInto(Profiler::Timing& merged, const Profiler::Timing& timing)
{
    merged.count += timing.count;
    merged.total += timing.total;
    merged.min = std::min(merged.min, timing.min);
    merged.max = std::max(merged.max, timing.max);
}

} // namespace

// Registry of the per-thread tables. The registry lock is taken only when a
// thread meets this profiler for the first time (and by report, timing and
// clear); afterwards a thread finds its table through its cached pointer.
// Tables are kept until the profiler dies, so cached pointers stay valid;
// clear() empties them instead of freeing them.
struct Profiler::ThreadTimings
{
    const std::uint64_t serial = nextProfilerSerial.fetch_add(1, std::memory_order_relaxed);
    mutable std::shared_mutex mutex;
    std::unordered_map<std::thread::id, std::unique_ptr<ThreadTable>> tables;

    ThreadTable* find(bool create)
    {
        if (cachedTable.profilerSerial == serial)
            return cachedTable.table;

        const std::thread::id id = std::this_thread::get_id();
        ThreadTable* table = nullptr;
        {
            std::shared_lock lock(mutex);
            if (auto it = tables.find(id); it != tables.end())
                table = it->second.get();
        }
        if (!table) {
            if (!create)
                return nullptr;
            std::unique_lock lock(mutex);
            auto& slot = tables[id];
            if (!slot)
                slot = std::make_unique<ThreadTable>();
            table = slot.get();
        }
        cachedTable = {serial, table};
        return table;
    }

    template <typename Visit>
    void forEachTable(Visit&& visit) const
    {
        std::shared_lock lock(mutex);
        for (const auto& [id, table] : tables) {
            std::lock_guard tableLock(table->mutex);
            visit(table->timings);
        }
    }
};

Profiler::Profiler() : Profiler(&Clock::now) {}

Profiler::Profiler(TimeSource now) : threadTimings(std::make_unique<ThreadTimings>()), now(now) {}

Profiler::~Profiler() = default;

Profiler& Profiler::instance()
{
    static Profiler profiler;
    return profiler;
}

void Profiler::begin(const std::string& name)
{
    if (!isRecording())
        return;
    ThreadTable* table = threadTimings->find(true);
    std::lock_guard lock(table->mutex);
    // The name lookup (and a new entry's creation) is part of the measured run.
    const Clock::time_point started = now();
    auto it = table->timings.find(name);
    if (it == table->timings.end())
        it = table->timings.emplace(name, Timing{}).first;
    it->second.start = started;
}

void Profiler::end(const std::string& name)
{
    if (!isRecording())
        return;
    const Clock::time_point ended = now();
    ThreadTable* table = threadTimings->find(false);
    if (!table)
        return;
    std::lock_guard lock(table->mutex);
    const auto it = table->timings.find(name);
    if (it == table->timings.end())
        return;
    Timing& timing = it->second;
    const double elapsed =
        static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(ended - timing.start).count());
    timing.count += 1;
    timing.total += elapsed / 1e9;
    if (elapsed < timing.min * 1e9)
        timing.min = elapsed / 1e9;
    if (elapsed > timing.max * 1e9)
        timing.max = elapsed / 1e9;
}

void Profiler::report(std::ostream& os) const
{
    std::map<std::string, Timing, std::less<>> merged;
    threadTimings->forEachTable([&](const auto& timings) {
        for (const auto& [name, timing] : timings)
            mergeInto(merged[name], timing);
    });

    std::vector<std::pair<std::string, Timing>> entries(std::make_move_iterator(merged.begin()),
                                                        std::make_move_iterator(merged.end()));
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.second.total > b.second.total; });

    for (const auto& [name, timing] : entries) {
        os << name << ": " << timing.total << "s"
           << " (" << timing.count << " runs, avg " << timing.total / static_cast<double>(timing.count) << "s, min "
           << timing.min << "s, max " << timing.max << "s)" << std::endl;
    }
}

Profiler::Timing Profiler::timing(const std::string& name) const
{
    Timing result;
    threadTimings->forEachTable([&](const auto& timings) {
        if (const auto it = timings.find(name); it != timings.end())
            mergeInto(result, it->second);
    });
    return result;
}

void Profiler::clear()
{
    std::unique_lock lock(threadTimings->mutex);
    for (auto& [id, table] : threadTimings->tables) {
        std::lock_guard tableLock(table->mutex);
        table->timings.clear();
    }
}

std::ostream& operator<<(std::ostream& os, const Profiler& profiler)
{
    profiler.report(os);
    return os;
}

void ScopedTimer::begin(const char* literalName)
{
    name = literalName;
    profiler.begin(name);
}

} // namespace rm
