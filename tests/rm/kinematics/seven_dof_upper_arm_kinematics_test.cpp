/*
 * Checks the closed-form solver for the seven-axis arm by a round trip: joint values give a pose
 * through the arm model, the solver is asked for that pose, and its answers are put back through
 * the model. The second joint is the free joint, so its value comes from the seed and the solver
 * finds the other six. The fixture gives each of its tests a fresh arm and solver, while the
 * construction test builds its own arms to show which groups and free joints are refused.
 */
#include "rm/kinematics/seven_dof_upper_arm_kinematics.h"

#include "arm_models.h"

#include <gtest/gtest.h>

#include <functional>

namespace rm::test {
namespace {

// Counts matches that do not overlap, since each search resumes past the end of the last match.
// The sought text must not be empty: it would match again at the same position and the loop would
// not end.
int countLines(const std::string& text, const std::string& line)
{
    int count = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
        ++count;
    return count;
}

class SevenDofUpperArmKinematicsTest : public testing::Test
{
protected:
    // Must stay declared before the solver, which is initialized from this arm's group and its
    // second joint.
    Arm arm = buildArm(sevenAxisJoints());
    SevenDofUpperArmKinematics solver{arm.group.get(), arm.joints[1]};

    // Away from the branch points of the closed form: the elbow's circle about J1
    // crossing the wrist's, the forearm joint's circle about the elbow touching
    // the wrist's, and the wrist stretched (J6 at 0 or pi).
    bool awayFromSingularities(const Eigen::VectorXd& q) const
    {
        const Eigen::Vector3d elbow = arm.pose(q, arm.joints[3]->childLink).translation();
        const Eigen::Vector3d wrist = arm.pose(q, arm.joints[5]->childLink).translation();
        // The origin stands for the J1 axis seen from above. The cross product of the two unit
        // vectors is the sine of the angle between them, so 0.2 asks for at least about 11.5
        // degrees away from parallel. An elbow right on the axis gives a zero vector, which stays
        // zero when normalized, and the pose is dropped.
        const Eigen::Vector2d toAxis = -elbow.head<2>();
        const Eigen::Vector2d toWrist = (wrist - elbow).head<2>();
        const double crossing = std::abs(toAxis.normalized().x() * toWrist.normalized().y()
                                         - toAxis.normalized().y() * toWrist.normalized().x());
        return crossing > 0.2 && std::abs(std::sin(q[3])) > 0.2 && std::abs(std::sin(q[5])) > 0.2;
    }
};

TEST_F(SevenDofUpperArmKinematicsTest, everySolutionReachesThePoseAndOneIsTheOriginal)
{
    std::mt19937 engine(23);
    int checked = 0;
    for (int sample = 0; sample < 400 && checked < 100; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        if (!awayFromSingularities(q))
            continue;
        ++checked;
        const Eigen::Isometry3d target = arm.pose(q);
        bool foundOriginal = false;
        // The seed carries the free joint's true value, so the original has to be among the
        // answers.
        for (const auto& [index, solution] : solver.allSolutions(target, q)) {
            EXPECT_LT(poseError(arm.pose(solution), target), 1e-6) << "configuration " << index;
            EXPECT_DOUBLE_EQ(solution[1], q[1]) << "the free joint keeps the seed's value";
            foundOriginal = foundOriginal || (solution - q).cwiseAbs().maxCoeff() < 1e-6;
        }
        EXPECT_TRUE(foundOriginal) << "sample " << sample << " q " << q.transpose();
    }
    // Keeps the filter from emptying the test unnoticed.
    EXPECT_GE(checked, 50);
}

TEST_F(SevenDofUpperArmKinematicsTest, withoutASeedTheFreeJointIsTakenAtZeroWithAWarningPerSolve)
{
    // The second value is zero because that is what the solver takes without a seed; with another
    // value the original could not be expected back. The six-value seed holds 0.7 in that place,
    // so reading it would show in solution[1].
    const Eigen::VectorXd q = values({0.4, 0.0, 0.5, 1.1, -0.7, 0.9, 0.3});
    const Eigen::Isometry3d target = arm.pose(q);
    // A seed that does not hold seven values counts as none: it is never read.
    for (const Eigen::VectorXd& seed : {Eigen::VectorXd(), values({0.1, 0.7, 0.2, 0.3, 0.4, 0.5})}) {
        testing::internal::CaptureStdout();
        const auto solutions = solver.allSolutions(target, seed);
        const std::string out = testing::internal::GetCapturedStdout();
        // allSolutions tries the eight configurations one by one, and each try warns.
        EXPECT_EQ(countLines(out, "Warning no free joint value available\n"), 8) << out;
        bool foundOriginal = false;
        for (const auto& [index, solution] : solutions) {
            EXPECT_EQ(solution[1], 0.0) << index;
            EXPECT_LT(poseError(arm.pose(solution), target), 1e-6) << index;
            foundOriginal = foundOriginal || turnDistance(solution, q) < 1e-6;
        }
        EXPECT_TRUE(foundOriginal);
    }
}

TEST_F(SevenDofUpperArmKinematicsTest, theLowestBitChoosesTheOtherElbowCrossing)
{
    const Eigen::VectorXd q = values({0.4, 0.6, 0.5, 1.1, -0.7, 0.9, 0.3});
    const Eigen::Isometry3d target = arm.pose(q);
    Eigen::VectorXd first(7);
    Eigen::VectorXd second(7);
    ASSERT_TRUE(solver.solve(target, first, 0, q));
    ASSERT_TRUE(solver.solve(target, second, 1, q));
    EXPECT_GT(std::abs(first[0] - second[0]), 1e-3);
    EXPECT_EQ(first[1], second[1]);
}

TEST_F(SevenDofUpperArmKinematicsTest, aWristPointOutOfTheElbowsReachFailsEveryConfiguration)
{
    const Eigen::VectorXd seed = values({0.4, 0.6, 0.5, 1.1, -0.7, 0.9, 0.3});
    // Higher above the elbow than the elbow-to-wrist length, and too far out.
    EXPECT_TRUE(solver.allSolutions(at(0, 0, 3000), seed).empty());
    EXPECT_TRUE(solver.allSolutions(at(2000, 0, 800), seed).empty());
}

TEST_F(SevenDofUpperArmKinematicsTest, measuresTheForearmAndAnswersForItsJoints)
{
    EXPECT_DOUBLE_EQ(solver.wristLength(), 250.0);
    EXPECT_DOUBLE_EQ(solver.elbowToWristLength(), std::hypot(160.0, 250.0));
    EXPECT_EQ(solver.freeIndex(), 1u);
    EXPECT_EQ(solver.freeJoint(), arm.joints[1]);
    EXPECT_EQ(solver.baseLink(), arm.base);
    EXPECT_EQ(solver.tipLink(), arm.tip);
    EXPECT_EQ(solver.solutionCount(), 8);

    const std::unique_ptr<InverseKinematics> copy = solver.clone();
    const auto* seven = dynamic_cast<const SevenDofUpperArmKinematics*>(copy.get());
    ASSERT_NE(seven, nullptr);
    EXPECT_EQ(seven->freeJoint(), arm.joints[1]);
    const Eigen::VectorXd q = values({0.4, 0.6, 0.5, 1.1, -0.7, 0.9, 0.3});
    EXPECT_EQ(copy->allSolutions(arm.pose(q), q), solver.allSolutions(arm.pose(q), q));

    Eigen::VectorXd small(6);
    EXPECT_FALSE(solver.solve(arm.pose(q), small, 0, q));
}

TEST(SevenDofUpperArmKinematics, constructionNeedsSixJointsBesideAnActiveFreeJoint)
{
    const Arm arm = buildArm(sevenAxisJoints());
    // Same definitions and names as the first arm but separate joint objects, so a free joint has
    // to be matched by identity, not by name.
    const Arm other = buildArm(sevenAxisJoints());
    // Turns a construction into the text of its std::runtime_error; an exception of another type
    // passes through and fails the test.
    auto message = [](const std::function<void()>& build) {
        try {
            build();
        } catch (const std::runtime_error& error) {
            return std::string(error.what());
        }
        return std::string("no exception");
    };
    const std::string count = "there are not six active joints in the seven-dof solver";
    // Seven joints and a free joint that is not one of them, or none at all.
    EXPECT_EQ(message([&] { SevenDofUpperArmKinematics s(arm.group.get(), other.joints[1]); }), count);
    EXPECT_EQ(message([&] { SevenDofUpperArmKinematics s(arm.group.get(), nullptr); }), count);

    // Six joints and a free joint outside the group would need a seventh output.
    std::vector<JointDef> six = sevenAxisJoints();
    six.pop_back();
    const Arm short6 = buildArm(six);
    // No joint of the group matches the free joint, so six remain and the count is right; a second
    // check has to catch this case.
    const std::string outside = message([&] { SevenDofUpperArmKinematics s(short6.group.get(), other.joints[6]); });
    EXPECT_NE(outside.find("is not one of the active joints"), std::string::npos) << outside;

    // Eight joints leave seven besides the free joint.
    std::vector<JointDef> eight = sevenAxisJoints();
    eight.push_back({"j8", Kind::Revolute, at(0, 0, 50), Eigen::Vector3d::UnitX()});
    const Arm long8 = buildArm(eight);
    EXPECT_EQ(message([&] { SevenDofUpperArmKinematics s(long8.group.get(), long8.joints[1]); }), count);

    testing::internal::CaptureStdout();
    SevenDofUpperArmKinematics quiet(arm.group.get(), arm.joints[1]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(quiet.freeIndex(), 1u);

    // The closed form needs the upper arm's pitch as the free joint: with j3
    // free, the poses of the arm do not solve back to their joint values.
    testing::internal::CaptureStdout();
    // Six joints remain beside j3, so the count is right and the refusal comes from the later
    // check of the arm's geometry, which prints nothing.
    const std::string refused = message([&] { SevenDofUpperArmKinematics s(arm.group.get(), arm.joints[2]); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(refused.find("cannot describe the arm of group 'manipulator'"), std::string::npos) << refused;
}

} // namespace
} // namespace rm::test
