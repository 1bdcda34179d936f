/*
 * Shows a two-column table of elements and their values, with a name field and a remove button
 * below it. A row is added by picking a name in the field, by dropping names on the widget or by
 * calling setValue, and each way ends in the model's append. The model keeps the rows but asks the
 * editor that owns it how to show, edit and store a value, so the two work as a pair. Changes made
 * through the model's signal and those announced by the editor itself both reach the owner as
 * itemValuesChanged.
 */
#include "properties/element_value_editor.h"

#include "models/element_display.h"
#include "models/urdf_list_filter_model.h"
#include "models/urdf_model.h"
#include "widgets/element_selector.h"

#include "cell/element.h"

#include "icons/icons.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QMimeData>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>

namespace editor {

namespace {

// The cast is unchecked, so an ElementValueModel must be created with an ElementValueEditor as its
// parent before column 1 is read or written.
const ElementValueEditor& editorOf(const QObject* model)
{
    return *static_cast<const ElementValueEditor*>(model->parent());
}

// Lets the owner prepare the value's editor (ranges, units) before it gets the value.
class ConfigureEditorDelegate : public QStyledItemDelegate
{
public:
    // The editor is also the QObject parent, which frees the delegate, since a view does not take
    // ownership of the delegate it is given.
    ConfigureEditorDelegate(ElementValueEditor* editor) : QStyledItemDelegate(editor), editor_(editor) {}

    void setEditorData(QWidget* widget, const QModelIndex& index) const override
    {
        // Configuring comes before the base call fills in the value. With the order reversed, a
        // spin box still on its default range could clamp the value before the owner had widened
        // that range.
        if (index.column() == 1 && editor_->configureEditorFunction)
            editor_->configureEditorFunction(editor_->model()->element(index.row()), widget);
        QStyledItemDelegate::setEditorData(widget, index);
    }

private:
    ElementValueEditor* editor_;
};

} // namespace

int ElementValueModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent has no children because the table is flat, as Qt expects of table models.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ElementValueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant ElementValueModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const auto& [element, value] = rows_.at(index.row());
    if (index.column() == 0) {
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return QString::fromStdString(element->name());
        if (role == Qt::DecorationRole)
            return elementIcon(element);
        return {};
    }
    if (index.column() == 1) {
        // The display and edit functions are called without a test, so an owner may replace them
        // but must not leave them empty. The foreground function is empty by default and is
        // therefore tested first.
        const ElementValueEditor& editor = editorOf(this);
        if (role == Qt::DisplayRole)
            return editor.displayFunction(element, value);
        if (role == Qt::EditRole)
            return editor.editFunction(element, value);
        if (role == Qt::ForegroundRole && editor.foregroundFunction)
            return editor.foregroundFunction(element, value);
    }
    return {};
}

bool ElementValueModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() != 1 || index.row() >= rows_.size())
        return false;
    auto& row = rows_[index.row()];
    // What is stored is the result of the owner's storeFunction, not the raw editor value, so the
    // owner can convert units or types here. The row is updated before the signals, so listeners
    // read the new value.
    row.second = editorOf(this).storeFunction(row.first, value);
    emit dataChanged(index, index, {Qt::EditRole});
    emit itemValueChanged();
    return true;
}

Qt::ItemFlags ElementValueModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags result = QAbstractTableModel::flags(index);
    if (index.column() == 1)
        result |= Qt::ItemIsEditable;
    return result;
}

void ElementValueModel::append(const urdf::Element* element, const QVariant& value)
{
    if (contains(element))
        return;
    // The new row goes at the end: with three rows present its index is 3. Qt needs the begin call
    // before the list changes and the end call after it, or attached views lose track of the rows.
    const int row = static_cast<int>(rows_.size());
    beginInsertRows({}, row, row);
    rows_.append({element, value});
    endInsertRows();
    emit itemValueChanged();
}

// An out-of-range row is ignored. Unlike append and setData this does not emit itemValueChanged,
// so the caller has to announce the change, as removeItem does.
void ElementValueModel::removeRow(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    beginRemoveRows({}, row, row);
    rows_.removeAt(row);
    endRemoveRows();
}

// Emits no itemValueChanged either; clearValues reports the change for it.
void ElementValueModel::clear()
{
    beginResetModel();
    rows_.clear();
    endResetModel();
}

bool ElementValueModel::contains(const urdf::Element* element) const
{
    for (const auto& row : rows_)
        if (row.first == element)
            return true;
    return false;
}

// The map is sorted by element pointer, so the order of the rows in the table is lost. No value is
// overwritten on insertion, because append keeps elements unique.
QMap<const urdf::Element*, QVariant> ElementValueModel::values() const
{
    QMap<const urdf::Element*, QVariant> result;
    for (const auto& [element, value] : rows_)
        result.insert(element, value);
    return result;
}

