/*
 * Drives the key-binding editor through real key presses and mouse clicks while it holds the
 * program's command table. The fixture fills the editor with the default bindings and shows it
 * active; the tests then narrow the tree with the filter, type into a command's edit and read the
 * outcome from keybinds() or from the edit itself. Filtering comes before typing because the
 * categories start collapsed and an edit has to be visible to take keys. Bindings are keyed by the
 * integer value of ShortcutAction.
 */
#include "widgets/keybind_editor.h"

#include "constants/shortcuts.h"
#include "editor/widgets/command_table_keybinds.h"
#include "support/qt_application.h"
#include "tamsor/widgets/keybind_editor_test_support.h"
#include "tamsor/widgets/widget_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace editor {
namespace {

using tamsor::test::KeybindEditorView;

// The key-binding editor filled from the program's own command table, with
// the defaults as the current bindings, in an active window.
class KeybindEditorCommandTableTest : public ::testing::Test
{
protected:
    // The editor is a widget held as a fixture member, so it is constructed before SetUp runs. The
    // application has to exist by then, which is why it is created once for the suite.
    static void SetUpTestSuite() { rw::test::qtApplication(); }
    void SetUp() override
    {
        testing::fillFromCommandTable(keybinds, resolveKeybinds(QVariant()));
        keybinds.resize(500, 600);
        // Key focus needs an active window; without it the typed keys would not reach the edits.
        ASSERT_TRUE(tamsor::test::showActive(keybinds));
    }

    // An id missing from the map and a command without a key both read as an empty string, so
    // tests that care about missing entries also check the map's size.
    QString binding(ShortcutAction action) const { return keybinds.keybinds().value(int(action)); }
    void filter(const QString& text)
    {
        // Selecting the old text first makes typing replace it. Typing an empty string would send
        // no key at all, so clearing the filter deletes the selection with Backspace.
        view.filter()->selectAll();
        if (text.isEmpty())
            QTest::keyClick(view.filter(), Qt::Key_Backspace);
        else
            QTest::keyClicks(view.filter(), text);
    }
    // Presses a key on the command's edit as the user does, then moves on to
    // the filter field, which ends the edit's recording.
    void press(const QString& name, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        // A failed assertion leaves only this helper, and the calling test runs on. The edit must
        // be visible, so callers first filter for the command or expand the tree.
        QKeySequenceEdit* edit = view.edit(name);
        ASSERT_NE(edit, nullptr) << name.toStdString();
        ASSERT_TRUE(edit->isVisible()) << name.toStdString();
        tamsor::test::focus(edit);
        QTest::keyClick(edit, key, modifiers);
        tamsor::test::focus(view.filter());
    }

