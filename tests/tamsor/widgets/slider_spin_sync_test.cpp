#include "widgets/slider_spin_sync.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDoubleSpinBox>
#include <QSlider>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tamsor {
namespace {

const QString orangeHandle =
    QStringLiteral("QSlider::handle { background: #FF9800;border: 2px solid #B26A00;border-radius: 4px;}");

class SliderSpinSyncTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override
    {
        slider.setRange(0, 100);
        spin.setRange(0, 100);
        spin.setDecimals(2);
    }

    QSlider slider{Qt::Horizontal};
    QDoubleSpinBox spin;
    SliderSpinSync sync{&slider, &spin};
};

TEST_F(SliderSpinSyncTest, withoutARangeTheSliderSpansTheSpinBox)
{
    spin.setValue(25);
    EXPECT_EQ(slider.value(), 25);
    slider.setValue(80);
    EXPECT_DOUBLE_EQ(spin.value(), 80);
    EXPECT_TRUE(slider.styleSheet().isEmpty());
}

TEST_F(SliderSpinSyncTest, bothFollowEachOtherOverANarrowerSliderRange)
{
    spin.setValue(25);
    sync.setRange(20, 40);
    EXPECT_EQ(slider.value(), 25); // (25 - 20) / 20 of the travel
    spin.setValue(30);
    EXPECT_EQ(slider.value(), 50);
    slider.setValue(100);
    EXPECT_DOUBLE_EQ(spin.value(), 40);
    slider.setValue(0);
    EXPECT_DOUBLE_EQ(spin.value(), 20);

    // A slider move within one step's worth of value keeps the finer spin box value.
    spin.setValue(30.1);
    EXPECT_EQ(slider.value(), 51);
    slider.setValue(50);
    EXPECT_DOUBLE_EQ(spin.value(), 30.1);
}

TEST_F(SliderSpinSyncTest, aValueOutsideTheSliderRangePinsAndMarksTheHandle)
{
    sync.setRange(20, 40);
    spin.setValue(50);
    EXPECT_EQ(slider.value(), 100);
    EXPECT_EQ(slider.styleSheet(), orangeHandle);
    spin.setValue(30);
    EXPECT_TRUE(slider.styleSheet().isEmpty());

    spin.setValue(10);
    EXPECT_EQ(slider.value(), 0);
    EXPECT_EQ(slider.styleSheet(), orangeHandle);
    slider.setValue(50);
    EXPECT_DOUBLE_EQ(spin.value(), 30);
    EXPECT_TRUE(slider.styleSheet().isEmpty());
}

TEST_F(SliderSpinSyncTest, degenerateRangesNeverDivideByZero)
{
    // A slider without travel never changes the spin box.
    spin.setValue(12);
    slider.setRange(5, 5);
    sync.onSliderChanged(5);
    EXPECT_DOUBLE_EQ(spin.value(), 12);

    // Equal bounds everywhere: the slider rests at its minimum, unmarked, the spin box keeps its value.
    slider.setRange(0, 100);
    slider.setValue(60);
    spin.setRange(7, 7);
    sync.sync();
    EXPECT_EQ(slider.value(), 0);
    EXPECT_TRUE(slider.styleSheet().isEmpty());
    slider.setValue(90);
    EXPECT_DOUBLE_EQ(spin.value(), 7);

    // A range that is not a number behaves the same.
    spin.setRange(0, 100);
    spin.setValue(40);
    for (const auto& [lo, hi] : {std::pair{std::nan(""), 1.0}, {0.0, std::numeric_limits<double>::infinity()}}) {
        sync.setRange(lo, hi);
        EXPECT_EQ(slider.value(), 0);
        EXPECT_TRUE(slider.styleSheet().isEmpty());
        slider.setValue(30);
        EXPECT_DOUBLE_EQ(spin.value(), 40);
        EXPECT_TRUE(std::isfinite(spin.value()));
    }
}

} // namespace
} // namespace tamsor
