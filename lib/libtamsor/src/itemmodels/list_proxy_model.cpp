/*
 * Flattens a source tree into the list rows_, which holds one persistent index, in column 0, for
 * each source row in depth-first pre-order. The position in rows_ is the proxy row, and both
 * mapping directions go through it. The source's signals keep the list current: insertions and
 * removals edit a block of rows, while moves, layout changes and resets rebuild it. Because the
 * entries are persistent, Qt updates them as the source changes, and the remapping after a move
 * relies on that.
 */
#include "itemmodels/list_proxy_model.h"

namespace tamsor {

ListProxyModel::ListProxyModel(QObject* parent) : QAbstractProxyModel(parent) {}

void ListProxyModel::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    // Must precede the base call, after which sourceModel() already returns the new model.
    // Otherwise the old source would go on changing rows_.
    if (QAbstractItemModel* old = sourceModel())
        disconnect(old, nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::dataChanged, this, &ListProxyModel::onDataChanged);
        connect(source, &QAbstractItemModel::rowsInserted, this, &ListProxyModel::onRowsInserted);
        connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, &ListProxyModel::onRowsAboutToBeRemoved);
        connect(source, &QAbstractItemModel::rowsMoved, this, &ListProxyModel::onRowsMoved);
        // Opens the reset that onModelReset closes; between the two, rows_ is rebuilt, so views
        // never read the new source through old rows.
        connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &ListProxyModel::beginResetModel);
        connect(source, &QAbstractItemModel::modelReset, this, &ListProxyModel::onModelReset);
        connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, &QAbstractItemModel::layoutAboutToBeChanged);
        connect(source, &QAbstractItemModel::layoutChanged, this, &ListProxyModel::onLayoutChanged);
    }
    rebuild();
    endResetModel();
}

QModelIndex ListProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || proxyIndex.row() >= rows_.size() || !sourceModel())
        return {};
    // The entry supplies the source row and parent, the proxy index only the column.
    const QPersistentModelIndex& entry = rows_[proxyIndex.row()];
    return sourceModel()->index(entry.row(), proxyIndex.column(), entry.parent());
}

QModelIndex ListProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    // rows_ holds column 0 only, so an index in another column is looked up through its sibling
    // there.
    const int row = position(sourceIndex.siblingAtColumn(0));
    return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}

QModelIndex ListProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (parent.isValid() || row < 0 || row >= rows_.size() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex ListProxyModel::parent(const QModelIndex&) const
{
    return {};
}

int ListProxyModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListProxyModel::columnCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !sourceModel())
        return 0;
    return sourceModel()->columnCount();
}

void ListProxyModel::onRowsInserted(const QModelIndex& parent, int first, int last)
{
    // Gathered first, because beginInsertRows needs the full number of rows, descendants included,
    // before rows_ changes.
    QList<QPersistentModelIndex> added;
    for (int i = first; i <= last; ++i) {
        const QModelIndex child = sourceModel()->index(i, 0, parent);
        added.append(QPersistentModelIndex(child));
        appendSubtree(child, added);
    }
    if (added.isEmpty())
        return;

    // Finds the place that keeps the pre-order: after the preceding sibling and its whole subtree,
    // or directly after the parent for a first child. In the list A, B, B1, B2, C, a row inserted
    // after B has its sibling at 1, skips B1 and B2 and lands at 4. A sibling or parent that is
    // not in the list sends the rows to the end.
    int n = 0;
    if (first > 0) {
        const QModelIndex previous = sourceModel()->index(first - 1, 0, parent);
        const int p = position(previous);
        if (p < 0) {
            n = static_cast<int>(rows_.size());
        } else {
            n = p + 1;
            while (n < rows_.size() && isDescendant(previous, rows_[n]))
                ++n;
        }
    } else if (parent.isValid()) {
        const int p = position(parent);
        n = p < 0 ? static_cast<int>(rows_.size()) : p + 1;
    }

    beginInsertRows({}, n, n + static_cast<int>(added.size()) - 1);
    for (int k = 0; k < added.size(); ++k)
        rows_.insert(n + k, added[k]);
    endInsertRows();
}

