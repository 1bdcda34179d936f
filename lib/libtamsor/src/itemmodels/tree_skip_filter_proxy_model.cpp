/*
 * Presents a filtered source tree in which the shown descendants of skipped rows move up to the
 * nearest shown ancestor. Proxy indexes carry the internal pointer of their source row, which
 * identifies its source parent, so mapping back needs just that pointer and the proxy row. Both
 * mapping directions and the row count go through locate, which reads a cached child list or walks
 * the source breadth-first. The caches are rebuilt around resets, and a structural change of the
 * source is turned into one reset, opened by its "about to" signal and closed by the matching end
 * signal.
 */
#include "itemmodels/tree_skip_filter_proxy_model.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QQueue>

namespace tamsor {

// These connections are made before a view can connect to the model, and Qt runs slots in
// connection order, so the cache is already rebuilt when a view reacts to the reset.
TreeSkipFilterProxyModel::TreeSkipFilterProxyModel(QObject* parent) : QAbstractProxyModel(parent)
{
    // Own resets rebuild the cache at their start and their end.
    connect(this, &QAbstractItemModel::modelAboutToBeReset, this, &TreeSkipFilterProxyModel::invalidateCache);
    connect(this, &QAbstractItemModel::modelReset, this, &TreeSkipFilterProxyModel::invalidateCache);
}

TreeSkipFilterProxyModel::~TreeSkipFilterProxyModel() = default;

// By default every skipped row is folded; an override that returns false keeps the row, and
// everything below it, out of childSources.
bool TreeSkipFilterProxyModel::acceptRow(int, const QModelIndex&) const
{
    return true;
}

void TreeSkipFilterProxyModel::setSourceModel(QAbstractItemModel* source)
{
    beginResetModel();
    // Just the connections made here are cut, one by one, so those the base class holds to the
    // source stay under its own control.
    for (const QMetaObject::Connection& connection : std::as_const(sourceConnections_))
        disconnect(connection);
    sourceConnections_.clear();
    // A change the old source had begun will not report its end here any more, so the flag and the
    // pending begin/end records must not carry over to the new source.
    resetting_ = false;
    removalFlags_.clear();
    moveFlags_.clear();
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        const auto about = &TreeSkipFilterProxyModel::sourceStructureAboutToChange;
        const auto done = &TreeSkipFilterProxyModel::sourceStructureChanged;
        // With Qt::UniqueConnection a duplicate connect yields an invalid handle, which is not
        // worth keeping for a later disconnect.
        const auto keep = [this](QMetaObject::Connection connection) {
            if (connection)
                sourceConnections_.append(connection);
        };
        keep(connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this, about, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::rowsInserted, this, done, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this, about, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::rowsRemoved, this, done, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::rowsAboutToBeMoved, this, about, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::rowsMoved, this, done, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this, about, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::layoutChanged, this, done, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::modelAboutToBeReset, this, about, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::modelReset, this, done, Qt::UniqueConnection));
        keep(connect(source, &QAbstractItemModel::dataChanged, this, &TreeSkipFilterProxyModel::sourceDataChanged,
                     Qt::UniqueConnection));
    }
    endResetModel();
}

// The flag is set before beginResetModel so that lookups made by receivers of the reset signal
// already bypass the child lists. A second "about to" signal during an open reset is ignored,
// which keeps begin and end paired.
void TreeSkipFilterProxyModel::sourceStructureAboutToChange()
{
    if (resetting_)
        return;
    resetting_ = true;
    beginResetModel();
}

void TreeSkipFilterProxyModel::sourceStructureChanged()
{
    if (!resetting_)
        return;
    // Cleared before endResetModel, because receivers of modelReset query the model at once and
    // should get the cached child lists again.
    resetting_ = false;
    endResetModel();
}

void TreeSkipFilterProxyModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                                 const QList<int>& roles)
{
    if (resetting_ || !topLeft.isValid())
        return;
    // A skipped row maps to the ancestor whose icon strip may show it.
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        // Source neighbours can land on unrelated proxy rows, so the range is reported row by row
        // rather than as one proxy range. A skipped row without a shown ancestor maps to an
        // invalid index and is passed over.
        const QModelIndex proxy = mapFromSource(sourceModel()->index(row, 0, topLeft.parent()));
        if (proxy.isValid())
            emit dataChanged(proxy, proxy, roles);
    }
}

