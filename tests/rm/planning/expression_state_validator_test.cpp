/*
 * Checks a validator that combines an expression text with a map from variable names to links or
 * joints and answers yes or no for a robot state. The fixture builds a chain with two moving
 * joints set to 0.7 and 250. Each test then builds a validator and calls it on that state or on a
 * copy. Several tests change the state between calls, which shows that values are read at call
 * time and not fixed at construction.
 */
#include "rm/planning/expression_state_validator.h"

#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {

using rm::ExpressionError;
using rm::ExpressionStateValidator;

// world -revolute-> a -fixed-> b -prismatic-> c -fixed-> d
// The fixed joint in the middle shares its first variable index with the
// prismatic joint; the last one points one past the end of the positions.
class ExpressionStateValidatorTest : public testing::Test
{
protected:
    ExpressionStateValidatorTest() : world("")
    {
        a = world.addLink(std::make_unique<rm::Link>("a"));
        b = world.addLink(std::make_unique<rm::Link>("b"));
        c = world.addLink(std::make_unique<rm::Link>("c"));
        d = world.addLink(std::make_unique<rm::Link>("d"));
        revolute = connect(std::make_unique<rm::RevoluteJoint>("revolute"), world.rootLink, a);
        fixedMiddle = connect(std::make_unique<rm::FixedJoint>("fixedMiddle"), a, b);
        prismatic = connect(std::make_unique<rm::PrismaticJoint>("prismatic"), b, c);
        fixedLast = connect(std::make_unique<rm::FixedJoint>("fixedLast"), c, d);
        // The state is created only after the chain is complete, so that it has room for both
        // moving joints before their positions are set.
        state = rm::State(&world);
        state.setJointPosition(revolute, 0, 0.7);
        state.setJointPosition(prismatic, 0, 250.0);
    }

    rm::Joint* connect(std::unique_ptr<rm::Joint> joint, rm::Link* parent, rm::Link* child)
    {
        // Ownership moves to the world here, so only the returned raw pointer may be used from now
        // on.
        rm::Joint* added = world.addJoint(std::move(joint));
        added->setParentLink(parent);
        added->setChildLink(child);
        return added;
    }

    // Members are destroyed in reverse order, so the state goes before the world whose address it
    // was given.
    rm::World world;
    rm::Link *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    rm::Joint *revolute = nullptr, *fixedMiddle = nullptr, *prismatic = nullptr, *fixedLast = nullptr;
    rm::State state;
};

TEST_F(ExpressionStateValidatorTest, constantExpressionsAcceptOrRejectEveryState)
{
    EXPECT_TRUE(ExpressionStateValidator("1", {})(state));
    EXPECT_FALSE(ExpressionStateValidator("0", {})(state));
    // A nonzero result accepts the state, even if it is negative or would round to 0.
    EXPECT_TRUE(ExpressionStateValidator("-0.001", {})(state));
}

TEST_F(ExpressionStateValidatorTest, linkVariableReadsZeroWhileTheLinkIsDisabled)
{
    // The bare name is the whole expression, so the link's value alone decides: an enabled link
    // counts as nonzero.
    const ExpressionStateValidator validator("link_b", {{"link_b", b}});
    EXPECT_TRUE(validator(state));
    state.setLinkDisabled(b, true);
    EXPECT_FALSE(validator(state));
    state.setLinkDisabled(b, false);
    EXPECT_TRUE(validator(state));
}

TEST_F(ExpressionStateValidatorTest, jointVariablesReadPositionsInStateUnits)
{
    // Starts as 0.7 > 0.5 and 250 == 250; lowering the revolute joint to 0.3 breaks the first half
    // only.
    const ExpressionStateValidator validator("r > 0.5 and p == 250", {{"r", revolute}, {"p", prismatic}});
    EXPECT_TRUE(validator(state));
    state.setJointPosition(revolute, 0, 0.3);
    EXPECT_FALSE(validator(state));
}

TEST_F(ExpressionStateValidatorTest, fixedJointVariableReadsZero)
{
    // Neither the next joint's value (250) nor storage past the positions' end.
    EXPECT_TRUE(ExpressionStateValidator("f == 0", {{"f", fixedMiddle}})(state));
    // The moving joints fill indices 0 and 1, so this joint's index 2 must not be used to read a
    // position.
    EXPECT_TRUE(ExpressionStateValidator("f == 0", {{"f", fixedLast}})(state));
}

TEST_F(ExpressionStateValidatorTest, mixedBindingsFollowNameOrder)
{
    // Map order is byte-wise: "Z" < "a" < "m"; each value must reach its own name.
    const ExpressionStateValidator validator("Z == 250 and a == 1 and m == 0.7",
                                             {{"m", revolute}, {"a", c}, {"Z", prismatic}});
    // Had the link value been stored ahead of the joint values, Z would get 1 instead of 250 and
    // the state would be rejected.
    EXPECT_TRUE(validator(state));
}

TEST_F(ExpressionStateValidatorTest, namesDifferingOnlyInCaseReadTheFirstInByteOrder)
{
    // "Q" sorts before "q": both spellings read the revolute joint.
    const ExpressionStateValidator validator("q == 0.7 and Q == 0.7", {{"q", prismatic}, {"Q", revolute}});
    // If q reached the prismatic joint it would be 250, and the first comparison would fail.
    EXPECT_TRUE(validator(state));
}

TEST_F(ExpressionStateValidatorTest, notANumberCountsAsValid)
{
    // NaN compares unequal to 0, so it passes a nonzero test.
    EXPECT_TRUE(ExpressionStateValidator("0 / 0", {})(state));
}

TEST_F(ExpressionStateValidatorTest, faultyExpressionThrowsOnEveryCall)
{
    // Construction sits outside EXPECT_THROW because the faulty text is reported by the call, not
    // here.
    const ExpressionStateValidator validator("r >", {{"r", revolute}});
    // The captured text is discarded, but both captures must be ended, since gtest allows one per
    // stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_THROW(validator(state), ExpressionError);
    EXPECT_THROW(validator(state), ExpressionError);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
}

TEST_F(ExpressionStateValidatorTest, copiesInsideFunctionObjectsKeepWorking)
{
    std::function<bool(const rm::State&)> callable;
    {
        const ExpressionStateValidator validator("r < 1", {{"r", revolute}});
        EXPECT_TRUE(validator(state));
        // The source has already been called once and dies at the end of this scope, so the copy
        // must work without it.
        callable = validator;
    }
    EXPECT_TRUE(callable(state));
    state.setJointPosition(revolute, 0, 2.0);
    EXPECT_FALSE(callable(state));
}

TEST_F(ExpressionStateValidatorTest, manyThreadsJudgeTheirOwnStates)
{
    const ExpressionStateValidator validator("r > 0 and link_c", {{"r", revolute}, {"link_c", c}});
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // The shared state is only read here; each thread changes its own copy, leaving the
            // validator as the one object under concurrent use.
            rm::State own(state);
            const bool disabled = t % 2 == 1;
            own.setLinkDisabled(c, disabled);
            for (int i = 0; i < 500; ++i) {
                const double value = (i % 3 == 0) ? -0.5 : 0.5;
                own.setJointPosition(revolute, 0, value);
                // Odd threads expect false throughout. Even ones expect false for i = 0, 3, 6 and
                // so on, and true otherwise, so a value leaking in from another thread would show
                // up as a mismatch.
                if (validator(own) != (value > 0 && !disabled))
                    ++failures;
            }
        });
    }
    // Joining comes before the count is read and before the locals captured by reference go away.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
