/*
 * Tests how findings of a cell check reach the user: the ProblemToolbar's action text, icon and
 * tool tip, and the ProblemsDialog that lists them. Attaching a document starts a run on a
 * background pool and its result comes back through the event loop, so tests wait with settle()
 * before reading it. Summary text and dialog are also fed with findings made by hand, which needs
 * no run at all. Documents created inside a test are detached before they are destroyed.
 */
#include "panels/problem_toolbar.h"
#include "panels/problems_dialog.h"

#include "editor/cell/tree_builders.h"
#include "support/held_global_pool.h"
#include "support/qt_application.h"
#include "support/wait.h"

#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/view_state.h"

#include "icons/icons.h"
#include "concurrent/computation_pool.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTableWidget>
#include <QTest>
#include <QThreadPool>

namespace editor {
namespace {

// Derives the message from the title, so "Long" gives "Long message" and a test can tell which
// finding the detail text shows. Without a location the finding concerns the cell as a whole.
validation::Failure problemFinding(int severity, const QString& title = QStringLiteral("t"),
                                   const urdf::Element* location = nullptr)
{
    validation::Failure failure{title, title + QStringLiteral(" message"), severity, std::nullopt};
    if (location)
        failure.location = urdf::ref::Base(location);
    return failure;
}

class ProblemToolbarTest : public ::testing::Test
{
protected:
    ProblemToolbarTest()
    {
        rw::test::qtApplication();
        tamsor::registerIconThemes();
        QIcon::setThemeName(tamsor::lightIconTheme);
    }

    // Waits for the pool and the watcher's queued signal.
    static void settle(ProblemToolbar& toolbar)
    {
        // Waiting for the pool is not enough, because isRunning() changes when the finished signal
        // is handled in this thread; qWait() runs the event loop for that. The count of 200 rounds
        // keeps a run that does not end from looping here forever. It does not fail the test by
        // itself, the expectations after it do.
        for (int i = 0; i < 200 && toolbar.isRunning(); ++i) {
            tamsor::computationPool()->waitForDone();
            QTest::qWait(5);
        }
        tamsor::computationPool()->waitForDone();
        QCoreApplication::processEvents();
    }

