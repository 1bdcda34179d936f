/*
 * Drives an expression field both by typing and by calls, and checks its icon, tool tip, validity
 * and signals together. Each new non-empty text is compiled against the current names and gives
 * either a changed signal or an error. A valid text set by code is also reported as finished at
 * once, while a typed one waits for Return or the loss of focus. The completion tests work on the
 * same fixture, through the completer's model and popup.
 */
#include "widgets/expression_editor.h"

#include "rm/expression/expression_evaluator.h"
#include "widgets/expression_completer.h"
#include "icons/icons.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tamsor {
namespace {

// What the parser says about a text.
QString compileError(const std::string& text, const std::vector<std::string>& names)
{
    // The expected message comes from the evaluator itself, so the tests hold no copy of its
    // wording. An empty result means that no ExpressionError was thrown; other exceptions pass
    // through.
    try {
        rm::ExpressionEvaluator(text, names).evaluate({});
    } catch (const rm::ExpressionError& e) {
        return QString::fromStdString(e.what());
    }
    return {};
}

class ExpressionEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        rw::test::qtApplication();
        registerIconThemes();
        QIcon::setThemeName(lightIconTheme);
    }
    void SetUp() override { editor.setNames({"a", "x"}); }

    // The state icon is the first action of the editor. value(0) gives null when there is no
    // action, which the first test rules out.
    QAction* status() const { return editor.actions().value(0); }
    // Puts the editor into an active window with keyboard focus.
    void showFocused()
    {
        // Changing the parent hides a widget, so this comes before the window is shown; afterwards
        // the editor would stay invisible and could not take the focus.
        editor.setParent(&window);
        ASSERT_TRUE(test::showActive(window));
        test::focus(&editor);
    }

    QWidget window; // destroyed after the editor, which leaves it first
    ExpressionEditor editor;
    // The spies exist before SetUp sets the names, and their counts run on through the whole test.
    // A count of 1 after the first setText therefore also shows that setting names on an empty
    // field emits nothing.
    QSignalSpy changed{&editor, &ExpressionEditor::expressionChanged};
    QSignalSpy errors{&editor, &ExpressionEditor::error};
};

TEST_F(ExpressionEditorTest, aValidTextGivesTheTickOnce)
{
    ASSERT_NE(status(), nullptr);
    EXPECT_TRUE(status()->icon().isNull());
    editor.setText(QStringLiteral("a * 2 + x"));
    EXPECT_TRUE(editor.isValid());
    EXPECT_EQ(status()->icon().name(), QStringLiteral("tick"));
    EXPECT_EQ(status()->toolTip(), QStringLiteral("Expression is Valid"));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("a * 2 + x"));
    EXPECT_EQ(errors.count(), 0);
}

TEST_F(ExpressionEditorTest, aTextThatDoesNotCompileGivesTheCrossWithTheParsersText)
{
    editor.setText(QStringLiteral("sin("));
    const QString expected = compileError("sin(", {"a", "x"});
    ASSERT_FALSE(expected.isEmpty());
    EXPECT_FALSE(editor.isValid());
    EXPECT_EQ(status()->icon().name(), QStringLiteral("cross"));
    EXPECT_EQ(status()->toolTip(), expected);
    EXPECT_EQ(editor.lastError(), expected);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), expected);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(ExpressionEditorTest, eachTypedCharacterIsJudgedAndClearingKeepsTheLastState)
{
    showFocused();
    QTest::keyClicks(&editor, QStringLiteral("x+"));
    EXPECT_EQ(changed.count(), 1); // "x"
    EXPECT_EQ(errors.count(), 1);  // "x+"
    QTest::keyClick(&editor, Qt::Key_1);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(editor.isValid());

    // An empty text is not judged, so the counts, the validity and the tick stay as "x+1" left
    // them.
    editor.clear();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(errors.count(), 1);
    EXPECT_TRUE(editor.isValid());
    EXPECT_EQ(status()->icon().name(), QStringLiteral("tick"));
}

TEST_F(ExpressionEditorTest, changingTheNamesJudgesTheTextAgainAtOnce)
{
    editor.setText(QStringLiteral("a + 1"));
    ASSERT_TRUE(editor.isValid());
    // The text stays "a + 1" throughout: it fails without a and compiles again once a is back, so
    // the changed count goes from 1 to 2 without an edit.
    editor.setNames({"x"});
    EXPECT_FALSE(editor.isValid());
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(status()->icon().name(), QStringLiteral("cross"));
    editor.setNames({"a"});
    EXPECT_TRUE(editor.isValid());
    EXPECT_EQ(changed.count(), 2);
}

