#include "app/model_dialog_action.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "actions/current_document.h"
#include "app/main_window.h"
#include "document/document.h"
#include "icons/icons.h"
#include "modelconfig/model_dialog.h"

#include <QPointer>
#include <QUndoStack>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

class ModelDialogActionTest : public ::testing::Test
{
protected:
    ModelDialogActionTest()
    {
        rw::test::qtApplication();
        tamsor::registerIconThemes();
        window = new MainWindow;
        window->setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
    }
    ~ModelDialogActionTest() override
    {
        delete window.data();
        setCurrentDocument(nullptr);
    }

    ModelDialog* open()
    {
        openModelDialog(window, window->document());
        const QList<ModelDialog*> dialogs = window->findChildren<ModelDialog*>();
        return dialogs.isEmpty() ? nullptr : dialogs.back();
    }

    IsolatedSettings settings;
    QPointer<MainWindow> window;
};

TEST_F(ModelDialogActionTest, saveIsTwoUndoStepsAndCancelNone)
{
    QUndoStack* stack = window->document()->undoStack();
    const int before = stack->count();
    ModelDialog* dialog = open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Model Configuration - ")));
    EXPECT_FALSE(dialog->isModal());
    dialog->onSubmit();
    ASSERT_EQ(stack->count(), before + 2);
    EXPECT_EQ(stack->text(before), QStringLiteral("Change Model Configuration"));
    EXPECT_EQ(stack->text(before + 1), QStringLiteral("Change Model Preview Image"));

    dialog = open();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    EXPECT_EQ(stack->count(), before + 2);
}

TEST_F(ModelDialogActionTest, replacedDocumentClosesItsDialog)
{
    QPointer<ModelDialog> dialog = open();
    ASSERT_FALSE(dialog.isNull());
    window->setDocument(std::make_unique<Document>(urdf::testing::pandaCell()));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialog.isNull() || !dialog->isVisible());
    EXPECT_EQ(window->document()->undoStack()->count(), 0);
}

} // namespace
} // namespace editor::testing
