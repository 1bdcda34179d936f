/*
 * Builds one shared popup menu of actions on cell elements and keeps its entries in step with the
 * current document. The constructor makes the entries, ties them to the functions that do the
 * work, sets their keys and then starts following the current document. A new selection, a change
 * of document and the menu being about to open all lead to actionAboutToShow, which works out
 * again what is visible, enabled and checked. Triggering an entry calls its function with no
 * further check here, so that refresh is what keeps unsuitable entries off.
 */
#include "panels/urdf_context_menu.h"

#include "actions/current_document.h"
#include "actions/delete_selection.h"
#include "actions/element_actions.h"
#include "actions/element_clipboard.h"
#include "actions/link_collapsing.h"
#include "actions/measurement_averaging.h"
#include "actions/preset_export.h"
#include "actions/rename_elements.h"
#include "actions/restructuring.h"

#include "document/document.h"
#include "models/view_state.h"

#include "cell/group.h"

#include "icons/icons.h"

#include <QApplication>
#include <QPointer>
#include <QShortcut>
#include <QThread>

#include <optional>

namespace editor {

namespace {

// The pointer clears itself when the menu is deleted, whoever deletes it, so null reliably means
// that there is no menu. It does not own the menu.
QPointer<UrdfContextMenu>& menuInstance()
{
    static QPointer<UrdfContextMenu> menu;
    return menu;
}

// No open document counts as an empty selection, so callers need no null check of their own.
bool selectionEmpty()
{
    const Document* document = currentDocument();
    return !document || document->viewState().selection().isEmpty();
}

} // namespace

// After destroyInstance the pointer is null again, so a later call builds a new menu and connects
// it afresh.
UrdfContextMenu* UrdfContextMenu::instance()
{
    Q_ASSERT(QThread::currentThread() == qApp->thread());
    QPointer<UrdfContextMenu>& menu = menuInstance();
    if (!menu) {
        menu = new UrdfContextMenu();
        // The menu is the context object of this connection although the slot is static: the
        // connection goes away with the menu, and a menu made later does not add a second one.
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, menu, &UrdfContextMenu::destroyInstance);
    }
    return menu;
}

void UrdfContextMenu::destroyInstance()
{
    // Deleting null does nothing, so a call without a menu, or a second call, has no effect.
    delete menuInstance().data();
}

