#pragma once

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace rm {

// One lazily made instance of T per calling thread, for objects that are
// cheap to use but unsafe to share (compiled expressions, collision worlds).
// The map is node-based, so a thread's reference stays valid while other
// threads insert theirs; an instance is only ever touched by its own thread.
template <typename T>
class PerThreadCache
{
public:
    using Factory = std::function<T()>;

    explicit PerThreadCache(Factory factory)
        : factory(std::move(factory))
    {
    }

    PerThreadCache(const PerThreadCache&) = delete;
    PerThreadCache& operator=(const PerThreadCache&) = delete;

    // The calling thread's instance, made by the factory on first use. The
    // factory runs without the lock held, since it may be slow; if it throws,
    // nothing is stored and the next call tries again.
    T& get()
    {
        const std::thread::id id = std::this_thread::get_id();
        {
            boost::shared_lock<boost::shared_mutex> lock(mutex);
            auto it = instances.find(id);
            if (it != instances.end())
                return it->second;
        }
        T instance = factory();
        std::unique_lock<boost::shared_mutex> lock(mutex);
        // Only this thread inserts under its id, so try_emplace always inserts.
        return instances.try_emplace(id, std::move(instance)).first->second;
    }

    // Destroys every thread's instance; references handed out before are
    // invalid afterwards, so no other thread may be using one.
    void clear()
    {
        std::unique_lock<boost::shared_mutex> lock(mutex);
        instances.clear();
    }

private:
    Factory factory;
    std::map<std::thread::id, T> instances;
    boost::shared_mutex mutex;
};

} // namespace rm
