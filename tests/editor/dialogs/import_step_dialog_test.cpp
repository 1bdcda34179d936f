#include "editor/document/document_fixture.h"
#include "editor/step/step_fixtures.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "cell/link.h"
#include "cell/tree_queries.h"
#include "dialogs/import_step_dialog.h"

#include "rm/util/sanitizer_build.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSettings>
#include <QThread>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QUrl>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace {

using editor::Document;
using editor::ImportStepDialog;

// How long a cancelled read may take to stop: the whole read of the test file takes some seconds,
// and sanitizer builds run the parser many times slower.
#ifdef RM_SANITIZED
constexpr qint64 importStepStopLimitMs = 30000;
#else
constexpr qint64 importStepStopLimitMs = 3000;
#endif

class ImportStepDialogTest : public ::testing::Test
{
protected:
    ImportStepDialogTest() : document((rw::test::qtApplication(), editor::testing::emptyProject())) {}

    std::unique_ptr<ImportStepDialog> makeDialog() { return std::make_unique<ImportStepDialog>(&document, nullptr); }

    static QPushButton* importButton(ImportStepDialog& dialog)
    {
        return dialog.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
    }

    QString writeArms(const QString& name)
    {
        const QString file = dir.filePath(name);
        EXPECT_TRUE(editor::testing::writeStepAssembly(file, editor::testing::stepFixtureTwoArms()));
        return file;
    }

    std::vector<std::string> worldLinks() const
    {
        std::vector<std::string> names;
        for (const editor::urdf::Element* child : document.project()->world()->children())
            names.push_back(child->name());
        return names;
    }

    editor::testing::IsolatedSettings settings;
    QTemporaryDir dir;
    Document document;
};

// A file that is read but adds nothing (its only part is below the minimum part size) is counted
// as skipped, with the reason, not as imported. Before, the summary counted it among the imported.
TEST_F(ImportStepDialogTest, AFileThatAddsNothingCountsAsSkipped)
{
    editor::testing::StepFixtureAssembly tiny;
    tiny.name = "Top";
    tiny.parts = {{"Speck", editor::testing::stepFixtureBox(1, 1, 1), gp_Trsf(), std::nullopt, std::nullopt}};
    const QString speck = dir.filePath("speck.step");
    ASSERT_TRUE(editor::testing::writeStepAssembly(speck, tiny));
    const QString arms = writeArms("arms.step");
    auto dialog = makeDialog();
    dialog->show();
    dialog->findChild<QGroupBox*>("filter")->setChecked(true);
    dialog->findChild<QDoubleSpinBox*>("minimumPartSize")->setValue(5.0);
    dialog->appendFiles({arms, speck});
    dialog->import();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->result() == QDialog::Accepted; }, 60000));
    QMessageBox* report = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "importProblems")
            report = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->text().toStdString(), "Imported 1 of 2 files; skipped: speck.step.");
    EXPECT_EQ(report->informativeText().toStdString(),
              "Nothing was imported from speck.step: none of its parts is as large as the minimum part size");
    report->close();
}

TEST_F(ImportStepDialogTest, ListIsSortedWithoutDuplicatesAndImportNeedsAFile)
{
    auto dialog = makeDialog();
    EXPECT_EQ(importButton(*dialog)->text(), "&Import");
    EXPECT_FALSE(importButton(*dialog)->isEnabled());
    dialog->appendFiles({});
    EXPECT_TRUE(dialog->files().isEmpty());
    dialog->appendFiles({"b.step", "A.step", "a.step", "b.step"});
    EXPECT_EQ(dialog->files(), (QStringList{"A.step", "a.step", "b.step"}));
    EXPECT_TRUE(importButton(*dialog)->isEnabled());

    auto* remove = dialog->findChild<QPushButton*>("remove");
    remove->click(); // no current row
    EXPECT_EQ(dialog->files().size(), 3);
    auto* view = dialog->findChild<QAbstractItemView*>("files");
    for (int i = 0; i < 3; ++i) {
        view->setCurrentIndex(view->model()->index(0, 0));
        remove->click();
    }
    EXPECT_TRUE(dialog->files().isEmpty());
    EXPECT_FALSE(importButton(*dialog)->isEnabled());
}

