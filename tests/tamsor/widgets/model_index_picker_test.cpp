/*
 * Drives a picker field that chooses a row of an item model, and counts its indexPicked signals to
 * show that each choice is reported the right number of times. Choices arrive by typing with
 * completion, by pressing Return on an exact name, by setting an index in code, or from the next
 * current item of a view while the pick toggle is checked. The fixture's model, window, picker and
 * signal spy are shared by the helpers and rebuilt for each test. Later tests swap models and
 * selection models to check that earlier ones no longer have an effect.
 */
#include "widgets/model_index_picker.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QItemSelectionModel>
#include <QListView>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// Members are destroyed in reverse order: the spy goes first, then the window, which deletes the
// picker it has become the parent of, and the model last. Keep the model declared before the
// window so that it outlives the picker.
class ModelIndexPickerTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override
    {
        // Rows are 0 "Base Link", 1 "base_plate", 2 "Tool" and 3 "Arm link". Only row 3 has an
        // icon and only row 0 has a child; the tests rely on both facts and on these row numbers.
        QPixmap red(16, 16);
        red.fill(Qt::red);
        for (const char* name : {"Base Link", "base_plate", "Tool", "Arm link"})
            model.appendRow(new QStandardItem(QString::fromLatin1(name)));
        model.item(3)->setIcon(QIcon(red));
        model.item(0)->appendRow(new QStandardItem(QStringLiteral("Child")));
        picker->setModel(&model);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(picker);
        ASSERT_TRUE(test::showActive(window));
        test::focus(picker);
    }

    // Whether the field shows the pick toggle's button.
    bool pickButtonShown() const
    {
        // QLineEdit makes a tool button for an action added to it, so the button is found through
        // its default action. The result is false both when the button is hidden and when there is
        // none.
        for (const QToolButton* button : picker->findChildren<QToolButton*>()) {
            if (button->defaultAction() == picker->pickAction())
                return button->isVisible();
        }
        return false;
    }

    QStringList completions() const
    {
        QStringList texts;
        // Reads the completer's filtered model, so the rows are those offered for the current
        // text, and their numbers differ from those of the source model.
        QAbstractItemModel* shown = picker->completer()->completionModel();
        for (int row = 0; row < shown->rowCount(); ++row)
            texts << shown->index(row, 0).data().toString();
        return texts;
    }

    QStandardItemModel model;
    QWidget window;
    ModelIndexPicker* picker = new ModelIndexPicker;
    QSignalSpy picked{picker, &ModelIndexPicker::indexPicked};
};

TEST_F(ModelIndexPickerTest, completesOnAnyPartOfANameAndPicksTheChoiceOnce)
{
    // Upper case input finds "Base Link" and "Arm link", so matching ignores case and accepts any
    // part of the name.
    QTest::keyClicks(picker, "LINK");
    EXPECT_EQ(completions(), (QStringList{"Base Link", "Arm link"}));
    QAbstractItemView* popup = picker->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    // Completion row 1 is "Arm link", which is row 3 of the source model. The pick must be mapped
    // back, or selectedIndex() would name "base_plate".
    popup->setCurrentIndex(picker->completer()->completionModel()->index(1, 0));
    QTest::keyClick(popup, Qt::Key_Return);
    // Lets pending events run before counting, so that a second pick arriving late would be
    // noticed.
    QApplication::processEvents();

    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picker->selectedIndex(), model.index(3, 0));
    EXPECT_EQ(picker->text(), "Arm link");
    EXPECT_FALSE(picker->actions().at(0)->icon().isNull());
}

TEST_F(ModelIndexPickerTest, anExactNameTypedWhileTheCompletionsShowIsPickedOnce)
{
    QTest::keyClicks(picker, "Tool");
    ASSERT_TRUE(picker->completer()->popup()->isVisible());
    EXPECT_EQ(completions(), QStringList{"Tool"});
    // The typed text is already a full name while the popup is open, and the test highlights no
    // row. Return must still give one pick, not one for the popup and another for the field.
    QTest::keyClick(picker->completer()->popup(), Qt::Key_Return);
    QApplication::processEvents();
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picker->selectedIndex(), model.index(2, 0));
}

