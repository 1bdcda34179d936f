/*
 * Turns a robot record into the inverse-kinematics solver for its joint group. The record's
 * kinematics type picks the solver class, the class picks the family whose defaults complete the
 * singularity thresholds, and the finished solver is either returned or handed to the group.
 * Failures, including exceptions from a solver's constructor, come back as null or false with a
 * message; on success the message is left untouched.
 */
#include "workcell/robot_kinematics.h"

#include "rm/kinematics/five_dof_linear_kinematics.h"
#include "rm/kinematics/offset_wrist_kinematics.h"
#include "rm/kinematics/seven_dof_upper_arm_kinematics.h"
#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/kinematics/ur_kinematics.h"
#include "rm/model/joint_group.h"
#include "rm/model/world.h"

#include <stdexcept>

namespace tamsor {

namespace {

// Has no body on purpose: a solver class without a specialisation below cannot be built, instead
// of silently getting another family's defaults.
template <typename Solver>
constexpr KinematicsType familyOf();
template <>
constexpr KinematicsType familyOf<rm::SixDofKinematics>()
{
    return KinematicsType::SixDofSphericalWrist;
}
template <>
constexpr KinematicsType familyOf<rm::SevenDofUpperArmKinematics>()
{
    return KinematicsType::SevenDofUpperArm;
}
template <>
constexpr KinematicsType familyOf<rm::UrKinematics>()
{
    return KinematicsType::UniversalRobot;
}
template <>
constexpr KinematicsType familyOf<rm::OffsetWristKinematics>()
{
    return KinematicsType::OffsetWrist;
}
template <>
constexpr KinematicsType familyOf<rm::FiveDofLinearKinematics>()
{
    return KinematicsType::FiveDofLinear;
}

// Serves the solvers that need only the group and the thresholds. The seven-axis solver also takes
// a free joint and is therefore constructed separately.
template <typename Solver>
std::unique_ptr<rm::InverseKinematics> make(const rm::JointGroup& group, const RobotProps& robot)
{
    return std::make_unique<Solver>(&group, singularityThresholdsFor<Solver>(robot.kinematics.singularityThresholds));
}

} // namespace

template <typename Solver>
rm::SingularityThresholds singularityThresholdsFor(const SingularityThresholds& own)
{
    // withDefaultThresholds fills all three values for every family.
    const SingularityThresholds full = withDefaultThresholds(familyOf<Solver>(), own);
    // The order is that of the solver's struct: J1 distance, J2/J3 angle, J5 angle. A record that
    // gives only a j5Angle of 0.1 yields its family's defaults in the first two places and 0.1 in
    // the third.
    return {full.j1Distance.value_or(0.0), full.j23Angle.value_or(0.0), full.j5Angle.value_or(0.0)};
}

// The template's body is visible only here, so each solver class needs its instantiation in this
// list and a matching extern declaration in the header.
template rm::SingularityThresholds singularityThresholdsFor<rm::SixDofKinematics>(const SingularityThresholds&);
template rm::SingularityThresholds
singularityThresholdsFor<rm::SevenDofUpperArmKinematics>(const SingularityThresholds&);
template rm::SingularityThresholds singularityThresholdsFor<rm::UrKinematics>(const SingularityThresholds&);
template rm::SingularityThresholds singularityThresholdsFor<rm::OffsetWristKinematics>(const SingularityThresholds&);
template rm::SingularityThresholds singularityThresholdsFor<rm::FiveDofLinearKinematics>(const SingularityThresholds&);

std::unique_ptr<rm::InverseKinematics> makeRobotKinematics(const RobotProps& robot, const rm::JointGroup& group,
                                                           const rm::World& world, std::string& error)
{
    try {
        switch (robot.kinematics.type) {
        case KinematicsType::SixDofSphericalWrist:
            return make<rm::SixDofKinematics>(group, robot);
        case KinematicsType::SevenDofUpperArm: {
            // A record without a free joint name and a name the world does not know both end as
            // null, and so give the same error.
            const rm::Joint* freeJoint = robot.freeJoint ? world.jointByName(*robot.freeJoint) : nullptr;
            if (!freeJoint) {
                error = "Could not find the robot's free joint";
                return nullptr;
            }
            return std::make_unique<rm::SevenDofUpperArmKinematics>(
                &group, freeJoint,
                singularityThresholdsFor<rm::SevenDofUpperArmKinematics>(robot.kinematics.singularityThresholds));
        }
        case KinematicsType::UniversalRobot:
            return make<rm::UrKinematics>(group, robot);
        case KinematicsType::OffsetWrist:
            return make<rm::OffsetWristKinematics>(group, robot);
        case KinematicsType::FiveDofLinear:
            return make<rm::FiveDofLinearKinematics>(group, robot);
        }
    } catch (const std::exception& e) {
        // The solvers reject groups they cannot solve by throwing; the build
        // reports that as its error instead of letting the load abort.
        error = e.what();
        return nullptr;
    }
    // Reached when the type's value matches none of the cases, since the switch has no default.
    error = "Unknown kinematics type set on robot";
    return nullptr;
}

bool attachRobotKinematics(const RobotProps& robot, rm::JointGroup& group, const rm::World& world, std::string& error)
{
    // The solver is complete before the group is touched, which is why a failure leaves the
    // group's present solver in place.
    std::unique_ptr<rm::InverseKinematics> solver = makeRobotKinematics(robot, group, world, error);
    if (!solver)
        return false;
    group.setKinematics(std::move(solver));
    return true;
}

} // namespace tamsor