// The default functions pass values through unchanged, apart from display, which turns them into
// text. An owner therefore sets just the ones it needs.
ElementValueEditor::ElementValueEditor(QWidget* parent)
    : QWidget(parent),
      displayFunction([](const urdf::Element*, const QVariant& value) { return QVariant(value.toString()); }),
      editFunction([](const urdf::Element*, const QVariant& value) { return value; }),
      storeFunction([](const urdf::Element*, const QVariant& value) { return value; }),
      initialValueFunction([](const urdf::Element*, const QVariant& value) { return value; }),
      configureEditorFunction([](const urdf::Element*, QWidget*) {}), table_(new QTableView(this)),
      model_(new ElementValueModel(this)), selector_(new ElementSelector(this)), removeButton_(new QToolButton(this))
{
    table_->setModel(model_);
    table_->setItemDelegate(new ConfigureEditorDelegate(this));
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_->horizontalHeader()->hide();
    table_->verticalHeader()->hide();

    removeButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    removeButton_->setIcon(tamsor::icon(tamsor::Icon::Remove));
    removeButton_->setText(tr("Remove"));

    auto* layout = new QGridLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_, 0, 0, 1, 2);
    layout->addWidget(selector_, 1, 0);
    layout->addWidget(removeButton_, 1, 1);

    connect(selector_, &ElementSelector::selectedItemChanged, this, &ElementValueEditor::addItem);
    // Emptying the field once editing ends leaves it ready for the next name.
    connect(selector_, &QLineEdit::editingFinished, selector_, &QLineEdit::clear);
    connect(removeButton_, &QAbstractButton::clicked, this, &ElementValueEditor::removeItem);
    // Forwards appended rows and edited values. Removing and clearing do not come through here.
    connect(model_, &ElementValueModel::itemValueChanged, this, &ElementValueEditor::itemValuesChanged);
    setAcceptDrops(true);
}

// Adds a row but does not update one: after setting 1 for an element, setting 2 for the same
// element leaves 1. A null element is ignored.
void ElementValueEditor::setValue(const urdf::Element* element, const QVariant& value)
{
    if (element)
        model_->append(element, value);
}

// Gives an invalid QVariant for an element that has no row.
QVariant ElementValueEditor::value(const urdf::Element* element) const
{
    return model_->values().value(element);
}

void ElementValueEditor::setFilter(const WorldFilter& filter)
{
    selector_->setFilter(filter);
}

void ElementValueEditor::setSourceModel(WorldModel* model)
{
    selector_->setSourceModel(model);
}

void ElementValueEditor::addItem()
{
    if (!selector_->isValid())
        return;
    // The new row starts with what initialValueFunction makes of defaultValue, so the owner can
    // choose a start value per element.
    if (const urdf::Element* element = selector_->currentElement())
        setValue(element, initialValueFunction(element, defaultValue));
    selector_->clear();
}

void ElementValueEditor::removeItem()
{
    const QModelIndex current = table_->currentIndex();
    // The current index can outlive the selection, so both are checked; otherwise the button could
    // remove a row that is not highlighted.
    if (!table_->selectionModel() || !table_->selectionModel()->hasSelection() || !current.isValid())
        return;
    model_->removeRow(current.row());
    emit itemValuesChanged();
}

void ElementValueEditor::clearValues()
{
    model_->clear();
    emit itemValuesChanged();
}

void ElementValueEditor::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(QString::fromLatin1(urdfModelDataListMimeType)))
        event->acceptProposedAction();
}

// Reads the dropped names one by one and looks each up in the selector's list model, so a name not
// listed there adds no row. Dropping link1 and a name that is not listed adds just link1. A name
// dropped twice is found twice, but append ignores the second.
void ElementValueEditor::dropEvent(QDropEvent* event)
{
    const QString format = QString::fromLatin1(urdfModelDataListMimeType);
    if (!event->mimeData()->hasFormat(format))
        return;
    QDataStream stream(event->mimeData()->data(format));
    const UrdfListFilterModel* list = selector_->listModel();
    QList<const urdf::Element*> found;
    while (!stream.atEnd()) {
        QString name;
        stream >> name;
        // A truncated or malformed stream ends the reading, and the names found up to then are
        // still used.
        if (stream.status() != QDataStream::Ok)
            break;
        // Exactly that name: a prefix would let link1 find link10.
        const std::string wanted = name.toStdString();
        for (int row = 0; row < list->rowCount(); ++row) {
            const urdf::Element* element = list->element(list->index(row, 0));
            if (element && element->name() == wanted) {
                found << element;
                break;
            }
        }
    }
    if (found.isEmpty())
        return;
    // The drop is accepted only after at least one name has matched, which is why the elements are
    // gathered before any row is added.
    event->acceptProposedAction();
    for (const urdf::Element* element : std::as_const(found))
        setValue(element, initialValueFunction(element, defaultValue));
}

} // namespace editor

#include "moc_element_value_editor.cpp"
