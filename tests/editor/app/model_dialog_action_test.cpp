#include "app/model_dialog_action.h"

#include "editor/cell/description_worlds.h"
#include "editor/persistence/ur5_workcell.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "actions/current_document.h"
#include "app/main_window.h"
#include "document/document.h"
#include "icons/icons.h"
#include "modelconfig/model_dialog.h"
#include "modelconfig/model_general_page.h"
#include "persistence/model_serialiser.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUndoStack>

#include <functional>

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

// Save as the user presses it, on the dialog's own button.
void pressSave(ModelDialog* dialog)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(box, nullptr);
    box->button(QDialogButtonBox::Save)->click();
}

// Every item of the tree made current in turn, so that each form is read back.
void visitEveryItem(ModelDialog* dialog)
{
    QTreeWidget* tree = dialog->tree();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        tree->setCurrentItem(*it);
}

// Save records what the user changed as one undo step, and nothing where nothing changed, on a cell
// without a model record and on one with a robot, its tool, a station and a task, whose every form
// is visited and read back. Before, any Save pushed two steps ("Change Model Configuration" and
// "Change Model Preview Image") and marked the cell changed.
TEST_F(ModelDialogActionTest, saveIsOneStepForWhatChangedAndNoneWithoutAChange)
{
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<urdf::Project>()>>> cells{
        {"Panda without a record", [] { return urdf::testing::pandaCell(); }},
        {"UR5 with robot, tool, station and task", [] { return urdf::testing::ur5Cell(); }}};
    for (const auto& [name, cell] : cells) {
        SCOPED_TRACE(name);
        // A cell that has its place, so that only a change marks it.
        auto document = std::make_unique<Document>(cell());
        document->setSerialiser(std::make_shared<urdf::ModelSerialiser>("/nonexistent/cell"));
        window->setDocument(std::move(document));
        ASSERT_FALSE(window->isWindowModified());
        QUndoStack* stack = window->document()->undoStack();
        ASSERT_EQ(stack->count(), 0);

        ModelDialog* dialog = open();
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->windowTitle().startsWith(QStringLiteral("Model Configuration - ")));
        EXPECT_FALSE(dialog->isModal());
        visitEveryItem(dialog);
        pressSave(dialog);
        EXPECT_EQ(stack->count(), 0) << "nothing changed";
        EXPECT_TRUE(stack->isClean());
        EXPECT_FALSE(window->isWindowModified());

        // Version and author: one step, its undo gives the record back.
        const tamsor::ModelProperties before = window->document()->project()->model()->properties;
        dialog = open();
        ASSERT_NE(dialog, nullptr);
        auto* version = dialog->findChild<QLineEdit*>(QStringLiteral("version"));
        auto* author = dialog->findChild<QLineEdit*>(QStringLiteral("author"));
        ASSERT_NE(version, nullptr);
        ASSERT_NE(author, nullptr);
        version->selectAll();
        QTest::keyClicks(version, QStringLiteral("2.1"));
        QTest::keyClicks(author, QStringLiteral("Ann"));
        visitEveryItem(dialog);
        pressSave(dialog);
        ASSERT_EQ(stack->count(), 1);
        EXPECT_EQ(stack->text(0), QStringLiteral("Change Model Configuration"));
        EXPECT_EQ(window->undoAction()->text(), QStringLiteral("Undo Change Model Configuration"));
        EXPECT_TRUE(window->isWindowModified());
        EXPECT_EQ(window->document()->project()->model()->properties.version, "2.1");
        EXPECT_EQ(window->document()->project()->model()->properties.author, "Ann");
        stack->undo();
        EXPECT_EQ(window->document()->project()->model()->properties, before);
        EXPECT_FALSE(window->isWindowModified());

        // A new preview alone, and with a change of the record: one step each, whose undo takes
        // back all of it.
        for (const bool withRecord : {false, true}) {
            SCOPED_TRACE(withRecord ? "preview and record" : "preview");
            const int steps = stack->index();
            dialog = open();
            ASSERT_NE(dialog, nullptr);
            QImage picture(4, 4, QImage::Format_RGBA8888);
            picture.fill(withRecord ? Qt::red : Qt::blue);
            dialog->generalPage()->setPreviewSource([picture] { return picture; });
            dialog->generalPage()->updatePreview()->click();
            if (withRecord)
                QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("author")), QStringLiteral("B"));
            pressSave(dialog);
            ASSERT_EQ(stack->count(), steps + 1);
            EXPECT_EQ(stack->text(steps), withRecord ? QStringLiteral("Change Model Configuration")
                                                     : QStringLiteral("Change Model Preview Image"));
            const urdf::PreviewImage& shown = window->document()->project()->model()->preview;
            EXPECT_EQ(shown.rows() * shown.cols(), 16);
            stack->undo();
            EXPECT_EQ(window->document()->project()->model()->preview.size(), 0);
            EXPECT_EQ(window->document()->project()->model()->properties, before);
        }

        dialog = open();
        ASSERT_NE(dialog, nullptr);
        QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("author")), QStringLiteral("C"));
        dialog->reject();
        EXPECT_EQ(window->document()->project()->model()->properties, before) << "Cancel changes nothing";
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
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
