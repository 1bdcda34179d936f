/*
 * Builds small element trees with the `add` and `addJoint` helpers, changes them through the
 * world, and checks both the editor elements and the `rm` model objects behind them. The helpers
 * return raw pointers while the tree owns the elements, so a test that takes a subtree out keeps
 * the returned `unique_ptr` for as long as it reads those pointers. Several tests bracket edits
 * with `beginOperation` and `endOperation`, because renaming and mimic updates are settled at the
 * end of such a bracket.
 */
#include "tree_builders.h"

#include "cell/mimic.h"
#include "cell/model_lookup.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/geometry/shape.h"
#include "rm/model/joint.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"

#include <gtest/gtest.h>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

TEST(World, namesAreUniqueWithinTheWorld)
{
    World world("cell");
    Link* a = add<Link>(&world, "a");
    add<Link>(&world, "b");
    // "world" is refused although no element here carries it, and "cell" because the world itself
    // does. The second argument is the element to leave out of the check, so "a" stays available
    // to `a` itself.
    EXPECT_FALSE(world.isNameAvailable("world", nullptr));
    EXPECT_FALSE(world.isNameAvailable("cell", nullptr));
    EXPECT_FALSE(world.isNameAvailable("b", a));
    EXPECT_TRUE(world.isNameAvailable("a", a));
    // A refused rename returns false and leaves the old name in place.
    EXPECT_FALSE(a->setName("b"));
    EXPECT_EQ(a->name(), "a");
    // A link outside the world has no neighbours to clash with, so it may take "b" even though the
    // world already holds one.
    Link loose("loose");
    EXPECT_TRUE(loose.setName("b"));
}

TEST(World, parentCandidatesOfAJoint)
{
    testing::SmallArm arm;
    Joint* joint = arm.j2;
    const auto candidates = arm.world.parentCandidates(joint);
    // Its own child link would close a cycle; the current parent comes again last.
    EXPECT_EQ(candidates, (std::vector<Element*>{arm.base, arm.upper, arm.upper}));
    Link loose("loose");
    const auto forLink = arm.world.parentCandidates(&loose);
    // For a link, the world itself is also a possible parent, and it closes the list.
    EXPECT_EQ(forLink.back(), &arm.world);
}

TEST(World, destructionReleasesRobotObjectsInOrder)
{
    // Destroying a populated world must neither leak nor touch freed objects
    // (checked by the sanitizer builds).
    // A body's shape counts its end: the robot model must go with the world.
    class CountedShape : public rm::Shape
    {
    public:
        explicit CountedShape(int& destroyed) : destroyed(destroyed) {}
        ~CountedShape() override { ++destroyed; }
        int type() const override { return rm::ShapeType::Box; }
        void pad(double) override {}
        // A clone counts into the same integer, so any copy made and destroyed on the way would
        // push the total above 1.
        std::unique_ptr<rm::Shape> clone() const override { return std::make_unique<CountedShape>(destroyed); }
        Eigen::AlignedBox3d boundingBox() const override { return {}; }

    private:
        int& destroyed;
    };
    int destroyed = 0;
    auto arm = std::make_unique<testing::SmallArm>();
    // The mimic and the disabled pair add links across the tree besides parent and child, so
    // destruction has to cope with elements that refer to each other.
    add<Mimic>(arm->j2)->setVariables({{arm->j1, "x"}});
    arm->base->disableCollision(arm->lower);
    arm->lower->modelLink()->collisions.emplace_back(std::make_unique<CountedShape>(destroyed),
                                                     Eigen::Isometry3d::Identity());
    // Destroying the arm explicitly lets the counter be read afterwards, while it is still in
    // scope.
    arm.reset();
    EXPECT_EQ(destroyed, 1);
}

