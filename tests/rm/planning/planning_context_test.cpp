/*
 * Checks a planning context that bundles a robot's state, collision matrix, collision checker and
 * a list of named state validators. Judging a state goes from cheap to costly: joint limits first,
 * then the validators in the order added, then, for isValid, the collision query. A rejection at
 * one stage keeps the later ones from running, which the tests observe through call counters,
 * recorded names and the checker's cache size. The fixture's arm hits the block at angle 0 and
 * clears it at 0.8.
 */
#include "rm/planning/planning_context.h"

#include "rm/expression/expression_error.h"
#include "rm/geometry/shapes.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// world -revolute [-1, 1]- arm, and a fixed block overlapping the arm at 0.
class PlanningContextTest : public ::testing::Test
{
protected:
    // Must stay the first member: the initialisers of arm and block below already add links to it.
    rm::World world{"robot"};
    rm::Link* arm = world.addLink(std::make_unique<rm::Link>("arm"));
    rm::Link* block = world.addLink(std::make_unique<rm::Link>("block"));
    rm::RevoluteJoint* joint = nullptr;

    PlanningContextTest()
    {
        auto j = std::make_unique<rm::RevoluteJoint>("j");
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        joint = j.get();
        world.addJoint(std::move(j));
        joint->setParentLink(world.rootLink);
        joint->setChildLink(arm);
        // The limit vectors have one entry each, matching the single variable of a revolute joint.
        joint->setLimits(Eigen::VectorXd::Constant(1, -1.0), Eigen::VectorXd::Constant(1, 1.0));
        auto f = std::make_unique<rm::FixedJoint>("f");
        rm::FixedJoint* fixed = f.get();
        world.addJoint(std::move(f));
        fixed->setParentLink(world.rootLink);
        fixed->setChildLink(block);
        Eigen::Isometry3d along = Eigen::Isometry3d::Identity();
        // Both boxes are centred on the x axis, the arm at 2 and the block at 3, so they overlap
        // at angle 0. At 0.8 the arm's axis passes 3 * sin(0.8), about 2.15, from the block's
        // centre, far more than the 0.2 and 0.5 cross sections can bridge.
        along.translation() = Eigen::Vector3d(2, 0, 0);
        arm->collisions.emplace_back(std::make_unique<rm::Box>(Eigen::Vector3d(3, 0.2, 0.2)), along);
        Eigen::Isometry3d blockAt = Eigen::Isometry3d::Identity();
        blockAt.translation() = Eigen::Vector3d(3, 0, 0);
        block->collisions.emplace_back(std::make_unique<rm::Box>(Eigen::Vector3d(0.5, 0.5, 0.5)), blockAt);
    }

    // One value fills the whole position vector, since the fixed joint adds no variable.
    rm::State at(double angle) const
    {
        rm::State state(&world);
        state.setPositions(Eigen::VectorXd::Constant(1, angle));
        return state;
    }
};

TEST_F(PlanningContextTest, newContextHasAZeroStateAFullMatrixAndAChecker)
{
    rm::PlanningContext context(&world);
    EXPECT_EQ(context.robot, &world);
    EXPECT_EQ(context.state.positions.size(), 1);
    EXPECT_EQ(context.state.positions[0], 0.0);
    EXPECT_EQ(context.collisionMatrix.size(), 3);
    EXPECT_TRUE(context.collisionMatrix.isEnabled(arm, block));
    ASSERT_NE(context.collisionChecker, nullptr);
    EXPECT_TRUE(context.stateValidators.empty());
}

TEST_F(PlanningContextTest, limitsAreInclusiveAndBlockValidators)
{
    rm::PlanningContext context(&world);
    int calls = 0;
    context.addStateValidator("count", [&](const rm::State&) {
        ++calls;
        return true;
    });
    EXPECT_TRUE(context.isStateValid(at(0.5)));
    EXPECT_TRUE(context.isStateValid(at(1.0)));
    EXPECT_TRUE(context.isStateValid(at(-1.0)));
    EXPECT_EQ(calls, 3);
    // Being over by 1e-9 is enough for rejection, and the unchanged count shows that the validator
    // was not asked.
    EXPECT_FALSE(context.isStateValid(at(1.0 + 1e-9)));
    EXPECT_EQ(calls, 3);
}

