/*
 * Checks the table that says which pairs of a robot's links are tested for collision, with 1 for a
 * checked pair and 0 for one left out. Rows and columns follow the links' indices in their world,
 * so nearly every test builds its own Chain, makes a matrix from that world, edits pairs and reads
 * them back through isEnabled or the raw entries. Changing the world afterwards does not resize
 * the table; that takes update, enableAll or disableAll, and several tests work in the gap
 * between.
 */
#include "rm/collision/allowed_collision_matrix.h"

#include "test_robots.h"

#include <gtest/gtest.h>

namespace {

using rm::test::addBox;
using rm::test::addJoint;
using rm::test::addLink;

// world -revolute- a -fixed- b -fixed- c, and d fixed to a beside b.
struct Chain
{
    // Members are initialised in declaration order, so the world must stay first. The order of the
    // links fixes their indices: root 0, a 1, b 2, c 3, d 4.
    rm::World world{"chain"};
    rm::Link* a = addLink(world, "a");
    rm::Link* b = addLink(world, "b");
    rm::Link* c = addLink(world, "c");
    rm::Link* d = addLink(world, "d");

    Chain()
    {
        addJoint<rm::RevoluteJoint>(world, "j0", world.rootLink, a);
        addJoint<rm::FixedJoint>(world, "j1", a, b);
        addJoint<rm::FixedJoint>(world, "j2", b, c);
        addJoint<rm::FixedJoint>(world, "j3", a, d);
    }

    // Links that a test adds later, such as e and f, are not in this list and need checks of their
    // own.
    std::vector<rm::Link*> all() const { return {world.rootLink, a, b, c, d}; }
};

TEST(AllowedCollisionMatrixTest, rootOnlyRobotHasOneUncheckedEntry)
{
    rm::World world("empty");
    rm::AllowedCollisionMatrix acm(&world);
    EXPECT_EQ(acm.size(), 1);
    // A new world already has its root link, so the single cell lies on the diagonal, which stays
    // 0.
    EXPECT_EQ(acm.entries()(0, 0), 0);
    EXPECT_FALSE(acm.isEnabled(world.rootLink, world.rootLink));
    EXPECT_FALSE(acm.hasEnabledPairs());
}

TEST(AllowedCollisionMatrixTest, newMatrixChecksEveryDistinctPair)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    for (rm::Link* x : robot.all())
        for (rm::Link* y : robot.all())
            EXPECT_EQ(acm.isEnabled(x, y), x != y) << x->name << " " << y->name;
}

TEST(AllowedCollisionMatrixTest, pairWritesAreSymmetric)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    acm.setEnabled(robot.a, robot.c, false);
    EXPECT_FALSE(acm.isEnabled(robot.a, robot.c));
    EXPECT_FALSE(acm.isEnabled(*robot.c, *robot.a));
    EXPECT_TRUE(acm.isEnabled(robot.a, robot.b));
    // Written by reference in swapped order and read by pointer below, so both overloads and both
    // halves of the table take part.
    acm.setEnabled(*robot.c, *robot.a, true);
    EXPECT_TRUE(acm.isEnabled(robot.a, robot.c));
    EXPECT_TRUE(acm.isEnabled(robot.c, robot.a));
    EXPECT_EQ(acm.entries(), acm.entries().transpose());
}

TEST(AllowedCollisionMatrixTest, linkSwitchedOffThenOnePairEnabled)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    acm.setLinkEnabled(robot.b, false);
    // This must follow setLinkEnabled, which overwrites the whole row and column of b and would
    // erase the exception.
    acm.setEnabled(robot.b, robot.d, true);
    for (rm::Link* other : robot.all())
        EXPECT_EQ(acm.isEnabled(robot.b, other), other == robot.d) << other->name;
    acm.setLinkEnabled(robot.b, true);
    for (rm::Link* other : robot.all())
        EXPECT_EQ(acm.isEnabled(robot.b, other), other != robot.b) << other->name;
    // Read from the table itself, because isEnabled can answer false for a link paired with itself
    // without any entry, as the stray link below shows.
    EXPECT_EQ(acm.entries()(robot.b->index, robot.b->index), 0);
}

TEST(AllowedCollisionMatrixTest, updateAddsCheckedRowsAndKeepsOldEntries)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    acm.setEnabled(robot.a, robot.b, false);
    rm::Link* e = addLink(robot.world, "e");
    rm::Link* f = addLink(robot.world, "f");

    // Before the update the new links have no entry: reads say checked, writes are ignored.
    EXPECT_TRUE(acm.isEnabled(e, robot.a));
    acm.setEnabled(e, robot.a, false);
    acm.setLinkEnabled(f, false);
    EXPECT_EQ(acm.size(), 5);

    acm.update();
    EXPECT_EQ(acm.size(), 7);
    for (rm::Link* other : robot.all()) {
        // True for a as well: the write tried before the update was dropped, not kept for later.
        EXPECT_TRUE(acm.isEnabled(e, other));
        EXPECT_TRUE(acm.isEnabled(f, other));
    }
    EXPECT_TRUE(acm.isEnabled(e, f));
    EXPECT_FALSE(acm.isEnabled(e, e));
    EXPECT_FALSE(acm.isEnabled(robot.a, robot.b));

    // Held by value, so that it stays a snapshot while the second update runs.
    const rm::AllowedCollisionMatrix::Table before = acm.entries();
    acm.update();
    EXPECT_EQ(acm.entries(), before);
}

