/*
 * Exercises the behaviour that solvers inherit, such as listing branches, choosing the nearest one
 * and naming the configuration of a state, on a planar arm whose answers can be worked out by
 * hand. One small solver supplies real branches, while another never succeeds and so exposes the
 * defaults of the base class. The fixture builds the matching world, and its forward kinematics
 * produce the targets that the solver has to invert. Later tests change joint limits, hand a
 * solver to the group so that a state can use it, and compare a clone with its source. The last
 * test pins the preset singularity thresholds.
 */
#include "rm/kinematics/inverse_kinematics.h"

#include "rm/model/joint_group.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <numbers>

namespace rm {
namespace {

constexpr double pi = std::numbers::pi;

// Planar two-link arm (unit links along x, joints about z): two elbow branches,
// configuration 0 elbow-down (second angle >= 0), 1 elbow-up.
class PlanarArmKinematics : public ManipulatorKinematics
{
public:
    // The count is a parameter so that a test can pass -1 and see what the base class does with
    // it. The thresholds are not read by solve.
    explicit PlanarArmKinematics(const JointGroup* group, int count = 2)
        : ManipulatorKinematics(group, SingularityThresholds::sevenDofDefault()), count(count)
    {}
    std::unique_ptr<InverseKinematics> clone() const override
    {
        // The thresholds need not be passed on, because the constructor sets the same ones again.
        return std::make_unique<PlanarArmKinematics>(group, count);
    }
    int solutionCount() const override { return count; }
    // Like the solvers that place the group's last link.
    const Link* tipLink() const override { return group->links.back(); }
    // The seed is ignored. For the target (1, 1) the cosine is (2 - 2) / 2 = 0: configuration 0
    // gives q2 = pi/2 and q1 = pi/4 - pi/4 = 0, configuration 1 gives q2 = -pi/2 and q1 = pi/4 +
    // pi/4 = pi/2.
    bool solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
               const Eigen::VectorXd&) const override
    {
        // The tip link sits one unit beyond the second joint.
        const double x = target.translation().x();
        const double y = target.translation().y();
        // Law of cosines for two unit links: the squared distance is 2 + 2 cos(q2). A result
        // outside [-1, 1] means the target is out of reach, and acos would return NaN for it.
        const double cosine = (x * x + y * y - 2.0) / 2.0;
        if (configuration > 1 || cosine < -1.0 || cosine > 1.0)
            return false;
        const double q2 = (configuration == 0 ? 1.0 : -1.0) * std::acos(cosine);
        // The direction to the tip minus the angle between that direction and the first link. The
        // sine carries the sign of the elbow, so the same line serves both branches.
        const double q1 = std::atan2(y, x) - std::atan2(std::sin(q2), 1.0 + std::cos(q2));
        // The output is written before the limits are checked, so it may hold a rejected branch
        // when the result is false. Callers have to go by the return value.
        out[0] = q1;
        out[1] = q2;
        return joints()[0]->isWithinLimits(0, q1) && joints()[1]->isWithinLimits(0, q2);
    }

    int count;
};

// Leaves base and tip to the manipulator base class.
class NoSolutions : public ManipulatorKinematics
{
public:
    using ManipulatorKinematics::ManipulatorKinematics;
    std::unique_ptr<InverseKinematics> clone() const override
    {
        return std::make_unique<NoSolutions>(group, thresholds);
    }
    bool solve(const Eigen::Isometry3d&, Eigen::Ref<Eigen::VectorXd>, unsigned, const Eigen::VectorXd&) const override
    {
        return false;
    }
};

// The world owns the links, joints and group. The raw pointers below are what it hands back on
// adding them, and they are valid as long as the world is.
class InverseKinematicsTest : public ::testing::Test
{
protected:
    InverseKinematicsTest()
    {
        a = world.addLink(std::make_unique<Link>("a"));
        b = world.addLink(std::make_unique<Link>("b"));
        tip = world.addLink(std::make_unique<Link>("tip"));
        j1 = world.addJoint(std::make_unique<RevoluteJoint>("j1"));
        j1->setParentLink(world.rootLink);
        j1->setChildLink(a);
        j2 = world.addJoint(std::make_unique<RevoluteJoint>("j2"));
        // This origin and the flange's give the two unit link lengths that the formula in
        // PlanarArmKinematics::solve takes for granted. Changing either one makes its answers
        // wrong.
        j2->origin.translation() = Eigen::Vector3d(1, 0, 0);
        j2->setParentLink(a);
        j2->setChildLink(b);
        Joint* flange = world.addJoint(std::make_unique<FixedJoint>("flange"));
        flange->origin.translation() = Eigen::Vector3d(1, 0, 0);
        flange->setParentLink(b);
        flange->setChildLink(tip);
        group = world.addGroup(std::make_unique<JointGroup>("arm"));
        group->addMember(Chain{world.rootLink, tip});
    }

