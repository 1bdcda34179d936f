/*
 * Covers the rule that each padding value has a check box that decides whether it is set and a
 * spin box that shows it. An unset value is shown as its default in a disabled box but still reads
 * back as unset. The tests reach the boxes by object name, where "_k" marks the check box and "_v"
 * the spin box of the same value.
 */
#include "modelconfig/planning_parameters_widget.h"

#include "model/tool_props.h"
#include "support/qt_application.h"

#include <QCheckBox>
#include <QDoubleSpinBox>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

QCheckBox* planningCheck(PlanningParametersWidget& widget, const char* name)
{
    rw::test::qtApplication();
    return widget.findChild<QCheckBox*>(QString::fromLatin1(name));
}

// findChild() returns null when no child has this name and type, so a renamed box surfaces in the
// tests as a null pointer.
QDoubleSpinBox* planningSpin(PlanningParametersWidget& widget, const char* name)
{
    return widget.findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
}

TEST(PlanningParametersWidget, unsetBlockShowsDefaultsInDisabledBoxes)
{
    rw::test::qtApplication();
    PlanningParametersWidget widget;
    widget.setProps(tamsor::PlanningParameters());
    // Shown when nothing is set. These numbers are part of the behaviour, because checking a box
    // without editing it adopts the number on display.
    const std::vector<std::pair<const char*, double>> shown{
        {"tpRbPadding_v", 5},       {"tpTorchPadding_v", 5},   {"tpNzlPadding_v", 1},   {"tpWirePadding_v", 0.5},
        {"tsRbPadding_v", 5},       {"tsTorchPadding_v", 5},   {"tsNzlPadding_v", 3},   {"tsWirePadding_v", 0.5},
        {"l2dRbPadding_v", 5},      {"l2dTorchPadding_v", 10}, {"l2dNzlPadding_v", 10}, {"l2dWirePadding_v", 2},
        {"senseSmallError_v", 2.5}, {"mMinPad_v", 20},         {"mMaxPad_v", 100}};
    for (const auto& [name, value] : shown) {
        QDoubleSpinBox* spin = planningSpin(widget, name);
        ASSERT_NE(spin, nullptr) << name;
        EXPECT_DOUBLE_EQ(spin->value(), value) << name;
        EXPECT_FALSE(spin->isEnabled()) << name;
    }
    // Although the boxes show 5, 20 or 100, none of these may leak into the record.
    EXPECT_EQ(widget.props(), tamsor::PlanningParameters());
}

TEST(PlanningParametersWidget, loadedBlocksReadBackExactly)
{
    tamsor::PlanningParameters large;
    large.motionMaximumPadding = 150;
    large.motionMinimumPadding = 0;
    tamsor::PlanningParameters fine;
    fine.senseSmallError = 1.2345;
    // The value must come back as 2500 and not as the limit to which the spin box cuts it.
    fine.toolpathWirePadding = 2500; // above what the box can show
    tamsor::PlanningParameters all;
    // The fifteen fields get 0.25, 0.5, 0.75 and so on up to 3.75. As no two are equal, a pair of
    // swapped fields would fail the comparison.
    int n = 1;
    for (auto* field : {&all.toolpathRobotPadding, &all.toolpathTorchPadding, &all.toolpathNozzlePadding,
                        &all.toolpathWirePadding, &all.touchSenseRobotPadding, &all.touchSenseTorchPadding,
                        &all.touchSenseNozzlePadding, &all.touchSenseWirePadding, &all.laser2dSenseRobotPadding,
                        &all.laser2dSenseTorchPadding, &all.laser2dSenseNozzlePadding, &all.laser2dSenseWirePadding,
                        &all.senseSmallError, &all.motionMinimumPadding, &all.motionMaximumPadding})
        *field = 0.25 * n++;
    rw::test::qtApplication();
    PlanningParametersWidget widget;
    for (const tamsor::PlanningParameters& block : {large, fine, all, tamsor::PlanningParameters()}) {
        widget.setProps(block);
        EXPECT_EQ(widget.props(), block);
    }
    widget.setProps(large);
    EXPECT_TRUE(planningCheck(widget, "mMinPad_k")->isChecked()) << "a value of 0 is set";
    EXPECT_DOUBLE_EQ(planningSpin(widget, "mMaxPad_v")->value(), 150);
}

TEST(PlanningParametersWidget, checkBoxesDecideWhatIsSet)
{
    rw::test::qtApplication();
    PlanningParametersWidget widget;
    tamsor::PlanningParameters block;
    block.touchSenseTorchPadding = 7.5;
    widget.setProps(block);
    // Only the check box is touched here, so the value becomes the default on display, which is
    // the 1 expected below.
    planningCheck(widget, "tpNzlPadding_k")->setChecked(true);
    EXPECT_TRUE(planningSpin(widget, "tpNzlPadding_v")->isEnabled());
    // Unchecking drops the loaded 7.5, so expected leaves this field unset until the box is
    // checked again and given 8.25.
    planningCheck(widget, "tsTorchPadding_k")->setChecked(false);
    planningSpin(widget, "senseSmallError_v")->setValue(4); // unchecked: ignored
    tamsor::PlanningParameters expected;
    expected.toolpathNozzlePadding = 1;
    EXPECT_EQ(widget.props(), expected);
    planningCheck(widget, "tsTorchPadding_k")->setChecked(true);
    planningSpin(widget, "tsTorchPadding_v")->setValue(8.25);
    expected.touchSenseTorchPadding = 8.25;
    EXPECT_EQ(widget.props(), expected);
}

} // namespace
} // namespace editor::testing
