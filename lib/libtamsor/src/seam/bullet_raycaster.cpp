/*
 * Casts rays through a Bullet world of parts and finds straight runs in the resulting hits.
 * addShape stores a shape and tags its object with the part; a query converts the ray to single
 * precision, lets a callback collect hits during rayTest, then copies them into double-precision
 * results. Both callbacks get normals and triangle flags from raySurface, so nearest and all-hits
 * queries agree on them. The world is touched only under the mutex, which the converting overloads
 * leave to the overload they call. The profile functions work on a ProfileScan alone and take no
 * lock.
 */
#include "seam/bullet_raycaster.h"

#include "seam/bullet_parts_p.h"

#include "rm/util/profiler.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>

namespace tamsor {

namespace {

// What raySurface hands to both callbacks: the normal in world coordinates, and the flag, which
// stays false unless a mesh triangle was struck.
struct RayHitSurface
{
    btVector3 normal;
    bool triangleFlag = false;
};

// The normal and flag that a hit reports, by the kind of shape struck.
RayHitSurface raySurface(const btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace)
{
    // Three cases: a plane reports its own normal, a mesh triangle the normal by vertex order, and
    // anything else the normal Bullet computed. Only the rotation of the object's transform is
    // applied, since a normal must not be translated.
    const btCollisionObject& object = *result.m_collisionObject;
    const btMatrix3x3& basis = object.getWorldTransform().getBasis();
    const btCollisionShape& shape = *object.getCollisionShape();
    if (shape.getShapeType() == STATIC_PLANE_PROXYTYPE)
        return {basis * static_cast<const btStaticPlaneShape&>(shape).getPlaneNormal(), false};
    const rm::BulletMeshInterface* mesh = meshInterfaceOf(object);
    // Part and triangle numbers exist only when Bullet supplies local shape info; without it the
    // hit falls through to Bullet's own normal.
    if (mesh != nullptr && result.m_localShapeInfo != nullptr) {
        const int part = result.m_localShapeInfo->m_shapePart;
        const int triangle = result.m_localShapeInfo->m_triangleIndex;
        return {basis * triangleNormal(*mesh, part, triangle), mesh->triangleFlag(triangle) != 0};
    }
    // Bullet says whether its normal is already in world space; rotating it a second time would be
    // wrong for a turned object.
    return {normalInWorldSpace ? result.m_hitNormalLocal : basis * result.m_hitNormalLocal, false};
}

} // namespace

// Every hit along the ray, with the flag of each struck triangle.
struct AllHitsRayResultCallback : btCollisionWorld::AllHitsRayResultCallback
{
    using btCollisionWorld::AllHitsRayResultCallback::AllHitsRayResultCallback;

    // Appends one entry to every list for each hit, which keeps the lists parallel; raycastAll
    // reads them by a common index.
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        m_collisionObject = result.m_collisionObject;
        m_collisionObjects.push_back(result.m_collisionObject);
        const RayHitSurface surface = raySurface(result, normalInWorldSpace);
        m_hitNormalWorld.push_back(surface.normal);
        btVector3 point;
        point.setInterpolate3(m_rayFromWorld, m_rayToWorld, result.m_hitFraction);
        m_hitPointWorld.push_back(point);
        m_hitFractions.push_back(result.m_hitFraction);
        triangleFlags.push_back(surface.triangleFlag);
        // m_closestHitFraction is not lowered here, so the ray keeps its full length and farther
        // hits are still reported.
        return m_closestHitFraction;
    }

    std::vector<bool> triangleFlags;
};

// The nearest hit, with the flag of its triangle.
struct ClosestRayResultCallback : btCollisionWorld::ClosestRayResultCallback
{
    using btCollisionWorld::ClosestRayResultCallback::ClosestRayResultCallback;

    btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
    {
        // Lowering the closest fraction, and returning it, shortens the ray for the rest of the
        // test. A later call therefore brings a nearer hit, which may overwrite the fields.
        m_closestHitFraction = result.m_hitFraction;
        m_collisionObject = result.m_collisionObject;
        const RayHitSurface surface = raySurface(result, normalInWorldSpace);
        m_hitNormalWorld = surface.normal;
        m_hitPointWorld.setInterpolate3(m_rayFromWorld, m_rayToWorld, result.m_hitFraction);
        triangleFlag = surface.triangleFlag;
        return result.m_hitFraction;
    }