// Files under one long folder read apart in the list: each shows from the deepest folder all of
// them share, the whole path in its tool tip, and a name too long for the list keeps its end. The
// list still hands the reader whole paths. Before, each row showed its whole path cut at the right,
// so that every row read as the same folder.
TEST_F(ImportStepDialogTest, ListedFilesReadApartByWhatTellsThemApart)
{
    auto dialog = makeDialog();
    dialog->show();
    auto* view = dialog->findChild<QAbstractItemView*>("files");
    ASSERT_NE(view, nullptr);
    const QString folder = dir.path() + "/exports_from_the_design_office/project_2026_welding_cell/station_12/";
    const QStringList inOneFolder{folder + "cad/fixture_base.step", folder + "cad/fixture_clamp.stp"};
    const QString elsewhere = folder + "revised/fixture_base.step";
    const auto shown = [view] {
        QStringList rows;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            rows << view->model()->index(row, 0).data().toString();
        return rows;
    };
    // What a row paints: its text elided to the row's width as the view elides it.
    const auto painted = [view] {
        QStringList rows;
        for (int row = 0; row < view->model()->rowCount(); ++row) {
            const QModelIndex index = view->model()->index(row, 0);
            rows << view->fontMetrics().elidedText(index.data().toString(), view->textElideMode(),
                                                   view->visualRect(index).width() - 8);
        }
        return rows;
    };

    dialog->appendFiles(inOneFolder);
    QApplication::processEvents();
    EXPECT_EQ(shown(), (QStringList{"fixture_base.step", "fixture_clamp.stp"}));
    EXPECT_EQ(dialog->files(), inOneFolder);
    dialog->appendFiles({elsewhere});
    QApplication::processEvents();
    EXPECT_EQ(shown(), (QStringList{"cad/fixture_base.step", "cad/fixture_clamp.stp", "revised/fixture_base.step"}));
    EXPECT_EQ(dialog->files(), (inOneFolder + QStringList{elsewhere}));
    const QStringList rows = painted();
    EXPECT_EQ(QSet<QString>(rows.begin(), rows.end()).size(), 3) << rows.join(" | ").toStdString();
    for (int row = 0; row < 3; ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), dialog->files().at(row));
        EXPECT_EQ(index.data(Qt::EditRole).toString(), dialog->files().at(row)) << "an edit starts from the path";
    }

    // A name wider than the list keeps its end, where names differ.
    const QString longName = folder + "cad/" + QString(60, 'x') + "_variant_b.step";
    dialog->appendFiles({longName});
    QApplication::processEvents();
    EXPECT_EQ(view->textElideMode(), Qt::ElideMiddle);
    const int row = static_cast<int>(dialog->files().indexOf(longName));
    ASSERT_GE(row, 0);
    EXPECT_TRUE(painted().at(row).endsWith("_variant_b.step")) << painted().at(row).toStdString();

    // Removing the other folder's file shows the rest by their names again.
    view->setCurrentIndex(view->model()->index(static_cast<int>(dialog->files().indexOf(elsewhere)), 0));
    dialog->findChild<QPushButton*>("remove")->click();
    EXPECT_TRUE(shown().contains("fixture_clamp.stp")) << shown().join(" | ").toStdString();
}

