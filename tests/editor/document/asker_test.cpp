#include "document/asker.h"

#include "support/qt_application.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace editor {
namespace {

// Runs answer on the message box once its own event loop runs.
void whenShown(std::function<void(QMessageBox&)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                answer(*box);
                return;
            }
        }
        ADD_FAILURE() << "no message box shown";
    });
}

QAbstractButton* buttonWithText(QMessageBox& box, const QString& text)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

void pressEscape(QMessageBox& box)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&box, &escape);
}

class MessageBoxAskerTest : public ::testing::Test
{
protected:
    QApplication& app_ = rw::test::qtApplication();
    MessageBoxAsker asker;
    const QList<Asker::Choice> choices = {{"&Merge", QMessageBox::ActionRole},
                                          {"&Replace", QMessageBox::AcceptRole},
                                          {"&Disable collisions", QMessageBox::ApplyRole},
                                          {"Cancel", QMessageBox::NoRole}};
};

TEST_F(MessageBoxAskerTest, aChoiceAnswersTheClickedButtonAndEscapeClicksTheNoRole)
{
    QString defaultText;
    whenShown([&](QMessageBox& box) {
        defaultText = box.defaultButton() ? box.defaultButton()->text() : QString();
        buttonWithText(box, "&Replace")->click();
    });
    EXPECT_EQ(asker.choose("Drop", "How?", choices, 0), 1);
    EXPECT_EQ(defaultText, "&Merge");

    whenShown(pressEscape);
    EXPECT_EQ(asker.choose("Drop", "How?", choices, 0), 3);
}

TEST_F(MessageBoxAskerTest, yesToAllIsItsOwnAnswerAndEscapeMeansNo)
{
    whenShown([](QMessageBox& box) { box.button(QMessageBox::YesToAll)->click(); });
    EXPECT_EQ(asker.questionYesToAll("Retain", "Keep?"), Asker::Answer::YesToAll);

    whenShown([](QMessageBox& box) {
        EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::Yes));
        box.defaultButton()->click();
    });
    EXPECT_EQ(asker.questionYesToAll("Retain", "Keep?"), Asker::Answer::Yes);

    whenShown(pressEscape);
    EXPECT_EQ(asker.questionYesToAll("Retain", "Keep?"), Asker::Answer::No);
}

// Runs answer on the file dialog once its own event loop runs.
void whenFileDialogShown(std::function<void(QFileDialog&)> answer)
{
    QTimer::singleShot(0, [answer = std::move(answer)] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                answer(*dialog);
                return;
            }
        }
        ADD_FAILURE() << "no file dialog shown";
    });
}

// A name typed without an extension is the file of the filter chosen, and the filter chosen is
// answered. Before, the dialog gave the bare name and no filter: a preset saved as "gripper" was
// written as a file no preset folder lists.
TEST_F(MessageBoxAskerTest, aSavedFileGetsTheExtensionOfTheFilterChosen)
{
    QTemporaryDir dir;
    QString filter = QStringLiteral("Beta (*.b)");
    QString shown;
    whenFileDialogShown([&](QFileDialog& dialog) {
        shown = dialog.selectedNameFilter();
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("gripper"));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(asker.saveFileName("Save", dir.path(), "Alpha (*.a);;Beta (*.b)", &filter),
              QDir(dir.path()).filePath("gripper.b"));
    EXPECT_EQ(shown, "Beta (*.b)");
    EXPECT_EQ(filter, "Beta (*.b)");

    whenFileDialogShown([](QFileDialog& dialog) {
        dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("gripper"));
        static_cast<QDialog&>(dialog).accept();
    });
    EXPECT_EQ(asker.saveFileName("Save", dir.path(), "Rigwright Presets (*.kxpreset)"),
              QDir(dir.path()).filePath("gripper.kxpreset"));
}

// A remembered place that is gone gives way to the nearest folder still there; a file name in an
// existing folder stays, as a save proposes it.
TEST(StartFolders, aGoneFolderGivesWayToItsNearestExistingAncestor)
{
    QTemporaryDir dir;
    const QString root = QDir(dir.path()).absolutePath();
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("cells")));
    QFile part(root + "/cells/part.stl");
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.close();
    const struct
    {
        QString remembered;
        QString folder;
        QString open;
        QString save;
    } cases[] = {
        {root + "/cells", root + "/cells", root + "/cells", root + "/cells"},
        {root + "/cells/part.stl", root + "/cells", root + "/cells/part.stl", root + "/cells/part.stl"},
        // A name in a folder that is there: proposed for a save, no name to open.
        {root + "/cells/panda.kxmodel", root + "/cells", root + "/cells", root + "/cells/panda.kxmodel"},
        {root + "/gone/deeper/part.stl", root, root, root},
        {QString(), QDir::homePath(), QDir::homePath(), QDir::homePath()},
    };
    for (const auto& test : cases) {
        EXPECT_EQ(existingFolder(test.remembered), test.folder) << test.remembered.toStdString();
        EXPECT_EQ(existingFileOrFolder(test.remembered), test.open) << test.remembered.toStdString();
        EXPECT_EQ(existingStartPlace(test.remembered), test.save) << test.remembered.toStdString();
    }
}

} // namespace
} // namespace editor
