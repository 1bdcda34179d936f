/*
 * Checks how progress reports travel from reporters, possibly on a worker thread, to a dialog with
 * an overall bar and one page per step. A report queues at most one update per widget; after
 * showing it the widget rests, and the latest report is shown when the rest ends. The tests
 * therefore use sendPostedEvents to deliver a first update and settle() to wait out the rests.
 * Global counters of pending, peak and busy updates show the coalescing, and DeliveryCounter
 * confirms it from the event side. The remaining tests cover detaching, deletion during work,
 * cancelling and nested aggregates.
 */
#include "widgets/aggregate_progress_dialog.h"
#include "widgets/progress_widgets.h"

#include "tamsor/widgets/widget_test_support.h"

#include "rm/util/progress_reporter.h"

#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrent>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>

namespace tamsor {
namespace {

// Lets the event loop run until every widget has shown its last report: a
// widget rests a moment after each update before it shows what came meanwhile.
void settle()
{
    // A timeout after 5 s records a fatal failure but returns from this helper alone; the calling
    // test goes on.
    ASSERT_TRUE(QTest::qWaitFor([] { return progressUpdateCounts().busy == 0; }, 5000));
}

// Runs the work on a pool thread while the event loop turns, then delivers
// what the widgets still have queued.
void runOnWorker(const std::function<void()>& work)
{
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    // Connected before the future is set, so that work which ends at once still quits the loop.
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(work));
    loop.exec();
    settle();
}

// Counts the queued calls delivered to each object it watches.
class DeliveryCounter : public QObject
{
public:
    void watch(QObject* object) { object->installEventFilter(this); }
    // Reads through at() because the method is const, and gives 0 for an object that has received
    // nothing.
    int count(QObject* object) const { return counts.count(object) ? counts.at(object) : 0; }
    int total() const
    {
        int sum = 0;
        for (const auto& [object, n] : counts)
            sum += n;
        return sum;
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt delivers a queued slot or invocation as a MetaCall event. Returning false lets the
        // event go on to its receiver, so counting changes nothing.
        if (event->type() == QEvent::MetaCall)
            ++counts[watched];
        return false;
    }

private:
    std::map<QObject*, int> counts;
};

class ProgressWidgetsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override
    {
        // The order of adding sets the step numbers and page indices: load 0, mesh 1, save 2.
        for (rm::ProgressReporter* child : {&load, &mesh, &save})
            job.addReporter(child);
    }

    FormatProgressBar* dialogBar() const
    {
        // The pages hold bars of the same type, so a recursive search could return one of theirs
        // instead of the dialog's own.
        return dialog.findChild<FormatProgressBar*>(QString(), Qt::FindDirectChildrenOnly);
    }
    QStackedWidget* pages() const { return dialog.findChild<QStackedWidget*>(); }
    FormatProgressBar* pageBar(int i) const { return pages()->widget(i)->findChild<FormatProgressBar*>(); }

    rm::ProgressReporter load{100, "Load"};
    rm::ProgressReporter mesh{50, "Mesh"};
    rm::ProgressReporter save{10, "Save"};
    rm::AggregateProgressReporter job{"Job"};
    // Declared last and so destroyed first, while the reporters it is attached to still exist.
    AggregateProgressDialog dialog;
};

TEST_F(ProgressWidgetsTest, anAggregateGetsOnePagePerStep)
{
    dialog.attachTo(&job);
    ASSERT_EQ(pages()->count(), 3);
    EXPECT_FALSE(pages()->isHidden());
    const char* labels[] = {"Load (Step 1 of 3)", "Mesh (Step 2 of 3)", "Save (Step 3 of 3)"};
    const int maxima[] = {100, 50, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(pages()->widget(i)->findChild<QLabel*>()->text(), labels[i]);
        EXPECT_EQ(pageBar(i)->maximum(), maxima[i]);
    }
    // The overall bar runs in percent, independent of the steps' own maxima of 100, 50 and 10.
    EXPECT_EQ(dialogBar()->maximum(), 100);
    EXPECT_EQ(dialog.size(), QSize(400, 300));
}

