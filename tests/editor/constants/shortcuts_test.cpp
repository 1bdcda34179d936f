/*
 * Checks the shortcut tables and the way stored key bindings are laid over their defaults. The
 * table tests walk the action values from 0 up to shortcutActionCount and look up name, id and
 * default key for them. The store tests write a map from command id to key text into a settings
 * file, read it back through resolveKeybinds and compare the result with the defaults. The last
 * test looks at the settings keys themselves.
 */
#include "constants/editor_settings_keys.h"
#include "constants/shortcuts.h"

#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

namespace editor {
namespace {

using A = ShortcutAction;

TEST(ShortcutTablesTest, everyCommandHasOneEntryInEachTable)
{
    ASSERT_EQ(shortcutNames.size(), 38u);
    ASSERT_EQ(shortcutDefaultKeys.size(), 38u);
    ASSERT_EQ(shortcutIds.size(), 38u);
    std::set<QString> ids;
    // Accepts capital words joined by single underscores: "NAV_FIND" matches, while "edit_copy"
    // and "NAV__FIND" do not.
    const QRegularExpression idForm(QStringLiteral("^[A-Z]+(_[A-Z]+)*$"));
    // The cast relies on the actions being numbered from 0 without gaps.
    for (int value = 0; value < shortcutActionCount; ++value) {
        const auto action = static_cast<A>(value);
        EXPECT_FALSE(shortcutName(action).isEmpty()) << value;
        EXPECT_TRUE(idForm.match(shortcutId(action)).hasMatch()) << value;
        ids.insert(shortcutId(action));
    }
    // Two commands with the same id would collapse in the set and leave fewer than 38.
    EXPECT_EQ(ids.size(), 38u);
    // Values just past either end, 38 and -1, give an empty text instead of an entry.
    EXPECT_TRUE(shortcutName(static_cast<A>(38)).isEmpty());
    EXPECT_TRUE(shortcutId(static_cast<A>(-1)).isEmpty());
}

TEST(ShortcutTablesTest, tablesHoldTheFixedTexts)
{
    // An empty last column means that the command has no default key.
    const std::tuple<A, const char*, const char*, const char*> cases[] = {
        {A::Copy, "EDIT_COPY", "Copy", "Ctrl+C"},
        {A::MoveToParent, "EDIT_MOVE_PARENT", "Move to Parent", "m"},
        {A::Delete, "EDIT_DELETE", "Delete", "Del"},
        {A::SelectChildren, "SELECT_CHILDREN", "Select All Children", "Ctrl+Down"},
        {A::ToggleTranslate, "MANIP_TOGGLE_TRANSLATE", "Toggle Translate", ""},
        {A::CreateBounds, "LINK_CREATE_BOUNDS", "Create Bounds", "Ctrl+Shift+B"},
        {A::ResetJointAngle, "JOINT_DEFAULT_POSE", "Reset Joint Angle", ""},
        {A::ToggleHideFixedLinks, "NAV_SHOW_FIXED", "Toggle Hide Fixed Links", ""},
        {A::ShowReachability, "TOOL_SHOW_REACHABILITY", "Show Reachability", ""},
    };
    for (const auto& [action, id, name, key] : cases) {
        EXPECT_EQ(shortcutId(action), QLatin1String(id));
        EXPECT_EQ(shortcutName(action), QLatin1String(name));
        EXPECT_EQ(shortcutDefaultKey(action), QLatin1String(key));
    }
}

TEST(ShortcutTablesTest, categoriesCoverEveryCommandOnceInDisplayOrder)
{
    ASSERT_EQ(shortcutCategories.size(), 9u);
    // A multiset keeps repeats, so a command listed in two categories shows up with a count of 2
    // below.
    std::multiset<A> seen;
    for (const ShortcutCategory& category : shortcutCategories)
        seen.insert(category.actions.begin(), category.actions.end());
    EXPECT_EQ(seen.size(), 38u);
    for (int value = 0; value < shortcutActionCount; ++value)
        EXPECT_EQ(seen.count(static_cast<A>(value)), 1u) << value;

    // The positions are part of the check, as the order of the categories is the order of display.
    EXPECT_STREQ(shortcutCategories[2].name, "Manipulation");
    EXPECT_EQ(shortcutCategories[2].actions.back(), A::ToggleTranslate);
    EXPECT_EQ(shortcutCategories[4].actions, (std::vector<A>{A::ConfigureModel, A::ImportPreset, A::OpenInTamsor}));
    EXPECT_STREQ(shortcutCategories[5].name, "Link/Joint Operations");
    EXPECT_EQ(shortcutCategories[7].actions.back(), A::ToggleVisualBodies);
}

// Bindings go through a real settings store in a temporary folder, as the
// preferences store keeps them.
class KeybindsStoreTest : public ::testing::Test
{
protected:
    // Each call makes a new QSettings on the same path. QSettings cannot be copied, so the object
    // has to be returned directly as a temporary.
    QSettings store() { return QSettings(dir_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat); }

    // With nothing stored, value() gives an invalid QVariant, and resolveKeybinds has to cope with
    // that.
    std::map<A, QString> readBack() { return resolveKeybinds(store().value(settings::keybinds)); }

