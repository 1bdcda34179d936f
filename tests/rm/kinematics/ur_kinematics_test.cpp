#include "rm/kinematics/ur_kinematics.h"

#include "arm_models.h"

#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"

#include <gtest/gtest.h>

namespace rm::test {
namespace {

// Clear of the three singularity thresholds, with margin: elbow bent, J5 away
// from 0 and pi, and the wrist (J6's frame) away from the J1 axis.
bool awayFromUrSingularities(const Arm& arm, const Eigen::VectorXd& q)
{
    const Eigen::Vector3d wrist = arm.pose(q, arm.joints[5]->childLink).translation();
    const double j5 = std::abs(std::remainder(q[4], pi));
    return std::abs(q[2]) > 25 * deg && j5 > 10 * deg && std::hypot(wrist.x(), wrist.y()) > 250.0;
}

// Solves the poses of random states away from singularities, seeded with the
// state and without a seed: every solution reaches the pose and one is the state
// (exactly when seeded, up to whole turns otherwise).
void expectRoundTrips(const Arm& arm, const InverseKinematics& solver, unsigned engineSeed)
{
    std::mt19937 engine(engineSeed);
    int checked = 0;
    for (int sample = 0; sample < 400 && checked < 100; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        if (!awayFromUrSingularities(arm, q))
            continue;
        ++checked;
        const Eigen::Isometry3d target = arm.pose(q);
        for (const Eigen::VectorXd& seed : {q, Eigen::VectorXd()}) {
            bool foundOriginal = false;
            for (const auto& [index, solution] : solver.allSolutions(target, seed)) {
                EXPECT_LT(poseError(arm.pose(solution), target), 1e-6) << "configuration " << index;
                foundOriginal =
                    foundOriginal
                    || (seed.size() ? (solution - q).cwiseAbs().maxCoeff() < 1e-6 : turnDistance(solution, q) < 1e-6);
            }
            EXPECT_TRUE(foundOriginal) << "sample " << sample << (seed.size() ? " seeded" : "") << " q "
                                       << q.transpose();
        }
    }
    EXPECT_GE(checked, 50);
}

void expectParameters(const UrKinematics& solver, const CollaborativeLengths& l)
{
    EXPECT_NEAR(solver.d1(), l.d1 / 1000.0, 1e-12);
    EXPECT_NEAR(solver.a2(), l.a2 / 1000.0, 1e-12);
    EXPECT_NEAR(solver.a3(), l.a3 / 1000.0, 1e-12);
    EXPECT_NEAR(solver.d4(), l.d4 / 1000.0, 1e-12);
    EXPECT_NEAR(solver.d5(), l.d5 / 1000.0, 1e-12);
    EXPECT_NEAR(solver.d6(), l.d6 / 1000.0, 1e-12);
}

TEST(UrKinematics, everySolutionReachesThePoseAndOneIsTheOriginal)
{
    const Arm arm = buildArm(collaborativeJoints());
    expectRoundTrips(arm, *quietSolver<UrKinematics>(arm), 31);
}

// The published arms in both layouts: the link parameters come out the same
// however the frames are turned, and every arm solves exactly.
struct LayoutCase
{
    const char* name;
    CollaborativeLengths lengths;
    bool ros;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class UrLayouts : public testing::TestWithParam<LayoutCase>
{};

TEST_P(UrLayouts, measureThePublishedParametersAndSolveExactly)
{
    const LayoutCase& c = GetParam();
    const Arm arm = buildArm(c.ros ? rosCollaborativeJointsFor(c.lengths) : collaborativeJointsFor(c.lengths));
    const auto solver = quietSolver<UrKinematics>(arm);
    expectParameters(*solver, c.lengths);
    expectRoundTrips(arm, *solver, 7);
}

INSTANTIATE_TEST_SUITE_P(PublishedArms, UrLayouts,
                         testing::Values(LayoutCase{"ur5", ur5, false}, LayoutCase{"ur5Ros", ur5, true},
                                         LayoutCase{"ur10", ur10, false}, LayoutCase{"ur10Ros", ur10, true},
                                         LayoutCase{"ur3", ur3, false}, LayoutCase{"ur3Ros", ur3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Groups end at the last wrist link (the tip on the J6 axis, D6 = 0), at
// tool0 or at ee_link, as UR setups do. The tip joints in the ROS layout:
// tool0 is turned so that its z runs along the flange axis, ee_link so that
// its x does.
enum class UrTip
{
    Wrist3,
    Tool0,
    EeLink,
};

struct TipCase
{
    const char* name;
    CollaborativeLengths lengths;
    UrTip tip;
};

void PrintTo(const TipCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<JointDef> rosJointsEndingAt(const CollaborativeLengths& l, UrTip tip)
{
    std::vector<JointDef> joints = rosCollaborativeJointsFor(l);
    joints.pop_back();
    if (tip == UrTip::Tool0)
        joints.push_back({"tool0_fixed", Kind::Fixed, at(0, l.d6, 0, rotX(-pi / 2))});
    else if (tip == UrTip::EeLink)
        joints.push_back({"ee_fixed", Kind::Fixed, at(0, l.d6, 0, rotZ(pi / 2))});
    return joints;
}

// Rotation angle between two poses, accurate for the small angles compared here.
double angleBetween(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b)
{
    const Eigen::Matrix3d r = a.linear().transpose() * b.linear();
    const Eigen::Vector3d sine(r(2, 1) - r(1, 2), r(0, 2) - r(2, 0), r(1, 0) - r(0, 1));
    return std::atan2(sine.norm() / 2.0, (r.trace() - 1.0) / 2.0);
}

// Every answer for the poses of 1,000 random states lies on the pose (1e-6 mm,
// 1e-9 rad), and away from singularities the state itself is among them.
void expectExactAnswers(const Arm& arm, const InverseKinematics& solver, unsigned engineSeed)
{
    std::mt19937 engine(engineSeed);
    int away = 0;
    double worstPosition = 0.0;
    double worstAngle = 0.0;
    for (int sample = 0; sample < 1000; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        const Eigen::Isometry3d target = arm.pose(q);
        bool foundOriginal = false;
        for (const auto& [index, solution] : solver.allSolutions(target, q)) {
            const Eigen::Isometry3d reached = arm.pose(solution);
            worstPosition = std::max(worstPosition, (reached.translation() - target.translation()).norm());
            worstAngle = std::max(worstAngle, angleBetween(reached, target));
            foundOriginal = foundOriginal || (solution - q).cwiseAbs().maxCoeff() < 1e-6;
        }
        if (awayFromUrSingularities(arm, q)) {
            ++away;
            EXPECT_TRUE(foundOriginal) << "sample " << sample << " q " << q.transpose();
        }
    }
    EXPECT_LT(worstPosition, 1e-6);
    EXPECT_LT(worstAngle, 1e-9);
    EXPECT_GE(away, 200);
}

class UrTips : public testing::TestWithParam<TipCase>
{};

TEST_P(UrTips, solveExactlyWhereverTheGroupEnds)
{
    const TipCase& c = GetParam();
    const Arm arm = buildArm(rosJointsEndingAt(c.lengths, c.tip));
    const auto solver = quietSolver<UrKinematics>(arm);
    EXPECT_EQ(solver->tipLink(), arm.tip);
    EXPECT_NEAR(solver->d6(), c.tip == UrTip::Wrist3 ? 0.0 : c.lengths.d6 / 1000.0, 1e-12);
    expectExactAnswers(arm, *solver, 11);
}

INSTANTIATE_TEST_SUITE_P(
    PublishedArms, UrTips,
    testing::Values(TipCase{"ur3Wrist3", ur3, UrTip::Wrist3}, TipCase{"ur3Tool0", ur3, UrTip::Tool0},
                    TipCase{"ur3EeLink", ur3, UrTip::EeLink}, TipCase{"ur5Wrist3", ur5, UrTip::Wrist3},
                    TipCase{"ur5Tool0", ur5, UrTip::Tool0}, TipCase{"ur5EeLink", ur5, UrTip::EeLink},
                    TipCase{"ur10Wrist3", ur10, UrTip::Wrist3}, TipCase{"ur10Tool0", ur10, UrTip::Tool0},
                    TipCase{"ur10EeLink", ur10, UrTip::EeLink}),
    [](const auto& info) { return std::string(info.param.name); });

// The UR5 description of its makers' ROS package, read at millimetre scale. Its
// rpy values each turn about one axis only, so the reader's rotation order does
// not matter, and every joint has its axis.
// The UR5 description read as a user reads it, with its arm group ending at
// ee_link, at tool0 or at wrist_3_link.
Arm realUr5EndingAt(const char* tipJoint, const char* tipLink)
{
    UrdfOptions options;
    options.lengthScale = 1000.0;
    options.loadVisuals = false;
    options.resourceLocator = PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    Arm arm;
    arm.world = loadUrdf(
        std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/ur_description/urdf/ur5_robot.urdf", options);
    arm.group = std::make_unique<JointGroup>("manipulator");
    std::vector<const char*> names{"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                   "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};
    if (tipJoint)
        names.push_back(tipJoint);
    for (const char* name : names) {
        Joint* joint = arm.world->jointByName(name);
        EXPECT_NE(joint, nullptr) << name;
        arm.group->addJoint(joint);
        arm.joints.push_back(joint);
    }
    arm.base = arm.world->linkByName("base_link");
    arm.tip = arm.world->linkByName(tipLink);
    EXPECT_NE(arm.base, nullptr);
    EXPECT_NE(arm.tip, nullptr);
    return arm;
}

TEST(UrKinematics, theRealUr5DescriptionSolvesExactly)
{
    const Arm arm = realUr5EndingAt("ee_fixed_joint", "ee_link");
    const auto solver = quietSolver<UrKinematics>(arm);
    EXPECT_EQ(solver->tipLink(), arm.tip);
    expectParameters(*solver, ur5);
    expectRoundTrips(arm, *solver, 5);
}

// Used to be refused: with the tip on the J6 axis the closed form divided by
// D6 = 0.
TEST(UrKinematics, theRealUr5EndingAtItsWristOrTool0SolvesExactly)
{
    for (const auto& [tipJoint, tipLink] :
         {std::pair<const char*, const char*>{nullptr, "wrist_3_link"}, {"wrist_3_link-tool0_fixed_joint", "tool0"}}) {
        SCOPED_TRACE(tipLink);
        const Arm arm = realUr5EndingAt(tipJoint, tipLink);
        testing::internal::CaptureStdout();
        std::unique_ptr<UrKinematics> solver;
        try {
            solver = std::make_unique<UrKinematics>(arm.group.get());
        } catch (...) {
            testing::internal::GetCapturedStdout();
            throw;
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(solver->tipLink(), arm.tip);
        EXPECT_NEAR(solver->d6(), tipJoint ? ur5.d6 / 1000.0 : 0.0, 1e-12);
        if (!tipJoint) {
            EXPECT_NE(printed.find("D6: 0m"), std::string::npos) << printed;
        }
        expectExactAnswers(arm, *solver, 3);
    }
}

TEST(UrKinematics, measuresTheLinkParametersInMetresAndPrintsThem)
{
    const Arm arm = buildArm(collaborativeJoints());
    testing::internal::CaptureStdout();
    const UrKinematics solver(arm.group.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Univeral Robot kinematic parameters (from mount to flange):\n"
                   "D1: 0.1625m\nA2: -0.425m\nA3: -0.3922m\nD4: 0.1333m\nD5: 0.0997m\nD6: 0.0996m\n");
    EXPECT_NEAR(solver.d1(), 0.1625, 1e-12);
    EXPECT_NEAR(solver.a2(), -0.425, 1e-12);
    EXPECT_NEAR(solver.a3(), -0.3922, 1e-12);
    EXPECT_NEAR(solver.d4(), 0.1333, 1e-12);
    EXPECT_NEAR(solver.d5(), 0.0997, 1e-12);
    EXPECT_NEAR(solver.d6(), 0.0996, 1e-12);
    // The tip is the flange, the last link of the group, below the last joint.
    EXPECT_EQ(solver.tipLink(), arm.tip);
    EXPECT_EQ(solver.tipLink()->name, "flange_link");
    EXPECT_EQ(solver.baseLink(), arm.base);
}

TEST(UrKinematics, anArmHangingFromTheRootPrintsWithoutABaseJoint)
{
    const Arm arm = buildArm(collaborativeJoints(), false);
    testing::internal::CaptureStdout();
    const UrKinematics solver(arm.group.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("Univeral Robot kinematic parameters (from (none) to flange):\n", 0), 0u) << out;
    const Eigen::VectorXd q = values({0.3, -1.2, 1.4, -0.8, 1.1, 0.4});
    Eigen::VectorXd solution(6);
    ASSERT_TRUE(solver.nearestSolution(arm.pose(q), solution, q));
    EXPECT_LT((solution - q).cwiseAbs().maxCoeff(), 1e-9);
}

TEST(UrKinematics, fewerThanSixActiveJointsAreRefused)
{
    std::vector<JointDef> joints = collaborativeJoints();
    joints.erase(joints.begin() + 5);
    const Arm arm = buildArm(joints);
    try {
        UrKinematics solver(arm.group.get());
        FAIL() << "five joints accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Expects 6 active joints for manipulator IK solver");
    }
}

TEST(UrKinematics, unreachableTargetsAndUnknownConfigurationsFail)
{
    const Arm arm = buildArm(collaborativeJoints());
    const auto solver = quietSolver<UrKinematics>(arm);
    // The wrist point inside the D4 cylinder about the J1 axis: no shoulder root.
    EXPECT_TRUE(solver->allSolutions(at(0, 50, 400, rotY(pi / 2)), {}).empty());
    // Beyond reach.
    EXPECT_TRUE(solver->allSolutions(at(1500, 0, 300), {}).empty());

    const Eigen::VectorXd q = values({0.3, -1.2, 1.4, -0.8, 1.1, 0.4});
    Eigen::VectorXd out(6);
    EXPECT_FALSE(solver->solve(arm.pose(q), out, 8, {}));
    EXPECT_FALSE(solver->allSolutions(arm.pose(q), {}).empty());
}

TEST(UrKinematics, singularitiesAreRejectedEvenWithinLimits)
{
    const Arm arm = buildArm(collaborativeJoints());
    const auto solver = quietSolver<UrKinematics>(arm);
    struct Case
    {
        const char* what;
        Eigen::VectorXd q;
    };
    const Case cases[] = {
        {"elbow nearly straight", values({0.3, -1.2, 15 * deg, -0.8, 1.1, 0.4})},
        {"J5 at zero", values({0.3, -1.2, 1.4, -0.8, 0.0, 0.4})},
        {"J5 near a half turn", values({0.3, -1.2, 1.4, -0.8, pi - 3 * deg, 0.4})},
    };
    for (const Case& c : cases) {
        for (const auto& [index, solution] : solver->allSolutions(arm.pose(c.q), c.q)) {
            EXPECT_GT(turnDistance(solution, c.q), 1e-6) << c.what << ": configuration " << index;
            EXPECT_GE(std::abs(solution[2]), 20 * deg) << c.what;
            EXPECT_GE(std::abs(std::remainder(solution[4], pi)), 5 * deg) << c.what;
        }
    }
    // The wrist over the base: within 200 mm of the J1 axis.
    const Eigen::VectorXd overBase = values({0.3, -pi / 2, 30 * deg, 150 * deg, 1.1, 0.4});
    const Eigen::Vector3d wrist = arm.pose(overBase, arm.joints[5]->childLink).translation();
    ASSERT_LT(std::hypot(wrist.x(), wrist.y()), 200.0);
    EXPECT_TRUE(solver->allSolutions(arm.pose(overBase), overBase).empty());
}

TEST(UrKinematics, theSeedMovesValuesByWholeTurnsWithinTheLimits)
{
    const Arm arm = buildArm(collaborativeJoints());
    const auto solver = quietSolver<UrKinematics>(arm);
    const Eigen::VectorXd q = values({3.0, -1.2, 1.4, -0.8, 1.1, 0.4});
    const Eigen::Isometry3d target = arm.pose(q);
    int configuration = -1;
    for (const auto& [index, solution] : solver->allSolutions(target, q))
        if ((solution - q).cwiseAbs().maxCoeff() < 1e-9)
            configuration = index;
    ASSERT_GE(configuration, 0);

    Eigen::VectorXd seed = q;
    seed[0] = -3.0;
    Eigen::VectorXd out(6);
    ASSERT_TRUE(solver->solve(target, out, static_cast<unsigned>(configuration), seed));
    EXPECT_NEAR(out[0], 3.0 - 2 * pi, 1e-9);
    ASSERT_TRUE(solver->solve(target, out, static_cast<unsigned>(configuration), {}));
    EXPECT_TRUE((out.array() >= -pi).all() && (out.array() < pi).all());
}

TEST(UrKinematics, cloneMeasuresAgainAndSolvesAlike)
{
    const Arm arm = buildArm(collaborativeJoints());
    const auto solver = quietSolver<UrKinematics>(arm);
    testing::internal::CaptureStdout();
    const std::unique_ptr<InverseKinematics> copy = solver->clone();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("D6: 0.0996m"), std::string::npos);
    const Eigen::VectorXd q = values({0.3, -1.2, 1.4, -0.8, 1.1, 0.4});
    EXPECT_EQ(copy->allSolutions(arm.pose(q), q), solver->allSolutions(arm.pose(q), q));
    EXPECT_EQ(copy->tipLink(), solver->tipLink());
}

} // namespace
} // namespace rm::test
