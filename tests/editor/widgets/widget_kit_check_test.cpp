/*
 * Puts the key-binding editor, the parameter form and the geometry saver into one dialog and walks
 * through them as a user would. Bindings go from Preferences into the editor when the window is
 * built and return when the test writes them back. The form is built from preset JSON, and its
 * values end up as JSON that a script template receives. The steps build on one another, so the
 * stored key must be set before the window exists and the geometry is checked after it closes.
 */
#include "constants/shortcuts.h"
#include "editor/support/memory_credential_store.h"
#include "editor/widgets/command_table_keybinds.h"
#include "preferences/preferences.h"
#include "cell/preset_metadata.h"
#include "script/script_template_expander.h"
#include "support/qt_application.h"
#include "tamsor/widgets/keybind_editor_test_support.h"
#include "tamsor/widgets/widget_test_support.h"
#include "widgets/dialog_geometry_saver.h"
#include "widgets/keybind_editor.h"
#include "widgets/parameter_editor.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace editor {
namespace {

// The "preset.json" of a parametric preset: a row of welding tables.
const char* presetJson = R"({
    "name": "Table row", "author": "test", "version": "1.0",
    "parameters": [
        {"id": "count", "label": "Tables", "type": "integer", "default": 2, "min": 1, "max": 6},
        {"id": "spacing", "label": "Spacing", "type": "real", "default": 1.5, "min": 0.5, "max": 4},
        {"id": "clamps", "label": "Clamps", "type": "boolean", "default": true,
         "choices": [{"value": true, "label": "With clamps"}, {"value": false, "label": "Bare"}]},
        {"id": "notes", "label": "Notes", "type": "string", "default": "row\nof tables", "multiLine": true}
    ]
})";

// A window built from the kit the way the preferences and preset dialogs use it:
// key bindings from the preferences, a parameter form, a remembered geometry.
class KitWindow : public QDialog
{
public:
    explicit KitWindow(Preferences& preferences)
    {
        auto* layout = new QHBoxLayout(this);
        // Adding the widgets to the layout makes the dialog their parent, so it deletes them. The
        // stretch factors share the width 3 to 2.
        layout->addWidget(keybinds, 3);
        layout->addWidget(parameters, 2);
        testing::fillFromCommandTable(*keybinds, preferences.keybinds());
        parameters->setParameters(presetMetadataFromJson(boost::json::parse(presetJson).as_object()).parameters);
        // Sets the size for a first run; it has to precede restore(), or it would override a
        // remembered geometry.
        resize(900, 600);
        (new tamsor::DialogGeometrySaver(this, QStringLiteral("WidgetKitWindow")))->restore();
    }

    tamsor::KeybindEditor* keybinds = new tamsor::KeybindEditor;
    tamsor::ParameterEditor* parameters = new tamsor::ParameterEditor;
};

class WidgetKitCheckTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { rw::test::qtApplication(); }

    // Declared before preferences because the credential store is given its address and must not
    // outlive it.
    QMap<QString, QString> secrets;
    Preferences preferences{std::make_unique<testing::MemoryCredentialStore>(&secrets)};
};

