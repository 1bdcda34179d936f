/*
 * Drives the main window's validator, robot-creation and STEP-import actions through their modal
 * dialogs and checks what reaches the document and its undo stack. A modal dialog blocks the code
 * that opened it, so a polling timer, served by the dialog's own event loop, finds it and hands it
 * to a callback that accepts, rejects or inspects it. Each test triggers its action both without a
 * document and with one. The fixture deletes the window and resets the editor registration and
 * current document, which outlive a single test.
 */
#include "app/main_window.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "actions/current_document.h"
#include "actions/element_actions.h"
#include "dialogs/create_robot_dialog.h"
#include "dialogs/import_step_dialog.h"
#include "document/document.h"
#include "icons/icons.h"
#include "view/simulation_widget.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUndoCommand>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>

namespace editor::testing {
namespace {

// The window's modal tool dialogs, each answered from a timer once it is up.
class MainWindowToolsTest : public ::testing::Test
{
protected:
    MainWindowToolsTest()
    {
        rw::test::qtApplication();
        tamsor::registerIconThemes();
    }
    ~MainWindowToolsTest() override
    {
        delete window.data();
        registerElementDialog(ElementDialog::StateValidators, {});
        setCurrentDocument(nullptr);
    }

    void makeWindow(bool withCell)
    {
        // The previous window is not deleted here; a test that wants a second one deletes the
        // first beforehand, or its pointer is lost.
        window = new MainWindow;
        if (withCell)
            window->setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
    }

    // Yields null for an unknown object name, and callers dereference the result unchecked.
    QAction* action(const char* name) const { return window->findChild<QAction*>(QLatin1String(name)); }

    // Runs answer on the first modal dialog that shows while run runs; false when none did.
    static bool runAnswering(const std::function<void()>& run, const std::function<void(QDialog*)>& answer)
    {
        bool shown = false;
        // Ticks only while events are processed. If run returns without spinning an event loop,
        // answer is never called and the result is false.
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog && !shown) {
                // Set before answer runs, because answer may process events itself and a further
                // tick must not answer twice.
                shown = true;
                answer(dialog);
            }
        });
        poll.start();
        run();
        return shown;
    }

    bool triggerAnswering(const char* name, const std::function<void(QDialog*)>& answer)
    {
        return runAnswering([this, name] { action(name)->trigger(); }, answer);
    }

    IsolatedSettings settings;
    // Becomes null when the window is destroyed, so the destructor's delete is harmless after a
    // test has deleted it.
    QPointer<MainWindow> window;
};

// Pushing a command calls redo, which is empty here, so only the stack's count changes.
class ToolsTestStep : public QUndoCommand
{
public:
    ToolsTestStep() : QUndoCommand(QStringLiteral("Set world state validators")) {}
    void undo() override {}
    void redo() override {}
};

TEST_F(MainWindowToolsTest, validatorsAppearWithTheirEditorAndRunItOnTheWindowsCell)
{
    makeWindow(true);
    EXPECT_FALSE(action("actionValidators")->isVisible()) << "no editor registered";
    delete window.data();

    // A stand-in editor: modal, one step when accepted.
    QList<std::pair<QWidget*, Document*>> launched;
    registerElementDialog(ElementDialog::StateValidators, [&launched](QWidget* parent, Document* document) {
        // Recorded before exec, so a launch counts even when the dialog is rejected.
        launched.append({parent, document});
        QDialog dialog(parent);
        if (dialog.exec() == QDialog::Accepted)
            document->undoStack()->push(new ToolsTestStep);
    });
    makeWindow(false);
    EXPECT_TRUE(action("actionValidators")->isVisible());
    EXPECT_FALSE(triggerAnswering("actionValidators", [](QDialog* dialog) { dialog->accept(); }));
    EXPECT_TRUE(launched.isEmpty()) << "without a cell nothing runs";

    window->setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
    QUndoStack* stack = window->document()->undoStack();
    EXPECT_TRUE(triggerAnswering("actionValidators", [](QDialog* dialog) { dialog->accept(); }));
    ASSERT_EQ(launched.size(), 1);
    EXPECT_EQ(launched[0].first, window.data());
    EXPECT_EQ(launched[0].second, window->document());
    EXPECT_EQ(stack->count(), 1);
    EXPECT_TRUE(triggerAnswering("actionValidators", [](QDialog* dialog) { dialog->reject(); }));
    EXPECT_EQ(stack->count(), 1);
}

