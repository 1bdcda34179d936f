/*
 * Builds small item trees from a minimal concrete item and checks what the base class keeps up to
 * date as children are added, inserted, taken and copied. Adding hands ownership to the parent,
 * and the project set on the root is then found from a grandchild until its branch is taken out.
 */
#include "project/project_item.h"

#include <gtest/gtest.h>

namespace {

class Item : public tamsor::ProjectItem
{
public:
    using tamsor::ProjectItem::ProjectItem;
    // Carries over the name alone, so a duplicate made here has no children of its own.
    std::unique_ptr<tamsor::ProjectItem> duplicate() const override { return std::make_unique<Item>(name()); }
};

TEST(ProjectItem, treeOperationsKeepParentProjectAndRows)
{
    Item project("project");
    Item root("root");
    root.setProject(&project);
    // The raw pointers stay usable after ownership moves into the tree, because root, and later
    // taken, keeps the items alive.
    auto* a = new Item("a");
    auto* b = new Item("b");
    root.addChild(std::unique_ptr<tamsor::ProjectItem>(a));
    root.insertChild(0, std::unique_ptr<tamsor::ProjectItem>(b));
    auto* grandchild = new Item("g");
    a->addChild(std::unique_ptr<tamsor::ProjectItem>(grandchild));

    EXPECT_EQ(b->indexInParent(), 0);
    EXPECT_EQ(a->indexInParent(), 1);
    EXPECT_EQ(root.indexInParent(), -1);
    EXPECT_EQ(grandchild->project(), &project);
    EXPECT_TRUE(root.isAncestorOf(grandchild));
    EXPECT_FALSE(root.isAncestorOf(&root));
    EXPECT_FALSE(root.isAncestorOf(nullptr));

    EXPECT_EQ(root.findItem(grandchild->uuid()), grandchild);
    EXPECT_EQ(root.findItem(root.uuid()), nullptr);

    // Inserting b at row 0 pushed a to row 1. The returned pointer owns a and, through it, the
    // grandchild, so both can still be checked.
    std::unique_ptr<tamsor::ProjectItem> taken = root.takeChild(1);
    EXPECT_EQ(taken.get(), a);
    EXPECT_EQ(a->parent(), nullptr);
    EXPECT_EQ(grandchild->project(), nullptr);
    EXPECT_EQ(root.children().size(), 1u);
}

TEST(ProjectItem, uuidsAreRandomVersionFour)
{
    Item item("x");
    const tamsor::Uuid before = item.uuid();
    item.regenerateUuid();
    EXPECT_NE(item.uuid(), before);
    // The high four bits of byte 6 hold the version; the top two bits of byte 8 hold the variant,
    // binary 10.
    EXPECT_EQ(item.uuid().data[6] >> 4, 4);
    EXPECT_EQ(item.uuid().data[8] & 0xc0, 0x80);
}

TEST(ProjectItem, copyToAppendsDuplicatesOfChildren)
{
    Item source("source");
    source.addChild(std::make_unique<Item>("child"));
    Item target("target");
    source.copyTo(target);
    EXPECT_EQ(target.uuid(), source.uuid());
    EXPECT_EQ(target.name(), "source");
    ASSERT_EQ(target.children().size(), 1u);
    EXPECT_EQ(target.children()[0]->parent(), &target);
    EXPECT_EQ(target.children()[0]->name(), "child");
}

} // namespace
