/*
 * Keeps one vector in step with three spin boxes. A finished edit goes through changeVector, which
 * converts, renormalises and emits; a vector set from code goes through setVector, which stores it
 * and then rewrites the boxes through updateUi with their signals blocked. The held vector keeps
 * full precision, while boxValues holds the rounded numbers of the boxes, so a repeated report can
 * be told from an edit.
 */
#include "widgets/vector_widget.h"

#include "widgets/axis_tint.h"
#include "widgets/finished_values.h"

#include "units/units.h"

#include <QBoxLayout>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QResizeEvent>
#include <QSignalBlocker>

#include <algorithm>
#include <limits>

namespace tamsor {

namespace {

constexpr double vectorPrecision = 1e-12;

} // namespace

VectorWidget::VectorWidget(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout->setContentsMargins(0, 0, 0, 0);
    setMinimumWidth(75);
    for (int axis = 0; axis < 3; ++axis) {
        boxes[axis] = new QDoubleSpinBox(this);
        layout->addWidget(boxes[axis]);
        connect(boxes[axis], &QDoubleSpinBox::valueChanged, this, [this, axis](double value) {
            // Example in direction mode: with (0, 0, 1) held, typing 1 for X gives (0.707, 0,
            // 0.707). Taking the same 1 again would turn that into (0.816, 0, 0.577).
            if (value == boxValues[axis])
                return;
            boxValues[axis] = value;
            changeVector(axis, value);
        });
    }
    reportFinishedValues(this);
    // Must follow the loop, since setRange dereferences box pointers that have no value before it.
    setNormalised(false);
    updateTheme();
}

VectorWidget::~VectorWidget() = default;

void VectorWidget::setVector(const Eigen::Vector3d& vector)
{
    // The tolerance scales with the shorter vector, so a held zero vector equals only another zero
    // vector.
    if (vector.isApprox(vector_, vectorPrecision))
        return;
    vector_ = vector;
    if (normalised && vector_.squaredNorm() > 0)
        vector_.normalize();
    updateUi();
    emit vectorChanged();
}

void VectorWidget::setNormalised(bool normalised)
{
    // Set before the range: a box that the new range clamps may report its value at once, and
    // changeVector reads this flag to decide whether to convert it.
    this->normalised = normalised;
    if (normalised)
        setRange(-1, 1);
    else
        setRange(-999999, 999999);
    updateUnits();
}

void VectorWidget::setRange(double minimum, double maximum)
{
    for (QDoubleSpinBox* box : boxes)
        box->setRange(minimum, maximum);
}

Eigen::Vector3d VectorWidget::direction() const
{
    const double length = vector_.norm();
    return length > 1e-6 ? Eigen::Vector3d(vector_ / length) : Eigen::Vector3d::Zero();
}

void VectorWidget::setAxisPrefixes()
{
    boxes[0]->setPrefix(QStringLiteral("X"));
    boxes[1]->setPrefix(QStringLiteral("Y"));
    boxes[2]->setPrefix(QStringLiteral("Z"));
}

void VectorWidget::updateUnits()
{
    constexpr double largest = std::numeric_limits<double>::max();
    for (QDoubleSpinBox* box : findChildren<QDoubleSpinBox*>()) {
        if (normalised)
            box->setSuffix(QString());
        else
            configureSpinBox(box, Quantity::Length, -largest, largest);
    }
}

void VectorWidget::updateTheme()
{
    for (int axis = 0; axis < 3; ++axis)
        boxes[axis]->setPalette(axisTintedPalette(boxes[axis]->palette(), axis));
}

void VectorWidget::updateUi()
{
    // The boxes round to their decimals; what they show must not flow back
    // into the held vector as if the user had typed it.
    for (int axis = 0; axis < 3; ++axis) {
        const QSignalBlocker blocker(boxes[axis]);
        boxes[axis]->setValue(normalised ? vector_[axis] : toDisplay(Quantity::Length, vector_[axis]));
        boxValues[axis] = boxes[axis]->value();
    }
}

void VectorWidget::changeVector(int axis, double val)
{
    // Starts from the held vector, not from the boxes, so the two untouched components keep the
    // digits their boxes round away.
    Eigen::Vector3d changed = vector_;
    changed[axis] = normalised ? val : fromDisplay(Quantity::Length, val);
    // A zero vector has no direction and stays zero, for instance after Z of (0, 0, 1) is set to
    // 0.
    if (normalised && changed.squaredNorm() > 0)
        changed.normalize();
    if (changed.isApprox(vector_, vectorPrecision))
        return;
    vector_ = changed;
    emit vectorChanged();
}

void VectorWidget::resizeEvent(QResizeEvent* event)
{
    auto* layout = static_cast<QBoxLayout*>(this->layout());
    layout->setDirection(event->size().width() < 350 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    // Stacked boxes need another height than boxes side by side, so the parent layout has to ask
    // for the size hint again.
    updateGeometry();
    QWidget::resizeEvent(event);
}

void VectorWidget::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::ThemeChange:
        // Queued, because updateTheme derives each tint from the box's current palette and should
        // run after the change being handled has finished.
        QMetaObject::invokeMethod(this, &VectorWidget::updateTheme, Qt::QueuedConnection);
        break;
    default:
        break;
    }
    QWidget::changeEvent(event);
}

} // namespace tamsor

#include "moc_vector_widget.cpp"
