// Breadth-first listing of a tree's elements and the name lookups built on it.
#include "cell/element.h"
#include "cell/joint.h"
#include "cell/link.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A project item that is not an element, such as a settings entry.
class NameQueryPlainItem : public tamsor::ProjectItem
{
public:
    using tamsor::ProjectItem::ProjectItem;
    std::unique_ptr<tamsor::ProjectItem> duplicate() const override
    {
        return std::make_unique<NameQueryPlainItem>(name());
    }
};

// root
//   a (link)            plain (not an element)
//     b (joint)           c (link)
//       twin (link)         twin (joint)   <- same depth, later parent
//                           d (joint)
//                             deep (link named "a") <- deeper than the first "a"
struct NameQueryTree
{
    NameQueryTree()
    {
        auto a = std::make_unique<editor::urdf::Link>("a");
        auto b = std::make_unique<editor::urdf::Joint>("b");
        auto twin = std::make_unique<editor::urdf::Link>("twin");
        auto plain = std::make_unique<NameQueryPlainItem>("plain");
        auto c = std::make_unique<editor::urdf::Link>("c");
        auto laterTwin = std::make_unique<editor::urdf::Joint>("twin");
        auto d = std::make_unique<editor::urdf::Joint>("d");
        auto deepA = std::make_unique<editor::urdf::Link>("a");
        firstTwin = twin.get();
        firstA = a.get();
        b->addChild(std::move(twin));
        a->addChild(std::move(b));
        d->addChild(std::move(deepA));
        c->addChild(std::move(laterTwin));
        c->addChild(std::move(d));
        plain->addChild(std::move(c));
        root.addChild(std::move(a));
        root.addChild(std::move(plain));
    }

    NameQueryPlainItem root{"root"};
    editor::urdf::Element* firstTwin = nullptr;
    editor::urdf::Element* firstA = nullptr;
};

std::vector<std::string> nameQueryNames(const std::vector<editor::urdf::Element*>& elements)
{
    std::vector<std::string> names;
    for (const editor::urdf::Element* element : elements)
        names.push_back(element->name());
    return names;
}

TEST(ElementNameQueries, ListBreadthFirstThroughItemsOfOtherKinds)
{
    NameQueryTree tree;
    EXPECT_EQ(nameQueryNames(editor::urdf::descendantElements(&tree.root)),
              (std::vector<std::string>{"a", "b", "c", "twin", "twin", "d", "a"}));
    // The item itself is not listed, even when it is an element.
    EXPECT_EQ(nameQueryNames(editor::urdf::descendantElements(tree.firstA)), (std::vector<std::string>{"b", "twin"}));
    // Uniquely named kinds only, sorted by bytes, the item itself left out.
    EXPECT_EQ(editor::urdf::sortedElementNames(tree.firstA), (std::vector<std::string>{"b", "twin"}));
    EXPECT_EQ(editor::urdf::sortedElementNames(&tree.root),
              (std::vector<std::string>{"a", "a", "b", "c", "d", "twin", "twin"}));
}

TEST(ElementNameQueries, FindByNamePrefersTheShallowerAndEarlierMatch)
{
    NameQueryTree tree;
    struct Case
    {
        std::string name;
        const editor::urdf::Element* expected;
    };
    const std::vector<Case> cases = {
        {"a", tree.firstA},       // shallower than the other "a"
        {"twin", tree.firstTwin}, // same depth: the earlier parent's child
        {"A", nullptr},           // letter case counts
        {"", nullptr},            // an empty name finds nothing
        {"plain", nullptr},       // not an element
        {"missing", nullptr},
    };
    for (const Case& row : cases)
        EXPECT_EQ(editor::urdf::findByName(&tree.root, row.name), row.expected) << row.name;
    NameQueryPlainItem leaf("leaf");
    EXPECT_TRUE(editor::urdf::descendantElements(&leaf).empty());
    EXPECT_EQ(editor::urdf::findByName(&leaf, "leaf"), nullptr);
}

} // namespace
