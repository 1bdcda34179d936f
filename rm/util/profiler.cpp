#include "rm/util/profiler.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <ostream>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define RM_PROFILER_HAS_TSC 1
#endif

namespace rm {

namespace {

constexpr std::uint32_t chunkBits = 6;
constexpr std::uint32_t chunkSize = 1u << chunkBits;
constexpr std::uint32_t chunkCount = 1024;
// Names beyond this many get a number that records nothing.
constexpr std::uint32_t maxScopes = chunkSize * chunkCount;
constexpr std::uint32_t noScope = maxScopes;

constexpr double largest = std::numeric_limits<double>::max();

// Every scope name the process has registered, numbered in order of
// registration. Names are never dropped, so numbers stay valid for every
// profiler and every thread.
class ScopeRegistry
{
public:
    static ScopeRegistry& instance()
    {
        static ScopeRegistry registry;
        return registry;
    }

    std::uint32_t add(std::string_view name)
    {
        {
            std::shared_lock lock(mutex);
            if (const auto it = ids.find(name); it != ids.end())
                return it->second;
        }
        std::unique_lock lock(mutex);
        if (const auto it = ids.find(name); it != ids.end())
            return it->second;
        if (names.size() >= maxScopes)
            return noScope;
        const auto id = static_cast<std::uint32_t>(names.size());
        names.emplace_back(name);
        ids.emplace(names.back(), id);
        return id;
    }

    // noScope for a name never registered.
    std::uint32_t find(std::string_view name) const
    {
        std::shared_lock lock(mutex);
        const auto it = ids.find(name);
        return it == ids.end() ? noScope : it->second;
    }

    const std::string& name(std::uint32_t id) const
    {
        std::shared_lock lock(mutex);
        return names[id];
    }

    std::uint32_t size() const
    {
        std::shared_lock lock(mutex);
        return static_cast<std::uint32_t>(names.size());
    }

private:
    mutable std::shared_mutex mutex;
    // A deque keeps the strings in place, so the map's views stay valid.
    std::deque<std::string> names;
    std::unordered_map<std::string_view, std::uint32_t> ids;
};

} // namespace

// One scope's statistics on one thread. Only the owning thread writes it;
// readers take a consistent copy through the sequence number (odd while the
// owner writes). Relaxed atomics compile to plain moves, so the owner pays no
// more than for plain fields.
struct ProfilerSlot
{
    static constexpr std::int64_t noRun = std::numeric_limits<std::int64_t>::max();

    std::atomic<std::uint32_t> sequence{0};
    std::atomic<bool> begun{false};
    std::atomic<std::int64_t> start{0};
    std::atomic<std::uint64_t> count{0};
    // In the profiler's ticks (counter ticks or nanoseconds), so that a run costs integer
    // sums and comparisons alone; converted to seconds when read.
    std::atomic<std::int64_t> total{0};
    std::atomic<std::int64_t> min{noRun};
    std::atomic<std::int64_t> max{-noRun};

    template <typename Write>
    void write(Write&& write)
    {
        const std::uint32_t s = sequence.load(std::memory_order_relaxed);
        sequence.store(s + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        write();
        sequence.store(s + 2, std::memory_order_release);
    }

    void reset()
    {
        write([this] {
            begun.store(false, std::memory_order_relaxed);
            start.store(0, std::memory_order_relaxed);
            count.store(0, std::memory_order_relaxed);
            total.store(0, std::memory_order_relaxed);
            min.store(noRun, std::memory_order_relaxed);
            max.store(-noRun, std::memory_order_relaxed);
        });
    }

    [[gnu::noinline]] void markBegun()
    {
        write([this] { begun.store(true, std::memory_order_relaxed); });
    }

    // False for a scope never begun on the thread. `nanosecondsPerTick` converts the ticks.
    bool read(Profiler::Timing& timing, double nanosecondsPerTick) const
    {
        for (;;) {
            const std::uint32_t s = sequence.load(std::memory_order_acquire);
            if (s & 1u) {
                std::this_thread::yield();
                continue;
            }
            const bool wasBegun = begun.load(std::memory_order_relaxed);
            timing.count = count.load(std::memory_order_relaxed);
            const std::int64_t totalTicks = total.load(std::memory_order_relaxed);
            const std::int64_t minTicks = min.load(std::memory_order_relaxed);
            const std::int64_t maxTicks = max.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (sequence.load(std::memory_order_relaxed) == s) {
                const auto seconds = [&](std::int64_t ticks) {
                    return static_cast<double>(ticks) * nanosecondsPerTick / 1e9;
                };
                timing.total = seconds(totalTicks);
                timing.min = minTicks == noRun ? largest : seconds(minTicks);
                timing.max = maxTicks == -noRun ? -largest : seconds(maxTicks);
                return wasBegun;
            }
        }
    }
};

// Named rather than anonymous: the profiler's own member types hold these.
namespace profiling {

using Slot = ProfilerSlot;

struct Chunk
{
    std::array<Slot, chunkSize> slots;
};

// A thread's slots in one profiler, by scope number, in chunks allocated the
// first time the thread begins a scope of the chunk and kept until the
// profiler dies, so that readers never see them move.
struct ThreadSlots
{
    // The clear() this thread's statistics belong to.
    std::atomic<std::uint64_t> generation{0};
    std::array<std::atomic<Chunk*>, chunkCount> chunks{};

