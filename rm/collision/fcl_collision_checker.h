#pragma once

#include "rm/collision/collision_request.h"
#include "rm/model/state.h"

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace fcl {
template <typename S>
class BroadPhaseCollisionManager;
template <typename S>
class CollisionObject;
} // namespace fcl

namespace rm {

class AllowedCollisionMatrix;
class JointGroup;
class Link;
class World;

namespace detail {
class CandidatePairs;
}

// What a minimum-distance query is asked.
struct DistanceRequest
{
    // Stop as soon as a pair this close or closer is found; negative: never stop.
    double threshold = -1.0;
    // When set, only pairs with exactly one link among the group's links are
    // measured: the group against the rest of the robot.
    const JointGroup* group = nullptr;
};

// The closest pair found; +infinity and null links when no pair was measured.
struct DistanceResult
{
    double distance = std::numeric_limits<double>::infinity();
    const Link* link1 = nullptr;
    const Link* link2 = nullptr;
};

// Collision checker over FCL (double precision) with the same requests and
// results as the Bullet checker, plus minimum distances between links. Like
// the Bullet checker it pads shapes per link and models the state's tool wheel
// as coaxial cylinders that follow the "_tool_wheel_link" link. Bodies closer
// than touchingDistance collide, as in the Bullet checker: a pair that FCL's
// test finds apart is decided by the same touching test (octree bodies
// excepted: they collide only when FCL's test finds an overlap). Distances are
// between the bodies' own shapes.
//
// An instance is for one thread at a time: queries move and replace its
// objects. Unlike the Bullet checker it can hold octree bodies, as long as no
// padding is asked for their link (padding one throws std::runtime_error from
// the query; the checker stays usable).
class FclCollisionChecker
{
public:
    explicit FclCollisionChecker(const World& robot);
    ~FclCollisionChecker();

    FclCollisionChecker(const FclCollisionChecker&) = delete;
    FclCollisionChecker& operator=(const FclCollisionChecker&) = delete;

    CollisionResult collide(const State& state, const AllowedCollisionMatrix& matrix, const CollisionRequest& request);
    // Smallest distance between bodies of checked pairs of links, measured on
    // the bodies' own (unpadded) shapes.
    DistanceResult distance(const State& state, const AllowedCollisionMatrix& matrix, const DistanceRequest& request);

    // Brings every object to its link's padding.
    void update(const std::map<const Link*, double>& padding, const State& state);
    // Moves every object to the state and keeps the tool-wheel model current.
    void setState(const State& state);

    // Objects of collision bodies and of the wheel model.
    std::size_t objectCount() const { return bodies_.size() + wheel_.size(); }
    // For inspection in tests: the wheel model's objects, in build order.
    std::vector<const fcl::CollisionObject<double>*> wheelObjects() const;

private:
    struct Object;

    std::unique_ptr<Object> makeWheelObject(double length, double diameter, double offset, std::int64_t bodyIndex,
                                            double padding);
    // Brings every object (wheel included) to its link's padding.
    void pad(const std::map<const Link*, double>& padding);
    void replaceGeometry(Object& object, std::unique_ptr<fcl::CollisionObject<double>> fresh);
    void clearWheel();
    // Moves every object to the state and places its box; FCL's own boxes
    // (which the manager reads) only when asked.
    void place(const State& state, bool managerBoxes);

    const World* robot_ = nullptr;
    const Link* wheelLink_ = nullptr;
    std::unique_ptr<fcl::BroadPhaseCollisionManager<double>> manager_;
    std::vector<std::unique_ptr<Object>> bodies_;
    std::vector<std::unique_ptr<Object>> wheel_;
    ToolWheel wheelBuilt_{-1.0, -1.0, -1.0, -1.0};
    double wheelPadding_ = 0.0;
    // True while some body object carries a non-zero padding.
    bool anyPadded_ = false;
    // The pairs the last query's matrix checks; objectsVersion_ changes with the wheel's objects.
    std::unique_ptr<detail::CandidatePairs> pairs_;
    std::uint64_t objectsVersion_ = 0;
};

} // namespace rm
