#include "widgets/background_task.h"

#include "concurrent/user_file_pool.h"
#include "support/qt_application.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>

namespace editor {
namespace {

class BackgroundTaskTest : public ::testing::Test
{
protected:
    BackgroundTaskTest() { rw::test::qtApplication(); }
    ~BackgroundTaskTest() override
    {
        tamsor::userFilePool()->waitForDone(60000);
        QThreadPool::globalInstance()->waitForDone(60000);
    }
};

// A named pipe that nobody writes: a read of it never ends until it is let go, which its end
// does unless the test did, so that no read outlives the test. Letting go waits ten seconds at
// most for the reader to come.
class StuckPipe
{
public:
    StuckPipe() : path_(folder_.filePath(QStringLiteral("pipe")))
    {
        EXPECT_EQ(::mkfifo(QFile::encodeName(path_).constData(), 0600), 0);
    }
    ~StuckPipe()
    {
        if (!released_)
            release();
    }
    StuckPipe(const StuckPipe&) = delete;
    StuckPipe& operator=(const StuckPipe&) = delete;

    const QString& path() const { return path_; }

    // Reads the pipe to its end (on whichever thread it is called).
    static QByteArray read(const QString& path)
    {
        QFile pipe(path);
        if (!pipe.open(QIODevice::ReadOnly))
            return {};
        return pipe.readAll();
    }

    // Opens the other end and closes it at once: the reader waiting in its open sees the end.
    void release()
    {
        const QByteArray name = QFile::encodeName(path_);
        for (QDeadlineTimer deadline(10000); !deadline.hasExpired(); QThread::msleep(5)) {
            const int end = ::open(name.constData(), O_WRONLY | O_NONBLOCK);
            if (end >= 0) {
                ::close(end);
                released_ = true;
                return;
            }
        }
    }

private:
    QTemporaryDir folder_;
    QString path_;
    bool released_ = false;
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

// A result handed over in a message box (a failure told) keeps the event loop turning for as
// long as the box is open: no progress window comes up then for work that has ended. Before, the
// window came up a second into the box and counted on under it, with Cancel for nothing.
TEST_F(BackgroundTaskTest, noProgressWindowComesUpWhileTheResultIsHandedOver)
{
    QWidget owner;
    bool sawProgress = false;
    QPointer<BackgroundTask> task = BackgroundTask::start<int>(
        &owner, QStringLiteral("Writing"), [](const std::atomic<bool>&) { return 1; },
        [&](int) {
            // As a modal box would: the event loop turns past the progress delay.
            QTest::qWait(static_cast<int>(BackgroundTask::progressDelay.count()) + 300);
            sawProgress = !owner.findChildren<QProgressDialog*>().isEmpty();
        });
    ASSERT_TRUE(QTest::qWaitFor([&task] { return !task; }, 30000));
    EXPECT_FALSE(sawProgress);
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
    EXPECT_TRUE(tamsor::userFilePool()->waitForDone(30000)) << "the job saw that nobody waits";
    QTest::qWait(50);
    EXPECT_FALSE(heard);
}

// The seconds that count up in the progress window never widen it: the window and its Cancel
// stay where the user found them, up to the largest count a read can reach. Before, each new
// digit widened the window and Cancel crept to the right.
TEST_F(BackgroundTaskTest, theProgressWindowKeepsItsSizeAsTheSecondsCountUp)
{
    QWidget owner;
    owner.resize(600, 400);
    owner.show();
    const QString label = QStringLiteral("Reading assimp-smd-nodes-hang-in-process.smd...");
    QPointer<BackgroundTask> task = BackgroundTask::start<int>(
        &owner, label,
        [](const std::atomic<bool>& cancelled) {
            while (!cancelled.load())
                QThread::msleep(5);
            return 0;
        },
        [](int) {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&task] { return task && task->progressDialog() && task->progressDialog()->isVisible(); }, 30000));
    QProgressDialog* progress = task->progressDialog();
    QTest::qWait(50);
    const QSize size = progress->size();
    auto* cancel = progress->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    const QRect place = cancel->geometry();
    for (const int seconds : {9, 10, 100, 1000, 10000}) {
        SCOPED_TRACE(seconds);
        // The text the window shows after that many seconds.
        progress->setLabelText(QStringLiteral("%1 (%2 s)").arg(label).arg(seconds));
        QTest::qWait(20);
        EXPECT_EQ(progress->size(), size);
        EXPECT_EQ(cancel->geometry(), place);
    }
    task->cancel();
    ASSERT_TRUE(QTest::qWaitFor([&task] { return !task; }, 30000));
}

// A read that never ends holds a thread of the pool of the user's files, never one of Qt's
// global pool, which draws the window and, on a machine with one processor, has one thread.
TEST_F(BackgroundTaskTest, stuckJobsLeaveQtsGlobalPoolFree)
{
    QThreadPool* global = QThreadPool::globalInstance();
    const int threads = global->maxThreadCount();
    global->setMaxThreadCount(1);
    QWidget owner;
    StuckPipe pipe;
    auto reading = std::make_shared<std::atomic<bool>>(false);
    QByteArray delivered = "nothing";
    QElapsedTimer started;
    started.start();
    BackgroundTask::start<QByteArray>(
        &owner, QStringLiteral("Reading pipe..."),
        [reading, path = pipe.path()](const std::atomic<bool>&) {
            reading->store(true);
            return StuckPipe::read(path);
        },
        [&delivered](QByteArray bytes) { delivered = bytes; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reading->load(); }, 10000));