    ~ThreadSlots()
    {
        for (auto& chunk : chunks)
            delete chunk.load(std::memory_order_relaxed);
    }

    // Owner only.
    [[gnu::noinline]] Chunk* addChunk(std::uint32_t id)
    {
        auto* chunk = new Chunk;
        chunks[id >> chunkBits].store(chunk, std::memory_order_release);
        return chunk;
    }

    // Owner only: drops what was recorded before the current clear().
    [[gnu::noinline]] void renew(std::uint64_t current)
    {
        for (auto& pointer : chunks) {
            if (Chunk* chunk = pointer.load(std::memory_order_relaxed)) {
                for (Slot& slot : chunk->slots)
                    slot.reset();
            }
        }
        generation.store(current, std::memory_order_release);
    }
};

} // namespace profiling

namespace {

using profiling::Chunk;
using profiling::Slot;
using profiling::ThreadSlots;

// Each thread remembers the slots it last used, keyed by the serial number of
// the profiler they belong to. Serial numbers are never reused, so a profiler
// built at the address of a destroyed one never picks up a stale pointer.
struct CachedSlots
{
    std::uint64_t profilerSerial = 0;
    ThreadSlots* slots = nullptr;
};

thread_local CachedSlots cachedSlots;

std::atomic<std::uint64_t> nextProfilerSerial{1};

void mergeInto(Profiler::Timing& merged, const Profiler::Timing& timing)
{
    merged.count += timing.count;
    merged.total += timing.total;
    merged.min = std::min(merged.min, timing.min);
    merged.max = std::max(merged.max, timing.max);
}

std::int64_t nanoseconds(Profiler::Clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

#ifdef RM_PROFILER_HAS_TSC
inline std::int64_t readCounter()
{
    return static_cast<std::int64_t>(__rdtsc());
}

// Only an invariant counter ticks at one rate through frequency changes and
// sleep states; anything else would turn into wrong durations.
bool counterIsInvariant()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) < 0x80000007u)
        return false;
    if (!__get_cpuid(0x80000007u, &eax, &ebx, &ecx, &edx))
        return false;
    return (edx & (1u << 8)) != 0;
}

// One counter reading tightly bracketing one steady-clock reading, so that
// a preemption between the two does not skew the pair.
std::pair<std::int64_t, std::int64_t> counterAndClock()
{
    std::pair<std::int64_t, std::int64_t> best{0, 0};
    std::int64_t narrowest = std::numeric_limits<std::int64_t>::max();
    for (int attempt = 0; attempt < 16; ++attempt) {
        const std::int64_t before = readCounter();
        const std::int64_t clock = nanoseconds(Profiler::Clock::now());
        const std::int64_t after = readCounter();
        if (after - before < narrowest) {
            narrowest = after - before;
            best = {before + (after - before) / 2, clock};
        }
    }
    return best;
}

// Nanoseconds per counter tick, measured once per process over a few
// milliseconds of the steady clock; 0 where the counter cannot be trusted.
double calibrateCounter()
{
    if (!counterIsInvariant())
        return 0.0;
    const auto [counter0, clock0] = counterAndClock();
    const auto until = Profiler::Clock::now() + std::chrono::milliseconds(5);
    while (Profiler::Clock::now() < until) {}
    const auto [counter1, clock1] = counterAndClock();
    if (counter1 <= counter0 || clock1 <= clock0)
        return 0.0;
    return static_cast<double>(clock1 - clock0) / static_cast<double>(counter1 - counter0);
}

double counterNanosecondsPerTick()
{
    static const double perTick = calibrateCounter();
    return perTick;
}
#else
inline std::int64_t readCounter()
{
    return 0;
}

double counterNanosecondsPerTick()
{
    return 0.0;
}
#endif

} // namespace