TEST(AllowedCollisionMatrixTest, updateAfterRemovalShrinksWithoutReindexing)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    acm.setEnabled(robot.c, robot.d, false); // indices 3 and 4
    auto removed = robot.world.removeLink(robot.b);
    acm.update();
    EXPECT_EQ(acm.size(), 4);
    // c moved down to index 2: its old pair with d did not follow it.
    EXPECT_EQ(robot.c->index, 2);
    // With b gone, c is 2 and d is 3, so this reads cell (2, 3), which belonged to b and c and is
    // still 1. The 0 written at (3, 4) lay in the column cut off by the shrink to 4. After
    // removing links, exceptions have to be set again.
    EXPECT_TRUE(acm.isEnabled(robot.c, robot.d));
}

TEST(AllowedCollisionMatrixTest, linksOutsideTheRobotReadCheckedAndWritesAreIgnored)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    rm::Link stray("stray"); // index -1
    rm::Link farAway("far");
    // Far above the last valid index, 4, while the stray link's -1 lies below the first, so both
    // ends of the range are tried.
    farAway.setIndex(1000);
    const rm::AllowedCollisionMatrix::Table before = acm.entries();
    EXPECT_TRUE(acm.isEnabled(&stray, robot.a));
    EXPECT_TRUE(acm.isEnabled(robot.a, &farAway));
    EXPECT_FALSE(acm.isEnabled(&stray, &stray));
    acm.setEnabled(&stray, robot.a, false);
    acm.setEnabled(robot.a, &farAway, false);
    acm.setLinkEnabled(&farAway, false);
    acm.setLinkEnabled(nullptr, false);
    EXPECT_EQ(acm.entries(), before);
}

TEST(AllowedCollisionMatrixTest, disableAdjacentAllowsJointPairsAndSkipsUnwiredJoints)
{
    Chain robot;
    // A joint with only a parent, and one with neither end.
    auto* dangling = addJoint<rm::RevoluteJoint>(robot.world, "dangling", robot.c, nullptr);
    robot.world.addJoint(std::make_unique<rm::FixedJoint>("loose"));
    // Makes sure that the joint really lacks a child, or the test would not reach the half-wired
    // case.
    ASSERT_EQ(dangling->childLink, nullptr);

    rm::AllowedCollisionMatrix acm(&robot.world);
    acm.disableAdjacent();
    EXPECT_FALSE(acm.isEnabled(robot.world.rootLink, robot.a));
    EXPECT_FALSE(acm.isEnabled(robot.a, robot.b));
    EXPECT_FALSE(acm.isEnabled(robot.b, robot.c));
    EXPECT_FALSE(acm.isEnabled(robot.a, robot.d));
    // Only links sharing a joint are switched off; a and c are two joints apart.
    EXPECT_TRUE(acm.isEnabled(robot.a, robot.c));
    EXPECT_TRUE(acm.isEnabled(robot.b, robot.d));
    EXPECT_TRUE(acm.isEnabled(robot.c, robot.world.rootLink));
}

TEST(AllowedCollisionMatrixTest, disableRigidlyAttachedFollowsFixedChainsDownwards)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    acm.disableRigidlyAttached();
    EXPECT_FALSE(acm.isEnabled(robot.a, robot.b));
    // No joint links a to c directly; the pair is found by following j1 and then j2, both fixed.
    EXPECT_FALSE(acm.isEnabled(robot.a, robot.c));
    EXPECT_FALSE(acm.isEnabled(robot.b, robot.c));
    EXPECT_FALSE(acm.isEnabled(robot.a, robot.d));
    // Siblings fixed to the same parent stay checked; the revolute joint breaks the chain.
    EXPECT_TRUE(acm.isEnabled(robot.b, robot.d));
    EXPECT_TRUE(acm.isEnabled(robot.world.rootLink, robot.a));
}

TEST(AllowedCollisionMatrixTest, disableAllAndEnableAllResizeToTheRobot)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    rm::Link* e = addLink(robot.world, "e");
    acm.disableAll();
    // Grown from 5 to 6 without a call to update. Otherwise e would have no entry and would still
    // read as checked.
    EXPECT_EQ(acm.size(), 6);
    for (rm::Link* x : robot.all())
        EXPECT_FALSE(acm.isEnabled(x, e));
    EXPECT_FALSE(acm.isEnabled(robot.a, robot.b));
    acm.enableAll();
    for (rm::Link* x : robot.all())
        EXPECT_TRUE(acm.isEnabled(x, e));
    EXPECT_FALSE(acm.isEnabled(e, e));
}

TEST(AllowedCollisionMatrixTest, hasEnabledPairsConsidersOnlyLinksWithBodies)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    EXPECT_FALSE(acm.hasEnabledPairs()); // every entry 1, but no bodies
    addBox(robot.a, Eigen::Vector3d::Ones());
    // One link with a body has no partner to collide with.
    EXPECT_FALSE(acm.hasEnabledPairs());
    addBox(robot.c, Eigen::Vector3d::Ones());
    EXPECT_TRUE(acm.hasEnabledPairs());
    acm.setEnabled(robot.a, robot.c, false);
    EXPECT_FALSE(acm.hasEnabledPairs());
}

TEST(AllowedCollisionMatrixTest, copiesAreIndependent)
{
    Chain robot;
    rm::AllowedCollisionMatrix acm(&robot.world);
    rm::AllowedCollisionMatrix copy = acm;
    copy.setEnabled(robot.a, robot.b, false);
    EXPECT_TRUE(acm.isEnabled(robot.a, robot.b));
    // The copy has its own table but points to the same world, which the matrix does not own.
    EXPECT_EQ(copy.robot(), &robot.world);
}

} // namespace
