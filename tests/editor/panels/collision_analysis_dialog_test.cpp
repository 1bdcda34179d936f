/*
 * Drives the collision analysis dialog through its named controls on a cell of four links. A run
 * starts with analyse(), works on a pool thread with a copy of the world, and hands its rows to
 * the table once the Qt event loop turns, so tests wait before they read results. OK then turns
 * the ticked rows into one undo step on the document. Most tests use the real analysis; those
 * about stopping, failing or editing during a run plug in a held one that waits for a signal. The
 * fixture clears the settings first and removes leftover dialogs and runs afterwards.
 */
#include "panels/collision_analysis_dialog.h"

#include "editor/cell/tree_builders.h"
#include "support/held_global_pool.h"
#include "support/qt_application.h"
#include "support/wait.h"

#include "cell/body.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"
#include "models/view_state.h"

#include "icons/icons.h"

#include "rm/geometry/shapes.h"
#include "rm/util/termination_condition.h"
#include "concurrent/computation_pool.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QHeaderView>
#include <QImage>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QStatusBar>
#include <QTest>
#include <QThreadPool>
#include <QUndoStack>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

namespace editor {
namespace {

namespace analysisBuild = urdf::testing;

// base with plate and post fixed under it, a slider on a prismatic joint
// whose box always overlaps the post's.
std::unique_ptr<Document> analysisDialogCell()
{
    auto project = std::make_unique<urdf::Project>("cell");
    urdf::World* world = project->world();
    auto* base = analysisBuild::add<urdf::Link>(world, "base");
    auto* plate = analysisBuild::add<urdf::Link>(analysisBuild::addJoint(base, "plate_joint"), "plate");
    auto* post = analysisBuild::add<urdf::Link>(analysisBuild::addJoint(base, "post_joint"), "post");
    auto* slider = analysisBuild::add<urdf::Link>(
        analysisBuild::addJoint(base, "slider_joint", urdf::JointType::Prismatic), "slider");
    // Gives a link one collision box, shifted by x. Base and plate get theirs at 0, post and
    // slider at 100, which puts the slider's box on the post's and well away from the other two.
    const auto box = [](urdf::Link* link, double x) {
        analysisBuild::addBody(link, urdf::Body::Collision,
                               std::make_unique<rm::Box>(Eigen::Vector3d(10.0, 10.0, 10.0)),
                               Eigen::Isometry3d(Eigen::Translation3d(x, 0.0, 0.0)));
    };
    box(base, 0.0);
    box(plate, 0.0);
    box(post, 100.0);
    box(slider, 100.0);
    return std::make_unique<Document>(std::move(project));
}

// Returns the first link with that name, or null if there is none. The pointer belongs to the
// document and is good only while the link stays in it.
urdf::Link* analysisLink(Document& document, const std::string& name)
{
    for (urdf::Link* link : urdf::descendantsOfType<urdf::Link>(document.project()->world()))
        if (link->name() == name)
            return link;
    return nullptr;
}

// The dialog's controls by their object names.
struct AnalysisForm
{
    // findChild gives null for a name it cannot find, so a renamed control shows up here rather
    // than as a crash without a message. An ASSERT would not compile in a constructor, so the
    // check reports the failure and carries on.
    explicit AnalysisForm(const AnalyseCollisionDialog* dialog)
        : samples(dialog->findChild<QSpinBox*>("samples")), collidePct(dialog->findChild<QSpinBox*>("collidePct")),
          startFromScratch(dialog->findChild<QCheckBox*>("startFromScratch")),
          disableFixed(dialog->findChild<QCheckBox*>("disableFixed")),
          disableAdjacent(dialog->findChild<QCheckBox*>("disableAdjacent")),
          neverCollide(dialog->findChild<QCheckBox*>("neverCollide")),
          progressBar(dialog->findChild<QProgressBar*>("progressBar")), goBtn(dialog->findChild<QPushButton*>("goBtn")),
          tableWidget(dialog->findChild<QTableWidget*>("tableWidget")),
          buttonBox(dialog->findChild<QDialogButtonBox*>("buttonBox"))
    {
        EXPECT_TRUE(samples && collidePct && startFromScratch && disableFixed && disableAdjacent && neverCollide
                    && progressBar && goBtn && tableWidget && buttonBox);
    }

