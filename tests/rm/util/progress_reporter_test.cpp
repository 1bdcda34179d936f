/*
 * Checks a reporter that keeps a value and a message and calls its subscribers on a change, and an
 * aggregate that is itself a reporter fed by children. A subscription lasts as long as a copy of
 * the handle from addCallback() exists, so the tests keep handles in variables. When a child
 * changes, the aggregate combines the children's shares, takes the child's name as its message and
 * notifies its own subscribers, which may include another aggregate. The two sides are linked by
 * plain pointers, so several tests destroy them in one order and then in the other.
 */
#include "rm/util/progress_reporter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Call = std::pair<std::string, int>;

// Records every notification it receives.
struct Recorder
{
    std::vector<Call> calls;

    // The callable holds a pointer to this recorder, so the recorder must stay in place and
    // outlive the subscription. The tests declare it before the handle, which is then destroyed
    // first.
    rm::ProgressReporter::Callback callback()
    {
        return [this](std::string message, int value) { calls.emplace_back(std::move(message), value); };
    }
};

TEST(ProgressReporterTest, constructorsSetMaximumAndName)
{
    const rm::ProgressReporter byName("load");
    EXPECT_EQ(byName.maximum(), 100);
    EXPECT_EQ(byName.name(), "load");
    EXPECT_EQ(byName.value(), 0);
    EXPECT_EQ(byName.message(), "");

    EXPECT_EQ(rm::ProgressReporter(7, "a").maximum(), 7);
    EXPECT_EQ(rm::ProgressReporter("b", 9).maximum(), 9);
}

TEST(ProgressReporterTest, setValueIsLimitedToTheMaximumButNotBelowZero)
{
    rm::ProgressReporter reporter("task");
    // Pairs of given and stored value: 150 is cut to the default maximum of 100, while -5 is kept,
    // since there is no lower limit.
    const std::pair<int, int> cases[] = {{150, 100}, {100, 100}, {42, 42}, {-5, -5}};
    for (const auto& [given, stored] : cases) {
        reporter.setValue(given);
        EXPECT_EQ(reporter.value(), stored) << "given " << given;
    }
}

TEST(ProgressReporterTest, setProgressNotifiesThreeTimesStartingWithTheOldValue)
{
    rm::ProgressReporter reporter("task");
    reporter.setValue(10);
    Recorder recorder;
    const auto handle = reporter.addCallback(recorder.callback());
    EXPECT_TRUE(recorder.calls.empty());

    // The message changes before the value, so the first call pairs the new "step" with the old
    // 10. Subscribers have to cope with that mixed state and with the repeated last call.
    reporter.setProgress("step", 20);
    const std::vector<Call> expected = {{"step", 10}, {"step", 20}, {"step", 20}};
    EXPECT_EQ(recorder.calls, expected);
}

