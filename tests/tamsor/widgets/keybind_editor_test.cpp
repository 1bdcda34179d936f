/*
 * Builds a key-binding editor from a small table of categories, names, defaults and current
 * bindings, then checks the tree it shows and the bindings it reads back. The fixture passes the
 * tables in and calls updateKeybinds() last; the tests reach rows and edits through a view object.
 * The last test deletes an editor while one of its fields is still recording.
 */
#include "widgets/keybind_editor.h"

#include "tamsor/widgets/keybind_editor_test_support.h"
#include "tamsor/widgets/widget_test_support.h"

#include <QHeaderView>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// The program's own table is exercised by the editor's tests; this one has
// the shapes that table lacks: an empty category and a command in two.
class KeybindEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rw::test::qtApplication(); }
    void SetUp() override
    {
        editor.setActions(
            {{QStringLiteral("Edit"), {1, 2}}, {QStringLiteral("Empty"), {}}, {QStringLiteral("View"), {3, 1}}});
        editor.setNames(
            {{1, QStringLiteral("Copy")}, {2, QStringLiteral("Paste")}, {3, QStringLiteral("Toggle Grid")}});
        editor.setDefaultKeybinds({{1, QStringLiteral("Ctrl+C")}, {2, QStringLiteral("Ctrl+V")}});
        // Command 2 has a default but no current binding, so the tests can tell the two apart.
        editor.setKeybinds({{1, QStringLiteral("Ctrl+C")}});
        editor.updateKeybinds();
    }

    KeybindEditor editor;
    test::KeybindEditorView view{editor};
};

TEST_F(KeybindEditorTest, buildsTheTreeAsTheOwnerDescribesIt)
{
    EXPECT_EQ(view.filter()->placeholderText(), QStringLiteral("Filter Shortcuts..."));
    const QTreeWidgetItem* header = view.tree()->headerItem();
    EXPECT_EQ(QStringList({header->text(0), header->text(1), header->text(2)}),
              QStringList({"Name", "Shortcut", "Clear"}));
    EXPECT_EQ(view.tree()->header()->sectionSize(2), 32);
    ASSERT_NE(view.restoreButton(), nullptr);

    // An empty category never shows; the others start collapsed.
    EXPECT_EQ(view.categories(), QStringList({"Edit", "View"}));
    for (int i = 0; i < view.tree()->topLevelItemCount(); ++i)
        EXPECT_FALSE(view.tree()->topLevelItem(i)->isExpanded());
    // Tree order: commands 1 and 2 under "Edit", then 3 and 1 under "View".
    EXPECT_EQ(view.commands(), QStringList({"Copy", "Paste", "Toggle Grid", "Copy"}));
}

TEST_F(KeybindEditorTest, aCommandInTwoCategoriesIsReadFromItsLastRow)
{
    // The front edit is the row under "Edit" and the back one the row under "View", which decides
    // the result.
    const auto copies = view.edits(QStringLiteral("Copy"));
    ASSERT_EQ(copies.size(), 2u);
    copies.front()->setKeySequence(QKeySequence(QStringLiteral("Ctrl+1")));
    EXPECT_EQ(editor.keybinds().value(1), QStringLiteral("Ctrl+C"));
    copies.back()->setKeySequence(QKeySequence(QStringLiteral("Ctrl+2")));
    EXPECT_EQ(editor.keybinds().value(1), QStringLiteral("Ctrl+2"));
}

TEST_F(KeybindEditorTest, everyShownCommandHasAnEntryEvenWithoutABinding)
{
    // Paste stays empty: its default of Ctrl+V does not stand in for a binding that was not set.
    const QMap<int, QString> expected{{1, QStringLiteral("Ctrl+C")}, {2, QString()}, {3, QString()}};
    EXPECT_EQ(editor.keybinds(), expected);
}

TEST_F(KeybindEditorTest, closingWithAFocusedEditIsSafe)
{
    // On the heap, because the test destroys it halfway through.
    auto* window = new KeybindEditor;
    window->setActions({{QStringLiteral("Edit"), {1}}});
    window->setNames({{1, QStringLiteral("Copy")}});
    window->updateKeybinds();
    ASSERT_TRUE(test::showActive(*window));
    test::KeybindEditorView windowView(*window);
    QKeySequenceEdit* edit = windowView.edit(QStringLiteral("Copy"));
    // Categories start collapsed, and an edit in a hidden row could not take the focus.
    windowView.tree()->expandAll();
    test::focus(edit);
    ASSERT_TRUE(edit->hasFocus());
    // After a key QKeySequenceEdit waits a moment for more, so the sequence is not finished when
    // the window is deleted.
    QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
    // The focused edit, still recording, reports its sequence as the window closes around it.
    bool reported = false;
    QObject::connect(edit, &QKeySequenceEdit::editingFinished, [&reported] { reported = true; });
    QSignalSpy changed(window, &KeybindEditor::keybindsChanged);
    delete window;
    EXPECT_TRUE(reported);
    // The late report reached the edit's own listener but set off no change signal from the
    // editor.
    EXPECT_EQ(changed.count(), 0);
}

} // namespace
} // namespace tamsor