    // Lets a temporary be used like a pointer, as in AnalysisForm(dialog)->samples. The temporary
    // lives to the end of the statement, while the widgets belong to the dialog; a form must
    // therefore be built anew when its dialog is replaced.
    AnalysisForm* operator->() { return this; }

    QSpinBox* samples;
    QSpinBox* collidePct;
    QCheckBox* startFromScratch;
    QCheckBox* disableFixed;
    QCheckBox* disableAdjacent;
    QCheckBox* neverCollide;
    QProgressBar* progressBar;
    QPushButton* goBtn;
    QTableWidget* tableWidget;
    QDialogButtonBox* buttonBox;
};

// Which way the sort arrow of a header section points, from how its ink widens or narrows from
// its top row to its bottom row: > 0 down, < 0 up, 0 no arrow. The arrow stands in the right
// quarter of the section, clear of its centred title.
int sortArrowDirection(const QHeaderView* header, int section)
{
    const QImage image = header->viewport()->grab().toImage();
    // The strip examined is the right quarter of the section, ending 3 pixels inside its edge. A
    // section at 100 that is 80 wide gives right = 177 and left = 157.
    const int right = header->sectionViewportPosition(section) + header->sectionSize(section) - 3;
    const int left = right - header->sectionSize(section) / 4;
    std::vector<int> widths;
    for (int y = 2; y < image.height() - 2; ++y) {
        // The leftmost pixel of the strip serves as the background of its row, so a shaded header
        // does not count as ink. A pixel counts when its grey value is more than 40 away from
        // that.
        const int ground = qGray(image.pixel(left, y));
        int ink = 0;
        for (int x = left; x <= right; ++x)
            ink += std::abs(qGray(image.pixel(x, y)) - ground) > 40;
        if (ink > 0)
            widths.push_back(ink);
    }
    // A direction needs at least two inked rows, since a single row has no slope to compare.
    if (widths.size() < 2)
        return 0;
    // Row widths of 7, 5, 3 and 1 give 7 - 1 = 6, an arrow that points down; the reverse gives -6.
    return widths.front() - widths.back();
}

class AnalyseCollisionDialogTest : public ::testing::Test
{
protected:
    // Widgets and settings need the application object, so it comes first. Clearing the settings
    // keeps options saved by an earlier test from becoming the defaults of the next.
    AnalyseCollisionDialogTest()
    {
        rw::test::qtApplication();
        tamsor::registerIconThemes();
        QSettings().clear();
    }

    // Removes dialogs that a test left open, including those where a failed assertion skipped the
    // delete. The wait comes after that, so no worker from this test is still busy when the next
    // one starts.
    ~AnalyseCollisionDialogTest() override
    {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<AnalyseCollisionDialog*>(widget))
                delete widget;
        tamsor::computationPool()->waitForDone();
    }

    // Waits at least 10 seconds (2000 x 5 ms) before giving up. qWait keeps the event loop
    // turning, which a plain sleep would not, and the dialog needs it to take in the result. A
    // failed assertion leaves only this helper, so the calling test goes on.
    static void finish(AnalyseCollisionDialog& dialog)
    {
        for (int i = 0; i < 2000 && dialog.isRunning(); ++i)
            QTest::qWait(5);
        ASSERT_FALSE(dialog.isRunning());
    }

    // Reads the texts from top to bottom as the table shows them. Every row must have an item in
    // the given column.
    static QStringList column(const AnalyseCollisionDialog& dialog, int column)
    {
        QStringList texts;
        const QTableWidget* table = AnalysisForm(&dialog)->tableWidget;
        for (int row = 0; row < table->rowCount(); ++row)
            texts << table->item(row, column)->text();
        return texts;
    }

