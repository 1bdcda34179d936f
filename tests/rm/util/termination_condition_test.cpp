#include "rm/util/termination_condition.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <thread>

namespace
{

using namespace std::chrono_literals;

constexpr double kInf = std::numeric_limits<double>::infinity();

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
    EXPECT_EQ(calls, 1);
}

TEST(TerminationConditionTest, emptyPredicateThrowsUntilTerminated)
{
    rm::TerminationCondition condition{std::function<bool()>()};
    EXPECT_THROW(condition(), std::bad_function_call);
    condition.terminate();
    EXPECT_TRUE(condition());
}

TEST(TerminationConditionTest, timeoutFiresAfterItsDuration)
{
    const auto condition = rm::TerminationCondition::timeout(0.02);
    EXPECT_FALSE(condition());
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(condition());
}

TEST(TerminationConditionTest, timeoutDeadlineIsFixedAtCreation)
{
    const auto original = rm::TerminationCondition::timeout(0.02);
    std::this_thread::sleep_for(30ms);
    const rm::TerminationCondition copy = original;
    EXPECT_TRUE(copy());
}

TEST(TerminationConditionTest, timeoutEdgeDurations)
{
    struct Case
    {
        double seconds;
        bool firesAfterClockAdvanced;
    };
    const Case cases[] = {{0.0, true},
                          {-1.0, true},
                          {-kInf, true},
                          {kInf, false},
                          {std::numeric_limits<double>::quiet_NaN(), false},
                          {3600.0, false}};
    for (const auto& c : cases)
    {
        const auto condition = rm::TerminationCondition::timeout(c.seconds);
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(condition(), c.firesAfterClockAdvanced) << "seconds = " << c.seconds;
    }
    // Negative durations fire at once, without waiting for the clock.
    EXPECT_TRUE(rm::TerminationCondition::timeout(-1.0)());
    EXPECT_TRUE(rm::TerminationCondition::timeout(-kInf)());
}

TEST(TerminationConditionTest, anyOfTwoNullOperandsFiresOnlyAfterItsOwnTerminate)
{
    auto condition = rm::TerminationCondition::any(nullptr, nullptr);
    EXPECT_FALSE(condition());
    condition.terminate();
    EXPECT_TRUE(condition());
}

TEST(TerminationConditionTest, anyFollowsItsOperandsLater)
{
    const auto timeout = rm::TerminationCondition::timeout(0.02);
    rm::TerminationCondition manual;
    const auto either = rm::TerminationCondition::any(&timeout, &manual);
    EXPECT_FALSE(either());
    std::this_thread::sleep_for(30ms);
    EXPECT_TRUE(either());

    const auto longTimeout = rm::TerminationCondition::timeout(3600.0);
    const auto either2 = rm::TerminationCondition::any(&longTimeout, &manual);
    EXPECT_FALSE(either2());
    manual.terminate();
    EXPECT_TRUE(either2());
}

TEST(TerminationConditionTest, anyDoesNotPollTheSecondOperandWhileTheFirstFires)
{
    rm::TerminationCondition first;
    first.terminate();
    int secondPolls = 0;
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
    copy.terminate();
    EXPECT_TRUE(copy());
    EXPECT_FALSE(running());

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
    rm::TerminationCondition condition;
    std::thread stopper([&] {
        std::this_thread::sleep_for(5ms);
        condition.terminate();
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!rm::isTerminated(&condition) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    stopper.join();
    EXPECT_TRUE(rm::isTerminated(&condition));
}

TEST(TerminationConditionTest, isTerminatedOfNullIsFalse)
{
    EXPECT_FALSE(rm::isTerminated(nullptr));
    const rm::TerminationCondition always([] { return true; });
    EXPECT_TRUE(rm::isTerminated(&always));
}

}  // namespace
