/*
 * Drives the bounds dialog over a live 3D view and checks what it previews, adds to the document,
 * stores in the settings and does on cancel, failure and close. A typical test selects bodies,
 * opens the dialog through the fixture, changes controls found by object name, waits for the
 * background job and then reads the pending bodies and their displays. Jobs compute on worker
 * threads while the test's own thread handles events, so results are read after a wait. The
 * decomposition limit, the unit probe, the length unit and the locale outlive a single dialog, so
 * whatever changes them also puts them back.
 */
#include "boundstools/bounding_box_dialog.h"
#include "boundstools/bounds_jobs.h"

#include "editor/support/isolated_settings.h"
#include "editor/view/gl/simulation_widget_fixture.h"

#include "cell/body.h"
#include "cell/link.h"
#include "cell/project.h"
#include "models/view_state.h"
#include "persistence/model_serialiser.h"

#include "concurrent/computation_pool.h"
#include "log/log.h"
#include "units/units.h"

#include "rm/geometry/shapes.h"
#include "support/wait.h"

#include <QCheckBox>
#include <QFile>
#include <QLocale>
#include <QScopeGuard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFutureWatcher>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QUndoStack>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <clocale>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace editor::view_testing {
namespace {

// The 3D view on the Panda cell with a bounds dialog over it, each test with a settings store of
// its own.
class BoundsDialogGl : public SimulationWidgetGl
{
protected:
    void SetUp() override
    {
        SimulationWidgetGl::SetUp();
        // A skip inside the base SetUp returns from that function alone, so the flag has to be
        // checked here before the view and the cell are used.
        if (IsSkipped())
            return;
        showWidget();
        bindPanda();
    }

    void TearDown() override
    {
        // The dialog was built on the widget and the document, so it goes before the base class
        // tears those down. If it has already been destroyed the pointer is null, and deleting
        // null does nothing.
        delete dialog.data();
        SimulationWidgetGl::TearDown();
        // The length unit is global and one test switches it to centimetres; without this the next
        // test would read its lengths in the wrong unit.
        tamsor::setLengthUnit(tamsor::LengthUnit::Millimetre);
    }

    // Opens the dialog as the user does; it computes nothing until asked, so with `preview` the
    // first job is started as the "&Preview" button starts it.
    BoundingBoxDialog* open(bool preview = true)
    {
        dialog = new BoundingBoxDialog(widget.get(), document.get(), widget.get());
        dialog->show();
        if (preview)
            dialog->previewButton()->click();
        return dialog;
    }

