/*
 * Shows who gets the Undo and Redo keys while an input field has the focus. The fixture opens an
 * active window whose actions carry the standard shortcuts, and spies count how often they fire.
 * One test without the filter sets the baseline, and the others install an UndoEater on the fields
 * and expect the actions to fire while the fields keep their text.
 */
#include "widgets/undo_eater.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QAction>
#include <QClipboard>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// A window with the application's Undo and Redo actions and two fields.
class UndoEaterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rw::test::qtApplication(); }
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(spinBox);
        layout->addWidget(lineEdit);
        undo->setShortcut(QKeySequence::Undo);
        redo->setShortcut(QKeySequence::Redo);
        window.addAction(undo);
        window.addAction(redo);
        // Shortcuts of the window's actions fire only while it is active, so a failure here stops
        // the test before its body runs.
        ASSERT_TRUE(test::showActive(window));
    }

    // Types a digit into the spin box, so that it has an edit of its own to undo.
    void typeIntoSpinBox()
    {
        test::focus(spinBox);
        spinBox->selectAll();
        QTest::keyClick(spinBox, Qt::Key_5);
        ASSERT_EQ(spinBox->value(), 5);
    }
    static QKeySequence standard(QKeySequence::StandardKey key) { return QKeySequence::keyBindings(key).value(0); }
    // Uses the first key of the platform's own binding, so no key combination is written into the
    // tests.
    static void press(QWidget* widget, const QKeySequence& sequence)
    {
        QTest::keyClick(widget, sequence[0].key(), sequence[0].keyboardModifiers());
    }

    // The window owns the fields, through its layout, and the actions, as their parent. It is
    // declared first because the actions need its address, and the spies come last because they
    // need the actions.
    QWidget window;
    QSpinBox* spinBox = new QSpinBox;
    QLineEdit* lineEdit = new QLineEdit;
    QAction* undo = new QAction(QStringLiteral("Undo"), &window);
    QAction* redo = new QAction(QStringLiteral("Redo"), &window);
    QSignalSpy undone{undo, &QAction::triggered};
    QSignalSpy redone{redo, &QAction::triggered};
};

TEST_F(UndoEaterTest, withoutTheFilterTheSpinBoxUndoesItsOwnText)
{
    typeIntoSpinBox();
    press(spinBox, standard(QKeySequence::Undo));
    EXPECT_EQ(undone.count(), 0);
    // The box goes from 5 back to 0: it used the key itself and the action never saw it.
    EXPECT_EQ(spinBox->value(), 0);
}

TEST_F(UndoEaterTest, undoAndRedoReachTheApplicationWhileAFieldHasFocus)
{
    UndoEater eater;
    spinBox->installEventFilter(&eater);
    typeIntoSpinBox();
    press(spinBox, standard(QKeySequence::Undo));
    EXPECT_EQ(undone.count(), 1);
    EXPECT_EQ(spinBox->value(), 5);
    press(spinBox, standard(QKeySequence::Redo));
    EXPECT_EQ(redone.count(), 1);
}

TEST_F(UndoEaterTest, everyOtherKeyStillReachesTheField)
{
    UndoEater eater;
    lineEdit->installEventFilter(&eater);
    spinBox->installEventFilter(&eater);
    // Emptied first, so that the text found later can only come from this Copy.
    QApplication::clipboard()->clear();
    lineEdit->setText(QStringLiteral("copied"));
    test::focus(lineEdit);
    lineEdit->selectAll();
    press(lineEdit, standard(QKeySequence::Copy));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("copied"));
    // The whole text is still selected, so the x replaces it. Undo must then leave "x" and not
    // bring "copied" back.
    QTest::keyClicks(lineEdit, QStringLiteral("x"));
    EXPECT_EQ(lineEdit->text(), QStringLiteral("x"));
    press(lineEdit, standard(QKeySequence::Undo));
    EXPECT_EQ(undone.count(), 1);
    EXPECT_EQ(lineEdit->text(), QStringLiteral("x"));
}

} // namespace
} // namespace tamsor
