/*
 * Exercises the element tree of a cell: which kinds may hold which, how children are inserted,
 * moved and taken, and how copying, naming, listing and visiting behave. The helpers add and
 * addJoint give back pointers into the tree, and most checks compare those pointers for identity.
 * A link subclass logs its hook calls, which lets the move test see what an ancestor is told. Each
 * test builds its own tree, so none depends on another.
 */
#include "tree_builders.h"

#include "cell/mimic.h"

#include "rm/model/world.h"

#include <gtest/gtest.h>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

// A link that records the hook calls it receives.
class RecordingLink : public Link
{
public:
    using Link::Link;
    void childrenAdded(const std::vector<Element*>& elements) override { added.push_back(elements); }
    void childrenRemoved(const std::vector<Element*>& elements) override { removed.push_back(elements); }
    // Passes the call on after logging it, so that Link's own handling of a new parent still runs.
    void parentChanged(Element* oldParent, Element* newParent) override
    {
        parents.emplace_back(oldParent, newParent);
        Link::parentChanged(oldParent, newParent);
    }
    // One entry per call: an empty inner list means a call without elements, which differs from no
    // call.
    std::vector<std::vector<Element*>> added;
    std::vector<std::vector<Element*>> removed;
    std::vector<std::pair<Element*, Element*>> parents;
};

TEST(ElementTree, adoptionFollowsTheKindTable)
{
    World world("cell");
    Link link("l");
    Joint joint("j");
    Mimic mimic;
    World other("other");

    // Asking attaches nothing, so the same objects serve every check. Links go below a world or a
    // joint, joints below a link, a mimic below a joint.
    EXPECT_TRUE(world.canAdopt(&link));
    EXPECT_TRUE(joint.canAdopt(&link));
    EXPECT_FALSE(link.canAdopt(&link));
    EXPECT_FALSE(link.canAdopt(&mimic));
    EXPECT_TRUE(link.canAdopt(&joint));
    EXPECT_FALSE(world.canAdopt(&joint));
    EXPECT_FALSE(joint.canAdopt(&other));
    EXPECT_FALSE(world.canAdopt(&other));
    EXPECT_TRUE(joint.canAdopt(&mimic));
}

TEST(ElementTree, jointHoldsOneLinkAndOneMimic)
{
    Link root("root");
    Joint* joint = addJoint(&root, "j");
    add<Link>(joint, "child");
    Link second("second");
    // The kind fits, but the place for a link is taken.
    EXPECT_FALSE(joint->canAdopt(&second));
    Mimic first;
    EXPECT_TRUE(joint->canAdopt(&first));
    add<Mimic>(joint);
    EXPECT_FALSE(joint->canAdopt(&first));

    // The mimic does not use up the link's place, so a joint that has only a mimic still accepts a
    // link.
    Link lone("lone");
    Joint* empty = addJoint(&lone, "e");
    add<Mimic>(empty);
    EXPECT_TRUE(empty->canAdopt(&second));
}

TEST(ElementTree, refusingAnyElementInsertsNone)
{
    Link root("root");
    Joint* joint = addJoint(&root, "j");
    Link* child = add<Link>(joint, "child");

    std::vector<std::unique_ptr<Element>> elements;
    elements.push_back(std::make_unique<Joint>("a"));
    elements.push_back(std::make_unique<Joint>("b"));
    // A link cannot hold a link.
    elements.push_back(std::make_unique<Link>("c"));
    const Element* a = elements.front().get();
    // The two joints would be accepted on their own. The link at the end refuses the whole batch,
    // so the kinds must be checked before the first insertion.
    EXPECT_FALSE(child->insertChildren(0, elements));
    EXPECT_EQ(child->childCount(), 0u);
    EXPECT_EQ(a->parent(), nullptr);
    // The caller keeps what was refused.
    ASSERT_EQ(elements.size(), 3u);
    EXPECT_EQ(elements.front().get(), a);
    // An ancestor of the target cannot become its child.
    EXPECT_FALSE(child->moveChild(0, joint));
    EXPECT_EQ(root.childCount(), 1u);
    // A detached element is adopted, never moved.
    Joint detached("detached");
    EXPECT_FALSE(child->moveChild(0, &detached));
}

