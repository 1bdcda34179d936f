#pragma once

#include "rm/model/inverse_kinematics.h"

#include <Eigen/Geometry>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace rm {

class Joint;
class JointChain;
class JointGroup;
class Link;
class State;

// Distances from singular configurations below which a serial-arm solver
// refuses a branch.
struct SingularityThresholds
{
    double j1Distance = 0.0; // wrist centre from the J1 axis, model length unit
    double j23Angle = 0.0;   // elbow away from straight, radians
    double j5Angle = 0.0;    // least magnitude of J5, radians

    // The kinematic families' defaults.
    static SingularityThresholds sixDofDefault();
    static SingularityThresholds offsetWristDefault();
    static SingularityThresholds universalRobotDefault();
    static SingularityThresholds sevenDofDefault();
};

// Base of the serial-manipulator solvers: keeps the thresholds and the group's
// active joints at construction (J1 first).
class ManipulatorKinematics : public InverseKinematics
{
public:
    // Copies the thresholds and the group's active-joint list; checks nothing.
    ManipulatorKinematics(const JointGroup* group, const SingularityThresholds& thresholds);

    // Parent link of the first joint.
    const Link* baseLink() const override;
    // Child link of the last joint.
    const Link* tipLink() const override;
    // The first index, ascending, whose solution (seeded with the current
    // positions) is within 1e-6 of the current positions in every component.
    int configuration(const State& state) const override;
    // The redundancy joint of seven-axis solvers; null otherwise.
    virtual const Joint* freeJoint() const { return nullptr; }

    const std::vector<const Joint*>& joints() const { return joints_; }

    SingularityThresholds thresholds;

protected:
    // Solves the forward poses of a few joint states within the limits, with
    // the singularity thresholds off, and throws std::runtime_error naming the
    // solver and the group unless the states come back: the closed form then
    // does not describe the arm. The chain holds the joints of joints() in
    // order. Called at the end of every analytic solver's constructor.
    void checkClosedForm(const JointChain& chain, const std::string& solver);

    std::vector<const Joint*> joints_;
};

} // namespace rm
