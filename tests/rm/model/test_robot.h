/*
 * Wires links and joints into a World for tests and builds and compares poses; the World owns what
 * is added, and callers get plain pointers back.
 */
#pragma once

#include "rm/expression/expression_evaluator.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/world.h"

#include <map>
#include <memory>
#include <string>

// Small builders for hand-wired robots in tests.
namespace rm::test {

inline Link* addLink(World& world, const std::string& name)
{
    return world.addLink(std::make_unique<Link>(name));
}

template <typename JointType>
JointType* addJoint(World& world, const std::string& name, Link* parent, Link* child,
                    const Eigen::Isometry3d& origin = Eigen::Isometry3d::Identity())
{
    // The joint was just created as a JointType, so the static cast back from the base pointer
    // matches its real type.
    auto* joint = static_cast<JointType*>(world.addJoint(std::make_unique<JointType>(name)));
    joint->origin = origin;
    joint->setParentLink(parent);
    joint->setChildLink(child);
    return joint;
}

// Makes `follower` follow an expression over the named joints.
inline void setMimic(Joint* follower, const std::map<std::string, Joint*>& variables, std::string expression)
{
    follower->setMimic(variables, makeMimicExpression(std::move(expression), variables));
}

inline Eigen::Isometry3d translation(double x, double y, double z)
{
    return Eigen::Isometry3d(Eigen::Translation3d(x, y, z));
}

inline bool isApprox(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b, double tolerance = 1e-12)
{
    // An absolute bound on the largest difference between matrix entries, whereas Eigen's own
    // isApprox scales with the size of the values.
    return (a.matrix() - b.matrix()).cwiseAbs().maxCoeff() <= tolerance;
}

} // namespace rm::test
