/*
 * Presents an element tree to Qt views and changes it under the notifications those views rely on.
 * An index stands for a parent element and a row; element and indexOf convert between indexes and
 * elements, and the other methods build on them. Structural edits check first, then announce the
 * rows, change the tree and report through the item signals. Property setters leave the rows alone
 * and wrap the change in item signals, with dataChanged added for the name and the joint type.
 */
#include "models/urdf_model.h"

#include "models/element_display.h"

#include "itemmodels/list_proxy_model.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/link.h"
#include "cell/mimic.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

#include <algorithm>
#include <unordered_set>

namespace editor {

UrdfModel::UrdfModel(const urdf::Element* root, QObject* parent)
    : QAbstractItemModel(parent), root_(root), listModel_(new tamsor::ListProxyModel(this))
{
    listModel_->setSourceModel(this);
}

QModelIndex UrdfModel::index(int row, int column, const QModelIndex& parent) const
{
    // The pointer stored is the parent, not the element at the row. The row is not checked against
    // the child count here: one past the end still gives a valid index, which element then
    // resolves to null.
    return createIndex(row, column, const_cast<urdf::Element*>(element(parent)));
}

QModelIndex UrdfModel::parent(const QModelIndex& child) const
{
    if (!child.isValid())
        return {};
    // The internal pointer is already the parent element, so the result is that element's own row,
    // stored with the grandparent. For root > A > B, B's index holds A, and the result is A's row
    // with the root as pointer. For A itself the holder is the root, and a root without a parent
    // gives the invalid index.
    const auto* holder = static_cast<const urdf::Element*>(child.internalPointer());
    const urdf::Element* up = holder ? holder->parent() : nullptr;
    if (!up)
        return {};
    return createIndex(holder->indexInParent(), child.column(), const_cast<urdf::Element*>(up));
}

int UrdfModel::rowCount(const QModelIndex& parent) const
{
    const urdf::Element* element = this->element(parent);
    return element ? static_cast<int>(element->childCount()) : 0;
}

int UrdfModel::columnCount(const QModelIndex&) const
{
    return 1;
}

QVariant UrdfModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    const urdf::Element* element = this->element(index);
    if (!element)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return elementDisplayName(element);
    case Qt::DecorationRole:
        return elementIcon(element);
    default:
        return {};
    }
}

QStringList UrdfModel::mimeTypes() const
{
    return {QString::fromLatin1(urdfModelDataListMimeType)};
}

QMimeData* UrdfModel::mimeData(const QModelIndexList& indexes) const
{
    // A null result tells the view that there is nothing to drag.
    if (indexes.isEmpty())
        return nullptr;
    std::vector<const urdf::Element*> elements;
    for (const QModelIndex& index : indexes) {
        // An index whose row is out of range adds a null here; elementNamesData skips it.
        if (index.isValid())
            elements.push_back(element(index));
    }
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(urdfModelDataListMimeType), elementNamesData(elements));
    return data;
}

const urdf::Element* UrdfModel::element(const QModelIndex& index) const
{
    // Qt names the top level by an invalid index, so resolving it to the root lets index and
    // rowCount treat top-level rows like any others.
    if (!index.isValid())
        return root_;
    const auto* holder = static_cast<const urdf::Element*>(index.internalPointer());
    // The row is checked against the present child count. An index kept across a removal therefore
    // gives null if its row is now past the end, but may name another sibling if it is not. The
    // parent element must still exist, since it is read here.
    if (!holder || index.row() < 0 || static_cast<std::size_t>(index.row()) >= holder->childCount())
        return nullptr;
    return holder->child(static_cast<std::size_t>(index.row()));
}

QModelIndex UrdfModel::indexOf(const urdf::Element* element) const
{
    // The root of a tree and a detached element have no parent and so no row. For the root the
    // invalid index is also what the row notifications expect as the top-level parent.
    if (!element || !element->parent())
        return {};
    return createIndex(element->indexInParent(), 0, element->parent());
}

QByteArray elementNamesData(const std::vector<const urdf::Element*>& elements)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    std::unordered_set<const urdf::Element*> taken;
    for (const urdf::Element* element : elements) {
        // Repeats are found by pointer, not by name: two elements that share a name are both
        // written, and a repeated element keeps its first place.
        if (element && taken.insert(element).second)
            stream << QString::fromStdString(element->name());
    }
    return bytes;
}

QStringList readElementNames(const QByteArray& data)
{
    QStringList names;
    QDataStream stream(data);
    while (!stream.atEnd()) {
        QString name;
        stream >> name;
        // Data cut short ends the loop: the names read so far are kept and the incomplete one is
        // dropped.
        if (stream.status() != QDataStream::Ok)
            break;
        names.append(name);
    }
    return names;
}

