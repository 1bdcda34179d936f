/*
 * Checks when a group gets no kinematics solver at all, and when making one fails with which
 * message and reason. The fixture loads the description, looks up the groups "arm" and "hand" by
 * name and adds one robot record that names "arm" as its manipulator. The tests then change the
 * kinematics type and the free joint in that record and read the outcome through a helper that
 * turns exceptions into text.
 */
#include "kinematics/robot_kinematics.h"

#include "editor/cell/description_worlds.h"

#include "cell/group.h"
#include "cell/project.h"
#include "cell/tree_queries.h"

#include "rm/kinematics/inverse_kinematics.h"
#include "rm/model/joint_group.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace editor {
namespace {

namespace td = urdf::testing;

// The Panda description read as the editor reads a ROS package, its arm bound
// to a robot record of the family under test.
class CreateRobotKinematics : public ::testing::Test
{
protected:
    CreateRobotKinematics()
        : world(td::loadWorld(td::pandaUrdf, td::pandaSrdf, td::descriptionOptions(rm::UrdfConventions::Ros, 1000.0))),
          model(tamsor::ModelProperties())
    {
        // A group that isn't found leaves its pointer null, which is why the tests assert on the
        // pointer before they dereference it.
        for (urdf::Group* group : urdf::descendantsOfType<urdf::Group>(world.get())) {
            if (group->name() == "arm")
                arm = group;
            if (group->name() == "hand")
                hand = group;
        }
        tamsor::RobotProps robot;
        robot.name = "Panda";
        robot.manipulatorGroup = "arm";
        model.properties.robots.push_back(robot);
    }

    // The constructor adds exactly one record, so there is a front element to hand out. Tests
    // change it in place.
    tamsor::RobotProps& robot() { return model.properties.robots.front(); }

    // Gives the message of the failure, or an empty string when the solver could be made. The
    // reason is written only for a RobotKinematicsError; another runtime_error leaves the caller's
    // value as it was.
    std::string failure(std::optional<RobotKinematicsError::Reason>* reason = nullptr)
    {
        // Standard output is captured during the call to keep it out of the test log. GoogleTest
        // allows one capture at a time, so the normal path and both handlers each have to end it
        // before the next call.
        try {
            ::testing::internal::CaptureStdout();
            createRobotKinematics(model, *arm);
            ::testing::internal::GetCapturedStdout();
        } catch (const RobotKinematicsError& e) {
            ::testing::internal::GetCapturedStdout();
            if (reason)
                *reason = e.reason();
            return e.what();
        } catch (const std::runtime_error& e) {
            ::testing::internal::GetCapturedStdout();
            return e.what();
        }
        return "";
    }

    std::unique_ptr<urdf::World> world;
    urdf::Model model;
    urdf::Group* arm = nullptr;
    urdf::Group* hand = nullptr;
};

TEST_F(CreateRobotKinematics, ignoresGroupsThatAreNoRobotsManipulator)
{
    ASSERT_NE(hand, nullptr);
    // No robot record names "hand", and that is an ordinary null result rather than an exception.
    EXPECT_EQ(createRobotKinematics(model, *hand), nullptr);
}

TEST_F(CreateRobotKinematics, reportsFamiliesAndGroupsItCannotSolve)
{
    ASSERT_NE(arm, nullptr);
    using Reason = RobotKinematicsError::Reason;
    struct Case
    {
        tamsor::KinematicsType type;
        std::optional<std::string> freeJoint;
        std::string error;
        Reason reason;
    };
    // A free joint that was never chosen is not one that cannot be found.
    const std::string noFreeJoint =
        "No free joint is chosen for the robot, and its kinematics type (7 DOF, Upper Arm) needs one";
    // The number 7 is cast to the type and gets the same answer as FiveDofLinear. An empty name
    // counts as no free joint, just like an absent one, while "panda_link3" is a name that is
    // given but can't be found among the joints. The Panda's arm has seven joints, so the solvers
    // for six refuse it.
    const Case cases[] = {
        {tamsor::KinematicsType::FiveDofLinear, {}, "Unknown kinematics type set on robot", Reason::UnknownType},
        {static_cast<tamsor::KinematicsType>(7), {}, "Unknown kinematics type set on robot", Reason::UnknownType},
        {tamsor::KinematicsType::SevenDofUpperArm, {}, noFreeJoint, Reason::NoFreeJoint},
        {tamsor::KinematicsType::SevenDofUpperArm, "", noFreeJoint, Reason::NoFreeJoint},
        {tamsor::KinematicsType::SevenDofUpperArm, "panda_link3", "Could not find the robot's free joint",
         Reason::UnknownFreeJoint},
        {tamsor::KinematicsType::SixDofSphericalWrist,
         {},
         "Expects 6 active joints for manipulator IK solver",
         Reason::SolverRefused},
        {tamsor::KinematicsType::OffsetWrist,
         {},
         "Expects 6 active joints for manipulator IK solver",
         Reason::SolverRefused},
    };
    for (const Case& c : cases) {
        // The record is shared by all cases, so both fields are set each time and nothing is left
        // over from the case before.
        robot().kinematics.type = c.type;
        robot().freeJoint = c.freeJoint;
        // Starts out empty, so an exception that carries no reason fails the comparison below.
        std::optional<Reason> reason;
        EXPECT_EQ(failure(&reason), c.error) << static_cast<int>(c.type);
        EXPECT_EQ(reason, c.reason) << static_cast<int>(c.type);
    }
}

// The Panda's elbow offset is outside the seven-axis closed form: the solver's
// own rejection reaches the caller.
TEST_F(CreateRobotKinematics, passesTheSolversRejectionOfThePandaOn)
{
    ASSERT_NE(arm, nullptr);
    robot().kinematics.type = tamsor::KinematicsType::SevenDofUpperArm;
    // This joint exists in the arm, so the free-joint checks pass and the call gets as far as the
    // solver.
    robot().freeJoint = "panda_joint3";
    // Only the start is compared, because the message goes on with computed values.
    EXPECT_THAT(failure(), ::testing::StartsWith("The seven-axis upper-arm solver cannot describe the arm of "
                                                 "group 'arm': the pose of joint values"));
}

} // namespace
} // namespace editor