    tamsor::KeybindEditor keybinds;
    // Declared after keybinds because it is initialised from it.
    KeybindEditorView view{keybinds};
};

TEST_F(KeybindEditorCommandTableTest, showsEveryCategoryOfTheTableCollapsed)
{
    QStringList expected;
    for (const ShortcutCategory& category : shortcutCategories)
        expected.append(QString::fromUtf8(category.name));
    EXPECT_EQ(view.categories(), expected);
    EXPECT_EQ(int(view.rows().size()), shortcutActionCount);
    EXPECT_FALSE(view.tree()->topLevelItem(0)->isExpanded());
    EXPECT_EQ(view.edit(QStringLiteral("Create Bounds"))->keySequence(), QKeySequence(QStringLiteral("Ctrl+Shift+B")));
    // Commands without a default key still have an entry in the map.
    EXPECT_EQ(keybinds.keybinds().size(), shortcutActionCount);
}

TEST_F(KeybindEditorCommandTableTest, theFilterMatchesCommandNamesIgnoringCase)
{
    for (const QString& text : {QStringLiteral("cop"), QStringLiteral("COP"), QStringLiteral("Cop")}) {
        filter(text);
        EXPECT_EQ(view.commands(), QStringList({"Copy"})) << text.toStdString();
        EXPECT_TRUE(view.tree()->topLevelItem(0)->isExpanded());
    }
    // The count follows the command table and has to change when a command whose name contains
    // this text is added or removed.
    filter(QStringLiteral("toggle "));
    EXPECT_EQ(view.commands().size(), 9);
    // Neither category names nor key texts are searched.
    for (const QString& text : {QStringLiteral("Navigation"), QStringLiteral("Ctrl+C"), QStringLiteral(" copy")}) {
        filter(text);
        EXPECT_TRUE(view.categories().isEmpty()) << text.toStdString();
    }
}

TEST_F(KeybindEditorCommandTableTest, keysTypedWhileFilteredSurviveAndHiddenCommandsKeepTheirKeys)
{
    // Paste gets a key other than its default, so a hidden command falling back to its default
    // would be noticed.
    QMap<int, QString> stored = keybinds.keybinds();
    stored.insert(int(ShortcutAction::Paste), QStringLiteral("Ctrl+Shift+V"));
    keybinds.setKeybinds(stored);
    keybinds.updateKeybinds();

    filter(QStringLiteral("cop"));
    press(QStringLiteral("Copy"), Qt::Key_K);
    EXPECT_EQ(binding(ShortcutAction::Copy), QStringLiteral("Ctrl+K"));
    EXPECT_EQ(binding(ShortcutAction::Paste), QStringLiteral("Ctrl+Shift+V"));
    EXPECT_EQ(keybinds.keybinds().size(), shortcutActionCount);

    filter(QStringLiteral("nothing like it"));
    EXPECT_TRUE(view.rows().empty());
    // With the filter gone the rows are back, and Copy's edit must show the key typed while the
    // list was narrowed.
    filter(QString());
    EXPECT_EQ(int(view.rows().size()), shortcutActionCount);
    EXPECT_EQ(view.edit(QStringLiteral("Copy"))->keySequence(), QKeySequence(QStringLiteral("Ctrl+K")));
    EXPECT_EQ(binding(ShortcutAction::Paste), QStringLiteral("Ctrl+Shift+V"));
}

TEST_F(KeybindEditorCommandTableTest, aRealClashMarksTheLastChangedEditUntilItGoes)
{
    filter(QStringLiteral("cop"));
    press(QStringLiteral("Copy"), Qt::Key_K);
    EXPECT_FALSE(KeybindEditorView::isMarked(view.edit(QStringLiteral("Copy"))));

    filter(QStringLiteral("paste"));
    // Copy is filtered out at this moment but still holds Ctrl+K, so hidden commands count in the
    // search for clashes. The test relies on no other command using Ctrl+K or Ctrl+J.
    press(QStringLiteral("Paste"), Qt::Key_K);
    EXPECT_TRUE(KeybindEditorView::isMarked(view.edit(QStringLiteral("Paste"))));

    press(QStringLiteral("Paste"), Qt::Key_J);
    EXPECT_FALSE(KeybindEditorView::isMarked(view.edit(QStringLiteral("Paste"))));
    EXPECT_EQ(binding(ShortcutAction::Paste), QStringLiteral("Ctrl+J"));
}

TEST_F(KeybindEditorCommandTableTest, clearingBindingsMarksNothingAndReportsOnce)
{
    view.tree()->expandAll();
    QSignalSpy changed(&keybinds, &tamsor::KeybindEditor::keybindsChanged);
    for (const QString& name : {QStringLiteral("Copy"), QStringLiteral("Cut"), QStringLiteral("Find")}) {
        const qsizetype before = changed.count();
        QTest::mouseClick(view.clearButton(name), Qt::LeftButton);
        EXPECT_EQ(changed.count(), before + 1) << name.toStdString();
        EXPECT_TRUE(view.edit(name)->keySequence().isEmpty());
        // Many commands have no key; an empty key clashes with none of them.
        EXPECT_FALSE(KeybindEditorView::isMarked(view.edit(name))) << name.toStdString();
    }
    EXPECT_EQ(binding(ShortcutAction::Copy), QString());
    // Clearing an edit that is empty already changes nothing.
    QTest::mouseClick(view.clearButton(QStringLiteral("Copy")), Qt::LeftButton);
    // This command has no default key, so like Copy, cleared above, it is empty already and the
    // count stays at 3.
    QTest::mouseClick(view.clearButton(QStringLiteral("Collapse Link")), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(KeybindEditorCommandTableTest, restoreDefaultsEmptiesCommandsWithoutDefaultsSilently)
{
    QMap<int, QString> stored = keybinds.keybinds();
    stored.insert(int(ShortcutAction::Find), QStringLiteral("F3"));
    stored.insert(int(ShortcutAction::ToggleGrid), QStringLiteral("Ctrl+G"));
    keybinds.setKeybinds(stored);
    keybinds.updateKeybinds();
    // Created after the setup so that just the restore is watched. As no signal comes, code that
    // needs the restored keys has to read keybinds() itself.
    QSignalSpy changed(&keybinds, &tamsor::KeybindEditor::keybindsChanged);

    QTest::mouseClick(view.restoreButton(), Qt::LeftButton);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(binding(ShortcutAction::Find), QStringLiteral("Ctrl+F"));
    EXPECT_EQ(binding(ShortcutAction::ToggleGrid), QString());
    const auto restored = keybinds.keybinds();
    // The same keys; a sequence's text form writes letters in upper case ("m" reads back "M").
    for (int id = 0; id < shortcutActionCount; ++id) {
        // Walking the ids from 0 relies on the ShortcutAction values being contiguous.
        EXPECT_EQ(QKeySequence(restored.value(id)), QKeySequence(shortcutDefaultKey(ShortcutAction(id)))) << id;
    }
}

} // namespace
} // namespace editor
