/*
 * Checks the helpers that search and compare elements of a tree: unique names, common ancestors,
 * distances, subtree selection, lookups, new UUIDs and filters by element kind. Most tests start
 * from the small arm, a chain of three links and two joints under a world, and add what they need.
 * Expected counts include the elements of that arm, so a change to it shifts them.
 */
#include "tree_builders.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"
#include "cell/tree_queries.h"

#include "rm/geometry/shape.h"
#include "rm/model/body.h"

#include <gtest/gtest.h>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

// names holds the name under test as already entered, so a single occurrence is free and two mean
// a clash; the root link's name is the exception.
struct UniqueNameCase
{
    std::string name;
    std::vector<std::string> names;
    std::string expected;
};

TEST(TreeQueries, uniqueNameTable)
{
    // A clash first drops a trailing number and takes the bare stem if it is free, as arm_7 gives
    // arm. Otherwise it counts up from 2: for a_1_2 the stem a_1 is taken and a_1_2 is still held
    // by the other entry, so the result is a_1_3.
    const std::vector<UniqueNameCase> cases = {
        {"arm", {"arm"}, "arm"},
        {"arm", {"arm", "arm"}, "arm_2"},
        {"arm_7", {"arm_7", "arm_7"}, "arm"},
        {"arm", {"arm", "arm", "arm_2", "arm_3"}, "arm_4"},
        {"a_1_2", {"a_1", "a_1_2", "a_1_2"}, "a_1_3"},
        {"link_", {"link_", "link_"}, "link__2"},
        {"link_x", {"link_x", "link_x"}, "link_x_2"},
        // Never an empty name.
        {"_5", {"_5", "_5"}, "_5_2"},
        // A line break does not cut the name.
        {"top\nlink_3", {"top\nlink_3", "top\nlink_3"}, "top\nlink"},
        // The root link's name is taken even when no element holds it.
        {"world", {"world"}, "world_2"},
        {"world_4", {"world_4", "world_4"}, "world_2"},
    };
    for (const UniqueNameCase& c : cases) {
        std::vector<std::string> names = c.names;
        // uniqueName works on a sorted list and must leave it sorted, with one old entry swapped
        // for the new name: same size, and the result in it once.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(uniqueName(c.name, names), c.expected) << c.name;
        EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
        EXPECT_EQ(std::count(names.begin(), names.end(), c.expected), 1) << c.name;
        EXPECT_EQ(names.size(), c.names.size());
    }
}

TEST(TreeQueries, commonRootAndDistances)
{
    testing::SmallArm arm;
    Joint* side = addJoint(arm.upper, "side");
    EXPECT_EQ((commonRoot<Link*, Joint*>(std::vector<Joint*>{})), nullptr);
    EXPECT_EQ((commonRoot<Link*, Joint*>(std::vector<Joint*>{arm.j2})), arm.upper);
    EXPECT_EQ((commonRoot<Link*, Joint*>(std::vector<Joint*>{arm.j2, side})), arm.upper);
    // j1 lies above side, so upper is not above both and the search goes on to base.
    EXPECT_EQ((commonRoot<Link*, Joint*>(std::vector<Joint*>{arm.j1, side})), arm.base);
    Link* other = add<Link>(&arm.world, "other");
    // Top links share just the world, which is no answer when a Link is asked for; a single link,
    // on the other hand, is its own root.
    EXPECT_EQ((commonRoot<Link*, Element*>(std::vector<Element*>{other, arm.base})), nullptr);
    EXPECT_EQ((commonRoot<Link*, Element*>(std::vector<Element*>{other})), other);

    EXPECT_EQ(distanceUp(arm.lower, arm.lower), 0u);
    EXPECT_EQ(distanceUp(arm.lower, arm.j2), 1u);
    EXPECT_EQ(distanceUp(arm.lower, other), notAnAncestorDistance);
    // A top link such as base has level 0, j1 level 1.
    EXPECT_EQ(arm.upper->nestingLevel(), 2);
    EXPECT_TRUE(isDescendantOf(arm.lower, arm.base));
    EXPECT_FALSE(isDescendantOf(arm.base, arm.base));
    EXPECT_EQ(deepestInSubtree(&arm.world), arm.lower);
}

