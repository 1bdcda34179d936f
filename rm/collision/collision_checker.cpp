#include "rm/collision/collision_checker.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/bullet_collision_checker.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/util/per_thread_cache.h"
#include "rm/util/profiler.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace rm {

// One Bullet checker per calling thread. A query holds its own reference to
// its checker, so clearCache() never frees a world that a query is using.
struct CollisionChecker::Impl
{
    explicit Impl(const World* robot)
        : instances([robot] { return BulletCollisionChecker(*robot); }),
          structureVersion(robot ? robot->structureVersion() : 0)
    {}

    PerThreadCache<BulletCollisionChecker> instances;
    // The robot's structure the cached checkers mirror; links added or removed
    // since then would leave them indexing the wrong links.
    std::atomic<std::uint64_t> structureVersion;
};

CollisionChecker::CollisionChecker(const World& robot) : CollisionChecker(&robot) {}

CollisionChecker::CollisionChecker(const World* robot) : robot_(robot), impl_(std::make_unique<Impl>(robot)) {}

CollisionChecker::~CollisionChecker() = default;

CollisionResult CollisionChecker::collide(const State& state, const AllowedCollisionMatrix& matrix,
                                          const CollisionRequest& request) const
{
    static const ProfilerScope scope("rm::CollisionChecker::collide");
    ScopedTimer timer(scope, Profiler::instance());
    if (!robot_)
        return {};
    const std::uint64_t version = robot_->structureVersion();
    // Read first: the exchange writes a line that every querying thread shares.
    if (impl_->structureVersion.load(std::memory_order_acquire) != version
        && impl_->structureVersion.exchange(version) != version)
        impl_->instances.clear();
    const std::shared_ptr<BulletCollisionChecker> checker = impl_->instances.get();
    return checker->collide(state, matrix, request);
}

bool CollisionChecker::collide(const State& state, const AllowedCollisionMatrix& matrix) const
{
    return collide(state, matrix, CollisionRequest()).collision;
}

void CollisionChecker::clearCache()
{
    impl_->instances.clear();
}

std::size_t CollisionChecker::cacheSize() const
{
    return impl_->instances.size();
}

} // namespace rm