// Each file shows by its name after the nearest part of its folder that tells that folder from the
// others listed, the folders all of them end with left out; files of one folder by their names.
TEST_F(ImportStepDialogTest, eachFileShowsTheFoldersThatTellItApart)
{
    const struct
    {
        QStringList paths; // below the test folder, in the list's order
        QStringList shown;
    } cases[] = {
        {{"a/x.step", "a/y.step"}, {"x.step", "y.step"}},
        {{"a/cad/x.step", "a/revised/x.step"}, {"cad/x.step", "revised/x.step"}},
        {{"p/cell_A/exports/step/x.step", "p/cell_B/exports/step/x.step"},
         {"cell_A/\u2026/x.step", "cell_B/\u2026/x.step"}},
        // Each of the two nearest folders is shared by two others: both are needed.
        {{"X/A/s/f.step", "X/B/s/f.step", "Y/A/s/f.step", "Y/B/s/f.step"},
         {"X/A/\u2026/f.step", "X/B/\u2026/f.step", "Y/A/\u2026/f.step", "Y/B/\u2026/f.step"}},
        {{"b/cad/old/y.step", "b/cad/x.step"}, {"old/y.step", "cad/x.step"}},
        {{"home/u/a/y.step", "tmp/a/x.step"}, {"u/\u2026/y.step", "tmp/\u2026/x.step"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.paths.join(", ").toStdString());
        auto dialog = makeDialog();
        QStringList paths;
        for (const QString& path : test.paths)
            paths << dir.path() + "/" + path;
        dialog->appendFiles(paths);
        ASSERT_EQ(dialog->files(), paths);
        auto* view = dialog->findChild<QAbstractItemView*>("files");
        QStringList shown;
        for (int row = 0; row < view->model()->rowCount(); ++row)
            shown << view->model()->index(row, 0).data().toString();
        EXPECT_EQ(shown, test.shown);
    }
}

// Four files of two folders deep below one place read apart at the dialog's size: each row as
// wide as the list and no wider, showing its cell's folder and its whole name, the whole path on
// hover. Before, every row showed the shared folders first and ran past the list's edge, which
// cut all four at the same place ("cell_A/exported_from_the_design_office/st").
TEST_F(ImportStepDialogTest, filesOfTwoDeepFoldersReadApartWithinTheList)
{
    auto dialog = makeDialog();
    dialog->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    auto* view = dialog->findChild<QListView*>("files");
    ASSERT_NE(view, nullptr);
    const QString base = dir.path() + "/customer_projects/welding_line_2026/";
    QStringList paths;
    for (const char* cell : {"cell_A", "cell_B"})
        for (const char* name : {"gripper_left_finger_final.step", "gripper_right_finger_final.step"})
            paths << base + cell + "/exported_from_the_design_office/step/" + name;
    dialog->appendFiles(paths);
    QApplication::processEvents();
    QStringList painted;
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        const QModelIndex index = view->model()->index(row, 0);
        const QRect rect = view->visualRect(index);
        EXPECT_LE(rect.right(), view->viewport()->width()) << row;
        const QString text = index.data().toString();
        painted << view->fontMetrics().elidedText(text, view->textElideMode(), rect.width() - 8);
        EXPECT_EQ(index.data(Qt::ToolTipRole).toString(), paths.at(row));
    }
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(
        painted,
        (QStringList{"cell_A/\u2026/gripper_left_finger_final.step", "cell_A/\u2026/gripper_right_finger_final.step",
                     "cell_B/\u2026/gripper_left_finger_final.step", "cell_B/\u2026/gripper_right_finger_final.step"}))
        << painted.join(" | ").toStdString();
}

TEST_F(ImportStepDialogTest, DragsOfStepFilesOnlyAreAccepted)
{
    struct Case
    {
        QStringList paths;
        bool accepted;
    };
    const std::vector<Case> cases{{{"/tmp/a.step", "/tmp/notes.txt"}, false},
                                  {{"/tmp/PART.STP"}, true},
                                  {{"/tmp/x.Step", "/tmp/y.stp"}, true},
                                  {{}, false}};
    auto dialog = makeDialog();
    for (const Case& c : cases) {
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : c.paths)
            urls.append(QUrl::fromLocalFile(path));
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        enter.setAccepted(false);
        QCoreApplication::sendEvent(dialog.get(), &enter);
        EXPECT_EQ(enter.isAccepted(), c.accepted) << c.paths.join(',').toStdString();
    }
    EXPECT_TRUE(editor::isStepFile("/x/PART.STP"));
    EXPECT_FALSE(editor::isStepFile("/x/part.stpx"));
}