// The order matters: updateKeybinds and follow use the action pointers, so they come after all
// entries have been made.
UrdfContextMenu::UrdfContextMenu()
{
    visibleShortcut = new QShortcut(this);
    visibleShortcut->setContext(Qt::WindowShortcut);
    hideOthersShortcut = new QShortcut(this);
    hideOthersShortcut->setContext(Qt::WindowShortcut);

    // The parent only gives the action an owner; it appears in the menu through the addActions
    // calls below.
    const auto make = [this](const QString& text, std::optional<tamsor::Icon> icon = std::nullopt) {
        auto* action = new QAction(text, this);
        if (icon)
            action->setIcon(tamsor::icon(*icon));
        return action;
    };
    selectChildrenAction = make(tr("Select all children"));
    collapseAction = make(tr("Collapse"));
    collapseMergeAction = make(tr("Collapse and Merge"));
    explodeAction = make(tr("Explode Meshes"), tamsor::Icon::Explode);
    mergeAction = make(tr("Merge Meshes"));
    editAction = make(tr("&Edit..."));
    convertAction = make(tr("Convert to Mesh"), tamsor::Icon::GeometryMesh);
    sliceAction = make(tr("Slice"), tamsor::Icon::ClipSplitter);
    createBoundsAction = make(tr("Create Bounds"));
    averageAction = make(tr("Average Measurements"), tamsor::Icon::AveragePoint);
    visibleAction = make(tr("Visible"), tamsor::Icon::Eye);
    hideOthersAction = make(tr("Hide everything else"));
    renameAction = make(tr("Bulk &Rename"), tamsor::Icon::PageEdit);
    cutAction = make(tr("Cut"), tamsor::Icon::Cut);
    copyAction = make(tr("Copy"), tamsor::Icon::PageCopy);
    pasteAction = make(tr("Paste"), tamsor::Icon::PagePaste);
    duplicateAction = make(tr("Duplicate"));
    moveToParentAction = make(tr("&Move to Parent..."));
    exportPresetAction = make(tr("Export as Preset"));
    viewSourceAction = make(tr("View URDF Source"), tamsor::Icon::PageEdit);
    removeEmptyAction = make(tr("Remove Empty Items"));
    deleteAction = make(tr("Delete"), tamsor::Icon::Cross);
    // Only a checkable action emits toggled, which the handlers of these two entries rely on.
    visibleAction->setCheckable(true);
    hideOthersAction->setCheckable(true);

    // The order of these calls is the order on screen and the order elementActions returns.
    addActions({selectChildrenAction, collapseAction, collapseMergeAction, explodeAction, mergeAction, editAction});
    addSeparator();
    addActions({convertAction, sliceAction, createBoundsAction, averageAction});
    addSeparator();
    addActions({visibleAction, hideOthersAction, renameAction, cutAction, copyAction, pasteAction, duplicateAction,
                moveToParentAction});
    addSeparator();
    addActions({exportPresetAction, viewSourceAction, removeEmptyAction, deleteAction});

    // These 18 entries call a function without arguments. The other four are connected one by one
    // below: two need stored preferences and two pass on their checked state.
    const std::pair<QAction*, void (*)()> plain[] = {{selectChildrenAction, &selectChildren},
                                                     {collapseAction, &collapseSelectedLinks},
                                                     {collapseMergeAction, &collapseLinksMerging},
                                                     {explodeAction, &explodeMeshes},
                                                     {mergeAction, &mergeBodies},
                                                     {convertAction, &convertShapesToMeshes},
                                                     {sliceAction, &showSliceMeshDialog},
                                                     {createBoundsAction, &showBoundingBoxDialog},
                                                     {averageAction, &averageMeasurements},
                                                     {renameAction, &renameElements},
                                                     {cutAction, &cutElements},
                                                     {copyAction, &copyElements},
                                                     {pasteAction, &pasteElements},
                                                     {duplicateAction, &duplicateElements},
                                                     {moveToParentAction, &moveSelectionToParent},
                                                     {viewSourceAction, &showCodeDialog},
                                                     {removeEmptyAction, &removeEmptyItems},
                                                     {deleteAction, &deleteSelection}};
    // The lambda takes no parameter, so the checked flag that triggered carries is dropped.
    for (const auto& [action, function] : plain)
        connect(action, &QAction::triggered, this, [function = function] { function(); });
    // Captures the menu and not the settings, so the values read are those in force when the entry
    // is triggered, not those at construction.
    connect(editAction, &QAction::triggered, this, [this] { editMeshExternally(meshEditorSettings_); });
    connect(exportPresetAction, &QAction::triggered, this,
            [this] { saveSelectionAsPreset(presetsFolder_, saveOptions_); });
    // The toggled signal comes from clicks and keys but also from setChecked in code, which is why
    // actionAboutToShow blocks signals while it sets the check marks.
    connect(visibleAction, &QAction::toggled, this, [](bool checked) { setSelectionVisible(checked); });
    connect(hideOthersAction, &QAction::toggled, this, [](bool checked) { hideOthers(checked); });
    // The shortcuts flip the action instead of calling the function, so the check mark and the
    // effect stay together.
    connect(visibleShortcut, &QShortcut::activated, visibleAction, &QAction::toggle);
    connect(hideOthersShortcut, &QShortcut::activated, hideOthersAction, &QAction::toggle);
    connect(this, &QMenu::aboutToShow, this, &UrdfContextMenu::actionAboutToShow);

    updateKeybinds(resolveKeybinds(QVariant()));
    connect(&currentDocumentNotifier(), &CurrentDocumentNotifier::changed, this, &UrdfContextMenu::follow);
    // The notifier reports only later changes, so the document that is already current has to be
    // picked up here.
    follow(currentDocument());
}

void UrdfContextMenu::follow(Document* document)
{
    // Drops the previous document's connection first, otherwise its selection changes would go on
    // refreshing the menu. On the first call the connection is still empty and this does nothing.
    disconnect(selectionConnection_);
    // A disabled or hidden action's key does nothing: states left from the
    // last showing would keep keys off for a selection they suit.
    if (document)
        selectionConnection_ =
            connect(&document->viewState(), &ViewState::selectionChanged, this, &UrdfContextMenu::actionAboutToShow);
    actionAboutToShow();
}

QList<QAction*> UrdfContextMenu::elementActions() const
{
    QList<QAction*> result;
    for (QAction* action : actions()) {
        // The menu keeps its separators as actions too: of 6 + 4 + 8 + 4 entries and 3 separators,
        // 22 are returned.
        if (!action->isSeparator())
            result.append(action);
    }
    return result;
}

