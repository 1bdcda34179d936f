#pragma once

#include "rm/collision/collision_request.h"
#include "rm/model/state.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class btCollisionDispatcher;
class btCollisionObject;
class btCollisionShape;
class btCollisionWorld;
class btDbvtBroadphase;
class btDefaultCollisionConfiguration;
struct btBroadphasePair;
struct btDispatcherInfo;

namespace rm {

class AllowedCollisionMatrix;
class BulletMeshInterface;
class Link;
class Shape;
class World;

namespace detail {
class CandidatePairs;
}

// Frees a Bullet shape made by BulletCollisionChecker::makeShape together with
// the mesh interface that a triangle-mesh shape reads (empty for primitives):
// the shape goes first, as it points into the interface.
struct BulletShapeDeleter
{
    BulletShapeDeleter();
    explicit BulletShapeDeleter(std::unique_ptr<BulletMeshInterface> mesh);
    BulletShapeDeleter(BulletShapeDeleter&&) noexcept;
    BulletShapeDeleter& operator=(BulletShapeDeleter&&) noexcept;
    ~BulletShapeDeleter();

    void operator()(btCollisionShape* shape) const;

    std::unique_ptr<BulletMeshInterface> mesh;
};
using BulletShapePtr = std::unique_ptr<btCollisionShape, BulletShapeDeleter>;

// One cylinder of the tool-wheel model in a Bullet checker's world.
struct ToolWheelPart
{
    btCollisionObject* object = nullptr;
    double diameter = 0.0;
    double length = 0.0;
    double offset = 0.0;
};

// Collision checker over one Bullet world that mirrors a robot's collision
// bodies as they were at construction; a query only moves objects, reshapes
// those whose padding changed and tests the boxes of the pairs the matrix
// checks, listed once per matrix (a robot's few dozen objects cost less that
// way than Bullet's broadphase upkeep). A pair
// whose boxes meet collides when its bodies come closer than
// touchingDistance, decided on their own geometry in double precision, as the
// FCL checker decides it; Bullet's single-precision narrow phase would leave
// bodies that nearly touch to rounding. Meshes collide as their triangle
// surfaces, each contact naming one pair of triangles (or a triangle and a
// primitive). A robot with a "_tool_wheel_link" link also gets the state's
// tool wheel as a stack of coaxial cylinders on that link.
//
// An instance serves one thread at a time; CollisionChecker keeps one per
// thread. Building it can throw std::runtime_error for a shape Bullet cannot
// take (an octree).
class BulletCollisionChecker
{
public:
    explicit BulletCollisionChecker(const World& robot);
    // Takes over the Bullet world; the source is left empty.
    BulletCollisionChecker(BulletCollisionChecker&& other) noexcept;
    BulletCollisionChecker& operator=(BulletCollisionChecker&&) = delete;
    BulletCollisionChecker(const BulletCollisionChecker&) = delete;
    BulletCollisionChecker& operator=(const BulletCollisionChecker&) = delete;
    ~BulletCollisionChecker();

    CollisionResult collide(const State& state, const AllowedCollisionMatrix& matrix, const CollisionRequest& request);

    // Brings every object's shape to its link's padding (rebuilt from the
    // body's own shape, so padding never accumulates).
    void setPadding(const std::map<const Link*, double>& padding, const State& state);
    // Moves every object to the state and keeps the tool-wheel model current.
    void setState(const State& state);

    // A Bullet shape for a robot-model shape, owning its mesh interface.
    static BulletShapePtr makeShape(const Shape& shape);

    ToolWheelPart addWheelPart(double length, double diameter, double offset, std::int64_t bodyIndex);

    const std::vector<ToolWheelPart>& wheelParts() const { return wheelParts_; }
    // The objects of collision bodies and wheel parts, in the world's order.
    std::size_t objectCount() const;
    // For inspection in tests: the world holding the objects.
    btCollisionWorld* world() const { return world_.get(); }

private:
    struct Object;
    friend void bulletNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher,
                                   const btDispatcherInfo& info);

    // Enters the pair's contacts into the running query's result.
    static void narrowPhase(Object& a, Object& b);
    std::unique_ptr<Object> makeObject(const Link* link, std::int64_t body, const Shape& shape);
    void destroyObject(Object& object);
    void clearWheel();
    void reshape(Object& object, const Shape& shape);

    const World* robot_ = nullptr;
    const Link* wheelLink_ = nullptr;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btDbvtBroadphase> broadphase_;
    std::unique_ptr<btCollisionWorld> world_;
    // The state's wheel from which the parts were last built; -1 before any.
    ToolWheel wheelBuilt_{-1.0, -1.0, -1.0, -1.0};
    // Padding of the wheel link as last applied; new wheel parts start with it.
    double wheelPadding_ = 0.0;
    std::vector<ToolWheelPart> wheelParts_;
    std::vector<std::unique_ptr<Object>> bodies_;
    std::vector<std::unique_ptr<Object>> wheelObjects_;
    // True while some body object carries a non-zero padding, so that a query
    // without padding can skip the padding pass.
    bool anyPadded_ = false;
    // The pairs the last query's matrix checks; objectsVersion_ changes with the wheel's objects.
    std::unique_ptr<detail::CandidatePairs> pairs_;
    std::uint64_t objectsVersion_ = 0;
};

// Bullet's near callback for the checkers' dispatchers: filters a broadphase
// pair by the matrix and the disabled links of the running query (found in a
// thread-local context), decides it as the checker's queries do and records
// the contacts.
void bulletNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info);

} // namespace rm
