#include "app/main_window.h"

#include "app/application.h"
#include "app/cell_loading.h"
#include "app/preference_values.h"
#include "editor/app/saved_cells.h"
#include "editor/persistence/archive_test_support.h"
#include "editor/support/isolated_settings.h"
#include "support/lock_holder.h"
#include "support/qt_application.h"

#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"
#include "preferences/preferences.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <vector>

namespace editor {

// Notes the label of every busy dialog as it is shown: a load that fails at once closes its
// dialog before a polling timer could see it.
class LoadTestBusyRecorder : public QObject
{
public:
    explicit LoadTestBusyRecorder(QStringList& labels) : labels_(labels) { qApp->installEventFilter(this); }
    ~LoadTestBusyRecorder() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* busy = qobject_cast<QProgressDialog*>(watched)) {
                if (labels_.isEmpty() || labels_.last() != busy->labelText())
                    labels_ << busy->labelText();
            }
        }
        return false;
    }

private:
    QStringList& labels_;
};

// Tests enter the background load with stand-in serialisers.
class MainWindowLoadTest : public ::testing::Test
{
protected:
    // What one shown modal box said.
    struct ShownBox
    {
        QString title;
        QString text;
        // What the box shows below its text: the reason.
        QString reason;
    };

    MainWindowLoadTest()
    {
        // Every modal box is recorded and closed; busy dialogs are only noted.
        answerer_.setInterval(10);
        QObject::connect(&answerer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* busy = qobject_cast<QProgressDialog*>(modal)) {
                if (busyLabels_.isEmpty() || busyLabels_.last() != busy->labelText())
                    busyLabels_ << busy->labelText();
                return;
            }
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                boxes_.push_back({box->windowTitle(), box->text(), box->informativeText()});
                box->done(QMessageBox::Ok);
            }
        });
        answerer_.start();
        Preferences::instance().removeRecentProject(cells_.directory);
    }

    ~MainWindowLoadTest() override
    {
        // Windows that the loads opened.
        for (MainWindow* other : Application::mainWindows())
            if (other != window_.get())
                delete other;
        QDir::setCurrent(startFolder_);
    }

    static void loadDeferred(MainWindow& window, std::shared_ptr<urdf::ProjectSerialiser> serialiser,
                             MainWindow::OpenCallback callback)
    {
        window.loadDeferred(std::move(serialiser), std::move(callback));
    }

    // Runs the event loop until done() holds; the limit only ends a hang (a loaded machine or a
    // sanitizer build may take many seconds to save the Panda).
    template <typename Done>
    static bool spinUntil(Done done)
    {
        QDeadlineTimer deadline(120000);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    // Opens path in the window and waits for the callback; answers what it got.
    Document* open(const QString& path)
    {
        bool called = false;
        Document* result = nullptr;
        window_->openPath(path, [&](Document* document) {
            called = true;
            result = document;
        });
        EXPECT_TRUE(spinUntil([&] { return called; })) << path.toStdString();
        return result;
    }

    void openCellAndWait(MainWindow& window, const QString& path)
    {
        const QStringList before = Preferences::instance().recentProjects();
        window.openCell(path);
        EXPECT_TRUE(spinUntil([&] { return Preferences::instance().recentProjects() != before; }));
    }

    QApplication& app_ = rw::test::qtApplication();
    testing::IsolatedSettings settings_;
    const testing::SavedPandaCells& cells_ = testing::savedPandaCells();
    const QString startFolder_ = QDir::currentPath();
    QTemporaryDir work_;
    QTimer answerer_;
    QStringList busyLabels_;
    LoadTestBusyRecorder busyRecorder_{busyLabels_};
    std::vector<ShownBox> boxes_;
    std::unique_ptr<MainWindow> window_ = std::make_unique<MainWindow>();
};

