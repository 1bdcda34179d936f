/*
 * Drives a real main window through its actions and checks what the user would meet: dialogs,
 * message boxes, files written and programs started. A trigger that opens a modal dialog blocks in
 * a nested event loop, so a repeating timer in the fixture answers the dialog from inside that
 * loop and logs it in a list the tests then compare. ROS dialogs, the preferences page and the
 * collision analysis are reached through hooks that the fixture or a test replaces and the
 * fixture's destructor resets. Settings and hooks that decide whether an action is offered are put
 * in place before the window is made.
 */
#include "app/main_window.h"
#include "app/ros_commands.h"

#include "editor/app/saved_cells.h"
#include "editor/cell/description_worlds.h"
#include "editor/document/document_fixture.h"
#include "editor/ros/fake_ros_installation.h"
#include "editor/support/desktop_urls.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "actions/current_document.h"
#include "actions/element_actions.h"
#include "app/application.h"
#include "cell/project.h"
#include "cell/project_serialiser.h"
#include "cell/world.h"
#include "constants/editor_settings_keys.h"
#include "dialogs/import_step_dialog.h"
#include "deployment/service_endpoints.h"
#include "document/document.h"
#include "persistence/model_serialiser.h"
#include "preferences/preferences.h"
#include "preferences/preferences_page.h"
#include "view/simulation_widget.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QThread>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace editor::testing {
namespace {

// Changes nothing in the cell. Pushing it moves the undo stack off its clean index, which is
// enough to make a document count as modified.
class HandlersTestMark : public QUndoCommand
{
public:
    void undo() override {}
    void redo() override {}
};

// Stands in for a ROS package: counts its saves and fails when told.
class HandlersTestRosSerialiser : public StandInSerialiser
{
public:
    using StandInSerialiser::StandInSerialiser;
    // Answering false is what leaves actionModel disabled for a cell that came from this
    // serialiser.
    bool supportsModelConfiguration() const override { return false; }
    // Answering true makes Save ask before it writes into the package.
    bool savesIntoImportedFiles() const override { return true; }
    // Hands back whatever plan the test has set, so a test can change the question between two
    // saves without touching any file.
    urdf::ImportedSavePlan planImportedSave(const urdf::Project&) override { return plan; }
    std::string directory() const override { return folder; }
    void save(urdf::Project&) override
    {
        // Counted before the throw, so a failed attempt counts as well: the "failed" export row
        // expects one save.
        ++saves;
        if (fails)
            throw std::runtime_error("the workspace is read-only");
    }
    std::atomic<int> saves = 0;
    bool fails = false;
    // The default plan edits one file, so a test with no interest in the plan still gets a
    // question that names a path.
    urdf::ImportedSavePlan plan{{{"/pkg/urdf/robot.urdf", urdf::ImportedFileWrite::Change::Edited}}, {}, {}, false};
    std::string folder;
};

// Notes the label of every busy dialog that shows, however briefly.
class HandlersBusyWatcher : public QObject
{
public:
    // Installed on the application, so it sees the events of its objects before they do. The label
    // is taken on the Show event because a busy dialog may be gone again before a test could look
    // for it.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* busy = qobject_cast<QProgressDialog*>(watched))
                labels << busy->labelText();
        // Returning false lets the event go on to its receiver; true would swallow it and the
        // dialog would not show.
        return false;
    }
    QStringList labels;
};

// A real main window whose modal dialogs are answered by a timer, with the
// desktop, the ROS dialogs and the collision analysis replaced by stand-ins.
class MainWindowHandlersTest : public ::testing::Test
{
protected:
    MainWindowHandlersTest()
    {
        Preferences::instance().setPrivateKeyFile(QString());
        // Ten milliseconds keep the wait for each dialog short. A dialog that is not ready is left
        // open and met again at the next tick.
        answerer_.setInterval(10);
        // The timeout is delivered by the nested event loop of a modal dialog too, which is how a
        // trigger() blocked in such a dialog gets to return.
        QObject::connect(&answerer_, &QTimer::timeout, [this] { answer(); });
        answerer_.start();
        app_.installEventFilter(&busy_);
        RosCommandDialogs dialogs;
        dialogs.environment = [this] { return ros_.environment(); };
        // A null importAnswer_, the starting state, stands for a cancelled dialog. The request is
        // logged either way.
        dialogs.askImport = [this](const RosEnvironment&, QWidget*) {
            seen_ << QStringLiteral("ask ROS import");
            return importAnswer_;
        };
        // An empty exportAnswer_ stands for a cancelled dialog. The answer is read when the dialog
        // is asked for, so a test can change it between triggers.
        dialogs.askExport = [this](const urdf::Project&, const RosEnvironment&,
                                   QWidget*) -> std::optional<RosExportChoice> {
            seen_ << QStringLiteral("ask ROS export");
            return exportAnswer_;
        };
        setRosCommandDialogs(dialogs);
        // The opener that was there before comes back from this call and is kept, so the
        // destructor can restore it for later tests.
        previousOpener_ = setPreferencesPageOpener([this](PreferencesPage) { seen_ << QStringLiteral("preferences"); });
    }

