/*
 * Polls termination conditions by calling them and checks when they start to answer true. A
 * condition fires once its own flag is raised by terminate(), or when what it was built from says
 * so: a predicate, a deadline or other conditions. Timeouts mostly read a hand-driven clock, so
 * their exact boundaries can be tested without sleeping. The remaining tests cover what copies
 * share, raising the flag from another thread and null pointers.
 */
#include "rm/util/termination_condition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A steady clock that moves only when told to.
struct ManualClock
{
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    void advance(std::chrono::nanoseconds step) { now += step; }
    // The reader keeps a pointer to this clock, so later advances are seen by conditions already
    // built. The clock must stay in place and outlive them.
    rm::TerminationCondition::Clock reader() const
    {
        return [this] { return now; };
    }
};

TEST(TerminationConditionTest, defaultConditionFiresOnlyAfterTerminate)
{
    rm::TerminationCondition condition;
    EXPECT_FALSE(condition());
    EXPECT_FALSE(condition());
    condition.terminate();
    EXPECT_TRUE(condition());
    EXPECT_TRUE(condition());
}

TEST(TerminationConditionTest, predicateIsNotCalledOnceTheFlagIsRaised)
{
    int calls = 0;
    rm::TerminationCondition condition([&] {
        ++calls;
        return false;
    });
    EXPECT_FALSE(condition());
    EXPECT_EQ(calls, 1);
    condition.terminate();
    EXPECT_TRUE(condition());
    // The count stays at 1 because the raised flag answers before the predicate is reached.
    EXPECT_EQ(calls, 1);
}

TEST(TerminationConditionTest, emptyPredicateThrowsUntilTerminated)
{
    // Calling an empty std::function throws, and that reaches the poller. Once the flag is raised,
    // the function is no longer called.
    rm::TerminationCondition condition{std::function<bool()>()};
    EXPECT_THROW(condition(), std::bad_function_call);
    condition.terminate();
    EXPECT_TRUE(condition());
}

TEST(TerminationConditionTest, timeoutFiresOnlyOnceItsDurationHasPassed)
{
    ManualClock clock;
    const auto condition = rm::TerminationCondition::timeout(0.02, clock.reader());
    EXPECT_FALSE(condition());
    clock.advance(20ms);
    // The deadline itself does not count as passed: at exactly 20 ms the answer is false, and one
    // nanosecond later it is true.
    EXPECT_FALSE(condition());
    clock.advance(1ns);
    EXPECT_TRUE(condition());
}

TEST(TerminationConditionTest, timeoutDeadlineIsFixedAtCreation)
{
    ManualClock clock;
    const auto original = rm::TerminationCondition::timeout(0.02, clock.reader());
    clock.advance(30ms);
    // The copy is made 30 ms in and keeps the original 20 ms deadline. Restarting the duration on
    // copy would make it answer false.
    const rm::TerminationCondition copy = original;
    EXPECT_TRUE(copy());
}

TEST(TerminationConditionTest, timeoutOnTheSteadyClock)
{
    EXPECT_TRUE(rm::TerminationCondition::timeout(-1.0)());
    EXPECT_FALSE(rm::TerminationCondition::timeout(3600.0)());
}

TEST(TerminationConditionTest, timeoutEdgeDurations)
{
    struct Case
    {
        double seconds;
        bool firesAfterClockAdvanced;
    };
    // An infinite or NaN duration does not fire, while minus infinity behaves like any negative
    // duration.
    const Case cases[] = {
        {0.0, true},    {-1.0, true}, {-kInf, true}, {kInf, false}, {std::numeric_limits<double>::quiet_NaN(), false},
        {3600.0, false}};
    for (const auto& c : cases) {
        ManualClock clock;
        const auto condition = rm::TerminationCondition::timeout(c.seconds, clock.reader());
        // Zero seconds needs this step, since a deadline fires only when the clock is past it.
        clock.advance(1ms);
        EXPECT_EQ(condition(), c.firesAfterClockAdvanced) << "seconds = " << c.seconds;
    }
    // Negative durations fire at once, without waiting for the clock.
    ManualClock still;
    EXPECT_TRUE(rm::TerminationCondition::timeout(-1.0, still.reader())());
    EXPECT_TRUE(rm::TerminationCondition::timeout(-kInf, still.reader())());
}

