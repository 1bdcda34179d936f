#include "rm/kinematics/offset_wrist_kinematics.h"

#include "rm/util/profiler.h"

#include "arm_models.h"

#include <gtest/gtest.h>

namespace rm::test {
namespace {

// The J5 point away from the J1 axis, the elbow bent and J5 clear of 0 and pi,
// measured on the model itself.
bool awayFromSingularities(const Arm& arm, const Eigen::VectorXd& q)
{
    return awayFromZyySingularities(arm, q, 100.0);
}

class OffsetWristRoundTrip : public testing::TestWithParam<ArmCase>
{};

TEST_P(OffsetWristRoundTrip, everySolutionReachesThePoseAndOneIsTheOriginal)
{
    const Arm arm = buildArm(GetParam().joints);
    const auto solver = quietSolver<OffsetWristKinematics>(arm);
    std::mt19937 engine(17);
    int checked = 0;
    int recovered = 0;
    for (int sample = 0; sample < 300 && checked < 60; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        if (!awayFromSingularities(arm, q))
            continue;
        ++checked;
        const Eigen::Isometry3d target = arm.pose(q);
        bool foundOriginal = false;
        for (const auto& [index, solution] : solver->allSolutions(target, q)) {
            EXPECT_LT(poseError(arm.pose(solution), target), 1e-6) << "configuration " << index;
            foundOriginal = foundOriginal || (solution - q).cwiseAbs().maxCoeff() < 1e-6;
        }
        recovered += foundOriginal;
    }
    EXPECT_GE(checked, 40);
    // Each arm branch keeps two directions of the J5 point: where the search finds
    // more (arms folded far over), or two within one scan step, one can be lost.
    EXPECT_GE(recovered, checked * 9 / 10) << recovered << " of " << checked;
}

std::vector<JointDef> negativeOffsetJoints()
{
    std::vector<JointDef> joints = offsetWristJoints();
    joints[5].origin = at(85, -100, 0);
    return joints;
}

std::vector<JointDef> turnedBaseJoints()
{
    std::vector<JointDef> joints = offsetWristJoints();
    joints[0].origin = at(20, -30, 200, rotZ(2.0));
    joints[1].origin = at(150, 80, 445);
    return joints;
}

std::vector<JointDef> negativeAxesJoints()
{
    std::vector<JointDef> joints = flippedAxesJoints();
    joints[5].origin = at(80, 90, 0);
    return joints;
}

INSTANTIATE_TEST_SUITE_P(Arms, OffsetWristRoundTrip,
                         testing::Values(ArmCase{"offsetWrist", offsetWristJoints()},
                                         ArmCase{"negativeOffset", negativeOffsetJoints()},
                                         ArmCase{"turnedBaseAndShoulderOffset", turnedBaseJoints()},
                                         ArmCase{"negativeAxes", negativeAxesJoints()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OffsetWristKinematics, toolAxisAlongBaseYDoesNotDegenerateTheWristFrame)
{
    // Mounted without a turn so that the base frame is the world's.
    const Arm arm = buildArm(offsetWristJoints(), true, at(0, 0, 0));
    const auto solver = quietSolver<OffsetWristKinematics>(arm);
    // J1 a quarter turn, the forearm raised as far as J5 lowers the tool: the tool
    // axis (x) runs exactly along base Y.
    const Eigen::VectorXd q = values({pi / 2, 0.1, -30 * deg, 0.0, 30 * deg - 0.1, 0.4});
    Eigen::Isometry3d target = arm.pose(q);
    // The same orientation, Rz(pi/2) Rx(0.4), without rounding in its first column.
    Eigen::Matrix3d quarterTurn;
    quarterTurn << 0, -1, 0, 1, 0, 0, 0, 0, 1;
    ASSERT_LT((target.linear() - quarterTurn * rotX(0.4)).cwiseAbs().maxCoeff(), 1e-12);
    target.linear() = quarterTurn * rotX(0.4);
    ASSERT_EQ(target.linear().col(0), Eigen::Vector3d::UnitY());

    const auto solutions = solver->allSolutions(target, q);
    bool foundOriginal = false;
    for (const auto& [index, solution] : solutions) {
        EXPECT_LT(poseError(arm.pose(solution), target), 1e-6) << "configuration " << index;
        foundOriginal = foundOriginal || (solution - q).cwiseAbs().maxCoeff() < 1e-6;
    }
    EXPECT_TRUE(foundOriginal);

    // Nearly parallel as well as exactly.
    Eigen::Isometry3d tilted = target;
    tilted.linear() = target.linear() * rotZ(1e-9);
    const auto tiltedSolutions = solver->allSolutions(tilted, q);
    ASSERT_FALSE(tiltedSolutions.empty());
    for (const auto& [index, solution] : tiltedSolutions) {
        EXPECT_LT(poseError(arm.pose(solution), tilted), 1e-6) << "configuration " << index;
    }
}

TEST(OffsetWristKinematics, findsAJ5DirectionNextToDirectionsTheArmCannotReach)
{
    // For this pose the arm branch of the original reaches no J5 point over a
    // stretch of directions that ends a few degrees before the original's.
    const Arm arm = buildArm(negativeAxesJoints());
    const auto solver = quietSolver<OffsetWristKinematics>(arm);
    const Eigen::VectorXd q = values({-0.918808, -0.455308, 0.610131, 2.88166, 1.34829, -0.996785});
    Eigen::VectorXd out(6);
    ASSERT_TRUE(solver->nearestSolution(arm.pose(q), out, q));
    EXPECT_LT((out - q).cwiseAbs().maxCoeff(), 1e-6);
}

TEST(OffsetWristKinematics, theLowestBitSelectsTheSignOfJ5)
{
    const Arm arm = buildArm(offsetWristJoints());
    const auto solver = quietSolver<OffsetWristKinematics>(arm);
    const Eigen::Isometry3d target = arm.pose(values({0.4, 0.3, -0.5, 0.6, 0.9, -0.3}));
    int pairs = 0;
    for (unsigned c = 0; c < 8; c += 2) {
        Eigen::VectorXd positive = Eigen::VectorXd::Zero(6);
        Eigen::VectorXd negative = Eigen::VectorXd::Zero(6);
        if (solver->solve(target, positive, c, {})) {
            EXPECT_GT(positive[4], 0.0) << c;
        }
        if (solver->solve(target, negative, c + 1, {})) {
            EXPECT_LT(negative[4], 0.0) << c + 1;
        }
        pairs += solver->solve(target, positive, c, {}) && solver->solve(target, negative, c + 1, {});
    }
    EXPECT_GT(pairs, 0);
}

TEST(OffsetWristKinematics, constructionNeedsExactlySixActiveJointsAndPrintsNothingOtherwise)
{
    for (std::size_t count : {5u, 7u}) {
        std::vector<JointDef> joints = offsetWristJoints();
        if (count == 5)
            joints.pop_back();
        else
            joints.push_back({"j7", Kind::Revolute, at(50, 0, 0), Eigen::Vector3d::UnitZ()});
        const Arm arm = buildArm(joints);
        testing::internal::CaptureStdout();
        try {
            OffsetWristKinematics solver(arm.group.get());
            FAIL() << count << " joints accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Expects 6 active joints for manipulator IK solver");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(OffsetWristKinematics, printsItsParametersAtEveryConstructionAndClone)
{
    std::vector<JointDef> joints = offsetWristJoints();
    joints[1].origin = at(150, 0.005, 445);
    const Arm arm = buildArm(joints);
    testing::internal::CaptureStdout();
    const OffsetWristKinematics solver(arm.group.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(
        out.rfind(
            "Joint\tAxis\tOffset\tFlipped\n1\t2\t0\t\n2\t1\t0\t\n3\t1\t8.231\t\n4\t0\t0\t\n5\t1\t0\t\n6\t0\t0\t\n", 0),
        0u)
        << out;
    EXPECT_NE(out.find("\nArm Length: 700\nForearm Length: 803.3\nShoulder Offset: 0\nElbow Offset: 115\n"
                       "Wrist Offset: 100\nWrist Angle: 0\nWrist to Flange Distance: 85\n\n\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(solver.shoulderOffset(), 0.0);
    EXPECT_DOUBLE_EQ(solver.wristOffset(), 100.0);
    EXPECT_EQ(solver.flangeAxis(), 0);

    testing::internal::CaptureStdout();
    const std::unique_ptr<InverseKinematics> copy = solver.clone();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), out);
    std::mt19937 engine(9);
    for (int sample = 0; sample < 10; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        for (unsigned c = 0; c < 8; ++c) {
            Eigen::VectorXd a = Eigen::VectorXd::Zero(6);
            Eigen::VectorXd b = Eigen::VectorXd::Zero(6);
            const bool solved = solver.solve(arm.pose(q), a, c, q);
            ASSERT_EQ(copy->solve(arm.pose(q), b, c, q), solved);
            if (solved) {
                EXPECT_EQ(a, b);
            }
        }
    }
}

TEST(OffsetWristKinematics, aBentWristAtZeroMovesJ6ToTheFirstAxisButIsRefused)
{
    // J6 turns about z at zero, a quarter turn from J4: J5's offset takes it up.
    // The measured table says so, but the poses of this arm do not solve back to
    // their joint values, so the solver refuses the arm after printing it.
    std::vector<JointDef> joints = offsetWristJoints();
    joints[5] = {"j6", Kind::Revolute, at(0, 100, 85), Eigen::Vector3d::UnitZ(), -400 * deg, 400 * deg};
    const Arm arm = buildArm(joints);
    testing::internal::CaptureStdout();
    bool refused = false;
    try {
        const OffsetWristKinematics solver(arm.group.get());
    } catch (const std::runtime_error& error) {
        refused = std::string(error.what()).find("group 'manipulator'") != std::string::npos;
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(refused);
    EXPECT_NE(out.find("\n5\t1\t-90\t\n6\t0\t0\t\n"), std::string::npos) << out;
    // The flange distance still follows J6's own axis.
    EXPECT_NE(out.find("Wrist to Flange Distance: 85\n"), std::string::npos) << out;
}

TEST(OffsetWristKinematics, unreachableTargetsFailEveryConfiguration)
{
    const Arm arm = buildArm(offsetWristJoints());
    const auto solver = quietSolver<OffsetWristKinematics>(arm);
    EXPECT_TRUE(solver->allSolutions(at(4000, 0, 500), {}).empty());
    // Tool axis straight down onto the J1 axis: the J5 point stays within the
    // shoulder threshold whichever way it turns.
    EXPECT_TRUE(solver->allSolutions(at(0, 0, 900, rotY(pi / 2)) * arm.joints[5]->origin.inverse(), {}).empty());
}

TEST(OffsetWristKinematics, withoutASeedValuesStayWithinOneTurnAndSolvesAreTimed)
{
    const Arm arm = buildArm(offsetWristJoints());
    const auto solver = quietSolver<OffsetWristKinematics>(arm);
    const Eigen::VectorXd q = values({0.4, 0.3, -0.5, 0.6 + 2 * pi, 0.9, -0.3 - 2 * pi});
    const std::uint64_t before = Profiler::instance().timing("rm::OffsetWristKinematics::solve").count;
    const auto solutions = solver->allSolutions(arm.pose(q), {});
    EXPECT_EQ(Profiler::instance().timing("rm::OffsetWristKinematics::solve").count, before + 8);
    ASSERT_FALSE(solutions.empty());
    for (const auto& [index, solution] : solutions) {
        EXPECT_TRUE((solution.array() >= -pi).all() && (solution.array() < pi).all()) << index;
    }

    Eigen::VectorXd out(6);
    ASSERT_TRUE(solver->nearestSolution(arm.pose(q), out, q));
    EXPECT_LT((out - q).cwiseAbs().maxCoeff(), 1e-6);
}

} // namespace
} // namespace rm::test