namespace {

// An edit that changes nothing but the undo stack.
class WindowTestMark : public QUndoCommand
{
public:
    void undo() override {}
    void redo() override {}
};

TEST_F(MainWindowLoadTest, aCellDirectoryOpensInTheWindowWithItsTitleAndRecentEntry)
{
    Document* document = open(cells_.directory);
    ASSERT_NE(document, nullptr) << window_->lastError().toStdString();
    EXPECT_EQ(window_->document(), document);
    EXPECT_EQ(document->thread(), QThread::currentThread());
    EXPECT_EQ(busyLabels_, QStringList{QStringLiteral("Loading Model Directory...")});
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("panda[*] - ") + QGuiApplication::applicationDisplayName());
    EXPECT_EQ(window_->windowFilePath(), cells_.directory);
    EXPECT_FALSE(window_->isWindowModified());
    document->undoStack()->push(new WindowTestMark);
    EXPECT_TRUE(window_->isWindowModified());
    document->undoStack()->undo();
    EXPECT_FALSE(window_->isWindowModified());
    EXPECT_EQ(Application::mainWindows().size(), 1);
    // A new location renames the window.
    auto elsewhere = std::make_shared<testing::StandInSerialiser>();
    elsewhere->path = work_.filePath(QStringLiteral("elsewhere.kxmodel")).toStdString();
    document->setSerialiser(elsewhere);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("stand-in[*] - ") + QGuiApplication::applicationDisplayName());
    EXPECT_EQ(window_->windowFilePath(), work_.filePath(QStringLiteral("elsewhere.kxmodel")));

    // Through openCell the path goes to the front of the recent list.
    window_->setDocument(nullptr);
    EXPECT_EQ(window_->windowTitle(), QGuiApplication::applicationDisplayName());
    EXPECT_TRUE(window_->windowFilePath().isEmpty());
    openCellAndWait(*window_, cells_.archive);
    ASSERT_NE(window_->document(), nullptr);
    EXPECT_EQ(Preferences::instance().recentProjects().value(0), cells_.archive);
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("panda[*] - ") + QGuiApplication::applicationDisplayName());
}

TEST_F(MainWindowLoadTest, failuresShowTheirReasonLeaveTheRecentListAndCallBackAfterTheBox)
{
    const QString missing = work_.filePath(QStringLiteral("missing.kxmodel"));
    const QString bare = work_.filePath(QStringLiteral("bare.kxpreset"));
    ASSERT_TRUE(QFile::copy(cells_.archive, bare)); // no "preset.json"
    struct Row
    {
        QString path;
        QString reason;
        bool busy;
    };
    const QString missingReason = QStringLiteral("Kestrune Model file does not exist: ") + missing;
    for (const Row& row :
         {Row{missing, missingReason, true}, Row{bare, QStringLiteral("Could not open preset metadata"), false}}) {
        SCOPED_TRACE(row.path.toStdString());
        boxes_.clear();
        busyLabels_.clear();
        Preferences::instance().addRecentProject(row.path);
        Preferences::instance().addRecentProject(cells_.directory);
        window_->openCell(row.path);
        ASSERT_TRUE(spinUntil([&] { return !Preferences::instance().recentProjects().contains(row.path); }));
        ASSERT_EQ(boxes_.size(), 1u);
        EXPECT_EQ(boxes_[0].title, QStringLiteral("Error Loading Cell"));
        EXPECT_EQ(boxes_[0].text, QStringLiteral("The cell could not be loaded"));
        EXPECT_EQ(boxes_[0].reason, row.reason);
        EXPECT_EQ(window_->lastError(), row.reason);
        EXPECT_EQ(busyLabels_.isEmpty(), !row.busy);
        EXPECT_EQ(Preferences::instance().recentProjects().value(0), cells_.directory);
        EXPECT_EQ(window_->document(), nullptr);
        EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr);
    }

    // The callback comes after the box has closed.
    boxes_.clear();
    bool boxWasOpen = true;
    window_->openPath(missing, [&](Document* document) {
        EXPECT_EQ(document, nullptr);
        boxWasOpen = QApplication::activeModalWidget() != nullptr;
    });
    ASSERT_TRUE(spinUntil([&] { return boxes_.size() == 1; }));
    spinUntil([&] { return !boxWasOpen; });
    EXPECT_FALSE(boxWasOpen);

    // A success does not clear the last error; the next failure overwrites it.
    ASSERT_NE(open(cells_.directory), nullptr);
    EXPECT_EQ(window_->lastError(), missingReason);
}

