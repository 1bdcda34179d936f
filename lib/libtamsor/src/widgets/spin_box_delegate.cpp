/*
 * Supplies a double spin box as the editor of a view's cells. The range is read when an editor is
 * created, so a new limit applies from the next edit on.
 */
#include "widgets/spin_box_delegate.h"

#include <QDoubleSpinBox>

namespace tamsor {

SpinBoxDelegate::SpinBoxDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

SpinBoxDelegate::~SpinBoxDelegate() = default;

QWidget* SpinBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new QDoubleSpinBox(parent);
    editor->setFrame(false);
    editor->setRange(minimum_, maximum_);
    return editor;
}

void SpinBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // The spin box clamps: in a range of 0 to 100, a stored 150 is shown as 100. Data that is no
    // number becomes 0 before clamping.
    static_cast<QDoubleSpinBox*>(editor)->setValue(index.data(Qt::EditRole).toDouble());
}

void SpinBoxDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* box = static_cast<QDoubleSpinBox*>(editor);
    // Takes in text still being typed, so that value() is current.
    box->interpretText();
    model->setData(index, box->value(), Qt::EditRole);
}

void SpinBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                           const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

} // namespace tamsor

#include "moc_spin_box_delegate.cpp"
