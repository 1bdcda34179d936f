/*
 * Checks that the robot model's links and joints follow the element tree as links are added,
 * moved, taken out and put back. A link directly under the world hangs on a generated offset
 * joint, while one under a joint element uses that joint's model. Taking an element out hands its
 * model objects from the robot back to the element, and inserting it reverses this without
 * changing their addresses. The other tests cover disabled collision pairs, which read the same
 * from both links and outlast a partner's absence, and the search for links connected through
 * chosen joint types.
 */
#include "tree_builders.h"

#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <optional>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

TEST(Link, linkUnderWorldGetsOffsetJointToRoot)
{
    World world("cell");
    Link* link = add<Link>(&world, "a");
    rm::World& robot = world.robot();
    // The robot has a root link of its own from the start, so one added link makes two.
    ASSERT_EQ(robot.links.size(), 2u);
    EXPECT_EQ(robot.links.back().get(), link->modelLink());
    ASSERT_EQ(robot.joints.size(), 1u);
    const rm::Joint* offset = robot.joints.front().get();
    EXPECT_EQ(offset->name, "offset");
    EXPECT_NE(dynamic_cast<const rm::FixedJoint*>(offset), nullptr);
    EXPECT_EQ(offset->parentLink, robot.rootLink);
    EXPECT_EQ(offset->childLink, link->modelLink());
}

TEST(Link, movingUnderJointReplacesOffsetJoint)
{
    World world("cell");
    Link* base = add<Link>(&world, "base");
    Joint* j1 = addJoint(base, "j1");
    Joint* j2 = addJoint(base, "j2");
    Link* link = add<Link>(&world, "moving");
    // Moving a link only rewires it, so the number of links must be the same afterwards.
    const std::size_t linkCount = world.robot().links.size();

    ASSERT_TRUE(j1->moveChild(0, link));
    EXPECT_EQ(world.robot().links.size(), linkCount);
    // There were four before the move, since the moving link had an offset joint too; j1 now
    // connects it, so that offset joint has to go.
    EXPECT_EQ(world.robot().joints.size(), 3u); // base's offset, j1, j2
    EXPECT_EQ(j1->modelJoint()->childLink, link->modelLink());
    EXPECT_EQ(link->modelLink()->parentJoint, j1->modelJoint());

    ASSERT_TRUE(j2->moveChild(0, link));
    // A link has one parent joint at a time, so the joint it leaves must let go of it.
    EXPECT_EQ(j1->modelJoint()->childLink, nullptr);
    EXPECT_EQ(j2->modelJoint()->childLink, link->modelLink());
}

TEST(Link, removingAndReinsertingUnderWorld)
{
    World world("cell");
    add<Link>(&world, "first");
    Link* link = add<Link>(&world, "second");
    add<Link>(&world, "third");
    // This pointer stays valid through the removal because the taken element then owns the model
    // link.
    rm::Link* model = link->modelLink();

    std::unique_ptr<Element> taken = world.takeChild(1);
    // Root, first and third remain, with one offset joint for each of the two that are still under
    // the world.
    EXPECT_EQ(world.robot().links.size(), 3u);
    EXPECT_EQ(world.robot().joints.size(), 2u);
    // An index of -1 marks a link that belongs to no robot.
    EXPECT_EQ(model->index, -1);
    EXPECT_EQ(model->parentJoint, nullptr);
    // The third link closed the gap and moved from index 3 to 2.
    EXPECT_EQ(world.robot().links.back()->index, 2);

    ASSERT_TRUE(world.insertChild(1, std::move(taken)));
    // The element returns to row 1 of the tree, but its model link goes to the end of the robot's
    // list: the two orders are independent.
    EXPECT_EQ(world.robot().links.back().get(), model);
    EXPECT_EQ(model->parentJoint->name, "offset");
    EXPECT_EQ(world.robot().joints.size(), 3u);
}

