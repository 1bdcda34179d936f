#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <map>
#include <vector>

namespace editor {

// The keyboard commands whose keys the user can change. The value is the
// command's identity everywhere, also as a plain int in the key-binding editor.
enum class ShortcutAction : std::int32_t
{
    Cut = 0,
    Copy = 1,
    Paste = 2,
    Duplicate = 3,
    MoveToParent = 4,
    Delete = 5,
    ToggleVisible = 6,
    HideOthers = 7,
    SelectGroups = 8,
    SelectLinks = 9,
    SelectJoints = 10,
    SelectBodies = 11,
    SelectMeshVertices = 12,
    SelectChildren = 13,
    ToggleTranslate = 14,
    ToggleRotate = 15,
    LocalFrame = 16,
    GlobalFrame = 17,
    SetTransformMode = 18,
    ImportPreset = 19,
    ConfigureModel = 20,
    OpenInTamsor = 21,
    AddElement = 22,
    CreateBounds = 23,
    CollapseLink = 24,
    CollapseLinkAndMerge = 25,
    SetJointType = 26,
    ResetJointAngle = 27,
    ExpandCurrent = 28,
    ToggleShowBodies = 29,
    ToggleHideFixedLinks = 30,
    Find = 31,
    ToggleCollisionBodies = 32,
    ToggleVisualBodies = 33,
    ToggleGrid = 34,
    ToggleKinematicsView = 35,
    AnalyseCollision = 36,
    ShowReachability = 37,
};

inline constexpr int shortcutActionCount = 38;

// Display names: source texts of the translation context "shortcuts".
extern const std::map<ShortcutAction, const char*> shortcutNames;
// Default key sequences in textual form ("Ctrl+Shift+B", "Del", "m"); empty
// when the command has no default key.
extern const std::map<ShortcutAction, const char*> shortcutDefaultKeys;
// The identifier under which a command's binding is stored.
extern const std::map<ShortcutAction, const char*> shortcutIds;

struct ShortcutCategory
{
    const char* name;                    // source text of the translation context "shortcuts"
    std::vector<ShortcutAction> actions; // in display order
};

// The categories in display order; each command belongs to exactly one.
extern const std::vector<ShortcutCategory> shortcutCategories;

// Lookups that yield an empty string for a command missing from a table.
QString shortcutName(ShortcutAction action); // translated
QString shortcutDefaultKey(ShortcutAction action);
QString shortcutId(ShortcutAction action);

// Bindings resolved against the stored value of "Rigwright/keybinds": a
// command stored under its identifier takes the stored text, even an empty one
// (the user removed its key); any other command takes its default. Stored
// identifiers that name no command are ignored, and a value that is not a
// string-keyed map counts as empty.
std::map<ShortcutAction, QString> resolveKeybinds(const QVariant& stored);

// The value to store for the given bindings: exactly their entries, keyed by
// identifier. Identifiers of earlier values that are not among them disappear.
QVariantMap storedKeybinds(const std::map<ShortcutAction, QString>& keybinds);

} // namespace editor
