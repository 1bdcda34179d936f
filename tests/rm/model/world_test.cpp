/*
 * Checks how a World numbers, finds, adds and removes its links and joints, how the link tree
 * stays wired when parts are destroyed, and how Body identities survive moves but not copies.
 * Adding hands ownership to the World and returns a plain pointer; removing hands ownership back
 * as a unique_ptr, so a test can still inspect the removed object or destroy it on purpose. The
 * tree tests share one small robot from a fixture that googletest builds anew for each test.
 */
#include "rm/model/world.h"

#include "rm/geometry/shape.h"
#include "test_robot.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <set>
#include <utility>
#include <thread>

namespace rm {
namespace {

using test::addJoint;
using test::addLink;

// A minimal concrete Shape with a single half-extent: size 1 gives a box from -1 to 1 on each
// axis. clone makes a separate object, which lets the copy test tell a duplicated shape from a
// shared one by its address.
class CountingShape : public Shape
{
public:
    explicit CountingShape(double size) : size(size) {}
    int type() const override { return ShapeType::Box; }
    void pad(double padding) override { size += padding; }
    std::unique_ptr<Shape> clone() const override { return std::make_unique<CountingShape>(size); }
    Eigen::AlignedBox3d boundingBox() const override
    {
        return {Eigen::Vector3d::Constant(-size), Eigen::Vector3d::Constant(size)};
    }
    double size;
};

TEST(WorldTest, newWorldHasOnlyTheRootLink)
{
    World world("robot");
    EXPECT_EQ(world.name, "robot");
    ASSERT_EQ(world.links.size(), 1u);
    EXPECT_EQ(world.rootLink, world.links.front().get());
    EXPECT_EQ(world.rootLink->name, "world");
    EXPECT_EQ(world.rootLink->name, rootLinkName);
    EXPECT_EQ(world.rootLink->index, 0);
    EXPECT_EQ(world.rootLink->parentJoint, nullptr);
    EXPECT_TRUE(world.joints.empty());
    EXPECT_TRUE(world.groups.empty());
    EXPECT_EQ(world.variableCount, 0u);
}

TEST(WorldTest, jointsAreNumberedByRunningVariableCountAndRenumberedOnRemoval)
{
    World world("robot");
    Joint* revolute = world.addJoint(std::make_unique<RevoluteJoint>("r"));
    Joint* fixed = world.addJoint(std::make_unique<FixedJoint>("f"));
    Joint* prismatic = world.addJoint(std::make_unique<PrismaticJoint>("p"));
    EXPECT_EQ(revolute->firstVariableIndex, 0);
    // A joint's index is the number of variables before it. The revolute joint takes one and the
    // fixed joint none, so the fixed and the prismatic joint both get 1 and the total is 2.
    EXPECT_EQ(fixed->firstVariableIndex, 1);
    EXPECT_EQ(prismatic->firstVariableIndex, 1);
    EXPECT_EQ(world.variableCount, 2u);

    std::unique_ptr<Joint> removed = world.removeJoint(revolute);
    ASSERT_EQ(removed.get(), revolute);
    EXPECT_EQ(removed->firstVariableIndex, -1);
    EXPECT_EQ(fixed->firstVariableIndex, 0);
    EXPECT_EQ(prismatic->firstVariableIndex, 0);
    EXPECT_EQ(world.variableCount, 1u);
    EXPECT_EQ(world.joints.size(), 2u);
}

// Only changes that renumber links or joint variables count as a new structure.
TEST(WorldTest, structureVersionRisesWithEveryLinkOrJointAddedOrRemoved)
{
    World world("robot");
    Link* link = nullptr;
    Joint* joint = nullptr;
    std::unique_ptr<Link> removedLink;
    std::unique_ptr<Joint> removedJoint;
    // The entries run in order and depend on each other: the add steps store the pointers that the
    // remove steps use. Removed objects go to owners outside the lambdas, so they outlive the step
    // that removed them.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"add link", [&] { link = addLink(world, "a"); }},
        {"add joint", [&] { joint = world.addJoint(std::make_unique<RevoluteJoint>("j")); }},
        {"remove joint", [&] { removedJoint = world.removeJoint(joint); }},
        {"remove link", [&] { removedLink = world.removeLink(link); }},
        {"noted by the holder", [&] { world.noteStructureChange(); }},
    };
    for (const auto& [name, change] : changes) {
        const std::uint64_t before = world.structureVersion();
        change();
        EXPECT_GT(world.structureVersion(), before) << name;
    }