TEST_F(PlanningContextTest, validatorsRunInOrderAndStopAtTheFirstRejection)
{
    rm::PlanningContext context(&world);
    std::vector<std::string> called;
    auto record = [&](std::string name, bool answer) {
        // The name and answer are copied because they are parameters that end with this call,
        // while the list is shared by reference so that all validators write to it.
        return [&called, name, answer](const rm::State&) {
            called.push_back(name);
            return answer;
        };
    };
    context.addStateValidator("A", record("A", true));
    context.addStateValidator("B", record("B", false));
    context.addStateValidator("C", record("C", true));
    EXPECT_FALSE(context.isStateValid(at(0)));
    // C is missing because B answered false.
    EXPECT_EQ(called, (std::vector<std::string>{"A", "B"}));

    context.clearStateValidators();
    EXPECT_TRUE(context.stateValidators.empty());
    // The same state that B turned down now passes, as no validator is left and 0 lies within the
    // limits.
    EXPECT_TRUE(context.isStateValid(at(0)));
}

TEST_F(PlanningContextTest, expressionErrorRejectsTheStateWithOneLine)
{
    rm::PlanningContext context(&world);
    bool laterCalled = false;
    // The explicit bool is needed: a body that only throws would be deduced as void and could not
    // become a validator.
    context.addStateValidator("bad", [](const rm::State&) -> bool { throw rm::ExpressionError("unknown symbol 'q'"); });
    context.addStateValidator("later", [&](const rm::State&) { return laterCalled = true; });
    testing::internal::CaptureStderr();
    EXPECT_FALSE(context.isStateValid(at(0)));
    // The comparison is exact, so the prefix, the error's own text and a single newline are all
    // part of the expected behaviour.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid expression in state validator: unknown symbol 'q'\n");
    EXPECT_FALSE(laterCalled);
}

TEST_F(PlanningContextTest, otherExceptionsPassThrough)
{
    rm::PlanningContext context(&world);
    // Calling an empty std::function throws std::bad_function_call, which is not an expression
    // error and so reaches the caller instead of becoming a rejection.
    context.addStateValidator("empty", rm::StateValidator());
    EXPECT_THROW(context.isStateValid(at(0)), std::bad_function_call);
}

TEST_F(PlanningContextTest, collisionsUseTheContextMatrixByDefault)
{
    rm::PlanningContext context(&world);
    EXPECT_TRUE(context.collides(at(0)));
    EXPECT_FALSE(context.collides(at(0.8)));
    EXPECT_TRUE(context.collides()); // own state at 0

    // The matrix is consulted at query time, so switching the pair off affects the next call
    // without rebuilding the context.
    context.collisionMatrix.setEnabled(arm, block, false);
    EXPECT_FALSE(context.collides(at(0)));
    EXPECT_TRUE(context.isValid(at(0)));

    // A new matrix has the arm and block pair enabled. Passing it explicitly overrides the
    // context's own, where the pair is still off, so the overlap at 0 counts again.
    const rm::AllowedCollisionMatrix full(&world);
    EXPECT_TRUE(context.collides(at(0), full, rm::CollisionRequest()));
    EXPECT_FALSE(context.isValid(at(0), full, rm::CollisionRequest()));
    rm::CollisionRequest request;
    // Zero padding adds nothing to the arm, so 0.8 stays free of contact.
    request.padding[arm] = 0.0;
    EXPECT_TRUE(context.isValid(at(0.8), full, request));
}

TEST_F(PlanningContextTest, invalidStatesSkipTheCollisionQuery)
{
    rm::PlanningContext context(&world);
    EXPECT_FALSE(context.isValid(at(2.0)));
    // No per-thread checker was ever built.
    EXPECT_EQ(context.collisionChecker->cacheSize(), 0u);
    // Angle 0 is within the limits, so this time the query runs and finds the overlap; the result
    // is false as before, but one checker is now cached.
    EXPECT_FALSE(context.isValid(at(0)));
    EXPECT_EQ(context.collisionChecker->cacheSize(), 1u);
}

// With fixed joints only there are no positions, hence no limit to exceed, and the links carry no
// shapes that could collide. Both calls omit the state and so judge the context's own. The context
// is built from a reference here, not from a pointer as in the other tests.
TEST(PlanningContextFixedTest, robotWithOnlyFixedJointsIsAlwaysWithinLimits)
{
    rm::World world("fixed");
    rm::Link* a = world.addLink(std::make_unique<rm::Link>("a"));
    auto f = std::make_unique<rm::FixedJoint>("f");
    rm::FixedJoint* fixed = f.get();
    world.addJoint(std::move(f));
    fixed->setParentLink(world.rootLink);
    fixed->setChildLink(a);
    rm::PlanningContext context(world);
    EXPECT_TRUE(context.isStateValid());
    EXPECT_TRUE(context.isValid());
}

} // namespace
