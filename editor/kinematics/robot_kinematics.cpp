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
        const urdf::World* world = element.world();
        const urdf::Joint* free =
            world ? urdf::findJointByName(world, robot.freeJoint.value_or(std::string())) : nullptr;
        if (!free)
            throw std::runtime_error("Could not find the robot's free joint");
        return std::make_unique<rm::SevenDofUpperArmKinematics>(group, free->modelJoint());
    }
    case tamsor::KinematicsType::SixDofSphericalWrist:
        return std::make_unique<rm::SixDofKinematics>(group);
    case tamsor::KinematicsType::UniversalRobot:
        return std::make_unique<rm::UrKinematics>(group);
    case tamsor::KinematicsType::OffsetWrist:
        return std::make_unique<rm::OffsetWristKinematics>(group);
    default:
        throw std::runtime_error("Unknown kinematics type set on robot");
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
    std::unique_ptr<rm::InverseKinematics> solver = makeSolver(*robot, result->group.get(), groupElement);
    result->solver = solver.get();
    result->group->setKinematics(std::move(solver));
    return result;
}

} // namespace editor