    // Groups do not affect the numbering, and the refused removals of the root link and of null
    // change nothing, so the version must stay put.
    const std::uint64_t settled = world.structureVersion();
    world.addGroup(std::make_unique<JointGroup>("group"));
    EXPECT_EQ(world.removeLink(world.rootLink), nullptr);
    EXPECT_EQ(world.removeJoint(nullptr), nullptr);
    EXPECT_EQ(world.structureVersion(), settled);
}

TEST(WorldTest, removingALinkRenumbersLaterLinks)
{
    World world("robot");
    Link* l1 = addLink(world, "l1");
    Link* l2 = addLink(world, "l2");
    Link* l3 = addLink(world, "l3");
    Link* l4 = addLink(world, "l4");
    // Indices run root 0, l1 1, l2 2, l3 3, l4 4. Taking out l2 moves l3 to 2 and l4 to 3, so that
    // a link's index again equals its slot in world.links.
    std::unique_ptr<Link> removed = world.removeLink(l2);
    ASSERT_EQ(removed.get(), l2);
    EXPECT_EQ(removed->index, -1);
    ASSERT_EQ(world.links.size(), 4u);
    EXPECT_EQ(l1->index, 1);
    EXPECT_EQ(l3->index, 2);
    EXPECT_EQ(l4->index, 3);
    for (std::size_t i = 0; i < world.links.size(); ++i)
        EXPECT_EQ(world.links[i]->index, static_cast<std::int64_t>(i));
    // A link that is not in the world is refused rather than corrupting the list.
    EXPECT_EQ(world.removeLink(removed.get()), nullptr);
}

TEST(WorldTest, theRootLinkIsNeverRemoved)
{
    World world("robot");
    Link* link = addLink(world, "l1");
    addJoint<RevoluteJoint>(world, "j1", world.rootLink, link);
    Link* root = world.rootLink;
    EXPECT_EQ(world.removeLink(root), nullptr);
    EXPECT_EQ(world.rootLink, root);
    ASSERT_EQ(world.links.size(), 2u);
    EXPECT_EQ(world.links[0].get(), root);
    EXPECT_EQ(root->index, 0);
    EXPECT_EQ(link->parentLink(), root);
}

TEST(WorldTest, lookupsReturnTheFirstMatchOrNull)
{
    World world("robot");
    Link* first = addLink(world, "twin");
    addLink(world, "twin");
    EXPECT_EQ(world.linkByName("twin"), first);
    EXPECT_EQ(world.linkByName("world"), world.rootLink);
    EXPECT_EQ(world.linkByName("twi"), nullptr);
    // Names match whole and exactly: neither a prefix nor a trailing space finds the link.
    EXPECT_EQ(world.linkByName("twin "), nullptr);

    Joint* joint = world.addJoint(std::make_unique<FixedJoint>("j"));
    world.addJoint(std::make_unique<FixedJoint>("j"));
    EXPECT_EQ(world.jointByName("j"), joint);
    EXPECT_EQ(world.jointByName("k"), nullptr);

    JointGroup* group = world.addGroup(std::make_unique<JointGroup>("arm"));
    world.addGroup(std::make_unique<JointGroup>("arm"));
    EXPECT_EQ(world.groupByName("arm"), group);
    EXPECT_EQ(world.groupByName("leg"), nullptr);
    std::unique_ptr<JointGroup> removed = world.removeGroup(group);
    EXPECT_EQ(removed.get(), group);
    EXPECT_EQ(world.groups.size(), 1u);
}

TEST(WorldTest, calibrationsAreOwnedInOrder)
{
    World world("robot");
    auto* calibration = world.addCalibration(std::make_unique<Calibration>("tcp"));
    calibration->parentLink = world.rootLink;
    calibration->measurements.push_back({"m1", Eigen::Isometry3d::Identity(), {}});
    ASSERT_EQ(world.calibrations.size(), 1u);
    EXPECT_EQ(world.calibrations.front()->name, "tcp");
}

// root -fixed- A -revolute- B -fixed- C, plus root -revolute- D
class LinkTreeTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so the world comes first, then the links, then
    // the joints that need them. The joint order also fixes the order in childJoints: root_a
    // before root_d.
    World world{"robot"};
    Link* a = addLink(world, "a");
    Link* b = addLink(world, "b");
    Link* c = addLink(world, "c");
    Link* d = addLink(world, "d");
    FixedJoint* rootA = addJoint<FixedJoint>(world, "root_a", world.rootLink, a);
    RevoluteJoint* aB = addJoint<RevoluteJoint>(world, "a_b", a, b);
    FixedJoint* bC = addJoint<FixedJoint>(world, "b_c", b, c);
    RevoluteJoint* rootD = addJoint<RevoluteJoint>(world, "root_d", world.rootLink, d);
};

