#pragma once

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

namespace rm {

// One lazily made instance of T per calling thread, for objects that are
// cheap to use but unsafe to share (compiled expressions, collision worlds).
// An instance is only ever used by its own thread. Callers hold the returned
// reference while they use it, so clear() may run at any time: it only drops
// the cache's references, and an instance still in use dies with its last user.
// The lock is held only to find or insert an entry, never while T runs.
template <typename T>
class PerThreadCache
{
public:
    using Factory = std::function<T()>;

    explicit PerThreadCache(Factory factory) : factory(std::move(factory)) {}

    PerThreadCache(const PerThreadCache&) = delete;
    PerThreadCache& operator=(const PerThreadCache&) = delete;

    // The calling thread's instance, made by the factory on first use. The
    // factory runs without the lock held, since it may be slow; if it throws,
    // nothing is stored and the next call tries again.
    std::shared_ptr<T> get()
    {
        // Each thread remembers the instance it got last, so that queries on
        // many threads do not meet on the lock. The memory holds while no
        // clear() came in between; the instance is then still in the map.
        thread_local Remembered remembered;
        if (remembered.serial == serial && remembered.generation == generation.load(std::memory_order_acquire)) {
            if (std::shared_ptr<T> instance = remembered.instance.lock())
                return instance;
        }

        const std::thread::id id = std::this_thread::get_id();
        {
            boost::shared_lock<boost::shared_mutex> lock(mutex);
            auto it = instances.find(id);
            if (it != instances.end()) {
                remembered = {serial, generation.load(std::memory_order_relaxed), it->second};
                return it->second;
            }
        }
        auto instance = std::make_shared<T>(factory());
        std::unique_lock<boost::shared_mutex> lock(mutex);
        // Only this thread inserts under its id, so try_emplace always inserts.
        std::shared_ptr<T> result = instances.try_emplace(id, std::move(instance)).first->second;
        remembered = {serial, generation.load(std::memory_order_relaxed), result};
        return result;
    }

    // Forgets every thread's instance; the ones nobody uses die here, outside the lock.
    void clear()
    {
        std::map<std::thread::id, std::shared_ptr<T>> dropped;
        std::unique_lock<boost::shared_mutex> lock(mutex);
        dropped.swap(instances);
        generation.fetch_add(1, std::memory_order_release);
        lock.unlock();
    }

    std::size_t size() const
    {
        boost::shared_lock<boost::shared_mutex> lock(mutex);
        return instances.size();
    }

private:
    struct Remembered
    {
        std::uint64_t serial = 0;
        std::uint64_t generation = 0;
        std::weak_ptr<T> instance;
    };

    static std::uint64_t newSerial()
    {
        static std::atomic<std::uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    // Tells this cache apart from any other, also one built later at the same address.
    const std::uint64_t serial = newSerial();
    // Counts the clear() calls.
    std::atomic<std::uint64_t> generation{0};
    Factory factory;
    std::map<std::thread::id, std::shared_ptr<T>> instances;
    mutable boost::shared_mutex mutex;
};

} // namespace rm