TEST_F(MainWindowLoadTest, theSameCellThroughAnotherPathOnlyRaisesItsWindow)
{
    ASSERT_NE(open(cells_.directory), nullptr);
    Document* shown = window_->document();
    const QString link = work_.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(cells_.directory, link));
    ASSERT_TRUE(QDir::setCurrent(cells_.folder));
    Preferences::instance().addRecentProject(cells_.archive);
    const QStringList recent = Preferences::instance().recentProjects();
    for (const QString& path : {link, QStringLiteral("panda"), QStringLiteral("./panda/../panda")}) {
        SCOPED_TRACE(path.toStdString());
        busyLabels_.clear();
        EXPECT_TRUE(window_->raiseExistingWindow(path));
        window_->openCell(path);
        QCoreApplication::processEvents();
        EXPECT_EQ(window_->findChild<QProgressDialog*>(), nullptr);
        EXPECT_TRUE(busyLabels_.isEmpty());
        EXPECT_EQ(window_->document(), shown);
        EXPECT_EQ(Application::mainWindows().size(), 1);
        EXPECT_EQ(Preferences::instance().recentProjects(), recent);
    }
    // A path that does not exist is never taken for an open one.
    EXPECT_FALSE(window_->raiseExistingWindow(work_.filePath(QStringLiteral("gone"))));
}

TEST_F(MainWindowLoadTest, aCleanEmptyCellMakesWayAndAnyOtherKeepsItsWindow)
{
    // The new cell of the start: replaced in place.
    window_->newCell();
    ASSERT_NE(window_->document(), nullptr);
    EXPECT_EQ(window_->document()->displayName(), QStringLiteral("Unsaved"));
    QPointer<Document> empty = window_->document();
    Document* loaded = open(cells_.directory);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(window_->document(), loaded);
    EXPECT_TRUE(empty.isNull());
    EXPECT_EQ(Application::mainWindows().size(), 1);

    // A cell with elements keeps its window; so does a modified empty one.
    Document* second = open(cells_.archive);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(window_->document(), loaded);
    ASSERT_EQ(Application::mainWindows().size(), 2);
    MainWindow* other = Application::mainWindows().value(0);
    if (other == window_.get())
        other = Application::mainWindows().value(1);
    EXPECT_EQ(other->document(), second);
    EXPECT_TRUE(other->isVisible());

    window_->setDocument(nullptr);
    window_->newCell();
    window_->document()->undoStack()->push(new WindowTestMark);
    QPointer<Document> modified = window_->document();
    auto serialiser = std::make_shared<testing::StandInSerialiser>();
    bool called = false;
    loadDeferred(*window_, serialiser, [&](Document*) { called = true; });
    ASSERT_TRUE(spinUntil([&] { return called; }));
    EXPECT_EQ(window_->document(), modified.data());
    EXPECT_EQ(Application::mainWindows().size(), 3);

    // New with a cell open opens another window as well.
    window_->newCell();
    EXPECT_EQ(window_->document(), modified.data());
    EXPECT_EQ(Application::mainWindows().size(), 4);
}

