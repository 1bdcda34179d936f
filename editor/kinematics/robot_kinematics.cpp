/*
 * Turns a robot's manipulator group into a joint group with an inverse-kinematics solver, and a
 * failed attempt into text for the user. createRobotKinematics looks up the robot record for the
 * group, gathers the joints and has makeSolver choose the solver class by the robot's kinematics
 * type. What goes wrong there leaves as a RobotKinematicsError, whose reason code
 * describeKinematicsFailure maps to a remedy. For other exceptions that function consults the
 * model again to name a more useful cause.
 */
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

#include <QCoreApplication>

#include <stdexcept>
#include <variant>

namespace editor {

// Both are defined here because the header only forward-declares rm::JointGroup, and
// std::unique_ptr needs the complete type to delete it.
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
        // A group outside a world and a name that matches no joint end in the same error.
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
    // A kinematics type without a case above ends here instead of yielding a null solver.
    default:
        throw RobotKinematicsError(RobotKinematicsError::Reason::UnknownType, "Unknown kinematics type set on robot");
    }
}

// Free functions have no tr() of their own, so the translation context is spelled out; changing it
// would detach existing translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("editor::RobotKinematics", text);
}

} // namespace

std::unique_ptr<RobotKinematics> createRobotKinematics(const urdf::Model& model, const urdf::Group& groupElement)
{
    // Kept in a local because robot points into this variant.
    const ComponentProps props = urdf::propsFor(model.properties, &groupElement);
    const auto* robot = std::get_if<tamsor::RobotProps>(&props);
    if (!robot || robot->manipulatorGroup != groupElement.name())
        return nullptr;

    auto result = std::make_unique<RobotKinematics>();
    result->group = std::make_unique<rm::JointGroup>(groupElement.name());
    // The joints go in before makeSolver runs, so a solver's constructor is handed the filled
    // group.
    for (urdf::Joint* joint : groupElement.getJoints())
        result->group->addJoint(joint->modelJoint());
    std::unique_ptr<rm::InverseKinematics> solver;
    try {
        solver = makeSolver(*robot, result->group.get(), groupElement);
    } catch (const RobotKinematicsError&) {
        // RobotKinematicsError is itself a runtime_error, so it must be caught first; the handler
        // below would otherwise rewrap a NoFreeJoint as SolverRefused and the user would get the
        // wrong remedy.
        throw;
    } catch (const std::runtime_error& refused) {
        throw RobotKinematicsError(RobotKinematicsError::Reason::SolverRefused, refused.what());
    }
    // The bare pointer is taken before the move, which leaves the local solver null.
    result->solver = solver.get();
    result->group->setKinematics(std::move(solver));
    return result;
}

KinematicsFailure describeKinematicsFailure(const urdf::Model* model, const urdf::Group& groupElement,
                                            const std::exception& error)
{
    KinematicsFailure failure;
    if (const auto* refused = dynamic_cast<const RobotKinematicsError*>(&error)) {
        failure.reason = QString::fromUtf8(refused->what());
        switch (refused->reason()) {
        case RobotKinematicsError::Reason::NoFreeJoint:
        case RobotKinematicsError::Reason::UnknownFreeJoint:
            failure.remedy = tr("Choose one of the arm's joints as the robot's Free Joint in Model Configuration.");
            break;
        case RobotKinematicsError::Reason::UnknownType:
            failure.remedy = tr("Choose a Kinematics Type with a solver for the robot in Model Configuration.");
            break;
        case RobotKinematicsError::Reason::SolverRefused:
            failure.remedy = tr("Check the robot's Kinematics Type, and the joints of its manipulator group, in "
                                "Model Configuration.");
            break;
        }
    } else {
        // The error carries no reason code here, so the causes are checked in order: no robot
        // claims the group, then no tip link, and last the exception's own text without a remedy.
        const ComponentProps props = model ? urdf::propsFor(model->properties, &groupElement) : ComponentProps{};
        const auto* robot = std::get_if<tamsor::RobotProps>(&props);
        if (!robot || robot->manipulatorGroup != groupElement.name()) {
            failure.reason = tr("it is the manipulator group of no robot");
            failure.remedy = tr("Add a robot with this group as its Manipulator in Model Configuration.");
        } else if (!groupElement.tipLink()) {
            failure.reason = tr("the group has no tip link");
            failure.remedy = tr("Its joints must form one chain, from its root link to a tip link.");
        } else {
            failure.reason = QString::fromUtf8(error.what());
        }
    }
    // Strips every trailing full stop, so "No solution..." becomes "No solution"; the message may
    // come from a solver and end in any way.
    while (failure.reason.endsWith(QLatin1Char('.')))
        failure.reason.chop(1);
    return failure;
}

} // namespace editor
