/*
 * Operates a SnapSettingsWidget through its button and two preset inputs and compares what
 * snapSettings() returns with what the inputs show. The inputs display values in the user's units,
 * while the settings stay in millimetres and radians. A signal spy counts valuesChanged, so the
 * tests also fix how often a change is reported.
 */
#include "widgets/snap_settings_widget.h"

#include "widgets/preset_numeric_input.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

using std::numbers::pi;

class SnapSettingsWidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }

    QPushButton* button() const { return row.findChild<QPushButton*>(); }
    // Relies on the order of the children: 0 is the distance, 1 the angle.
    PresetNumericInput* input(int i) const { return row.findChildren<PresetNumericInput*>().at(i); }
    bool inputsShown() const
    {
        // Both inputs must be hidden or shown together; each call checks this.
        EXPECT_EQ(input(0)->isHidden(), input(1)->isHidden());
        return !input(0)->isHidden();
    }

    SnapSettingsWidget row;
    // Needs the row to exist first, so it is declared after it.
    QSignalSpy changed{&row, &SnapSettingsWidget::valuesChanged};
};

TEST_F(SnapSettingsWidgetTest, startsUncheckedWithTheDefaultStepsAndHiddenInputs)
{
    EXPECT_EQ(button()->text(), "Snap");
    EXPECT_FALSE(button()->isChecked());
    EXPECT_FALSE(inputsShown());
    const SnapSettings settings = row.snapSettings();
    EXPECT_FALSE(settings.enabled);
    EXPECT_EQ(settings.distance, 100.0);
    EXPECT_NEAR(settings.angle, pi / 4, 1e-9);
    EXPECT_EQ(input(0)->currentText(), "100mm");
    EXPECT_EQ(input(1)->currentText(), "45°");
}

TEST_F(SnapSettingsWidgetTest, checkingAndUncheckingShowsAndHidesTheInputsReportingOnceEach)
{
    button()->click();
    EXPECT_TRUE(inputsShown());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(row.snapSettings().enabled);
    button()->click();
    EXPECT_FALSE(inputsShown());
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(SnapSettingsWidgetTest, setSnapSettingsReportsOnceAndNotAtAllWhileBlocked)
{
    // Three values change in one call, yet one report is expected. 5 is the third distance preset,
    // hence index 2 below.
    row.setSnapSettings({true, 5, pi / 36});
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(inputsShown());
    EXPECT_EQ(row.snapSettings().distance, 5.0);
    EXPECT_EQ(input(0)->currentIndex(), 2);

    // Blocking silences the report only; the inputs must still hide and the distance still change.
    row.blockSignals(true);
    row.setSnapSettings({false, 7, 0.1});
    row.blockSignals(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(inputsShown());
    EXPECT_EQ(row.snapSettings().distance, 7.0);
}

TEST_F(SnapSettingsWidgetTest, anglePresetsReadInDegreesAndComeBackInRadians)
{
    QStringList texts;
    for (int i = 0; i < input(1)->count(); ++i)
        texts << input(1)->itemText(i);
    EXPECT_EQ(texts, (QStringList{"1°", "5°", "45°", "60°"}));
    // 45° is already selected at the start, so moving away first makes the return to it a real
    // change.
    input(1)->setCurrentIndex(0);
    input(1)->setCurrentIndex(2);
    EXPECT_DOUBLE_EQ(row.snapSettings().angle, pi / 4);
    EXPECT_GE(changed.count(), 2);
}

TEST(SnapSettingsWidgetUnitsTest, aDistanceTypedInMetresComesBackInMillimetres)
{
    test::qtApplicationInCLocale();
    // Set before the row is built, so its presets are written in metres: the default 100 mm reads
    // 0.1m.
    test::DisplayUnits units(LengthUnit::Metre);
    SnapSettingsWidget row;
    auto* distance = row.findChildren<PresetNumericInput*>().at(0);
    EXPECT_EQ(distance->itemText(4), "0.1m");
    // A number without a unit counts as metres, so 0.25 gives 250 mm, the same as "0.25m" below.
    distance->lineEdit()->setText("0.25");
    EXPECT_DOUBLE_EQ(row.snapSettings().distance, 250.0);
    distance->lineEdit()->setText("0.25m");
    EXPECT_DOUBLE_EQ(row.snapSettings().distance, 250.0);
}

} // namespace
} // namespace tamsor