TEST_F(MainWindowLoadTest, eachConcurrentLoadReportsItsOwnFailure)
{
    QSemaphore firstGate;
    QSemaphore secondGate;
    auto first = std::make_shared<testing::StandInSerialiser>([&] {
        firstGate.acquire();
        throw std::runtime_error("first cell is broken");
    });
    auto second = std::make_shared<testing::StandInSerialiser>([&] {
        secondGate.acquire();
        throw std::runtime_error("second cell is broken");
    });
    int called = 0;
    loadDeferred(*window_, first, [&](Document* document) {
        EXPECT_EQ(document, nullptr);
        ++called;
    });
    loadDeferred(*window_, second, [&](Document* document) {
        EXPECT_EQ(document, nullptr);
        ++called;
    });
    secondGate.release();
    firstGate.release();
    ASSERT_TRUE(spinUntil([&] { return called == 2; }));
    ASSERT_EQ(boxes_.size(), 2u);
    QStringList reasons{boxes_[0].reason, boxes_[1].reason};
    reasons.sort();
    EXPECT_EQ(reasons, (QStringList{QStringLiteral("first cell is broken"), QStringLiteral("second cell is broken")}));
    EXPECT_EQ(window_->document(), nullptr);
}

TEST_F(MainWindowLoadTest, aLoadThatOutlivesItsWindowLeavesNothingBehind)
{
    QSemaphore gate;
    auto serialiser = std::make_shared<testing::StandInSerialiser>([&gate] { gate.acquire(); });
    const std::weak_ptr<testing::StandInSerialiser> alive = serialiser;
    bool called = false;
    loadDeferred(*window_, std::move(serialiser), [&](Document*) { called = true; });
    EXPECT_NE(window_->findChild<QProgressDialog*>(), nullptr);
    window_.reset();
    gate.release();
    // The document held the serialiser; both are gone once the load has ended.
    EXPECT_TRUE(spinUntil([&] { return alive.expired(); }));
    EXPECT_FALSE(called);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_TRUE(Application::mainWindows().isEmpty());
}

TEST_F(MainWindowLoadTest, theRecentMenuListsTenEntriesNewestFirstAndOpensThem)
{
    QMenu* menu = window_->recentProjectsMenu();
    Preferences& preferences = Preferences::instance();
    for (const QString& path : preferences.recentProjects())
        preferences.removeRecentProject(path);
    EXPECT_FALSE(menu->menuAction()->isEnabled());
    EXPECT_TRUE(menu->actions().isEmpty());

    for (int i = 1; i <= 12; ++i)
        preferences.addRecentProject(QStringLiteral("/cells/cell%1").arg(i));
    const QList<QAction*> entries = menu->actions();
    ASSERT_EQ(entries.size(), 10);
    EXPECT_TRUE(menu->menuAction()->isEnabled());
    EXPECT_EQ(entries.first()->text(), QStringLiteral("&1. /cells/cell12"));
    EXPECT_EQ(entries.last()->text(), QStringLiteral("&10. /cells/cell3"));
    EXPECT_EQ(entries.first()->data().toString(), QStringLiteral("/cells/cell12"));

    // Choosing an entry opens it; this one is gone, so it leaves the list.
    entries.first()->trigger();
    ASSERT_TRUE(spinUntil([&] { return !preferences.recentProjects().contains(QStringLiteral("/cells/cell12")); }));
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("&1. /cells/cell11"));
    ASSERT_EQ(boxes_.size(), 1u);

    // Opening a cell puts it first.
    openCellAndWait(*window_, cells_.directory);
    EXPECT_EQ(menu->actions().first()->text(), QStringLiteral("&1. ") + cells_.directory);
}

