#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <vector>

namespace rm {
class Joint;
class State;
} // namespace rm

namespace tamsor {

class PositionerIK;
class Simulation;
class WeldOperation;
struct WorkcellTask;

// A tool pose on a weld operation in task space. Lengths in millimetres,
// angles in radians.
struct TaskSpaceConfig
{
    // About the path frame's x axis.
    double workAngle = 0.0;
    // About the y axis, after the work angle.
    double travelAngle = 0.0;
    // About the tool's own z axis.
    double torchRotation = 0.0;
    // Welding: from the path point back to the contact tip along the tool
    // axis. Grinding: the wheel's engagement.
    double stickOut = 0.0;
    // Grinding: where on the wheel's rim the work is touched.
    double contactAngle = 0.0;
    // Extra distance along the tool axis.
    double axialOffset = 0.0;
    // Robot configuration index, 0 to 7.
    std::int32_t configuration = 0;
    // Fraction of the path: 0 start, 1 end.
    double alongPath = 0.0;
    // After the robot is solved each listed joint is moved by whole turns
    // to lie nearest the listed angle.
    std::map<const rm::Joint*, double> referenceAngles;
    // Given to the robot solver's redundant joint.
    double freeJointValue = 0.0;
    // One per joint of the robot's manipulator-positioner group.
    Eigen::VectorXd manipulatorPositionerValues;
    // Per manipulator-positioner joint: true takes the value above as the
    // joint value; false or missing places the joint automatically with the
    // value as an offset.
    std::vector<bool> manipulatorPositionerExplicit;
    double workpieceRotation1 = 0.0;
    double workpieceRotation2 = 0.0;
    // The workpiece positioner takes workpiecePositionerValues as its joint
    // values; otherwise they are the solver's values for its free joints.
    bool workpiecePositionerExplicit = false;
    Eigen::VectorXd workpiecePositionerValues;
};

struct TaskSpaceSolution
{
    // The pose starts as not-a-number until the target is known.
    TaskSpaceSolution()
    {
        toolPose.matrix().topRows<3>().setConstant(std::numeric_limits<double>::quiet_NaN());
        toolPose.matrix().row(3) << 0.0, 0.0, 0.0, 1.0;
    }

    bool hasToolPose() const { return toolPose.matrix().allFinite(); }

    bool valid = false;
    // World pose of the tool target; set once the target is known, also when
    // the solve fails later.
    Eigen::Isometry3d toolPose;
};

// Turns task-space poses on a weld operation into joint states of the cell:
// the workpiece positioner, the manipulator positioner that carries the
// robot, the robot and the tool's wire joint, with a validity verdict.
//
// Used from one thread; the simulation and the bound operation must outlive
// the object.
class TaskSpaceKinematics
{
public:
    explicit TaskSpaceKinematics(Simulation* simulation, const WeldOperation* operation = nullptr);
    ~TaskSpaceKinematics();

    TaskSpaceKinematics(const TaskSpaceKinematics&) = delete;
    TaskSpaceKinematics& operator=(const TaskSpaceKinematics&) = delete;

    // Binds the operation (may be null), making a new workpiece-positioner
    // solver for its station and new joint windows.
    void setOperation(const WeldOperation* operation);

    // Writes the positioner, robot and tool joints into `state`, also when
    // the result is invalid. Caller mistakes (value vectors too short, an
    // operation without station) give an invalid result with one log record.
    // A manipulator-positioner joint that is neither revolute nor prismatic
    // throws std::runtime_error "unknown joint type".
    TaskSpaceSolution solve(rm::State& state, const TaskSpaceConfig& config);

    // The wire joint's transform for the stick-out; identity without tool or
    // wire joint.
    Eigen::Isometry3d wireTransform(double stickOut) const;

    const std::map<const rm::Joint*, double>& jointWindows() const { return jointWindows_; }
    PositionerIK* positionerIK() const { return positionerIK_.get(); }
    const WeldOperation* operation() const { return operation_; }
    Simulation* simulation() const { return simulation_; }

    // The tool frame in user-frame coordinates at the path fraction.
    Eigen::Isometry3d toolFrame(double fraction, const TaskSpaceConfig& config) const;
    Eigen::Isometry3d wheelPathFrame(double fraction) const;

    // Places one manipulator-positioner joint; false when it cannot be placed.
    // Throws std::out_of_range naming a joint without window.
    bool solveManipulatorPositionerJoint(rm::State& state, const rm::Joint* joint, double value,
                                         const Eigen::Isometry3d& startUserFrame, const Eigen::Vector3d& target,
                                         const Eigen::Vector3d& operationStart) const;

private:
    void updateJointWindows();
    Eigen::VectorXd solveWorkpiecePositioner(double fraction, double rotation1, double rotation2,
                                             const Eigen::VectorXd& values);
    TaskSpaceSolution solveChecked(rm::State& state, const TaskSpaceConfig& config);

    Simulation* simulation_;
    const WeldOperation* operation_ = nullptr;
    const WorkcellTask* task_ = nullptr;
    std::map<const rm::Joint*, double> jointWindows_;
    std::unique_ptr<PositionerIK> positionerIK_;
};

} // namespace tamsor