// Collects the proxy children of a source node: its own shown rows first, then those of its
// skipped rows, level by level. Say the root holds A (skipped), B and C (skipped), A holds a1 and
// a2, and C holds c1: the list is B, a1, a2, c1. The reference points into the hash, so do not
// hold it across another childList call or a clear.
const TreeSkipFilterProxyModel::ChildList& TreeSkipFilterProxyModel::childList(const QModelIndex& sourceNode) const
{
    auto found = childLists_.constFind(sourceNode);
    if (found != childLists_.constEnd())
        return *found;
    ChildList list;
    QQueue<QModelIndex> queue;
    queue.enqueue(sourceNode);
    const QAbstractItemModel* source = sourceModel();
    while (!queue.isEmpty()) {
        const QModelIndex node = queue.dequeue();
        const int n = source->rowCount(node);
        const bool flat = flatNodes_.contains(node);
        for (int i = 0; i < n; ++i) {
            const QModelIndex child = source->index(i, 0, node);
            if (!flat && !showRow(i, node)) {
                queue.enqueue(child);
                continue;
            }
            // The source row alone would be ambiguous, since lifted rows come from several
            // parents; the pointer tells those parents apart.
            list.proxyRows.insert(qMakePair(child.internalPointer(), i), static_cast<int>(list.rows.size()));
            list.rows.append(qMakePair(i, child.internalPointer()));
        }
    }
    return *childLists_.insert(sourceNode, std::move(list));
}

// Searches the proxy children of start. ProxyRow turns a proxy row into a source row and pointer,
// SourceRow does the reverse, and Nothing counts, or with stopAt finds the proxy row just behind
// the shown rows of the node stopAt identifies. A row of -1 means not found; count is the full
// total only when the search ran to its end.
TreeSkipFilterProxyModel::Found TreeSkipFilterProxyModel::locate(const QModelIndex& start, Want want, int row,
                                                                 const void* pointer, const void* stopAt) const
{
    Found found;
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return found;
    // Child lists could describe the old structure while the source is changing, so the walk below
    // is used during a reset. It must visit nodes in the same order as childList, or rows would
    // differ between the two paths.
    if (!stopAt && !resetting_) {
        const ChildList& list = childList(start);
        found.count = static_cast<int>(list.rows.size());
        if (want == Want::ProxyRow && row >= 0 && row < found.count) {
            found.row = list.rows[row].first;
            found.pointer = list.rows[row].second;
        } else if (want == Want::SourceRow) {
            const int proxyRow = list.proxyRows.value(qMakePair(const_cast<void*>(pointer), row), -1);
            if (proxyRow >= 0) {
                found.row = proxyRow;
                found.pointer = const_cast<void*>(pointer);
            }
        }
        return found;
    }
    QQueue<QModelIndex> queue;
    queue.enqueue(start);
    while (!queue.isEmpty()) {
        const QModelIndex node = queue.dequeue();
        const int n = source->rowCount(node);
        if (flatNodes_.contains(node)) {
            // Every row of the node is shown: count instead of asking.
            if (n == 0) {
                // A node without rows still has a place in the order, and its pointer is read from
                // row 0 even though that row does not exist.
                if (want == Want::Nothing && stopAt && source->index(0, 0, node).internalPointer() == stopAt) {
                    found.row = found.count;
                    return found;
                }
                continue;
            }
            const QModelIndex first = source->index(0, 0, node);
            // Earlier nodes would have returned for a smaller row, so the difference is a valid
            // source row. With B counted and A holding a1 and a2, proxy row 2 gives 2 - 1 = 1,
            // which is a2.
            if (want == Want::ProxyRow && row < found.count + n) {
                found.row = row - found.count;
                found.pointer = first.internalPointer();
                return found;
            }
            if (want == Want::SourceRow && first.internalPointer() == pointer && row < n) {
                found.row = found.count + row;
                found.pointer = first.internalPointer();
                return found;
            }
            found.count += n;
            if (want == Want::Nothing && stopAt && first.internalPointer() == stopAt) {
                found.row = found.count;
                return found;
            }
            continue;
        }
        for (int i = 0; i < n; ++i) {
            const QModelIndex child = source->index(i, 0, node);
            if (!showRow(i, node)) {
                queue.enqueue(child);
                continue;
            }
            if (want == Want::ProxyRow && row == found.count) {
                found.row = i;
                found.pointer = child.internalPointer();
                return found;
            }
            if (want == Want::SourceRow && i == row && child.internalPointer() == pointer) {
                found.row = found.count;
                found.pointer = child.internalPointer();
                return found;
            }
            ++found.count;
        }
        // Tested after the node's rows are counted, so the result lies behind its last shown row:
        // for A in the example of childList this is 1 + 2 = 3, between a2 and c1.
        if (want == Want::Nothing && stopAt && source->index(0, 0, node).internalPointer() == stopAt) {
            found.row = found.count;
            return found;
        }
    }
    return found;
}