TEST_F(ProgressWidgetsTest, aPlainReporterDrivesOnlyTheDialogsBar)
{
    rm::ProgressReporter plain{100, "Plain"};
    dialog.attachTo(&plain);
    EXPECT_TRUE(pages()->isHidden());
    EXPECT_EQ(pages()->count(), 0);
    plain.setProgress("M", 42);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(dialogBar()->value(), 42);
    EXPECT_EQ(dialogBar()->text(), "M (42%)");

    // The message has a percent sign of its own, which must come out unchanged next to the bar's
    // percentage. The bar is still resting from the first update, hence settle() here.
    plain.setProgress("50% of the mesh", 50);
    settle();
    EXPECT_EQ(dialogBar()->text(), "50% of the mesh (50%)");
}

TEST_F(ProgressWidgetsTest, reportsAreCoalescedToOneQueuedUpdatePerWidgetAndTheLatestWins)
{
    dialog.attachTo(&job);
    DeliveryCounter delivered;
    for (QObject* object :
         {static_cast<QObject*>(&dialog), static_cast<QObject*>(pageBar(0)), static_cast<QObject*>(pageBar(1))})
        delivered.watch(object);
    // Starts with no widget at rest, so the next report is queued at once, and with the peak
    // counted afresh.
    settle();
    resetProgressUpdatePeak();

    for (int v = 1; v <= 100; ++v)
        load.setProgress("reading " + std::to_string(v), v);
    mesh.setValue(5);
    // The dialog (its bar and page switch) and two page bars wait with one update each.
    EXPECT_EQ(progressUpdateCounts().pending, 3);
    EXPECT_EQ(progressUpdateCounts().peak, 3);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(progressUpdateCounts().pending, 0);
    // A hundred reports from load and one from mesh end in a single delivery per widget.
    EXPECT_EQ(delivered.count(&dialog), 1);
    EXPECT_EQ(delivered.count(pageBar(0)), 1);
    EXPECT_EQ(delivered.count(pageBar(1)), 1);
    EXPECT_EQ(pageBar(0)->value(), 100);
    EXPECT_EQ(pageBar(0)->text(), "reading 100 (100%)");
    EXPECT_EQ(pageBar(1)->value(), 5);
    // Mesh reported last, so its page is in front although load reported far more often.
    EXPECT_EQ(pages()->currentIndex(), 1);
    EXPECT_EQ(dialogBar()->value(), job.value());
    EXPECT_EQ(dialogBar()->text(), QString("Mesh (%1%)").arg(job.value()));

    // Reports while the widgets rest queue nothing; the rest's end shows the latest.
    for (int v = 6; v <= 50; ++v)
        mesh.setProgress("meshing", v);
    EXPECT_EQ(progressUpdateCounts().pending, 0);
    settle();
    EXPECT_EQ(pageBar(1)->text(), "meshing (100%)");
    EXPECT_EQ(dialogBar()->value(), job.value());
    // Still one: the value shown at the end of the rest did not arrive as a queued call.
    EXPECT_EQ(delivered.count(pageBar(1)), 1);
    EXPECT_LE(progressUpdateCounts().peak, 3);
}

