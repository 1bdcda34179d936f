/*
 * Checks choosing a handler by the runtime types of two arguments passed as base pointers.
 * Handlers are registered by typed signature, then looked up through canDispatch and dispatch,
 * which must agree on every pair. A pair matches only exactly and in order; otherwise dispatch
 * throws.
 */
#include "rm/util/multiple_dispatcher.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace rm {
namespace {

struct Node
{
    // The virtual destructor makes the type polymorphic, without which the runtime type could not
    // be found through a Node pointer.
    virtual ~Node() = default;
};
struct Leaf : Node
{};
struct Branch : Node
{};
// Derived from a registered kind, but without a handler of its own.
struct SpecialLeaf : Leaf
{};

using Dispatcher = MultipleDispatcher<Node*, bool, Node*>;

TEST(MultipleDispatcherTest, dispatchesOnTheExactDynamicTypesOfBothArguments)
{
    std::string called;
    Dispatcher dispatcher;
    // The signature of the std::function is all that names the pair served; no separate key is
    // given.
    dispatcher.add(std::function<bool(Leaf*, Branch*)>([&](Leaf*, Branch*) {
        called = "leaf-branch";
        return true;
    }));
    dispatcher.add(std::function<bool(Branch*, Branch*)>([&](Branch*, Branch*) {
        called = "branch-branch";
        return false;
    }));

    Leaf leaf;
    Branch branch;
    SpecialLeaf special;
    Node* asNode = &leaf;

    EXPECT_TRUE(dispatcher.canDispatch(asNode, &branch));
    EXPECT_TRUE(dispatcher.dispatch(asNode, &branch));
    EXPECT_EQ(called, "leaf-branch");
    EXPECT_FALSE(dispatcher.dispatch(&branch, &branch));
    EXPECT_EQ(called, "branch-branch");

    // No base-class fallback, no reversed pair, no null.
    const struct
    {
        // In turn: a derived type whose base is registered, the registered pair reversed, a pair
        // never registered, and null on either side.
        Node* first;
        Node* second;
    } refused[] = {{&special, &branch}, {&branch, &leaf}, {&leaf, &leaf}, {nullptr, &branch}, {&leaf, nullptr}};
    for (const auto& pair : refused) {
        EXPECT_FALSE(dispatcher.canDispatch(pair.first, pair.second));
        try {
            dispatcher.dispatch(pair.first, pair.second);
            // This failure does not end the test, so the remaining pairs are still tried.
            ADD_FAILURE() << "dispatched a pair without handler";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Function not found");
        }
    }
}

TEST(MultipleDispatcherTest, registeringAPairAgainReplacesItsHandler)
{
    Dispatcher dispatcher;
    int calls = 0;
    dispatcher.add(std::function<bool(Leaf*, Leaf*)>([&](Leaf*, Leaf*) { return ++calls, false; }));
    // The comma operator updates the counter before giving the result. A total of 10, not 11 or 1,
    // shows that only the later handler ran.
    dispatcher.add(std::function<bool(Leaf*, Leaf*)>([&](Leaf*, Leaf*) { return calls += 10, true; }));
    Leaf a;
    Leaf b;
    EXPECT_TRUE(dispatcher.dispatch(&a, &b));
    EXPECT_EQ(calls, 10);
}

} // namespace
} // namespace rm