// Runs before the source removes the rows, while their indexes are still valid and position can
// find them. In pre-order, the removed siblings and their descendants form one unbroken block from
// the first sibling to the end of the last one's subtree: removing B from A, B, B1, B2, C gives c
// = 1 and e = 4, so rows 1 to 3 go.
void ListProxyModel::onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    const QModelIndex lastIndex = sourceModel()->index(last, 0, parent);
    const int c = position(sourceModel()->index(first, 0, parent));
    const int l = position(lastIndex);
    if (c < 0 || l < 0)
        return;
    int e = l + 1;
    while (e < rows_.size() && isDescendant(lastIndex, rows_[e]))
        ++e;
    beginRemoveRows({}, c, e - 1);
    rows_.remove(c, e - c);
    endRemoveRows();
}

void ListProxyModel::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    const QModelIndex parent = topLeft.parent();
    // Source siblings need not be neighbours in the list, since their descendants stand between
    // them, so each row gets its own signal.
    for (int i = topLeft.row(); i <= bottomRight.row(); ++i) {
        const int p = position(sourceModel()->index(i, 0, parent));
        if (p >= 0)
            emit dataChanged(createIndex(p, topLeft.column()), createIndex(p, bottomRight.column()), roles);
    }
}

void ListProxyModel::onRowsMoved()
{
    // The source has already moved its rows, but rows_ still has the old order, so views can save
    // their persistent indexes before the remapping. The move is reported as a layout change
    // because one moved row takes its subtree along.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::NoLayoutChangeHint);
    remapPersistentIndexes();
    emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

void ListProxyModel::onLayoutChanged()
{
    remapPersistentIndexes();
    emit layoutChanged({}, QAbstractItemModel::NoLayoutChangeHint);
}

void ListProxyModel::onModelReset()
{
    rebuild();
    endResetModel();
}

void ListProxyModel::rebuild()
{
    rows_.clear();
    if (sourceModel())
        appendSubtree({}, rows_);
}

void ListProxyModel::appendSubtree(const QModelIndex& parent, QList<QPersistentModelIndex>& target) const
{
    const int count = sourceModel()->rowCount(parent);
    for (int i = 0; i < count; ++i) {
        const QModelIndex child = sourceModel()->index(i, 0, parent);
        target.append(QPersistentModelIndex(child));
        appendSubtree(child, target);
    }
}

bool ListProxyModel::isDescendant(const QModelIndex& ancestor, const QModelIndex& index)
{
    // Starts at the parent, so an index does not count as its own descendant.
    for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) {
        if (up == ancestor)
            return true;
    }
    return false;
}

// Carries the proxy's persistent indexes, such as a view's selection, over to the new order. If A
// and B swap places, the index at proxy row 0 still finds the entry of A, which Qt has already
// updated to source row 1; after the rebuild, A is found at its new proxy row.
void ListProxyModel::remapPersistentIndexes()
{
    const QModelIndexList before = persistentIndexList();
    QModelIndexList sources;
    sources.reserve(before.size());
    // Has to happen before the rebuild, since it reads the old order of rows_.
    for (const QModelIndex& index : before)
        sources.append(mapToSource(index));
    rebuild();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& source : sources)
        after.append(mapFromSource(source));
    // Pairs the two lists by position, so an index without a source row keeps its slot and becomes
    // invalid.
    changePersistentIndexList(before, after);
}

int ListProxyModel::position(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid())
        return -1;
    for (int i = 0; i < rows_.size(); ++i) {
        // Compares row, column and parent position, so a sourceIndex outside column 0 is not found
        // and gives -1.
        if (rows_[i] == sourceIndex)
            return i;
    }
    return -1;
}

} // namespace tamsor

#include "moc_list_proxy_model.cpp"