TEST_F(ImportStepDialogTest, OptionsAreStoredAndShownNextTime)
{
    {
        auto first = makeDialog();
        // A first-time user sees the stored defaults.
        EXPECT_TRUE(first->findChild<QGroupBox*>("filter")->isChecked());
        EXPECT_FALSE(first->findChild<QGroupBox*>("hull")->isChecked());
        EXPECT_FALSE(first->findChild<QGroupBox*>("group")->isChecked());
        EXPECT_DOUBLE_EQ(first->findChild<QDoubleSpinBox*>("boxPercentage")->value(), 75.0);
        first->findChild<QGroupBox*>("group")->setChecked(true);
        first->findChild<QComboBox*>("hullType")->setCurrentIndex(1);
        first->appendFiles({dir.filePath("missing.step")});
        first->import();
        first->cancel();
    }
    QSettings store;
    EXPECT_EQ(store.value("ImportStepDialog/boundsType").toInt(), 1);
    EXPECT_TRUE(store.value("ImportStepDialog/group").toBool());
    auto second = makeDialog();
    EXPECT_TRUE(second->findChild<QGroupBox*>("group")->isChecked());
    EXPECT_EQ(second->findChild<QComboBox*>("hullType")->currentIndex(), 1);
    EXPECT_FALSE(second->findChild<QDoubleSpinBox*>("margin")->isEnabled());
    EXPECT_FALSE(second->findChild<QLabel*>("collisionMarginLabel")->isEnabled());
}

TEST_F(ImportStepDialogTest, SuccessAddsImportedAsOneUndoStep)
{
    auto dialog = makeDialog();
    dialog->findChild<QGroupBox*>("hull")->setChecked(true);
    dialog->appendFiles({writeArms("arms.step")});
    dialog->import();
    EXPECT_FALSE(importButton(*dialog)->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->result() == QDialog::Accepted; }, 30000));
    EXPECT_EQ(worldLinks(), std::vector<std::string>{"Imported"});
    ASSERT_EQ(document.undoStack()->count(), 1);
    EXPECT_EQ(document.undoStack()->text(0), "Add URDF Element");
    document.undoStack()->undo();
    EXPECT_TRUE(worldLinks().empty());
    document.undoStack()->redo();
    EXPECT_EQ(worldLinks(), std::vector<std::string>{"Imported"});
}

TEST_F(ImportStepDialogTest, FailureIsShownAndTheListKept)
{
    const QString bad = dir.filePath("bad.step");
    {
        QFile file(bad);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not STEP\n");
    }
    auto dialog = makeDialog();
    dialog->show();
    dialog->appendFiles({bad});
    dialog->import();
    auto* error = dialog->findChild<QLabel*>("error");
    ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 30000));
    EXPECT_EQ(error->text(), "Unable to read bad.step: it is not a STEP file");
    EXPECT_TRUE(importButton(*dialog)->isEnabled());
    EXPECT_EQ(dialog->files(), QStringList{bad});
    EXPECT_TRUE(worldLinks().empty());
    EXPECT_EQ(dialog->result(), 0);
    EXPECT_TRUE(dialog->isVisible());
}

TEST_F(ImportStepDialogTest, CancelDuringARunClosesAtOnceAndAddsNothing)
{
    const QString grid = dir.filePath("grid.step");
    ASSERT_TRUE(editor::testing::writeStepAssembly(grid, editor::testing::stepFixtureGrid(400)));
    for (const bool secondRunFirst : {false, true}) {
        auto dialog = makeDialog();
        dialog->findChild<QGroupBox*>("hull")->setChecked(true);
        dialog->appendFiles({grid});
        dialog->show();
        dialog->import();
        if (secondRunFirst) {
            // A new run first ends the one before it.
            dialog->import();
        }
        QTest::qWait(50);
        QElapsedTimer timer;
        timer.start();
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Rejected);
        EXPECT_LT(timer.elapsed(), 500);
        dialog.reset();
        QCoreApplication::processEvents();
        EXPECT_TRUE(worldLinks().empty());
        EXPECT_EQ(document.undoStack()->count(), 0);
    }
}

