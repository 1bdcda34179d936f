/*
 * Pairs a spin box with the exact value loaded into it. A change signal that display() did not
 * cause drops the held value, and value() then converts what the box shows.
 */
#include "modelconfig/held_spin_value.h"

#include <QDoubleSpinBox>

namespace editor {

HeldSpinValue::HeldSpinValue(QDoubleSpinBox* box, Conversion toDisplay, Conversion fromDisplay)
    : QObject(box), box_(box), toDisplay_(std::move(toDisplay)), fromDisplay_(std::move(fromDisplay))
{
    connect(box_, &QDoubleSpinBox::valueChanged, this, [this] {
        if (!loading_)
            held_.reset();
    });
}

void HeldSpinValue::display(double value)
{
    // setValue() emits valueChanged before it returns, so the flag must be set around it.
    loading_ = true;
    box_->setValue(toDisplay_ ? toDisplay_(value) : value);
    loading_ = false;
}

void HeldSpinValue::load(double value)
{
    display(value);
    // With two decimals, 0.123456 shows as 0.12, yet value() still returns 0.123456.
    held_ = value;
}

void HeldSpinValue::show(double value)
{
    display(value);
    held_.reset();
}

double HeldSpinValue::value() const
{
    if (held_)
        return *held_;
    return fromDisplay_ ? fromDisplay_(box_->value()) : box_->value();
}

} // namespace editor

#include "moc_held_spin_value.cpp"
