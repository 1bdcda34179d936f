/*
 * Converts quantities between the program's internal units (millimetres, radians, seconds) and the
 * units the user has chosen, and supplies matching suffixes and spin box settings. The choices
 * live in process-wide atomics that the setters write and the conversions, suffixes and formatting
 * read on each call, so a new choice affects later calls but leaves text and boxes already set up
 * unchanged. Lengths and linear speeds share one length unit, while rates per time unit have their
 * own length and time units.
 */
#include "units/units.h"

#include "rm/model/joint.h"

#include <QDoubleSpinBox>
#include <QLocale>

#include <atomic>

namespace tamsor {

namespace {

constexpr double pi = 3.141592653589793;

// Written on the GUI thread; atomics keep a background task that formats a
// value from tearing or racing a change of preferences.
std::atomic<int> currentLengthUnit{static_cast<int>(LengthUnit::Millimetre)};
std::atomic<int> currentAngleUnit{static_cast<int>(AngleUnit::Degree)};
std::atomic<int> currentRateLengthUnit{static_cast<int>(LengthUnit::Millimetre)};
std::atomic<int> currentRateTimeUnit{static_cast<int>(TimeUnit::Second)};

// The bounds cover the raw values 0 to 3, so a length unit numbered outside them is replaced by
// millimetres until this check is widened.
bool isLengthUnit(LengthUnit unit)
{
    const int value = static_cast<int>(unit);
    return value >= 0 && value <= 3;
}

LengthUnit validLengthUnit(LengthUnit unit)
{
    return isLengthUnit(unit) ? unit : LengthUnit::Millimetre;
}

// Seconds per time unit. Any value other than Minute counts as a second.
double timeDivisor(TimeUnit unit)
{
    return unit == TimeUnit::Minute ? 60.0 : 1.0;
}

QString angleSuffix()
{
    switch (angleUnit()) {
    case AngleUnit::Radian:
        return QStringLiteral("rad");
    case AngleUnit::Degree:
        return QString(QChar(0x00B0));
    }
    return {};
}

// Takes radians: pi / 2 gives 90 in degrees and passes through unchanged in radians.
double angleToDisplay(double value)
{
    return angleUnit() == AngleUnit::Degree ? value * 180.0 / pi : value;
}

double angleFromDisplay(double value)
{
    return angleUnit() == AngleUnit::Degree ? value * pi / 180.0 : value;
}

} // namespace

// Millimetres in one unit, so dividing by it converts to display and multiplying converts back:
// 50.8 mm / 25.4 is 2 inches.
double lengthUnitFactor(LengthUnit unit)
{
    switch (validLengthUnit(unit)) {
    case LengthUnit::Metre:
        return 1000.0;
    case LengthUnit::Millimetre:
        return 1.0;
    case LengthUnit::Inch:
        return 25.4;
    case LengthUnit::Centimetre:
        return 10.0;
    }
    return 1.0;
}

QString lengthUnitSuffix(LengthUnit unit)
{
    switch (validLengthUnit(unit)) {
    case LengthUnit::Metre:
        return QStringLiteral("m");
    case LengthUnit::Millimetre:
        return QStringLiteral("mm");
    case LengthUnit::Inch:
        return QString(QChar(0x2033));
    case LengthUnit::Centimetre:
        return QStringLiteral("cm");
    }
    return QStringLiteral("mm");
}

QString timeUnitSuffix(TimeUnit unit)
{
    return unit == TimeUnit::Minute ? QStringLiteral("min") : QStringLiteral("s");
}

// Relaxed order is enough here and in the other accessors, since no other data is published
// through these values.
LengthUnit lengthUnit()
{
    return static_cast<LengthUnit>(currentLengthUnit.load(std::memory_order_relaxed));
}

AngleUnit angleUnit()
{
    return static_cast<AngleUnit>(currentAngleUnit.load(std::memory_order_relaxed));
}

LengthUnit rateLengthUnit()
{
    return static_cast<LengthUnit>(currentRateLengthUnit.load(std::memory_order_relaxed));
}

TimeUnit rateTimeUnit()
{
    return static_cast<TimeUnit>(currentRateTimeUnit.load(std::memory_order_relaxed));
}

void setLengthUnit(LengthUnit unit)
{
    currentLengthUnit.store(static_cast<int>(validLengthUnit(unit)), std::memory_order_relaxed);
}

void setAngleUnit(AngleUnit unit)
{
    currentAngleUnit.store(static_cast<int>(unit), std::memory_order_relaxed);
}

void setRateLengthUnit(LengthUnit unit)
{
    currentRateLengthUnit.store(static_cast<int>(validLengthUnit(unit)), std::memory_order_relaxed);
}

void setRateTimeUnit(TimeUnit unit)
{
    currentRateTimeUnit.store(static_cast<int>(unit), std::memory_order_relaxed);
}

// Suffixes carry no leading space. Both speed quantities are fixed to seconds; only
// LengthPerTimeUnit follows the chosen time unit.
QString unitSuffix(Quantity quantity)
{
    switch (quantity) {
    case Quantity::Length:
        return lengthUnitSuffix(lengthUnit());
    case Quantity::Angle:
        return angleSuffix();
    case Quantity::LinearSpeed:
        return lengthUnitSuffix(lengthUnit()) + QStringLiteral("/s");
    case Quantity::AngularSpeed:
        return angleSuffix() + QStringLiteral("/s");
    case Quantity::LengthPerTimeUnit:
        return lengthUnitSuffix(rateLengthUnit()) + QLatin1Char('/') + timeUnitSuffix(rateTimeUnit());
    case Quantity::Voltage:
        return QStringLiteral("V");
    case Quantity::Current:
        return QStringLiteral("A");
    case Quantity::Frequency:
        return QStringLiteral("Hz");
    case Quantity::None:
        break;
    }
    return {};
}

double toDisplay(Quantity quantity, double value)
{
    switch (quantity) {
    case Quantity::Length:
    case Quantity::LinearSpeed:
        return value / lengthUnitFactor(lengthUnit());
    case Quantity::Angle:
    case Quantity::AngularSpeed:
        return angleToDisplay(value);
    case Quantity::LengthPerTimeUnit:
        // The internal rate is in mm/s. With centimetres and minutes chosen, 10 mm/s becomes 10 /
        // 10 * 60 = 60 cm/min.
        return value / lengthUnitFactor(rateLengthUnit()) * timeDivisor(rateTimeUnit());
    default:
        return value;
    }
}

double fromDisplay(Quantity quantity, double value)
{
    switch (quantity) {
    case Quantity::Length:
    case Quantity::LinearSpeed:
        return lengthUnitFactor(lengthUnit()) * value;
    case Quantity::Angle:
    case Quantity::AngularSpeed:
        return angleFromDisplay(value);
    case Quantity::LengthPerTimeUnit:
        // Exact inverse of the step in toDisplay: 60 cm/min gives 10 * 60 / 60 = 10 mm/s. The two
        // must change together.
        return lengthUnitFactor(rateLengthUnit()) * value / timeDivisor(rateTimeUnit());
    default:
        return value;
    }
}

// Takes the value in internal units. The default QLocale picks the decimal separator, so the text
// suits display rather than locale-independent parsing.
QString formatQuantity(Quantity quantity, double value, char format, int precision)
{
    const QString suffix = unitSuffix(quantity);
    return QLocale().toString(toDisplay(quantity, value), format, precision) + suffix;
}

// Limits are given in internal units. The box's current number is not converted, only clamped to
// the new range, which can emit valueChanged; after a unit change the caller has to set the
// converted value itself.
void configureSpinBox(QDoubleSpinBox* box, Quantity quantity, double minimum, double maximum)
{
    box->setSuffix(unitSuffix(quantity));

    int decimals = 2;
    double step = 1.0;
    switch (quantity) {
    case Quantity::Length:
    case Quantity::LinearSpeed:
    case Quantity::LengthPerTimeUnit:
        switch (lengthUnit()) {
        case LengthUnit::Metre:
            decimals = 4;
            step = 0.01;
            break;
        case LengthUnit::Inch:
            decimals = 3;
            step = 0.1;
            break;
        // Millimetres and centimetres keep two decimals and a step of 1.
        default:
            break;
        }
        break;
    case Quantity::Angle:
    case Quantity::AngularSpeed:
        switch (angleUnit()) {
        case AngleUnit::Radian:
            decimals = 3;
            step = 0.1;
            break;
        case AngleUnit::Degree:
            decimals = 3;
            break;
        }
        break;
    default:
        break;
    }
    // Decimals before the range: the box rounds its limits to the decimals it has
    // at that moment, which would turn a limit of 0.5 mm shown in metres into 0.
    box->setDecimals(decimals);
    // The step is in display units: 0.01 with metres moves the value by 10 mm.
    box->setSingleStep(step);
    box->setRange(toDisplay(quantity, minimum), toDisplay(quantity, maximum));
}

// Joints that are neither revolute nor prismatic get None, which means no suffix and no
// conversion.
Quantity jointQuantity(const rm::Joint& joint)
{
    if (joint.isRevolute())
        return Quantity::Angle;
    if (joint.isPrismatic())
        return Quantity::Length;
    return Quantity::None;
}

} // namespace tamsor