TEST_F(LinkTreeTest, wiringKeepsBothSidesConsistent)
{
    EXPECT_EQ(a->parentJoint, rootA);
    EXPECT_EQ(a->parentLink(), world.rootLink);
    EXPECT_EQ(world.rootLink->childJoints, (std::vector<Joint*>{rootA, rootD}));
    EXPECT_EQ(aB->parentJoint(), rootA);
    EXPECT_EQ(rootA->parentJoint(), nullptr);
}

TEST_F(LinkTreeTest, descendantsAreBreadthFirstAndStopAtTheStopSet)
{
    // Breadth-first gives a and d, the root's direct children, before b and c; depth-first would
    // give a, b, c, d. A stop link is still listed itself, but nothing below it is visited.
    EXPECT_EQ(world.rootLink->descendants(), (std::vector<Link*>{a, d, b, c}));
    EXPECT_TRUE(c->descendants().empty());
    EXPECT_EQ(world.rootLink->descendants({a}), (std::vector<Link*>{a, d}));
}

TEST_F(LinkTreeTest, rigidlyAttachedLinksFollowFixedJointsOnly)
{
    // From the root only a is reached, since a_b and root_d are revolute. The search goes down
    // only: c hangs from b by a fixed joint, yet its own list is empty.
    EXPECT_EQ(world.rootLink->rigidlyAttachedLinks(), (std::vector<Link*>{a}));
    EXPECT_EQ(b->rigidlyAttachedLinks(), (std::vector<Link*>{c}));
    EXPECT_TRUE(c->rigidlyAttachedLinks().empty());
}

TEST_F(LinkTreeTest, ancestryExcludesTheLinkItself)
{
    EXPECT_TRUE(c->isDescendantOf(world.rootLink));
    EXPECT_TRUE(c->isDescendantOf(a));
    EXPECT_FALSE(c->isDescendantOf(c));
    EXPECT_FALSE(c->isDescendantOf(d));
    EXPECT_FALSE(world.rootLink->isDescendantOf(a));
    EXPECT_TRUE(a->isAncestorOf(c));
    EXPECT_FALSE(c->isAncestorOf(a));
}