TEST_F(ModelIndexPickerTest, anExactNameIsMatchedCaseSensitivelyAtTheTopLevelOnly)
{
    // setText() does not count as typing, so no popup opens and Return goes straight to the field.
    // The lower case text matches no name and is left as it was.
    picker->setText("tool");
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(picked.count(), 0);
    EXPECT_FALSE(picker->selectedIndex().isValid());
    EXPECT_EQ(picker->text(), "tool");

    // "Child" exists, but only below row 0, and the lookup covers top-level rows alone.
    picker->setText("Child");
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(picked.count(), 0);

    picker->setText("Tool");
    QTest::keyClick(picker, Qt::Key_Return);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picker->selectedIndex(), model.index(2, 0));
    EXPECT_TRUE(picker->actions().at(0)->icon().isNull());

    // A name that matches nothing keeps the earlier pick.
    picker->setText("Nothing");
    QTest::keyClick(picker, Qt::Key_Return);
    EXPECT_EQ(picked.count(), 1);
    EXPECT_EQ(picker->selectedIndex(), model.index(2, 0));
}

TEST_F(ModelIndexPickerTest, anInvalidIndexClearsTheFieldAndTheIcon)
{
    picker->setSelectedIndex(model.index(3, 0));
    // Setting the same index again is reported again, so callers get one signal per call and not
    // one per change.
    picker->setSelectedIndex(model.index(3, 0));
    EXPECT_EQ(picked.count(), 2);
    // An invalid index is a reported choice too: the third signal carries it, which lets receivers
    // learn that the selection was cleared.
    picker->setSelectedIndex(QModelIndex());
    ASSERT_EQ(picked.count(), 3);
    EXPECT_FALSE(picked.last().at(0).toModelIndex().isValid());
    EXPECT_TRUE(picker->text().isEmpty());
    EXPECT_TRUE(picker->actions().at(0)->icon().isNull());
    EXPECT_FALSE(picker->selectedIndex().isValid());
}

TEST_F(ModelIndexPickerTest, thePickToggleTakesTheViewsNextCurrentItemOnce)
{
    QListView view;
    view.setModel(&model);
    EXPECT_FALSE(picker->pickAction()->isVisible());
    EXPECT_FALSE(pickButtonShown());
    picker->setSelectionModel(view.selectionModel());
    EXPECT_TRUE(picker->pickAction()->isVisible());
    EXPECT_TRUE(pickButtonShown());

    // NoUpdate moves the current item without selecting it, so the picker has to follow the
    // current item and not the selection. With the toggle unchecked the move is ignored.
    view.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(picked.count(), 0);
    // Checking the toggle arms it for one change: row 2 is picked and the toggle unchecks itself,
    // so the later move to row 0 adds no signal.
    picker->pickAction()->setChecked(true);
    view.selectionModel()->setCurrentIndex(model.index(2, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picker->selectedIndex(), model.index(2, 0));
    EXPECT_FALSE(picker->pickAction()->isChecked());
    view.selectionModel()->setCurrentIndex(model.index(0, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(picked.count(), 1);

    picker->setSelectionModel(nullptr);
    EXPECT_FALSE(picker->pickAction()->isVisible());
    EXPECT_FALSE(pickButtonShown());
}

TEST_F(ModelIndexPickerTest, aNewModelOrSelectionModelLeavesNoOldConnectionBehind)
{
    QListView first;
    first.setModel(&model);
    picker->setSelectionModel(first.selectionModel());
    QStandardItemModel other;
    other.appendRow(new QStandardItem(QStringLiteral("Other")));
    picker->setModel(&other);
    // A new model also drops the selection model, since that one belongs to the old model's view.
    EXPECT_FALSE(picker->pickAction()->isVisible());

    QListView second;
    second.setModel(&other);
    picker->setSelectionModel(second.selectionModel());
    picker->pickAction()->setChecked(true);
    // The old view's move must neither pick a row nor use up the armed toggle; the second view's
    // move then does both.
    first.selectionModel()->setCurrentIndex(model.index(1, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(picked.count(), 0);
    EXPECT_TRUE(picker->pickAction()->isChecked());
    second.selectionModel()->setCurrentIndex(other.index(0, 0), QItemSelectionModel::NoUpdate);
    ASSERT_EQ(picked.count(), 1);
    EXPECT_EQ(picker->text(), "Other");

    // Replacing one selection model with another ends the first connection too.
    picker->setSelectionModel(first.selectionModel());
    picker->setSelectionModel(second.selectionModel());
    picker->pickAction()->setChecked(true);
    first.selectionModel()->setCurrentIndex(model.index(2, 0), QItemSelectionModel::NoUpdate);
    EXPECT_EQ(picked.count(), 1);
}

} // namespace
} // namespace tamsor
