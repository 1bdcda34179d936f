#pragma once

#include "actions/edit_mesh_externally.h"
#include "constants/shortcuts.h"
#include "persistence/save_options.h"

#include <QList>
#include <QMenu>

#include <map>

class QAction;
class QShortcut;

namespace editor {

class Document;

// The right-click menu of cell elements, one for the whole program: the world
// tree and the 3D view pop it up, and a main window adds its actions to itself
// so that their keys work anywhere in the window. The actions work on the
// current document. What is shown, enabled and checked is worked out each
// time the menu is about to show and whenever the current document's
// selection changes, so that keys follow the selection they act on.
class UrdfContextMenu : public QMenu
{
    Q_OBJECT

public:
    // Made on first use (GUI thread only); deleted when the application is
    // about to quit, since no widget may outlive the application object.
    static UrdfContextMenu* instance();
    static void destroyInstance();

    // The 22 entries in menu order, without separators.
    QList<QAction*> elementActions() const;

    // What some actions need of the user's preferences, handed down by the application.
    void setMeshEditorSettings(const MeshEditorSettings& settings) { meshEditorSettings_ = settings; }
    void setPresetExport(const QString& presetsFolder, const urdf::SaveOptions& options);

    QAction* collapseAction;
    QAction* collapseMergeAction;
    QAction* selectChildrenAction;
    QAction* editAction;
    QAction* explodeAction;
    QAction* convertAction;
    QAction* sliceAction;
    QAction* mergeAction;
    QAction* createBoundsAction;
    QAction* averageAction;
    QAction* exportPresetAction;
    QAction* renameAction;
    QAction* visibleAction;
    QAction* hideOthersAction;
    QAction* viewSourceAction;
    QAction* cutAction;
    QAction* copyAction;
    QAction* pasteAction;
    QAction* duplicateAction;
    QAction* moveToParentAction;
    QAction* removeEmptyAction;
    QAction* deleteAction;
    QShortcut* visibleShortcut;
    QShortcut* hideOthersShortcut;

public slots:
    void actionAboutToShow();
    // Command bindings as the preferences resolve them; a command without an
    // entry gets no key.
    void updateKeybinds(const std::map<editor::ShortcutAction, QString>& keybinds);

private:
    UrdfContextMenu();
    void follow(Document* document);

    MeshEditorSettings meshEditorSettings_;
    QString presetsFolder_;
    urdf::SaveOptions saveOptions_;
    QMetaObject::Connection selectionConnection_;
};

} // namespace editor
