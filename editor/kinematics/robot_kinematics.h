#pragma once

#include <memory>

namespace rm {
class InverseKinematics;
class JointGroup;
} // namespace rm

namespace editor {

namespace urdf {
class Group;
class Model;
} // namespace urdf

// A group of the world's joints with the solver of the robot that it is the
// manipulator of. Destroying it destroys the group and with it the solver.
struct RobotKinematics
{
    RobotKinematics();
    ~RobotKinematics();

    std::unique_ptr<rm::JointGroup> group;
    rm::InverseKinematics* solver = nullptr; // held by group
};

// A new group holding the element's joints, with the solver of the kinematic
// family of the robot whose manipulator group the element is; null when it is
// no robot's manipulator group. Only the families' default thresholds are
// used. Throws std::runtime_error for an unknown family (the five-axis linear
// one included), a seven-axis robot whose free joint is missing, or a solver
// that rejects the group.
std::unique_ptr<RobotKinematics> createRobotKinematics(const urdf::Model& model, const urdf::Group& groupElement);

} // namespace editor
