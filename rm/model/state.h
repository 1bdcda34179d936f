#pragma once

#include "rm/model/link.h"

#include <Eigen/Geometry>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace rm {

class Joint;
class JointGroup;
class World;

// Dimensions of a tool wheel carried on the link "_tool_wheel_link". An outer
// diameter or a width of 0 means there is no wheel.
struct ToolWheel
{
    double outerDiameter = 0.0;
    double edgeDiameter = 0.0;
    double width = 0.0;
    double edgeWidth = 0.0;

    bool operator==(const ToolWheel&) const = default;
};

// The joint state of one robot: every joint variable, the world pose of every
// link computed from them, the links switched off for collision checks and
// validators, and the tool wheel. A cheap value: copy it freely, one per user.
//
// Every setter of positions recomputes the poses below what changed and carries
// the change on to the joints that mimic the changed joint. When the robot's
// structure changes, its holder calls update().
class State
{
public:
    // No robot; assign a robot-bound state before using any kinematic operation.
    State();
    // All positions 0, poses computed; mimicking joints stay at 0 until a setter
    // that propagates (or update) runs.
    explicit State(const World* robot);
    State(const World* robot, const Eigen::Ref<const Eigen::VectorXd>& positions);

    // --- queries
    const Eigen::Isometry3d& linkTransform(const Link* link) const
    {
        assertLinkInside(link);
        return linkTransforms[static_cast<std::size_t>(link->index)];
    }
    Eigen::Ref<const Eigen::VectorXd> jointPositions(const Joint* joint) const;
    double position(const Joint* joint, std::size_t i) const;
    double jointPosition(const Joint* joint, std::size_t i) const { return position(joint, i); }
    bool isLinkDisabled(const Link* link) const { return disabledLinks.contains(link); }
    // Made or last updated for the robot's present structure (World::structureVersion).
    bool isCurrent() const;

    // --- setters
    // Resizes to the robot (new positions 0), recomputes every pose from the
    // root, then propagates every mimic.
    void update();
    // Copies the vector (any length), then update().
    void setPositions(const Eigen::Ref<const Eigen::VectorXd>& values);
    // Writes the joint's variables from the start of the view (no more than the
    // view holds), recomputes the links below the joint and propagates mimics.
    void setJointPositions(const Joint* joint, const Eigen::Ref<const Eigen::VectorXd>& values);
    void setJointPosition(const Joint* joint, std::size_t i, double value);
    // Every variable to 0 clamped into its limits, joint by joint.
    void setToZero();
    // Active joints drawn uniformly within their limits; mimicking joints
    // follow them.
    void setToRandomPositions(std::mt19937& engine);
    void setLinkTransform(const Link* link, const Eigen::Isometry3d& pose, bool propagate);
    void setLinkDisabled(const Link* link, bool disabled);
    void setToolWheel(const ToolWheel& wheel) { toolWheel = wheel; }
    // Removes the wheel from collision checks; the edge dimensions are kept.
    void resetToolWheel();
    void resetExtras() { resetToolWheel(); }

    // --- steps shared by the setters
    // Recomputes the link's pose and, depth first, every pose below it.
    void updateLinkTransform(const Link* link);
    void updateBelow(const Joint* joint);
    // Re-derives every joint that mimics this one, recursively. A mimic cycle is
    // cut where it closes (the joint that started the change keeps its value)
    // and reported once on the standard error stream.
    void propagateMimics(const Joint* joint);
    // Every position to 0 and every pose recomputed, without mimic propagation.
    void zeroPositions();

    // --- joint groups (values in group layout)
    // The entries of every joint of the group, in its order; empty for null.
    Eigen::VectorXd groupPositions(const JointGroup* group) const;
    // The pose the group's solver must give its tip, in its base frame, so that
    // `link` reaches `target` keeping its current offset from the tip. Without a
    // solver the target itself.
    Eigen::Isometry3d kinematicsTarget(const JointGroup* group, const Link* link,
                                       const Eigen::Isometry3d& target) const;
    // Writes joint by joint until the values run out, then propagates mimics of
    // all the group's joints and recomputes the links below the group's root link.
    void setGroupPositions(const JointGroup* group, const Eigen::Ref<const Eigen::VectorXd>& values);
    // The group's active joints drawn uniformly within their limits; the joints
    // that mimic them follow, inside the group or not.
    void setGroupToRandomPositions(std::mt19937& engine, const JointGroup* group);
    void setGroupLinksDisabled(const JointGroup* group, bool disabled);
    // Solution nearest to the group's current positions; false (state untouched)
    // without solver or solution.
    bool setFromInverseKinematics(const JointGroup* group, const Link* link, const Eigen::Isometry3d& target);
    // One configuration of the solver, seeded by the caller.
    bool setFromInverseKinematics(const JointGroup* group, const Link* link, const Eigen::Isometry3d& target,
                                  unsigned configuration, const Eigen::VectorXd& seed);

    const World* robot = nullptr;
    Eigen::VectorXd positions;
    std::vector<Eigen::Isometry3d> linkTransforms;
    std::set<const Link*> disabledLinks;
    ToolWheel toolWheel;
    // The robot's structureVersion when this state was made or last updated.
    std::uint64_t structureVersion = 0;

private:
    // Reads and writes by link or joint must stay inside this state; a state
    // older than its robot's structure is the usual cause (update() it).
    void assertLinkInside([[maybe_unused]] const Link* link) const
    {
        assert(link && link->index >= 0 && static_cast<std::size_t>(link->index) < linkTransforms.size());
    }
    void assertVariablesInside(const Joint* joint, std::size_t first, std::size_t count) const;

    struct MimicPropagation;
    void propagateMimics(const Joint* joint, MimicPropagation& propagation);
    void writeJointPosition(const Joint* joint, std::size_t i, double value, MimicPropagation& propagation);
    void writeJointPositions(const Joint* joint, const Eigen::Ref<const Eigen::VectorXd>& values,
                             MimicPropagation& propagation);
    void updateSubtree(const Link* link, std::size_t budget);
};

} // namespace rm
