#pragma once

#include "constants/shortcuts.h"
#include "widgets/keybind_editor.h"

#include <QCoreApplication>

#include <map>

namespace editor::testing {

// Hands the program's keyboard-command table to a key-binding editor the way
// the preferences dialog does, with the given bindings, and builds the tree.
inline void fillFromCommandTable(tamsor::KeybindEditor& keybindEditor,
                                 const std::map<ShortcutAction, QString>& bindings)
{
    QList<tamsor::KeybindEditor::Category> categories;
    for (const ShortcutCategory& category : shortcutCategories) {
        QList<int> ids;
        for (const ShortcutAction action : category.actions)
            ids.append(int(action));
        categories.append({QCoreApplication::translate("shortcuts", category.name), ids});
    }
    QMap<int, QString> names;
    QMap<int, QString> defaults;
    for (int id = 0; id < shortcutActionCount; ++id) {
        names.insert(id, shortcutName(ShortcutAction(id)));
        defaults.insert(id, shortcutDefaultKey(ShortcutAction(id)));
    }
    QMap<int, QString> current;
    for (const auto& [action, key] : bindings)
        current.insert(int(action), key);
    keybindEditor.setActions(categories);
    keybindEditor.setNames(names);
    keybindEditor.setDefaultKeybinds(defaults);
    keybindEditor.setKeybinds(current);
    keybindEditor.updateKeybinds();
}

// The editor's bindings as the preferences store takes them.
inline std::map<ShortcutAction, QString> commandBindings(const tamsor::KeybindEditor& keybindEditor)
{
    std::map<ShortcutAction, QString> result;
    const QMap<int, QString> edited = keybindEditor.keybinds();
    for (auto it = edited.cbegin(); it != edited.cend(); ++it)
        result.emplace(ShortcutAction(it.key()), it.value());
    return result;
}

} // namespace editor::testing
