#pragma once

#include <QAbstractProxyModel>
#include <QList>
#include <QPersistentModelIndex>

namespace tamsor {

// Presents a tree model as one flat list: every source row, at any depth, is a
// top-level row, in depth-first pre-order (a row before its children). Lookups
// of a source row are linear searches; the lists it serves are short.
class ListProxyModel : public QAbstractProxyModel
{
    Q_OBJECT

public:
    explicit ListProxyModel(QObject* parent = nullptr);

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;

private slots:
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles);
    void onRowsMoved();
    void onLayoutChanged();
    void onModelReset();

private:
    void rebuild();
    void appendSubtree(const QModelIndex& parent, QList<QPersistentModelIndex>& target) const;
    static bool isDescendant(const QModelIndex& ancestor, const QModelIndex& index);
    void remapPersistentIndexes();
    int position(const QModelIndex& sourceIndex) const;

    QList<QPersistentModelIndex> rows_;
};

} // namespace tamsor