TEST_F(WidgetKitCheckTest, keyBindingsAndAParameterFormWorkAsAUserMeetsThem)
{
    // A key stored earlier shows up; everything else is the table's default.
    std::map<ShortcutAction, QString> stored = resolveKeybinds(QVariant());
    stored[ShortcutAction::Find] = QStringLiteral("F3");
    // The window reads the bindings in its constructor, so they have to be stored before it is
    // created.
    preferences.setKeybinds(stored);

    KitWindow window(preferences);
    ASSERT_TRUE(tamsor::test::showActive(window));
    tamsor::test::KeybindEditorView view(*window.keybinds);
    EXPECT_EQ(int(view.rows().size()), shortcutActionCount);
    EXPECT_EQ(window.keybinds->keybinds().value(int(ShortcutAction::Find)), QStringLiteral("F3"));

    const auto filter = [&](const QString& text) {
        view.filter()->selectAll();
        QTest::keyClicks(view.filter(), text);
    };
    // The edit records a key and takes it as the binding once the user stops typing.
    const auto press = [&](const QString& name) {
        QKeySequenceEdit* edit = view.edit(name);
        ASSERT_NE(edit, nullptr);
        tamsor::test::focus(edit);
        // The spy must exist before the key is pressed. Waiting runs the event loop until the edit
        // reports the end of its recording, for at most 3 seconds; focus stays on the edit, so the
        // binding is taken by timeout.
        QSignalSpy finished(edit, &QKeySequenceEdit::editingFinished);
        QTest::keyClick(edit, Qt::Key_K, Qt::ControlModifier);
        EXPECT_TRUE(finished.wait(3000));
    };
    filter(QStringLiteral("cop"));
    EXPECT_EQ(view.commands(), QStringList({"Copy"}));
    press(QStringLiteral("Copy"));
    filter(QStringLiteral("paste"));
    press(QStringLiteral("Paste"));
    // Both commands now have Ctrl+K, and the mark goes to the one changed last.
    EXPECT_TRUE(tamsor::test::KeybindEditorView::isMarked(view.edit(QStringLiteral("Paste"))));
    EXPECT_EQ(window.keybinds->keybinds().value(int(ShortcutAction::Copy)), QStringLiteral("Ctrl+K"));

    // Find is restored as well, although its F3 came from the preferences and not from typing.
    QTest::mouseClick(view.restoreButton(), Qt::LeftButton);
    const QMap<int, QString> restored = window.keybinds->keybinds();
    EXPECT_EQ(restored.value(int(ShortcutAction::Copy)), QStringLiteral("Ctrl+C"));
    EXPECT_EQ(restored.value(int(ShortcutAction::Paste)), QStringLiteral("Ctrl+V"));
    EXPECT_EQ(restored.value(int(ShortcutAction::Find)), QStringLiteral("Ctrl+F"));
    // Restoring acts on the editor; the preferences receive the keys through this explicit write.
    preferences.setKeybinds(testing::commandBindings(*window.keybinds));
    EXPECT_EQ(preferences.keybinds().at(ShortcutAction::Find), QStringLiteral("Ctrl+F"));

    // The parameter form shows the defaults.
    EXPECT_EQ(boost::json::serialize(window.parameters->values()),
              R"({"clamps":true,"count":2,"notes":"row\nof tables","spacing":1.5E0})");
    // The user raises the count and adds a line to the notes.
    auto* count = window.parameters->findChild<QSpinBox*>();
    // Looking up by type is enough because the preset has one integer parameter, and the real one
    // does not use a QSpinBox. The Up key takes the count from 2 to 3, within its maximum of 6.
    tamsor::test::focus(count);
    QTest::keyClick(count, Qt::Key_Up);
    auto* notes = window.parameters->findChild<QPlainTextEdit*>();
    tamsor::test::focus(notes);
    // Moves to the end so that the new line follows the default text instead of splitting it.
    notes->moveCursor(QTextCursor::End);
    QTest::keyClick(notes, Qt::Key_Return);
    QTest::keyClicks(notes, QStringLiteral("by the wall"));

    // Compared as JSON values, so key order and number format play no part, unlike in the string
    // comparisons before and after.
    const boost::json::object values = window.parameters->values();
    EXPECT_EQ(values, boost::json::parse(R"({"clamps": true, "count": 3, "notes": "row\nof tables\nby the wall",
                                             "spacing": 1.5})"));
    // Exactly what a template of the preset receives.
    tamsor::ScriptTemplateExpander expander;
    // The script prints 1.5 where Boost's serializer wrote 1.5E0 above; the value is the same.
    EXPECT_EQ(expander.expand(QStringLiteral("(function () { return JSON.stringify(parameters); })"), values),
              QStringLiteral(R"({"clamps":true,"count":3,"notes":"row\nof tables\nby the wall","spacing":1.5})"));

    // Closing remembers where the window was, in the test's own settings store.
    window.reject();
    // Checks that an entry exists under the name given to the saver in KitWindow, not what
    // geometry it holds.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("WidgetKitWindow")));
}

} // namespace
} // namespace editor