TEST(ProgressReporterTest, subscribersAreCalledInSubscriptionOrder)
{
    rm::ProgressReporter reporter("task");
    std::vector<int> order;
    // The handles are not read again but must be kept: dropping one would end its subscription
    // before setValue() is called.
    const auto first = reporter.addCallback([&](std::string, int) { order.push_back(1); });
    const auto second = reporter.addCallback([&](std::string, int) { order.push_back(2); });
    const auto third = reporter.addCallback([&](std::string, int) { order.push_back(3); });
    reporter.setValue(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ProgressReporterTest, releasingTheHandleUnsubscribes)
{
    rm::ProgressReporter reporter("task");
    Recorder kept;
    Recorder dropped;
    const auto keptHandle = reporter.addCallback(kept.callback());
    auto droppedHandle = reporter.addCallback(dropped.callback());
    auto copyOfDropped = droppedHandle;

    droppedHandle.reset();
    reporter.setValue(1);
    EXPECT_EQ(dropped.calls.size(), 1u) << "a copy of the handle still holds the subscription";

    // The last copy is gone now, so the second value reaches only kept, which ends with two calls
    // against one.
    copyOfDropped.reset();
    reporter.setValue(2);
    EXPECT_EQ(dropped.calls.size(), 1u);
    EXPECT_EQ(kept.calls.size(), 2u);
}

TEST(ProgressReporterTest, handleReleasedAfterTheReporterDiedDoesNothing)
{
    // The callback holds a token: once both the reporter and the handle are
    // gone, nothing may keep the callback alive.
    auto token = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = token;
    std::shared_ptr<rm::ProgressReporter::CallbackOwner> handle;
    {
        rm::ProgressReporter reporter("task");
        // The token moves into the callable, so watch expires exactly when the last copy of that
        // callable is destroyed.
        handle = reporter.addCallback([token = std::move(token)](std::string, int) { ++*token; });
        reporter.setValue(1);
        ASSERT_FALSE(watch.expired());
        EXPECT_EQ(*watch.lock(), 1);
    }
    // The reporter is already dead, so this release must not reach back into it.
    handle.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(ProgressReporterTest, callbackMayUnsubscribeAndSubscribeDuringNotification)
{
    rm::ProgressReporter reporter("task");
    std::shared_ptr<rm::ProgressReporter::CallbackOwner> self;
    std::shared_ptr<rm::ProgressReporter::CallbackOwner> added;
    int selfCalls = 0;
    int addedCalls = 0;
    self = reporter.addCallback([&](std::string, int) {
        ++selfCalls;
        // The callable is still running when it gives up its own handle, and the next statement
        // uses its captures, so the notification has to keep it alive. The subscriber added there
        // is first called by the next notification, hence 0 and then 1.
        self.reset();
        added = reporter.addCallback([&](std::string, int) { ++addedCalls; });
    });
    reporter.setValue(1);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(addedCalls, 0);
    reporter.setValue(2);
    EXPECT_EQ(selfCalls, 1);
    EXPECT_EQ(addedCalls, 1);
}

TEST(ProgressReporterTest, copyTakesValueMessageAndCallablesButNoHandles)
{
    rm::ProgressReporter original("task", 50);
    original.setProgress("half", 25);
    int calls = 0;
    auto handle = original.addCallback([&](std::string, int) { ++calls; });

    rm::ProgressReporter copy(original);
    EXPECT_EQ(copy.name(), "task");
    EXPECT_EQ(copy.maximum(), 50);
    EXPECT_EQ(copy.value(), 25);
    EXPECT_EQ(copy.message(), "half");

    // The copied callable is not released with the original's handle.
    handle.reset();
    // The copy still has its own callable and makes the one counted call; the original has lost
    // its only subscriber and stays silent.
    copy.setValue(30);
    original.setValue(30);
    EXPECT_EQ(calls, 1);
}

// The children are members, so they outlive aggregates declared in a test body. Each has the
// default maximum of 100, and their names double as the messages expected from an aggregate.
class AggregateProgressReporterTest : public ::testing::Test
{
protected:
    rm::ProgressReporter first{"first"};
    rm::ProgressReporter second{"second"};
    rm::ProgressReporter third{"third"};
};

TEST_F(AggregateProgressReporterTest, eachChildsShareIsTruncatedBeforeTheNextIsAdded)
{
    rm::AggregateProgressReporter aggregate({&first, &second, &third}, "job");
    EXPECT_EQ(aggregate.maximum(), 100);
    first.setValue(50);
    second.setValue(50);
    third.setValue(50);
    // 16.67 is cut to 16 three times.
    EXPECT_EQ(aggregate.value(), 48);
    EXPECT_EQ(aggregate.message(), "third");
}

TEST_F(AggregateProgressReporterTest, childrenWithDifferentMaximaAreWeightedEqually)
{
    rm::ProgressReporter small(10, "small");
    rm::ProgressReporter large(100, "large");
    rm::AggregateProgressReporter aggregate({&small, &large}, "job");
    // 10 of 10 fills this child's half, giving 50. Weighting by the maxima would give 10 of 110,
    // about 9.
    small.setValue(10);
    EXPECT_EQ(aggregate.value(), 50);
    EXPECT_EQ(aggregate.message(), "small");
}

TEST_F(AggregateProgressReporterTest, messageIsTheChildsNameNotItsMessage)
{
    rm::AggregateProgressReporter aggregate({&first, &second}, "job");
    Recorder recorder;
    const auto handle = aggregate.addCallback(recorder.callback());
    // The child's own text must not appear in any of the calls. Its 100 of 100 is worth half of
    // the aggregate, so the last value is 50.
    second.setProgress("reading file", 100);
    ASSERT_FALSE(recorder.calls.empty());
    for (const auto& [message, value] : recorder.calls)
        EXPECT_EQ(message, "second");
    EXPECT_EQ(recorder.calls.back().second, 50);
}

TEST_F(AggregateProgressReporterTest, currentIndexChangesAfterTheSubscribersWereCalled)
{
    rm::AggregateProgressReporter aggregate({&first, &second, &third}, "job");
    std::vector<int> seenIndices;
    const auto handle =
        aggregate.addCallback([&](std::string, int) { seenIndices.push_back(aggregate.currentIndex()); });
    EXPECT_EQ(aggregate.currentIndex(), 0);
    second.setValue(10);
    // One change in a child gives three calls, as setProgress() does, and all of them still see
    // the old index 0. A subscriber therefore cannot use currentIndex() to learn which child has
    // just reported.
    EXPECT_EQ(seenIndices, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(aggregate.currentIndex(), 1);
}

TEST_F(AggregateProgressReporterTest, destroyingAChildRemovesItFromEveryAggregate)
{
    auto doomed = std::make_unique<rm::ProgressReporter>("doomed");
    rm::AggregateProgressReporter one({&first, doomed.get()}, "one");
    rm::AggregateProgressReporter two({doomed.get(), &second}, "two");
    // The child sits last in one aggregate and first in the other. Its destructor must take it out
    // of both, or they would keep a dangling pointer.
    doomed.reset();

    EXPECT_EQ(one.reporters(), (std::vector<rm::ProgressReporter*>{&first}));
    EXPECT_EQ(two.reporters(), (std::vector<rm::ProgressReporter*>{&second}));
    first.setValue(40);
    // The remaining child now carries the full weight, so 40 counts as 40 and not as 20.
    EXPECT_EQ(one.value(), 40);
    EXPECT_EQ(one.currentIndex(), 0);
}

TEST_F(AggregateProgressReporterTest, destroyingAnAggregateUnlinksItsChildren)
{
    Recorder recorder;
    // The subscriber's handle outlives the aggregate.
    std::shared_ptr<rm::ProgressReporter::CallbackOwner> handle;
    {
        rm::AggregateProgressReporter aggregate({&first, &second}, "job");
        handle = aggregate.addCallback(recorder.callback());
        first.setValue(10);
        EXPECT_EQ(recorder.calls.size(), 3u);
    }
    // No subscription from the dead aggregate is left in the children.
    first.setValue(20);
    second.setValue(20);
    EXPECT_EQ(recorder.calls.size(), 3u);
    handle.reset();
}

TEST_F(AggregateProgressReporterTest, childDestroyedAfterItsAggregateDoesNotTouchIt)
{
    auto child = std::make_unique<rm::ProgressReporter>("child");
    Recorder own;
    const auto handle = child->addCallback(own.callback());
    Recorder ofAggregate;
    std::size_t heard = 0;
    {
        rm::AggregateProgressReporter aggregate({child.get()}, "job");
        const auto aggregateHandle = aggregate.addCallback(ofAggregate.callback());
        child->setValue(1);
        // The count is remembered rather than fixed, so the test does not depend on how many calls
        // one change makes.
        heard = ofAggregate.calls.size();
        EXPECT_GT(heard, 0u);
    }
    // The child must still serve its own subscriber while the dead aggregate's recorder hears
    // nothing more. Destroying the child at the end must not follow a link back to the aggregate
    // either.
    child->setValue(5);
    EXPECT_EQ(ofAggregate.calls.size(), heard);
    ASSERT_FALSE(own.calls.empty());
    EXPECT_EQ(own.calls.back().second, 5);
    child.reset();
}

TEST_F(AggregateProgressReporterTest, removeReporterUnsubscribesAndRecombinesOverTheRest)
{
    rm::AggregateProgressReporter aggregate({&first, &second}, "job");
    aggregate.removeReporter(&first);
    EXPECT_EQ(aggregate.reporters(), (std::vector<rm::ProgressReporter*>{&second}));
    // No longer heard, so the value stays at 0. Afterwards second counts in full: 30, not 15.
    first.setValue(100);
    EXPECT_EQ(aggregate.value(), 0);
    second.setValue(30);
    EXPECT_EQ(aggregate.value(), 30);

    aggregate.addReporter(&first);
    aggregate.removeAllReporters();
    EXPECT_TRUE(aggregate.reporters().empty());
    second.setValue(90);
    // Removing the children does not reset the value; the last combined 30 stays, and the 90 is
    // not heard.
    EXPECT_EQ(aggregate.value(), 30);
}

TEST_F(AggregateProgressReporterTest, aggregatesNest)
{
    rm::AggregateProgressReporter inner({&first, &second}, "inner");
    rm::AggregateProgressReporter outer({&inner, &third}, "outer");
    // 100 fills half of inner, giving 50, and that fills half of outer by half, giving 25. The
    // message in outer names its direct child, not the reporter at the bottom. A full third then
    // adds 50, making 75.
    first.setValue(100);
    EXPECT_EQ(inner.value(), 50);
    EXPECT_EQ(outer.value(), 25);
    EXPECT_EQ(outer.message(), "inner");
    third.setValue(100);
    EXPECT_EQ(outer.value(), 75);
    EXPECT_EQ(outer.currentIndex(), 1);
}

TEST_F(AggregateProgressReporterTest, aggregateDestroyedBeforeItsParentLeavesTheParent)
{
    rm::AggregateProgressReporter outer({&third}, "outer");
    {
        rm::AggregateProgressReporter inner({&first}, "inner");
        // inner is declared later and dies first, so as a child it must take itself out of outer,
        // and as a parent it must let go of first.
        outer.addReporter(&inner);
        EXPECT_EQ(outer.reporters().size(), 2u);
    }
    EXPECT_EQ(outer.reporters(), (std::vector<rm::ProgressReporter*>{&third}));
    // The only path from first to outer led through inner, so outer stays at 0.
    first.setValue(100);
    EXPECT_EQ(outer.value(), 0);
}

// Workers report while another thread subscribes and unsubscribes; meant to
// be run under ThreadSanitizer as well.
TEST(ProgressReporterConcurrencyTest, notifyingWhileSubscribersComeAndGoIsSafe)
{
    rm::ProgressReporter reporter("task", 1000);
    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::atomic<long> withMessage{0};
    const auto permanent = reporter.addCallback([&](std::string message, int) {
        calls.fetch_add(1);
        // Each call owns its copy of the message, so reading it is safe.
        if (message.find("step") != std::string::npos || message.find("main") != std::string::npos)
            withMessage.fetch_add(1);
    });

    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        // t is copied because the loop variable changes and ends while the workers run. What is
        // captured by reference lives until after the joins.
        workers.emplace_back([&, t] {
            for (int i = 0; !stop.load(); ++i) {
                if (i % 2 == 0)
                    reporter.setValue(i % 1000);
                else
                    reporter.setProgress("worker " + std::to_string(t) + " step " + std::to_string(i), i % 1000);
            }
        });
    }

    std::vector<std::shared_ptr<rm::ProgressReporter::CallbackOwner>> handles;
    for (int i = 0; i < 2000; ++i) {
        handles.push_back(reporter.addCallback([&](std::string, int) { calls.fetch_add(1); }));
        // Every third round drops the oldest handle, so subscriptions end while workers notify and
        // the list still grows.
        if (i % 3 == 0)
            handles.erase(handles.begin());
        if (i % 100 == 0)
            reporter.setMessage("main " + std::to_string(i));
    }
    // The remaining subscribers leave before stop is set, so this too happens under running
    // notifications.
    handles.clear();
    stop = true;
    for (auto& worker : workers)
        worker.join();
    // Scheduling decides how many calls are made, so only their presence can be checked.
    EXPECT_GT(calls.load(), 0);
    EXPECT_GT(withMessage.load(), 0);
}

} // namespace