TEST_F(MainWindowLoadTest, theOpenCommandsAskForAPathAndRememberItsFolder)
{
    QSettings().setValue(QStringLiteral("EditorMainWindow/saveLocation"), work_.path());
    QStringList asked;
    // The file dialog is answered with the archive, the directory dialog with the directory.
    QTimer chooser;
    chooser.setInterval(10);
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        asked << dialog->windowTitle() + " | " + dialog->directory().absolutePath();
        const bool directories = dialog->fileMode() == QFileDialog::Directory;
        // Typed, as a user would: the dialog's own listing may still be loading.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(directories ? cells_.directory : cells_.archive);
        static_cast<QDialog*>(dialog)->accept(); // the file dialog's own accept checks the choice
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the dialog refused " << dialog->selectedFiles().join(',').toStdString();
            dialog->reject();
        }
    });
    chooser.start();

    window_->openCellAction();
    ASSERT_TRUE(spinUntil([&] { return window_->document() != nullptr; }));
    EXPECT_EQ(window_->windowFilePath(), cells_.archive);
    EXPECT_EQ(QSettings().value(QStringLiteral("EditorMainWindow/saveLocation")).toString(), cells_.folder);

    window_->setDocument(nullptr);
    window_->openCellDirectoryAction();
    ASSERT_TRUE(spinUntil([&] { return window_->document() != nullptr; }));
    EXPECT_EQ(window_->windowFilePath(), cells_.directory);
    EXPECT_EQ(QSettings().value(QStringLiteral("EditorMainWindow/saveDirectoryLocation")).toString(), cells_.folder);
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0], QStringLiteral("Open a cell file | ") + work_.path());
    EXPECT_TRUE(asked[1].startsWith(QStringLiteral("Open a cell directory | "))) << asked[1].toStdString();
    chooser.stop();

    // With a cell open the file dialog starts in the remembered folder, and names the archive a save
    // would propose only when there is such a file to open.
    QString folder;
    QString proposed;
    QTimer refuser;
    refuser.setInterval(10);
    QObject::connect(&refuser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        folder = dialog->directory().absolutePath();
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            proposed = name->text();
        dialog->reject();
    });
    refuser.start();
    auto& properties = window_->document()->project()->model()->properties;
    properties.version = "";
    window_->openCellAction();
    EXPECT_EQ(folder, cells_.folder);
    EXPECT_EQ(proposed, QString()) << "no such archive";

    const QString archive = QString::fromStdString(properties.name) + " v.kxmodel";
    const QString copy = QDir(cells_.folder).absoluteFilePath(archive);
    ASSERT_TRUE(QFile::copy(cells_.archive, copy));
    window_->openCellAction();
    EXPECT_EQ(folder, cells_.folder);
    EXPECT_EQ(proposed, archive);
    QFile::remove(copy); // the saved cells are shared by the program's tests
}

// Cancel in the busy dialog of an open leaves the window as it was, at once: its cell with its
// unsaved work, its title, the recent list, no other window, no error box, no callback. The load
// stops too: a cell whose mesh never finishes importing lets its helper go long before the
// import's deadline of a minute, and a load that does not look at the request is dropped when
// it ends. Before, the dialog had no Cancel and the window waited for the load.
TEST_F(MainWindowLoadTest, cancelOfAnOpenLeavesTheWindowAsItWasAndStopsTheLoad)
{
    Document* shown = open(cells_.directory);
    ASSERT_NE(shown, nullptr);
    shown->undoStack()->push(new WindowTestMark);
    const QString title = window_->windowTitle();
    const QStringList recent = Preferences::instance().recentProjects();

    const QString hanging = work_.filePath(QStringLiteral("hanging.kxmodel"));
    urdf::testing::writeZip(
        hanging, urdf::testing::cellWithMesh(
                     QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/crashers/mesh/assimp-smd-nodes-hang-in-process.smd")));
    QSemaphore gate;
    for (const bool polls : {true, false}) {
        SCOPED_TRACE(polls ? "a cell archive" : "a load that does not poll");
        std::shared_ptr<urdf::ProjectSerialiser> serialiser;
        if (polls)
            serialiser = serialiserForPath(hanging, saveOptions(Preferences::instance()));
        else
            serialiser = std::make_shared<testing::StandInSerialiser>([&gate] { gate.acquire(); });
        const std::weak_ptr<urdf::ProjectSerialiser> alive = serialiser;
        bool called = false;
        loadDeferred(*window_, std::move(serialiser), [&](Document*) { called = true; });
        QPointer<QProgressDialog> busy = window_->findChild<QProgressDialog*>();
        ASSERT_NE(busy, nullptr);
        // Well into the load: the mesh's helper has started.
        QTest::qWait(500);
        ASSERT_TRUE(busy);
        auto* cancel = busy->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        ASSERT_NE(cancel, nullptr);
        EXPECT_TRUE(cancel->isVisible());
        EXPECT_EQ(cancel->text(), QStringLiteral("Cancel"));
        QElapsedTimer clock;
        clock.start();
        cancel->click();
        EXPECT_TRUE(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return busy.isNull();
        }));
        EXPECT_LT(clock.elapsed(), 1000);
        const auto asItWas = [&] {
            EXPECT_EQ(window_->document(), shown);
            EXPECT_TRUE(window_->isWindowModified());
            EXPECT_EQ(window_->windowTitle(), title);
            EXPECT_EQ(Preferences::instance().recentProjects(), recent);
            EXPECT_EQ(Application::mainWindows().size(), 1);
            EXPECT_TRUE(boxes_.empty());
            EXPECT_FALSE(called);
        };
        asItWas();

        if (!polls)
            gate.release();
        EXPECT_TRUE(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return alive.expired();
        }));
        EXPECT_LT(clock.elapsed(), 20000);
        QTest::qWait(100);
        asItWas();
    }
}

