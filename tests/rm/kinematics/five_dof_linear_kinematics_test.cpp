/*
 * Takes joint values through the arm model to a tool pose, lets the five-axis gantry solver turn
 * that pose back into joint values, and compares the poses and values at both ends. Random samples
 * run this round trip on two gantry layouts. Fixed poses then pin down how the two wrist
 * configurations relate, what a linear limit does, the joint count the constructor demands, and
 * that a clone answers like its source. The arm is built before the solver in each test, because
 * the solver is handed a plain pointer to the arm's group.
 */
#include "rm/kinematics/five_dof_linear_kinematics.h"

#include "rm/util/profiler.h"

#include "arm_models.h"

#include <gtest/gtest.h>

namespace rm::test {
namespace {

// Five axes fix the tool point and the tool axis; the turn about the tool axis
// follows from them.
double toolError(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b)
{
    // Takes the largest single component of either difference, so one tolerance covers both the
    // tool point, in length units, and the tool axis, a unit vector without units.
    return std::max((a.translation() - b.translation()).cwiseAbs().maxCoeff(),
                    (a.linear().col(2) - b.linear().col(2)).cwiseAbs().maxCoeff());
}

std::vector<JointDef> raisedGantryJoints()
{
    // Replaces the first joint's origin and nothing else. A solver that left this offset out would
    // miss the tool point by up to 500 in one component, far beyond the 1e-6 allowed.
    std::vector<JointDef> joints = gantryJoints();
    joints[0].origin = at(500, 300, 100);
    return joints;
}

class FiveDofRoundTrip : public testing::TestWithParam<ArmCase>
{};

TEST_P(FiveDofRoundTrip, everySolutionReachesTheToolAndOneIsTheOriginal)
{
    const Arm arm = buildArm(GetParam().joints);
    const FiveDofLinearKinematics solver(arm.group.get(), SingularityThresholds{});
    // The fixed seed repeats the same samples in every run. Up to 200 draws are made to collect
    // 100 usable ones.
    std::mt19937 engine(41);
    int checked = 0;
    for (int sample = 0; sample < 200 && checked < 100; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        // With A at 0 the tool axis lies along C and C is undetermined.
        if (std::abs(q[4]) < 5 * deg)
            continue;
        ++checked;
        const Eigen::Isometry3d target = arm.pose(q);
        bool foundOriginal = false;
        for (const auto& [index, solution] : solver.allSolutions(target, {})) {
            EXPECT_LT(toolError(arm.pose(solution), target), 1e-6) << "configuration " << index;
            if (turnDistance(solution, q) < 1e-6) {
                foundOriginal = true;
                // The full orientation is demanded only of the solution that equals the original
                // joint values. Other solutions may leave the tool turned about its own axis, so
                // they are held to toolError alone.
                EXPECT_LT(poseError(arm.pose(solution), target), 1e-6);
            }
        }
        EXPECT_TRUE(foundOriginal) << "sample " << sample << " q " << q.transpose();
    }
    // Keeps the test from passing on hardly any samples if the skip above starts to drop too many.
    EXPECT_GE(checked, 80);
}

INSTANTIATE_TEST_SUITE_P(Gantries, FiveDofRoundTrip,
                         testing::Values(ArmCase{"atTheBase", gantryJoints()},
                                         ArmCase{"raisedFirstAxis", raisedGantryJoints()}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FiveDofLinearKinematics, theTwoConfigurationsMirrorTheWrist)
{
    const Arm arm = buildArm(gantryJoints());
    const FiveDofLinearKinematics solver(arm.group.get(), SingularityThresholds{});
    const Eigen::VectorXd q = values({1200, 150, 300, 0.7, 0.6});
    const Eigen::Isometry3d target = arm.pose(q);

    Eigen::VectorXd first(5);
    Eigen::VectorXd second(5);
    Eigen::VectorXd third(5);
    ASSERT_TRUE(solver.solve(target, first, 0, {}));
    ASSERT_TRUE(solver.solve(target, second, 1, {}));
    ASSERT_TRUE(solver.solve(target, third, 2, {}));
    EXPECT_LT((first - q).cwiseAbs().maxCoeff(), 1e-9);
    // C differs by half a turn in either direction. The remainder may come out as pi or -pi, so
    // its size is compared. Half a turn of C together with a negated A points the tool axis the
    // same way again.
    EXPECT_NEAR(std::abs(std::remainder(second[3] - first[3], 2 * pi)), pi, 1e-9);
    EXPECT_NEAR(second[4], -first[4], 1e-9);
    // Configuration 2 lies past the two that solutionCount reports, yet it succeeds with exactly
    // the values of configuration 0.
    EXPECT_EQ(third, first);

    // The seed plays no part.
    Eigen::VectorXd seeded(5);
    // The seed sits a whole turn further on C, at 0.7 + 2 pi. A solver that moved towards its seed
    // would return that value instead of 0.7.
    ASSERT_TRUE(solver.solve(target, seeded, 0, values({0, 0, 0, 0.7 + 2 * pi, 0.6})));
    EXPECT_EQ(seeded, first);
}

TEST(FiveDofLinearKinematics, aLinearValueBeyondItsLimitFails)
{
    const Arm arm = buildArm(gantryJoints());
    const FiveDofLinearKinematics solver(arm.group.get(), SingularityThresholds{});
    Eigen::Isometry3d target = arm.pose(values({2900, 150, 300, 0.7, 0.6}));
    EXPECT_EQ(solver.allSolutions(target, {}).size(), 2u);
    // The shift leaves the orientation alone, so the linear axes would have to make up all 500,
    // and neither configuration can.
    target.translation().x() += 500;
    EXPECT_TRUE(solver.allSolutions(target, {}).empty());
}

TEST(FiveDofLinearKinematics, constructionNeedsExactlyFiveActiveJoints)
{
    // One joint too few and one too many. The extra revolute joint goes in ahead of the last
    // entry, so the arm still ends in the same joint.
    for (std::size_t count : {4u, 6u}) {
        std::vector<JointDef> joints = gantryJoints();
        if (count == 4)
            joints.erase(joints.begin() + 4);
        else
            joints.insert(joints.end() - 1, {"b", Kind::Revolute, at(0, 0, -50), Eigen::Vector3d::UnitY()});
        const Arm arm = buildArm(joints);
        try {
            FiveDofLinearKinematics solver(arm.group.get(), SingularityThresholds{});
            // FAIL returns from the test function, so after a failure here the remaining count is
            // not tried.
            FAIL() << count << " joints accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Five-dof linear solver requires 5 joints");
        }
    }
}

TEST(FiveDofLinearKinematics, answersForTheGroupsTipAndTimesItsSolves)
{
    const Arm arm = buildArm(gantryJoints());
    const FiveDofLinearKinematics solver(arm.group.get(), SingularityThresholds{100.0, 0.1, 0.2});
    EXPECT_EQ(solver.tipLink(), arm.tip);
    EXPECT_EQ(solver.tipLink()->name, "tool_link");
    EXPECT_EQ(solver.baseLink(), arm.base);
    EXPECT_EQ(solver.solutionCount(), 2);

    const std::unique_ptr<InverseKinematics> copy = solver.clone();
    // The cast to a reference throws if the clone is not a ManipulatorKinematics, which fails the
    // test. The distance of 100 given to the source shows that the thresholds travel with the
    // clone.
    EXPECT_EQ(dynamic_cast<const ManipulatorKinematics&>(*copy).thresholds.j1Distance, 100.0);

    // The profiler is one instance shared by the whole process, so only the increase counts. Two
    // calls of allSolutions with two configurations each make four solves.
    const std::uint64_t before = Profiler::instance().timing("rm::FiveDofLinearKinematics::solve").count;
    const Eigen::Isometry3d target = arm.pose(values({1200, 150, 300, 0.7, 0.6}));
    EXPECT_EQ(copy->allSolutions(target, {}), solver.allSolutions(target, {}));
    EXPECT_EQ(Profiler::instance().timing("rm::FiveDofLinearKinematics::solve").count, before + 4);
}

} // namespace
} // namespace rm::test