    // Runs after the test body, also when an ASSERT ended it early. The windows go before the
    // hooks are reset, and the hooks must be reset because their lambdas hold this fixture's
    // address.
    ~MainWindowHandlersTest() override
    {
        answerer_.stop();
        app_.removeEventFilter(&busy_);
        for (MainWindow* window : Application::mainWindows())
            delete window;
        setRosCommandDialogs({});
        registerElementDialog(ElementDialog::AnalyseCollision, {});
        setPreferencesPageOpener(previousOpener_);
        setCurrentDocument(nullptr);
        // Picks up publish folders still listed in the opened addresses, for instance after a
        // failed assertion. The name check keeps the recursive removal away from other local
        // folders.
        for (const QUrl& url : urls_.opened)
            if (url.isLocalFile() && url.toLocalFile().contains(QStringLiteral("rigwright-publish-")))
                QDir(url.toLocalFile()).removeRecursively();
    }

    // Runs on each timer tick and deals with at most one dialog. The order of the branches
    // matters: progress dialogs, message boxes and file dialogs are QDialogs too, so the general
    // rejection at the end has to come after the special cases.
    void answer()
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        // Left alone, since rejecting it could cancel the very work a test is waiting for.
        if (qobject_cast<QProgressDialog*>(modal))
            return;
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            // Title and text are joined as "title: text", the form the expected strings in the
            // tests are written in.
            seen_ << box->windowTitle() + QStringLiteral(": ") + box->text();
            informative_ = box->informativeText();
            // Emptied for each box, so the list describes the latest one and does not grow over a
            // test.
            buttons_.clear();
            for (QAbstractButton* choice : box->buttons())
                buttons_ << choice->text() + (choice->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
            for (QAbstractButton* choice : box->buttons()) {
                // A disabled button is passed over, so a choice that is not on offer falls through
                // to Cancel. With boxChoice_ "Write into Package" and a plan that is refused, the
                // box is cancelled and nothing is saved.
                if (!boxChoice_.isEmpty() && choice->text() == boxChoice_ && choice->isEnabled()) {
                    choice->click();
                    return;
                }
            }
            QAbstractButton* button = box->button(QMessageBox::Cancel);
            if (!button)
                button = box->button(QMessageBox::Ok);
            if (button)
                button->click();
            else
                box->done(QMessageBox::Ok);
            return;
        }
        // Taken only when a test has set a path. Otherwise the file dialog reaches the end of the
        // function, where it is logged and rejected.
        if (auto* files = qobject_cast<QFileDialog*>(modal); files && !saveAsPath_.isEmpty()) {
            files->selectFile(saveAsPath_);
            // Once its name field has the focus, the dialog keeps the name it proposed whatever
            // selectFile is given, so the name is typed in as a user would.
            if (auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(QFileInfo(saveAsPath_).fileName());
            // Accepting too early would save under the proposed name, so the dialog stays open
            // until it reports exactly the wanted path.
            if (files->selectedFiles().value(0) != saveAsPath_)
                return; // not settled yet; the next tick tries again
            seen_ << QStringLiteral("QFileDialog: ") + files->windowTitle();
            // accept is a protected slot of QFileDialog, so it is called by name through the
            // meta-object. The direct connection runs it before this line returns.
            QMetaObject::invokeMethod(files, "accept", Qt::DirectConnection);
            return;
        }
        if (auto* step = qobject_cast<ImportStepDialog*>(modal))
            stepFiles_.append(step->files());
        // The folder has to be read before the dialog is rejected below, as the dialog may not
        // outlive its exec.
        if (auto* files = qobject_cast<QFileDialog*>(modal))
            fileDialogFolders_ << files->directory().absolutePath();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            // The class name comes with its namespace, as in "editor::ImportStepDialog: Import
            // STEP Model". A dialog without a title leaves just the class name, a colon and a
            // space.
            seen_ << QString::fromLatin1(dialog->metaObject()->className()) + QStringLiteral(": ")
                         + dialog->windowTitle();
            // Rejecting is the user's cancel, so a handler met this way should go no further.
            dialog->reject();
        }
    }

    // The caller gets a plain pointer. A test may delete the window itself; the destructor deletes
    // those still listed by the application.
    MainWindow* makeWindow()
    {
        auto* window = new MainWindow;
        window->show();
        return window;
    }

    static QAction* action(MainWindow* window, const char* name)
    {
        // A missing action is reported but does not stop the test here, and null is returned. A
        // caller that would go on to use it should assert on the result, as the table test does.
        auto* found = window->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    template <typename Done>
    static bool spinUntil(Done done, int milliseconds = 10000)
    {
        // Runs the event loop in slices of at most 20 ms until the condition holds or the time is
        // up, so timers and queued results are delivered while it waits.
        QDeadlineTimer deadline(milliseconds);
        while (!done() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // Asked once more after the loop, so a condition that came true in the last slice still
        // counts as success.
        return done();
    }

    // A never-saved, modified cell of one link.
    static std::unique_ptr<Document> handlersSmallDocument()
    {
        auto project = emptyProject("cell");
        add<urdf::Link>(project->world(), "base");
        auto document = std::make_unique<Document>(std::move(project));
        // One step on a fresh stack puts its index at 1 while the clean index is 0, hence
        // modified. The stack takes ownership of the command.
        document->undoStack()->push(new HandlersTestMark);
        return document;
    }

    // A never-saved, modified Panda cell.
    static std::unique_ptr<Document> handlersPandaDocument()
    {
        auto document = std::make_unique<Document>(urdf::testing::pandaCell());
        document->undoStack()->push(new HandlersTestMark);
        return document;
    }

    // Declared first because members are initialised in order: the timer, the event filter and the
    // windows made later need an application to exist.
    QApplication& app_ = rw::test::qtApplication();
    IsolatedSettings settings_;
    FakeRosInstallation ros_;
    DesktopUrls urls_;
    QTimer answerer_;
    QStringList seen_;
    HandlersBusyWatcher busy_;
    QList<QStringList> stepFiles_;
    // The text of the button a message box is answered with; Cancel, else Ok, when empty or absent.
    QString boxChoice_;
    QString informative_;
    // The buttons of the last message box, each marked when disabled.
    QStringList buttons_;
    // The folder each file dialog opened in.
    QStringList fileDialogFolders_;
    // Chosen in a file dialog when set, which is rejected otherwise.
    QString saveAsPath_;
    // Null means the import dialog is cancelled.
    std::shared_ptr<urdf::ProjectSerialiser> importAnswer_;
    // Empty means the export dialog is cancelled.
    std::optional<RosExportChoice> exportAnswer_;
    PreferencesPageOpener previousOpener_;
};

// A stand-in collision analysis: a modeless window that deletes itself when closed.
void registerHandlersCollisionStandIn(int* opened)
{
    // The counter is written through a pointer, so it must live for as long as the action can be
    // triggered.
    registerElementDialog(ElementDialog::AnalyseCollision, [opened](QWidget* parent, Document* document) {
        // On a null document the assertion returns from the lambda, so no window opens and the
        // count stays as it was.
        ASSERT_NE(document, nullptr);
        auto* dialog = new QDialog(parent);
        // The name by which a test finds these windows among the children of the main window.
        dialog->setObjectName(QStringLiteral("collisionStandIn"));
        dialog->setWindowTitle(QStringLiteral("Analyse Collision"));
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        ++*opened;
    });
}

TEST_F(MainWindowHandlersTest, everyActionOfTheFormRunsItsHandler)
{
    int collisionWindows = 0;
    // Registered before the window is made: a window made without an analysis does not show the
    // action.
    registerHandlersCollisionStandIn(&collisionWindows);
    // Without a usable portal the publish action may be hidden, and its row expects it visible.
    QSettings().setValue(settings::accountPortal, QStringLiteral("https://portal.example.com/"));
    MainWindow* window = makeWindow();

    // One action and the start of the first thing it should show. Prefixes suffice because some
    // texts go on with details that do not matter here.
    struct Row
    {
        const char* action;
        QString expected; // what the user meets: a dialog, a box or a stand-in
    };
    const std::vector<Row> rows = {
        {"actionOpen", QStringLiteral("QFileDialog: Open a cell file")},
        {"actionOpenDirectory", QStringLiteral("QFileDialog: Open a cell directory")},
        {"actionSave", QStringLiteral("QFileDialog: Save Kestrune Cell")},
        {"actionSaveAs", QStringLiteral("QFileDialog: Save Kestrune Cell")},
        {"actionSaveCopy", QStringLiteral("QFileDialog: Save Kestrune Cell")},
        {"actionSaveAsDirectory", QStringLiteral("QFileDialog: Choose a directory to save this cell")},
        {"actionOpenInTamsor", QStringLiteral("QFileDialog: Save Kestrune Cell")},
        {"actionClose", QStringLiteral("Confirm Quit: Do you want to save your changes?")},
        {"actionPreferences", QStringLiteral("preferences")},
        {"actionImportStep", QStringLiteral("editor::ImportStepDialog: Import STEP Model")},
        {"actionImportRos", QStringLiteral("ask ROS import")},
        {"actionExportRos", QStringLiteral("ask ROS export")},
        {"actionExportPublish",
         QStringLiteral("Export Publish: This cell has not been saved yet. Please save it before publishing.")},
        {"actionAbout", QStringLiteral("About: ") + MainWindow::aboutText()},
        {"actionLicenses", QStringLiteral("tamsor::LicensesDialog: ")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        // Each row starts from a fresh cell that is modified and was not saved before. That is why
        // Save asks for a file name and Close asks about the changes.
        window->setDocument(handlersSmallDocument());
        seen_.clear();
        QAction* each = action(window, row.action);
        ASSERT_NE(each, nullptr);
        EXPECT_TRUE(each->isVisible());
        EXPECT_TRUE(each->isEnabled());
        each->trigger();
        // A handler may show its dialog only after trigger() has returned, so the first entry is
        // waited for. The assertion also guards the first() below against an empty list.
        ASSERT_TRUE(spinUntil([&] { return !seen_.isEmpty(); }));
        EXPECT_TRUE(seen_.first().startsWith(row.expected)) << seen_.join(QStringLiteral(" | ")).toStdString();
    }

    // The modeless ones: the model configuration and the collision analysis.
    window->setDocument(handlersSmallDocument());
    action(window, "actionModel")->trigger();
    QDialog* model = nullptr;
    // The dialog does not block, so the timer leaves it alone and it is looked up by title among
    // the window's children.
    for (QDialog* dialog : window->findChildren<QDialog*>())
        if (dialog->windowTitle().startsWith(QStringLiteral("Model Configuration - ")))
            model = dialog;
    ASSERT_NE(model, nullptr);
    EXPECT_FALSE(model->isModal());
    action(window, "actionAnalyseCollision")->trigger();
    EXPECT_EQ(collisionWindows, 1);

    // New, undo and redo on the window's own cell.
    window->setDocument(nullptr);
    // With no cell in the window, New puts one into this same window, which the undo and redo
    // checks then use.
    action(window, "actionNew")->trigger();
    ASSERT_NE(window->document(), nullptr);
    window->document()->undoStack()->push(new HandlersTestMark);
    window->undoAction()->trigger();
    // The push left the index at 1, so undo brings it to 0 and redo back to 1.
    EXPECT_EQ(window->document()->undoStack()->index(), 0);
    window->redoAction()->trigger();
    EXPECT_EQ(window->document()->undoStack()->index(), 1);
}

// The folders a window remembers for its file dialogs may be gone since (a removed drive, a
// deleted project): the dialogs open in what is left of them. Before, Open and Save as Directory
// opened in folders that did not exist.
TEST_F(MainWindowHandlersTest, fileDialogsOpenInTheNearestFolderThatIsThere)
{
    QTemporaryDir left;
    // Two levels that do not exist below one that does, so finding the nearest folder takes more
    // than one step up.
    const QString gone = left.filePath(QStringLiteral("gone/deeper"));
    // Both locations are set before the window is made, as the four actions below cover opening
    // and saving, files and directories.
    QSettings().setValue(settings::mainWindowSaveLocation, gone);
    QSettings().setValue(settings::mainWindowSaveDirectoryLocation, gone);
    MainWindow* window = makeWindow();
    for (const char* name : {"actionOpen", "actionOpenDirectory", "actionSaveAs", "actionSaveAsDirectory"}) {
        SCOPED_TRACE(name);
        window->setDocument(handlersSmallDocument());
        fileDialogFolders_.clear();
        action(window, name)->trigger();
        ASSERT_TRUE(spinUntil([&] { return !fileDialogFolders_.isEmpty(); }));
        EXPECT_EQ(fileDialogFolders_.first(), QDir(left.path()).absolutePath());
    }
}

TEST_F(MainWindowHandlersTest, rosImportLoadsThePackageThroughTheBackgroundLoad)
{
    MainWindow* window = makeWindow();
    // Cancelled: nothing is loaded.
    action(window, "actionImportRos")->trigger();
    EXPECT_EQ(seen_, QStringList{QStringLiteral("ask ROS import")});
    EXPECT_EQ(window->document(), nullptr);

    // Slow enough for the busy dialog to show.
    auto package = std::make_shared<HandlersTestRosSerialiser>([] { QThread::msleep(200); });
    importAnswer_ = package;
    action(window, "actionImportRos")->trigger();
    // The load runs in the background, so the trigger returns before the cell is there and the
    // event loop has to turn until it arrives.
    ASSERT_TRUE(spinUntil([&] { return window->document() != nullptr; }));
    EXPECT_EQ(package->loads.load(), 1);
    // The cell stays tied to the package it was loaded from, which is what later makes Save ask.
    EXPECT_EQ(window->document()->serialiser(), package);
    EXPECT_EQ(busy_.labels.size(), 1) << "the load ran behind the busy dialog";
    EXPECT_FALSE(action(window, "actionModel")->isEnabled()) << "a ROS package has no model record";
}

// Save never writes into the package a cell came from unasked; saved as a
// cell, the cell has a model record to configure at once.
TEST_F(MainWindowHandlersTest, saveOfARosImportAsksFirstAndWritesNothingWhileUnchanged)
{
    MainWindow* window = makeWindow();
    auto package = std::make_shared<HandlersTestRosSerialiser>();
    auto document = handlersPandaDocument();
    document->setSerialiser(package);
    // The helper pushed a mark; declaring this state clean turns the cell into an unchanged
    // import.
    document->undoStack()->setClean();
    window->setDocument(std::move(document));
    QAction* save = action(window, "actionSave");
    EXPECT_FALSE(action(window, "actionModel")->isEnabled());

    save->trigger();
    EXPECT_EQ(seen_, QStringList()) << "an unchanged import asks nothing and writes nothing";
    EXPECT_EQ(package->saves.load(), 0);

    // A second mark takes the stack from its clean index 1 to 2. With boxChoice_ still empty the
    // question is answered with Cancel.
    window->document()->undoStack()->push(new HandlersTestMark);
    save->trigger();
    ASSERT_EQ(seen_.size(), 1);
    EXPECT_TRUE(seen_[0].startsWith(QStringLiteral("Save Cell: This cell was imported from the")))
        << seen_[0].toStdString();
    EXPECT_TRUE(informative_.contains(QStringLiteral("/pkg/urdf/robot.urdf"))) << informative_.toStdString();
    EXPECT_EQ(package->saves.load(), 0) << "cancelled";
    EXPECT_FALSE(window->document()->undoStack()->isClean());

    boxChoice_ = QStringLiteral("Write into Package");
    save->trigger();
    EXPECT_EQ(package->saves.load(), 1);
    // A completed write marks the current state as saved, and the cell remains tied to the
    // package.
    EXPECT_TRUE(window->document()->undoStack()->isClean());
    EXPECT_EQ(window->document()->serialiser(), package);

    QTemporaryDir folder;
    window->document()->undoStack()->push(new HandlersTestMark);
    seen_.clear();
    boxChoice_ = QStringLiteral("Save as Cell...");
    // With a path set, the timer accepts the file dialog that follows the question instead of
    // rejecting it.
    saveAsPath_ = folder.filePath(QStringLiteral("panda.kxmodel"));
    save->trigger();
    // Still one, from the earlier write: saving as a cell leaves the package alone and moves the
    // document to a serialiser of its own.
    EXPECT_EQ(package->saves.load(), 1);
    EXPECT_TRUE(QFileInfo(saveAsPath_).isFile()) << seen_.join(QStringLiteral(" | ")).toStdString();
    EXPECT_NE(window->document()->serialiser(), package);
    EXPECT_TRUE(window->document()->undoStack()->isClean());
    EXPECT_TRUE(action(window, "actionModel")->isEnabled()) << "a cell has a model record";
}

// The question names exactly the files the save will write, says why a
// xacro source is not among them and offers the export instead; a save that
// would be refused cannot be chosen.
TEST_F(MainWindowHandlersTest, theWriteIntoPackageQuestionNamesThePlannedFilesAndOffersWhatCanBeDone)
{
    using Change = urdf::ImportedFileWrite::Change;
    MainWindow* window = makeWindow();
    auto package = std::make_shared<HandlersTestRosSerialiser>();
    package->folder = "/ws/src/pkg";
    package->plan = {
        {{"/ws/src/pkg/srdf/quad.srdf", Change::Edited}, {"/ws/src/pkg/robots/quad.urdf", Change::Created}},
        "robots/quad.xacro is a xacro file.",
        {},
        true};
    auto document = handlersPandaDocument();
    document->setSerialiser(package);
    window->setDocument(std::move(document));
    QAction* save = action(window, "actionSave");

    // The timer notes the box's text and buttons before it clicks, so both can be checked after
    // the box has closed.
    boxChoice_ = QStringLiteral("Export ROS Package...");
    save->trigger();
    // The reason about the xacro comes first, then the file list. Paths below the package folder
    // are shortened: /ws/src/pkg/srdf/quad.srdf reads srdf/quad.srdf.
    EXPECT_EQ(informative_, QStringLiteral("robots/quad.xacro is a xacro file.\n\n"
                                           "Writing into it writes exactly these files in /ws/src/pkg:\n"
                                           "srdf/quad.srdf (changed where the cell was edited)\n"
                                           "robots/quad.urdf (new file)"));
    // Sorted because the order of buttons in a message box depends on the platform.
    buttons_.sort();
    EXPECT_EQ(buttons_, (QStringList{QStringLiteral("Cancel"), QStringLiteral("Export ROS Package..."),
                                     QStringLiteral("Save as Cell..."), QStringLiteral("Write into Package")}));
    // The question is followed directly by the export dialog. That one is cancelled, as
    // exportAnswer_ is empty, so nothing is saved and the cell stays modified.
    ASSERT_EQ(seen_.size(), 2);
    EXPECT_EQ(seen_[1], QStringLiteral("ask ROS export"));
    EXPECT_EQ(package->saves.load(), 0);
    EXPECT_FALSE(window->document()->undoStack()->isClean());

    seen_.clear();
    package->plan = {{}, {}, "/ws/src/pkg/urdf/quad.urdf was changed since the package was imported.", false};
    boxChoice_ = QStringLiteral("Write into Package");
    // The wanted button is disabled this time, so the timer falls back to Cancel and the save
    // count stays at zero.
    save->trigger();
    EXPECT_EQ(informative_,
              QStringLiteral("It cannot be written into: /ws/src/pkg/urdf/quad.urdf was changed since the package was "
                             "imported."));
    EXPECT_TRUE(buttons_.contains(QStringLiteral("Write into Package (disabled)"))) << buttons_.join('|').toStdString();
    EXPECT_EQ(package->saves.load(), 0);
}

// Needs no window or fixture: the text is built by a static function from the plan, the package
// folder and a place for the details.
TEST(MainWindowImportedSaveText, namesEachFileInsideThePackageWithWhatHappensToIt)
{
    using Change = urdf::ImportedFileWrite::Change;
    QString detail;
    EXPECT_EQ(MainWindow::importedSaveText({}, QStringLiteral("/p"), &detail),
              QStringLiteral("Writing into it changes no file: the package holds what the cell describes."));
    urdf::ImportedSavePlan two;
    two.files = {{"/p/a.urdf", Change::Replaced}, {"/elsewhere/b.srdf", Change::Edited}};
    // A path inside the folder loses the folder's part; one outside it, such as /elsewhere/b.srdf,
    // is given in full.
    EXPECT_EQ(MainWindow::importedSaveText(two, QStringLiteral("/p"), &detail),
              QStringLiteral("Writing into it writes exactly these files in /p:\n"
                             "a.urdf (the file there is replaced)\n"
                             "/elsewhere/b.srdf (changed where the cell was edited)"));
    // A list short enough to be shown whole leaves the details empty.
    EXPECT_EQ(detail, QString());

    // Twenty new meshes: eleven lines and a count; every file in the details.
    urdf::ImportedSavePlan meshes;
    for (int i = 0; i < 20; ++i)
        meshes.files.push_back({"/p/meshes/m" + std::to_string(i) + ".stl", Change::Created});
    const QStringList lines = MainWindow::importedSaveText(meshes, QStringLiteral("/p"), &detail).split('\n');
    ASSERT_EQ(lines.size(), 13);
    EXPECT_EQ(lines[11], QStringLiteral("meshes/m10.stl (new file)"));
    EXPECT_EQ(lines[12], QStringLiteral("... and 9 more (see the details)"));
    // The details hold the full list without a heading, so 20 files give 20 lines and the last is
    // m19.
    EXPECT_EQ(detail.split('\n').size(), 20);
    EXPECT_EQ(detail.split('\n').back(), QStringLiteral("meshes/m19.stl (new file)"));
}

TEST_F(MainWindowHandlersTest, rosExportWritesACopyAndStartsRVizOnlyAfterASuccessfulSaveWhenAsked)
{
    MainWindow* window = makeWindow();
    window->setDocument(handlersPandaDocument());
    auto own = std::make_shared<StandInSerialiser>();
    window->document()->setSerialiser(own);
    window->document()->undoStack()->push(new HandlersTestMark);

    // One answer of the export dialog with its outcome: how many saves are tried, and which boxes
    // follow the dialog.
    struct Row
    {
        const char* label;
        std::string package;
        bool openInRViz;
        bool fails;
        int saves;
        QStringList boxes;
    };
    // Once written, the user is told where the package went.
    const QString exported =
        QStringLiteral("Export ROS Package: The cell was exported as the ROS package \"panda_cell\" to the folder\n"
                       "/ws/src/panda_cell");
    // Names that are not accepted as package names end in a box before anything is saved, hence
    // zero saves. The row that starts RViz stands last, so the call list checked after the loop
    // also shows that the earlier rows started nothing.
    const std::vector<Row> rows = {
        {"unticked", "panda_cell", false, false, 1, {exported}},
        {"failed", "panda_cell", true, true, 1, {QStringLiteral("Error Saving Cell: the workspace is read-only")}},
        {"hostile name", "x; rm -rf ~", true, false, 0, {QStringLiteral("Export ROS Package: \"x; rm -rf ~\" is not")}},
        {"upper case", "Panda", true, false, 0, {QStringLiteral("Export ROS Package: \"Panda\" is not")}},
        {"ticked", "panda_cell", true, false, 1, {exported}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.label);
        seen_.clear();
        auto package = std::make_shared<HandlersTestRosSerialiser>();
        package->fails = row.fails;
        package->folder = "/ws/src/panda_cell";
        exportAnswer_ = RosExportChoice{package, row.package, row.openInRViz};
        action(window, "actionExportRos")->trigger();
        EXPECT_EQ(package->saves.load(), row.saves);
        // The first entry is the export dialog itself, so the boxes begin at index 1.
        ASSERT_EQ(seen_.size(), 1 + row.boxes.size()) << seen_.join(QStringLiteral(" | ")).toStdString();
        for (int i = 0; i < row.boxes.size(); ++i)
            EXPECT_TRUE(seen_.at(i + 1).startsWith(row.boxes.at(i))) << seen_.at(i + 1).toStdString();
        // Like a copy: the cell keeps its place and its unsaved changes.
        EXPECT_EQ(window->document()->serialiser(), own);
        EXPECT_FALSE(window->document()->undoStack()->isClean());
        EXPECT_TRUE(window->isWindowModified());
    }
    // Only the last row starts RViz, once, as a program with its two arguments.
    const std::vector<std::string> launch{"roslaunch", "panda_cell", "rviz.launch"};
    // The program runs as a process of its own, so its call may be recorded some time after the
    // trigger returned.
    ASSERT_TRUE(spinUntil([&] { return !ros_.calls().empty(); }));
    // Compares the complete list: one call, with the package name and the launch file as separate
    // arguments.
    EXPECT_EQ(ros_.calls(), std::vector<std::vector<std::string>>{launch});

    // Cancelled: nothing is written or started.
    exportAnswer_.reset();
    seen_.clear();
    action(window, "actionExportRos")->trigger();
    EXPECT_EQ(seen_, QStringList{QStringLiteral("ask ROS export")});
}

TEST_F(MainWindowHandlersTest, analyseCollisionOpensOneModelessWindowPerTriggerBoundToTheCell)
{
    // Without an analysis to open the action is not offered.
    MainWindow* without = makeWindow();
    EXPECT_FALSE(action(without, "actionAnalyseCollision")->isVisible());
    // Deleted at once so that the window made after the registration is the one under test.
    delete without;

    int opened = 0;
    registerHandlersCollisionStandIn(&opened);
    MainWindow* window = makeWindow();
    QAction* analyse = action(window, "actionAnalyseCollision");
    EXPECT_TRUE(analyse->isVisible());
    EXPECT_FALSE(analyse->isEnabled());
    // No cell: nothing opens, even when called directly.
    QMetaObject::invokeMethod(window, "analyseCollision");
    EXPECT_EQ(opened, 0);

    window->setDocument(handlersPandaDocument());
    analyse->trigger();
    analyse->trigger();
    // Guarded pointers turn null when their dialog is deleted, which the checks below rely on;
    // plain pointers would be left dangling.
    QList<QPointer<QDialog>> windows;
    for (QDialog* dialog : window->findChildren<QDialog*>(QStringLiteral("collisionStandIn")))
        windows.append(dialog);
    ASSERT_EQ(windows.size(), 2);
    for (const QPointer<QDialog>& dialog : windows) {
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_FALSE(dialog->isModal());
    }
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

    // A closed one goes by itself; the others close when the cell is replaced.
    windows.first()->close();
    // Closing such a dialog only queues its deletion. This delivers the queued deletions now,
    // without waiting for the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(windows.first().isNull());
    window->setDocument(handlersPandaDocument());
    // No events are processed in between, so the window must already be gone when setDocument
    // returns.
    EXPECT_TRUE(windows.last().isNull());
    // Replacing the cell closes the analysis but does not open a new one.
    EXPECT_EQ(opened, 2);
}

TEST_F(MainWindowHandlersTest, publishIsOfferedOnlyWithAPortal)
{
    // A value of the portal setting and whether it is good enough by itself to offer publishing.
    // Of these, the https address is; a file address and text that is no address are not.
    struct Row
    {
        QString setting;
        bool offered;
    };
    const std::vector<Row> rows = {
        {QString(), false},
        {QStringLiteral("https://portal.example.com/"), true},
        {QStringLiteral("file:///etc/"), false},
        {QStringLiteral("not a url at all ::"), false},
    };
    // Without a setting of its own the program offers the portal it was built with, if any.
    const bool deployed = !tamsor::accountPortalUrl.isEmpty();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.setting.toStdString());
        // Written before the window is made, with a new window for each row, so the visibility
        // checked belongs to this value.
        QSettings().setValue(settings::accountPortal, row.setting);
        MainWindow* window = makeWindow();
        EXPECT_EQ(action(window, "actionExportPublish")->isVisible(), row.offered || deployed);
        delete window;
    }
}

