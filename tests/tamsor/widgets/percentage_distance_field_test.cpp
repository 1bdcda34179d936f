/*
 * Drives a spin box with two unit buttons, where unit 0 is a distance and unit 1 a percentage of
 * the reference distance. Values go in and out as a unit and number pair, with distances in
 * millimetres whatever the display unit. Clicking a button converts the number in the box, while
 * setValue picks the unit without emitting valueChanged.
 */
#include "widgets/percentage_distance_field.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDoubleSpinBox>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

class PercentageDistanceFieldTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }

    QDoubleSpinBox* box() const { return field.findChild<QDoubleSpinBox*>(); }
    QToolButton* button(int unit) const { return field.findChildren<QToolButton*>().at(unit); }

    PercentageDistanceField field;
    QSignalSpy changed{&field, &PercentageDistanceField::valueChanged};
};

TEST(PercentageDistanceFieldUnitsTest, switchesADistanceToItsShareOfTheReferenceAndBack)
{
    test::qtApplicationInCLocale();
    // 50 mm is 1.9685... inches, which the box has to round, so the share may miss 25 by up to
    // 0.05. The metric units come out exact, hence a tolerance of 0.
    const std::pair<LengthUnit, double> units[] = {
        {LengthUnit::Millimetre, 0}, {LengthUnit::Centimetre, 0}, {LengthUnit::Metre, 0}, {LengthUnit::Inch, 0.05}};
    for (const auto& [unit, tolerance] : units) {
        test::DisplayUnits display(unit);
        PercentageDistanceField field;
        QSignalSpy changed(&field, &PercentageDistanceField::valueChanged);
        auto* box = field.findChild<QDoubleSpinBox*>();
        field.setReferenceDistance(200);
        field.setValue({0, 50});
        EXPECT_EQ(field.findChildren<QToolButton*>().at(0)->text(), unitSuffix(Quantity::Length));
        const QString distance = box->text();
        EXPECT_TRUE(distance.endsWith(unitSuffix(Quantity::Length))) << distance.toStdString();

        QTest::mouseClick(field.findChildren<QToolButton*>().at(1), Qt::LeftButton);
        EXPECT_EQ(field.fieldUnit(), 1);
        EXPECT_NEAR(box->value(), 25, tolerance) << int(unit);
        EXPECT_EQ(box->suffix(), QStringLiteral("%"));
        EXPECT_GT(changed.count(), 0);

        QTest::mouseClick(field.findChildren<QToolButton*>().at(0), Qt::LeftButton);
        EXPECT_EQ(field.fieldUnit(), 0);
        EXPECT_EQ(box->text(), distance) << int(unit);
        // The tolerance is scaled to millimetres: 25.4 * 0.05 = 1.27 for inches, and 0, an exact
        // match, for the rest.
        EXPECT_NEAR(field.value().value, 50, 25.4 * tolerance);
    }
}

TEST_F(PercentageDistanceFieldTest, percentagesStopShortOfAHundred)
{
    // The limit is symmetric and belongs to the percentage unit: 150 becomes 99.99 there but stays
    // 150 as a distance.
    field.setValue({1, 150});
    EXPECT_DOUBLE_EQ(box()->value(), 99.99);
    field.setValue({1, -150});
    EXPECT_DOUBLE_EQ(box()->value(), -99.99);
    field.setValue({0, 150});
    EXPECT_DOUBLE_EQ(box()->value(), 150);
}

TEST_F(PercentageDistanceFieldTest, setValueShowsWithoutReporting)
{
    field.setValue({1, 30});
    EXPECT_TRUE(button(1)->isChecked());
    EXPECT_EQ(box()->text(), QStringLiteral("30.00%"));
    EXPECT_EQ(field.value().unit, 1);
    EXPECT_DOUBLE_EQ(field.value().value, 30);
    EXPECT_EQ(changed.count(), 0);

    // What the user types is reported, a distance in millimetres whatever the unit.
    test::DisplayUnits metres(LengthUnit::Metre);
    // Returns to distances silently, so the edit that follows is the first report.
    field.setValue({0, 0});
    box()->setValue(0.25);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(field.value().value, 250);
}

} // namespace
} // namespace tamsor