    std::unique_ptr<Document> document = std::make_unique<Document>(std::make_unique<urdf::Project>("cell"));
};

TEST_F(ProblemToolbarTest, summarisesProblemsAndSuggestions)
{
    // Severity 0 counts as a suggestion, 1 and 2 as problems. So {1, 2, 0} gives two problems and
    // one suggestion. The suggestion part is left out when there are none, whereas the problem
    // part stays and reads "No Problems" at zero.
    struct SummaryCase
    {
        std::vector<int> severities;
        const char* text;
    };
    const SummaryCase summaryCases[] = {
        {{1, 2, 0}, "2 Problems, 1 Suggestion"},
        {{2}, "1 Problem"},
        {{0, 0}, "No Problems, 2 Suggestions"},
        {{}, "No Problems"},
    };
    for (const SummaryCase& testCase : summaryCases) {
        std::vector<validation::Failure> failures;
        for (int severity : testCase.severities)
            failures.push_back(problemFinding(severity));
        EXPECT_EQ(ProblemToolbar::summaryText(failures), testCase.text);
    }
}

TEST_F(ProblemToolbarTest, validatesTheAttachedDocumentAndDropsDetachedRuns)
{
    ProblemToolbar toolbar;
    EXPECT_EQ(toolbar.action()->text(), "No Document");
    EXPECT_FALSE(toolbar.action()->isEnabled());

    toolbar.setDocument(document.get());
    EXPECT_TRUE(toolbar.action()->isEnabled());
    // Read before the event loop runs again, so the run just started cannot have delivered its
    // result yet.
    EXPECT_EQ(toolbar.action()->toolTip(), QStringLiteral("Checking the cell…"));
    settle(toolbar);
    // An empty cell has no robot: one error.
    EXPECT_EQ(toolbar.action()->text(), "1 Problem");
    EXPECT_EQ(toolbar.action()->icon().name(), tamsor::icon(tamsor::Icon::Warning).name());
    ASSERT_NE(toolbar.dialog(), nullptr);
    EXPECT_EQ(toolbar.dialog()->failures().size(), 1u);

    // A burst of edits costs at most two runs, the last on the newest state.
    const int before = toolbar.runsStarted();
    for (int i = 0; i < 50; ++i)
        emit document->modified();
    settle(toolbar);
    EXPECT_LE(toolbar.runsStarted() - before, 2);
    EXPECT_EQ(toolbar.action()->text(), "1 Problem");

    // Detached while a run is in flight: nothing of it shows.
    emit document->modified();
    toolbar.setDocument(nullptr);
    settle(toolbar);
    EXPECT_EQ(toolbar.action()->text(), "No Document");
    EXPECT_TRUE(toolbar.action()->icon().isNull());
    EXPECT_EQ(toolbar.dialog(), nullptr);
}

// The check of a cell may take long: it never waits for Qt's global pool, which the window's
// painting needs.
TEST_F(ProblemToolbarTest, checksTheCellWhileQtsGlobalPoolIsTaken)
{
    // Declared before the toolbar and so destroyed after it: the global pool stays taken for the
    // toolbar's whole life.
    const rw::test::HeldGlobalPool held;
    ProblemToolbar toolbar;
    toolbar.setDocument(document.get());
    ASSERT_TRUE(rw::test::waitUntil([&] { return !toolbar.isRunning(); }, 30000))
        << "the check waited for Qt's global pool";
    EXPECT_EQ(toolbar.action()->text(), "1 Problem");
    // Shows that the pool was still taken when the check finished, so the check did not simply run
    // after its release.
    EXPECT_TRUE(held.holding());
}

TEST_F(ProblemToolbarTest, aNewDocumentLeavesOneDialog)
{
    ProblemToolbar toolbar;
    int optionsAsked = 0;
    // Counts how often the toolbar asks for its options: one run after attaching means one call,
    // so they are fetched anew and not per finding.
    toolbar.setOptionsProvider([&optionsAsked] {
        ++optionsAsked;
        return validation::ValidationOptions{true};
    });
    toolbar.setDocument(document.get());
    settle(toolbar);
    EXPECT_EQ(optionsAsked, 1);
    // The dialog is left open on purpose, since replacing the document must also deal with one
    // that is showing.
    toolbar.dialog()->show();
    auto second = std::make_unique<Document>(std::make_unique<urdf::Project>("other"));
    toolbar.setDocument(second.get());
    // Carries out pending deleteLater() calls now, so a dialog that is merely waiting for its
    // deletion is not counted below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    settle(toolbar);
    EXPECT_EQ(toolbar.findChildren<ProblemsDialog*>().size(), 1);
    toolbar.action()->trigger();
    EXPECT_TRUE(toolbar.dialog()->isVisible());
    // The second document is destroyed before the toolbar, as it was declared later, so it has to
    // be detached here.
    toolbar.setDocument(nullptr);
}

TEST_F(ProblemToolbarTest, dialogShowsRowsLocationsAndDetail)
{
    urdf::World* world = document->project()->world();
    urdf::Link* link = urdf::testing::add<urdf::Link>(world, "flange");
    // This link belongs to no project, which makes it stand for an element that was removed after
    // the check had found it.
    urdf::Link gone("gone");
    ProblemsDialog dialog(document.get());
    // The four findings cover the location texts: none gives "Cell Definition", a link in the cell
    // gives its name, and a link outside gives "(removed element)". Rows keep the order given here
    // although the severities are 2, 0, 1, 1.
    dialog.setFailures({problemFinding(2, "Cell wide"), problemFinding(0, "On a link", link),
                        problemFinding(1, "Removed", &gone), problemFinding(1, QStringLiteral("Long"))});
    auto* table = dialog.findChild<QTableWidget*>("results");
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rowCount(), 4);
    EXPECT_EQ(table->item(0, 0)->text(), "Cell wide");
    EXPECT_EQ(table->item(0, 1)->text(), "Cell Definition");
    EXPECT_EQ(table->item(1, 1)->text(), "flange");
    EXPECT_EQ(table->item(2, 1)->text(), "(removed element)");
    EXPECT_FALSE(table->item(1, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(table->item(1, 0)->icon().name(), ProblemsDialog::severityIcon(0).name());
    EXPECT_TRUE(ProblemsDialog::severityIcon(3).isNull());

    table->setCurrentCell(3, 0);
    EXPECT_EQ(dialog.findChild<QLabel*>("detail")->text(), "Long message");

    // A double click on the row of a located finding makes that element the current one in the
    // document's view state.
    dialog.cellDblClick(1, 1);
    EXPECT_EQ(document->viewState().currentElement(), link);

    // A new run while the same row number is current: the text is the new finding's.
    table->setCurrentCell(0, 0);
    dialog.setFailures({problemFinding(0, "Newer")});
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_EQ(dialog.findChild<QLabel*>("detail")->text(), "Newer message");
    // With no findings left there is no current row, and the detail text must be emptied along
    // with the table.
    dialog.setFailures({});
    EXPECT_EQ(dialog.findChild<QLabel*>("detail")->text(), "");
}

} // namespace
} // namespace editor
