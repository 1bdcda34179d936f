/*
 * Checks how a robot record becomes an inverse kinematics solver: which singularity thresholds it
 * gets, which solver class its kinematics type selects, and what error text comes back when the
 * arm does not fit. Table-driven cases run on small arms built in memory, and the last two tests
 * repeat the checks on UR5 and Panda descriptions read from disk. Solvers are built through two
 * helpers that capture the printed output: one returns a new solver, the other stores it in the
 * joint group. The UR5 test then solves with the solver stored in its group.
 */
#include "workcell/robot_kinematics.h"

#include "rm/kinematics/arm_models.h"

#include "rm/io/resource_locator.h"
#include "rm/planning/srdf_reader.h"
#include "rm/io/urdf_reader.h"
#include "rm/kinematics/five_dof_linear_kinematics.h"
#include "rm/kinematics/offset_wrist_kinematics.h"
#include "rm/kinematics/seven_dof_upper_arm_kinematics.h"
#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/kinematics/ur_kinematics.h"
#include "rm/planning/planning_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <typeindex>

namespace tamsor {
namespace {

using rm::test::Arm;
using rm::test::buildArm;
using rm::test::JointDef;

// Holds the threshold function as a value, already instantiated for one solver family, so a single
// test body can cover them all.
struct ThresholdCase
{
    const char* name;
    std::function<rm::SingularityThresholds(const SingularityThresholds&)> thresholdsFor;
    SingularityThresholds own;
    // Ordered as the test reads the result: j1Distance, j23Angle, j5Angle.
    std::array<double, 3> expected;
};

class SingularityThresholdsFor : public testing::TestWithParam<ThresholdCase>
{};

TEST_P(SingularityThresholdsFor, takesTheRecordsValuesOverTheFamilyDefaults)
{
    const ThresholdCase& c = GetParam();
    const rm::SingularityThresholds t = c.thresholdsFor(c.own);
    // Compares the doubles exactly, without a tolerance, so a default computed in a slightly
    // different way would fail here.
    EXPECT_EQ((std::array<double, 3>{t.j1Distance, t.j23Angle, t.j5Angle}), c.expected);
}

// An empty field takes the family's default, while a set field wins even when it is zero. In
// "zeroIsKept" the two 0.0 values stay 0 and only the empty third field falls back to
// 0.08726646259971647, so testing a field by its value instead of its presence would break this
// case. "sevenDofNotBounded" shows that -4 and 7 pass through without clamping.
INSTANTIATE_TEST_SUITE_P(Cases, SingularityThresholdsFor,
                         testing::Values(ThresholdCase{"sixDofOwnWrist",
                                                       singularityThresholdsFor<rm::SixDofKinematics>,
                                                       {{}, {}, 0.1},
                                                       {100, 0.3490658503988659, 0.1}},
                                         ThresholdCase{"offsetWristDefaults",
                                                       singularityThresholdsFor<rm::OffsetWristKinematics>,
                                                       {},
                                                       {50, 0.3490658503988659, 0.08726646259971647}},
                                         ThresholdCase{"urDefaults",
                                                       singularityThresholdsFor<rm::UrKinematics>,
                                                       {},
                                                       {200, 0.3490658503988659, 0.08726646259971647}},
                                         ThresholdCase{"zeroIsKept",
                                                       singularityThresholdsFor<rm::UrKinematics>,
                                                       {0.0, 0.0, {}},
                                                       {0, 0, 0.08726646259971647}},
                                         ThresholdCase{"fiveDofOwnShoulder",
                                                       singularityThresholdsFor<rm::FiveDofLinearKinematics>,
                                                       {30.0, {}, {}},
                                                       {30, 0, 0}},
                                         ThresholdCase{"sevenDofNotBounded",
                                                       singularityThresholdsFor<rm::SevenDofUpperArmKinematics>,
                                                       {-4.0, 7.0, {}},
                                                       {-4, 7, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The solvers print their parameter tables; tests keep standard output clean.
std::unique_ptr<rm::InverseKinematics> quietly(const RobotProps& robot, const rm::JointGroup& group,
                                               const rm::World& world, std::string& error)
{
    // gtest allows one capture per stream at a time, so both must be ended below before another
    // helper call starts its own.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    auto solver = makeRobotKinematics(robot, group, world, error);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return solver;
}

// Sets only the type and the free joint. The joint group is handed to the solver separately, so
// the record needs no group name here.
RobotProps robotOfType(KinematicsType type, std::optional<std::string> freeJoint = {})
{
    RobotProps robot;
    robot.kinematics.type = type;
    robot.freeJoint = std::move(freeJoint);
    return robot;
}

// Changes just the third joint of an arm the six-axis solver accepts. The joint count stays right,
// so the rejection has to come from the joint's kind. The limits become a travel from 0 to 300 in
// place of an angle range.
std::vector<JointDef> withPrismaticThirdJoint()
{
    std::vector<JointDef> joints = rm::test::sphericalWristJoints();
    joints[2].kind = rm::test::Kind::Prismatic;
    joints[2].lower = 0;
    joints[2].upper = 300;
    return joints;
}

// A case expects either a solver class or an error text. When `solver` is set, `error` is not
// read, which is why the successful cases leave it empty.
struct SolverCase
{
    const char* name;
    KinematicsType type;
    std::vector<JointDef> arm;
    std::optional<std::string> freeJoint;
    std::optional<std::type_index> solver; // absent: fails
    std::string error;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of SolverCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const SolverCase& c, std::ostream* os)
{
    *os << c.name;
}

class MakeRobotKinematics : public testing::TestWithParam<SolverCase>
{};

// Every failure, the solvers' own rejections included, comes back as the error
// text with no solver; the caller's text is kept on success.
TEST_P(MakeRobotKinematics, buildsTheTypesSolverOrExplainsWhyNot)
{
    const SolverCase& c = GetParam();
    const Arm arm = buildArm(c.arm);
    // A marker text: success must leave it as it is, and failure must replace it with the exact
    // message.
    std::string error = "untouched";
    const auto solver = quietly(robotOfType(c.type, c.freeJoint), *arm.group, *arm.world, error);
    if (c.solver) {
        ASSERT_NE(solver, nullptr) << error;
        // typeid applied to a reference to a polymorphic object gives its dynamic type, so the
        // check sees the concrete solver class. Applied to the pointer itself it would only name
        // the pointer's type.
        const auto& made = *solver;
        EXPECT_EQ(std::type_index(typeid(made)), *c.solver);
        // The solver refers to the caller's own group, not to a copy.
        EXPECT_EQ(solver->group, arm.group.get());
        EXPECT_EQ(error, "untouched");
    } else {
        EXPECT_EQ(solver, nullptr);
        EXPECT_EQ(error, c.error);
    }
}

// Messages expected in more than one place. They are compared in full, so a change of wording in
// the builder has to be repeated here.
const std::string sixJoints = "Expects 6 active joints for manipulator IK solver";
const std::string noFreeJoint = "Could not find the robot's free joint";
const std::string unknownType = "Unknown kinematics type set on robot";

// The first five cases pair each type with an arm that fits it; the others break one condition
// each. The free joint is looked up by joint name: "j2" succeeds, while "j2_link" fails with the
// same text as no name at all. The two casts make type values for which no solver is chosen, and
// they must end in an error rather than in some default solver.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeRobotKinematics,
    testing::Values(
        SolverCase{"sixDof",
                   KinematicsType::SixDofSphericalWrist,
                   rm::test::sphericalWristJoints(),
                   {},
                   typeid(rm::SixDofKinematics),
                   ""},
        SolverCase{"offsetWrist",
                   KinematicsType::OffsetWrist,
                   rm::test::offsetWristJoints(),
                   {},
                   typeid(rm::OffsetWristKinematics),
                   ""},
        SolverCase{"universalRobot",
                   KinematicsType::UniversalRobot,
                   rm::test::collaborativeJoints(),
                   {},
                   typeid(rm::UrKinematics),
                   ""},
        SolverCase{"sevenDof", KinematicsType::SevenDofUpperArm, rm::test::sevenAxisJoints(), "j2",
                   typeid(rm::SevenDofUpperArmKinematics), ""},
        SolverCase{"fiveDofLinear",
                   KinematicsType::FiveDofLinear,
                   rm::test::gantryJoints(),
                   {},
                   typeid(rm::FiveDofLinearKinematics),
                   ""},
        SolverCase{
            "sixDofOnFiveAxes", KinematicsType::SixDofSphericalWrist, rm::test::gantryJoints(), {}, {}, sixJoints},
        SolverCase{
            "offsetWristOnSevenAxes", KinematicsType::OffsetWrist, rm::test::sevenAxisJoints(), {}, {}, sixJoints},
        SolverCase{"fiveDofOnSixAxes",
                   KinematicsType::FiveDofLinear,
                   rm::test::sphericalWristJoints(),
                   {},
                   {},
                   "Five-dof linear solver requires 5 joints"},
        SolverCase{"sevenDofOnSixAxes",
                   KinematicsType::SevenDofUpperArm,
                   rm::test::sphericalWristJoints(),
                   "j2",
                   {},
                   "there are not six active joints in the seven-dof solver"},
        SolverCase{"sixDofWithPrismaticJoint",
                   KinematicsType::SixDofSphericalWrist,
                   withPrismaticThirdJoint(),
                   {},
                   {},
                   "Joint 'j3' of the six-axis spherical-wrist solver is not a revolute joint"},
        SolverCase{"sevenDofWithoutFreeJoint",
                   KinematicsType::SevenDofUpperArm,
                   rm::test::sevenAxisJoints(),
                   {},
                   {},
                   noFreeJoint},
        SolverCase{"sevenDofFreeJointNamesALink",
                   KinematicsType::SevenDofUpperArm,
                   rm::test::sevenAxisJoints(),
                   "j2_link",
                   {},
                   noFreeJoint},
        SolverCase{"typeFive", static_cast<KinematicsType>(5), rm::test::sphericalWristJoints(), {}, {}, unknownType},
        SolverCase{
            "negativeType", static_cast<KinematicsType>(-1), rm::test::sphericalWristJoints(), {}, {}, unknownType}),
    [](const auto& info) { return std::string(info.param.name); });

// Takes the group as non-const because success stores the solver in it. Only standard output is
// captured, so anything written to standard error still shows.
bool quietlyAttach(const RobotProps& robot, rm::JointGroup& group, const rm::World& world, std::string& error)
{
    testing::internal::CaptureStdout();
    const bool attached = attachRobotKinematics(robot, group, world, error);
    testing::internal::GetCapturedStdout();
    return attached;
}

TEST(AttachRobotKinematics, replacesTheGroupsSolverOnlyOnSuccess)
{
    const Arm arm = buildArm(rm::test::sphericalWristJoints());
    std::string error;
    RobotProps first = robotOfType(KinematicsType::SixDofSphericalWrist);
    // Both robots use the same solver class, so this threshold, 80 and then 90, is what tells
    // their solvers apart.
    first.kinematics.singularityThresholds.j1Distance = 80.0;
    ASSERT_TRUE(quietlyAttach(first, *arm.group, *arm.world, error)) << error;
    // A cast to a reference throws on the wrong class, so this line checks the solver's type as
    // well as its threshold.
    EXPECT_EQ(dynamic_cast<const rm::SixDofKinematics&>(*arm.group->kinematics).thresholds.j1Distance, 80.0);

    // A second robot on the same group replaces the first robot's solver.
    RobotProps second = first;
    second.kinematics.singularityThresholds.j1Distance = 90.0;
    ASSERT_TRUE(quietlyAttach(second, *arm.group, *arm.world, error)) << error;
    // The address is taken before the failing call, so the last check can show that the very same
    // solver is still in place.
    const rm::InverseKinematics* kept = arm.group->kinematics.get();
    EXPECT_EQ(dynamic_cast<const rm::SixDofKinematics&>(*kept).thresholds.j1Distance, 90.0);

    // The arm has six joints and this solver needs five, so the attach fails after a valid solver
    // is already present.
    EXPECT_FALSE(quietlyAttach(robotOfType(KinematicsType::FiveDofLinear), *arm.group, *arm.world, error));
    EXPECT_EQ(error, "Five-dof linear solver requires 5 joints");
    EXPECT_EQ(arm.group->kinematics.get(), kept);
}

// Real descriptions as a ROS package publishes them, read at millimetre scale.
struct Description
{
    std::unique_ptr<rm::World> world;
    std::unique_ptr<rm::PlanningContext> context;
};

Description loadDescription(const std::string& robot, const std::string& urdf, const std::string& srdf)
{
    const std::string dir = std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/" + robot;
    rm::UrdfOptions options;
    // URDF lengths are in metres; an offset of 0.425 becomes 425 in the world.
    options.lengthScale = 1000.0;
    options.loadVisuals = false;
    options.conventions = rm::UrdfConventions::Ros;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    Description d;
    d.world = rm::loadUrdf(dir + "/urdf/" + urdf, options);
    // The SRDF reader fills both the world and the context, so both must exist before it runs.
    d.context = std::make_unique<rm::PlanningContext>(d.world.get());
    rm::loadSrdf(dir + "/srdf/" + srdf, *d.world, *d.context, false);
    return d;
}

TEST(MakeRobotKinematics, theRealUr5GetsASolverThatSolvesItsOwnPoses)
{
    Description ur5 = loadDescription("ur_description", "ur5_robot.urdf", "ur5.srdf");
    // The group is put together by hand, with its joints added in order from the base to the tool.
    // The closing fixed joint has no variable, so the group still takes six values.
    rm::JointGroup* group = ur5.world->addGroup(std::make_unique<rm::JointGroup>("manipulator"));
    for (const char* name : {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint", "wrist_1_joint",
                             "wrist_2_joint", "wrist_3_joint", "ee_fixed_joint"}) {
        rm::Joint* joint = ur5.world->jointByName(name);
        // Stops at a misspelt or absent joint before a null pointer gets into the group.
        ASSERT_NE(joint, nullptr) << name;
        group->addJoint(joint);
    }
    std::string error;
    ASSERT_TRUE(quietlyAttach(robotOfType(KinematicsType::UniversalRobot), *group, *ur5.world, error)) << error;

    // A six-axis spherical-wrist solver does not describe this arm; the build
    // hears why instead of aborting.
    EXPECT_EQ(quietly(robotOfType(KinematicsType::SixDofSphericalWrist), *group, *ur5.world, error), nullptr);
    // The string was empty up to here, so any text shows that the refusal was explained. The
    // helper only returns its result, so the UR solver attached above stays in the group for the
    // steps below.
    EXPECT_FALSE(error.empty());

    // The fifth angle, 1.1, keeps the wrist away from the pose where its first and last axes are
    // parallel. There many joint values reach the same target and the comparison with q would mean
    // nothing.
    const Eigen::VectorXd q = rm::test::values({0.3, -1.2, 1.4, -0.9, 1.1, 0.5});
    rm::State state(ur5.world.get());
    state.setGroupPositions(group, q);
    // Expresses the tip in the solver's base frame: the inverse of the base's world pose times the
    // tip's world pose.
    const Eigen::Isometry3d target = state.linkTransform(group->kinematics->baseLink()).inverse(Eigen::Isometry)
                                     * state.linkTransform(group->kinematics->tipLink());
    Eigen::VectorXd solution(6);
    // A UR arm can reach one pose with up to eight joint settings. With q as the reference, the
    // nearest of them has to be q itself.
    ASSERT_TRUE(group->kinematics->nearestSolution(target, solution, q));
    EXPECT_LT((solution - q).cwiseAbs().maxCoeff(), 1e-6);
}

TEST(MakeRobotKinematics, thePandaArmIsNotASixAxisArm)
{
    Description panda = loadDescription("panda_description", "panda.urdf", "panda.srdf");
    const rm::JointGroup* arm = panda.world->groupByName("arm");
    ASSERT_NE(arm, nullptr);
    // The refusals below rest on this count: seven active joints fit neither the six-axis solvers
    // nor the five-axis one.
    ASSERT_EQ(arm->activeJoints.size(), 7u);
    for (KinematicsType type : {KinematicsType::SixDofSphericalWrist, KinematicsType::OffsetWrist}) {
        // A fresh string for each type, so the second pass cannot succeed on the text left by the
        // first.
        std::string error;
        EXPECT_EQ(quietly(robotOfType(type), *arm, *panda.world, error), nullptr);
        EXPECT_EQ(error, sixJoints);
    }
    std::string error;
    EXPECT_EQ(quietly(robotOfType(KinematicsType::FiveDofLinear), *arm, *panda.world, error), nullptr);
    EXPECT_EQ(error, "Five-dof linear solver requires 5 joints");
    // Its free joint named by a link: no lookup succeeds.
    EXPECT_EQ(quietly(robotOfType(KinematicsType::SevenDofUpperArm, "panda_link3"), *arm, *panda.world, error),
              nullptr);
    EXPECT_EQ(error, noFreeJoint);
}

} // namespace
} // namespace tamsor