    // Members are destroyed after the destructor's body has run, so the dialogs deleted there
    // still have their document.
    std::unique_ptr<Document> document = analysisDialogCell();
};

TEST(PercentageTableItem, sortsByTheNumber)
{
    struct PercentCase
    {
        const char* lower;
        const char* higher;
    };
    // As text, "100.00%" would sort before "9.50%", which is why the first pair matters. Text that
    // is no number sorts below 1.00%. Checking both directions also catches a comparison that
    // treats the two as equal.
    const PercentCase percentCases[] = {
        {"9.50%", "100.00%"},
        {"0.00%", "0.01%"},
        {"not a number", "1.00%"},
    };
    for (const PercentCase& testCase : percentCases) {
        const PercentageTableItem low(QString::fromLatin1(testCase.lower));
        const PercentageTableItem high(QString::fromLatin1(testCase.higher));
        EXPECT_TRUE(low < high) << testCase.lower;
        EXPECT_FALSE(high < low) << testCase.higher;
    }
}

TEST_F(AnalyseCollisionDialogTest, readsDefaultsAndKeepsTheOptionsAsTopLevelKeys)
{
    // Stored before the dialog is built, to show that even a saved "true" does not bring this
    // option back.
    QSettings().setValue(QStringLiteral("neverCollide"), true);
    auto* dialog = new AnalyseCollisionDialog(document.get());
    AnalysisForm form(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Analyse Collisions");
    EXPECT_EQ(form->samples->value(), 10000);
    EXPECT_EQ(form->collidePct->value(), 90);
    EXPECT_TRUE(form->disableFixed->isChecked());
    EXPECT_TRUE(form->disableAdjacent->isChecked());
    EXPECT_TRUE(form->startFromScratch->isChecked());
    // Never offered, whatever the settings say.
    EXPECT_TRUE(form->neverCollide->isHidden());
    EXPECT_FALSE(form->neverCollide->isChecked());
    EXPECT_TRUE(form->progressBar->isHidden());
    EXPECT_TRUE(form->disableFixed->isEnabled());

    // Zero is among the values because a saved 0 must come back as 0 and not be taken for a
    // missing entry that falls back to 90.
    for (int percent : {0, 37, 99}) {
        form->collidePct->setValue(percent);
        form->samples->setValue(12);
        form->disableAdjacent->setChecked(false);
        dialog->analyse();
        finish(*dialog);
        // Checked before the dialog closes: the option must already be stored once the run is
        // over.
        EXPECT_EQ(QSettings().value(QStringLiteral("collidePct")).toInt(), percent);
        dialog->close();
        // No event loop runs between these steps, so a deletion posted by close() has to be
        // delivered by hand before the next dialog is made.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        dialog = new AnalyseCollisionDialog(document.get());
        // The old form points at the controls of the previous dialog and has to be replaced with
        // it.
        form = AnalysisForm(dialog);
        EXPECT_EQ(form->collidePct->value(), percent);
        EXPECT_EQ(form->samples->value(), 12);
        EXPECT_FALSE(form->disableAdjacent->isChecked());
    }
    EXPECT_TRUE(QSettings().contains(QStringLiteral("AnalyzeCollisionsDialog/Geometry")));
    delete dialog;
}

TEST_F(AnalyseCollisionDialogTest, listsSortedRowsAndAppliesTheTickedOnesAsOneStep)
{
    urdf::Link* base = analysisLink(*document, "base");
    urdf::Link* plate = analysisLink(*document, "plate");
    urdf::Link* post = analysisLink(*document, "post");
    urdf::Link* slider = analysisLink(*document, "slider");
    // An old entry that "start from scratch" clears.
    plate->disableCollision(slider);
    // Owns the dialog as its parent, so the dialog goes with the window when the test ends and
    // needs no delete.
    QMainWindow window;
    auto* dialog = new AnalyseCollisionDialog(document.get(), &window);
    AnalysisForm(dialog)->samples->setValue(200);
    AnalysisForm(dialog)->collidePct->setValue(50);
    dialog->analyse();
    // analyse() returns while the run is still going. Until it ends, neither a new start from the
    // button nor OK is possible.
    EXPECT_FALSE(AnalysisForm(dialog)->goBtn->isEnabled());
    EXPECT_FALSE(AnalysisForm(dialog)->buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
    // The dialog has not been shown yet, so isVisible() would be false for all its children;
    // isVisibleTo asks whether the bar would appear along with the dialog.
    EXPECT_TRUE(AnalysisForm(dialog)->progressBar->isVisibleTo(dialog));
    finish(*dialog);
    EXPECT_TRUE(AnalysisForm(dialog)->goBtn->isEnabled());
    EXPECT_TRUE(AnalysisForm(dialog)->buttonBox->button(QDialogButtonBox::Ok)->isEnabled());

    // slider-post always collides; the rest are fixed or adjacent, never colliding.
    const QStringList percents = column(*dialog, 1);
    // Stops here on an empty table, since first() and the cell reads below need a row.
    ASSERT_FALSE(percents.isEmpty());
    EXPECT_EQ(percents.first(), "100.00%");
    for (int row = 1; row < percents.size(); ++row)
        EXPECT_EQ(percents[row], "0.00%");
    const QTableWidget* table = AnalysisForm(dialog)->tableWidget;
    // The header's arrow shows the order the rows are in: the share of colliding samples, largest
    // first.
    const QHeaderView* header = table->horizontalHeader();
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    // ...and its arrow points the way the values fall.
    dialog->show();
    QApplication::processEvents();
    EXPECT_GT(sortArrowDirection(header, 1), 0);
    // A set, because either link of the pair may stand in the first column.
    const QSet<QString> top{table->item(0, 0)->text(), table->item(0, 2)->text()};
    EXPECT_EQ(top, (QSet<QString>{"slider", "post"}));
    EXPECT_EQ(table->item(0, 3)->text(), "Links collisions over threshold");
    QStringList reasons = column(*dialog, 3);
    // A pair can have several reasons, joined in one cell. Base and plate, for instance, share a
    // fixed joint, so they are both fixed together and adjacent.
    EXPECT_TRUE(reasons.contains("Links are fixed together, Links are adjacent")) << reasons.join('|').toStdString();
    for (int row = 0; row < table->rowCount(); ++row)
        EXPECT_EQ(table->item(row, 4)->checkState(), Qt::Checked);

    // Untick the slider-post row: the others are applied.
    AnalysisForm(dialog)->tableWidget->item(0, 4)->setCheckState(Qt::Unchecked);
    // Counted beforehand so that the check is about the growth by one step, however many pairs are
    // applied.
    const int before = document->undoStack()->count();
    AnalysisForm(dialog)->buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(document->undoStack()->count(), before + 1);
    EXPECT_EQ(document->undoStack()->undoText(), "Apply Collision Analysis");
    // Looks in the list of the first link only, so the order of the arguments decides whose list
    // is searched.
    const auto disabled = [](urdf::Link* a, urdf::Link* b) {
        const std::vector<urdf::Link*> set = a->disabledCollisions();
        return std::find(set.begin(), set.end(), b) != set.end();
    };
    EXPECT_TRUE(disabled(base, plate));
    // Plate and post have no joint in common but are both fixed to base, so they cannot move
    // against each other.
    EXPECT_TRUE(disabled(plate, post));
    // Adjacent through the prismatic joint, though not fixed.
    EXPECT_TRUE(disabled(base, slider));
    // The row was unticked, so the pair keeps colliding despite its 100%.
    EXPECT_FALSE(disabled(slider, post));
    // This pair is neither fixed, adjacent nor over the threshold, so the run does not propose it,
    // and starting from scratch has dropped its old entry.
    EXPECT_FALSE(disabled(plate, slider));
    // One undo must reverse both halves of the step: the new pairs go and the cleared plate-slider
    // entry returns.
    document->undoStack()->undo();
    EXPECT_FALSE(disabled(base, plate));
    EXPECT_TRUE(disabled(plate, slider));
}

TEST_F(AnalyseCollisionDialogTest, preferenceHidesFixedPairsAndLocksTheOption)
{
    // The third argument stands for the preference that already disables fixed pairs. The option
    // then shows as ticked but cannot be changed.
    auto* dialog = new AnalyseCollisionDialog(document.get(), nullptr, true);
    EXPECT_TRUE(AnalysisForm(dialog)->disableFixed->isChecked());
    EXPECT_FALSE(AnalysisForm(dialog)->disableFixed->isEnabled());
    EXPECT_EQ(AnalysisForm(dialog)->disableFixed->toolTip(),
              "Links connected by fixed joints are already disabled automatically by the setting in preferences.");
    AnalysisForm(dialog)->samples->setValue(20);
    dialog->analyse();
    finish(*dialog);
    const QStringList reasons = column(*dialog, 3);
    // Keeps the loop below from passing on an empty table. Rows do remain: slider and post
    // collide, and base and slider are adjacent without being fixed.
    EXPECT_FALSE(reasons.isEmpty());
    for (const QString& reason : reasons)
        EXPECT_FALSE(reason.contains("fixed together")) << reason.toStdString();
    delete dialog;
}

TEST_F(AnalyseCollisionDialogTest, emptyTableWithStartFromScratchClearsEveryLinkInOneStep)
{
    urdf::Link* base = analysisLink(*document, "base");
    urdf::Link* slider = analysisLink(*document, "slider");
    // Set directly on the link and not through a command, so the undo stack is still empty and the
    // count of 1 below belongs to the dialog.
    base->disableCollision(slider);
    auto* dialog = new AnalyseCollisionDialog(document.get());
    // No analysis has run, so there are no rows to apply. The option to start from scratch is
    // ticked by default, and that alone makes OK clear the old entries.
    AnalysisForm(dialog)->buttonBox->button(QDialogButtonBox::Ok)->click();
    EXPECT_EQ(document->undoStack()->count(), 1);
    EXPECT_EQ(document->undoStack()->undoText(), "Apply Collision Analysis");
    EXPECT_TRUE(base->disabledCollisions().empty());
    EXPECT_TRUE(slider->disabledCollisions().empty());
}

TEST_F(AnalyseCollisionDialogTest, doubleClickSelectsOnlyFromTheLinkColumns)
{
    auto* dialog = new AnalyseCollisionDialog(document.get());
    AnalysisForm(dialog)->samples->setValue(10);
    dialog->analyse();
    finish(*dialog);
    ASSERT_GT(AnalysisForm(dialog)->tableWidget->rowCount(), 0);
    // Columns 0 and 2 hold the two links of a pair. The name is read from the table because the
    // test does not fix which link comes second.
    const QString name = AnalysisForm(dialog)->tableWidget->item(0, 2)->text();
    // The share and the reasons name no single link, so a double click there must leave the
    // selection empty.
    dialog->cellDblClick(0, 1);
    dialog->cellDblClick(0, 3);
    EXPECT_TRUE(document->viewState().selection().isEmpty());
    dialog->cellDblClick(0, 2);
    ASSERT_EQ(document->viewState().selection().size(), 1);
    EXPECT_EQ(document->viewState().selection().first(),
              static_cast<urdf::Element*>(analysisLink(*document, name.toStdString())));
    delete dialog;
}

// A stand-in analysis that waits to be released (or stopped) and then
// proposes slider-post, as the copy names them.
struct HeldAnalysis
{
    // Shared by the test and every copy of the function, because a worker may still read it after
    // the test has let go of its own. Zero means keep waiting.
    std::shared_ptr<std::atomic<int>> state = std::make_shared<std::atomic<int>>(0); // 1 release, 2 fail
    // Counts the runs that ended because they were told to stop, as opposed to being released.
    std::shared_ptr<std::atomic<int>> stopsSeen = std::make_shared<std::atomic<int>>(0);

    // Captures the shared pointers by value, so the function does not depend on the life of this
    // struct.
    AnalyseCollisionDialog::Analysis function() const
    {
        return [state = state, stopsSeen = stopsSeen](const urdf::World& world, const CollisionAnalysisOptions&,
                                                      const rm::TerminationCondition* termination,
                                                      std::atomic<std::uint64_t>*) {
            // A stop is noticed only while waiting, within about 2 ms. Once the state is set, the
            // run goes on to its result or its exception even if a stop arrives.
            while (*state == 0) {
                if (rm::isTerminated(termination)) {
                    ++*stopsSeen;
                    return std::vector<DisableCollisionResult>();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (*state == 2)
                throw std::runtime_error("boom");
            DisableCollisionResult result;
            // The links here belong to the analysed copy, so the result carries their ids and no
            // pointers. The dialog has to look those ids up in the document again.
            for (urdf::Link* link : urdf::descendantsOfType<urdf::Link>(&world)) {
                if (link->name() == "slider")
                    result.linkId = link->uuid();
                if (link->name() == "post")
                    result.collidedWithId = link->uuid();
            }
            result.fraction = 1.0;
            result.reasons = {DisableCollisionResult::OverThreshold};
            return std::vector<DisableCollisionResult>{result};
        };
    }
};

TEST_F(AnalyseCollisionDialogTest, newGoStopsTheRunAndRemovedLinksAreLeftOut)
{
    HeldAnalysis held;
    auto* dialog = new AnalyseCollisionDialog(document.get());
    dialog->setAnalysis(held.function());
    dialog->analyse();
    // The second start has to stop the first run. Both would otherwise wait for the same state, so
    // exactly one stop shows that the new run was spared.
    dialog->analyse();
    // Gives the first run some 2 seconds to notice, and leaves early once it has.
    for (int i = 0; i < 400 && *held.stopsSeen == 0; ++i)
        QTest::qWait(5);
    EXPECT_EQ(*held.stopsSeen, 1);
    EXPECT_TRUE(dialog->isRunning());

    // The cell stays editable while the copy is analysed.
    document->removeElement(analysisLink(*document, "post")->parent());
    *held.state = 1;
    // The released run still proposes slider-post, since its copy was made before the removal. The
    // post's id is no longer found in the document, so the pair becomes a note in the status line
    // instead of a row.
    finish(*dialog);
    EXPECT_EQ(AnalysisForm(dialog)->tableWidget->rowCount(), 0);
    EXPECT_FALSE(dialog->statusLabel()->isHidden());
    EXPECT_EQ(dialog->statusLabel()->text(), "1 pair(s) left out: their links are no longer in the cell.");
    delete dialog;
}

// An analysis runs for as long as its samples take: never on Qt's global pool, which the
// window's painting needs.
TEST_F(AnalyseCollisionDialogTest, anAnalysisRunsWhileQtsGlobalPoolIsTaken)
{
    // Takes the pool before the dialog exists. Being declared first, it is also released last,
    // after the dialog has been deleted.
    const rw::test::HeldGlobalPool held;
    const auto dialog = std::make_unique<AnalyseCollisionDialog>(document.get());
    AnalysisForm(dialog.get())->samples->setValue(200);
    dialog->analyse();
    // The wait is bounded, so a run queued behind the held pool ends as a failed test and not as a
    // hang.
    ASSERT_TRUE(rw::test::waitUntil([&] { return !dialog->isRunning(); }, 30000))
        << "the analysis waited for Qt's global pool";
    EXPECT_GT(AnalysisForm(dialog.get())->tableWidget->rowCount(), 0);
    // Had the pool been freed along the way, the run could have used it and the test would have
    // shown nothing.
    EXPECT_TRUE(held.holding());
}

TEST_F(AnalyseCollisionDialogTest, anErrorIsShownAndTheControlsReturn)
{
    HeldAnalysis held;
    *held.state = 2;
    auto* dialog = new AnalyseCollisionDialog(document.get());
    dialog->setAnalysis(held.function());
    dialog->analyse();
    finish(*dialog);
    // The exception is thrown on the worker thread and must reach the dialog as text; its message
    // follows the fixed prefix.
    EXPECT_EQ(dialog->statusLabel()->text(), "Collision analysis failed: boom");
    // A failed run must give the controls back just as a finished one does, or the user could not
    // try again.
    EXPECT_TRUE(AnalysisForm(dialog)->goBtn->isEnabled());
    EXPECT_TRUE(AnalysisForm(dialog)->progressBar->isHidden());
    EXPECT_TRUE(AnalysisForm(dialog)->buttonBox->button(QDialogButtonBox::Ok)->isEnabled());
    delete dialog;
}

TEST_F(AnalyseCollisionDialogTest, closesWhenItsDocumentGoesAndStopsItsRun)
{
    HeldAnalysis held;
    // A QPointer turns null when its object is deleted, which lets the test look at the dialog
    // safely after it should be gone.
    QPointer<AnalyseCollisionDialog> dialog = new AnalyseCollisionDialog(document.get());
    dialog->setAnalysis(held.function());
    dialog->show();
    dialog->analyse();
    // The run is still waiting at this point, so the document disappears in the middle of an
    // analysis.
    document.reset();
    // The dialog goes by a posted deletion, which needs this push as no event loop is running.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull());
    // The state is still 0, so only a stop can end the run. If closing did not ask for one, this
    // call would not return. Waiting also makes sure the worker has counted its stop before the
    // count is read.
    tamsor::computationPool()->waitForDone();
    EXPECT_EQ(*held.stopsSeen, 1);
}

} // namespace
} // namespace editor
