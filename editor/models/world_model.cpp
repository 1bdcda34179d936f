/*
 * Fits the editable tree to a document's tree view, with icons that follow visibility, renaming in
 * place, and drag and drop. Edits made in the view are checked here and handed to TreeEdits
 * instead of the inherited mutators. A drop takes its elements from the view state's selection,
 * not from the drag data.
 */
#include "models/world_model.h"

#include "models/element_lists.h"
#include "models/tree_edits.h"
#include "models/view_state.h"

#include "cell/world.h"

#include <QIcon>

namespace editor {

WorldModel::WorldModel(urdf::World* world, ViewState* viewState, TreeEdits* edits, QObject* parent)
    : MutableUrdfModel(world, parent), world_(world), viewState_(viewState), edits_(edits)
{
    connect(viewState, &ViewState::visibilityChanged, this, &WorldModel::visibilityChanged);
}

QIcon greyedIcon(const QIcon& icon)
{
    if (icon.isNull())
        return icon;
    QIcon result;
    // The disabled look is stored under the normal mode, so a hidden element's row looks grey
    // while it stays enabled and usable.
    for (const QSize& size : icon.availableSizes(QIcon::Normal, QIcon::Off))
        result.addPixmap(icon.pixmap(size, QIcon::Disabled, QIcon::Off), QIcon::Normal, QIcon::Off);
    return result;
}

QVariant WorldModel::data(const QModelIndex& index, int role) const
{
    if (role == Qt::DecorationRole && index.isValid()) {
        const urdf::Element* shown = element(index);
        if (shown && !viewState_->isVisible(shown))
            return greyedIcon(UrdfModel::data(index, role).value<QIcon>());
    }
    return UrdfModel::data(index, role);
}

Qt::ItemFlags WorldModel::flags(const QModelIndex& index) const
{
    const urdf::Element* shown = element(index);
    if (!shown)
        return Qt::NoItemFlags;
    // The invalid index is the root: it accepts drops, which lets elements move to the top level,
    // but cannot be renamed or dragged.
    if (!index.isValid())
        return Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    return UrdfModel::flags(index) | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

bool WorldModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    urdf::Element* target = element(index);
    if (!target)
        return false;
    const std::string name = value.toString().toStdString();
    // A target without a world has its name checked against the model's own world.
    const urdf::World* world = target->world() ? target->world() : world_;
    if (!world->isNameAvailable(name, target))
        return false;
    // The inherited setData would call setName directly and leave no undo step.
    edits_->renameElement(target, name);
    return true;
}

Qt::DropActions WorldModel::supportedDropActions() const
{
    return Qt::CopyAction | Qt::MoveAction;
}

bool WorldModel::canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex& parent) const
{
    if (viewState_->selectedItems().isEmpty())
        return false;
    urdf::Element* moved = viewState_->currentElement();
    urdf::Element* target = element(parent);
    // Only the current element is tested, and the row plays no part; the other selected elements
    // are left to moveElements.
    return moved && target && moved != target && edits_->canMoveElement(moved, target);
}

bool WorldModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                              const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    urdf::Element* target = element(parent);
    // Reduces the selection to its top-most elements, so a child selected together with its parent
    // moves along inside it. Qt gives row -1 for a drop onto an item, and it is passed on
    // unchanged.
    const QList<urdf::Element*> moved = toElements(uniqueElements(viewState_->selectedItems()));
    return edits_->moveElements(moved, target, row, true);
}

void WorldModel::visibilityChanged(const urdf::Element* element)
{
    const QModelIndex index = indexOf(element);
    // The root has no row to redraw, so its change is skipped.
    if (index.isValid())
        emit dataChanged(index, index, {Qt::DecorationRole});
}

} // namespace editor

#include "moc_world_model.cpp"