    template <typename T>
    T* control(const char* name) const
    {
        // A missing control is reported by name but does not stop the test here, so a crash just
        // after this failure points to a renamed or removed control.
        T* found = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Waits until no job runs and the last one's results have arrived; the limit only ends a hang
    // (decompositions under the sanitizers take minutes).
    void waitIdle()
    {
        // A timeout marks the test as failed and leaves this helper; the caller still continues
        // with its next line.
        ASSERT_TRUE(rw::test::waitUntil([&] { return !dialog->isComputing(); }, 600000));
        pump();
    }

    // Collects the visual bodies of the links numbered first to last, both included, in link
    // order. Tests compare previews with this list index by index.
    std::vector<urdf::Body*> visualBodies(int first, int last)
    {
        std::vector<urdf::Body*> bodies;
        for (int i = first; i <= last; ++i) {
            const std::string name = "panda_link" + std::to_string(i);
            // The search goes through the whole subtree of the link, so the parent check keeps
            // just the bodies that sit directly under it.
            for (urdf::Body* body : urdf::descendantsOfType<urdf::Body>(named<urdf::Link>(name)))
                if (body->parent()->name() == name && body->kind() == urdf::Body::Visual)
                    bodies.push_back(body);
        }
        return bodies;
    }

    void select(const std::vector<urdf::Body*>& bodies)
    {
        // The list keeps the order of the vector, and the previews are expected in that same
        // order.
        document->viewState().setSelection(QList<tamsor::ProjectItem*>(bodies.begin(), bodies.end()));
    }

    // Convex meshes decomposed with the preset of that row: a job starts.
    void decomposeWith(int preset)
    {
        control<QComboBox>("shape")->setCurrentIndex(1);
        control<QComboBox>("preset")->setCurrentIndex(preset);
        control<QGroupBox>("decompose")->setChecked(true);
    }

    // Counts everything the view's context displays, the cell's own bodies included, so tests
    // compare it with a count taken before the dialog opened.
    std::size_t displayedCount() const
    {
        AIS_ListOfInteractive shown;
        view()->context()->DisplayedObjects(shown);
        return static_cast<std::size_t>(shown.Size());
    }

    // Constructed with the fixture, before SetUp runs, and destroyed after TearDown, so a dialog
    // that is deleted there still writes to this test's store.
    testing::IsolatedSettings isolated;
    // Becomes null by itself when the dialog is destroyed, whoever destroys it; the closing test
    // waits for exactly that.
    QPointer<BoundingBoxDialog> dialog;
};

// With an empty settings store and nothing selected, each control must show its built-in default.
// Other tests build on these values, such as the box shape and the unchecked decompositions.
TEST_F(BoundsDialogGl, firstOpeningShowsTheDefaults)
{
    open();
    EXPECT_EQ(dialog->objectName(), "editor__BoundingBoxDialog");
    EXPECT_EQ(dialog->windowTitle(), "Bounds");
    EXPECT_TRUE(control<QPushButton>("separateBtn")->isChecked());
    EXPECT_EQ(control<QComboBox>("shape")->currentText(), "Box");
    EXPECT_EQ(control<QDoubleSpinBox>("margin")->value(), 0.0);
    EXPECT_EQ(control<QDoubleSpinBox>("margin")->suffix(), "mm");
    EXPECT_TRUE(control<QCheckBox>("orient")->isChecked());
    EXPECT_FALSE(control<QCheckBox>("boxDecompose")->isChecked());
    EXPECT_EQ(control<QSpinBox>("boxCount")->value(), 3);
    EXPECT_FALSE(control<QGroupBox>("decompose")->isChecked());
    EXPECT_EQ(control<QComboBox>("preset")->currentText(), "Coarse");
    EXPECT_TRUE(control<QCheckBox>("shrinkWrap")->isChecked());
    EXPECT_FALSE(control<QGroupBox>("cylindrify")->isChecked());
    EXPECT_EQ(control<QDoubleSpinBox>("cylMaxError")->value(), 1000.0);
    EXPECT_EQ(control<QSpinBox>("cylIterations")->value(), 5);
    EXPECT_FALSE(control<QCheckBox>("cylSingleAxis")->isChecked());
    // isHidden reads the widget's own flag, so the result does not depend on whether its parents
    // happen to be on screen.
    EXPECT_TRUE(control<QWidget>("decomposeCustom")->isHidden());
    EXPECT_TRUE(control<QProgressBar>("hullProgress")->isHidden());
    // Qt replaces %p with the percentage when it paints; format() returns the template as it was
    // set.
    EXPECT_EQ(control<QProgressBar>("hullProgress")->format(), "Generating Hulls %p%");
    QDialogButtonBox* buttons = control<QDialogButtonBox>("buttonBox");
    EXPECT_EQ(buttons->button(QDialogButtonBox::Apply)->text(), "&Add");
    EXPECT_FALSE(buttons->button(QDialogButtonBox::Apply)->isEnabled()) << "nothing to add";
    EXPECT_FALSE(buttons->button(QDialogButtonBox::Ok)->isEnabled());
}

// Follows lengths from the display unit to the store and back. With centimetres shown, a margin of
// 2.0 is stored as 20 and a detail of 0.25 as 2.5, and reopening shows 2.0 and 0.25 again.
TEST_F(BoundsDialogGl, presetsAndLengthsShowInTheDisplayUnitAndAreStoredInMillimetres)
{
    // Under a comma-decimal locale, which the stored numbers must not follow.
    const QLocale locale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Qt's number widgets follow the default QLocale while the C library's number functions follow
    // LC_NUMERIC, so both are switched.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // The guard also runs when an ASSERT leaves the test early; otherwise the decimal comma would
    // reach the tests that follow.
    const auto restoreLocale = qScopeGuard([locale] {
        QLocale::setDefault(locale);
        std::setlocale(LC_NUMERIC, "C");
    });
    tamsor::setLengthUnit(tamsor::LengthUnit::Centimetre);
    open();
    // Turned off first because it is on by default: if choosing a preset reset it, the check below
    // would find it on again.
    control<QCheckBox>("shrinkWrap")->setChecked(false);
    control<QComboBox>("preset")->setCurrentIndex(3);
    EXPECT_EQ(control<QComboBox>("preset")->currentText(), "Fine");
    EXPECT_EQ(control<QSpinBox>("maxHulls")->value(), 8);
    // The Fine preset's 0.1 mm, shown in centimetres.
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>("detail")->value(), 0.01);
    EXPECT_EQ(control<QDoubleSpinBox>("errorAllowed")->value(), 0.0);
    EXPECT_EQ(control<QSpinBox>("maxVertices")->value(), 128);
    EXPECT_FALSE(control<QCheckBox>("shrinkWrap")->isChecked()) << "a preset leaves shrink wrap alone";
    EXPECT_TRUE(control<QWidget>("decomposeCustom")->isHidden());

    // Row 4 is Custom, the preset that reveals the panel with the separate decomposition values.
    control<QComboBox>("preset")->setCurrentIndex(4);
    EXPECT_FALSE(control<QWidget>("decomposeCustom")->isHidden());
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>("detail")->value(), 0.5) << "Custom's 5 mm";
    control<QDoubleSpinBox>("detail")->setValue(0.25);
    control<QDoubleSpinBox>("margin")->setValue(2.0);
    EXPECT_EQ(control<QDoubleSpinBox>("margin")->suffix(), "cm");
    waitIdle();
    dialog->close();
    // Lets the events left over from closing run before the store is read.
    pump();