// Returns the index itself, in column 0, when it is shown. An invalid result stands for the root,
// which is also the answer when every ancestor is skipped.
QModelIndex TreeSkipFilterProxyModel::nearestShownAncestor(QModelIndex index) const
{
    while (index.isValid()) {
        const QModelIndex parent = index.parent();
        if (showRow(index.row(), parent))
            return index.siblingAtColumn(0);
        index = parent;
    }
    return {};
}

QModelIndex TreeSkipFilterProxyModel::proxyParentSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel())
        return {};
    // All rows below one source node share the pointer and the parent, so row 0 will do for asking
    // the parent; the true source row is not known yet at this point.
    const QModelIndex sibling = createSourceIndex(0, proxyIndex.column(), proxyIndex.internalPointer());
    return nearestShownAncestor(sibling.parent());
}

// An invalid index, which also denotes the root, gives an invalid source index. Callers that
// accept a parent must therefore tell the root from a failed mapping themselves.
QModelIndex TreeSkipFilterProxyModel::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.model() != this)
        return {};
    const Found found = locate(proxyParentSource(proxyIndex), Want::ProxyRow, proxyIndex.row(), nullptr);
    if (found.row < 0)
        return {};
    return createSourceIndex(found.row, proxyIndex.column(), proxyIndex.internalPointer());
}

QModelIndex TreeSkipFilterProxyModel::mapFromSource(const QModelIndex& sourceIndex) const
{
    if (!sourceIndex.isValid() || !sourceModel())
        return {};
    const QModelIndex start = nearestShownAncestor(sourceIndex.parent());
    const Found found = locate(start, Want::SourceRow, sourceIndex.row(), sourceIndex.internalPointer());
    if (found.row >= 0)
        return createIndex(found.row, sourceIndex.column(), sourceIndex.internalPointer());
    // A skipped row is represented by its nearest shown ancestor. The recursion ends there, or
    // with an invalid index when that ancestor is the root.
    return mapFromSource(start);
}

QModelIndex TreeSkipFilterProxyModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || !sourceModel())
        return {};
    const QModelIndex parentSource = mapToSource(parent.siblingAtColumn(0));
    // Without this test a parent that no longer maps would be taken for the root and be given the
    // root's rows.
    if (parent.isValid() && !parentSource.isValid())
        return {};
    const Found found = locate(parentSource, Want::ProxyRow, row, nullptr);
    if (found.row < 0)
        return {};
    // The proxy row goes together with the pointer of the source row; mapToSource relies on
    // exactly this pair.
    return createIndex(row, column, found.pointer);
}

QModelIndex TreeSkipFilterProxyModel::parent(const QModelIndex& child) const
{
    return mapFromSource(proxyParentSource(child));
}

int TreeSkipFilterProxyModel::rowCount(const QModelIndex& parent) const
{
    if (!sourceModel())
        return 0;
    const QModelIndex parentSource = mapToSource(parent.siblingAtColumn(0));
    if (parent.isValid() && !parentSource.isValid())
        return 0;
    return locate(parentSource, Want::Nothing, -1, nullptr).count;
}

int TreeSkipFilterProxyModel::columnCount(const QModelIndex&) const
{
    return 1;
}