    Eigen::Isometry3d tipPose(double q1, double q2) const
    {
        // Works on a state of its own, so asking for a target does not move the state a test is
        // looking at. Two values suffice because the flange is fixed.
        State state(&world);
        state.setPositions(Eigen::Vector2d(q1, q2));
        return state.linkTransform(tip);
    }

    World world{"planar"};
    Link* a;
    Link* b;
    Link* tip;
    Joint* j1;
    Joint* j2;
    JointGroup* group;
};

TEST_F(InverseKinematicsTest, manipulatorBaseAndTipComeFromTheActiveJoints)
{
    // Three different values, so that a mix-up in the order of the fields would show.
    const SingularityThresholds thresholds{1.0, 2.0, 3.0};
    NoSolutions solver(group, thresholds);
    EXPECT_EQ(solver.group, group);
    EXPECT_EQ(solver.thresholds.j23Angle, 2.0);
    // The fixed flange is not active, so the tip is the second joint's child.
    EXPECT_EQ(solver.joints(), (std::vector<const Joint*>{j1, j2}));
    EXPECT_EQ(solver.baseLink(), world.rootLink);
    EXPECT_EQ(solver.tipLink(), b);
    EXPECT_EQ(solver.freeJoint(), nullptr);
    // Without an override the count is -1. No branch is then enumerated, and the state below gets
    // no configuration either.
    EXPECT_EQ(solver.solutionCount(), -1);
    EXPECT_TRUE(solver.allSolutions(Eigen::Isometry3d::Identity(), Eigen::VectorXd()).empty());
    State state(&world);
    EXPECT_EQ(solver.configuration(state), -1);
}

TEST_F(InverseKinematicsTest, allSolutionsListsEveryValidBranch)
{
    PlanarArmKinematics solver(group);
    const Eigen::Isometry3d target = tipPose(0.3, 0.8);
    const auto branches = solver.allSolutions(target, Eigen::VectorXd());
    ASSERT_EQ(branches.size(), 2u);
    EXPECT_TRUE(branches.at(0).isApprox(Eigen::Vector2d(0.3, 0.8), 1e-12));
    // The other branch mirrors the elbow about the line to the tip. With equal links that line
    // points at 0.3 + 0.8 / 2 = 0.7, so this branch is 1.1 and -0.8.
    EXPECT_NEAR(branches.at(1)[1], -0.8, 1e-12);

    // Out of reach: no branch, and a count of -1 enumerates nothing.
    EXPECT_TRUE(solver.allSolutions(Eigen::Isometry3d(Eigen::Translation3d(5, 0, 0)), Eigen::VectorXd()).empty());
    PlanarArmKinematics none(group, -1);
    EXPECT_TRUE(none.allSolutions(target, Eigen::VectorXd()).empty());
    // The sevens are markers: finding them afterwards proves that a failed search writes nothing.
    Eigen::VectorXd out = Eigen::Vector2d(7.0, 7.0);
    EXPECT_FALSE(none.nearestSolution(target, out, Eigen::Vector2d::Zero()));
    EXPECT_EQ(out, Eigen::Vector2d(7.0, 7.0));
}

TEST_F(InverseKinematicsTest, nearestSolutionPicksTheClosestBranchAndTheLowerIndexOnTies)
{
    PlanarArmKinematics solver(group);
    const Eigen::Isometry3d target = tipPose(0.3, 0.8);
    const auto branches = solver.allSolutions(target, Eigen::VectorXd());
    Eigen::VectorXd out(2);
    // Seeding with the branch itself makes its distance zero. Asking for branch 1 first shows that
    // the search does not just return the first one it finds.
    ASSERT_TRUE(solver.nearestSolution(target, out, branches.at(1)));
    EXPECT_TRUE(out.isApprox(branches.at(1)));
    ASSERT_TRUE(solver.nearestSolution(target, out, branches.at(0)));
    EXPECT_TRUE(out.isApprox(branches.at(0)));

    // Straight arm: both branches coincide, so the distance ties.
    const Eigen::Isometry3d straight = tipPose(0.2, 0.0);
    ASSERT_TRUE(solver.nearestSolution(straight, out, Eigen::Vector2d(0.2, 0.0)));
    // The tolerance is loose because acos is steep near 1: a rounding error of 1e-16 in the cosine
    // already moves the angle by about 1.5e-8.
    EXPECT_NEAR(out[1], 0.0, 1e-7);

    // Nothing in reach leaves the output as it was.
    out << 4.0, 4.0;
    EXPECT_FALSE(solver.nearestSolution(Eigen::Isometry3d(Eigen::Translation3d(5, 0, 0)), out, out));
    EXPECT_EQ(out, Eigen::Vector2d(4.0, 4.0));
}

TEST_F(InverseKinematicsTest, limitsRejectABranch)
{
    // The range from 0 to pi keeps the branch with 0.8 and rejects the one with -0.8. The vectors
    // have one entry because a revolute joint has one degree of freedom.
    j2->setLimits(Eigen::VectorXd::Constant(1, 0.0), Eigen::VectorXd::Constant(1, pi));
    PlanarArmKinematics solver(group);
    const auto branches = solver.allSolutions(tipPose(0.3, 0.8), Eigen::VectorXd());
    ASSERT_EQ(branches.size(), 1u);
    EXPECT_EQ(branches.begin()->first, 0);
}

TEST_F(InverseKinematicsTest, configurationMatchesTheCurrentPositions)
{
    PlanarArmKinematics solver(group);
    State state(&world);
    state.setPositions(Eigen::Vector2d(0.3, -0.8));
    EXPECT_EQ(solver.configuration(state), 1);
    state.setPositions(Eigen::Vector2d(0.3, 0.8));
    EXPECT_EQ(solver.configuration(state), 0);
    // Straight arm: both branches match, the lower index wins.
    state.setPositions(Eigen::Vector2d(0.3, 0.0));
    EXPECT_EQ(solver.configuration(state), 0);
    // Outside the limits no branch is valid.
    j2->setLimits(Eigen::VectorXd::Constant(1, 0.0), Eigen::VectorXd::Constant(1, pi));
    // The limits reject branch 1. Branch 0 still reaches this pose with -0.5 and 0.8, but those
    // are not the state's positions, so nothing matches.
    state.setPositions(Eigen::Vector2d(0.3, -0.8));
    EXPECT_EQ(solver.configuration(state), -1);
}

TEST_F(InverseKinematicsTest, stateSetFromInverseKinematicsPlacesTheTip)
{
    // The group takes ownership of the solver, and the state finds it there when asked to solve
    // for the group's tip.
    group->setKinematics(std::make_unique<PlanarArmKinematics>(group));
    State state(&world);
    state.setPositions(Eigen::Vector2d(0.1, -0.5));
    const Eigen::Isometry3d goal = tipPose(0.4, -0.9);
    ASSERT_TRUE(state.setFromInverseKinematics(group, tip, goal));
    EXPECT_TRUE(state.linkTransform(tip).isApprox(goal, 1e-12));
    // The goal can also be reached with -0.5 and 0.9. The negative angle shows that the branch
    // nearer to the starting positions 0.1 and -0.5 was taken.
    EXPECT_LT(state.positions[1], 0.0);
}

TEST_F(InverseKinematicsTest, cloneSolvesAlike)
{
    PlanarArmKinematics solver(group);
    const std::unique_ptr<InverseKinematics> copy = solver.clone();
    EXPECT_EQ(copy->group, group);
    // Bent to both sides, so either branch gets to be the one that produced the target.
    for (double q2 : {-1.2, -0.3, 0.4, 1.9}) {
        const Eigen::Isometry3d target = tipPose(0.5, q2);
        const auto expected = solver.allSolutions(target, Eigen::VectorXd());
        const auto actual = copy->allSolutions(target, Eigen::VectorXd());
        ASSERT_EQ(expected.size(), actual.size());
        for (const auto& [index, values] : expected)
            EXPECT_EQ(actual.at(index), values);
    }
}

TEST(SingularityThresholdsTest, familyDefaults)
{
    constexpr double degree = pi / 180.0;
    EXPECT_EQ(SingularityThresholds::sixDofDefault().j1Distance, 100.0);
    // The angles are stored in radians. They are compared within a few units in the last place,
    // since converting from degrees can round differently, while the distances must match exactly.
    EXPECT_DOUBLE_EQ(SingularityThresholds::sixDofDefault().j23Angle, 20 * degree);
    EXPECT_DOUBLE_EQ(SingularityThresholds::sixDofDefault().j5Angle, 5 * degree);
    EXPECT_EQ(SingularityThresholds::offsetWristDefault().j1Distance, 50.0);
    EXPECT_EQ(SingularityThresholds::universalRobotDefault().j1Distance, 200.0);
    EXPECT_EQ(SingularityThresholds::sevenDofDefault().j5Angle, 0.0);
}

} // namespace
} // namespace rm