    QSettings settings;
    settings.sync();
    // Reads the raw text of the store, because reading the value back through QSettings would not
    // show how the number was written.
    QFile stored(settings.fileName());
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << settings.fileName().toStdString();
    EXPECT_TRUE(stored.readAll().contains("margin=20")) << "no comma in the store";
    settings.beginGroup("BoundBoxDialog");
    EXPECT_DOUBLE_EQ(settings.value("margin").toDouble(), 20.0);
    EXPECT_DOUBLE_EQ(settings.value("detail").toDouble(), 2.5);
    EXPECT_EQ(settings.value("preset").toInt(), 4);
    // A new QSettings is needed because the one above is inside its group and would look the key
    // up there.
    EXPECT_TRUE(QSettings().contains("BoundingBoxDialog")) << "geometry at the top level";

    open();
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>("margin")->value(), 2.0);
    EXPECT_DOUBLE_EQ(control<QDoubleSpinBox>("detail")->value(), 0.25);
    EXPECT_FALSE(control<QCheckBox>("shrinkWrap")->isChecked());
}

// The vertex selection arrives while the dialog is already open, so this checks that the controls
// follow the selection as it changes, in both directions.
TEST_F(BoundsDialogGl, aVertexSelectionDisablesSeparateDecomposeAndCylindrify)
{
    const std::vector<urdf::Body*> bodies = visualBodies(3, 3);
    select(bodies);
    open();
    MeshSelectionMap vertices;
    // Four points that do not lie in one plane, so they enclose a volume. They belong to one body
    // and must become a single unit.
    vertices[bodies[0]].nodes = {{0, 0, 0}, {10, 0, 0}, {0, 10, 0}, {0, 0, 10}};
    document->viewState().setMeshSelection(vertices);
    EXPECT_FALSE(control<QPushButton>("separateBtn")->isEnabled());
    EXPECT_FALSE(control<QGroupBox>("decompose")->isEnabled());
    EXPECT_FALSE(control<QGroupBox>("cylindrify")->isEnabled());
    waitIdle();
    EXPECT_EQ(dialog->pending().size(), 1u) << "one unit of points";
    document->viewState().setMeshSelection({});
    EXPECT_TRUE(control<QPushButton>("separateBtn")->isEnabled());
    EXPECT_TRUE(control<QGroupBox>("decompose")->isEnabled());
    EXPECT_TRUE(control<QGroupBox>("cylindrify")->isEnabled());
}