TEST_F(MainWindowToolsTest, createRobotAddsOneMacroOnlyWhenAcceptedOnTheCellItOpenedFor)
{
    makeWindow(false);
    EXPECT_TRUE(action("actionCreateRobot")->isVisible());
    EXPECT_FALSE(triggerAnswering("actionCreateRobot", [](QDialog* dialog) { dialog->reject(); }))
        << "without a cell no dialog";

    window->setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
    QUndoStack* stack = window->document()->undoStack();
    const auto clickOk = [](QDialog* dialog) {
        ASSERT_NE(qobject_cast<CreateRobotDialog*>(dialog), nullptr);
        // Clicking a disabled button does nothing, so this also needs the dialog's initial values
        // to be acceptable.
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    };
    EXPECT_TRUE(triggerAnswering("actionCreateRobot", clickOk));
    ASSERT_EQ(stack->count(), 1);
    EXPECT_EQ(stack->text(0), QStringLiteral("Create Robot"));
    EXPECT_TRUE(triggerAnswering("actionCreateRobot", [](QDialog* dialog) { dialog->reject(); }));
    EXPECT_EQ(stack->count(), 1);

    // The cell is replaced while the dialog is up: the dialog goes and touches neither cell.
    QPointer<Document> first = window->document();
    // The callback neither accepts nor rejects, so trigger returns only if replacing the document
    // ends the dialog.
    EXPECT_TRUE(triggerAnswering("actionCreateRobot", [this](QDialog*) {
        window->setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
    }));
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(window->document()->undoStack()->count(), 0);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(MainWindowToolsTest, stepImportMakesACellFirstWhenThereIsNoneAndTakesDroppedFiles)
{
    makeWindow(false);
    bool hadCell = false;
    // A placeholder distinct from an empty list, so that an empty result proves look ran.
    QStringList listed{QStringLiteral("not asked")};
    const auto look = [&](QDialog* dialog) {
        auto* import = qobject_cast<ImportStepDialog*>(dialog);
        ASSERT_NE(import, nullptr);
        // Read while the dialog is up, which shows the cell was made before it opened and not
        // afterwards.
        hadCell = window->document() != nullptr;
        listed = import->files();
        dialog->reject();
    };
    EXPECT_TRUE(triggerAnswering("actionImportStep", look));
    EXPECT_TRUE(hadCell);
    EXPECT_TRUE(listed.isEmpty());
    EXPECT_NE(window->document(), nullptr);

    // Two files dropped on the 3D view reach the dialog together, once the drop is over.
    const QStringList dropped{QStringLiteral("/tmp/parts/a.step"), QStringLiteral("/tmp/parts/b.stp")};
    const QStringList notAsked{QStringLiteral("not asked")};
    listed = notAsked;
    EXPECT_TRUE(runAnswering(
        [&] {
            emit window->simulationWidget()->stepFilesDropped(dropped);
            EXPECT_EQ(listed, notAsked) << "the dialog ran inside the drop";
            QDeadlineTimer deadline(10000);
            // Nothing blocks after the signal, so events are pumped here until look overwrites
            // listed. The deadline turns a dialog that never opens into a failed check instead of
            // an endless loop.
            while (listed == notAsked && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        },
        look));
    EXPECT_EQ(listed, dropped);
}

} // namespace
} // namespace editor::testing