MutableUrdfModel::MutableUrdfModel(urdf::Element* root, QObject* parent) : UrdfModel(root, parent) {}

bool MutableUrdfModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // An invalid index would resolve to the root and rename it, so it is refused before the
    // lookup.
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    urdf::Element* target = element(index);
    return target && setName(target, value.toString().toStdString());
}

urdf::Element* MutableUrdfModel::element(const QModelIndex& index) const
{
    // Casting const away is sound because the constructor takes a non-const root.
    return const_cast<urdf::Element*>(UrdfModel::element(index));
}

bool MutableUrdfModel::insertChildren(urdf::Element* parent, int row,
                                      std::vector<std::unique_ptr<urdf::Element>>& elements)
{
    if (elements.empty())
        return false;
    // Checked before the rows are announced, so a refusal leaves views and tree alone.
    for (const auto& element : elements) {
        if (!element || element->parent() || !parent->canAdopt(element.get()))
            return false;
    }
    // The parent takes the elements over and empties the list, so plain pointers are kept for the
    // signals sent afterwards.
    std::vector<urdf::Element*> added;
    added.reserve(elements.size());
    for (const auto& element : elements)
        added.push_back(element.get());
    // Out-of-range rows are moved to the nearest end: with three children, -1 becomes 0 and 9
    // becomes 3, which appends.
    row = std::clamp(row, 0, static_cast<int>(parent->childCount()));
    // The last row is inclusive: three elements inserted at row 2 are announced as rows 2 to 4.
    beginInsertRows(indexOf(parent), row, row + static_cast<int>(elements.size()) - 1);
    parent->insertChildren(static_cast<std::size_t>(row), elements);
    endInsertRows();
    for (urdf::Element* element : added)
        emit itemAdded(element);
    return true;
}

bool MutableUrdfModel::insertChild(urdf::Element* parent, int row, std::unique_ptr<urdf::Element>& element)
{
    std::vector<std::unique_ptr<urdf::Element>> elements;
    elements.push_back(std::move(element));
    if (insertChildren(parent, row, elements))
        return true;
    // A refusal leaves the list untouched, so the caller gets its element back and still owns it.
    element = std::move(elements.front());
    return false;
}

std::vector<std::unique_ptr<urdf::Element>> MutableUrdfModel::removeChildren(urdf::Element* parent, int row, int count)
{
    // A range that runs past the end is refused whole, not cut: with five children, row 3 and
    // count 3 give 6 > 5. The sum is made in size_t so that large int values do not overflow.
    if (count <= 0 || row < 0 || static_cast<std::size_t>(row) + static_cast<std::size_t>(count) > parent->childCount())
        return {};
    beginRemoveRows(indexOf(parent), row, row + count - 1);
    auto removed = parent->takeChildren(static_cast<std::size_t>(row), static_cast<std::size_t>(count));
    endRemoveRows();
    // The signals go out after the rows are gone but while this vector still owns the elements, so
    // receivers can read them. They are destroyed if the caller drops the result.
    for (const auto& element : removed) {
        emit itemRemoved(element.get());
        // The joint loses its mimic relation: it changed too.
        if (element->type() == urdf::ElementType::Mimic)
            emit itemChanged(parent);
    }
    return removed;
}

std::unique_ptr<urdf::Element> MutableUrdfModel::removeChild(urdf::Element* parent, int row)
{
    auto removed = removeChildren(parent, row, 1);
    return removed.empty() ? nullptr : std::move(removed.front());
}

void MutableUrdfModel::moveElement(urdf::Element* newParent, int row, urdf::Element* element)
{
    urdf::Element* oldParent = element->parent();
    if (!oldParent)
        return; // a detached element is adopted through insertChildren, never moved
    // Two detached trees both have a null world and would compare as equal, so a null world counts
    // as foreign. A row move can be announced only when both parents belong to this model.
    if (!oldParent->world() || oldParent->world() != newParent->world()) {
        // From another tree: to the views of this one it is a new row.
        if (!newParent->canAdopt(element))
            return;
        const int r = std::clamp(row, 0, static_cast<int>(newParent->childCount()));
        beginInsertRows(indexOf(newParent), r, r);
        newParent->moveChild(static_cast<std::size_t>(r), element);
        endInsertRows();
        emit itemAdded(element);
        return;
    }
    if (!newParent->canAdopt(element))
        return;
    const int r = row < 0 ? 0 : std::min(row, static_cast<int>(newParent->childCount()));
    const int o = element->indexInParent();
    int i = r;
    if (oldParent == newParent) {
        if (r == o)
            return;
        // Turns r, counted with the element still in place, into its final row. Moving A to row 3
        // in A B C D gives i = 2, since A's leaving shifts the rest up, and the result is B C A D.
        // Row 1 would give i = 0, where A already is, and Qt rejects such a move, so it must end
        // before beginMoveRows.
        i = r < o ? r : std::max(r - 1, 0);
        if (i == o)
            return;
    }
    // The two calls count differently: Qt wants the destination before the move (r), moveChild the
    // position after it (i).
    beginMoveRows(indexOf(oldParent), o, o, indexOf(newParent), r);
    newParent->moveChild(static_cast<std::size_t>(i), element);
    endMoveRows();
    emit itemMoved(element);
}