bool TreeSkipFilterProxyModel::hasChildren(const QModelIndex& parent) const
{
    return rowCount(parent) != 0;
}

int TreeSkipFilterProxyModel::shownRowCount(const QModelIndex& sourceIndex) const
{
    return locate(sourceIndex, Want::Nothing, -1, nullptr).count;
}

// Goes down through skipped, accepted rows only, adding each before its descendants. A shown row
// ends the descent because what is folded below it belongs to that row, and a rejected row takes
// its subtree out with it.
void TreeSkipFilterProxyModel::foldedSourceRows(const QModelIndex& node, QModelIndexList& rows) const
{
    const QAbstractItemModel* source = sourceModel();
    const int n = source->rowCount(node);
    for (int i = 0; i < n; ++i) {
        if (showRow(i, node) || !acceptRow(i, node))
            continue;
        const QModelIndex child = source->index(i, 0, node);
        rows.append(child);
        foldedSourceRows(child, rows);
    }
}

QModelIndexList TreeSkipFilterProxyModel::childSources(const QModelIndex& proxyIndex) const
{
    QModelIndexList rows;
    const QModelIndex source = mapToSource(proxyIndex.siblingAtColumn(0));
    // The root has no item to fold into, so skipped rows without a shown ancestor are listed
    // nowhere.
    if (source.isValid())
        foldedSourceRows(source, rows);
    return rows;
}

QVariant TreeSkipFilterProxyModel::data(const QModelIndex& index, int role) const
{
    const QModelIndex source = mapToSource(index);
    if (!source.isValid())
        return {};
    const QVariant value = sourceModel()->data(source, role);
    if (role != Qt::DecorationRole)
        return value;
    const QIcon own = qvariant_cast<QIcon>(value);
    // A decoration that yields no icon is passed on as it came, even if folded rows have icons.
    if (own.isNull())
        return value;
    return iconStrip(own, index);
}

Qt::ItemFlags TreeSkipFilterProxyModel::flags(const QModelIndex& index) const
{
    if (!sourceModel())
        return {};
    // The invalid index is the root, where the mask drops every source flag except the drop one.
    if (!index.isValid())
        return sourceModel()->flags({}) & Qt::ItemIsDropEnabled;
    return sourceModel()->flags(mapToSource(index));
}

QVariant TreeSkipFilterProxyModel::iconStrip(const QIcon& own, const QModelIndex& proxyIndex) const
{
    QList<QIcon> folded;
    for (const QModelIndex& row : childSources(proxyIndex)) {
        const QIcon icon = qvariant_cast<QIcon>(sourceModel()->data(row, Qt::DecorationRole));
        if (!icon.isNull())
            folded.append(icon);
    }
    if (folded.isEmpty())
        return own;
    constexpr int size = 16;
    // One square per icon plus one for the item's own: two folded icons give 16 * 3 = 48 pixels,
    // with the second of them starting at x = 32.
    QPixmap strip(size * (folded.size() + 1), size);
    strip.fill(Qt::transparent);
    QPainter painter(&strip);
    own.paint(&painter, QRect(0, 0, size, size), Qt::AlignCenter, QIcon::Normal, QIcon::Off);
    for (int j = 0; j < folded.size(); ++j)
        folded[j].paint(&painter, QRect(size * (j + 1), 0, size, size), Qt::AlignCenter, QIcon::Disabled, QIcon::Off);
    // Painting has to be finished before the pixmap is handed out.
    painter.end();
    return strip;
}

// Visits the entire source and asks showRow about every row, so its cost grows with the tree. It
// records the nodes whose rows are all shown, nodes without rows included, and leaves the child
// lists to be refilled on demand.
void TreeSkipFilterProxyModel::invalidateCache()
{
    flatNodes_.clear();
    childLists_.clear();
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return;
    QQueue<QModelIndex> queue;
    queue.enqueue(QModelIndex());
    while (!queue.isEmpty()) {
        const QModelIndex node = queue.dequeue();
        const int n = source->rowCount(node);
        bool allShown = true;
        for (int i = 0; i < n; ++i) {
            // The loop goes on after the first skipped row, since all children still have to be
            // queued for their own check.
            if (!showRow(i, node))
                allShown = false;
            queue.enqueue(source->index(i, 0, node));
        }
        if (allShown)
            flatNodes_.insert(node);
    }
}

