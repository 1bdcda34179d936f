#include "widgets/background_task.h"

#include "support/qt_application.h"

#include <QPointer>
#include <QThread>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace editor {
namespace {

class BackgroundTaskTest : public ::testing::Test
{
protected:
    BackgroundTaskTest() { rw::test::qtApplication(); }
    ~BackgroundTaskTest() override { QThreadPool::globalInstance()->waitForDone(60000); }
};

// A quick job hands its result over once and shows no window that would only flash.
TEST_F(BackgroundTaskTest, aQuickJobDeliversOnceWithoutAProgressWindow)
{
    QWidget owner;
    int delivered = 0;
    QPointer<BackgroundTask> task = BackgroundTask::start<int>(
        &owner, QStringLiteral("Adding"), [](const std::atomic<bool>&) { return 42; },
        [&delivered](int result) {
            EXPECT_EQ(result, 42);
            ++delivered;
        });
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(delivered, 0) << "the result comes through the event loop, never inside start";
    ASSERT_TRUE(QTest::qWaitFor([&task] { return !task; }, 30000));
    EXPECT_EQ(delivered, 1);
    QTest::qWait(static_cast<int>(BackgroundTask::progressDelay.count()) + 200);
    EXPECT_TRUE(owner.findChildren<QProgressDialog*>().isEmpty());
}

// A long job shows what it does with Cancel; Cancel reaches the job, whose result still comes
// back (the job says it was cancelled). An owner that goes first hears nothing, and the job
// learns that nobody waits.
TEST_F(BackgroundTaskTest, cancelReachesTheJobAndAGoneOwnerHearsNothing)
{
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("Cell"));
    const auto waitUntilCancelled = [](const std::atomic<bool>& cancelled) {
        while (!cancelled.load())
            QThread::msleep(5);
        return QStringLiteral("cancelled");
    };
    QString result;
    QPointer<BackgroundTask> task = BackgroundTask::start<QString>(
        &owner, QStringLiteral("Reading part.stl..."), waitUntilCancelled, [&result](QString got) { result = got; });
    ASSERT_TRUE(QTest::qWaitFor(
        [&task] { return task && task->progressDialog() && task->progressDialog()->isVisible(); }, 30000));
    EXPECT_TRUE(task->progressDialog()->labelText().startsWith(QStringLiteral("Reading part.stl... (")));
    EXPECT_EQ(task->progressDialog()->windowTitle(), QStringLiteral("Cell"));
    task->progressDialog()->findChild<QPushButton*>()->click();
    ASSERT_TRUE(QTest::qWaitFor([&task] { return !task; }, 30000));
    EXPECT_EQ(result, QStringLiteral("cancelled"));

    auto gone = std::make_unique<QWidget>();
    bool heard = false;
    BackgroundTask::start<QString>(gone.get(), QStringLiteral("Reading"), waitUntilCancelled,
                                   [&heard](QString) { heard = true; });
    gone.reset();
    EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(30000)) << "the job saw that nobody waits";
    QTest::qWait(50);
    EXPECT_FALSE(heard);
}

} // namespace
} // namespace editor