// Follows one job from the preview through the progress reports to the document and back by undo.
// The pending entries, their displays and the selected bodies are compared at the same index
// throughout.
TEST_F(BoundsDialogGl, sevenCylindersArePreviewedAndAddedInOneStepInPreviewOrder)
{
    const std::vector<urdf::Body*> bodies = visualBodies(1, 7);
    ASSERT_EQ(bodies.size(), 7u);
    select(bodies);
    const std::size_t shownBefore = displayedCount();
    open();
    control<QComboBox>("shape")->setCurrentIndex(2);
    // Attached before the margin change that starts the job under test. Jobs replaced on the way
    // may report too, so the checks below read the last signal.
    QSignalSpy ranges(dialog->jobWatcher(), &QFutureWatcher<void>::progressRangeChanged);
    QSignalSpy values(dialog->jobWatcher(), &QFutureWatcher<void>::progressValueChanged);
    std::mutex logMutex;
    std::vector<std::pair<tamsor::severity, std::string>> logged;
    // The handler may be called from the worker threads, hence the mutex. It is declared after the
    // mutex and the vector, so it is destroyed before them.
    tamsor::ScopedLogHandler logHandler([&](tamsor::severity level, const std::string& text) {
        const std::lock_guard<std::mutex> lock(logMutex);
        logged.emplace_back(level, text);
    });
    control<QDoubleSpinBox>("margin")->setValue(5.0);
    waitIdle();
    {
        // The lock is confined to this block: the mutex is not recursive, so a message logged
        // later on this thread would deadlock if it were still held.
        const std::lock_guard<std::mutex> lock(logMutex);
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(), [](const auto& record) {
            return record.first == tamsor::debug
                   && record.second.find("BoundingBoxDialog::performCylinder") != std::string::npos;
        })) << "the cylinder job's profile goes to the log";
    }

    ASSERT_EQ(dialog->pending().size(), 7u);
    ASSERT_EQ(dialog->previewDisplays().size(), 7u);
    EXPECT_EQ(displayedCount(), shownBefore + 7);
    for (std::size_t i = 0; i < 7; ++i) {
        // Each pending entry pairs the new body with the link that will receive it.
        const auto& [body, link] = dialog->pending()[i];
        EXPECT_EQ(link, bodies[i]->parent()) << "selection order";
        EXPECT_NE(dynamic_cast<const rm::Cylinder*>(body->shape()), nullptr);
        EXPECT_TRUE(view()->context()->IsDisplayed(dialog->previewDisplays()[i]->presentation()));
    }
    ASSERT_FALSE(ranges.isEmpty());
    // The signal carries the minimum and the maximum, so argument 1 is the maximum: seven bodies
    // give seven steps.
    EXPECT_EQ(ranges.last().at(1).toInt(), 7) << "one step per unit";
    ASSERT_FALSE(values.isEmpty());
    EXPECT_EQ(values.last().at(0).toInt(), 7);
    EXPECT_TRUE(control<QProgressBar>("hullProgress")->isHidden());

    // Remembers the addresses before adding, since adding empties the pending list. The checks
    // below expect the very same objects in the document, not copies.
    std::vector<const urdf::Body*> previewed;
    for (const auto& entry : dialog->pending())
        previewed.push_back(entry.first.get());
    const int steps = document->undoStack()->count();
    const std::size_t bodyCount = urdf::descendantsOfType<urdf::Body>(document->project()->world()).size();
    control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Apply)->click();
    pump();

    ASSERT_EQ(document->undoStack()->count(), steps + 1);
    // Undo indices start at zero, so with `steps` commands there before, the new one is at index
    // `steps`.
    EXPECT_EQ(document->undoStack()->text(steps), "Create Bounds");
    for (std::size_t i = 0; i < 7; ++i) {
        const auto* link = static_cast<const urdf::Element*>(bodies[i]->parent());
        // Added bodies go in front of a link's existing children. Each of the seven has a link of
        // its own, so each is found at position 0.
        const auto* added = dynamic_cast<const urdf::Body*>(link->children()[0]);
        ASSERT_EQ(added, previewed[i]);
        EXPECT_EQ(added->kind(), urdf::Body::Collision);
        EXPECT_FALSE(added->hasColor());
    }
    EXPECT_TRUE(document->viewState().selectedItems().isEmpty());
    EXPECT_TRUE(dialog->pending().empty());
    EXPECT_TRUE(dialog->previewDisplays().empty());
    EXPECT_FALSE(control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Apply)->isEnabled());

    // One undo must take back all seven bodies, and the view must again show as many bodies as the
    // document holds.
    document->undoStack()->undo();
    pump();
    EXPECT_EQ(urdf::descendantsOfType<urdf::Body>(document->project()->world()).size(), bodyCount);
    EXPECT_EQ(widget->bodyDisplayCount(), bodyCount);
}

// Adds three hulls and two cylinders in two rounds, saves the cell, loads it again and counts the
// collision shapes under each link.
TEST_F(BoundsDialogGl, addedHullsAndCylindersAreInTheSavedCell)
{
    select(visualBodies(1, 3));
    open();
    control<QComboBox>("shape")->setCurrentIndex(1);
    waitIdle();
    ASSERT_EQ(dialog->pending().size(), 3u);
    dialog->addToDocument();
    // Adding clears the selection, so the second round has to select its own bodies.
    select(visualBodies(4, 5));
    control<QComboBox>("shape")->setCurrentIndex(2);
    waitIdle();
    ASSERT_EQ(dialog->pending().size(), 2u);
    dialog->addToDocument();

    QTemporaryDir folder;
    urdf::ModelSerialiser saver(folder.filePath("cell").toStdString());
    // Supplies no signing key, so the save does not depend on one being set up on the machine.
    saver.setSigningKeySource([] { return std::nullopt; });
    saver.save(*document->project());
    // A second serialiser opens the folder, so the loaded project can come from the saved files
    // alone and not from anything the first one holds.
    urdf::ModelSerialiser opener(folder.filePath("cell").toStdString());
    const std::unique_ptr<urdf::Project> reopened = urdf::Project::load(opener);
    for (int i = 1; i <= 5; ++i) {
        const std::string name = "panda_link" + std::to_string(i);
        const auto* link = findNamed<urdf::Link>(reopened->world(), name);
        ASSERT_NE(link, nullptr);
        int meshes = 0;
        int cylinders = 0;
        for (const urdf::Element* child : link->children()) {
            const auto* body = dynamic_cast<const urdf::Body*>(child);
            if (!body || body->kind() != urdf::Body::Collision)
                continue;
            // Each comparison adds 0 or 1. Links 1 to 3 end with two meshes and no cylinder, links
            // 4 and 5 with one mesh and one cylinder.
            meshes += dynamic_cast<const rm::Mesh*>(body->shape()) != nullptr;
            cylinders += dynamic_cast<const rm::Cylinder*>(body->shape()) != nullptr;
        }
        EXPECT_EQ(cylinders, i >= 4 ? 1 : 0) << name;
        EXPECT_EQ(meshes, i <= 3 ? 2 : 1) << name << ": its own collision mesh and the hull";
    }
}

