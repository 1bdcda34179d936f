#pragma once

#include <QString>

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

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

// Why a robot's manipulator group got no solver; what() is the text the user reads.
class RobotKinematicsError : public std::runtime_error
{
public:
    enum class Reason
    {
        NoFreeJoint,      // a seven-axis robot without a chosen free joint
        UnknownFreeJoint, // its chosen free joint is no joint of the cell
        UnknownType,      // a family without a solver
        SolverRefused,    // the solver rejected the group; what() is the solver's own text
    };

    RobotKinematicsError(Reason reason, const std::string& message) : std::runtime_error(message), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// A new group holding the element's joints, with the solver of the kinematic
// family of the robot whose manipulator group the element is; null when it is
// no robot's manipulator group. Only the families' default thresholds are
// used. Throws RobotKinematicsError for an unknown family (the five-axis linear
// one included), a seven-axis robot whose free joint is not chosen or not in
// the cell, or a solver that rejects the group.
std::unique_ptr<RobotKinematics> createRobotKinematics(const urdf::Model& model, const urdf::Group& groupElement);

// Why a group got no solver, in the words the user reads wherever that is told (the Manipulation
// panel, the cell's problems), and what the user could change; the remedy is empty where there is
// nothing to suggest. The reason ends without a full stop, the remedy with one.
struct KinematicsFailure
{
    QString reason;
    QString remedy;
};
// model: the cell's model record (may be null); error: what creating the group's solver threw.
KinematicsFailure describeKinematicsFailure(const urdf::Model* model, const urdf::Group& groupElement,
                                            const std::exception& error);

} // namespace editor
