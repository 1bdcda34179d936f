/*
 * Checks that mimic relations and stored group values reach the robot model and act on joint
 * positions there. A Mimic element names its leader joints by reference and holds an expression;
 * inside a world these become a record on the model joint, which rm::State evaluates when a leader
 * is set. A reference whose joint cannot be found is left out of the results but kept, so values
 * return together with the joint.
 */
#include "tree_builders.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"

#include "rm/model/joint.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

// Sets j1 to the given position and returns where j2 ends up. Each call builds a new state, so it
// shows the record as it is at that moment.
double follower(const testing::SmallArm& arm, double leader)
{
    rm::State state(&arm.world.robot());
    state.setJointPositions(arm.j1->modelJoint(), Eigen::VectorXd::Constant(1, leader));
    return state.jointPositions(arm.j2->modelJoint())[0];
}

TEST(Mimic, isAlwaysNamedMimic)
{
    testing::SmallArm arm;
    Mimic* mimic = add<Mimic>(arm.j2);
    EXPECT_FALSE(mimic->setName("other"));
    EXPECT_EQ(mimic->name(), "Mimic");
    mimic->setVariables({{arm.j1, "x"}});
    mimic->setExpression("x * 2");
    const std::unique_ptr<Element> copy = mimic->clone();
    const auto* copied = static_cast<const Mimic*>(copy.get());
    EXPECT_EQ(copied->name(), "Mimic");
    EXPECT_EQ(copied->expression(), "x * 2");
    // The copy hangs under no joint, so the stored references are compared, not the joints they
    // lead to.
    EXPECT_EQ(copied->variableReferences(), mimic->variableReferences());
}

TEST(Mimic, changesReachTheRobotModelOnlyInAWorld)
{
    testing::SmallArm arm;
    Mimic* mimic = add<Mimic>(arm.j2);
    // A link is no joint: that entry is dropped.
    mimic->setVariables({{arm.j1, "x"}, {arm.upper, "u"}});
    EXPECT_EQ(mimic->variables(), (std::map<const Joint*, std::string>{{arm.j1, "x"}}));
    mimic->setExpression("x * 2 + 0.5");
    // 1.0 * 2 + 0.5 = 2.5; the next expression replaces this one at once and gives 3.0.
    EXPECT_DOUBLE_EQ(follower(arm, 1.0), 2.5);
    mimic->setExpression("x * 3");
    EXPECT_DOUBLE_EQ(follower(arm, 1.0), 3.0);

    // This element has no joint above it, so its variables find nothing and its expression must
    // leave the arm's follower at 3.0.
    Mimic loose;
    loose.setExpression("1");
    loose.setVariables({{arm.j1, "x"}});
    EXPECT_TRUE(loose.variables().empty());
    EXPECT_DOUBLE_EQ(follower(arm, 1.0), 3.0);
}

TEST(Mimic, sharedJointsAndNamesResolveToTheFirstReference)
{
    testing::SmallArm arm;
    Joint* j3 = addJoint(arm.lower, "j3", JointType::Revolute);
    Mimic* mimic = add<Mimic>(j3);
    mimic->setVariables({{arm.j1, "by_uuid"}, {arm.j2, "by_name"}});
    // The second reference now finds its joint by the name j1, so both lead to the same joint and
    // only the first one's variable name counts.
    ASSERT_TRUE(mimic->replaceReference(ref::Base(arm.j2), ref::Base(std::string("j1"))));
    // UUID references order before name references.
    EXPECT_EQ(mimic->variables(), (std::map<const Joint*, std::string>{{arm.j1, "by_uuid"}}));

    // Two joints under one variable name: the first reference's joint reads it.
    mimic->setVariables({{arm.j1, "x"}, {arm.j2, "x"}});
    // Which of two UUID references comes first depends on their values, so the test looks it up
    // instead of expecting j1.
    const Joint* first = ref::followJoint(mimic, mimic->variableReferences().begin()->first);
    EXPECT_EQ(mimic->nameToModelJoint(), (std::map<std::string, const rm::Joint*>{{"x", first->modelJoint()}}));
}

TEST(Mimic, fromAJointWithoutRecordIsNothing)
{
    testing::SmallArm arm;
    EXPECT_EQ(Mimic::fromModelJoint(arm.j2->modelJoint(), &arm.world), nullptr);
    // Asking for a mimic must not create an empty record on the model joint as a side effect.
    EXPECT_FALSE(arm.j2->modelJoint()->mimic);
}

TEST(GroupState, pinningALeaderMovesItsFollower)
{
    testing::SmallArm arm;
    add<Mimic>(arm.j2)->setVariables({{arm.j1, "x"}});
    arm.j2->mimic()->setExpression("x");
    GroupState* state = add<GroupState>(add<Group>(&arm.world, "g"), "home");
    // Only the leader is given a value; the follower reaches 0.5 through its expression x when the
    // state is applied.
    state->setValue(arm.j1, 0.5);
    rm::State robot(&arm.world.robot());
    state->applyTo(robot);
    EXPECT_DOUBLE_EQ(robot.jointPositions(arm.j2->modelJoint())[0], 0.5);
}

TEST(GroupState, removedJointsDropOutAndComeBack)
{
    testing::SmallArm arm;
    GroupState* state = add<GroupState>(add<Group>(&arm.world, "g"), "home");
    state->setValue(arm.j1, 0.5);
    state->setValue(arm.j2, 0.25);

    // The row is noted before the removal, since the joint has to return to the same place later.
    const std::size_t row = static_cast<std::size_t>(arm.j2->indexInParent());
    std::unique_ptr<Element> removed = arm.upper->takeChild(row);
    EXPECT_EQ(state->values(), (std::map<const Joint*, double>{{arm.j1, 0.5}}));
    rm::State robot(&arm.world.robot());
    state->applyTo(robot);
    // With j2 gone the robot has a single variable, so applying the state must pass over the value
    // stored for j2.
    EXPECT_EQ(robot.positions, Eigen::VectorXd::Constant(1, 0.5));

    ASSERT_TRUE(arm.upper->insertChild(row, std::move(removed)));
    // The value 0.25 is back without being set again: it was kept while its joint was away.
    EXPECT_EQ(state->values(), (std::map<const Joint*, double>{{arm.j1, 0.5}, {arm.j2, 0.25}}));
}

} // namespace
} // namespace editor::urdf