// Several bodies added under the same link must keep their order: previews A, B ahead of older
// children X, Y give A, B, X, Y. Putting each one at the front in turn would give B, A, X, Y.
TEST_F(BoundsDialogGl, bodiesUnderOneLinkKeepPreviewOrderAheadOfOlderChildren)
{
    urdf::Link* link = named<urdf::Link>("panda_link4");
    std::vector<urdf::Body*> both;
    for (urdf::Element* child : link->children())
        if (auto* body = dynamic_cast<urdf::Body*>(child))
            both.push_back(body);
    // With fewer than two bodies the order would prove nothing.
    ASSERT_GE(both.size(), 2u);
    select(both);
    open();
    waitIdle();
    ASSERT_EQ(dialog->pending().size(), both.size());
    std::vector<const urdf::Body*> previewed;
    for (const auto& entry : dialog->pending())
        previewed.push_back(entry.first.get());
    const urdf::Element* oldFirst = link->children()[0];
    dialog->addToDocument();
    for (std::size_t i = 0; i < previewed.size(); ++i)
        EXPECT_EQ(link->children()[i], previewed[i]);
    EXPECT_EQ(link->children()[previewed.size()], oldFirst);
}

// Reopening shows the last options, a fine decomposition among them, without computing them.
TEST_F(BoundsDialogGl, reopeningShowsTheLastOptionsWithoutComputingThem)
{
    select(visualBodies(4, 4));
    open();
    waitIdle();
    decomposeWith(3);
    ASSERT_TRUE(dialog->isComputing());
    // Deletes the dialog while its job is still running; the options must be stored and the job
    // given up on this way out too.
    delete dialog.data();

    open(false);
    EXPECT_EQ(control<QComboBox>("preset")->currentData().toInt(), 3);
    EXPECT_TRUE(control<QGroupBox>("decompose")->isChecked());
    EXPECT_FALSE(dialog->isComputing());
    EXPECT_EQ(dialog->completedJobs(), 0u);
    // A job started from a queued event would not show in the check above, so the events are
    // handled and the check repeated.
    pump();
    EXPECT_FALSE(dialog->isComputing());
    EXPECT_TRUE(dialog->pending().empty());
    EXPECT_FALSE(dialog->cancelButton()->isVisible());
    // A box job is quick: "&Preview" computes it.
    control<QComboBox>("shape")->setCurrentIndex(0);
    waitIdle();
    EXPECT_EQ(dialog->pending().size(), 1u);
}

// A fine decomposition of the Panda's fourth link reports the library's own progress as it runs,
// per unit and over the job, and Cancel ends it within about a second with nothing previewed.
TEST_F(BoundsDialogGl, aFineDecompositionShowsItsProgressAndCancelStopsIt)
{
    select(visualBodies(4, 4));
    open(false);
    decomposeWith(3);
    ASSERT_TRUE(dialog->isComputing());
    EXPECT_TRUE(rw::test::waitUntil([&] { return dialog->cancelButton()->isVisible(); }));
    ASSERT_TRUE(rw::test::waitUntil([&] { return dialog->progressBar()->value() > 0; }, 120000));
    // The bar counts in thousandths. A later, higher value shows that it follows the work instead
    // of jumping once.
    const int first = dialog->progressBar()->value();
    EXPECT_TRUE(dialog->unitProgressText().contains(QStringLiteral("panda_link4 (1 of 1)")))
        << dialog->unitProgressText().toStdString();
    ASSERT_TRUE(rw::test::waitUntil([&] { return dialog->progressBar()->value() > first; }, 120000))
        << "the bar moves on";
    const auto pressed = std::chrono::steady_clock::now();
    dialog->cancelButton()->click();
    ASSERT_TRUE(rw::test::waitUntil([&] { return !dialog->isComputing(); }, 30000));
    // Under a second on an idle machine (the bounds benchmark measures it at every stage); the
    // library checks its flag between steps, so a loaded machine stretches the last step.
    const auto stopped = std::chrono::steady_clock::now() - pressed;
    // Looser than the second expected on an idle machine, and apart from the 30 second wait above,
    // so a slow stop and a hang fail at different lines.
    EXPECT_LT(stopped, std::chrono::seconds(5));
    std::cout << "cancelled after " << std::chrono::duration<double, std::milli>(stopped).count() << " ms at " << first
              << " permille\n";
    pump();
    EXPECT_TRUE(dialog->pending().empty());
    EXPECT_FALSE(dialog->cancelButton()->isVisible());
    EXPECT_FALSE(dialog->progressBar()->isVisible());
    // Counts the decompositions themselves, so one that the dialog had merely stopped watching
    // would still show here.
    EXPECT_EQ(runningDecompositions(), 0);
}

