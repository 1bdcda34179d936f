/*
 * Checks named sets of joint values: storing them by joint, writing them into a State, laying them
 * out as a group vector and comparing them. The tests share a fixture with three revolute joints
 * in series, gathered into one group before each test. Equality between two sets has a relative
 * tolerance, while matching a set against a State rejects even a difference of 1e-9.
 */
#include "rm/model/group_state.h"

#include "rm/model/joint_group.h"
#include "rm/model/state.h"
#include "test_robot.h"

#include <gtest/gtest.h>

namespace rm {
namespace {

using test::addJoint;
using test::addLink;
using test::isApprox;
using test::translation;

class GroupStateTest : public ::testing::Test
{
protected:
    // Members initialise in declaration order, so the world must stay above the links and the
    // links above the joints that connect them.
    World world{"robot"};
    Link* a = addLink(world, "a");
    Link* b = addLink(world, "b");
    Link* c = addLink(world, "c");
    RevoluteJoint* j1 = addJoint<RevoluteJoint>(world, "j1", world.rootLink, a, translation(0, 0, 1));
    RevoluteJoint* j2 = addJoint<RevoluteJoint>(world, "j2", a, b, translation(1, 0, 0));
    RevoluteJoint* j3 = addJoint<RevoluteJoint>(world, "j3", b, c, translation(1, 0, 0));
    JointGroup group{"arm"};

    void SetUp() override { group.addMember(Chain{world.rootLink, c}); }

    static Eigen::VectorXd v(double x) { return Eigen::VectorXd::Constant(1, x); }
};

TEST_F(GroupStateTest, storesValuesPerJoint)
{
    GroupState state(&group, "home");
    EXPECT_EQ(state.group, &group);
    EXPECT_EQ(state.name, "home");
    EXPECT_FALSE(state.hasJointValues(j1));
    EXPECT_EQ(state.jointValues(j1).size(), 0);
    state.setJointValues(j1, v(0.5));
    // A second set replaces the first, and two values are accepted although j1 is a one-variable
    // joint.
    state.setJointValues(j1, Eigen::Vector2d(0.1, 0.2));
    EXPECT_EQ(state.jointValues(j1), Eigen::Vector2d(0.1, 0.2));
    EXPECT_EQ(state.values().size(), 1u);
    EXPECT_EQ(state.removeJointValues(j1), 1u);
    EXPECT_EQ(state.removeJointValues(j1), 0u);

    GroupState copy = state;
    EXPECT_EQ(copy.group, &group);
}

TEST_F(GroupStateTest, applyWritesEveryJointAndUpdatesPoses)
{
    GroupState home(&group, "home");
    home.setJointValues(j3, v(-0.4));
    home.setJointValues(j1, v(0.3));
    State state(&world);
    home.apply(state);
    EXPECT_EQ(state.groupPositions(&group), Eigen::Vector3d(0.3, 0.0, -0.4));
    // The reference computes its poses from the same positions, so agreement shows that apply
    // refreshed the transforms too.
    State reference(&world, state.positions);
    EXPECT_TRUE(isApprox(state.linkTransform(c), reference.linkTransform(c)));
    EXPECT_TRUE(home.matches(state));
    state.setJointPosition(j3, 0, -0.4 + 1e-9);
    EXPECT_FALSE(home.matches(state));
}

TEST_F(GroupStateTest, groupPositionsUseTheActiveLayout)
{
    j2->setMimic(j1, 1.0, 0.0);
    // SetUp built the group before j2 became a mimic, so the active list has to be recomputed.
    group.refreshActiveJoints();
    GroupState home(&group, "home");
    home.setJointValues(j3, v(0.7));
    home.setJointValues(j2, v(9.0));
    // Active joints fill the front: j1 has no stored value and gives 0, j3 gives 0.7. The 9.0
    // stored for the mimic j2 appears nowhere, and the last slot stays 0.
    EXPECT_EQ(home.groupPositions(), Eigen::Vector3d(0.0, 0.7, 0.0));
}

TEST_F(GroupStateTest, equalityIsRelativeAndPerJoint)
{
    GroupState first(&group, "a");
    GroupState second(&group, "b");
    first.setJointValues(j1, v(1.0));
    second.setJointValues(j1, v(1.0 + 1e-6));
    EXPECT_TRUE(first == second);
    second.setJointValues(j1, v(1.001));
    EXPECT_FALSE(first == second);

    // Same number of joints, different joints.
    GroupState third(&group, "c");
    third.setJointValues(j2, v(1.0));
    EXPECT_FALSE(first == third);

    // Zero only equals zero.
    first.setJointValues(j1, v(0.0));
    // The tolerance scales with the values, so next to zero it leaves no room even for 1e-100.
    second.setJointValues(j1, v(1e-100));
    EXPECT_FALSE(first == second);
    second.setJointValues(j1, v(0.0));
    EXPECT_TRUE(first == second);

    // Vectors of different lengths are unequal, not compared past the end.
    second.setJointValues(j1, Eigen::Vector2d(0.0, 0.0));
    EXPECT_FALSE(first == second);
    EXPECT_FALSE(approximatelyEqual(v(1.0), Eigen::Vector2d(1.0, 0.0), 1e-4));

    State state(&world);
    GroupState longer(&group, "long");
    longer.setJointValues(j1, Eigen::Vector2d(0.0, 0.0));
    EXPECT_FALSE(longer.matches(state));
}

} // namespace
} // namespace rm