TEST_F(ProgressWidgetsTest, workerThreadReportsReachTheWidgetsOnlyOnTheGuiThread)
{
    dialog.attachTo(&job);
    QThread* gui = QThread::currentThread();
    std::set<QThread*> writers;
    QObject watching; // ends the connections below with the test
    const auto record = [&writers] { writers.insert(QThread::currentThread()); };
    // A direct connection runs the recorder in the thread that emits. An automatic one would move
    // it to the thread of the context object and hide a write made by the worker.
    for (FormatProgressBar* bar : {dialogBar(), pageBar(0), pageBar(1), pageBar(2)})
        QObject::connect(bar, &QProgressBar::valueChanged, &watching, record, Qt::DirectConnection);
    QObject::connect(pages(), &QStackedWidget::currentChanged, &watching, record, Qt::DirectConnection);
    resetProgressUpdatePeak();

    runOnWorker([this] {
        for (rm::ProgressReporter* step : {&load, &mesh, &save})
            for (int v = 0; v <= step->maximum(); ++v)
                step->setProgress(step->name() + " " + std::to_string(v), v);
    });

    EXPECT_EQ(writers, std::set<QThread*>{gui});
    // At most four updates can wait here: one for the dialog and one for each of the three page
    // bars.
    EXPECT_LE(progressUpdateCounts().peak, 4);
    EXPECT_EQ(progressUpdateCounts().pending, 0);
    EXPECT_EQ(pages()->currentIndex(), 2);
    // The aggregate cuts each step's share to a whole percent: 3 x 33.
    EXPECT_EQ(job.value(), 99);
    EXPECT_EQ(dialogBar()->value(), 99);
    EXPECT_EQ(dialogBar()->text(), "Save (99%)");
    EXPECT_EQ(pageBar(0)->text(), "Load 100 (100%)");
    EXPECT_EQ(pageBar(1)->text(), "Mesh 50 (100%)");
    EXPECT_EQ(pageBar(2)->text(), "Save 10 (100%)");
}

TEST_F(ProgressWidgetsTest, aStepThatReportsOnceIsShownAtOnce)
{
    // The aggregate tells its own subscribers before it records which child
    // reported; the page still follows the single report.
    dialog.attachTo(&job);
    save.setValue(10);
    settle();
    // Save is the third child, index 2. No second report follows that could correct a page chosen
    // too early.
    EXPECT_EQ(pages()->currentIndex(), 2);
}

TEST_F(ProgressWidgetsTest, reattachingLeavesOneSetOfSubscriptionsAndDeletesTheOldPages)
{
    dialog.attachTo(&job);
    QPointer<QWidget> oldPage = pages()->widget(0);
    dialog.attachTo(&job);
    // No events have run since the second attachTo, so the old pages are deleted within the call
    // itself.
    EXPECT_TRUE(oldPage.isNull());
    ASSERT_EQ(pages()->count(), 3);

    DeliveryCounter delivered;
    delivered.watch(&dialog);
    // Must be looked up after reattaching, because the bars of the first set of pages are gone.
    delivered.watch(pageBar(0));
    load.setValue(30);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(delivered.count(&dialog), 1);
    EXPECT_EQ(delivered.count(pageBar(0)), 1);

    dialog.attachTo(nullptr);
    EXPECT_EQ(pages()->count(), 0);
    load.setValue(60);
    save.setValue(5);
    settle();
    // The two deliveries from before the detach; the later reports of load and save add none. The
    // deleted bar's address is still a key in the counter but is never dereferenced.
    EXPECT_EQ(delivered.total(), 2);
    EXPECT_EQ(progressUpdateCounts().pending, 0);
}

TEST_F(ProgressWidgetsTest, aReportAlreadyOnItsWayIsDroppedWhenTheDialogLetsGo)
{
    rm::ProgressReporter other{100, "Other"};
    dialog.attachTo(&job);
    load.setValue(40);
    // No events have run since load reported, so its update is still queued when the dialog
    // changes reporters. If it were delivered, the bar would show progress of the old job.
    dialog.attachTo(&other);
    settle();
    EXPECT_EQ(dialogBar()->value(), -1); // never set
    EXPECT_EQ(progressUpdateCounts().pending, 0);
}