    bool triangleFlag = false;
};

double pointLineDistance(const Eigen::Vector3d& p, const Eigen::Vector3d& a, const Eigen::Vector3d& d)
{
    const Eigen::Vector3d v = p - a;
    // Removes the part of v along d and measures the rest. With a at the origin, d = (1,0,0) and p
    // = (3,4,0), v.dot(d) is 3, leaving (0,4,0) and a distance of 4.
    return (v - d * v.dot(d)).norm();
}

// Greedy search: the first two remaining hits fix a line, and later hits join if they lie near it
// and near the last member. Hits at x = 0, 1, 2 and 5 on one line give a run over the first three;
// the fourth is 3.0 from its predecessor and stays behind. A hit belongs to at most one run,
// because members leave the work list.
void findStraightRuns(ProfileScan& scan)
{
    if (scan.hitIndices.size() < 3)
        return;
    const auto point = [&](int index) -> const Eigen::Vector3d& {
        return scan.hits[static_cast<std::size_t>(index)].point;
    };
    std::vector<int> work = scan.hitIndices;
    while (work.size() > 2) {
        // This reference points into scan.hits, not into work, so erasing from work does not
        // disturb it.
        const Eigen::Vector3d& a = point(work[0]);
        const Eigen::Vector3d offset = point(work[1]) - a;
        // Coinciding first two points give a zero direction, and the line test then becomes a
        // distance to a.
        const Eigen::Vector3d direction = offset.squaredNorm() > 0.0 ? offset.normalized() : Eigen::Vector3d::Zero();
        // Members are positions in work, not indices into scan.hits; they are translated when the
        // run is stored. The gap test starts with the third member and measures from the last
        // accepted one, so a rejected hit in between does not end the run.
        std::vector<std::size_t> members = {0, 1};
        for (std::size_t k = 2; k < work.size(); ++k) {
            const Eigen::Vector3d& p = point(work[k]);
            if (pointLineDistance(p, a, direction) < 0.1 && (p - point(work[members.back()])).norm() < 2.0)
                members.push_back(k);
        }
        if (members.size() < 3) {
            // Only the first hit is dropped, so the second can still begin a run of its own. Each
            // pass removes at least one hit, which guarantees the loop ends.
            work.erase(work.begin());
            continue;
        }
        scan.runs.emplace_back(work[members.front()], work[members.back()]);
        // Erasing from the back keeps the smaller positions valid.
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(*it));
    }
}

std::vector<std::pair<int, int>> runsLongerThan(const ProfileScan& scan, double minimum)
{
    std::vector<std::pair<int, int>> result;
    for (const auto& run : scan.runs) {
        const Eigen::Vector3d& first = scan.hits[static_cast<std::size_t>(run.first)].point;
        const Eigen::Vector3d& last = scan.hits[static_cast<std::size_t>(run.second)].point;
        // Measures the straight distance between the end points, not the sum of the gaps between
        // members.
        if ((last - first).norm() > minimum)
            result.push_back(run);
    }
    return result;
}

BulletRaycaster::BulletRaycaster() = default;

BulletRaycaster::~BulletRaycaster() = default;

void BulletRaycaster::addShape(const rm::Shape& shape, const Eigen::Isometry3d& pose, const Part* part)
{
    const std::lock_guard lock(mutex_);
    auto object = std::make_unique<btCollisionObject>();
    // May throw for an unsupported shape, so it runs before anything is stored in bullet_.
    BulletPartShape made = makePartShape(shape);
    // Moving the unique_ptr leaves the interface at its address, so the pointer held by the mesh
    // shape stays valid.
    if (made.meshInterface)
        bullet_.meshInterfaces.push_back(std::move(made.meshInterface));
    bullet_.shapes.push_back(std::move(made.shape));
    object->setCollisionShape(bullet_.shapes.back().get());
    object->setWorldTransform(rm::toBulletTransform(pose));
    object->setUserPointer(const_cast<Part*>(part));
    // Group 1 with mask -1 (all bits set) matches the default filter of Bullet's ray callbacks, so
    // rays are tested against this object.
    bullet_.world->addCollisionObject(object.get(), 1, -1);
    bullet_.objects.push_back(std::move(object));
}