TEST(Link, disabledPairsAreSymmetric)
{
    World world("cell");
    Link* a = add<Link>(&world, "a");
    Link* b = add<Link>(&world, "b");
    Link* c = add<Link>(&world, "c");
    Link* d = add<Link>(&world, "d");

    a->disableCollision(b);
    EXPECT_TRUE(a->isCollisionDisabled(b));
    EXPECT_TRUE(b->isCollisionDisabled(a));
    // The pair was made from a's side and is undone from b's; either end can do both.
    b->enableCollision(a);
    EXPECT_FALSE(a->isCollisionDisabled(b));
    EXPECT_FALSE(b->isCollisionDisabled(a));

    a->disableCollision(d);
    // This replaces the whole set instead of adding to it: the pair with d goes, and d's own view
    // of it goes too.
    a->setDisabledCollisions({b, c});
    EXPECT_EQ(a->disabledCollisions().size(), 2u);
    EXPECT_TRUE(a->isCollisionDisabled(b));
    EXPECT_TRUE(a->isCollisionDisabled(c));
    EXPECT_TRUE(d->disabledCollisions().empty());
    EXPECT_TRUE(c->isCollisionDisabled(a));

    a->setDisabledCollisions({});
    EXPECT_TRUE(a->disabledCollisions().empty());
    EXPECT_TRUE(b->disabledCollisions().empty());

    // The set was emptied above, so a link paired with itself leaves exactly one reference, not
    // one for each end.
    a->disableCollision(a);
    EXPECT_EQ(a->referenceSet().size(), 1u);
}

TEST(Link, partnersOutsideTheTreeAreRefusedWithoutChange)
{
    World world("cell");
    World other("other");
    Link* a = add<Link>(&world, "a");
    Link* b = add<Link>(&world, "b");
    Link* stranger = add<Link>(&other, "stranger");
    a->disableCollision(b);

    // A link in another world cannot be referred to from here. The exception comes before anything
    // is stored, so a still has only its reference to b and the stranger has none.
    EXPECT_THROW(a->disableCollision(stranger), std::bad_optional_access);
    EXPECT_EQ(a->referenceSet().size(), 1u);
    EXPECT_TRUE(stranger->referenceSet().empty());

    // One refused partner in the list leaves the old pairs in place.
    EXPECT_THROW(a->setDisabledCollisions({stranger}), std::bad_optional_access);
    // A good partner ahead of the refused one must not lead to a half-finished replacement.
    EXPECT_THROW(a->setDisabledCollisions({world.linkByName("b"), stranger}), std::bad_optional_access);
    EXPECT_TRUE(a->isCollisionDisabled(b));
    EXPECT_TRUE(b->isCollisionDisabled(a));
    EXPECT_TRUE(stranger->referenceSet().empty());
}

TEST(Link, deletedPartnerDropsOutAndReturnsOnUndo)
{
    World world("cell");
    Link* a = add<Link>(&world, "a");
    Link* b = add<Link>(&world, "b");
    a->disableCollision(b);
    std::unique_ptr<Element> taken = world.takeChild(1);
    // The pair is hidden while b is away, not forgotten: putting the same element back is enough
    // to show it again.
    EXPECT_TRUE(a->disabledCollisions().empty());
    ASSERT_TRUE(world.addChild(std::move(taken)));
    EXPECT_EQ(a->disabledCollisions(), std::vector<Link*>{b});
}