// The lines of running units appear under the bar in room that the dialog keeps for them from
// the start: Cancel, drawn with the bar, stays where the user aims at it. One fine unit, and two
// units side by side in the program's two slots; the dialog opens on its last options and
// "&Preview" starts the one job.
TEST_F(BoundsDialogGl, cancelStaysWhereItWasDrawnAsUnitLinesAppear)
{
    const int before = decompositionLimit();
    const auto restore = qScopeGuard([before] { setDecompositionLimit(before); });
    setDecompositionLimit(2);
    struct Case
    {
        const char* name;
        int first;
        int last;
        int preset;
        double detail;
    };
    // The first case selects link 4 alone, one unit; the second selects links 3 and 4, two units,
    // which the limit of 2 allows to run together.
    for (const Case& c : std::vector<Case>{{"one fine unit", 4, 4, 3, 0.1}, {"two units", 3, 4, 4, 1.0}}) {
        SCOPED_TRACE(c.name);
        {
            QSettings settings;
            settings.beginGroup(QStringLiteral("BoundBoxDialog"));
            settings.setValue(QStringLiteral("type"), 1);
            settings.setValue(QStringLiteral("decompose"), true);
            settings.setValue(QStringLiteral("preset"), c.preset);
            settings.setValue(QStringLiteral("detail"), c.detail);
        }
        select(visualBodies(c.first, c.last));
        open();
        QPushButton* cancel = dialog->cancelButton();
        ASSERT_TRUE(rw::test::waitUntil([&] { return cancel->isVisible(); }));
        pump();
        // Measured in the dialog's own coordinates, so a move of the window does not count, while
        // a shift or resize of the button inside it does.
        const auto place = [&] { return QRect(cancel->mapTo(dialog.data(), QPoint(0, 0)), cancel->size()); };
        const QRect drawn = place();
        const qsizetype units = c.last - c.first + 1;
        qsizetype most = 0;
        int moves = 0;
        ASSERT_TRUE(rw::test::waitUntil(
            [&] {
                pump();
                // The button disappears when the job ends, so the wait stops here; if too few
                // lines had shown by then, the check on `most` fails with its own message.
                if (!cancel->isVisible())
                    return true;
                if (place() != drawn)
                    ++moves;
                const QString lines = dialog->unitProgressText();
                // Lines are separated by newlines, so two lines contain one newline and 1 + 1
                // gives 2. Empty text is handled apart, as it would otherwise count as one line.
                most = std::max(most, lines.isEmpty() ? 0 : lines.count(QLatin1Char('\n')) + 1);
                return most == units;
            },
            120000));
        EXPECT_EQ(most, units) << "the job ended before every unit's line showed";
        EXPECT_EQ(moves, 0) << "drawn at y " << drawn.y() << ", now at y " << place().y();
        EXPECT_EQ(dialog->completedJobs(), 0u) << "one job only";
        cancel->click();
        waitIdle();
        // The next case needs a new dialog, and it writes its own options over those that this one
        // leaves in the store.
        delete dialog.data();
    }
}

// The units of a job decompose in the program's slots: never more than the limit at once.
TEST_F(BoundsDialogGl, decompositionsRunNoMoreThanTheLimitAtOnce)
{
    const int before = decompositionLimit();
    const auto restore = qScopeGuard([before] { setDecompositionLimit(before); });
    setDecompositionLimit(2);
    select(visualBodies(1, 6));
    open(false);
    decomposeWith(1);
    int most = 0;
    ASSERT_TRUE(rw::test::waitUntil(
        [&] {
            // Samples the count at each poll, so a short peak between two polls can be missed. The
            // lower bound below shows that the sampling saw decompositions at all.
            most = std::max(most, runningDecompositions());
            return !dialog->isComputing();
        },
        600000));
    pump();
    EXPECT_GE(most, 1);
    EXPECT_LE(most, 2);
    // Six bodies give at least six results, as one body may be split into several hulls.
    EXPECT_GE(dialog->pending().size(), 6u);
}

// Replaces a running decomposition with boxes and counts finished jobs: both later changes
// together may add just one. Box decomposition is off by default, so a box count of 2 still gives
// one box per body, seven in all.
TEST_F(BoundsDialogGl, onlyTheNewestJobIsPreviewed)
{
    select(visualBodies(1, 7));
    open();
    waitIdle();
    // A slow decomposition, replaced at once by boxes: nothing of it may show.
    control<QComboBox>("preset")->setCurrentIndex(2);
    control<QGroupBox>("decompose")->setChecked(true);
    control<QComboBox>("shape")->setCurrentIndex(1);
    ASSERT_TRUE(dialog->isComputing());
    const std::uint64_t before = dialog->completedJobs();
    control<QComboBox>("shape")->setCurrentIndex(0);
    control<QSpinBox>("boxCount")->setValue(2);
    waitIdle();
    EXPECT_EQ(dialog->completedJobs(), before + 1);
    ASSERT_EQ(dialog->pending().size(), 7u);
    for (const auto& entry : dialog->pending())
        EXPECT_NE(dynamic_cast<const rm::Box*>(entry.first->shape()), nullptr);
}

