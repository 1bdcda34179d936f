/*
 * Checks that groups, group states and bodies stay consistent with the robot model below them
 * while the tree is edited. The tests build a small arm, hang elements into its world and then
 * read both sides: the element's own view and the rm records of the links it touches. Body moves
 * are followed by UUID, since indices shift as records leave a list.
 */
#include "tree_builders.h"

#include "urdf/body.h"
#include "urdf/group.h"
#include "urdf/group_state.h"

#include "rm/geometry/shape.h"
#include "rm/model/body.h"
#include "rm/model/link.h"
#include "rm/model/state.h"

#include <gtest/gtest.h>

namespace editor::urdf {
namespace {

using testing::add;

TEST(Group, membersAreValidatedBeforeAnyChange)
{
    testing::SmallArm arm;
    Group* group = add<Group>(&arm.world, "g");
    group->setElements({arm.j1, arm.j2});
    GroupState state("s");
    // A GroupState is no valid group member. The second call puts it behind a valid joint, so a
    // setter that stored members while checking them would lose j2 and fail the last line.
    EXPECT_THROW(group->addElement(&state), std::runtime_error);
    EXPECT_THROW(group->setElements({arm.j1, &state}), std::runtime_error);
    EXPECT_EQ(group->getJoints(), (std::vector<Joint*>{arm.j1, arm.j2}));
}

TEST(Group, jointsFromLinksAndNestedGroupsEndOnCycles)
{
    testing::SmallArm arm;
    Group* g = add<Group>(&arm.world, "g");
    Group* h = add<Group>(&arm.world, "h");
    g->setElements({arm.lower, arm.upper, h});
    h->setElements({g, arm.j1});
    // g holds h and h holds g, and j1 is reached through upper and again through h. Each joint
    // still appears once, and in chain order although lower was listed before upper.
    EXPECT_EQ(g->getJoints(), (std::vector<Joint*>{arm.j1, arm.j2}));
    EXPECT_EQ(g->rootElement(), arm.base);
    EXPECT_EQ(g->tipLink(), arm.lower);
}

TEST(GroupState, valuesFollowJointReferences)
{
    testing::SmallArm arm;
    Group* g = add<Group>(&arm.world, "g");
    GroupState* state = add<GroupState>(g, "home");
    EXPECT_EQ(state->value(arm.j1), 0.0);
    state->setValue(arm.j1, 0.5);
    state->setValue(arm.j1, 0.25);
    EXPECT_EQ(state->values().size(), 1u);
    EXPECT_EQ(state->value(arm.j1), 0.25);
    EXPECT_THROW(state->setValue(reinterpret_cast<const Joint*>(arm.upper), 1.0), std::bad_optional_access);

    rm::State robotState(&arm.world.robot());
    state->applyTo(robotState);
    EXPECT_EQ(robotState.jointPositions(arm.j1->modelJoint())[0], 0.25);

    auto copy = state->clone();
    // The clone stands outside the tree, and its one reference is held as a name.
    const auto references = static_cast<GroupState*>(copy.get())->references();
    ASSERT_EQ(references.size(), 1u);
    EXPECT_TRUE(references[0].isName());

    state->clearValue(arm.j1);
    EXPECT_TRUE(state->values().empty());
}

TEST(Body, recordsMoveBetweenLinkListsAndRenumber)
{
    testing::SmallArm arm;
    auto first = std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity());
    auto second = std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity());
    // Read before the record is moved into the tree, because the unique_ptr is empty afterwards.
    const auto secondUuid = second->uuid;
    Body* a = add<Body>(arm.base, Body::Visual, std::move(first));
    Body* b = add<Body>(arm.base, Body::Visual, std::move(second));
    EXPECT_EQ(arm.base->modelLink()->visuals.size(), 2u);
    EXPECT_EQ(b->index(), 1);

    ASSERT_TRUE(arm.upper->addChild(a));
    // Taking a out of slot 0 shifts b from 1 to 0; the UUID shows that b still reaches its own
    // record.
    EXPECT_EQ(b->index(), 0);
    EXPECT_EQ(b->record()->uuid, secondUuid);
    EXPECT_EQ(arm.upper->modelLink()->visuals.size(), 1u);

    b->setKind(Body::Collision);
    EXPECT_TRUE(arm.base->modelLink()->visuals.empty());
    EXPECT_EQ(arm.base->modelLink()->collisions.size(), 1u);
    EXPECT_FALSE(b->setName("x"));

    std::unique_ptr<Element> taken = arm.base->takeChild(static_cast<std::size_t>(b->indexInParent()));
    EXPECT_TRUE(arm.base->modelLink()->collisions.empty());
    EXPECT_EQ(static_cast<Body*>(taken.get())->record()->uuid, secondUuid);
}

} // namespace
} // namespace editor::urdf