void UrdfContextMenu::setPresetExport(const QString& presetsFolder, const urdf::SaveOptions& options)
{
    presetsFolder_ = presetsFolder;
    saveOptions_ = options;
}

// Entries for particular kinds of elements are hidden when they do not apply, while the general
// ones stay in place and are greyed out.
void UrdfContextMenu::actionAboutToShow()
{
    const Document* document = currentDocument();
    const bool empty = selectionEmpty();
    // Entries that act on kinds of elements stay hidden while nothing is
    // selected that they could act on.
    collapseAction->setVisible(document && selectionIsOnlyLinks());
    collapseMergeAction->setVisible(document && selectionIsOnlyLinks());
    selectChildrenAction->setVisible(canSelectChildren());
    convertAction->setVisible(!empty && canConvertShapesToMeshes());
    sliceAction->setVisible(hasElementDialog(ElementDialog::Slice) && canSliceMesh());
    explodeAction->setVisible(!empty && canExplodeMeshes());
    editAction->setVisible(!empty && canEditMeshExternally());
    mergeAction->setVisible(canMergeBodies());
    // Asks for a document but not for a selection, so this entry can show with nothing selected.
    createBoundsAction->setVisible(hasElementDialog(ElementDialog::CreateBounds) && hasDocument());
    averageAction->setVisible(canAverageMeasurements());
    exportPresetAction->setVisible(canSaveSelectionAsPreset());

    // Setting the check marks below would otherwise emit toggled and change the visibility of
    // elements merely because the menu opened or the selection moved. The earlier blocking state
    // is kept and put back afterwards.
    const bool visibleBlocked = visibleAction->blockSignals(true);
    const bool hideBlocked = hideOthersAction->blockSignals(true);
    visibleAction->setChecked(isSelectionVisible());
    hideOthersAction->setChecked(isHidingOthers());
    visibleAction->blockSignals(visibleBlocked);
    hideOthersAction->blockSignals(hideBlocked);

    renameAction->setEnabled(canRenameElements());
    visibleAction->setEnabled(canSetSelectionVisible());
    hideOthersAction->setEnabled(canActOnSelection());
    viewSourceAction->setEnabled(canShowCode());
    cutAction->setEnabled(canCopyElements());
    copyAction->setEnabled(canCopyElements());
    // Filled in by canPasteElements. A reason "x" makes the entry read "Paste (x)"; an empty one
    // brings back the plain text, so an old reason does not linger.
    QString reason;
    pasteAction->setEnabled(canPasteElements(reason));
    duplicateAction->setEnabled(canDuplicateElements());
    moveToParentAction->setEnabled(canActOnSelection());
    removeEmptyAction->setEnabled(canRemoveEmptyItems());
    deleteAction->setEnabled(canDeleteSelection());
    pasteAction->setText(reason.isEmpty() ? tr("Paste") : tr("Paste (%1)").arg(reason));
}

void UrdfContextMenu::updateKeybinds(const std::map<ShortcutAction, QString>& keybinds)
{
    // A command without an entry yields an empty key sequence, which also removes a key set by an
    // earlier call.
    const auto key = [&](ShortcutAction command) {
        const auto found = keybinds.find(command);
        return QKeySequence(found != keybinds.end() ? found->second : QString());
    };
    selectChildrenAction->setShortcut(key(ShortcutAction::SelectChildren));
    // Cut keeps no key of its own.
    cutAction->setShortcut(QKeySequence());
    copyAction->setShortcut(key(ShortcutAction::Copy));
    pasteAction->setShortcut(key(ShortcutAction::Paste));
    duplicateAction->setShortcut(key(ShortcutAction::Duplicate));
    moveToParentAction->setShortcut(key(ShortcutAction::MoveToParent));
    deleteAction->setShortcut(key(ShortcutAction::Delete));
    visibleAction->setShortcut(key(ShortcutAction::ToggleVisible));
    hideOthersAction->setShortcut(key(ShortcutAction::HideOthers));
    createBoundsAction->setShortcut(key(ShortcutAction::CreateBounds));
    // The two shortcut objects take the same keys as their checkable entries, so both must be
    // changed together.
    visibleShortcut->setKey(key(ShortcutAction::ToggleVisible));
    hideOthersShortcut->setKey(key(ShortcutAction::HideOthers));
    for (QAction* action : actions()) {
        action->setShortcutContext(Qt::WindowShortcut);
        action->setShortcutVisibleInContextMenu(true);
    }
}

} // namespace editor

#include "moc_urdf_context_menu.cpp"