RayHits BulletRaycaster::raycastAll(const Eigen::Vector3d& from, const Eigen::Vector3d& direction, double length) const
{
    static const rm::ProfilerScope scope("BulletRaycaster::raycastAll");
    const rm::ScopedTimer timer(scope, rm::Profiler::instance());
    const Eigen::Vector3d unit = direction.squaredNorm() > 0.0 ? direction.normalized() : direction;
    const btVector3 start = rm::toBulletVector(from);
    // The end point is computed in double precision and rounded once, rather than built from
    // rounded parts.
    const btVector3 end = rm::toBulletVector(from + length * unit);

    const std::lock_guard lock(mutex_);
    AllHitsRayResultCallback callback(start, end);
    bullet_.world->rayTest(start, end, callback);
    RayHits hits;
    if (callback.m_collisionObjects.size() == 0)
        return hits;
    hits.count = static_cast<std::size_t>(callback.m_collisionObjects.size());
    hits.distances.resize(hits.count);
    hits.points.resize(hits.count);
    hits.normals.resize(hits.count);
    hits.triangleFlags.resize(hits.count);
    hits.parts.resize(hits.count);
    for (std::size_t i = 0; i < hits.count; ++i) {
        const int k = static_cast<int>(i);
        hits.points[i] = rm::fromBulletVector(callback.m_hitPointWorld[k]);
        hits.normals[i] = rm::fromBulletVector(callback.m_hitNormalWorld[k]);
        // Measured from the caller's unrounded start to the converted hit point, not derived from
        // the hit fraction.
        hits.distances[i] = (hits.points[i] - from).norm();
        hits.triangleFlags[i] = callback.triangleFlags[i];
        hits.parts[i] = static_cast<const Part*>(callback.m_collisionObjects[k]->getUserPointer());
    }
    return hits;
}

RayHits BulletRaycaster::raycastAll(const Eigen::Vector3d& from, const Eigen::Vector3d& to) const
{
    const Eigen::Vector3d offset = to - from;
    const Eigen::Vector3d direction = offset.squaredNorm() > 0.0 ? offset.normalized() : offset;
    // From (0,0,0) to (3,4,0) this passes direction (0.6,0.8,0) and length 5. No lock is taken
    // here: the called overload takes the mutex, which is not recursive.
    return raycastAll(from, direction, offset.norm());
}

RayHit BulletRaycaster::raycastNearest(const Eigen::Vector3d& from, const Eigen::Vector3d& to) const
{
    static const rm::ProfilerScope scope("BulletRaycaster::raycastNearest");
    const rm::ScopedTimer timer(scope, rm::Profiler::instance());
    const btVector3 start = rm::toBulletVector(from);
    const btVector3 end = rm::toBulletVector(to);

    const std::lock_guard lock(mutex_);
    ClosestRayResultCallback callback(start, end);
    bullet_.world->rayTest(start, end, callback);
    RayHit hit;
    hit.hit = callback.hasHit();
    // On a miss the remaining fields keep their defaults, with a null part and zero vectors.
    if (hit.hit) {
        hit.point = rm::fromBulletVector(callback.m_hitPointWorld);
        hit.normal = rm::fromBulletVector(callback.m_hitNormalWorld);
        hit.distance = (hit.point - from).norm();
        hit.part = static_cast<const Part*>(callback.m_collisionObject->getUserPointer());
        hit.triangleFlag = callback.triangleFlag;
    }
    return hit;
}

RayHit BulletRaycaster::raycastNearest(const Eigen::Vector3d& from, const Eigen::Vector3d& direction,
                                       double length) const
{
    const Eigen::Vector3d unit = direction.squaredNorm() > 0.0 ? direction.normalized() : direction;
    return raycastNearest(from, Eigen::Vector3d(from + length * unit));
}

std::size_t BulletRaycaster::objectCount() const
{
    // addShape may be growing the vector on another thread, so even reading its size needs the
    // lock.
    const std::lock_guard lock(mutex_);
    return bullet_.objects.size();
}

} // namespace tamsor
