#pragma once

#include <Eigen/Geometry>

namespace rm {
class Joint;
class Link;
class State;
} // namespace rm

namespace tamsor {

class Simulation;
struct WorkcellRobot;

// Boxes of the working area are coarse and conservative: a box carried into
// another frame keeps its centre exact and grows its half-size by |R|, so the
// result encloses the turned box without being tight. An empty box stays
// empty.
Eigen::AlignedBox3d transformedBox(const Eigen::AlignedBox3d& box, const Eigen::Isometry3d& transform);

// The link's collision bodies in its own frame; visuals do not count.
Eigen::AlignedBox3d linkCollisionBox(const rm::Link& link);

// The link and every link rigidly attached below it, in the link's frame, as
// the state places them.
Eigen::AlignedBox3d rigidLinkBox(const rm::State& state, const rm::Link& link);

// A box in the joint's child-link frame swept over the joint's limits, in the
// parent-link frame. Revolute joints are sampled every 10 degrees, both ends
// included; a sample count that is not finite, negative or past the integer
// range sweeps nothing (empty result), with one log record. A joint of any
// other kind is not swept: the box is carried across it at zero motion, with
// one log record naming it.
Eigen::AlignedBox3d sweptJointBox(const rm::Joint& joint, const Eigen::AlignedBox3d& box);

// The world box that the robot's moving links can reach over the limits of
// its manipulator and robot-positioner joints, from the simulation's state.
// Empty for a robot without active joints.
Eigen::AlignedBox3d calculateRobotWorkingArea(const Simulation& simulation, const WorkcellRobot& robot);

} // namespace tamsor
