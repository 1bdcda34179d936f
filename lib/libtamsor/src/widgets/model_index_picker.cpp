/*
 * Turns typed text, a chosen completion or a view's current item into one picked model index. All
 * three ways end in setSelectedIndex, which updates the text, the icon and the stored index and
 * emits the signal. An identity proxy stands between the completer and the source model, so
 * indexes from the completer or the proxy are mapped back to the source before they are stored.
 */
#include "widgets/model_index_picker.h"

#include "icons/icons.h"

#include <QAbstractProxyModel>
#include <QAbstractItemView>
#include <QAction>
#include <QCompleter>
#include <QIdentityProxyModel>
#include <QItemSelectionModel>

namespace tamsor {

ModelIndexPicker::ModelIndexPicker(QWidget* parent)
    : QLineEdit(parent), pick(new QAction(this)), iconAction(new QAction(this)), proxy(new QIdentityProxyModel(this)),
      nameCompleter(new QCompleter(proxy, this))
{
    nameCompleter->setCaseSensitivity(Qt::CaseInsensitive);
    nameCompleter->setCompletionRole(Qt::DisplayRole);
    nameCompleter->setFilterMode(Qt::MatchContains);
    connect(nameCompleter, qOverload<const QModelIndex&>(&QCompleter::activated), this, &ModelIndexPicker::complete);
    connect(this, &QLineEdit::editingFinished, this, &ModelIndexPicker::validateCurrentText);

    pick->setIcon(icon(Icon::HandPoint));
    pick->setCheckable(true);
    pick->setToolTip(tr("Pick from the view"));
    addAction(iconAction, QLineEdit::LeadingPosition);
    // Where the user can reach it; shown only while a view can be picked from.
    // Hidden after adding: the line edit shows the button of an action that
    // was already hidden when it was added.
    addAction(pick, QLineEdit::TrailingPosition);
    pick->setVisible(false);
    setCompleter(nameCompleter);
    setAcceptDrops(true);
}

ModelIndexPicker::~ModelIndexPicker() = default;

void ModelIndexPicker::setModel(QAbstractItemModel* model)
{
    proxy->setSourceModel(model);
    // This drops the selection model, so a caller that sets both must call setModel first.
    setSelectionModel(nullptr);
}

void ModelIndexPicker::setSelectionModel(QItemSelectionModel* model)
{
    disconnect(selectionConnection);
    selectionModel = model;
    pick->setVisible(model != nullptr);
    if (model)
        selectionConnection =
            connect(model, &QItemSelectionModel::currentChanged, this, &ModelIndexPicker::takeCurrent);
}

void ModelIndexPicker::setSelectedIndex(QModelIndex index)
{
    if (index.isValid()) {
        setText(index.data(Qt::DisplayRole).toString());
        iconAction->setIcon(qvariant_cast<QIcon>(index.data(Qt::DecorationRole)));
        // Text, icon and index are all in place before the signal, so a slot can read them back.
        selected = index;
        emit indexPicked(index);
        return;
    }
    selected = QModelIndex();
    emit indexPicked(QModelIndex());
    clear();
    iconAction->setIcon(QIcon());
}

void ModelIndexPicker::validateCurrentText()
{
    if (picking)
        return;
    // The key that ends this edit is choosing a completion, which picks by itself.
    const QAbstractItemView* popup = nameCompleter->popup();
    if (popup->isVisible() && popup->currentIndex().isValid())
        return;
    const QString name = text();
    // Only top-level rows in column 0 are compared, letter case counts, and the first of several
    // equal names wins.
    for (int row = 0; row < proxy->rowCount(); ++row) {
        const QModelIndex item = proxy->index(row, 0);
        if (item.data(Qt::DisplayRole).toString() == name) {
            setSelectedIndex(proxy->mapToSource(item));
            return;
        }
    }
}

void ModelIndexPicker::complete(const QModelIndex& completionIndex)
{
    picking = true;
    // The completer filters through a proxy model of its own, so the index goes back two steps:
    // completion model to identity proxy, then identity proxy to source.
    const auto* completions = qobject_cast<const QAbstractProxyModel*>(nameCompleter->completionModel());
    const QModelIndex inProxy = completions ? completions->mapToSource(completionIndex) : QModelIndex();
    setSelectedIndex(proxy->mapToSource(inProxy));
    picking = false;
}

void ModelIndexPicker::takeCurrent(const QModelIndex& current)
{
    if (!pick->isChecked())
        return;
    setSelectedIndex(current);
    // One pick per press of the toggle: later moves in the view are ignored until it is checked
    // again.
    pick->setChecked(false);
}

} // namespace tamsor

#include "moc_model_index_picker.cpp"
