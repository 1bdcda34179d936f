/*
 * Checks the conversion between stored values and the units a user sees. Stored lengths are
 * millimetres, stored angles are radians and stored rates are millimetres per second; toDisplay
 * leads from there to the chosen unit and fromDisplay leads back. The chosen units are global
 * settings changed through free functions, so a test first sets a unit and then reads values,
 * suffixes, formatted text or a configured spin box. Because those settings outlive a test, the
 * fixture puts them back on both sides of it.
 */
#include "units/units.h"

#include "rm/model/joint.h"

#include "support/qt_application.h"

#include <QDoubleSpinBox>
#include <QLocale>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace tamsor {
namespace {

using std::numbers::pi;
const QString inchMark = QString(QChar(0x2033));
const QString degreeSign = QString(QChar(0x00B0));

// Every test starts from the initial settings and leaves them so.
class UnitsTest : public ::testing::Test
{
protected:
    void SetUp() override { reset(); }
    void TearDown() override
    {
        reset();
        // The German locale set by the formatting test is global to the process and would turn
        // decimal points into commas in later tests.
        QLocale::setDefault(QLocale::c());
    }
    // The general length unit and the rate's length unit are separate settings, so both are reset.
    // A setting left out here would carry over into the next test.
    static void reset()
    {
        setLengthUnit(LengthUnit::Millimetre);
        setAngleUnit(AngleUnit::Degree);
        setRateLengthUnit(LengthUnit::Millimetre);
        setRateTimeUnit(TimeUnit::Second);
    }
};

TEST_F(UnitsTest, initialSettingsAreMillimetreAndDegree)
{
    EXPECT_EQ(toDisplay(Quantity::Length, 12.5), 12.5);
    EXPECT_EQ(unitSuffix(Quantity::Length), QLatin1String("mm"));
    // Pi radians are scaled to 180, which may cost a rounding step, hence the tolerant comparison.
    // Millimetres have the factor 1 and are compared exactly.
    EXPECT_DOUBLE_EQ(toDisplay(Quantity::Angle, pi), 180.0);
    EXPECT_EQ(unitSuffix(Quantity::Angle), degreeSign);
    EXPECT_EQ(unitSuffix(Quantity::LengthPerTimeUnit), QLatin1String("mm/s"));
    EXPECT_EQ(toDisplay(Quantity::LengthPerTimeUnit, 7.0), 7.0);
}

TEST_F(UnitsTest, everyLengthUnitConvertsBothWays)
{
    // The factor is the number of millimetres in one unit. Showing a value divides by it and
    // reading one back multiplies: 254 mm appear as 10 inches, and 2 inches per second are stored
    // as 50.8 mm/s.
    const std::tuple<LengthUnit, double, const char*> cases[] = {
        {LengthUnit::Metre, 1000, "m"},
        {LengthUnit::Millimetre, 1, "mm"},
        {LengthUnit::Inch, 25.4, "\u2033"},
        {LengthUnit::Centimetre, 10, "cm"},
    };
    for (const auto& [unit, factor, suffix] : cases) {
        setLengthUnit(unit);
        EXPECT_EQ(lengthUnit(), unit);
        EXPECT_EQ(lengthUnitFactor(unit), factor);
        EXPECT_EQ(lengthUnitSuffix(unit), QString::fromUtf8(suffix));
        EXPECT_EQ(unitSuffix(Quantity::Length), QString::fromUtf8(suffix));
        EXPECT_EQ(unitSuffix(Quantity::LinearSpeed), QString::fromUtf8(suffix) + QLatin1String("/s"));
        EXPECT_DOUBLE_EQ(toDisplay(Quantity::Length, 254.0), 254.0 / factor);
        EXPECT_DOUBLE_EQ(fromDisplay(Quantity::Length, toDisplay(Quantity::Length, 254.0)), 254.0);
        EXPECT_DOUBLE_EQ(fromDisplay(Quantity::LinearSpeed, 2.0), 2.0 * factor);
    }
    // 1.5 and 12.5 have exact binary forms, so these checks can demand equality where the loop
    // above allows for rounding.
    setLengthUnit(LengthUnit::Metre);
    EXPECT_EQ(toDisplay(Quantity::Length, 1500), 1.5);
    EXPECT_EQ(fromDisplay(Quantity::Length, 1.5), 1500);
    setLengthUnit(LengthUnit::Centimetre);
    EXPECT_EQ(toDisplay(Quantity::Length, 125), 12.5);
    EXPECT_EQ(formatQuantity(Quantity::Length, 125), QLatin1String("12.5cm"));
}

TEST_F(UnitsTest, lengthUnitOutsideTheEnumerationCountsAsMillimetre)
{
    // Casts produce values that no enumerator has. The lookups must fall back to a factor of 1 and
    // the suffix mm, and the setter must not leave 9 behind as the current unit.
    EXPECT_EQ(lengthUnitFactor(static_cast<LengthUnit>(4)), 1.0);
    EXPECT_EQ(lengthUnitSuffix(static_cast<LengthUnit>(-1)), QLatin1String("mm"));
    setLengthUnit(static_cast<LengthUnit>(9));
    EXPECT_EQ(lengthUnit(), LengthUnit::Millimetre);
    EXPECT_EQ(timeUnitSuffix(static_cast<TimeUnit>(5)), QLatin1String("s"));
}

TEST_F(UnitsTest, anglesFollowTheAngleUnit)
{
    setAngleUnit(AngleUnit::Radian);
    EXPECT_EQ(toDisplay(Quantity::Angle, 1.25), 1.25);
    EXPECT_EQ(unitSuffix(Quantity::Angle), QLatin1String("rad"));
    EXPECT_EQ(unitSuffix(Quantity::AngularSpeed), QLatin1String("rad/s"));
    setAngleUnit(AngleUnit::Degree);
    // 90 degrees per second are stored as pi / 2 radians per second.
    EXPECT_DOUBLE_EQ(fromDisplay(Quantity::AngularSpeed, 90), pi / 2);
    EXPECT_EQ(unitSuffix(Quantity::AngularSpeed), degreeSign + QLatin1String("/s"));
    // An unknown angle unit behaves differently from an unknown length unit: there is no fallback
    // unit, the value passes through unchanged in both directions and the suffix is empty.
    setAngleUnit(static_cast<AngleUnit>(2));
    EXPECT_EQ(toDisplay(Quantity::Angle, 1.25), 1.25);
    EXPECT_EQ(fromDisplay(Quantity::Angle, 1.25), 1.25);
    EXPECT_TRUE(unitSuffix(Quantity::Angle).isEmpty());
}

TEST_F(UnitsTest, rateQuantityFollowsItsOwnUnits)
{
    setLengthUnit(LengthUnit::Inch); // the general length unit does not apply
    setRateTimeUnit(TimeUnit::Minute);
    EXPECT_EQ(unitSuffix(Quantity::LengthPerTimeUnit), QLatin1String("mm/min"));
    // A longer time unit makes the number larger: 1 mm/s is 60 mm/min. Length factors work the
    // other way round.
    EXPECT_EQ(toDisplay(Quantity::LengthPerTimeUnit, 1.0), 60.0);
    EXPECT_EQ(fromDisplay(Quantity::LengthPerTimeUnit, 60.0), 1.0);
    setRateLengthUnit(LengthUnit::Metre);
    EXPECT_EQ(unitSuffix(Quantity::LengthPerTimeUnit), QLatin1String("m/min"));
    // 1000 / 60 mm/s is 1000 mm/min, which is 1 m/min, so both rate settings take part in this one
    // conversion.
    EXPECT_DOUBLE_EQ(toDisplay(Quantity::LengthPerTimeUnit, 1000.0 / 60.0), 1.0);
}

TEST_F(UnitsTest, electricalQuantitiesAndUnknownKindsAreNeverConverted)
{
    // With metres set, a value wrongly treated as a length would show at once: 3.5 would turn into
    // 0.0035.
    setLengthUnit(LengthUnit::Metre);
    const std::pair<Quantity, const char*> cases[] = {{Quantity::Voltage, "V"},       {Quantity::Current, "A"},
                                                      {Quantity::Frequency, "Hz"},    {Quantity::None, ""},
                                                      {static_cast<Quantity>(9), ""}, {static_cast<Quantity>(-1), ""}};
    for (const auto& [quantity, suffix] : cases) {
        EXPECT_EQ(toDisplay(quantity, 3.5), 3.5);
        EXPECT_EQ(fromDisplay(quantity, 3.5), 3.5);
        EXPECT_EQ(unitSuffix(quantity), QLatin1String(suffix));
    }
}

TEST_F(UnitsTest, formatPutsTheSuffixRightAfterTheNumberInTheDefaultLocale)
{
    EXPECT_EQ(formatQuantity(Quantity::Length, 12.5), QLatin1String("12.5mm"));
    EXPECT_EQ(formatQuantity(Quantity::Angle, pi / 2), QLatin1String("90") + degreeSign);
    setLengthUnit(LengthUnit::Inch);
    EXPECT_EQ(formatQuantity(Quantity::Length, 25.4), QLatin1String("1") + inchMark);

    // German writes a decimal comma, so the text shows whether the default locale is used. 1234.5
    // mm are 1.2345 m, and 12.5 mm/s are 0.0125 m/s.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    setLengthUnit(LengthUnit::Metre);
    EXPECT_EQ(formatQuantity(Quantity::Length, 1234.5, 'f', 4), QLatin1String("1,2345m"));
    EXPECT_EQ(formatQuantity(Quantity::LinearSpeed, 12.5), QLatin1String("0,0125m/s"));
    setLengthUnit(LengthUnit::Centimetre);
    EXPECT_EQ(formatQuantity(Quantity::Length, 12.5), QLatin1String("1,25cm"));
}

TEST_F(UnitsTest, spinBoxGetsSuffixRangeDecimalsAndStepOfTheUnit)
{
    // Qt needs an application object before the first widget is constructed, so this call has to
    // precede the spin boxes.
    rw::test::qtApplication();
    struct Case
    {
        Quantity quantity;
        LengthUnit length;
        AngleUnit angle;
        int decimals;
        double step;
    };
    // Decimals and step depend on the unit as well as the quantity. The rate's own length unit
    // stays at millimetre here, yet its two rows differ, 2 decimals against 4, because the general
    // length unit changes between them.
    const Case cases[] = {
        {Quantity::Length, LengthUnit::Metre, AngleUnit::Degree, 4, 0.01},
        {Quantity::Length, LengthUnit::Millimetre, AngleUnit::Degree, 2, 1},
        {Quantity::LinearSpeed, LengthUnit::Inch, AngleUnit::Degree, 3, 0.1},
        {Quantity::LengthPerTimeUnit, LengthUnit::Centimetre, AngleUnit::Degree, 2, 1},
        {Quantity::LengthPerTimeUnit, LengthUnit::Metre, AngleUnit::Degree, 4, 0.01},
        {Quantity::Angle, LengthUnit::Metre, AngleUnit::Radian, 3, 0.1},
        {Quantity::AngularSpeed, LengthUnit::Metre, AngleUnit::Degree, 3, 1},
        {Quantity::Angle, LengthUnit::Metre, static_cast<AngleUnit>(5), 2, 1},
        {Quantity::Voltage, LengthUnit::Metre, AngleUnit::Radian, 2, 1},
    };
    for (const Case& c : cases) {
        setLengthUnit(c.length);
        setAngleUnit(c.angle);
        QDoubleSpinBox box;
        configureSpinBox(&box, c.quantity, -DBL_MAX, DBL_MAX);
        EXPECT_EQ(box.suffix(), unitSuffix(c.quantity));
        // The quantity's number is added to the failure message, since the loop alone would not
        // tell which row failed.
        EXPECT_EQ(box.decimals(), c.decimals) << static_cast<int>(c.quantity);
        EXPECT_EQ(box.singleStep(), c.step) << static_cast<int>(c.quantity);
    }

    setLengthUnit(LengthUnit::Metre);
    QDoubleSpinBox box;
    // QDoubleSpinBox rounds its limits to the current number of decimals, two by default. The
    // decimals therefore have to be set before the range, or the minimum of 0.5 mm, 0.0005 m,
    // would become 0.
    configureSpinBox(&box, Quantity::Length, 0.5, 1500);
    EXPECT_DOUBLE_EQ(box.minimum(), 0.0005); // not rounded away at the box's old decimals
    EXPECT_DOUBLE_EQ(box.maximum(), 1.5);
    box.setValue(0.025);
    EXPECT_EQ(box.text(), QLatin1String("0.0250m"));

    setAngleUnit(AngleUnit::Degree);
    // The same box is configured a second time, so limits and suffix left from the length must be
    // replaced: 2 * pi radians give a maximum of 360.
    configureSpinBox(&box, Quantity::Angle, -2 * pi, 2 * pi);
    EXPECT_DOUBLE_EQ(box.maximum(), 360.0);
    EXPECT_EQ(box.suffix(), degreeSign);
}

TEST_F(UnitsTest, jointQuantityFollowsTheJointKind)
{
    // The quantity depends on the concrete joint type. A fixed joint yields None, for which values
    // stay unconverted and carry no suffix.
    const rm::RevoluteJoint revolute("r");
    const rm::PrismaticJoint prismatic("p");
    const rm::FixedJoint fixed("f");
    EXPECT_EQ(jointQuantity(revolute), Quantity::Angle);
    EXPECT_EQ(jointQuantity(prismatic), Quantity::Length);
    EXPECT_EQ(jointQuantity(fixed), Quantity::None);
}

} // namespace
} // namespace tamsor
