/*
 * Tests the six-axis closed-form solver against an arm model: joint values give a pose, the solver
 * returns up to eight joint sets for it, one per configuration, and the model confirms that they
 * reach the pose. The builders supply arms with a shifted shoulder, a turned base, an upside-down
 * J1 or a bent wrist, to exercise how axes, offsets and flips are measured at construction. Other
 * tests pin the printed table, the rejection thresholds, the handling of seeds and limits, and
 * independence from earlier solves. Near the end, recorded answers are compared for the whole set
 * of arms.
 */
#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/util/message_sink.h"

#include "arm_models.h"
#include "six_dof_recorded_solutions.h"

#include "rm/util/profiler.h"

#include <gtest/gtest.h>

#include <sstream>

namespace rm::test {
namespace {

// Angle at the elbow away from straight, and the wrist centre's distance from the
// J1 axis, measured on the model itself.
bool awayFromSixDofSingularities(const Arm& arm, const Eigen::VectorXd& q)
{
    // The 150 lies beyond the 100 mm J1 threshold the solver prints, so a sample that passes is
    // not one the solver turns down for being near that axis.
    return awayFromZyySingularities(arm, q, 150.0);
}

class SixDofRoundTrip : public testing::TestWithParam<ArmCase>
{};

TEST_P(SixDofRoundTrip, everySolutionReachesThePoseAndOneIsTheOriginal)
{
    const Arm arm = buildArm(GetParam().joints);
    // Construction prints the measured table; it is captured and dropped to keep the test output
    // short.
    testing::internal::CaptureStdout();
    const SixDofKinematics solver(arm.group.get());
    testing::internal::GetCapturedStdout();
    std::mt19937 engine(7);
    int checked = 0;
    for (int sample = 0; sample < 400 && checked < 100; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        if (!awayFromSixDofSingularities(arm, q))
            continue;
        ++checked;
        const Eigen::Isometry3d target = arm.pose(q);
        // Each pose is solved twice, with the original values as the seed and with none. An empty
        // vector counts as no seed.
        for (const Eigen::VectorXd* seed : {&q, static_cast<const Eigen::VectorXd*>(nullptr)}) {
            const auto solutions = solver.allSolutions(target, seed ? *seed : Eigen::VectorXd());
            bool foundOriginal = false;
            for (const auto& [index, solution] : solutions) {
                EXPECT_LT(poseError(arm.pose(solution), target), 1e-6) << "configuration " << index;
                foundOriginal = foundOriginal || turnDistance(solution, q) < 1e-6;
                // turnDistance lets whole turns differ, so a match by it alone is not enough: with
                // a seed the solution must also lie on the seed's turn.
                if (seed && turnDistance(solution, q) < 1e-6) {
                    EXPECT_LT((solution - q).cwiseAbs().maxCoeff(), 1e-6);
                }
            }
            // Without a seed values stay within one turn of zero, so a joint beyond
            // that cannot come back.
            if (seed || withinTurns(q) == q) {
                EXPECT_TRUE(foundOriginal) << "sample " << sample << " q " << q.transpose();
            }
        }
    }
    // The filter may drop many samples; this keeps the test from passing with hardly any.
    EXPECT_GE(checked, 50);
}

std::vector<JointDef> sidewaysShoulderJoints()
{
    std::vector<JointDef> joints = sphericalWristJoints();
    // The y of 100 sets the shoulder beside the J1 axis, so the plane the arm moves in misses that
    // axis and the solver has to correct J1 for it.
    joints[1].origin = at(150, 100, 445);
    return joints;
}

std::vector<JointDef> turnedBaseSidewaysShoulderJoints()
{
    std::vector<JointDef> joints = sidewaysShoulderJoints();
    // The shift and the turn of 2 radians ahead of J1 show whether targets are brought into J1's
    // own frame; solving in the base frame would misplace the wrist and put J1 off.
    joints[0].origin = at(20, -30, 200, rotZ(2.0));
    return joints;
}

// J1's frame upside down, so that in it the upper arm hangs straight down at
// zero; the arm itself stands as usual.
std::vector<JointDef> upsideDownJ1Joints()
{
    std::vector<JointDef> joints = sphericalWristJoints();
    joints[0].origin = at(0, 0, 0, rotX(pi));
    // In the turned frame the height has to be negative: half a turn about x takes (150, 0, -445)
    // to (150, 0, 445). The second half turn undoes the first, so the joints from J2 on stand as
    // in the upright arm.
    joints[1].origin = at(150, 0, -445, rotX(pi));
    return joints;
}

// Fanuc-like: the elbow and the wrist joints turn about negative axes.
std::vector<JointDef> negativeElbowJoints()
{
    // At zero the J5 point lies 200 above and 640 ahead of the elbow, which makes the forearm
    // about 670.5 long beside an upper arm of 600. J6 may turn 270 degrees either way, so its
    // samples can lie beyond the half turn that a solve without a seed returns.
    return {
        {"j1", Kind::Revolute, at(0, 0, 450), Eigen::Vector3d::UnitZ(), -170 * deg, 170 * deg},
        {"j2", Kind::Revolute, at(150, 0, 0), Eigen::Vector3d::UnitY(), -90 * deg, 160 * deg},
        {"j3", Kind::Revolute, at(0, 0, 600), -Eigen::Vector3d::UnitY(), -180 * deg, 180 * deg},
        {"j4", Kind::Revolute, at(0, 0, 200), -Eigen::Vector3d::UnitX(), -190 * deg, 190 * deg},
        {"j5", Kind::Revolute, at(640, 0, 0), -Eigen::Vector3d::UnitY(), -140 * deg, 140 * deg},
        {"j6", Kind::Revolute, at(100, 0, 0), -Eigen::Vector3d::UnitX(), -270 * deg, 270 * deg},
    };
}

// The arm names become part of the test names, which GoogleTest requires to be unique within the
// suite and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Arms, SixDofRoundTrip,
                         testing::Values(ArmCase{"spherical", sphericalWristJoints()},
                                         ArmCase{"flippedAxes", flippedAxesJoints()},
                                         ArmCase{"negativeElbow", negativeElbowJoints()},
                                         ArmCase{"sidewaysShoulder", sidewaysShoulderJoints()},
                                         ArmCase{"turnedBase", turnedBaseSidewaysShoulderJoints()},
                                         ArmCase{"upsideDownJ1", upsideDownJ1Joints()}),
                         [](const auto& info) { return std::string(info.param.name); });

// Counts the configurations that solve the target; the default seed is an empty vector, which
// means no seed.
int successes(const InverseKinematics& solver, const Eigen::Isometry3d& target, const Eigen::VectorXd& seed = {})
{
    return static_cast<int>(solver.allSolutions(target, seed).size());
}

TEST(SixDofKinematics, constructionNeedsExactlySixActiveJoints)
{
    // One joint too few and one too many. The refusal comes before the table is printed, hence the
    // empty output checked below.
    for (std::size_t count : {5u, 7u}) {
        std::vector<JointDef> joints = sphericalWristJoints();
        if (count == 5)
            joints.pop_back();
        else
            joints.push_back({"j7", Kind::Revolute, at(50, 0, 0), Eigen::Vector3d::UnitZ()});
        const Arm arm = buildArm(joints);
        testing::internal::CaptureStdout();
        try {
            SixDofKinematics solver(arm.group.get());
            FAIL() << count << " joints accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Expects 6 active joints for manipulator IK solver");
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(SixDofKinematics, printsTheMeasuredAxesAndThresholds)
{
    const Arm arm = buildArm(sphericalWristJoints());
    testing::internal::CaptureStdout();
    // The error stream is watched as well: axes in the expected order must leave it empty.
    testing::internal::CaptureStderr();
    const SixDofKinematics solver(arm.group.get());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    std::istringstream lines(out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "Joint\tAxis\tOffset\tFlipped");
    const int expectedAxes[] = {2, 1, 1, 0, 1, 0};
    for (int joint = 1; joint <= 6; ++joint) {
        std::getline(lines, line);
        // Stream extraction skips the tabs. The last column is blank for an axis that is not
        // flipped, so such a line ends in a tab.
        std::istringstream fields(line);
        int number = 0;
        int axis = -1;
        double offset = 0.0;
        fields >> number >> axis >> offset;
        EXPECT_EQ(number, joint);
        EXPECT_EQ(axis, expectedAxes[joint - 1]) << line;
        EXPECT_EQ(line.back(), '\t') << "no flip expected: " << line;
    }
    // The forearm rises 115 over 795 at zero: the J3 offset, in degrees to 4 digits.
    EXPECT_NE(out.find("3\t1\t8.231\t\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Singularity Thresholds\nJ1: 100 mm\nJ2-J3: 20 deg\nJ5: 5 deg\n"), std::string::npos) << out;

    EXPECT_EQ(solver.axes(), (std::array<int, 6>{2, 1, 1, 0, 1, 0}));
    EXPECT_DOUBLE_EQ(solver.upperArmLength(), 700.0);
    EXPECT_DOUBLE_EQ(solver.forearmLength(), std::hypot(795.0, 115.0));
    // The table shows degrees rounded to four digits while offsets() holds radians: atan2(115,
    // 795) is about 0.1437, or 8.231 degrees.
    EXPECT_NEAR(solver.offsets()[2], std::atan2(115.0, 795.0), 1e-12);
}

TEST(SixDofKinematics, flippedAxesAreMarkedInTheTable)
{
    const Arm arm = buildArm(flippedAxesJoints());
    testing::internal::CaptureStdout();
    const SixDofKinematics solver(arm.group.get());
    const std::string out = testing::internal::GetCapturedStdout();
    // J1 still measures as axis 2 in the table; its reversed direction shows only in the flip
    // mark.
    EXPECT_EQ(solver.flipped(), (std::array<bool, 6>{true, false, false, true, false, true}));
    EXPECT_NE(out.find("1\t2\t0\tT\n"), std::string::npos) << out;
    // The upper arm lies forward at zero: the solver's zero has it upright.
    EXPECT_NEAR(solver.offsets()[1], -pi / 2, 1e-12);
}

TEST(SixDofKinematics, warnsAboutAxesOutOfZyyOrderThenRefusesTheArm)
{
    // J1 about x: the closed form cannot solve such an arm, so after the warning
    // the self-check at construction refuses it.
    std::vector<JointDef> joints = sphericalWristJoints();
    joints[0].axis = Eigen::Vector3d::UnitX();
    const Arm arm = buildArm(joints);
    std::string out;
    std::vector<std::string> warnings;
    std::string message;
    {
        // Messages are split by level so that the warning can be checked apart from the table. A
        // line end is added to each text to rebuild the table as it would be printed. The inner
        // block ends the handler's life before the checks run.
        rm::ScopedMessageHandler capture([&](rm::MessageLevel level, const std::string& text) {
            if (level == rm::MessageLevel::Warning)
                warnings.push_back(text);
            else
                out += text + '\n';
        });
        try {
            const SixDofKinematics solver(arm.group.get());
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
    }
    // Comparing the whole list also rules out a second warning.
    EXPECT_EQ(warnings, std::vector<std::string>{"The axes for J1-3 do not match the expected ZYY order"});
    // A reverse search from position 0 can match only at the start, so this tests a prefix: J1 is
    // listed with axis 0, the x it was given above.
    EXPECT_EQ(out.rfind("Joint\tAxis\tOffset\tFlipped\n1\t0\t", 0), 0u) << out;
    EXPECT_NE(message.find("cannot describe the arm of group 'manipulator'"), std::string::npos) << message;
}

// The flange points down at zero: J6 turns about -z, a quarter turn from J4.
std::vector<JointDef> bentWristJoints()
{
    std::vector<JointDef> joints = sphericalWristJoints();
    // J6 sits 85 below the J5 point. A quarter turn of J5 swings its axis into line with J4's x
    // axis, and the solver puts its own zero for J5 there.
    joints[5] = {"j6", Kind::Revolute, at(0, 0, -85), -Eigen::Vector3d::UnitZ(), -400 * deg, 400 * deg};
    return joints;
}

TEST(SixDofKinematics, aWristBentAtZeroSolvesAroundItsOwnZero)
{
    const Arm arm = buildArm(bentWristJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    EXPECT_NEAR(solver->offsets()[4], pi / 2, 1e-12);
    EXPECT_EQ(solver->axes()[5], 0) << "J6 measured in line with J4";

    std::mt19937 engine(13);
    int recovered = 0;
    int checked = 0;
    for (int sample = 0; sample < 200 && checked < 40; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        // Here the wrist is stretched with J5 at a quarter turn; the arm's own
        // checks do not depend on J5.
        Eigen::VectorXd armOnly = q;
        // A quarter turn satisfies the helper's J5 test, which is made for wrists that stretch at
        // 0 and pi.
        armOnly[4] = pi / 2;
        // The cosine takes the place of the usual sine because this wrist is in line with J4 at
        // plus and minus 90 degrees. The bound of 0.2 keeps J5 about 11.5 degrees away from there,
        // well past the solver's threshold of 5 degrees.
        if (std::abs(std::cos(q[4])) < 0.2 || !awayFromSixDofSingularities(arm, armOnly))
            continue;
        ++checked;
        const Eigen::Isometry3d target = arm.pose(q);
        bool foundOriginal = false;
        for (const auto& [index, solution] : solver->allSolutions(target, q)) {
            EXPECT_LT(poseError(arm.pose(solution), target), 1e-6) << index;
            foundOriginal = foundOriginal || (solution - q).cwiseAbs().maxCoeff() < 1e-6;
        }
        recovered += foundOriginal;
    }
    EXPECT_GE(checked, 20);
    // No loss is allowed: each sample that passed the filter must give back its original.
    EXPECT_EQ(recovered, checked);
}

TEST(SixDofKinematics, shoulderOffsetsBelowAHundredthCountAsNone)
{
    // The threshold applies to the size and not the sign: 0.005 is dropped to 0, while 0.02 and
    // -0.02 are both kept with their signs.
    for (const auto& [y, expected] : {std::pair{0.005, 0.0}, std::pair{0.02, 0.02}, std::pair{-0.02, -0.02}}) {
        std::vector<JointDef> joints = sphericalWristJoints();
        joints[1].origin = at(150, y, 445);
        const Arm arm = buildArm(joints);
        const auto solver = quietSolver<SixDofKinematics>(arm);
        EXPECT_DOUBLE_EQ(solver->shoulderOffset(), expected) << y;
        // The shoulder offset enters the solve as measured; J1 keeps its zero.
        EXPECT_EQ(solver->offsets()[0], 0.0);
    }
}

TEST(SixDofKinematics, wristCentreNearTheJ1AxisFailsEveryConfiguration)
{
    const Arm arm = buildArm(sphericalWristJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    // One wrist centre lies on the J1 axis and the other about 67 from it, the root of 3600 + 900,
    // so both are inside the 100 mm threshold. Close to the axis a tiny move of the wrist swings
    // J1 widely, and on it J1 has no definite value.
    for (const Eigen::Vector3d& wrist : {Eigen::Vector3d(0, 0, 1500), Eigen::Vector3d(60, 30, 1200)}) {
        Eigen::Isometry3d target = Eigen::Isometry3d::Identity();
        target.translation() = wrist;
        target.linear() = rotY(0.7);
        // Steps from the wrist centre to J6 by J6's own origin, so that the wrist centre the
        // solver works back to is the one chosen above.
        target = target * arm.joints[5]->origin;
        EXPECT_EQ(successes(*solver, target), 0) << wrist.transpose();
    }
}

TEST(SixDofKinematics, stretchedOrUnreachableArmsFail)
{
    const Arm arm = buildArm(sphericalWristJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    // The forearm in line with the upper arm.
    const double straight = -(pi / 2 - std::atan2(115.0, 795.0));
    EXPECT_EQ(successes(*solver, arm.pose(values({0.2, 0.5, straight, 0.3, 0.8, -0.2}))), 0);
    // Just bent enough, and no longer at the elbow threshold.
    EXPECT_GT(successes(*solver, arm.pose(values({0.2, 0.5, straight + 25 * deg, 0.3, 0.8, -0.2}))), 0);
    // Out of reach.
    EXPECT_EQ(successes(*solver, at(4000, 0, 500)), 0);
}

TEST(SixDofKinematics, wristWithinTheThresholdOfZeroIsRejected)
{
    const Arm arm = buildArm(sphericalWristJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    // Other arm postures bend the wrist to reach the same pose; only the branch
    // of the original, with J5 near 0, must go.
    for (double j5 : {0.0, 4 * deg, -4 * deg}) {
        const Eigen::VectorXd q = values({0.3, 0.2, -0.4, 0.5, j5, 0.7});
        const auto solutions = solver->allSolutions(arm.pose(q), q);
        ASSERT_FALSE(solutions.empty()) << "J5 " << j5;
        for (const auto& [index, solution] : solutions) {
            EXPECT_GE(std::abs(solution[4]), 5 * deg) << index;
            // J1 to J3 fix where the wrist stands, so a solution that shares them with the
            // original would be the rejected branch again, or its twin with J5 reversed, which is
            // just as close to zero.
            EXPECT_GT(turnDistance(solution.head(3), q.head(3)), 1e-6) << index;
        }
    }
    // One degree past the threshold the original must come back. With the 4 degrees tried above,
    // this brackets the 5 degree limit from both sides.
    const Eigen::VectorXd bent = values({0.3, 0.2, -0.4, 0.5, 6 * deg, 0.7});
    bool found = false;
    for (const auto& [index, solution] : solver->allSolutions(arm.pose(bent), bent))
        found = found || turnDistance(solution, bent) < 1e-9;
    EXPECT_TRUE(found);
}

TEST(SixDofKinematics, onlyTheThreeLowBitsSelectTheConfiguration)
{
    const Arm arm = buildArm(sphericalWristJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    const Eigen::Isometry3d target = arm.pose(values({0.3, 0.2, -0.4, 0.5, 0.6, 0.7}));
    // The numbers of a pair differ by 8, the fourth bit: 13 is 1101 in binary, and its three low
    // bits give 5.
    for (const auto& [low, high] : {std::pair{0u, 8u}, std::pair{5u, 13u}, std::pair{7u, 15u}}) {
        // Different starting values make sure that equal results come from the solver and not from
        // the fill.
        Eigen::VectorXd a = Eigen::VectorXd::Zero(6);
        Eigen::VectorXd b = Eigen::VectorXd::Ones(6);
        const bool solvedLow = solver->solve(target, a, low, {});
        EXPECT_EQ(solver->solve(target, b, high, {}), solvedLow);
        if (solvedLow) {
            EXPECT_EQ(a, b);
        }
    }
}

TEST(SixDofKinematics, seedsPickTheTurnOfMultiTurnJoints)
{
    const Arm arm = buildArm(sphericalWristJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    // J4 sits one turn up at about 6.78 and J6 one turn down at about -5.58, both outside the
    // range from -pi up to pi that a solve without a seed answers in here.
    const Eigen::VectorXd q = values({0.3, 0.2, -0.4, 0.5 + 2 * pi, 0.6, 0.7 - 2 * pi});
    const Eigen::Isometry3d target = arm.pose(q);

    const auto solutions = solver->allSolutions(target, {});
    ASSERT_FALSE(solutions.empty());
    for (const auto& [index, solution] : solutions) {
        EXPECT_TRUE((solution.array() >= -pi).all() && (solution.array() < pi).all()) << index;
    }
    Eigen::VectorXd out(6);
    ASSERT_TRUE(solver->nearestSolution(target, out, q));
    EXPECT_LT((out - q).cwiseAbs().maxCoeff(), 1e-9);

    // A seed beyond the last allowed turn is met as far as the limits allow.
    Eigen::VectorXd farSeed = q;
    // This asks for about 13.07. The limits stop short of that, so the answer is the highest
    // allowed turn, one below the seed at about 6.78.
    farSeed[3] = 0.5 + 4 * pi;
    ASSERT_TRUE(solver->nearestSolution(target, out, farSeed));
    EXPECT_NEAR(out[3], 0.5 + 2 * pi, 1e-9);
}

TEST(SixDofKinematics, aSolutionJustPastAHalfTurnIsFoundWithoutASeed)
{
    std::vector<JointDef> joints = sphericalWristJoints();
    // J1 may go a little past -pi. The value -3.2 used below points the same way as 3.083, but
    // that exceeds the upper limit of 0.2. The only value to return therefore lies outside the
    // usual range from -pi to pi, and the solver has to look one turn further to find it.
    joints[0].lower = -3.316;
    joints[0].upper = 0.2;
    const Arm arm = buildArm(joints);
    const auto solver = quietSolver<SixDofKinematics>(arm);
    const Eigen::VectorXd q = values({-3.2, 0.3, -0.4, 0.5, 0.8, 0.2});
    bool found = false;
    for (const auto& [index, solution] : solver->allSolutions(arm.pose(q), {}))
        found = found || (solution - q).cwiseAbs().maxCoeff() < 1e-9;
    EXPECT_TRUE(found);
}

TEST(SixDofKinematics, cloneSolvesLikeItsSourceAndPrintsAgain)
{
    const Arm arm = buildArm(flippedAxesJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    testing::internal::CaptureStdout();
    // A clone prints its table when it is made, just as a constructed solver does, so the capture
    // has to surround this call.
    const std::unique_ptr<InverseKinematics> copy = solver->clone();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Singularity Thresholds"), std::string::npos);
    ASSERT_NE(dynamic_cast<const SixDofKinematics*>(copy.get()), nullptr);
    // Both solvers refer to the same group, which therefore has to outlive the clone as well.
    EXPECT_EQ(copy->group, solver->group);

    std::mt19937 engine(5);
    for (int sample = 0; sample < 20; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        const Eigen::Isometry3d target = arm.pose(q);
        for (unsigned c = 0; c < 8; ++c) {
            Eigen::VectorXd a = Eigen::VectorXd::Zero(6);
            Eigen::VectorXd b = Eigen::VectorXd::Zero(6);
            // Random poses may be singular, so failing is a valid answer here as long as both
            // solvers agree on it.
            const bool solved = solver->solve(target, a, c, q);
            ASSERT_EQ(copy->solve(target, b, c, q), solved);
            if (solved) {
                EXPECT_EQ(a, b);
            }
        }
    }
}

// The configurations of one pose share their terms; which configuration and
// seed come first must not change any answer. Each answer is compared with the
// same solve on a cold start (another pose solved just before). J1 limits that
// cut the turned branches and wide wrist limits make J1 to J3 fail for some arms
// and pass for others, with the seed deciding the turn of the wrist.
TEST(SixDofKinematics, answersDoNotDependOnTheOrderOfConfigurationsAndSeeds)
{
    std::vector<JointDef> cut = sphericalWristJoints();
    cut[0].lower = -3.316;
    cut[0].upper = 0.2;
    std::vector<JointDef> wide = sphericalWristJoints();
    for (std::size_t i = 3; i < 6; ++i) {
        wide[i].lower = -3 * pi;
        wide[i].upper = 3 * pi;
    }
    for (const auto& joints : {cut, wide, flippedAxesJoints()}) {
        const Arm arm = buildArm(joints);
        const auto solver = quietSolver<SixDofKinematics>(arm);
        // Serves as the reference. It solves another pose before each comparison, so terms kept
        // from an earlier solve of the target cannot reach its answer.
        const auto cold = quietSolver<SixDofKinematics>(arm);
        const Eigen::Isometry3d elsewhere = arm.pose(values({0.1, 0.1, -0.1, 0.1, 0.4, 0.1}));
        std::mt19937 engine(11);
        int solved = 0;
        for (int sample = 0; sample < 40; ++sample) {
            const Eigen::VectorXd q = arm.random(engine);
            const Eigen::Isometry3d target = arm.pose(q);
            Eigen::VectorXd turned = q;
            // One turn up for J4 and one down for J6 leave the pose as it is and change only which
            // turn the seed asks for.
            turned[3] += 2 * pi;
            turned[5] -= 2 * pi;
            const std::array<const Eigen::VectorXd*, 3> seeds = {nullptr, &q, &turned};
            // Every configuration with every seed, in an order that mixes both.
            for (unsigned k = 0; k < 24; ++k) {
                // Visits each of the 24 pairs of configuration and seed once per sample. Steps of
                // 5 run through all eight configurations because 5 and 8 share no factor, and a
                // configuration comes back after 8 steps, by which time the seed index has moved
                // on by 2 modulo 3. For sample 0, k = 0, 1, 2, 3 gives configurations 0, 5, 2, 7
                // with seeds 0, 0, 1, 1.
                const unsigned c = (k * 5 + static_cast<unsigned>(sample)) % 8;
                const Eigen::VectorXd none;
                const Eigen::VectorXd& seed = seeds[(k + c) % 3] ? *seeds[(k + c) % 3] : none;
                Eigen::VectorXd a = Eigen::VectorXd::Constant(6, 7.0);
                Eigen::VectorXd b = Eigen::VectorXd::Constant(6, 7.0);
                Eigen::VectorXd ignored(6);
                cold->solve(elsewhere, ignored, c, {});
                const bool expected = cold->solve(target, b, c, seed);
                ASSERT_EQ(solver->solve(target, a, c, seed), expected) << "sample " << sample << " configuration " << c;
                if (expected) {
                    EXPECT_EQ(a, b) << "sample " << sample << " configuration " << c;
                    ++solved;
                }
            }
        }
        // This is out of 960 solves per arm; with few successes the comparison of values would
        // prove little.
        EXPECT_GT(solved, 100);
    }
}

// Limits are read from the joints on every solve: an edit under a live solver
// counts on the next solve of the same pose, both ways and without a seed.
TEST(SixDofKinematics, limitsEditedUnderALiveSolverCountOnTheSamePose)
{
    const Arm arm = buildArm(sphericalWristJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    const Eigen::VectorXd q = values({0.3, 0.2, -0.4, 0.5, 0.6, 0.7});
    const Eigen::Isometry3d target = arm.pose(q);
    const auto before = solver->allSolutions(target, {});
    ASSERT_FALSE(before.empty());

    // J2 kept within a band that none of the answers reach.
    Joint& j2 = *arm.joints[1];
    // Taken as copies, since setLimits replaces the joint's own values and these are needed to
    // restore them.
    const Eigen::VectorXd lower = j2.lowerLimits;
    const Eigen::VectorXd upper = j2.upperLimits;
    double highest = -pi;
    for (const auto& [index, solution] : before)
        highest = std::max(highest, solution[1]);
    // Leaves room for the new band, which runs from highest + 0.05 to pi: it is more than 0.05
    // wide and lies above every J2 value found before.
    ASSERT_LT(highest, pi - 0.1);
    j2.setLimits(Eigen::VectorXd::Constant(1, highest + 0.05), Eigen::VectorXd::Constant(1, pi));
    for (const auto& [index, solution] : solver->allSolutions(target, {}))
        EXPECT_TRUE(j2.isWithinLimits(0, solution[1])) << "configuration " << index << ": " << solution[1];

    // Back to the old limits from a fit that failed on a fresh pose (another
    // pose solved just before): every answer returns.
    solver->allSolutions(arm.pose(values({0.1, 0.1, -0.1, 0.1, 0.4, 0.1})), {});
    EXPECT_TRUE(solver->allSolutions(target, {}).empty());
    j2.setLimits(lower, upper);
    // The comparison is exact, so both the configurations and their values must match the first
    // solve.
    EXPECT_EQ(solver->allSolutions(target, {}), before);
}

TEST(SixDofKinematics, solvesAreTimedUnderTheSolverKey)
{
    const Arm arm = buildArm(sphericalWristJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    // The profiler is reached through one shared instance that other tests also add to, so only
    // the increase is checked. allSolutions tries eight configurations, and each try counts as one
    // solve.
    const std::uint64_t before = Profiler::instance().timing("rm::SixDofKinematics::solve").count;
    solver->allSolutions(arm.pose(values({0.3, 0.2, -0.4, 0.5, 0.6, 0.7})), {});
    EXPECT_EQ(Profiler::instance().timing("rm::SixDofKinematics::solve").count, before + 8);
}

TEST(SixDofKinematics, answersForTheGroupsBaseAndTip)
{
    const Arm arm = buildArm(sphericalWristJoints());
    const auto solver = quietSolver<SixDofKinematics>(arm);
    EXPECT_EQ(solver->baseLink(), arm.base);
    EXPECT_EQ(solver->tipLink(), arm.tip);
    EXPECT_EQ(solver->solutionCount(), 8);
    // Six joints are fully used by a six-value pose, so no joint is left to be taken from the
    // seed.
    EXPECT_EQ(solver->freeJoint(), nullptr);
    // A result vector too short for six values is refused, not overrun.
    Eigen::VectorXd small(3);
    EXPECT_FALSE(solver->solve(arm.pose(values({0.3, 0.2, -0.4, 0.5, 0.6, 0.7})), small, 0, {}));
}

// Every arm of this file on poses whose answers were recorded: the same configurations solve,
// to the same values within 1e-12, with and without a seed.
TEST(SixDofKinematics, answersAsRecordedForEveryArm)
{
    // recorded.arm is an index into this list, so its order is part of the recorded data: an arm
    // inserted before others would pair their recordings with the wrong solver.
    const std::vector<std::vector<JointDef>> arms{sphericalWristJoints(),
                                                  flippedAxesJoints(),
                                                  negativeElbowJoints(),
                                                  sidewaysShoulderJoints(),
                                                  turnedBaseSidewaysShoulderJoints(),
                                                  upsideDownJ1Joints(),
                                                  bentWristJoints()};
    // Declared before the solvers so that it is destroyed after them, as they use the groups the
    // arms hold. An arm holds its group by pointer, so growth of this vector does not move the
    // groups.
    std::vector<Arm> built;
    std::vector<std::unique_ptr<SixDofKinematics>> solvers;
    for (const auto& joints : arms) {
        built.push_back(buildArm(joints));
        solvers.push_back(quietSolver<SixDofKinematics>(built.back()));
    }
    std::size_t solutions = 0;
    for (std::size_t n = 0; n < recordedSixDofSolves.size(); ++n) {
        const RecordedSolve& recorded = recordedSixDofSolves[n];
        SCOPED_TRACE(testing::Message() << "recorded solve " << n);
        // The recording holds the upper three rows of the matrix, row by row: element (1, 3), the
        // y of the position, is number 7. The identity supplies the bottom row.
        Eigen::Isometry3d target = Eigen::Isometry3d::Identity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                target.matrix()(r, c) = recorded.target[static_cast<std::size_t>(r * 4 + c)];
        // A recording with no seed values gives an empty vector, which again stands for no seed.
        const Eigen::VectorXd seed =
            Eigen::Map<const Eigen::VectorXd>(recorded.seed.data(), static_cast<Eigen::Index>(recorded.seed.size()));
        // Walks along the recorded solutions, which must be in rising order of configuration. With
        // answers at 0, 1 and 4, the iterator waits at 4 while configurations 2 and 3 are expected
        // to fail. An entry out of order would hold it up for the rest of the loop, and the
        // configurations after it would be expected to fail too.
        auto expected = recorded.solutions.begin();
        for (unsigned c = 0; c < 8; ++c) {
            Eigen::VectorXd out(6);
            const bool solved = solvers[recorded.arm]->solve(target, out, c, seed);
            const bool wanted = expected != recorded.solutions.end() && expected->configuration == c;
            ASSERT_EQ(solved, wanted) << "configuration " << c;
            if (!wanted)
                continue;
            for (Eigen::Index i = 0; i < 6; ++i)
                EXPECT_NEAR(out[i], expected->values[static_cast<std::size_t>(i)], 1e-12) << "configuration " << c;
            ++expected;
            ++solutions;
        }
    }
    // Notices a shortened recording, which the checks inside the loop cannot see because they only
    // follow the entries that are there.
    EXPECT_EQ(solutions, 182u);
}

} // namespace
} // namespace rm::test