// Shown rows of one source parent are adjacent in the proxy, as the walk finishes a node before
// the next, so a start and a count describe them. If four source rows hold three shown ones
// starting at proxy row 4, the range is 4 to 6.
TreeSkipFilterProxyModel::ProxyRange TreeSkipFilterProxyModel::mapSourceRange(const QModelIndex& sourceParent,
                                                                              int first, int last) const
{
    ProxyRange range;
    const QModelIndex ancestor = nearestShownAncestor(sourceParent);
    const QModelIndex firstIndex = sourceModel()->index(first, 0, sourceParent);
    range.first = locate(ancestor, Want::SourceRow, first, firstIndex.internalPointer()).row;
    int shown = 0;
    for (int i = first; i <= last; ++i)
        shown += showRow(i, sourceParent) ? 1 : 0;
    range.last = range.first + shown - 1;
    range.parent = mapFromSource(ancestor);
    return range;
}

// Must run while the source still has the rows, as their proxy positions are looked up in it. The
// pushed flag tells sourceRowsRemoved whether a removal was begun, so endRemoveRows is not called
// without its begin.
void TreeSkipFilterProxyModel::sourceRowsAboutToBeRemoved(const QModelIndex& sourceParent, int first, int last)
{
    childLists_.clear();
    const ProxyRange range = mapSourceRange(sourceParent, first, last);
    const bool announce = range.first != -1 && range.last >= range.first;
    if (announce)
        beginRemoveRows(range.parent, range.first, range.last);
    removalFlags_.push(announce);
}

void TreeSkipFilterProxyModel::sourceRowsRemoved(const QModelIndex&, int, int)
{
    if (!removalFlags_.isEmpty() && removalFlags_.pop())
        endRemoveRows();
}

// New rows cannot be asked about before the source holds them, so the announcement is left to
// sourceRowsInserted.
void TreeSkipFilterProxyModel::sourceRowsAboutToBeInserted(const QModelIndex&, int, int) {}

void TreeSkipFilterProxyModel::sourceRowsInserted(const QModelIndex& sourceParent, int first, int last)
{
    childLists_.clear();
    const ProxyRange range = mapSourceRange(sourceParent, first, last);
    if (range.first != -1 && range.last >= range.first) {
        beginInsertRows(range.parent, range.first, range.last);
        endInsertRows();
    }
}

void TreeSkipFilterProxyModel::sourceRowsAboutToBeMoved(const QModelIndex& sourceParent, int sourceFirst,
                                                        int sourceLast, const QModelIndex& sourceNewParent,
                                                        int sourceNewRow)
{
    childLists_.clear();
    const ProxyRange range = mapSourceRange(sourceParent, sourceFirst, sourceLast);
    bool begun = false;
    if (range.first != -1 && range.last >= range.first) {
        const QModelIndex ancestor = nearestShownAncestor(sourceNewParent);
        // The pointer of row 0 identifies the new parent, whether or not it has rows yet.
        const void* pointer = sourceModel()->index(0, 0, sourceNewParent).internalPointer();
        int destination = -1;
        if (sourceNewRow < sourceModel()->rowCount(sourceNewParent) - 1)
            destination = locate(ancestor, Want::SourceRow, sourceNewRow, pointer).row;
        else
            destination = locate(ancestor, Want::Nothing, -1, nullptr, pointer).row;
        // beginMoveRows returns false for a move it does not allow, such as one onto the rows' own
        // place; endMoveRows must not follow then, hence the result is kept for sourceRowsMoved.
        if (destination >= 0)
            begun = beginMoveRows(range.parent, range.first, range.last, mapFromSource(ancestor), destination);
    }
    moveFlags_.push(begun);
}

void TreeSkipFilterProxyModel::sourceRowsMoved(const QModelIndex&, int, int, const QModelIndex&, int)
{
    if (!moveFlags_.isEmpty() && moveFlags_.pop())
        endMoveRows();
}

} // namespace tamsor

#include "moc_tree_skip_filter_proxy_model.cpp"
