#pragma once

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/collision_checker.h"
#include "rm/collision/collision_request.h"
#include "rm/model/state.h"

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rm {

class World;

// Judges one robot configuration: true when acceptable.
using StateValidator = std::function<bool(const State&)>;

// What is needed to judge robot configurations: the robot, a state of it, the
// allowed-collision matrix, a collision checker and named state validators.
// A state is valid when every joint is within its limits and every validator
// accepts it; it is usable (isValid) when it is also free of collisions.
//
// Checks with an explicit state only read the context, so they may run on
// several threads at once, each with its own state. Changing the matrix or
// the validators happens while no check runs.
class PlanningContext
{
public:
    // The robot must outlive the context. State at all zeros with poses
    // computed, every pair of distinct links checked, no validators.
    explicit PlanningContext(const World* robot);
    explicit PlanningContext(const World& robot) : PlanningContext(&robot) {}
    ~PlanningContext();

    PlanningContext(const PlanningContext&) = delete;
    PlanningContext& operator=(const PlanningContext&) = delete;

    void addStateValidator(std::string name, StateValidator validator);
    void clearStateValidators();

    // Limits of every joint in robot order, then the validators in order of
    // addition, stopping at the first failure. A validator whose expression
    // does not compile makes the state invalid, with one line on standard
    // error; other exceptions pass through.
    bool isStateValid(const State& state) const;
    bool isStateValid() const { return isStateValid(state); }

    // The collision flag of the checker's answer.
    bool collides(const State& state, const AllowedCollisionMatrix& matrix, const CollisionRequest& request) const;
    bool collides(const State& state) const { return collides(state, collisionMatrix, CollisionRequest()); }
    bool collides() const { return collides(state); }

    // isStateValid, and only then no collision.
    bool isValid(const State& state, const AllowedCollisionMatrix& matrix, const CollisionRequest& request) const;
    bool isValid(const State& state) const { return isValid(state, collisionMatrix, CollisionRequest()); }
    bool isValid() const { return isValid(state); }

    const World* robot;
    State state;
    AllowedCollisionMatrix collisionMatrix;
    // Never null.
    std::unique_ptr<CollisionChecker> collisionChecker;
    std::vector<std::pair<std::string, StateValidator>> stateValidators;
};

} // namespace rm
