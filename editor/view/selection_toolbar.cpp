/*
 * Builds a toolbar of five mutually exclusive selection actions and reports the checked one as a
 * Mode number. An action's position in the action group is its mode number, so mode() looks up the
 * checked action's index and setMode() uses its argument as an index. A user's choice arrives
 * through the group's triggered signal, a choice by code through setMode(), and both end in
 * modeChanged. Shortcuts come from a map keyed by command, first filled with the defaults.
 */
#include "view/selection_toolbar.h"

#include "icons/icons.h"

#include <QAction>
#include <QActionGroup>
#include <QKeySequence>

namespace editor {

std::map<ShortcutAction, QString> defaultKeybinds()
{
    std::map<ShortcutAction, QString> result;
    for (const auto& [action, key] : shortcutDefaultKeys)
        result[action] = QString::fromUtf8(key);
    return result;
}

SelectionToolbar::SelectionToolbar(QWidget* parent) : QToolBar(tr("Selection"), parent)
{
    group = new QActionGroup(this);
    group->setExclusive(true);
    combinedAction = addAction(tamsor::icon(tamsor::Icon::SelectDefault), tr("Select"));
    linksAction = addAction(tamsor::icon(tamsor::Icon::SelectLink), tr("Select links"));
    jointsAction = addAction(tamsor::icon(tamsor::Icon::SelectJoint), tr("Select joints"));
    bodiesAction = addAction(tamsor::icon(tamsor::Icon::SelectBody), tr("Select bodies"));
    addSeparator();
    meshVerticesAction = addAction(tamsor::icon(tamsor::Icon::SelectVertex), tr("Select mesh vertices"));

    combinedAction->setToolTip(
        tr("<b>Selection Mode</b><br><em>Combined (<b>G</b>)</em><p>Selects the group, body, joint and link "
           "corresponding to the highlighted element. The active element in the property inspector is based on "
           "what was last selected.</p>"));
    linksAction->setToolTip(
        tr("<b>Selection Mode</b><br><em>Links (<b>L</b>)</em><p>Select links, the connections between joints</p>"));
    jointsAction->setToolTip(
        tr("<b>Selection Mode</b><br><em>Joints (<b>J</b>)</em><p>Select joints, which position links</p>"));
    bodiesAction->setToolTip(tr("<b>Selection Mode</b><br><em>Bodies (<b>B</b>)</em><p>Select bodies, the visual or "
                                "collision information attached to a link</p>"));
    meshVerticesAction->setToolTip(
        tr("<b>Selection Mode</b><br><em>Mesh vertices (<b>V</b>)</em><p>Select vertices, the individual points on a "
           "body. These can be used to extract positions or to produce collision bounds</p>"));
    // The order here must match the Mode enumerators, because the group's list is indexed by mode
    // number: linksAction is added second, gets index 1 and so means Links.
    for (QAction* action : {combinedAction, linksAction, jointsAction, bodiesAction, meshVerticesAction}) {
        action->setCheckable(true);
        group->addAction(action);
    }
    combinedAction->setChecked(true);
    setKeybinds(defaultKeybinds());
    // A click or a shortcut emits triggered, but setChecked() does not, which is why setMode() has
    // to emit modeChanged itself.
    connect(group, &QActionGroup::triggered, this, [this] { emit modeChanged(mode()); });
}

SelectionToolbar::Mode SelectionToolbar::mode() const
{
    const QList<QAction*> actions = group->actions();
    const int index = int(actions.indexOf(group->checkedAction()));
    // indexOf() gives -1 when no action is checked, and that counts as Combined.
    return Mode(index < 0 ? 0 : index);
}

void SelectionToolbar::setMode(int mode)
{
    if (mode < 0 || mode > 4)
        mode = 0;
    group->actions().at(mode)->setChecked(true);
    emit modeChanged(this->mode());
}

void SelectionToolbar::setKeybinds(const std::map<ShortcutAction, QString>& keybinds)
{
    const std::pair<ShortcutAction, QAction*> commands[] = {
        {ShortcutAction::SelectGroups, combinedAction},
        {ShortcutAction::SelectLinks, linksAction},
        {ShortcutAction::SelectJoints, jointsAction},
        {ShortcutAction::SelectBodies, bodiesAction},
        {ShortcutAction::SelectMeshVertices, meshVerticesAction},
    };
    for (const auto& [command, action] : commands) {
        auto it = keybinds.find(command);
        const QString text = it == keybinds.end() ? QString() : it->second;
        // A command missing from the map gives an empty key sequence, which also clears a shortcut
        // set by an earlier call.
        action->setShortcut(QKeySequence::fromString(text, QKeySequence::NativeText));
    }
    // The keys work while the focus is anywhere in the toolbar's window.
    for (QAction* action : actions())
        action->setShortcutContext(Qt::WindowShortcut);
}

} // namespace editor

#include "moc_selection_toolbar.cpp"
