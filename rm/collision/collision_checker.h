#pragma once

#include "rm/collision/collision_request.h"

#include <cstddef>
#include <memory>

namespace rm {

class AllowedCollisionMatrix;
class State;
class World;

// The entry through which the rest of the system checks a robot's states for
// collisions. Thread-safe: every calling thread gets its own Bullet checker,
// built on its first query and reused by its later ones, so queries of
// different threads never block each other.
//
// The per-thread checkers mirror the robot's links and collision bodies as
// they were when built. Links or joints added or removed are noticed by the
// next query (World::structureVersion); after bodies change, call clearCache().
// Joint values, disabled links, the matrix and padding are read afresh by
// every query.
class CollisionChecker
{
public:
    // The robot must outlive the checker. Builds no Bullet object yet.
    explicit CollisionChecker(const World& robot);
    explicit CollisionChecker(const World* robot);
    ~CollisionChecker();

    CollisionChecker(const CollisionChecker&) = delete;
    CollisionChecker& operator=(const CollisionChecker&) = delete;

    // Contacts between collision bodies of different links at the state's
    // poses, skipping the state's disabled links and the pairs the matrix
    // allows. Building the calling thread's checker can throw
    // std::runtime_error (a shape Bullet cannot take); nothing is cached then
    // and the next query tries again.
    CollisionResult collide(const State& state, const AllowedCollisionMatrix& matrix,
                            const CollisionRequest& request) const;
    // The same with a default request; returns only the collision flag.
    bool collide(const State& state, const AllowedCollisionMatrix& matrix) const;

    // Drops every thread's checker; each thread's next query builds a new one
    // from the robot in its current form. Safe while other threads are inside
    // collide(): a running query keeps the checker it started with until it
    // returns.
    void clearCache();

    // Number of threads that currently hold a checker.
    std::size_t cacheSize() const;

    const World* robot() const { return robot_; }

private:
    struct Impl;

    const World* robot_;
    std::unique_ptr<Impl> impl_;
};

} // namespace rm