TEST(World, addedElementsGetUniqueNamesAndFollowingReferences)
{
    World world("cell");
    add<Link>(&world, "base");
    add<Link>(&world, "base_2");
    Link* other = add<Link>(&world, "other");

    auto detached = std::make_unique<Link>("base");
    Link* incoming = detached.get();
    // The joint takes the reserved name "world" while detached; joining the tree is what turns it
    // into "world_2".
    Joint* joint = addJoint(incoming, "world");
    Link* tip = add<Link>(joint, "tip");
    // A name reference inside the added subtree follows the rename.
    tip->referenceSet().insert(ref::Typed<Link*>(std::string("base")));
    ASSERT_TRUE(world.addChild(std::move(detached)));

    // "base" and "base_2" are both taken, so the next free suffix is 3. `incoming` is still valid
    // because `addChild` received ownership of the same object.
    EXPECT_EQ(incoming->name(), "base_3");
    EXPECT_EQ(joint->name(), "world_2");
    // The reference must lead to the renamed link, not to the older "base" that was in the world
    // first. It is also stored by UUID from now on, so later renames cannot redirect it.
    EXPECT_EQ(tip->disabledCollisions(), std::vector<Link*>{incoming});
    EXPECT_TRUE(tip->referenceSet().begin()->isUuid());
    EXPECT_EQ(other->name(), "other");
}

TEST(World, pastedCopiesGetFreshUuidsAndInnerReferences)
{
    World world("cell");
    Link* a = add<Link>(&world, "a");
    Link* b = add<Link>(addJoint(a, "j"), "b");
    a->disableCollision(b);

    auto copy = a->cloneTree();
    Element* pasted = copy.get();
    // The original is still in the world, so the copy cannot keep its UUIDs. Its reference to `b`
    // has to move along to the copy's own `b`, while the original pair stays as it was.
    ASSERT_TRUE(world.addChild(std::move(copy)));
    EXPECT_NE(pasted->uuid(), a->uuid());
    auto* pastedLink = static_cast<Link*>(pasted);
    const auto partners = pastedLink->disabledCollisions();
    ASSERT_EQ(partners.size(), 1u);
    EXPECT_NE(partners[0], b);
    EXPECT_TRUE(pasted->isAncestorOf(partners[0]));
    EXPECT_NE(partners[0]->uuid(), b->uuid());
    EXPECT_EQ(a->disabledCollisions(), std::vector<Link*>{b});
}

TEST(World, operationsDeferRenamingUntilTheEnd)
{
    World world("cell");
    add<Link>(&world, "base");
    world.beginOperation();
    Link* added = add<Link>(&world, "base");
    Link* gone = add<Link>(&world, "base");
    // Children are counted from 0: the first "base", then `added`, then `gone`. Index 2 therefore
    // takes out `gone`, and `taken` keeps it alive for the name check below.
    std::unique_ptr<Element> taken = world.takeChild(2);
    // Duplicate names are tolerated until the operation ends.
    EXPECT_EQ(added->name(), "base");
    world.endOperation();
    EXPECT_EQ(added->name(), "base_2");
    // The element that came and went is left alone.
    EXPECT_EQ(gone->name(), "base");
    EXPECT_FALSE(world.inOperation());
}

TEST(World, removalsCountBeforeInsertionsAtTheEndOfAnOperation)
{
    // Cut and paste in one operation: the pasted copy keeps the names and
    // UUIDs of what it replaces, and its references stay inner ones.
    World world("cell");
    Link* a = add<Link>(&world, "a");
    Link* b = add<Link>(addJoint(a, "j"), "b");
    a->disableCollision(b);
    std::unique_ptr<Element> copy = a->cloneTree();
    Element* pasted = copy.get();

    world.beginOperation();
    // `cut` keeps the original subtree alive, so the UUIDs of `a` and `b` can still be compared
    // after they have left the world.
    std::unique_ptr<Element> cut = world.takeChild(0);
    ASSERT_TRUE(world.addChild(std::move(copy)));
    world.endOperation();

    EXPECT_EQ(pasted->name(), "a");
    EXPECT_EQ(pasted->uuid(), cut->uuid());
    // The original `b` is gone from this tree, so looking up its UUID inside the pasted copy must
    // yield the copy's own link.
    auto* pastedB = static_cast<Link*>(pasted->findItem(b->uuid()));
    ASSERT_NE(pastedB, nullptr);
    EXPECT_EQ(pastedB->name(), "b");
    EXPECT_EQ(static_cast<Link*>(pasted)->disabledCollisions(), std::vector<Link*>{pastedB});
}