// Another program is saving the cell, so its open waits for the save's lock (30 s by the
// preference). Cancel a second into the wait leaves the window as it was at once, and the load
// itself ends within a second of it: its task lets go of the serialiser, and nothing reaches the
// window. Before, the load waited out its 30 s in the background, holding a thread of the pool.
TEST_F(MainWindowLoadTest, cancelEndsAnOpenThatWaitsForAnotherProgramsSave)
{
    const QString cell = work_.filePath(QStringLiteral("busy"));
    std::filesystem::copy(cells_.directory.toStdString(), cell.toStdString(), std::filesystem::copy_options::recursive);
    const rw::test::LockHolder other((cell + QStringLiteral("/saving.lock")).toStdString());
    ASSERT_TRUE(other.holds());

    std::shared_ptr<urdf::ProjectSerialiser> serialiser = serialiserForPath(cell, saveOptions(Preferences::instance()));
    const std::weak_ptr<urdf::ProjectSerialiser> alive = serialiser;
    bool called = false;
    loadDeferred(*window_, std::move(serialiser), [&](Document*) { called = true; });
    QPointer<QProgressDialog> busy = window_->findChild<QProgressDialog*>();
    ASSERT_NE(busy, nullptr);
    QTest::qWait(1000);
    ASSERT_TRUE(busy);
    auto* cancel = busy->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_NE(cancel, nullptr);
    QElapsedTimer clock;
    clock.start();
    cancel->click();
    EXPECT_TRUE(spinUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return busy.isNull() && alive.expired();
    }));
    EXPECT_LT(clock.elapsed(), 1000);
    QTest::qWait(100);
    EXPECT_FALSE(called);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(window_->document(), nullptr);
    EXPECT_EQ(Application::mainWindows().size(), 1);
}

// What a load found and left beside the cell (the leftover of a killed save that could not be
// removed) is shown once the cell is in its window, as a warning, before the caller hears of
// the document; a load without warnings shows none.
TEST_F(MainWindowLoadTest, warningsOfALoadAreShownOnceTheCellIsInItsWindow)
{
    class WarningSerialiser : public testing::StandInSerialiser
    {
    public:
        std::vector<std::string> loadWarnings() const override { return warnings; }
        std::vector<std::string> warnings;
    };
    for (const bool warned : {true, false}) {
        SCOPED_TRACE(warned ? "with warnings" : "without");
        boxes_.clear();
        auto serialiser = std::make_shared<WarningSerialiser>();
        if (warned)
            serialiser->warnings = {"The leftover /cells/a/.saving-x of an unfinished save could not be removed: "
                                    "Read-only file system",
                                    "another"};
        Document* loaded = nullptr;
        bool shownFirst = false;
        loadDeferred(*window_, serialiser, [&](Document* document) {
            loaded = document;
            shownFirst = window_->document() == document && boxes_.size() == (warned ? 1u : 0u);
        });
        ASSERT_TRUE(spinUntil([&] { return loaded != nullptr; }));
        EXPECT_TRUE(shownFirst);
        if (warned) {
            ASSERT_EQ(boxes_.size(), 1u);
            EXPECT_EQ(boxes_[0].title, QStringLiteral("Warning"));
            EXPECT_EQ(boxes_[0].text, QStringLiteral("The leftover /cells/a/.saving-x of an unfinished save could not "
                                                     "be removed: Read-only file system, another"));
        } else {
            EXPECT_TRUE(boxes_.empty());
        }
        window_->setDocument(nullptr);
    }
}

