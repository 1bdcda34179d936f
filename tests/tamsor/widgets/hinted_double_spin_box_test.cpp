/*
 * Checks a spin box that shows two decimals but keeps the exact value it was given, with a "~"
 * before a number that looks whole and is not. Values come in through setValue(), typed keys and
 * the clipboard, and the tests compare the text shown with the value kept.
 */
#include "widgets/hinted_double_spin_box.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QClipboard>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

class HintedDoubleSpinBoxTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override
    {
        box->setDecimals(2);
        box->setRange(-1000, 1000);
        ASSERT_TRUE(test::showActive(window));
        // Key events and the select-all shortcut are meant for a box that has the focus.
        test::focus(box);
    }
    QLineEdit* edit() const { return box->findChild<QLineEdit*>(); }

    QWidget window;
    HintedDoubleSpinBox* box = new HintedDoubleSpinBox(&window);
};

TEST_F(HintedDoubleSpinBoxTest, aHiddenFractionOfAWholeNumberIsMarkedAndKept)
{
    box->setValue(3.001);
    EXPECT_EQ(box->text(), QStringLiteral("~3.00"));
    EXPECT_DOUBLE_EQ(box->value(), 3.001);
    // Leaving the field reads "~3.00" back without losing the exact value.
    box->interpretText();
    EXPECT_DOUBLE_EQ(box->value(), 3.001);

    box->setValue(3.254);
    // No mark here: the text already shows a fraction, though 0.004 of the value is hidden.
    EXPECT_EQ(box->text(), QStringLiteral("3.25"));
    EXPECT_DOUBLE_EQ(box->value(), 3.254);
    box->setValue(-2.999);
    EXPECT_EQ(box->text(), QStringLiteral("~-3.00"));
}

TEST_F(HintedDoubleSpinBoxTest, aUserEditReplacesTheExactValue)
{
    box->setValue(3.001);
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("4"));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box->value(), 4);
    EXPECT_EQ(box->text(), QStringLiteral("4.00"));
}

TEST_F(HintedDoubleSpinBoxTest, aValueTypedBeforeTheFirstSetValueIsKept)
{
    box->selectAll();
    QTest::keyClicks(box, QStringLiteral("4"));
    // Read before Return, so the value already follows the typing.
    EXPECT_DOUBLE_EQ(box->value(), 4);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(box->value(), 4);
}

TEST_F(HintedDoubleSpinBoxTest, moreDecimalsThanShownAreAcceptedAndRounded)
{
    QApplication::clipboard()->setText(QStringLiteral("1.23456"));
    box->selectAll();
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(box->text(), QStringLiteral("1.23"));
    EXPECT_DOUBLE_EQ(box->value(), 1.23);

    // validate() takes its text and cursor position by non-const reference, so both need to be
    // variables.
    QString junk = QStringLiteral("1.2x");
    int pos = 4;
    EXPECT_EQ(box->validate(junk, pos), QValidator::Invalid);
}

TEST_F(HintedDoubleSpinBoxTest, selectAllTakesOnlyTheNumberWithItsHint)
{
    box->setPrefix(QStringLiteral("at "));
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(3.001);
    ASSERT_EQ(box->text(), QStringLiteral("at ~3.00 mm"));
    // This selects the whole line, prefix and suffix included, and the box cuts the selection down
    // to the number.
    edit()->selectAll();
    EXPECT_EQ(edit()->selectedText(), QStringLiteral("~3.00"));
    edit()->deselect();
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(edit()->selectedText(), QStringLiteral("~3.00"));
    // A selection inside the number is left alone.
    edit()->setSelection(4, 2);
    // In "at ~3.00 mm" the "3" has index 4, after the three characters of the prefix and the "~".
    EXPECT_EQ(edit()->selectedText(), QStringLiteral("3."));
}

} // namespace
} // namespace tamsor