TEST_F(LinkTreeTest, destroyingALinkUnwiresEveryJoint)
{
    // With x1 and x2, b has three child joints. A teardown that stepped through childJoints while
    // entries were being erased from it could skip one. The world still owns the joints, so their
    // pointers stay valid after b is gone.
    auto extra1 = addJoint<FixedJoint>(world, "x1", b, nullptr);
    auto extra2 = addJoint<FixedJoint>(world, "x2", b, nullptr);
    ASSERT_EQ(b->childJoints.size(), 3u);
    std::unique_ptr<Link> removed = world.removeLink(b);
    removed.reset();
    EXPECT_EQ(bC->parentLink, nullptr);
    EXPECT_EQ(extra1->parentLink, nullptr);
    EXPECT_EQ(extra2->parentLink, nullptr);
    EXPECT_EQ(aB->childLink, nullptr);
}

TEST_F(LinkTreeTest, destroyingAJointUnwiresBothLinks)
{
    std::unique_ptr<Joint> removed = world.removeJoint(aB);
    removed.reset();
    EXPECT_EQ(b->parentJoint, nullptr);
    EXPECT_TRUE(a->childJoints.empty());
}

TEST(BodyTest, copiesGetANewIdentityAndMovesKeepIt)
{
    Body body(std::make_unique<CountingShape>(1.0), test::translation(1, 2, 3));
    EXPECT_FALSE(body.hasColor);
    EXPECT_EQ(body.color, Eigen::Vector4d(0.5, 0.5, 0.5, 1.0));
    EXPECT_FALSE(body.uuid.is_nil());

    Body copy(body);
    // Although shape size and origin match, the copy counts as a different body, and its shape is
    // a clone at another address.
    EXPECT_FALSE(copy == body);
    ASSERT_NE(copy.shape, nullptr);
    EXPECT_NE(copy.shape.get(), body.shape.get());
    EXPECT_TRUE(copy.origin.isApprox(body.origin));

    const auto identity = body.uuid;
    const Shape* shape = body.shape.get();
    Body moved(std::move(body));
    EXPECT_EQ(moved.uuid, identity);
    EXPECT_EQ(moved.shape.get(), shape);

    Body assigned(nullptr, Eigen::Isometry3d::Identity());
    assigned = std::move(moved);
    EXPECT_EQ(assigned.uuid, identity);
}

TEST(BodyTest, bodiesKeepTheirIdentityWhenTheLinkVectorGrows)
{
    Link link("l");
    link.visuals.emplace_back(std::make_unique<CountingShape>(1.0), Eigen::Isometry3d::Identity());
    const auto identity = link.visuals.front().uuid;
    // Growing past its capacity makes the vector relocate its elements. std::vector copies them
    // instead of moving when the move constructor may throw, and a copy gets a new identity, so
    // Body's move constructor has to stay noexcept.
    for (int i = 0; i < 20; ++i)
        link.visuals.emplace_back(std::make_unique<CountingShape>(1.0), Eigen::Isometry3d::Identity());
    EXPECT_EQ(link.visuals.front().uuid, identity);
}

TEST(BodyTest, identitiesDrawnOnManyThreadsAreDistinct)
{
    constexpr int threadCount = 8;
    constexpr int perThread = 500;
    std::vector<std::vector<boost::uuids::uuid>> drawn(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        // Each thread appends only to its own inner vector, and the outer one is sized beforehand,
        // so no lock is needed. t is captured by value because the loop goes on changing it.
        threads.emplace_back([&drawn, t] {
            for (int i = 0; i < perThread; ++i)
                drawn[t].push_back(Body(nullptr, Eigen::Isometry3d::Identity()).uuid);
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<boost::uuids::uuid> unique;
    for (const auto& list : drawn)
        unique.insert(list.begin(), list.end());
    // 8 threads times 500 draws makes 4000; a single repeated uuid would shrink the set below
    // that.
    EXPECT_EQ(unique.size(), static_cast<std::size_t>(threadCount * perThread));
    for (const auto& uuid : unique)
        EXPECT_EQ(uuid.version(), boost::uuids::uuid::version_random_number_based);
}

} // namespace
} // namespace rm
