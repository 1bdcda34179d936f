/*
 * Checks references that name an element by UUID, by name or by a path of child indices, and how
 * they are followed from a start element. A UUID reference caches the path it found and searches
 * again when that path no longer leads to its target. The later tests cover the objects that hold
 * references: replacing, finding referrers and normalising.
 */
#include "tree_builders.h"

#include "cell/mimic.h"
#include "cell/references.h"

#include <gtest/gtest.h>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

TEST(References, followFindsCachesAndSearchesAgainAfterMoves)
{
    testing::SmallArm arm;
    const ref::Base self(arm.upper);
    EXPECT_EQ(ref::follow(arm.upper, self), arm.upper);
    EXPECT_TRUE(self.cachedPath().empty());

    const ref::Base toLower(arm.lower);
    EXPECT_EQ(ref::follow(arm.base, toLower), arm.lower);
    // One step per level, each to child 0: j1, upper, j2, lower.
    EXPECT_EQ(toLower.cachedPath(), (ref::Path{0, 0, 0, 0}));

    Joint* side = addJoint(arm.base, "side");
    ASSERT_TRUE(side->moveChild(0, arm.lower));
    EXPECT_EQ(ref::follow(arm.base, toLower), arm.lower);
    // side is the second child of base, so lower is now child 0 of child 1. The old cached path
    // ends nowhere and was replaced by the search.
    EXPECT_EQ(toLower.cachedPath(), (ref::Path{1, 0}));

    std::unique_ptr<Element> taken = side->takeChild(0);
    EXPECT_EQ(ref::follow(arm.base, toLower), nullptr);
    EXPECT_EQ(toLower.cachedPath(), (ref::Path{1, 0}));
    ASSERT_TRUE(side->addChild(std::move(taken)));
    EXPECT_EQ(ref::follow(arm.base, toLower), arm.lower);
}

TEST(References, indexPathsOutOfRangeResolveToNothing)
{
    testing::SmallArm arm;
    // -1 steps to the parent: from upper over j1 to base. Five such steps run past the world and
    // give null, as does a child index that does not exist.
    EXPECT_EQ(ref::follow(arm.upper, ref::Base(ref::Path{-1, -1})), arm.base);
    EXPECT_EQ(ref::follow(arm.upper, ref::Base(ref::Path{5})), nullptr);
    EXPECT_EQ(ref::follow(arm.upper, ref::Base(ref::Path{-1, -1, -1, -1, -1})), nullptr);
    EXPECT_EQ(ref::pathBetween(arm.upper, nullptr), std::nullopt);
    EXPECT_EQ(ref::pathBetween(arm.upper, arm.upper), ref::Path{});
    EXPECT_EQ(ref::pathBetween(arm.lower, arm.j1), (ref::Path{-1, -1, -1}));
    EXPECT_EQ(ref::pathText({-1, 0, 2}), "-1 0 2 ");
}

TEST(References, nameReferencesPreferTheNearestElement)
{
    // Outside a world nothing renames, so two links may share a name.
    Link root("root");
    Joint* ja = addJoint(&root, "ja");
    Joint* jb = addJoint(&root, "jb");
    Link* twinA = add<Link>(ja, "twin");
    Link* twinB = add<Link>(jb, "twin");
    EXPECT_EQ(ref::follow(jb, ref::Base(std::string("twin"))), twinB);
    EXPECT_EQ(ref::follow(ja, ref::Base(std::string("twin"))), twinA);
    // Both twins are two levels below root; the one under the first joint wins.
    EXPECT_EQ(ref::follow(&root, ref::Base(std::string("twin"))), twinA);
}

TEST(References, orderingIgnoresTheCachedPath)
{
    Link a("a");
    ref::Base first(&a);
    ref::Base second(&a);
    second.setCachedPath({3, 4});
    EXPECT_EQ(first, second);
    // References sort by kind first, UUID before name before path, whatever their content.
    EXPECT_TRUE(ref::Base(a.uuid()) < ref::Base(std::string("")));
    EXPECT_TRUE(ref::Base(std::string("zzz")) < ref::Base(ref::Path{}));
    EXPECT_TRUE(ref::Base(std::string("ab")) < ref::Base(std::string("abc")));
}

TEST(References, mapHoldersMoveDataOntoExistingKeys)
{
    testing::SmallArm arm;
    Joint* other = addJoint(arm.lower, "other");
    auto* mimic = add<Mimic>(arm.j2);
    mimic->setVariables({{arm.j1, "x"}, {other, "y"}});
    // other already has an entry, so the key j1 goes and its "x" replaces the "y" held there.
    ASSERT_TRUE(mimic->replaceReference(ref::Base(arm.j1), ref::Base(other)));
    EXPECT_EQ(mimic->variables(), (std::map<const Joint*, std::string>{{other, "x"}}));
    EXPECT_FALSE(mimic->replaceReference(ref::Base(arm.j1), ref::Base(other)));
    EXPECT_FALSE(mimic->removeReference(ref::Base(arm.j1)));
}

TEST(References, referrersAndNormalisation)
{
    testing::SmallArm arm;
    arm.base->referenceSet().insert(ref::Typed<Link*>(arm.lower));
    arm.base->referenceSet().insert(ref::Typed<Link*>(std::string("lower")));
    arm.base->referenceSet().insert(ref::Typed<Link*>(std::string("missing")));
    const std::vector<HasReferences*> holders = {arm.base, arm.upper};
    // base appears once per matching reference, by UUID and by name; the one to "missing" adds
    // nothing.
    EXPECT_EQ(referrersOf(arm.lower, holders), (std::vector<HasReferences*>{arm.base, arm.base}));
    // The whole world, in tree order: the upper link's disabled pair comes after the base's two.
    arm.upper->disableCollision(arm.lower);
    EXPECT_EQ(referrersInWorld(arm.lower), (std::vector<HasReferences*>{arm.base, arm.base, arm.upper}));
    Link loose("loose");
    EXPECT_TRUE(referrersInWorld(&loose).empty());

    normaliseReferences(arm.base);
    const auto references = arm.base->references();
    // The name turns into the UUID reference already held, so the two merge, and the unresolvable
    // one is dropped.
    ASSERT_EQ(references.size(), 1u);
    EXPECT_TRUE(references[0].isUuid());
    EXPECT_EQ(ref::follow(arm.base, references[0]), arm.lower);
}

} // namespace
} // namespace editor::urdf
