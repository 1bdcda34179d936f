#include "kinematics/robot_kinematics.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/project.h"
#include "cell/props_binding.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/kinematics/offset_wrist_kinematics.h"
#include "rm/kinematics/seven_dof_upper_arm_kinematics.h"
#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/kinematics/ur_kinematics.h"
#include "rm/model/joint_group.h"

#include <stdexcept>
#include <variant>

namespace editor {

RobotKinematics::RobotKinematics() = default;
RobotKinematics::~RobotKinematics() = default;

namespace {

std::unique_ptr<rm::InverseKinematics> makeSolver(const tamsor::RobotProps& robot, const rm::JointGroup* group,
                                                  const urdf::Group& element)
{
    switch (robot.kinematics.type) {
    case tamsor::KinematicsType::SevenDofUpperArm: {
        // "Not found" would send the user looking for a joint that was never named.
        if (robot.freeJoint.value_or(std::string()).empty())
            throw RobotKinematicsError(RobotKinematicsError::Reason::NoFreeJoint,
                                       "No free joint is chosen for the robot, and its kinematics type "
                                       "(7 DOF, Upper Arm) needs one");
        const urdf::World* world = element.world();
        const urdf::Joint* free = world ? urdf::findJointByName(world, *robot.freeJoint) : nullptr;
        if (!free)
            throw RobotKinematicsError(RobotKinematicsError::Reason::UnknownFreeJoint,
                                       "Could not find the robot's free joint");
        return std::make_unique<rm::SevenDofUpperArmKinematics>(group, free->modelJoint());
    }
    case tamsor::KinematicsType::SixDofSphericalWrist:
        return std::make_unique<rm::SixDofKinematics>(group);
    case tamsor::KinematicsType::UniversalRobot:
        return std::make_unique<rm::UrKinematics>(group);
    case tamsor::KinematicsType::OffsetWrist:
        return std::make_unique<rm::OffsetWristKinematics>(group);
    default:
        throw RobotKinematicsError(RobotKinematicsError::Reason::UnknownType, "Unknown kinematics type set on robot");
    }
}

} // namespace

std::unique_ptr<RobotKinematics> createRobotKinematics(const urdf::Model& model, const urdf::Group& groupElement)
{
    const ComponentProps props = urdf::propsFor(model.properties, &groupElement);
    const auto* robot = std::get_if<tamsor::RobotProps>(&props);
    if (!robot || robot->manipulatorGroup != groupElement.name())
        return nullptr;

    auto result = std::make_unique<RobotKinematics>();
    result->group = std::make_unique<rm::JointGroup>(groupElement.name());
    for (urdf::Joint* joint : groupElement.getJoints())
        result->group->addJoint(joint->modelJoint());
    std::unique_ptr<rm::InverseKinematics> solver;
    try {
        solver = makeSolver(*robot, result->group.get(), groupElement);
    } catch (const RobotKinematicsError&) {
        throw;
    } catch (const std::runtime_error& refused) {
        throw RobotKinematicsError(RobotKinematicsError::Reason::SolverRefused, refused.what());
    }
    result->solver = solver.get();
    result->group->setKinematics(std::move(solver));
    return result;
}

} // namespace editor