TEST(Link, connectedLinksFollowMaskedJoints)
{
    World world("cell");
    Link* b = add<Link>(&world, "B");
    Link* c = add<Link>(&world, "C");
    Link* d = add<Link>(addJoint(b, "fixed"), "D");
    Link* e = add<Link>(addJoint(b, "revolute", JointType::Revolute), "E");
    Link* f = add<Link>(addJoint(e, "fixed2"), "F");

    // Mask 1 follows fixed joints: D reaches B, and from there C over the two offset joints, but
    // not E behind the revolute joint. Mask 3 crosses that one as well and so adds E and F. The
    // starting link is not part of the result.
    EXPECT_EQ(d->connectedLinks(1), (std::vector<Link*>{b, c}));
    EXPECT_EQ(d->connectedLinks(3), (std::vector<Link*>{b, c, e, f}));
    // The way from E to B is revolute and stays closed under mask 1, which leaves only F below it.
    EXPECT_EQ(e->connectedLinks(1), std::vector<Link*>{f});
    EXPECT_TRUE(f->connectedLinks(0).empty());
    Link detached("detached");
    EXPECT_TRUE(detached.connectedLinks(1).empty());
}

TEST(Link, cloneCopiesNameAndPairsOnly)
{
    World world("cell");
    Link* a = add<Link>(&world, "a");
    Link* b = add<Link>(&world, "b");
    a->disableCollision(b);
    auto copy = a->clone();
    auto* link = static_cast<Link*>(copy.get());
    EXPECT_EQ(link->name(), "a");
    // The clone refers to the same partner but has its own identity and its own model link, and it
    // belongs to no world until it is inserted.
    EXPECT_EQ(link->referenceSet(), a->referenceSet());
    EXPECT_NE(link->uuid(), a->uuid());
    EXPECT_NE(link->modelLink(), a->modelLink());
    EXPECT_TRUE(link->modelLink()->collisions.empty());
    EXPECT_EQ(link->world(), nullptr);
}

} // namespace
} // namespace editor::urdf

namespace editor::urdf {
namespace {

// Elements that stand for a robot model's link and joint (as while a world is
// loaded) leave them to that model when they go without ever joining a world.
TEST(Link, elementsStandingForARobotsObjectsLeaveThemToTheRobot)
{
    rm::World robot("r");
    rm::Link* modelLink = robot.addLink(std::make_unique<rm::Link>("l"));
    rm::Joint* modelJoint = robot.addJoint(std::make_unique<rm::FixedJoint>("j"));
    {
        // The inner scope destroys both elements before the checks. Built from raw pointers, they
        // must not free the robot's objects, or the lookups below would read freed memory.
        Link link(modelLink);
        link.addChild(std::make_unique<Joint>(modelJoint));
    }
    EXPECT_EQ(robot.linkByName("l"), modelLink);
    EXPECT_EQ(robot.jointByName("j"), modelJoint);
    EXPECT_EQ(modelLink->name, "l");
    EXPECT_EQ(modelJoint->name, "j");
}

// A link and joint move between robot model and element as the one owner
// changes: the robot holds them while the elements are in its world.
TEST(Link, theRobotModelHoldsTheLinkOnlyWhileItsElementIsInTheWorld)
{
    World world("cell");
    auto detached = std::make_unique<Link>("moving");
    rm::Link* modelLink = detached->modelLink();
    Joint* joint = testing::addJoint(detached.get(), "j");
    rm::Joint* modelJoint = joint->modelJoint();
    EXPECT_EQ(world.robot().linkByName("moving"), nullptr);

    // The whole subtree joins at once, so the joint below the link enters the robot too. The
    // addresses stay the same: ownership moves and nothing is copied.
    Link* link = world.addChild(std::move(detached));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(world.robot().linkByName("moving"), modelLink);
    EXPECT_EQ(world.robot().jointByName("j"), modelJoint);

    std::unique_ptr<Element> taken = world.takeChild(static_cast<std::size_t>(link->indexInParent()));
    EXPECT_EQ(world.robot().linkByName("moving"), nullptr);
    EXPECT_EQ(world.robot().jointByName("j"), nullptr);
    EXPECT_EQ(link->modelLink(), modelLink);
    EXPECT_EQ(joint->modelJoint(), modelJoint);
    // The connection between link and joint stays intact outside the world, so the subtree can be
    // put back as it was.
    EXPECT_EQ(modelJoint->parentLink, modelLink);
}

} // namespace
} // namespace editor::urdf