// The owner's signal: a typed expression once finished, with Return or by leaving the field; a
// text the program sets or judges again at once; a keystroke, a refused text or an unchanged
// Return never.
TEST_F(ExpressionEditorTest, onlyFinishedExpressionsAreReportedAsFinished)
{
    QSignalSpy finished(&editor, &ExpressionEditor::expressionFinished);
    // Gives Tab a field to move to, so that the editor loses the focus. Being a local, it is
    // destroyed before its parent window and leaves it in time.
    QLineEdit next(&window);
    editor.setText(QStringLiteral("a"));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("a"));

    showFocused();
    editor.selectAll();
    // The first key replaces the selected "a". "2*" does not compile, so three keys add only two
    // changed signals, and the finished count stays at 1 until Return.
    QTest::keyClicks(&editor, QStringLiteral("2*3"));
    EXPECT_EQ(changed.count(), 3) << "\"2\", \"2*3\" and the text set before";
    EXPECT_EQ(finished.count(), 1);
    QTest::keyClick(&editor, Qt::Key_Return);
    ASSERT_EQ(finished.count(), 2);
    EXPECT_EQ(finished.at(1).at(0).toString(), QStringLiteral("2*3"));
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 2) << "nothing typed since";

    QTest::keyClicks(&editor, QStringLiteral("+1"));
    QTest::keyClick(&editor, Qt::Key_Tab);
    EXPECT_TRUE(next.hasFocus());
    ASSERT_EQ(finished.count(), 3);
    EXPECT_EQ(finished.at(2).at(0).toString(), QStringLiteral("2*3+1"));

    test::focus(&editor);
    // Drops any selection and puts the cursor at the end, so the next keys extend "2*3+1" instead
    // of replacing it.
    editor.end(false);
    QTest::keyClicks(&editor, QStringLiteral("+y"));
    QTest::keyClick(&editor, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 3) << "y is no name";
    // The refused text is still in the field, so the new name alone makes it valid and reports it,
    // without another Return.
    editor.setNames({"a", "x", "y"});
    ASSERT_EQ(finished.count(), 4) << "judged again by the program";
    EXPECT_EQ(finished.at(3).at(0).toString(), QStringLiteral("2*3+1+y"));
}

// Stands for any failure of the evaluator other than its own error type.
class ThrowingEditor : public ExpressionEditor
{
protected:
    // Overrides the compile step, which signals failure by throwing, so even the valid text "1" is
    // refused.
    void check(const std::string&, const std::vector<std::string>&) const override
    {
        throw std::length_error("names too long");
    }
};

TEST(ExpressionEditorFailureTest, anyExceptionIsShownLikeACompileError)
{
    rw::test::qtApplication();
    ThrowingEditor editor;
    QSignalSpy errors(&editor, &ExpressionEditor::error);
    editor.setText(QStringLiteral("1"));
    EXPECT_FALSE(editor.isValid());
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toString(), QStringLiteral("names too long"));
    EXPECT_EQ(editor.actions().value(0)->toolTip(), QStringLiteral("names too long"));
}

class ExpressionCompletionTest : public ExpressionEditorTest
{
protected:
    // Typed keys and the popup need a visible editor with focus, so the window is shown before
    // each completion test.
    void SetUp() override
    {
        ExpressionEditorTest::SetUp();
        showFocused();
    }

    QStringList offered() const
    {
        QStringList words;
        // The completion model holds only the words that match the current prefix, in popup order,
        // so a row found here can also be used to select in the popup.
        QAbstractItemModel* model = editor.completer()->completionModel();
        for (int row = 0; row < model->rowCount(); ++row)
            words.append(model->index(row, 0).data().toString());
        return words;
    }
    // Chooses the word in the popup as a user does: highlight, then Return.
    void choose(const QString& word)
    {
        QAbstractItemView* popup = editor.completer()->popup();
        ASSERT_TRUE(popup->isVisible());
        const int row = int(offered().indexOf(word));
        ASSERT_GE(row, 0) << word.toStdString();
        popup->setCurrentIndex(editor.completer()->completionModel()->index(row, 0));
        QTest::keyClick(popup, Qt::Key_Return);
    }
};

TEST_F(ExpressionCompletionTest, completesThePartialWordAfterTheLastSpace)
{
    // Only "SI" after the last space is completed, and matching ignores case. The chosen word
    // replaces the typed letters, so the result ends in "sin" and not "SIn".
    QTest::keyClicks(&editor, QStringLiteral("a + SI"));
    const QStringList words = offered();
    ASSERT_FALSE(words.isEmpty());
    EXPECT_TRUE(words.contains(QStringLiteral("sin")));
    for (const QString& word : words)
        EXPECT_TRUE(word.startsWith(QStringLiteral("si"), Qt::CaseInsensitive)) << word.toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("a"))); // variables are not offered
    choose(QStringLiteral("sin"));
    EXPECT_EQ(editor.text(), QStringLiteral("a + sin"));
}

TEST_F(ExpressionCompletionTest, replacesOnlyTheWordUnderTheCursor)
{
    // The space keeps the typed word apart from x: typing at position 0 gives "co x" with the
    // cursor at 2, and the choice replaces just "co".
    editor.setText(QStringLiteral(" x"));
    editor.setCursorPosition(0);
    QTest::keyClicks(&editor, QStringLiteral("co"));
    ASSERT_EQ(editor.text(), QStringLiteral("co x"));
    ASSERT_EQ(editor.cursorPosition(), 2);
    EXPECT_TRUE(offered().contains(QStringLiteral("cos")));
    choose(QStringLiteral("cos"));
    EXPECT_EQ(editor.text(), QStringLiteral("cos x"));
}

TEST_F(ExpressionCompletionTest, theFirstWordIsEverythingBeforeTheCursor)
{
    // completer() returns the base type, so the cast relies on the editor having installed an
    // ExpressionCompleter.
    ExpressionCompleter* completer = static_cast<ExpressionCompleter*>(editor.completer());
    editor.setText(QStringLiteral("  ab+cd ef"));
    // splitPath gets the whole text but cuts it at the editor's cursor. Position 7 is just after
    // "d": the leading spaces are dropped and "+" does not split, which leaves "ab+cd". Position
    // 10 is the end of the text, where the last space leaves "ef".
    editor.setCursorPosition(7);
    EXPECT_EQ(completer->splitPath(editor.text()), QStringList({"ab+cd"}));
    editor.setCursorPosition(10);
    EXPECT_EQ(completer->splitPath(editor.text()), QStringList({"ef"}));
}

} // namespace
} // namespace tamsor