    // Promptly: before the task's progress window shows, since drawing it takes the global pool
    // too, and with its one thread held the window would never be drawn (nor this test end).
    const QFuture<int> other = QtConcurrent::run(global, [] { return 7; });
    const int drawn = static_cast<int>(BackgroundTask::progressDelay.count() - started.elapsed()) - 200;
    const bool ran = QTest::qWaitFor([&] { return other.isFinished(); }, std::max(drawn, 0));
    pipe.release();
    EXPECT_TRUE(ran) << "the global pool's one thread was held by the read";
    EXPECT_TRUE(QTest::qWaitFor([&] { return delivered.isEmpty(); }, 10000)) << "the released read ends";
    global->setMaxThreadCount(threads);
}

// Run only as the child of the test below: Cancel of a read that never ends returns at once and
// hides the progress window, and the program then ends as the editor's does, its application
// object last, though the read is still stuck.
TEST(BackgroundTaskChild, DISABLED_cancelsAStuckReadAndEnds)
{
    const QString path = qEnvironmentVariable("RIGWRIGHT_TEST_STUCK_PIPE");
    ASSERT_FALSE(path.isEmpty());
    int argc = 1;
    char name[] = "rigwright_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    auto owner = std::make_unique<QWidget>();
    owner->setWindowTitle(QStringLiteral("Cell"));
    QPointer<BackgroundTask> task = BackgroundTask::start<QByteArray>(
        owner.get(), QStringLiteral("Reading pipe..."),
        [path](const std::atomic<bool>&) { return StuckPipe::read(path); }, [](QByteArray) {});
    ASSERT_TRUE(QTest::qWaitFor(
        [&task] { return task && task->progressDialog() && task->progressDialog()->isVisible(); }, 30000));
    QElapsedTimer took;
    took.start();
    task->progressDialog()->findChild<QPushButton*>()->click();
    EXPECT_LT(took.elapsed(), 500);
    EXPECT_TRUE(task->isCancelled());
    EXPECT_FALSE(task->progressDialog()->isVisible());
    // The window goes before the application does.
    owner.reset();
}

TEST_F(BackgroundTaskTest, aCancelledStuckReadLetsTheProgramEnd)
{
    // Nobody writes it, nor lets its reader go: the child ends with its read stuck.
    QTemporaryDir folder;
    const QString pipe = folder.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("RIGWRIGHT_TEST_STUCK_PIPE"), pipe);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_also_run_disabled_tests"),
                                                          QStringLiteral("--gtest_filter=BackgroundTaskChild.*")});
    ASSERT_TRUE(child.waitForStarted());
    const bool ended = child.waitForFinished(30000);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    EXPECT_TRUE(ended) << "the program did not end while its read was stuck";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
}

} // namespace
} // namespace editor