TEST(TreeQueries, subtreeRootsKeepFirstOccurrenceOrder)
{
    testing::SmallArm arm;
    Link* b = add<Link>(&arm.world, "b");
    // base comes after upper in the selection but still removes it, along with j1 and lower; the
    // repeated b is reported once.
    const std::vector<Element*> selection = {b, arm.upper, arm.base, arm.j1, b, arm.lower};
    EXPECT_EQ(subtreeRoots(selection), (std::vector<Element*>{b, arm.base}));
}

TEST(TreeQueries, sortedListsAndLookups)
{
    testing::SmallArm arm;
    EXPECT_EQ(sortedNames(&arm.world), (std::vector<std::string>{"base", "j1", "j2", "lower", "upper"}));
    const auto uuids = sortedUuids(&arm.world);
    EXPECT_EQ(uuids.size(), 5u);
    EXPECT_TRUE(std::is_sorted(uuids.begin(), uuids.end()));
    EXPECT_EQ(findLinkByName(&arm.world, "lower"), arm.lower);
    EXPECT_EQ(findLinkByName(&arm.world, "j1"), nullptr);
    EXPECT_EQ(descendantsOfType<Link>(arm.base), (std::vector<Link*>{arm.upper, arm.lower}));
}

TEST(TreeQueries, rerollCarriesInnerReferencesAlong)
{
    testing::SmallArm arm;
    Link* outside = add<Link>(&arm.world, "outside");
    arm.upper->disableCollision(arm.lower);
    outside->disableCollision(arm.lower);
    const tamsor::Uuid baseUuid = arm.base->uuid();
    const tamsor::Uuid lowerUuid = arm.lower->uuid();

    auto copy = arm.world.cloneTree();
    const auto before = matchByUuid(&arm.world, copy.get());
    // The world, the five arm elements and outside; the clone keeps their UUIDs.
    EXPECT_EQ(before.size(), 7u);

    rerollUuids(arm.base);
    // The root of the subtree keeps its UUID; elements below it such as lower get new ones, and
    // the reference from upper is rewritten to match.
    EXPECT_EQ(arm.base->uuid(), baseUuid);
    EXPECT_NE(arm.lower->uuid(), lowerUuid);
    EXPECT_EQ(arm.upper->disabledCollisions(), std::vector<Link*>{arm.lower});
    // References from outside the subtree keep the old identity.
    EXPECT_TRUE(outside->disabledCollisions().empty());
}

// The kind filters go by type bits; they must find exactly what a cast by
// class finds, for every kind.
template <typename T>
void expectFilterMatchesClass(const std::vector<Element*>& elements)
{
    for (Element* element : elements)
        EXPECT_EQ(elementAs<T>(element), dynamic_cast<T*>(element)) << typeid(T).name() << " " << element->type();
}

TEST(TreeQueries, kindFiltersAgreeWithTheClasses)
{
    testing::SmallArm arm;
    Group* group = add<Group>(&arm.world, "g");
    add<PresetGroup>(&arm.world, "p");
    add<GroupState>(group, "s");
    add<Mimic>(arm.j2);
    add<Body>(arm.lower, Body::Visual, std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity()));
    add<Measurement>(add<Calibration>(arm.upper, "c"), "m");
    std::vector<Element*> elements = subtree(&arm.world);
    // The world and five arm elements, two groups, the state, the mimic, the body, the calibration
    // and its measurement.
    EXPECT_EQ(elements.size(), 13u);
    expectFilterMatchesClass<Element>(elements);
    expectFilterMatchesClass<Joint>(elements);
    expectFilterMatchesClass<Link>(elements);
    expectFilterMatchesClass<Group>(elements);
    expectFilterMatchesClass<PresetGroup>(elements);
    expectFilterMatchesClass<GroupState>(elements);
    expectFilterMatchesClass<Body>(elements);
    expectFilterMatchesClass<Mimic>(elements);
    expectFilterMatchesClass<Measurement>(elements);
    expectFilterMatchesClass<Calibration>(elements);
    expectFilterMatchesClass<UniquelyNamed<Element>>(elements);
    // The preset group counts as a group too.
    EXPECT_EQ(descendantsOfType<Group>(&arm.world).size(), 2u);
    EXPECT_EQ(subtreeOfType<HasReferences>(&arm.world).size(), 8u);
}

} // namespace
} // namespace editor::urdf