TEST_F(ProgressWidgetsTest, theDialogMayGoWhileAWorkerStillReports)
{
    auto* shortLived = new AggregateProgressDialog;
    shortLived->attachTo(&job);
    // Written on the GUI thread and read by the worker, hence atomic. The worker cannot finish
    // before the timer has set it, so the locals captured by reference outlive both lambdas.
    std::atomic<bool> stop{false};
    std::atomic<int> reports{0};
    QTimer::singleShot(20, [&] {
        delete shortLived;
        stop = true;
    });
    runOnWorker([&] {
        // Goes on until the dialog is deleted and at least 1000 reports are made, with the value
        // wrapping from 99 to 0 so that it keeps changing.
        for (int v = 0; !stop || reports < 1000; v = (v + 1) % 100, ++reports)
            load.setValue(v);
    });
    EXPECT_EQ(progressUpdateCounts().pending, 0);
}

TEST_F(ProgressWidgetsTest, cancelOnlyReports)
{
    QSignalSpy canceled(&dialog, &AggregateProgressDialog::canceled);
    dialog.show();
    dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
    EXPECT_EQ(canceled.count(), 1);
    // The click emits canceled and nothing else; hiding the dialog is left to whoever receives the
    // signal.
    EXPECT_TRUE(dialog.isVisible());
    dialog.setLabelText("Meshing");
    EXPECT_EQ(dialog.findChild<QLabel*>()->text(), "Meshing");
}

// Escape and the window's close button ask what Cancel asks, and the dialog stays up for its owner
// to end. Before, both closed it silently while the work went on behind it.
TEST_F(ProgressWidgetsTest, escapeAndCloseReportACancelLikeTheButton)
{
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close");
        // A new spy for each pass, so both ways of closing are counted from zero.
        QSignalSpy canceled(&dialog, &AggregateProgressDialog::canceled);
        dialog.show();
        dialog.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        // The key goes to the widget with the focus, as a real key press would, or to the dialog
        // if there is none. close() returns false when the close event is refused.
        if (escape)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &dialog, Qt::Key_Escape);
        else
            EXPECT_FALSE(dialog.close());
        EXPECT_EQ(canceled.count(), 1);
        EXPECT_TRUE(dialog.isVisible());
        dialog.hide();
    }
}

TEST(AggregateProgressWidgetTest, showsOneRowPerChildOfANestedAggregate)
{
    test::qtApplicationInCLocale();
    AggregateProgressWidget empty;
    EXPECT_EQ(empty.sizeHint(), QSize(128, 0));

    rm::ProgressReporter a{10, "Hulls"};
    rm::ProgressReporter b{20, "Boxes"};
    rm::AggregateProgressReporter bodies({&a, &b}, "Bodies");
    // The page has no parent, so the pointer owns it; it is released below while both reporters
    // still exist.
    std::unique_ptr<ProgressWidget> page(ProgressWidget::create("Bodies (Step 1 of 1)", bodies));
    AggregateProgressWidget* rows = page->aggregateWidget();
    ASSERT_NE(rows, nullptr);
    b.setProgress("box 3", 3);
    settle();
    ASSERT_EQ(rows->rows().size(), 2);
    EXPECT_EQ(rows->rows()[0].name, "Hulls");
    EXPECT_EQ(rows->rows()[0].maximum, 10);
    EXPECT_EQ(rows->rows()[0].value, 0);
    EXPECT_EQ(rows->rows()[1].status, "box 3");
    EXPECT_EQ(rows->rows()[1].value, 3);
    // The height is 32 pixels per row: two children give 64, and the empty widget above gives 0.
    EXPECT_EQ(rows->sizeHint(), QSize(128, 64));
    EXPECT_EQ(rows->minimumHeight(), 64);

    // Gone with its page, even with a report on its way.
    QPointer<AggregateProgressWidget> watched = rows;
    a.setValue(5);
    page.reset();
    // Objects given to deleteLater() are not deleted by a plain sendPostedEvents() outside an
    // event loop, so this event type is asked for by name.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(watched.isNull());
    // Reports once more after the widget is gone, when no subscription may be left to call into
    // it.
    a.setValue(6);
    QCoreApplication::sendPostedEvents();
}

} // namespace
} // namespace tamsor
