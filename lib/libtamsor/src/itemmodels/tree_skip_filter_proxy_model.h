#pragma once

#include <QAbstractProxyModel>
#include <QIcon>
#include <QHash>
#include <QList>
#include <QPair>
#include <QMetaObject>
#include <QSet>
#include <QStack>

namespace tamsor {

// Shows some rows of a one-column tree model and lifts the shown descendants
// of every skipped row into the child list of its nearest shown ancestor.
// A skipped row that acceptRow takes is folded into that ancestor: it is
// listed by childSources and its icon is painted greyed after the ancestor's.
//
// No row table is kept: every lookup walks the source breadth-first from the
// proxy parent's source node. The source must give every index an internal
// pointer that identifies its parent node (also for row 0 of a node without
// rows), and createIndex(row, column, that pointer) must be that row.
//
// Any structural change of the source (rows inserted, removed or moved, a
// layout change) resets this model, so no index of a removed row survives.
// A derived class whose answers change resets the model itself.
class TreeSkipFilterProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit TreeSkipFilterProxyModel(QObject* parent = nullptr);
    ~TreeSkipFilterProxyModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // The root takes drops at most, whatever the source says of it.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void setSourceModel(QAbstractItemModel* sourceModel) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;

    // The skipped rows folded into this item, depth first.
    QModelIndexList childSources(const QModelIndex& proxyIndex) const;

protected:
    // The icon followed by the greyed icons of the rows folded into the item:
    // a pixmap 16 * (k + 1) by 16, or the icon itself when no folded row has one.
    QVariant iconStrip(const QIcon& own, const QModelIndex& proxyIndex) const;

    // Whether the source row keeps a proxy row of its own.
    virtual bool showRow(int sourceRow, const QModelIndex& sourceParent) const = 0;
    // Whether a skipped row is folded into its nearest shown ancestor.
    virtual bool acceptRow(int sourceRow, const QModelIndex& sourceParent) const;

public slots:
    // Row-level forwarding of source changes; unconnected, since the model
    // follows its source by resets, but usable by a derived model.
    void sourceRowsAboutToBeRemoved(const QModelIndex& sourceParent, int first, int last);
    void sourceRowsRemoved(const QModelIndex& sourceParent, int first, int last);
    void sourceRowsAboutToBeInserted(const QModelIndex& sourceParent, int first, int last);
    void sourceRowsInserted(const QModelIndex& sourceParent, int first, int last);
    void sourceRowsAboutToBeMoved(const QModelIndex& sourceParent, int sourceFirst, int sourceLast,
                                  const QModelIndex& sourceNewParent, int sourceNewRow);
    void sourceRowsMoved(const QModelIndex& sourceParent, int sourceFirst, int sourceLast,
                         const QModelIndex& sourceNewParent, int sourceNewRow);
    void invalidateCache();

private slots:
    void sourceStructureAboutToChange();
    void sourceStructureChanged();
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);

private:
    enum class Want
    {
        Nothing,
        ProxyRow,
        SourceRow
    };
    struct Found
    {
        int count = 0;
        int row = -1;
        void* pointer = nullptr;
    };
    struct ProxyRange
    {
        int first = -1;
        int last = -2;
        QModelIndex parent;
    };

    Found locate(const QModelIndex& start, Want want, int row, const void* pointer, const void* stopAt = nullptr) const;
    QModelIndex nearestShownAncestor(QModelIndex index) const;
    QModelIndex proxyParentSource(const QModelIndex& proxyIndex) const;
    ProxyRange mapSourceRange(const QModelIndex& sourceParent, int first, int last) const;
    void foldedSourceRows(const QModelIndex& node, QModelIndexList& rows) const;
    int shownRowCount(const QModelIndex& sourceIndex) const;

    // The child list of a proxy node by its source node, built on first use and
    // dropped with the cache: without it every index() walks anew, which makes
    // a view's layout pass quadratic in the number of lifted rows.
    struct ChildList
    {
        QList<QPair<int, void*>> rows;
        QHash<QPair<void*, int>, int> proxyRows;
    };
    const ChildList& childList(const QModelIndex& sourceNode) const;

    QStack<bool> removalFlags_;
    QSet<QModelIndex> flatNodes_;
    QList<QMetaObject::Connection> sourceConnections_;
    mutable QHash<QModelIndex, ChildList> childLists_;
    QStack<bool> moveFlags_;
    bool resetting_ = false;
};

} // namespace tamsor
