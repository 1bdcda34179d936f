#include "rm/collision/collision_checker.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/bullet_collision_checker.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/util/profiler.h"

#include <boost/thread/locks.hpp>
#include <boost/thread/shared_mutex.hpp>

#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace rm {

// One Bullet checker per calling thread. Entries are shared pointers and a
// query holds its own reference while it runs, so clearCache() only drops the
// cache's references: a checker still in use is freed by the query that uses
// it, when it returns. The lock is held only to find or insert an entry.
struct CollisionChecker::Impl
{
    using Instance = std::shared_ptr<BulletCollisionChecker>;

    explicit Impl(const World* robot)
        : robot(robot)
        , factory([robot] { return BulletCollisionChecker(*robot); })
    {
    }

    Instance get()
    {
        const std::thread::id id = std::this_thread::get_id();
        {
            boost::shared_lock<boost::shared_mutex> lock(mutex);
            const auto it = instances.find(id);
            if (it != instances.end())
                return it->second;
        }
        // Building a world is slow and may throw: no lock held meanwhile.
        auto instance = std::make_shared<BulletCollisionChecker>(factory());
        std::unique_lock<boost::shared_mutex> lock(mutex);
        // Only this thread inserts under its id.
        return instances.try_emplace(id, std::move(instance)).first->second;
    }

    void clear()
    {
        std::map<std::thread::id, Instance> dropped;
        {
            std::unique_lock<boost::shared_mutex> lock(mutex);
            dropped.swap(instances);
        }
        // Checkers nobody is using die here, outside the lock.
    }

    std::size_t size() const
    {
        boost::shared_lock<boost::shared_mutex> lock(mutex);
        return instances.size();
    }

    const World* robot;
    std::function<BulletCollisionChecker()> factory;
    std::map<std::thread::id, Instance> instances;
    mutable boost::shared_mutex mutex;
};

CollisionChecker::CollisionChecker(const World& robot)
    : CollisionChecker(&robot)
{
}

CollisionChecker::CollisionChecker(const World* robot)
    : robot_(robot)
    , impl_(std::make_unique<Impl>(robot))
{
}

CollisionChecker::~CollisionChecker() = default;

CollisionResult CollisionChecker::collide(const State& state, const AllowedCollisionMatrix& matrix,
                                          const CollisionRequest& request) const
{
    ScopedTimer timer("rm::CollisionChecker::collide", Profiler::instance());
    if (!robot_)
        return {};
    const Impl::Instance checker = impl_->get();
    return checker->collide(state, matrix, request);
}

bool CollisionChecker::collide(const State& state, const AllowedCollisionMatrix& matrix) const
{
    return collide(state, matrix, CollisionRequest()).collision;
}

void CollisionChecker::clearCache()
{
    impl_->clear();
}

std::size_t CollisionChecker::cacheSize() const
{
    return impl_->size();
}

} // namespace rm
