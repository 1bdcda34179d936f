/*
 * Keeps one number box in step with two exclusive unit buttons, length and percent. The checked
 * button decides the suffix, the range and how the number is read, so the unit is stored nowhere
 * else. A unit switch runs changeFieldUnit, which reads the old number, has updateField prepare
 * the box for the new unit and writes the converted number through setFieldValue. Edits in the box
 * are passed on as valueChanged.
 */
#include "widgets/percentage_distance_field.h"

#include "units/units.h"

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QToolButton>

namespace tamsor {

namespace {

// These ids are also the numbers in Value::unit, so value() can return the checked id as it is.
constexpr int distanceUnit = 0;
constexpr int percentageUnit = 1;

} // namespace

PercentageDistanceField::PercentageDistanceField(QWidget* parent)
    : QWidget(parent), spinBox(new QDoubleSpinBox(this)), unitButtons(new QButtonGroup(this))
{
    auto* distance = new QToolButton(this);
    auto* percentage = new QToolButton(this);
    for (QToolButton* button : {distance, percentage}) {
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
    }
    distance->setChecked(true);
    unitButtons->setExclusive(true);
    unitButtons->addButton(distance, distanceUnit);
    unitButtons->addButton(percentage, percentageUnit);

    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(spinBox, 1);
    layout->addSpacing(5);
    layout->addWidget(distance);
    layout->addWidget(percentage);
    setContentsMargins(0, 0, 0, 0);
    setFocusProxy(spinBox);

    connect(spinBox, &QDoubleSpinBox::valueChanged, this, &PercentageDistanceField::boxValueChanged);
    // One connection serves both directions: in the exclusive group the percentage button also
    // toggles, to false, when distance is chosen.
    connect(percentage, &QToolButton::toggled, this, &PercentageDistanceField::changeFieldUnit);
    updateField();
}

PercentageDistanceField::~PercentageDistanceField() = default;

PercentageDistanceField::Value PercentageDistanceField::value() const
{
    const int unit = fieldUnit();
    return {unit, unit == percentageUnit ? spinBox->value() : fromDisplay(Quantity::Length, spinBox->value())};
}

void PercentageDistanceField::setValue(const Value& value)
{
    // The percentage button itself is not blocked, so a change of unit still runs changeFieldUnit;
    // the number it converts is replaced by the last line below.
    const QSignalBlocker groupBlocker(unitButtons);
    const QSignalBlocker boxBlocker(spinBox);
    const QSignalBlocker selfBlocker(this);
    if (QAbstractButton* button = unitButtons->button(value.unit))
        button->setChecked(true);
    updateField();
    spinBox->setValue(value.unit == percentageUnit ? value.value : toDisplay(Quantity::Length, value.value));
}

int PercentageDistanceField::fieldUnit() const
{
    return unitButtons->checkedId();
}

void PercentageDistanceField::setFieldValue(double length)
{
    if (fieldUnit() == percentageUnit)
        spinBox->setValue(length / reference * 100.0);
    else
        spinBox->setValue(toDisplay(Quantity::Length, length));
}

void PercentageDistanceField::setReferenceDistance(double length)
{
    reference = length;
}

void PercentageDistanceField::changeFieldUnit(bool percentage)
{
    if (percentage) {
        // Read before updateField narrows the range, which would cut 150 mm to 99.99. With a
        // reference of 200 mm the box ends at 75 %.
        const double length = fromDisplay(Quantity::Length, spinBox->value());
        updateField();
        setFieldValue(length);
    } else {
        // The way back: 25 % of a 200 mm reference becomes 50 mm.
        const double percent = spinBox->value();
        updateField();
        setFieldValue(percent / 100.0 * reference);
    }
}

void PercentageDistanceField::updateField()
{
    const QString lengthSuffix = unitSuffix(Quantity::Length);
    unitButtons->button(distanceUnit)->setText(lengthSuffix);
    unitButtons->button(percentageUnit)->setText(tr("%"));
    switch (fieldUnit()) {
    case distanceUnit:
        spinBox->setSuffix(lengthSuffix);
        spinBox->setRange(-99999, 99999);
        break;
    case percentageUnit:
        spinBox->setSuffix(QStringLiteral("%"));
        spinBox->setRange(-99.99, 99.99);
        break;
    default:
        emit valueChanged();
        break;
    }
}

void PercentageDistanceField::boxValueChanged()
{
    emit valueChanged();
}

} // namespace tamsor

#include "moc_percentage_distance_field.cpp"