// Escape and the busy dialog's close button ask what its Cancel asks: the open is dropped at once
// and the window stays as it was when the load ends. Before, both did nothing (the dialog's two
// Escape shortcuts cancelled each other out) and the cell opened once its load was done.
TEST_F(MainWindowLoadTest, escapeAndCloseInTheBusyDialogOfAnOpenCancelItAsCancelDoes)
{
    Document* shown = open(cells_.directory);
    ASSERT_NE(shown, nullptr);
    for (const bool escape : {true, false}) {
        SCOPED_TRACE(escape ? "Escape" : "close button");
        QSemaphore gate;
        auto serialiser = std::make_shared<testing::StandInSerialiser>([&gate] { gate.acquire(); });
        const std::weak_ptr<urdf::ProjectSerialiser> alive = serialiser;
        bool called = false;
        loadDeferred(*window_, std::move(serialiser), [&](Document*) { called = true; });
        QPointer<QProgressDialog> busy = window_->findChild<QProgressDialog*>();
        ASSERT_NE(busy, nullptr);
        busy->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(busy));
        if (escape)
            QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : busy.data(), Qt::Key_Escape);
        else
            busy->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(busy.isNull());
        // The load ends; nothing of it reaches the window.
        gate.release();
        EXPECT_TRUE(spinUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return alive.expired();
        }));
        QTest::qWait(50);
        EXPECT_EQ(window_->document(), shown);
        EXPECT_EQ(Application::mainWindows().size(), 1);
        EXPECT_FALSE(called);
        EXPECT_TRUE(boxes_.empty());
    }
}

// A cell's own file chosen in the open dialog opens its cell folder; another such file says
// plainly what to open instead. Before, both failed as "... is no zip file".
TEST_F(MainWindowLoadTest, aCellsModelJsonOpensItsFolderAndAStrayOneSaysWhatToOpen)
{
    for (const char* name : {"model.json", "model.urdf"}) {
        SCOPED_TRACE(name);
        window_->setDocument(nullptr);
        boxes_.clear();
        Preferences::instance().removeRecentProject(cells_.directory);
        openCellAndWait(*window_, cells_.directory + QLatin1Char('/') + QLatin1String(name));
        ASSERT_NE(window_->document(), nullptr) << window_->lastError().toStdString();
        EXPECT_EQ(window_->windowFilePath(), cells_.directory);
        EXPECT_EQ(Preferences::instance().recentProjects().value(0), cells_.directory);
        EXPECT_TRUE(boxes_.empty());
    }

    const QString stray = work_.filePath(QStringLiteral("settings.json"));
    QFile file(stray);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    window_->setDocument(nullptr);
    boxes_.clear();
    bool called = false;
    window_->openPath(stray, [&](Document* document) {
        EXPECT_EQ(document, nullptr);
        called = true;
    });
    ASSERT_TRUE(spinUntil([&] { return called; }));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].reason, stray
                                    + QStringLiteral(" is no cell: a cell is a folder with a model.json, opened "
                                                     "with File > Open Directory, or a .kxmodel archive"));
}

} // namespace
} // namespace editor
