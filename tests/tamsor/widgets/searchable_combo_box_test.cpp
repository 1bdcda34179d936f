/*
 * Types into a SearchableComboBox as a user would and checks its red marking and the item it
 * settles on. The fixture fills the box, activates its window and gives it focus. type() then
 * replaces the text by key presses and finish() ends the edit with Return. Key presses matter
 * because text set from code must not trigger the marking.
 */
#include "widgets/searchable_combo_box.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// isRed() compares the whole style sheet, so this must match the widget's string character for
// character.
const QString redStyle = QStringLiteral("QComboBox { background-color: rgba(255, 0, 0, 50); }");

class SearchableComboBoxTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rw::test::qtApplication(); }
    void SetUp() override
    {
        box->addItems({"base_link", "Flange", "tool0", "tool_tip"});
        box->setCurrentIndex(0);
        ASSERT_TRUE(test::showActive(window));
        test::focus(box);
    }

    bool isRed() const { return box->styleSheet() == redStyle; }
    void type(const QString& text)
    {
        // With everything selected, the first key replaces the old text instead of adding to it.
        box->lineEdit()->selectAll();
        QTest::keyClicks(box, text);
    }
    // Ends the edit with Return, once the completion popup is out of the way.
    void finish()
    {
        if (box->completer()->popup()->isVisible())
            QTest::keyClick(box->completer()->popup(), Qt::Key_Escape);
        QTest::keyClick(box, Qt::Key_Return);
    }

    QWidget window;
    // Owned by the window through its parent, so it is not deleted here.
    SearchableComboBox* box = new SearchableComboBox(&window);
};

TEST_F(SearchableComboBoxTest, turnsRedOnlyForTextThatStartsNoItem)
{
    EXPECT_TRUE(box->isEditable());
    EXPECT_EQ(box->insertPolicy(), QComboBox::NoInsert);
    EXPECT_EQ(box->completer()->completionMode(), QCompleter::PopupCompletion);
    // Matches tool0 and tool_tip regardless of case; the x added next makes "TOx", which starts no
    // item.
    type(QStringLiteral("TO"));
    EXPECT_FALSE(isRed());
    QTest::keyClicks(box, QStringLiteral("x"));
    EXPECT_TRUE(isRed());
    box->lineEdit()->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_TRUE(box->currentText().isEmpty());
    EXPECT_FALSE(isRed());
}

TEST_F(SearchableComboBoxTest, settlesOnAnItemWhenEditingEnds)
{
    // The order counts: "zzz" falls back to Flange only because the row before it settled there.
    const std::tuple<const char*, const char*, int> cases[] = {
        {"tool_tip", "tool_tip", 3}, // an item's exact text stays
        {"fL", "Flange", 1},         // a prefix in another case picks the first match
        {"zzz", "Flange", 1},        // no match: the previous item comes back
    };
    for (const auto& [typed, shown, index] : cases) {
        type(QString::fromUtf8(typed));
        finish();
        EXPECT_EQ(box->currentText(), QString::fromUtf8(shown)) << typed;
        EXPECT_EQ(box->currentIndex(), index) << typed;
        EXPECT_FALSE(isRed()) << typed;
        // Return must not add the typed text as a new item.
        EXPECT_EQ(box->count(), 4);
    }
}

TEST_F(SearchableComboBoxTest, textSetByTheProgramNeverTurnsItRed)
{
    box->setEditText(QStringLiteral("nothing like it"));
    box->setCurrentIndex(2);
    // Ends on text that matches no item, which would be red had it been typed.
    box->setEditText(QStringLiteral("zzz"));
    EXPECT_FALSE(isRed());
    box->setClearButtonEnabled(true);
    EXPECT_TRUE(box->lineEdit()->isClearButtonEnabled());
}

} // namespace
} // namespace tamsor
