// Continuations on a context object's thread: results, failures and cancellations handed on, and
// a context that goes before its future ends.
#include "concurrent/continuation.h"

#include "support/qt_application.h"

#include <QCoreApplication>
#include <QPromise>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tamsor {
namespace {

// Delivers the queued calls of the GUI thread until the future ends.
template <typename T>
void finish(const QFuture<T>& future)
{
    for (int i = 0; i < 2000 && !future.isFinished(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
}

QFuture<int> failedFuture()
{
    QPromise<int> promise;
    promise.start();
    promise.setException(std::make_exception_ptr(std::runtime_error("broken")));
    promise.finish();
    return promise.future();
}

class Continuation : public ::testing::Test
{
protected:
    void SetUp() override { rw::test::qtApplication(); }
};

TEST_F(Continuation, runsOnTheContextThreadWithTheResultAndHandsItsOwnResultOn)
{
    QObject context;
    QThread* ranOn = nullptr;
    const QFuture<int> parent = QtConcurrent::run([] { return 20; });
    const QFuture<int> result = thenIn(&context, parent, [&](int value) {
        ranOn = QThread::currentThread();
        return value + 1;
    });
    finish(result);
    ASSERT_TRUE(result.isFinished());
    EXPECT_EQ(result.result(), 21);
    EXPECT_EQ(ranOn, context.thread());

    // A later continuation without a context runs where this one ended.
    QThread* chainedOn = nullptr;
    QFuture<void> chained =
        thenIn(&context, QtConcurrent::run([] {}), [] {}).then([&] { chainedOn = QThread::currentThread(); });
    finish(chained);
    EXPECT_EQ(chainedOn, context.thread());
}

TEST_F(Continuation, aContextGoneBeforeTheFutureEndsCancelsAndCallsNothing)
{
    auto context = std::make_unique<QObject>();
    QPromise<int> parent;
    parent.start();
    bool called = false;
    const QFuture<int> result = thenIn(context.get(), parent.future(), [&](int value) {
        called = true;
        return value;
    });
    context.reset();
    parent.addResult(1);
    parent.finish();
    finish(result);
    EXPECT_FALSE(called);
    EXPECT_TRUE(result.isFinished());
    EXPECT_TRUE(result.isCanceled());

    // Ended on another thread, gone before the queued call ran: the same.
    context = std::make_unique<QObject>();
    QPromise<int> ended;
    ended.start();
    const QFuture<int> late = thenIn(context.get(), ended.future(), [&](int value) {
        called = true;
        return value;
    });
    std::thread([&] {
        ended.addResult(2);
        ended.finish();
    }).join();
    context.reset();
    finish(late);
    EXPECT_FALSE(called);
    EXPECT_TRUE(late.isCanceled());
}

TEST_F(Continuation, failuresAndCancellationsOfTheParentAreHandedOn)
{
    QObject context;
    int calls = 0;
    const auto count = [&](int) { ++calls; };

    QFuture<void> failed = thenIn(&context, failedFuture(), count);
    finish(failed);
    EXPECT_THROW(failed.waitForFinished(), std::runtime_error);

    QPromise<int> cancelled;
    cancelled.start();
    cancelled.future().cancel();
    cancelled.finish();
    const QFuture<void> skipped = thenIn(&context, cancelled.future(), count);
    finish(skipped);
    EXPECT_TRUE(skipped.isCanceled());
    EXPECT_EQ(calls, 0);

    // A function that takes the future sees the failure itself; what it throws fails its own future.
    bool sawFailure = false;
    QFuture<int> handled = thenIn(&context, failedFuture(), [&](QFuture<int> parent) {
        try {
            return parent.result();
        } catch (const std::runtime_error&) {
            sawFailure = true;
        }
        throw std::logic_error("rethrown");
    });
    finish(handled);
    EXPECT_TRUE(sawFailure);
    EXPECT_THROW(handled.waitForFinished(), std::logic_error);
}

// A panel closed while its previews are read on the thread pool: the context
// goes on its own thread at the moment another thread ends the parent. That
// thread must not reach into the going context (it would post to a dead
// object, whose call a later event loop then delivers); every round ends
// cancelled or done, and nothing is delivered afterwards.
TEST_F(Continuation, aContextThatGoesWhileAnotherThreadEndsTheParentIsNeverReached)
{
    int called = 0;
    int cancelled = 0;
    for (int round = 0; round < 3000; ++round) {
        auto context = std::make_unique<QObject>();
        QPromise<int> parent;
        parent.start();
        const QFuture<int> result = thenIn(context.get(), parent.future(), [&](int value) {
            ++called;
            return value;
        });
        std::atomic<bool> go{false};
        std::thread ender([&] {
            while (!go.load())
                std::this_thread::yield();
            parent.addResult(round);
            parent.finish();
        });
        go = true;
        if (round % 2)
            std::this_thread::yield();
        context.reset();
        ender.join();
        finish(result);
        ASSERT_TRUE(result.isFinished()) << round;
        if (result.isCanceled())
            ++cancelled;
    }
    EXPECT_EQ(called, 0) << "a gone context's continuation never runs";
    EXPECT_EQ(cancelled, 3000);
    // Nothing left in the queue for the dead contexts.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace
} // namespace tamsor
