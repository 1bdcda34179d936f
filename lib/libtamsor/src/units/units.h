#pragma once

#include <QString>

class QDoubleSpinBox;

namespace rm {
class Joint;
}

namespace tamsor {

// Inside the program lengths are millimetres, angles radians and speeds per
// second; these functions convert to and from the units the user sees. They
// read the process-wide unit settings at each call.

// The kind of a value. Any value outside the list behaves like None.
enum class Quantity : int
{
    None = 0,
    Length = 1,
    Angle = 2,
    LinearSpeed = 3,
    AngularSpeed = 4,
    LengthPerTimeUnit = 5,
    Voltage = 6,
    Current = 7,
    Frequency = 8,
};

enum class LengthUnit : int
{
    Metre = 0,
    Millimetre = 1,
    Inch = 2,
    Centimetre = 3
};
enum class AngleUnit : int
{
    Radian = 0,
    Degree = 1
};
enum class TimeUnit : int
{
    Second = 0,
    Minute = 1
};

// Millimetres per unit and the unit's suffix. A number outside the enumeration
// (say from a settings store written by another version) counts as millimetres.
double lengthUnitFactor(LengthUnit unit);
QString lengthUnitSuffix(LengthUnit unit);
// "s" or "min"; any other number counts as seconds.
QString timeUnitSuffix(TimeUnit unit);

// The process-wide settings: millimetre and degree to start with; the rate
// units (quantity 5 only) millimetre and second.
LengthUnit lengthUnit();
AngleUnit angleUnit();
LengthUnit rateLengthUnit();
TimeUnit rateTimeUnit();
// A length unit outside the enumeration is stored as millimetre. Nothing is
// notified; widgets re-read the units in their own unit slots.
void setLengthUnit(LengthUnit unit);
void setAngleUnit(AngleUnit unit);
void setRateLengthUnit(LengthUnit unit);
void setRateTimeUnit(TimeUnit unit);

QString unitSuffix(Quantity quantity);
double toDisplay(Quantity quantity, double value);
double fromDisplay(Quantity quantity, double value);

// The display value in the default QLocale's notation with the suffix right
// after the number: "12.5mm", "90°".
QString formatQuantity(Quantity quantity, double value, char format = 'g', int precision = 6);

// Suffix, range (given in internal units), decimals and step for editing the quantity.
void configureSpinBox(QDoubleSpinBox* box, Quantity quantity, double minimum, double maximum);

// Angle for a revolute joint, length for a prismatic one, None otherwise.
Quantity jointQuantity(const rm::Joint& joint);

} // namespace tamsor