TEST(TerminationConditionTest, anyOfTwoNullOperandsFiresOnlyAfterItsOwnTerminate)
{
    // A null operand counts as one that has not fired, which leaves only the combined condition's
    // own flag.
    auto condition = rm::TerminationCondition::any(nullptr, nullptr);
    EXPECT_FALSE(condition());
    condition.terminate();
    EXPECT_TRUE(condition());
}

TEST(TerminationConditionTest, anyFollowsItsOperandsLater)
{
    ManualClock clock;
    const auto timeout = rm::TerminationCondition::timeout(0.02, clock.reader());
    rm::TerminationCondition manual;
    const auto either = rm::TerminationCondition::any(&timeout, &manual);
    EXPECT_FALSE(either());
    clock.advance(30ms);
    EXPECT_TRUE(either());

    // A fresh timeout is needed because the first one has already fired and would hide the effect
    // of manual.
    const auto longTimeout = rm::TerminationCondition::timeout(3600.0);
    const auto either2 = rm::TerminationCondition::any(&longTimeout, &manual);
    EXPECT_FALSE(either2());
    // The combined condition was built before this call and still sees it, so it refers to its
    // operands instead of copying their flags. They must outlive it.
    manual.terminate();
    EXPECT_TRUE(either2());
}

TEST(TerminationConditionTest, anyDoesNotPollTheSecondOperandWhileTheFirstFires)
{
    rm::TerminationCondition first;
    first.terminate();
    int secondPolls = 0;
    // The predicate only counts polls; its false answer could not make the combined condition
    // fire.
    const rm::TerminationCondition second([&] {
        ++secondPolls;
        return false;
    });
    const auto either = rm::TerminationCondition::any(&first, &second);
    EXPECT_TRUE(either());
    EXPECT_EQ(secondPolls, 0);
}

TEST(TerminationConditionTest, copiesTakeOverTheFlagAndAreIndependentAfterwards)
{
    rm::TerminationCondition source;
    source.terminate();
    const rm::TerminationCondition stoppedCopy(source);
    EXPECT_TRUE(stoppedCopy());

    rm::TerminationCondition running;
    rm::TerminationCondition copy(running);
    // Raising the flag of the copy must leave the condition it was copied from running.
    copy.terminate();
    EXPECT_TRUE(copy());
    EXPECT_FALSE(running());

    // Moving carries the raised flag along, as copying does.
    rm::TerminationCondition moved(std::move(source));
    EXPECT_TRUE(moved());

    // Copy assignment from a running condition lowers the flag again.
    copy = running;
    EXPECT_FALSE(copy());
    copy = stoppedCopy;
    EXPECT_TRUE(copy());
}

TEST(TerminationConditionTest, terminateFromAnotherThreadIsSeenByThePollingThread)
{
    // The poller waits as long as it takes; a lost store would hang the test
    // until ctest's timeout fails it.
    rm::TerminationCondition condition;
    std::thread stopper([&] { condition.terminate(); });
    while (!rm::isTerminated(&condition))
        std::this_thread::yield();
    // The thread uses condition by reference, so it must end before condition is destroyed.
    // Destroying a thread that is still joinable would also end the program.
    stopper.join();
    EXPECT_TRUE(rm::isTerminated(&condition));
}

TEST(TerminationConditionTest, isTerminatedOfNullIsFalse)
{
    EXPECT_FALSE(rm::isTerminated(nullptr));
    // No flag is raised here, so isTerminated must poll the predicate as well.
    const rm::TerminationCondition always([] { return true; });
    EXPECT_TRUE(rm::isTerminated(&always));
}

} // namespace
