/*
 * Computes a world-aligned box around the space a robot's moving links can occupy within their
 * joint limits. calculateRobotWorkingArea orders the active joints from tip to base and carries
 * one growing box along that order: a joint adds the box of its own link, sweeps the sum over its
 * limits and hands the result on in the frame of the next joint's link. The helpers are free
 * functions that share no state; link poses come from the simulation's state.
 */
#include "simulation/working_area.h"

#include "simulation/simulation.h"

#include "workcell/workcell.h"

#include "log/log.h"

#include "rm/geometry/shape.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/util/profiler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace tamsor {

namespace {

// Holds for rotation plus translation alone, where the transpose of the linear part is its
// inverse; scale or shear would break it.
Eigen::Isometry3d rigidInverse(const Eigen::Isometry3d& pose)
{
    Eigen::Isometry3d inverse = Eigen::Isometry3d::Identity();
    inverse.linear() = pose.linear().transpose();
    inverse.translation() = -(inverse.linear() * pose.translation());
    return inverse;
}

// Number of links above this one; 0 for the root and also for null, so a joint without child link
// sorts last.
std::size_t depth(const rm::Link* link)
{
    std::size_t count = 0;
    for (const rm::Link* up = link ? link->parentLink() : nullptr; up; up = up->parentLink())
        ++count;
    return count;
}

} // namespace

Eigen::AlignedBox3d transformedBox(const Eigen::AlignedBox3d& box, const Eigen::Isometry3d& transform)
{
    if (box.isEmpty())
        return box;
    const Eigen::Vector3d centre = transform.linear() * box.center() + transform.translation();
    // Half-sizes (2, 1, 0) turned by 90 degrees about z become (1, 2, 0); at 45 degrees the first
    // two both become about 2.12.
    const Eigen::Vector3d half = transform.linear().cwiseAbs() * (box.sizes() / 2.0);
    return Eigen::AlignedBox3d(centre - half, centre + half);
}

Eigen::AlignedBox3d linkCollisionBox(const rm::Link& link)
{
    Eigen::AlignedBox3d result;
    for (const rm::Body& body : link.collisions) {
        if (body.shape)
            result.extend(transformedBox(body.shape->boundingBox(), body.origin));
    }
    return result;
}

Eigen::AlignedBox3d rigidLinkBox(const rm::State& state, const rm::Link& link)
{
    Eigen::AlignedBox3d result = linkCollisionBox(link);
    const Eigen::Isometry3d toLink = rigidInverse(state.linkTransform(&link));
    for (const rm::Link* other : link.rigidlyAttachedLinks())
        result.extend(transformedBox(linkCollisionBox(*other), toLink * state.linkTransform(other)));
    return result;
}

Eigen::AlignedBox3d sweptJointBox(const rm::Joint& joint, const Eigen::AlignedBox3d& box)
{
    if (box.isEmpty())
        return box;
    Eigen::AlignedBox3d result;
    if (joint.isRevolute()) {
        if (joint.lowerLimits.size() < 1 || joint.upperLimits.size() < 1) {
            TAMSOR_LOG(warning) << "Joint '" << joint.name << "' has no limits; its sweep is left out";
            return result;
        }
        const double lower = joint.lowerLimits[0];
        const double range = joint.upperLimits[0] - lower;
        // Rounded up so that the spacing stays at or below 10 degrees: limits of -25 and 30 span
        // 55, which gives 6 steps and 7 samples about 9.2 degrees apart.
        const double steps = std::ceil(range / (10.0 * std::numbers::pi / 180.0));
        // Tested before the cast, since converting a double outside the integer's range is
        // undefined.
        if (!std::isfinite(steps) || steps < 0.0 || steps > std::numeric_limits<std::int32_t>::max()) {
            TAMSOR_LOG(warning) << "Joint '" << joint.name << "' cannot be sampled over its limits ["
                                << joint.lowerLimits[0] << ", " << joint.upperLimits[0] << "]; its sweep is left out";
            return result;
        }
        const auto n = static_cast<std::int32_t>(steps);
        Eigen::VectorXd value(1);
        for (std::int32_t k = 0; k <= n; ++k) {
            // Equal limits give n = 0, where k / n would be 0 / 0; the single sample then sits at
            // the lower limit.
            value[0] = n == 0 ? lower : lower + (static_cast<double>(k) / n) * range;
            result.extend(transformedBox(box, joint.origin * joint.transform(value)));
        }
        return result;
    }
    if (joint.isPrismatic()) {
        // A prismatic joint shifts the box along a straight line, so the box around both end
        // positions also covers what lies between.
        result.extend(transformedBox(box, joint.origin * joint.transform(joint.lowerLimits)));
        result.extend(transformedBox(box, joint.origin * joint.transform(joint.upperLimits)));
        return result;
    }
    TAMSOR_LOG(warning) << "Joint '" << joint.name
                        << "' is neither revolute nor prismatic; the working area does not sweep it";
    const Eigen::VectorXd zero = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(joint.variableCount()));
    return transformedBox(box, joint.origin * joint.transform(zero));
}

Eigen::AlignedBox3d calculateRobotWorkingArea(const Simulation& simulation, const WorkcellRobot& robot)
{
    static const rm::ProfilerScope scope("calculateRobotWorkingArea");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    const rm::State& state = simulation.state();

    std::vector<const rm::Joint*> joints;
    for (const rm::JointGroup* group : {robot.manipulator, robot.positionerGroup}) {
        if (group)
            joints.insert(joints.end(), group->activeJoints.begin(), group->activeJoints.end());
    }
    // Deeper child links first: on a serial chain this is tip to base, and
    // unlike "is descendant of" it orders any two joints.
    std::vector<std::pair<std::size_t, const rm::Joint*>> byDepth;
    byDepth.reserve(joints.size());
    for (const rm::Joint* joint : joints)
        byDepth.emplace_back(depth(joint->childLink), joint);
    std::stable_sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    Eigen::AlignedBox3d result;
    for (std::size_t i = 0; i < byDepth.size(); ++i) {
        const rm::Joint& joint = *byDepth[i].second;
        if (!joint.childLink || !joint.parentLink)
            continue;
        // What the deeper joints sweep, already in this child link's frame; the first joint starts
        // from an empty box.
        Eigen::AlignedBox3d box = result;
        box.extend(rigidLinkBox(state, *joint.childLink));
        result = sweptJointBox(joint, box);
        if (result.isEmpty())
            continue;
        const Eigen::Isometry3d& parent = state.linkTransform(joint.parentLink);
        // The sweep leaves the box in the parent link's frame. With joints A, B, C from base to
        // tip, C's box moves on to B's child link, B's to A's child link and A's to the world.
        if (i + 1 == byDepth.size())
            result = transformedBox(result, parent);
        else
            result =
                transformedBox(result, rigidInverse(state.linkTransform(byDepth[i + 1].second->childLink)) * parent);
    }
    return result;
}

} // namespace tamsor
