#pragma once

// Small robots built by hand for the collision tests.

#include "../model/test_robot.h"
#include "rm/geometry/shapes.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <memory>
#include <string>

namespace rm::test {

inline void addBox(Link* link, const Eigen::Vector3d& size,
                   const Eigen::Isometry3d& origin = Eigen::Isometry3d::Identity())
{
    link->collisions.emplace_back(std::make_unique<Box>(size), origin);
}

inline void addShape(Link* link, std::unique_ptr<Shape> shape,
                     const Eigen::Isometry3d& origin = Eigen::Isometry3d::Identity())
{
    link->collisions.emplace_back(std::move(shape), origin);
}

// Root "world" plus links "a" and "b", each on a prismatic joint along x from
// the root, so a state's positions place them freely: positions (xa, xb).
struct TwoSliders
{
    World world{"sliders"};
    Link* a = addLink(world, "a");
    Link* b = addLink(world, "b");
    PrismaticJoint* ja = nullptr;
    PrismaticJoint* jb = nullptr;

    TwoSliders()
    {
        ja = addJoint<PrismaticJoint>(world, "ja", world.rootLink, a);
        jb = addJoint<PrismaticJoint>(world, "jb", world.rootLink, b);
        ja->axis = Eigen::Vector3d::UnitX();
        jb->axis = Eigen::Vector3d::UnitX();
    }

    // The state with slider a at `xa` and slider b at `xb`.
    State at(double xa, double xb) const
    {
        State state(&world);
        state.setPositions(Eigen::Vector2d(xa, xb));
        return state;
    }
};

} // namespace rm::test
