/*
 * Narrows the flat list of a UrdfModel to the elements a world filter accepts. To test a row it
 * walks back through two models: the list model maps its own index to a tree index, and the tree
 * resolves that to an element. Lookups from outside add this model's own mapping in front.
 */
#include "models/urdf_list_filter_model.h"

#include "models/urdf_model.h"

#include <QAbstractProxyModel>

namespace editor {

UrdfListFilterModel::UrdfListFilterModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void UrdfListFilterModel::setFilter(const WorldFilter& filter)
{
    // Copied field by field because showContents is left out: filter_ keeps its default there, and
    // accepts does not read it.
    filter_.types = filter.types;
    filter_.jointTypes = filter.jointTypes;
    filter_.bodyTypes = filter.bodyTypes;
    filter_.onlyElements = filter.onlyElements;
    filter_.exceptElements = filter.exceptElements;
    invalidateFilter();
}

urdf::Element* UrdfListFilterModel::sourceElement(const QModelIndex& sourceIndex) const
{
    const auto* list = qobject_cast<const QAbstractProxyModel*>(sourceModel());
    if (!list || !sourceIndex.isValid())
        return nullptr;
    const auto* tree = qobject_cast<const UrdfModel*>(list->sourceModel());
    const QModelIndex treeIndex = list->mapToSource(sourceIndex);
    if (!tree || !treeIndex.isValid())
        return nullptr;
    return const_cast<urdf::Element*>(tree->element(treeIndex));
}

urdf::Element* UrdfListFilterModel::element(const QModelIndex& index) const
{
    return index.isValid() ? sourceElement(mapToSource(index)) : nullptr;
}

urdf::Element* UrdfListFilterModel::findByName(const QString& name) const
{
    // Walks the filtered rows only, so an element that the filter hides is not found and gives
    // null.
    for (int row = 0; row < rowCount(); ++row) {
        const QModelIndex at = index(row, 0);
        if (at.data(Qt::DisplayRole).toString() == name)
            return element(at);
    }
    return nullptr;
}

bool UrdfListFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const urdf::Element* element = sourceElement(sourceModel()->index(sourceRow, 0, sourceParent));
    return element && filter_.accepts(element);
}

} // namespace editor

#include "moc_urdf_list_filter_model.cpp"
