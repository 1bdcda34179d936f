/*
 * Keeps the numbers in values_ and treats the list widget as a plain view of them. Each change, be
 * it a new value, a removal, a whole new list or another quantity, ends in updateList, which
 * rebuilds the rows from the numbers. Only entry through the spin box converts from display units;
 * the stored numbers are never read back from the row text.
 */
#include "widgets/numeric_list_editor.h"

#include "icons/icons.h"
#include "widgets/return_key.h"

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QListWidget>
#include <QPushButton>

namespace tamsor {

NumericListEditor::NumericListEditor(QWidget* parent)
    : QWidget(parent), spinBox(new QDoubleSpinBox(this)), list(new QListWidget(this))
{
    auto* add = new QPushButton(icon(Icon::Add), tr("Add"), this);
    auto* remove = new QPushButton(icon(Icon::Remove), tr("Remove"), this);
    spinBox->setSuffix(unitSuffix(quantity_));
    // In display units; a unit change keeps them.
    spinBox->setRange(-99999, 99999);

    auto* layout = new QGridLayout(this);
    layout->addWidget(spinBox, 0, 0);
    layout->addWidget(add, 0, 1);
    layout->addWidget(remove, 0, 2);
    layout->addWidget(list, 1, 0, 1, 3);

    connect(add, &QPushButton::pressed, this, &NumericListEditor::addValue);
    connect(remove, &QPushButton::pressed, this, &NumericListEditor::removeValue);
    spinBox->installEventFilter(this);
}

bool NumericListEditor::eventFilter(QObject* watched, QEvent* event)
{
    // Taken here: passed on, a dialog around the list would take Return for its default button.
    if (watched == spinBox && isReturnKey(event)) {
        // Makes the spin box take over text still being typed, so that addValue reads the number
        // on screen.
        spinBox->interpretText();
        addValue();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

NumericListEditor::~NumericListEditor() = default;

void NumericListEditor::setValues(const QList<double>& values)
{
    values_ = values;
    updateList();
}

void NumericListEditor::setQuantity(Quantity quantity)
{
    quantity_ = quantity;
    spinBox->setSuffix(unitSuffix(quantity_));
    updateList();
}

void NumericListEditor::addValue()
{
    values_.append(fromDisplay(quantity_, spinBox->value()));
    updateList();
}

void NumericListEditor::removeValue()
{
    const int row = list->currentRow();
    // No row is current, as in an empty list.
    if (row < 0)
        return;
    // Row n shows values_[n], because updateList adds one row per value in order.
    values_.removeAt(row);
    updateList();
}

void NumericListEditor::updateList()
{
    list->clear();
    for (const double value : std::as_const(values_))
        list->addItem(formatQuantity(quantity_, value, 'g', 6));
}

} // namespace tamsor

#include "moc_numeric_list_editor.cpp"
