#pragma once

#include <QLineEdit>
#include <QMetaObject>
#include <QModelIndex>

class QAbstractItemModel;
class QAction;
class QCompleter;
class QIdentityProxyModel;
class QItemSelectionModel;

namespace tamsor {

// A line edit that picks one item of an item model by name: typing offers
// every item whose name contains the text, in any letter case; choosing a
// completion, typing a name exactly or, while the pick toggle is on, taking a
// view's current item selects it. The picked item's icon shows in front.
class ModelIndexPicker : public QLineEdit
{
    Q_OBJECT

public:
    explicit ModelIndexPicker(QWidget* parent = nullptr);
    ~ModelIndexPicker() override;

    // Also forgets and disconnects the selection model and hides the pick toggle.
    void setModel(QAbstractItemModel* model);
    // A view's selection model whose current item the pick toggle takes; null
    // hides the toggle. Connections to an earlier one end.
    void setSelectionModel(QItemSelectionModel* selectionModel);
    // An index of the source model; invalid when nothing is picked.
    QModelIndex selectedIndex() const { return selected; }
    QAction* pickAction() const { return pick; }

signals:
    // On every setSelectedIndex, changed or not; invalid after a reset.
    void indexPicked(QModelIndex index);

public slots:
    void setSelectedIndex(QModelIndex index);

private slots:
    void validateCurrentText();

private:
    void complete(const QModelIndex& completionIndex);
    void takeCurrent(const QModelIndex& current);

    // Set while a completion is applied; the exact-name check waits meanwhile.
    bool picking = false;
    QModelIndex selected;
    QAction* pick;
    QAction* iconAction;
    QIdentityProxyModel* proxy;
    QCompleter* nameCompleter;
    QItemSelectionModel* selectionModel = nullptr;
    QMetaObject::Connection selectionConnection;
};

} // namespace tamsor