ProfilerScope::ProfilerScope(std::string_view name) : id_(ScopeRegistry::instance().add(name)) {}

const std::string& ProfilerScope::name() const
{
    static const std::string none;
    return id_ == noScope ? none : ScopeRegistry::instance().name(id_);
}

// The threads' slots by thread identifier, so that a later thread given the
// same identifier continues in the same slots. The lock is taken only when a
// thread meets this profiler for the first time (and by report, timing and
// clear); afterwards a thread finds its slots through its cached pointer.
struct Profiler::ThreadTimings
{
    mutable std::shared_mutex mutex;
    std::unordered_map<std::thread::id, std::unique_ptr<ThreadSlots>> threads;

    // The calling thread's slots, which it then keeps in cachedSlots; null for a thread that
    // has none unless `create`.
    [[gnu::noinline]] ThreadSlots* findSlow(bool create, std::uint64_t serial,
                                            const std::atomic<std::uint64_t>& generation)
    {
        const std::thread::id id = std::this_thread::get_id();
        ThreadSlots* slots = nullptr;
        {
            std::shared_lock lock(mutex);
            if (const auto it = threads.find(id); it != threads.end())
                slots = it->second.get();
        }
        if (!slots) {
            if (!create)
                return nullptr;
            std::unique_lock lock(mutex);
            auto& entry = threads[id];
            if (!entry) {
                entry = std::make_unique<ThreadSlots>();
                entry->generation.store(generation.load(std::memory_order_relaxed), std::memory_order_relaxed);
            }
            slots = entry.get();
        }
        cachedSlots = {serial, slots};
        return slots;
    }

    // Owner only: true when the thread's statistics are those of clear() number `now`.
    static bool current(ThreadSlots& slots, std::uint64_t now)
    {
        if (slots.generation.load(std::memory_order_relaxed) == now) [[likely]]
            return true;
        slots.renew(now);
        return false;
    }

    // Calls visit(id, timing) for every scope begun on a thread since the last clear.
    template <typename Visit>
    void forEachTiming(std::uint32_t first, std::uint32_t last, double nanosecondsPerTick,
                       const std::atomic<std::uint64_t>& generation, Visit&& visit) const
    {
        std::shared_lock lock(mutex);
        const std::uint64_t now = generation.load(std::memory_order_acquire);
        for (const auto& [thread, slots] : threads) {
            if (slots->generation.load(std::memory_order_acquire) != now)
                continue;
            for (std::uint32_t id = first; id < last; ++id) {
                const Chunk* chunk = slots->chunks[id >> chunkBits].load(std::memory_order_acquire);
                if (!chunk) {
                    id |= chunkSize - 1;
                    continue;
                }
                Timing timing;
                if (chunk->slots[id & (chunkSize - 1)].read(timing, nanosecondsPerTick))
                    visit(id, timing);
            }
        }
    }
};

Profiler::Profiler() : Profiler(&Clock::now)
{
    nanosecondsPerTick = counterNanosecondsPerTick();
    counter = nanosecondsPerTick > 0.0;
}

Profiler::Profiler(TimeSource now)
    : threadTimings(std::make_unique<ThreadTimings>()), now(now),
      serial(nextProfilerSerial.fetch_add(1, std::memory_order_relaxed))
{}

Profiler::~Profiler() = default;

ProfilerSlot* Profiler::start(std::uint32_t id, std::uint64_t& generation)
{
    if (!isRecording() || id >= maxScopes)
        return nullptr;
    ThreadSlots* slots =
        cachedSlots.profilerSerial == serial ? cachedSlots.slots : threadTimings->findSlow(true, serial, generations);
    generation = generations.load(std::memory_order_relaxed);
    ThreadTimings::current(*slots, generation);
    Chunk* chunk = slots->chunks[id >> chunkBits].load(std::memory_order_relaxed);
    if (!chunk) [[unlikely]]
        chunk = slots->addChunk(id);
    Slot& slot = chunk->slots[id & (chunkSize - 1)];
    const std::int64_t started = counter ? readCounter() : nanoseconds(now());
    slot.start.store(started, std::memory_order_relaxed);
    if (!slot.begun.load(std::memory_order_relaxed)) [[unlikely]]
        slot.markBegun();
    return &slot;
}