// A number typed key by key previews once, when it is finished: "1" on the way to "12" computes
// nothing.
TEST_F(BoundsDialogGl, aTypedLengthIsPreviewedOnceFinished)
{
    select(visualBodies(1, 3));
    open();
    waitIdle();
    const std::uint64_t before = dialog->completedJobs();
    auto* margin = control<QDoubleSpinBox>("margin");
    // Selects the old text so that the typed digits replace it.
    margin->selectAll();
    for (const QChar key : QStringLiteral("12")) {
        QTest::keyClicks(margin, QString(key));
        EXPECT_FALSE(dialog->isComputing());
    }
    QTest::keyClick(margin, Qt::Key_Return);
    EXPECT_TRUE(dialog->isComputing());
    waitIdle();
    EXPECT_EQ(dialog->completedJobs(), before + 1);
    EXPECT_DOUBLE_EQ(margin->value(), 12.0);
    EXPECT_EQ(dialog->pending().size(), 3u);
}

// Units that wait until the test lets them go, counting how many run at once. The probe owns what
// it counts and is taken away on every way out of the test: a unit of a job that outlives a failed
// wait must not write into this frame. Holding the units until the test says so keeps them running
// however slowly this thread gets to look (a software-rendered repaint on a busy machine takes
// longer than any fixed time a unit could take).
class HeldUnits
{
public:
    HeldUnits()
    {
        // The probe holds its own share of the counters, so a unit that is still running after
        // this object is gone writes to live memory.
        setUnitProbeForTesting([counts = counts_](const SquashedBodies&) {
            const int now = ++counts->active;
            int seen = counts->most.load();
            // Raises the maximum without a lock. A failed exchange reloads `seen`: with now = 2
            // and seen = 1, if another unit stores 3 first, `seen` becomes 3 and the loop ends
            // without lowering it.
            while (now > seen && !counts->most.compare_exchange_weak(seen, now)) {}
            // Limits the hold, so a unit that is not released still gives its thread back after
            // two minutes.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
            while (!counts->released && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Stays active a little longer after the release, so a new job that started too early
            // would overlap with this one and show in `most`.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            --counts->active;
        });
    }
    ~HeldUnits()
    {
        // Lets the held units go before the probe is removed. It does not wait for them to finish;
        // the shared counters cover that time.
        release();
        setUnitProbeForTesting({});
    }
    // A copy would remove the probe when destroyed, while the other object still relies on it.
    HeldUnits(const HeldUnits&) = delete;
    HeldUnits& operator=(const HeldUnits&) = delete;

    int active() const { return counts_->active.load(); }
    int most() const { return counts_->most.load(); }
    void release() { counts_->released = true; }

private:
    struct Counts
    {
        std::atomic<int> active{0};
        std::atomic<int> most{0};
        std::atomic<bool> released{false};
    };
    // Initialised before the constructor body runs, so the probe set there captures counters that
    // already exist.
    std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

// Changes the margin while the units of the previous job are held. Each job has three units, so
// two jobs side by side could raise the count above three.
TEST_F(BoundsDialogGl, aNewJobWaitsUntilTheStaleOneHasLeftThePool)
{
    select(visualBodies(1, 3));
    open();
    waitIdle();
    // Created after the opening job has finished, so the first units it holds are those of the
    // next change.
    HeldUnits units;
    control<QDoubleSpinBox>("margin")->setValue(1.0);
    // An instrumented build takes minutes for its first unit on a loaded machine.
    ASSERT_TRUE(rw::test::waitUntil([&] { return units.active() > 0; }, 240000));
    control<QDoubleSpinBox>("margin")->setValue(2.0);
    EXPECT_TRUE(dialog->isComputing());
    units.release();
    waitIdle();
    EXPECT_LE(units.most(), 3) << "the units of two jobs never ran side by side";
    EXPECT_EQ(dialog->pending().size(), 3u);
}

// Qt's raster engine hands parts of large fills to its global pool and waits for them on the GUI
// thread: units that took every thread of that pool would stop the window painting until one
// ended. Both pools get two threads here, whatever the machine, and the units take both of theirs.
TEST_F(BoundsDialogGl, theWindowPaintsWhileUnitsHoldEveryComputingThread)
{
    QThreadPool* global = QThreadPool::globalInstance();
    QThreadPool* computing = tamsor::computationPool();
    const int globalThreads = global->maxThreadCount();
    const int computingThreads = computing->maxThreadCount();
    // Declared before the held units, so on every way out those are released first and the pool
    // sizes restored afterwards.
    const auto restore = qScopeGuard([&] {
        global->setMaxThreadCount(globalThreads);
        computing->setMaxThreadCount(computingThreads);
    });
    global->setMaxThreadCount(2);
    computing->setMaxThreadCount(2);
    select(visualBodies(1, 3));
    open();
    waitIdle();
    HeldUnits units;
    control<QDoubleSpinBox>("margin")->setValue(1.0);
    // Three units on two threads: two are held and the third waits in the queue, so the count
    // stops at exactly 2.
    ASSERT_TRUE(rw::test::waitUntil([&] { return units.active() == 2; }, 240000));

    // Polled: waiting for the future would run it on this thread.
    const QFuture<int> fill = QtConcurrent::run(global, [] { return 7; });
    ASSERT_TRUE(rw::test::waitUntil([&] { return fill.isFinished(); }, 30000))
        << "a task of the global pool waited for the units";
    EXPECT_EQ(fill.result(), 7);
    const QImage shown = dialog->grab().toImage();
    EXPECT_FALSE(shown.isNull());
    // Checked after the painting: the units were still holding both threads, so the window was
    // drawn while the pool was full.
    EXPECT_TRUE(dialog->isComputing());
    EXPECT_EQ(units.active(), 2);

    units.release();
    waitIdle();
    EXPECT_EQ(dialog->pending().size(), 3u);
}

// A unit that throws must end the job with its message shown and the earlier previews gone, and
// the next job that succeeds must clear the message.
TEST_F(BoundsDialogGl, aFailingUnitIsShownAndTheDialogStaysUsable)
{
    select(visualBodies(2, 3));
    open();
    waitIdle();
    // Every unit of the next job throws on its worker thread, and the message has to reach the
    // dialog from there.
    setUnitProbeForTesting([](const SquashedBodies&) { throw std::runtime_error("no hull today"); });
    control<QDoubleSpinBox>("margin")->setValue(1.0);
    waitIdle();
    // Removed after the job has ended, so the next change computes normally.
    setUnitProbeForTesting({});
    EXPECT_EQ(dialog->errorText(), "Could not compute bounds: no hull today");
    EXPECT_TRUE(dialog->pending().empty());
    EXPECT_TRUE(dialog->previewDisplays().empty());

    control<QDoubleSpinBox>("margin")->setValue(2.0);
    waitIdle();
    EXPECT_TRUE(dialog->errorText().isEmpty());
    EXPECT_EQ(dialog->pending().size(), 2u);
}

// Preview with a link selected, or with nothing: the dialog says what to select, for every
// shape, rather than showing nothing. Selecting bodies then previews them and the note goes.
TEST_F(BoundsDialogGl, previewWithoutBodiesSaysWhatToSelect)
{
    const QString bodiesOfALink = "No selected body has a shape to bound. Select the bodies themselves: a selected "
                                  "link, joint or group brings none of its bodies.";
    document->viewState().setSelection({named<urdf::Link>("panda_link3")});
    open();
    waitIdle();
    EXPECT_EQ(dialog->errorText(), bodiesOfALink);
    // The dialog opens on row 0, and choosing the current row again would change nothing, so the
    // box comes last.
    for (const int shape : {1, 2, 0}) {
        control<QComboBox>("shape")->setCurrentIndex(shape);
        waitIdle();
        EXPECT_EQ(dialog->errorText(), bodiesOfALink) << shape;
        EXPECT_TRUE(dialog->pending().empty()) << shape;
    }
    document->viewState().setSelection({});
    waitIdle();
    EXPECT_EQ(dialog->errorText(), "Select the bodies to bound.");
    // No click follows: with the dialog open, the change of selection is enough to start the
    // preview.
    select(visualBodies(3, 3));
    waitIdle();
    EXPECT_TRUE(dialog->errorText().isEmpty());
    EXPECT_EQ(dialog->pending().size(), 1u);
}

// Covers two endings, the Close button and the loss of the document. The first must restore the
// earlier number of displayed objects and leave the undo stack empty, as previews are not edits.
TEST_F(BoundsDialogGl, closingOrLosingTheDocumentRemovesEveryPreview)
{
    select(visualBodies(1, 3));
    const std::size_t shownBefore = displayedCount();
    open();
    waitIdle();
    EXPECT_EQ(displayedCount(), shownBefore + 3);
    control<QDialogButtonBox>("buttonBox")->button(QDialogButtonBox::Close)->click();
    // Polled, because the dialog need not be gone yet when the click returns.
    ASSERT_TRUE(rw::test::waitUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(displayedCount(), shownBefore);
    EXPECT_EQ(document->undoStack()->count(), 0);

    open();
    waitIdle();
    // The view lets go of the document before it is destroyed. The open dialog must then disappear
    // without being closed, and TearDown finds a null pointer.
    widget->setDocument(nullptr);
    document.reset();
    ASSERT_TRUE(rw::test::waitUntil([&] { return dialog.isNull(); }));
}

} // namespace
} // namespace editor::view_testing