    void write(const QVariant& value)
    {
        QSettings s = store();
        s.setValue(settings::keybinds, value);
        s.sync();
    }

    // Every test gets its own fixture and so its own folder, which is deleted with it; no binding
    // carries over to the next test.
    QTemporaryDir dir_;
};

TEST_F(KeybindsStoreTest, nothingStoredGivesEveryDefault)
{
    const auto resolved = readBack();
    ASSERT_EQ(resolved.size(), 38u);
    for (const auto& [action, text] : resolved)
        EXPECT_EQ(text, shortcutDefaultKey(action));
    EXPECT_EQ(resolved.at(A::Copy), QLatin1String("Ctrl+C"));
    EXPECT_EQ(resolved.at(A::MoveToParent), QLatin1String("m"));
    EXPECT_TRUE(resolved.at(A::ToggleTranslate).isEmpty());
}

TEST_F(KeybindsStoreTest, storedEmptyBindingRemovesTheKey)
{
    // An entry with an empty text differs from a missing entry: Delete loses its key, while Cut,
    // which has no entry, keeps "Ctrl+X".
    write(QVariantMap{{QStringLiteral("EDIT_DELETE"), QString()}});
    const auto resolved = readBack();
    EXPECT_TRUE(resolved.at(A::Delete).isEmpty());
    EXPECT_EQ(resolved.at(A::Cut), QLatin1String("Ctrl+X"));
}

TEST_F(KeybindsStoreTest, storedBindingChangesOnlyItsCommandAndUnknownIdsAreIgnored)
{
    // One known id, one unknown id, and one known id in the wrong case. The last shows that ids
    // match case-sensitively, as Copy has to keep its default.
    write(QVariantMap{{QStringLiteral("NAV_FIND"), QStringLiteral("Ctrl+Shift+F")},
                      {QStringLiteral("NOT_A_COMMAND"), QStringLiteral("Ctrl+Q")},
                      {QStringLiteral("edit_copy"), QStringLiteral("F2")}});
    const auto resolved = readBack();
    ASSERT_EQ(resolved.size(), 38u);
    for (const auto& [action, text] : resolved) {
        if (action == A::Find)
            EXPECT_EQ(text, QLatin1String("Ctrl+Shift+F"));
        else
            EXPECT_EQ(text, shortcutDefaultKey(action)) << shortcutId(action).toStdString();
    }
}

TEST_F(KeybindsStoreTest, valueThatIsNotAMapGivesTheDefaults)
{
    // A string, a number and a list, none of which converts to a map of bindings.
    for (const QVariant& value :
         {QVariant(QStringLiteral("EDIT_COPY=F2")), QVariant(7), QVariant(QStringList{QStringLiteral("EDIT_COPY")})}) {
        write(value);
        EXPECT_EQ(readBack().at(A::Copy), QLatin1String("Ctrl+C"));
    }
}

TEST_F(KeybindsStoreTest, storingWritesExactlyTheGivenEntries)
{
    write(QVariantMap{{QStringLiteral("NAV_FIND"), QStringLiteral("F3")},
                      {QStringLiteral("OLD_ID"), QStringLiteral("F4")}});
    // The new map replaces the old one as a whole, so Find loses "F3" and returns to "Ctrl+F".
    // Copy is written although its text equals the default.
    write(storedKeybinds({{A::Copy, QStringLiteral("Ctrl+C")}, {A::Paste, QString()}}));

    const QVariantMap stored = store().value(settings::keybinds).toMap();
    // QVariantMap keeps its keys sorted, which makes the expected order fixed.
    EXPECT_EQ(stored.keys(), (QStringList{QStringLiteral("EDIT_COPY"), QStringLiteral("EDIT_PASTE")}));
    const auto resolved = readBack();
    EXPECT_TRUE(resolved.at(A::Paste).isEmpty());
    EXPECT_EQ(resolved.at(A::Find), QLatin1String("Ctrl+F"));
}

TEST_F(KeybindsStoreTest, resolvedBindingsSurviveARoundTrip)
{
    // Starts from the full set of defaults, then changes one key and removes another, so all three
    // kinds of entry make the trip.
    auto bindings = resolveKeybinds(QVariant());
    bindings[A::Cut] = QStringLiteral("Ctrl+Alt+X");
    bindings[A::Delete] = QString();
    write(storedKeybinds(bindings));
    EXPECT_EQ(readBack(), bindings);
}

TEST(SettingsKeysTest, keysAreDistinctAndThePassphraseIsNeverOne)
{
    const QStringList& keys = settings::allKeys();
    // The set drops repeats, so equal sizes mean that no key occurs twice.
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()).size(), static_cast<std::size_t>(keys.size()));
    EXPECT_FALSE(keys.contains(credentials::privateKeyPassphrase));
    EXPECT_EQ(settings::mainWindowView, QLatin1String("EditorMainWindow/view"));
    // The next two keys differ in "Bounding" against "Bound" and are separate entries.
    EXPECT_EQ(settings::boundingBoxDialogGeometry, QLatin1String("BoundingBoxDialog"));
    EXPECT_EQ(settings::boundBoxDialogGroup, QLatin1String("BoundBoxDialog"));
}

} // namespace
} // namespace editor