bool MutableUrdfModel::setName(urdf::Element* element, const std::string& name)
{
    // Renaming does not move the row, so the index taken here still fits afterwards. The signals
    // go out even when the element refuses the name; only the return value tells. The empty role
    // list means that every role may have changed.
    const QModelIndex index = indexOf(element);
    emit itemAboutToBeChanged(element);
    const bool renamed = element->setName(name);
    emit dataChanged(index, index, {});
    emit itemChanged(element);
    return renamed;
}

void MutableUrdfModel::setJointType(urdf::Joint* joint, std::int32_t type)
{
    // Item signal receivers run before views are told to redraw, and only the icon is reported as
    // changed.
    bracket(joint, [&] { joint->setType(type); });
    const QModelIndex index = indexOf(joint);
    emit dataChanged(index, index, {Qt::DecorationRole});
}

void MutableUrdfModel::setJointAxis(urdf::Joint* joint, const Eigen::Vector3d& axis)
{
    bracket(joint, [&] { joint->setAxis(axis); });
}

void MutableUrdfModel::setJointLimits(urdf::Joint* joint, const urdf::JointLimits& limits)
{
    bracket(joint, [&] { joint->setLimits(limits); });
}

void MutableUrdfModel::setJointOrigin(urdf::Joint* joint, const Eigen::Isometry3d& origin)
{
    bracket(joint, [&] { joint->setOrigin(origin); });
}

void MutableUrdfModel::setDisabledCollisions(urdf::Link* link, const std::vector<urdf::Link*>& links)
{
    // Collects the old partners, the new ones and the link itself, each once. If A goes from B, C
    // to C, D, the order is B, C, D, A. The old partners must be read before the change, or a
    // dropped one such as B would go unreported.
    std::vector<urdf::Link*> affected;
    std::unordered_set<const urdf::Link*> seen;
    auto note = [&](urdf::Link* other) {
        if (other && seen.insert(other).second)
            affected.push_back(other);
    };
    for (urdf::Link* other : link->disabledCollisions())
        note(other);
    for (urdf::Link* other : links)
        note(other);
    note(link);
    for (urdf::Link* other : affected)
        emit itemAboutToBeChanged(other);
    link->setDisabledCollisions(links);
    for (urdf::Link* other : affected)
        emit itemChanged(other);
}

void MutableUrdfModel::setGroupElements(urdf::Group* group, const std::vector<urdf::Element*>& elements)
{
    // The group's states are reported as changed along with it: they are announced before the
    // group and confirmed after it. One list serves both loops, so each announcement has its
    // matching itemChanged.
    const auto states = group->childrenOfType<urdf::GroupState>();
    for (urdf::GroupState* state : states)
        emit itemAboutToBeChanged(state);
    emit itemAboutToBeChanged(group);
    group->setElements(elements);
    emit itemChanged(group);
    for (urdf::GroupState* state : states)
        emit itemChanged(state);
}

void MutableUrdfModel::setGroupStateValue(urdf::GroupState* state, const urdf::Joint* joint, double value)
{
    bracket(state, [&] { state->setValue(joint, value); });
}

void MutableUrdfModel::clearGroupStateValue(urdf::GroupState* state, const urdf::Joint* joint)
{
    bracket(state, [&] { state->clearValue(joint); });
}

void MutableUrdfModel::setMimicExpression(urdf::Mimic* mimic, const std::string& expression)
{
    bracket(mimic, [&] { mimic->setExpression(expression); });
}

void MutableUrdfModel::setMimicVariables(urdf::Mimic* mimic,
                                         const std::map<const urdf::Element*, std::string>& variables)
{
    bracket(mimic, [&] { mimic->setVariables(variables); });
}

} // namespace editor

#include "moc_urdf_model.cpp"