void Profiler::begin(std::uint32_t id)
{
    std::uint64_t generation = 0;
    start(id, generation);
}

void Profiler::finish(ProfilerSlot& slot, std::uint64_t generation)
{
    if (!isRecording())
        return;
    const std::int64_t ended = counter ? readCounter() : nanoseconds(now());
    // A clear() since the start dropped the run; the thread's slots are renewed
    // on its next start.
    if (generations.load(std::memory_order_relaxed) != generation)
        return;
    record(slot, ended);
}

void Profiler::end(std::uint32_t id)
{
    if (!isRecording())
        return;
    const std::int64_t ended = counter ? readCounter() : nanoseconds(now());
    if (id >= maxScopes)
        return;
    ThreadSlots* slots =
        cachedSlots.profilerSerial == serial ? cachedSlots.slots : threadTimings->findSlow(false, serial, generations);
    if (!slots || !ThreadTimings::current(*slots, generations.load(std::memory_order_relaxed)))
        return;
    const Chunk* chunk = slots->chunks[id >> chunkBits].load(std::memory_order_relaxed);
    if (!chunk)
        return;
    Slot& slot = const_cast<Slot&>(chunk->slots[id & (chunkSize - 1)]);
    if (!slot.begun.load(std::memory_order_relaxed))
        return;
    record(slot, ended);
}

void Profiler::record(ProfilerSlot& slot, std::int64_t ended) const
{
    std::int64_t elapsed = ended - slot.start.load(std::memory_order_relaxed);
    // A thread moved between cores may read a counter a few ticks behind.
    if (counter)
        elapsed = std::max<std::int64_t>(elapsed, 0);
    slot.write([&] {
        slot.count.store(slot.count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        slot.total.store(slot.total.load(std::memory_order_relaxed) + elapsed, std::memory_order_relaxed);
        slot.min.store(std::min(slot.min.load(std::memory_order_relaxed), elapsed), std::memory_order_relaxed);
        slot.max.store(std::max(slot.max.load(std::memory_order_relaxed), elapsed), std::memory_order_relaxed);
    });
}

void Profiler::begin(const std::string& name)
{
    if (isRecording())
        begin(ScopeRegistry::instance().add(name));
}

void Profiler::end(const std::string& name)
{
    if (isRecording())
        end(ScopeRegistry::instance().find(name));
}

void Profiler::report(std::ostream& os) const
{
    const ScopeRegistry& registry = ScopeRegistry::instance();
    std::vector<std::pair<std::uint32_t, Timing>> merged;
    {
        std::vector<Timing> byId(registry.size());
        std::vector<bool> seen(byId.size(), false);
        threadTimings->forEachTiming(0, static_cast<std::uint32_t>(byId.size()), ticksToNanoseconds(), generations,
                                     [&](std::uint32_t id, const Timing& timing) {
                                         mergeInto(byId[id], timing);
                                         seen[id] = true;
                                     });
        for (std::uint32_t id = 0; id < byId.size(); ++id) {
            if (seen[id])
                merged.emplace_back(id, byId[id]);
        }
    }
    std::vector<std::pair<std::string, Timing>> entries;
    entries.reserve(merged.size());
    for (const auto& [id, timing] : merged)
        entries.emplace_back(registry.name(id), timing);
    // By name first, so that equal totals keep a stable order.
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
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
    const std::uint32_t id = ScopeRegistry::instance().find(name);
    if (id == noScope)
        return result;
    threadTimings->forEachTiming(id, id + 1, ticksToNanoseconds(), generations,
                                 [&](std::uint32_t, const Timing& timing) { mergeInto(result, timing); });
    return result;
}

void Profiler::clear()
{
    std::unique_lock lock(threadTimings->mutex);
    generations.fetch_add(1, std::memory_order_acq_rel);
}

std::ostream& operator<<(std::ostream& os, const Profiler& profiler)
{
    profiler.report(os);
    return os;
}

ScopedTimer::ScopedTimer(const std::string& name, Profiler& profiler) : profiler(profiler)
{
    if (profiler.isRecording())
        slot = profiler.start(ScopeRegistry::instance().add(name), generation);
}

ScopedTimer::ScopedTimer(const char* name, Profiler& profiler) : profiler(profiler)
{
    if (profiler.isRecording())
        slot = profiler.start(ScopeRegistry::instance().add(name), generation);
}

} // namespace rm