// Cancel while a file of a few megabytes is read: the progress has been rising, the dialog closes
// at once, the reader stops within a short time while the window keeps running, nothing is added,
// and the dialog left to delete itself goes once its reader has stopped.
TEST_F(ImportStepDialogTest, CancelDuringTheReadStopsItSoonWithoutBlocking)
{
    const QString grid = editor::testing::stepFixtureGridFile(400);
    ASSERT_FALSE(grid.isEmpty());
    QPointer<ImportStepDialog> dialog = new ImportStepDialog(&document, nullptr);
    dialog->appendFiles({grid});
    dialog->show();
    auto* bar = dialog->findChild<QProgressBar*>("progressBar");
    // Cancelled the moment the bar shows 5 %: a wait that looks at the bar now and then can find
    // the read over on a busy machine, whose progress reaches the window in one burst.
    int valueAtCancel = -1;
    QString formatAtCancel;
    qint64 clickMs = -1;
    QElapsedTimer timer;
    QObject::connect(bar, &QProgressBar::valueChanged, dialog, [&](int value) {
        if (valueAtCancel >= 0 || value < 5)
            return;
        valueAtCancel = value;
        formatAtCancel = bar->format();
        timer.start();
        dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
        clickMs = timer.elapsed();
    });
    dialog->import();
    ASSERT_TRUE(QTest::qWaitFor([&] { return valueAtCancel >= 0; }, 60000));
    EXPECT_LT(valueAtCancel, 33) << "the read was over before the cancel";
    EXPECT_TRUE(formatAtCancel.startsWith("Reading file grid_400.step")) << formatAtCancel.toStdString();
    EXPECT_LT(clickMs, 500);
    EXPECT_FALSE(dialog->isVisible());
    dialog->deleteWhenStopped();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 60000));
    // Reading the whole file takes some seconds; the cut one ends in a fraction of that.
    EXPECT_LT(timer.elapsed(), importStepStopLimitMs);
    EXPECT_TRUE(worldLinks().empty());
    EXPECT_EQ(document.undoStack()->count(), 0);
}

// The window that holds the dialog goes while a file is read (the application quits): the dialog
// goes with it and its reader's thread is ended first.
TEST_F(ImportStepDialogTest, WindowClosedDuringTheReadEndsTheThread)
{
    const QString grid = editor::testing::stepFixtureGridFile(400);
    ASSERT_FALSE(grid.isEmpty());
    auto window = std::make_unique<QWidget>();
    QPointer<ImportStepDialog> dialog = new ImportStepDialog(&document, window.get());
    dialog->appendFiles({grid});
    dialog->import();
    auto* bar = dialog->findChild<QProgressBar*>("progressBar");
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar->value() > 0; }, 60000));
    EXPECT_TRUE(dialog->isRunning());
    QElapsedTimer timer;
    timer.start();
    window.reset();
    EXPECT_TRUE(dialog.isNull());
    // The read is cut short rather than waited for.
    EXPECT_LT(timer.elapsed(), importStepStopLimitMs);
    QCoreApplication::processEvents();
    EXPECT_TRUE(worldLinks().empty());
}

// Cancel while the bounds are made: the run stops there and nothing is added.
TEST_F(ImportStepDialogTest, CancelWhileBoundsAreMadeAddsNothing)
{
    const QString grid = editor::testing::stepFixtureGridFile(400);
    ASSERT_FALSE(grid.isEmpty());
    QPointer<ImportStepDialog> dialog = new ImportStepDialog(&document, nullptr);
    dialog->findChild<QGroupBox*>("hull")->setChecked(true);
    dialog->findChild<QComboBox*>("hullType")->setCurrentIndex(1);
    dialog->appendFiles({grid});
    dialog->show();
    dialog->import();
    auto* bar = dialog->findChild<QProgressBar*>("progressBar");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return dialog->result() == QDialog::Accepted || bar->format().startsWith("Generating bounds..."); },
        120000));
    ASSERT_NE(dialog->result(), QDialog::Accepted) << "the bounds were made before the test saw them begin";
    dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
    dialog->deleteWhenStopped();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 60000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(worldLinks().empty());
    EXPECT_EQ(document.undoStack()->count(), 0);
}

