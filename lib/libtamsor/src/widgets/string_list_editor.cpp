/*
 * Edits a list of strings held in a string list model, which the view shows and stringList reads
 * back. New text reaches the model through addString, called by the Add button or by Return, which
 * an event filter catches in the line edit. Removal works on the view's selection.
 */
#include "widgets/string_list_editor.h"

#include "icons/icons.h"
#include "widgets/return_key.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>

#include <algorithm>

namespace tamsor {

StringListEditor::StringListEditor(QWidget* parent)
    : QWidget(parent), model(new QStringListModel(this)), listView(new QListView(this)), lineEdit(new QLineEdit(this)),
      addButton(new QPushButton(icon(Icon::Add), tr("&Add"), this)),
      removeButton(new QPushButton(icon(Icon::Remove), tr("&Remove"), this))
{
    // This also creates the selection model that removeSelected reads.
    listView->setModel(model);
    auto* layout = new QGridLayout(this);
    layout->addWidget(listView, 0, 0);
    layout->addWidget(lineEdit, 1, 0);
    layout->addWidget(addButton, 2, 0);
    layout->addWidget(removeButton, 2, 1);

    // pressed fires as the mouse button goes down, without waiting for the release.
    connect(addButton, &QPushButton::pressed, this, &StringListEditor::addString);
    connect(removeButton, &QPushButton::pressed, this, &StringListEditor::removeSelected);
    lineEdit->installEventFilter(this);
}

StringListEditor::~StringListEditor() = default;

QStringList StringListEditor::stringList() const
{
    return model->stringList();
}

void StringListEditor::setStringList(const QStringList& strings)
{
    model->setStringList(strings);
}

void StringListEditor::addString()
{
    const QString text = lineEdit->text();
    // Empty text adds no row, so Return in an empty field does nothing.
    if (text.isEmpty())
        return;
    // The count before inserting is the index of the new last row: with three strings, row 3 is
    // inserted and then filled.
    const int row = model->rowCount();
    model->insertRows(row, 1);
    model->setData(model->index(row), text, Qt::EditRole);
    lineEdit->clear();
}

bool StringListEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Taken here: passed on, a dialog around the list would take Return for its default button.
    if (watched == lineEdit && isReturnKey(event)) {
        addString();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void StringListEditor::removeSelected()
{
    QModelIndexList rows = listView->selectionModel()->selectedRows(0);
    // From the bottom up, so the rows still to go keep their numbers.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
    // With rows 1 and 3 selected, 3 goes first; removing 1 first would turn the old row 3 into row
    // 2, and the stored index would then point at another string.
    for (const QModelIndex& index : std::as_const(rows))
        model->removeRows(index.row(), 1);
}

} // namespace tamsor

#include "moc_string_list_editor.cpp"