TEST_F(MainWindowHandlersTest, publishWritesTheSavedCellIntoANewPrivateFolderEachTime)
{
    QSettings().setValue(settings::accountPortal, QStringLiteral("https://portal.example.com/rigwright/"));
    MainWindow* window = makeWindow();

    // Cells that cannot be published say so and write nothing.
    window->setDocument(handlersPandaDocument());
    // Set after the cell was made, so the cell counts as one from a ROS package, which publishing
    // turns down with a box.
    window->document()->setSerialiser(std::make_shared<HandlersTestRosSerialiser>());
    action(window, "actionExportPublish")->trigger();
    EXPECT_EQ(seen_, QStringList{QStringLiteral("Export Publish: This cell does not support publishing.")});
    EXPECT_TRUE(urls_.opened.isEmpty());

    seen_.clear();
    window->setDocument(handlersPandaDocument());
    // Owned by the window; the pointer is good for as long as this cell stays in it.
    Document* document = window->document();
    auto own = std::make_shared<urdf::ModelSerialiser>(savedPandaCells().directory.toStdString());
    document->setSerialiser(own);
    // A name that would climb out of the folder.
    document->project()->model()->properties.name = "../x";
    document->project()->model()->properties.version = "2.1";
    // The configured portal address with the page's path added after it.
    const QUrl page(QStringLiteral("https://portal.example.com/rigwright/workcells/create"));

    QStringList folders;
    // Two rounds on the same cell, to show that a folder is not used again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        urls_.opened.clear();
        action(window, "actionExportPublish")->trigger();
        EXPECT_TRUE(seen_.isEmpty()) << seen_.join(QStringLiteral(" | ")).toStdString();
        // The folder is opened first and the portal page second.
        ASSERT_EQ(urls_.opened.size(), 2);
        ASSERT_TRUE(urls_.opened.at(0).isLocalFile());
        EXPECT_EQ(urls_.opened.at(1), page);
        const QString folder = urls_.opened.at(0).toLocalFile();
        folders << folder;
        // The temporary directory may be a symbolic link, so its resolved path is compared with
        // the folder's parent.
        EXPECT_EQ(QFileInfo(folder).absolutePath(), QFileInfo(QDir::tempPath()).canonicalFilePath());
        const QFile::Permissions permissions = QFile::permissions(folder);
        EXPECT_TRUE(permissions.testFlags(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        // The cell may be private, so group and others must have no access at all: the owner's
        // three rights and nothing else.
        EXPECT_FALSE(permissions
                     & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther
                        | QFile::ExeOther));
        // Exactly one file, hidden ones included. The name "../x" with version "2.1" has become
        // "_x v2.1.kxmodel", which stays inside the folder.
        EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("_x v2.1.kxmodel")});
        EXPECT_GT(QFileInfo(QDir(folder).filePath(QStringLiteral("_x v2.1.kxmodel"))).size(), 0);
    }
    EXPECT_NE(folders.at(0), folders.at(1));
    // One busy dialog for each round; the refused attempt before them showed none.
    EXPECT_EQ(busy_.labels, QStringList({QStringLiteral("Publishing cell..."), QStringLiteral("Publishing cell...")}));
    // The cell itself is as it was.
    EXPECT_EQ(document->serialiser(), own);
    EXPECT_FALSE(document->undoStack()->isClean());
    // Just the mark pushed by the helper: publishing neither adds a step nor marks the cell as
    // saved.
    EXPECT_EQ(document->undoStack()->count(), 1);
    EXPECT_TRUE(window->isWindowModified());
    // Removed here because the list of opened addresses is cleared between rounds, so the
    // destructor no longer knows these folders.
    for (const QString& folder : folders)
        QDir(folder).removeRecursively();

    // A folder that cannot be made is shown, and nothing is opened.
    urls_.opened.clear();
    const QString notAFolder = settings_.path(QStringLiteral("tmp-is-a-file"));
    FakeRosInstallation::writeFile(notAFolder, "x");
    // The temporary directory now names a regular file, so no folder can be made below it.
    settings_.setEnvironment("TMPDIR", notAFolder);
    action(window, "actionExportPublish")->trigger();
    // The log was still empty after both rounds, so the one entry is the error of this attempt.
    ASSERT_EQ(seen_.size(), 1);
    EXPECT_TRUE(seen_.first().startsWith(QStringLiteral("Export Publish: "))) << seen_.first().toStdString();
    EXPECT_TRUE(urls_.opened.isEmpty());
}

} // namespace
} // namespace editor::testing