TEST(ElementTree, insertingMovesAndTakingReturnsInOrder)
{
    RecordingLink root("root");
    Joint* j1 = addJoint(&root, "j1");
    Link* l1 = add<Link>(j1, "l1");
    Joint* j2 = addJoint(&root, "j2");
    auto* holder = l1->addChild(std::make_unique<Joint>("holder"));
    ASSERT_TRUE(holder);
    auto* moving = holder->addChild(std::make_unique<RecordingLink>("moving"));
    ASSERT_TRUE(moving);
    // Drops what building the tree logged, so the counts below start at zero.
    root.added.clear();

    ASSERT_TRUE(j2->moveChild(j2->childCount(), moving));
    EXPECT_EQ(moving->parent(), j2);
    EXPECT_EQ(holder->childCount(), 0u);
    // The first entry comes from being added to holder, the second from the move, which reports
    // the old and new parent in a single call.
    ASSERT_EQ(moving->parents.size(), 2u);
    EXPECT_EQ(moving->parents[1], (std::pair<Element*, Element*>(holder, j2)));
    // moving stays somewhere below root, so root hears of an addition but of no removal.
    EXPECT_TRUE(root.removed.empty());
    ASSERT_EQ(root.added.size(), 1u);
    EXPECT_EQ(root.added[0], std::vector<Element*>{moving});

    // Empty insertions still notify every ancestor.
    std::vector<std::unique_ptr<Element>> elements;
    EXPECT_TRUE(j2->insertChildren(0, elements));
    EXPECT_EQ(root.added.size(), 2u);

    for (const char* name : {"a", "b", "c"})
        elements.push_back(std::make_unique<Joint>(name));
    Element* a = elements[0].get();
    Element* b = elements[1].get();
    // Index 1 lies between j1 and j2. Success empties the caller's list because the tree now owns
    // the joints.
    ASSERT_TRUE(root.insertChildren(1, elements));
    EXPECT_TRUE(elements.empty());
    // Children now: j1, a, b, c, j2.
    auto taken = root.takeChildren(1, 2);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].get(), a);
    EXPECT_EQ(taken[1].get(), b);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(a->project(), nullptr);
    EXPECT_EQ(root.childCount(), 3u);
    // Both joints are reported in one call, in child order.
    ASSERT_EQ(root.removed.size(), 1u);
    EXPECT_EQ(root.removed[0], (std::vector<Element*>{a, b}));
}

TEST(ElementTree, cloneTreeKeepsUuidsNamesAndShape)
{
    testing::SmallArm arm;
    std::unique_ptr<Element> copy = arm.base->cloneTree();
    EXPECT_EQ(copy->parent(), nullptr);
    EXPECT_EQ(copy->world(), nullptr);
    const auto original = subtree(arm.base);
    const auto copied = subtree(copy.get());
    ASSERT_EQ(original.size(), copied.size());
    // Both lists come from the same walk, so equal indices pair an element with its copy.
    for (std::size_t i = 0; i < original.size(); ++i) {
        EXPECT_EQ(original[i]->uuid(), copied[i]->uuid());
        EXPECT_EQ(original[i]->name(), copied[i]->name());
        EXPECT_EQ(original[i]->type(), copied[i]->type());
        EXPECT_EQ(copied[i]->world(), nullptr);
    }
}

TEST(ElementTree, namesOfFixedNameKindsAreRefused)
{
    Mimic mimic;
    EXPECT_FALSE(mimic.setName("other"));
    EXPECT_EQ(mimic.name(), "Mimic");
    World world("cell");
    EXPECT_TRUE(world.setName("world"));
}

TEST(ElementTree, setFirstFreeNameAppendsNumbers)
{
    World world("cell");
    add<Link>(&world, "Link");
    add<Link>(&world, "Link0");
    Link* link = add<Link>(&world, "other");
    // Link and Link0 are taken, so the numbers start at 0 and the first free one is 1.
    link->setFirstFreeName("Link");
    EXPECT_EQ(link->name(), "Link1");
}

TEST(ElementTree, descendantsAreListedLevelByLevel)
{
    testing::SmallArm arm;
    Link* side = add<Link>(&arm.world, "side");
    const auto elements = descendantElements(&arm.world);
    std::vector<std::string> names;
    for (const Element* e : elements)
        names.push_back(e->name());
    // side stands next to base and so precedes j1; a depth-first walk would list it last.
    EXPECT_EQ(names, (std::vector<std::string>{"base", "side", "j1", "upper", "j2", "lower"}));
    // Unlike descendantElements, subtree includes the element it starts from.
    EXPECT_EQ(subtree(side), std::vector<Element*>{side});
    EXPECT_EQ(childLinks(&arm.world), (std::vector<Link*>{arm.base, side}));
}

// Overrides the mutable overload for links and the const one for joints, so the counts show which
// overload accept picked.
struct KindCounter : Visitor
{
    int links = 0;
    int constJoints = 0;
    void visit(Link&) override { ++links; }
    void visit(const Joint&) override { ++constJoints; }
};

TEST(ElementTree, acceptDispatchesByKindAndConstness)
{
    Link link("l");
    Joint joint("j");
    KindCounter counter;
    link.accept(counter);
    static_cast<const Joint&>(joint).accept(counter);
    // This joint is mutable, so the const count must stay at 1.
    joint.accept(counter);
    EXPECT_EQ(counter.links, 1);
    EXPECT_EQ(counter.constJoints, 1);
}

} // namespace
} // namespace editor::urdf