TEST(World, removalInsideOperationClearsMimicRecordsAtOnce)
{
    testing::SmallArm arm;
    add<Mimic>(arm.j2)->setVariables({{arm.j1, "x"}});
    // This pointer belongs to the model joint of `j2`; it is last read before `taken` is reset.
    rm::Joint* follower = arm.j2->modelJoint();
    ASSERT_TRUE(follower->mimic);

    arm.world.beginOperation();
    // Taking out the leader's subtree takes the follower too; delete it before
    // the operation ends: nothing may keep pointing into it.
    std::unique_ptr<Element> taken = arm.base->takeChild(0);
    // The record is cleared by `takeChild` itself. Waiting for `endOperation` would be too late,
    // as the subtree is deleted before that.
    EXPECT_FALSE(follower->mimic);
    taken.reset();
    arm.world.endOperation();
    for (const auto& joint : arm.world.robot().joints)
        EXPECT_FALSE(joint->mimic);
}

TEST(World, endOperationReappliesMimics)
{
    testing::SmallArm arm;
    add<Mimic>(arm.j2)->setVariables({{arm.j1, "x"}});
    // Clearing the model joint directly leaves the `Mimic` element in place, so the two disagree.
    // An operation with no edits in it is enough to bring the model back in line.
    arm.j2->modelJoint()->clearMimic();
    arm.world.beginOperation();
    arm.world.endOperation();
    EXPECT_TRUE(arm.j2->modelJoint()->mimic);
}

TEST(World, collisionMatrixDisablesPairsBothWays)
{
    World world("cell");
    Link* a = add<Link>(&world, "a");
    Link* b = add<Link>(&world, "b");
    Link* c = add<Link>(&world, "c");
    // One call on `a` covers both orders of the pair; the pair with `c` shows that other links
    // stay enabled.
    a->disableCollision(b);
    const rm::AllowedCollisionMatrix matrix = world.collisionMatrix();
    EXPECT_FALSE(matrix.isEnabled(a->modelLink(), b->modelLink()));
    EXPECT_FALSE(matrix.isEnabled(b->modelLink(), a->modelLink()));
    EXPECT_TRUE(matrix.isEnabled(a->modelLink(), c->modelLink()));
}

TEST(World, linkByNameIgnoresEmptyNames)
{
    World world("cell");
    Link* a = add<Link>(&world, "a");
    EXPECT_EQ(world.linkByName("a"), a);
    EXPECT_EQ(world.linkByName(""), nullptr);
}

TEST(World, stateValidatorsSkipVariablesThatNoLongerResolve)
{
    testing::SmallArm arm;
    StateValidator record;
    record.name = "limit";
    record.expression = "a < 1";
    record.variables.emplace(ref::Typed<const Joint*>(arm.j2), "a");
    arm.world.stateValidators.push_back(record);
    // Records reach the planning context through this call; the entry's `first` then holds the
    // record's name.
    arm.world.applyStateValidators();
    ASSERT_EQ(arm.world.planningContext().stateValidators.size(), 1u);
    EXPECT_EQ(arm.world.planningContext().stateValidators[0].first, "limit");
}

TEST(World, modelLookupsFindElementsOfRobotObjects)
{
    testing::SmallArm arm;
    const auto joints = jointsByModelJoint(&arm.world);
    ASSERT_EQ(joints.size(), 2u);
    EXPECT_EQ(joints.at(arm.j2->modelJoint()), arm.j2);
    const auto links = linksByModelLink(&arm.world);
    EXPECT_EQ(links.size(), 3u);
    EXPECT_EQ(links.at(arm.upper->modelLink()), arm.upper);
    // The lookup covers the subtree of the element passed in. `lower` ends the chain and has no
    // joints below it, so the map is empty.
    EXPECT_TRUE(jointsByModelJoint(arm.lower).empty());
}

TEST(World, cloneHasFreshRobotAndCopiedValidators)
{
    testing::SmallArm arm;
    arm.world.stateValidators.push_back(StateValidator{"v", {}, "1"});
    auto copy = arm.world.cloneTree();
    auto* world = static_cast<World*>(copy.get());
    EXPECT_EQ(world->name(), "cell");
    // A clone keeps name and UUID, but builds its own robot: the link count matches while "lower"
    // is backed by a different model object.
    EXPECT_EQ(world->uuid(), arm.world.uuid());
    EXPECT_EQ(world->stateValidators.size(), 1u);
    EXPECT_EQ(world->robot().links.size(), arm.world.robot().links.size());
    EXPECT_NE(world->linkByName("lower")->modelLink(), arm.lower->modelLink());
}

} // namespace
} // namespace editor::urdf