// A success already on its way when the dialog is closed, by Cancel, Escape or the window's close
// button: the dialog is closed, and nothing is added.
TEST_F(ImportStepDialogTest, SuccessCrossedByACloseAddsNothing)
{
    const QString arms = writeArms("arms.step");
    struct Case
    {
        const char* label;
        std::function<void(ImportStepDialog&)> close;
    };
    const std::vector<Case> cases{
        {"Cancel",
         [](ImportStepDialog& d) {
             d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel)->click();
         }},
        {"Escape", [](ImportStepDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close", [](ImportStepDialog& d) { d.close(); }},
    };
    for (const Case& c : cases) {
        auto dialog = makeDialog();
        dialog->appendFiles({arms});
        dialog->show();
        dialog->import();
        // The GUI thread is held while the reader reads the small file and reports its success.
        QThread::msleep(1500);
        c.close(*dialog);
        EXPECT_FALSE(dialog->isVisible()) << c.label;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isRunning(); }, 30000)) << c.label;
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog->result(), QDialog::Rejected) << c.label;
        EXPECT_TRUE(worldLinks().empty()) << c.label;
        EXPECT_EQ(document.undoStack()->count(), 0) << c.label;
    }
}

// Several files, some of which cannot be read: while the run goes on every failure is listed with
// its file and reason; the files that were read are added, and a message outliving the dialog
// says which files were skipped and why. Before, the dialog closed as a success and the failures
// were never shown.
TEST_F(ImportStepDialogTest, SeveralFilesListEveryFailureAndAddTheGoodOnes)
{
    const auto write = [&](const char* name, const QByteArray& content) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    };
    const QString empty = write("empty.step", {});
    const QString notes = write("notes.step", "parts list\n");
    const QString arms = writeArms("arms.step");
    const QString damaged = QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/step/bug32314_corrupted.stp");

    // None of them can be read: each failure is listed, the dialog stays.
    auto failing = makeDialog();
    failing->show();
    failing->appendFiles({empty, notes});
    failing->import();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !failing->isRunning(); }, 30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(failing->findChild<QLabel*>("error")->text().toStdString(),
              "Unable to read empty.step: the file is empty\nUnable to read notes.step: it is not a STEP file");
    EXPECT_TRUE(failing->isVisible());
    EXPECT_TRUE(worldLinks().empty());

    // Two are read, one with its parser's complaints; two are skipped.
    auto dialog = makeDialog();
    dialog->show();
    dialog->appendFiles({empty, notes, arms, damaged});
    dialog->import();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->result() == QDialog::Accepted; }, 60000));
    EXPECT_EQ(worldLinks(), std::vector<std::string>{"Imported"});
    QMessageBox* report = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == "importProblems")
            report = qobject_cast<QMessageBox*>(widget);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->text().toStdString(), "Imported 2 of 4 files; skipped: empty.step, notes.step.");
    // One line a file, in the order of the dialog's list, which sorts the whole paths: the shared
    // test data and the temporary folder may come in either order.
    const std::map<QString, QString> expected{
        {empty, "Unable to read empty.step: the file is empty"},
        {notes, "Unable to read notes.step: it is not a STEP file"},
        {damaged, "bug32314_corrupted.stp was read with 5 syntax errors and 65 unresolved references"},
    };
    const QStringList problems = report->informativeText().split('\n');
    ASSERT_EQ(problems.size(), 3) << report->informativeText().toStdString();
    auto next = expected.begin();
    for (const QString& problem : problems) {
        EXPECT_TRUE(problem.startsWith(next->second))
            << problem.toStdString() << "\nexpected: " << next->second.toStdString();
        ++next;
    }
    report->close();
}

} // namespace
