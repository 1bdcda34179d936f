#include "widgets/slider_spin_sync.h"

#include <QAbstractSlider>
#include <QDoubleSpinBox>

#include <algorithm>
#include <cmath>

namespace tamsor {

namespace {

const QString outOfRangeHandle =
    QStringLiteral("QSlider::handle { background: #FF9800;border: 2px solid #B26A00;border-radius: 4px;}");

// A range over which a position can be computed at all: finite, with distinct bounds.
bool spansValues(double lo, double hi)
{
    return std::isfinite(lo) && std::isfinite(hi) && lo != hi;
}

} // namespace

SliderSpinSync::SliderSpinSync(QAbstractSlider* slider, QDoubleSpinBox* spinBox, QObject* parent)
    : QObject(parent), slider(slider), spinBox(spinBox)
{
    connect(slider, &QAbstractSlider::valueChanged, this, &SliderSpinSync::onSliderChanged);
    connect(spinBox, &QDoubleSpinBox::valueChanged, this, &SliderSpinSync::onSpinnerChanged);
}

SliderSpinSync::~SliderSpinSync() = default;

void SliderSpinSync::setRange(double minimum, double maximum)
{
    rangeMinimum = minimum;
    rangeMaximum = maximum;
    sync();
}

std::pair<double, double> SliderSpinSync::range() const
{
    // Written so that a NaN bound keeps the stored range.
    if (!(rangeMinimum == rangeMaximum))
        return {rangeMinimum, rangeMaximum};
    return {spinBox->minimum(), spinBox->maximum()};
}

void SliderSpinSync::sync()
{
    onSpinnerChanged(spinBox->value());
}

void SliderSpinSync::onSliderChanged(int step)
{
    if (updating)
        return;
    const double n = double(slider->maximum()) - double(slider->minimum());
    const auto [lo, hi] = range();
    // A slider without travel or a range without width says nothing about a value.
    if (n <= 0 || !spansValues(lo, hi))
        return;
    const double t = (double(step) - slider->minimum()) / n;
    const double v = std::max(spinBox->minimum(), std::min(lo + (hi - lo) * t, spinBox->maximum()));
    // Follow only moves of more than one slider step, so the spin box keeps its finer value.
    if (std::abs(v - spinBox->value()) <= (hi - lo) / n)
        return;
    updating = true;
    spinBox->setValue(v);
    updating = false;
    updateHandle(t);
}

void SliderSpinSync::onSpinnerChanged(double value)
{
    if (updating)
        return;
    const auto [lo, hi] = range();
    int position = slider->minimum();
    double x = 0.0;
    if (spansValues(lo, hi) && std::isfinite(value)) {
        x = (value - lo) / (hi - lo);
        const double a = std::clamp(x, 0.0, 1.0);
        position = int(std::round(slider->minimum() + (double(slider->maximum()) - slider->minimum()) * a));
    }
    updating = true;
    slider->setValue(position);
    updating = false;
    updateHandle(x);
}

void SliderSpinSync::updateHandle(double position)
{
    const bool pinned = rangeMinimum != rangeMaximum && (position < -1e-6 || position > 1.000001);
    slider->setStyleSheet(pinned ? outOfRangeHandle : QString());
}

} // namespace tamsor

#include "moc_slider_spin_sync.cpp"
