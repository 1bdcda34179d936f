/*
 * Holds the table of user-changeable keyboard commands and converts between key bindings in memory
 * and the map kept in the settings. The single array of rows feeds three lookup maps at start:
 * display name, default key and stored identifier. resolveKeybinds reads a stored value and fills
 * its gaps from the defaults, and storedKeybinds turns bindings back into a map under the same
 * identifiers. Display names stay source texts in the tables and are translated only when
 * shortcutName is called.
 */
#include "constants/shortcuts.h"

#include <QCoreApplication>

namespace editor {

namespace {

using A = ShortcutAction;

// One command with its texts. The three text members share the type const char*, which lets column
// pick any of them through a pointer to member.
struct ShortcutRow
{
    A action;
    const char* id;
    const char* name;
    const char* defaultKey;
};

// One row for each ShortcutAction value. The second text is the key under which a user's binding
// is saved, so changing it makes resolveKeybinds miss the saved binding and return the default. A
// new action needs a row here and an entry in shortcutCategories.
const ShortcutRow rows[] = {
    {A::Cut, "EDIT_CUT", QT_TRANSLATE_NOOP("shortcuts", "Cut"), "Ctrl+X"},
    {A::Copy, "EDIT_COPY", QT_TRANSLATE_NOOP("shortcuts", "Copy"), "Ctrl+C"},
    {A::Paste, "EDIT_PASTE", QT_TRANSLATE_NOOP("shortcuts", "Paste"), "Ctrl+V"},
    {A::Duplicate, "EDIT_DUPLICATE", QT_TRANSLATE_NOOP("shortcuts", "Duplicate"), "Ctrl+D"},
    {A::MoveToParent, "EDIT_MOVE_PARENT", QT_TRANSLATE_NOOP("shortcuts", "Move to Parent"), "m"},
    {A::Delete, "EDIT_DELETE", QT_TRANSLATE_NOOP("shortcuts", "Delete"), "Del"},
    {A::ToggleVisible, "EDIT_TOGGLE_VISIBLE", QT_TRANSLATE_NOOP("shortcuts", "Toggle Visible"), "h"},
    {A::HideOthers, "EDIT_HIDE_OTHERS", QT_TRANSLATE_NOOP("shortcuts", "Hide Others"), "Shift+H"},
    {A::SelectGroups, "SELECT_GROUPS", QT_TRANSLATE_NOOP("shortcuts", "Select Groups"), "g"},
    {A::SelectLinks, "SELECT_LINKS", QT_TRANSLATE_NOOP("shortcuts", "Select Links"), "l"},
    {A::SelectJoints, "SELECT_JOINTS", QT_TRANSLATE_NOOP("shortcuts", "Select Joints"), "j"},
    {A::SelectBodies, "SELECT_BODIES", QT_TRANSLATE_NOOP("shortcuts", "Select Bodies"), "b"},
    {A::SelectMeshVertices, "SELECT_MESH_VERTICES", QT_TRANSLATE_NOOP("shortcuts", "Select Mesh Vertices"), "v"},
    {A::SelectChildren, "SELECT_CHILDREN", QT_TRANSLATE_NOOP("shortcuts", "Select All Children"), "Ctrl+Down"},
    {A::ToggleTranslate, "MANIP_TOGGLE_TRANSLATE", QT_TRANSLATE_NOOP("shortcuts", "Toggle Translate"), ""},
    {A::ToggleRotate, "MANIP_TOGGLE_ROTATE", QT_TRANSLATE_NOOP("shortcuts", "Toggle Rotate"), ""},
    {A::LocalFrame, "MANIP_LOCAL_FRAME", QT_TRANSLATE_NOOP("shortcuts", "Local Frame"), ""},
    {A::GlobalFrame, "MANIP_GLOBAL_FRAME", QT_TRANSLATE_NOOP("shortcuts", "Global Frame"), ""},
    {A::SetTransformMode, "MANIP_TRANSFORM_MODE", QT_TRANSLATE_NOOP("shortcuts", "Set Transform Mode"), ""},
    {A::ImportPreset, "CELL_IMPORT_PRESET", QT_TRANSLATE_NOOP("shortcuts", "Import Preset"), ""},
    {A::ConfigureModel, "CELL_CONFIGURE_MODEL", QT_TRANSLATE_NOOP("shortcuts", "Configure Model"), ""},
    {A::OpenInTamsor, "CELL_OPEN_IN_TAMSOR", QT_TRANSLATE_NOOP("shortcuts", "Open in Tamsor"), ""},
    {A::AddElement, "ADD_ELEMENT", QT_TRANSLATE_NOOP("shortcuts", "Add Element"), "Alt+A"},
    {A::CreateBounds, "LINK_CREATE_BOUNDS", QT_TRANSLATE_NOOP("shortcuts", "Create Bounds"), "Ctrl+Shift+B"},
    {A::CollapseLink, "LINK_COLLAPSE", QT_TRANSLATE_NOOP("shortcuts", "Collapse Link"), ""},
    {A::CollapseLinkAndMerge, "LINK_COLLAPSE_MERGE", QT_TRANSLATE_NOOP("shortcuts", "Collapse Link and Merge"), ""},
    {A::SetJointType, "JOINT_SET_TYPE", QT_TRANSLATE_NOOP("shortcuts", "Set Joint Type"), ""},
    {A::ResetJointAngle, "JOINT_DEFAULT_POSE", QT_TRANSLATE_NOOP("shortcuts", "Reset Joint Angle"), ""},
    {A::ExpandCurrent, "NAV_EXPAND", QT_TRANSLATE_NOOP("shortcuts", "Expand Current"), ""},
    {A::ToggleShowBodies, "NAV_SHOW_BODIES", QT_TRANSLATE_NOOP("shortcuts", "Toggle Show Bodies"), ""},
    {A::ToggleHideFixedLinks, "NAV_SHOW_FIXED", QT_TRANSLATE_NOOP("shortcuts", "Toggle Hide Fixed Links"), ""},
    {A::Find, "NAV_FIND", QT_TRANSLATE_NOOP("shortcuts", "Find"), "Ctrl+F"},
    {A::ToggleCollisionBodies, "VIEW_TOGGLE_COLLISION",
     QT_TRANSLATE_NOOP("shortcuts", "Toggle Collision Bodies Visible"), ""},
    {A::ToggleVisualBodies, "VIEW_TOGGLE_VISUAL", QT_TRANSLATE_NOOP("shortcuts", "Toggle Visual Bodies Visible"), ""},
    {A::ToggleGrid, "VIEW_TOGGLE_GRID", QT_TRANSLATE_NOOP("shortcuts", "Toggle Grid"), ""},
    {A::ToggleKinematicsView, "VIEW_TOGGLE_KINEMATICS", QT_TRANSLATE_NOOP("shortcuts", "Toggle Kinematics View"), ""},
    {A::AnalyseCollision, "TOOL_ANALYSE_COLLISION", QT_TRANSLATE_NOOP("shortcuts", "Analyse Collision"), ""},
    {A::ShowReachability, "TOOL_SHOW_REACHABILITY", QT_TRANSLATE_NOOP("shortcuts", "Show Reachability"), ""},
};

// Builds a map from action to the chosen text of each row. emplace keeps the first entry, so a
// second row for the same action would have no effect.
std::map<A, const char*> column(const char* ShortcutRow::*member)
{
    std::map<A, const char*> result;
    for (const ShortcutRow& row : rows)
        result.emplace(row.action, row.*member);
    return result;
}

QString lookup(const std::map<A, const char*>& table, A action)
{
    const auto found = table.find(action);
    return found == table.end() ? QString() : QString::fromUtf8(found->second);
}

} // namespace

// These maps are filled during static initialisation, so a global in another source file must not
// read them from its own initialiser, where they may still be empty.
const std::map<ShortcutAction, const char*> shortcutNames = column(&ShortcutRow::name);
const std::map<ShortcutAction, const char*> shortcutDefaultKeys = column(&ShortcutRow::defaultKey);
const std::map<ShortcutAction, const char*> shortcutIds = column(&ShortcutRow::id);

// The order inside a category is independent of the enum and of the rows: ToggleTranslate comes
// last under Manipulation although its value is the lowest there.
const std::vector<ShortcutCategory> shortcutCategories = {
    {QT_TRANSLATE_NOOP("shortcuts", "Editing"),
     {A::Cut, A::Copy, A::Paste, A::Duplicate, A::MoveToParent, A::Delete, A::ToggleVisible, A::HideOthers}},
    {QT_TRANSLATE_NOOP("shortcuts", "Selection"),
     {A::SelectGroups, A::SelectLinks, A::SelectJoints, A::SelectBodies, A::SelectMeshVertices, A::SelectChildren}},
    {QT_TRANSLATE_NOOP("shortcuts", "Manipulation"),
     {A::ToggleRotate, A::LocalFrame, A::GlobalFrame, A::SetTransformMode, A::ToggleTranslate}},
    {QT_TRANSLATE_NOOP("shortcuts", "Adding Elements"), {A::AddElement}},
    {QT_TRANSLATE_NOOP("shortcuts", "Cell Management"), {A::ConfigureModel, A::ImportPreset, A::OpenInTamsor}},
    {QT_TRANSLATE_NOOP("shortcuts", "Link/Joint Operations"),
     {A::CreateBounds, A::CollapseLink, A::CollapseLinkAndMerge, A::ResetJointAngle, A::SetJointType}},
    {QT_TRANSLATE_NOOP("shortcuts", "Navigation"),
     {A::ExpandCurrent, A::Find, A::ToggleShowBodies, A::ToggleHideFixedLinks}},
    {QT_TRANSLATE_NOOP("shortcuts", "Viewport Display"),
     {A::ToggleCollisionBodies, A::ToggleGrid, A::ToggleKinematicsView, A::ToggleVisualBodies}},
    {QT_TRANSLATE_NOOP("shortcuts", "Special Tools"), {A::AnalyseCollision, A::ShowReachability}},
};

// Translates on each call, so the result follows the translator installed at that moment. It does
// not go through lookup because translate needs the untranslated source text.
QString shortcutName(ShortcutAction action)
{
    const auto found = shortcutNames.find(action);
    return found == shortcutNames.end() ? QString() : QCoreApplication::translate("shortcuts", found->second);
}

QString shortcutDefaultKey(ShortcutAction action)
{
    return lookup(shortcutDefaultKeys, action);
}

QString shortcutId(ShortcutAction action)
{
    return lookup(shortcutIds, action);
}

// Returns an entry for every command in shortcutIds, whatever was stored. With a stored map of
// "EDIT_CUT" to "" and "EDIT_COPY" to "Ctrl+K", Cut gets no key, Copy gets Ctrl+K and Paste falls
// back to Ctrl+V.
std::map<ShortcutAction, QString> resolveKeybinds(const QVariant& stored)
{
    const QVariantMap map = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    std::map<ShortcutAction, QString> result;
    // Walking the known identifiers instead of the stored map is what drops stored entries that
    // name no command.
    for (const auto& [action, id] : shortcutIds) {
        const auto found = map.constFind(QString::fromUtf8(id));
        result.emplace(action, found != map.constEnd() ? found->toString() : shortcutDefaultKey(action));
    }
    return result;
}

// A binding equal to its default is written like any other, so resolveKeybinds later takes it as
// stored text and a changed default would not reach it.
QVariantMap storedKeybinds(const std::map<ShortcutAction, QString>& keybinds)
{
    QVariantMap result;
    for (const auto& [action, text] : keybinds) {
        const QString id = shortcutId(action);
        // An action without an identifier would otherwise be saved under an empty key, where
        // several such actions would overwrite each other.
        if (!id.isEmpty())
            result.insert(id, text);
    }
    return result;
}

} // namespace editor
