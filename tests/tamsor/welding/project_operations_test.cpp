/*
 * Drives whole jobs through a project: welds with passes, their settings and their touch sensing.
 * The first test uses bare welds to check which operations count as sensed and which settings
 * these need. The second follows one job on a workcell in numbered steps that share state: the
 * passes derive their targets from the weld, and the process settings the weld received at the
 * start are reused at the end. Its steps therefore depend on their order.
 */
#include "welding/padding_maps.h"
#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/touch_sensing.h"
#include "welding/weld.h"
#include "welding/weld_joining.h"
#include "welding/weld_pass.h"

#include "tamsor/support/log_capture.h"
#include "tamsor/welding/welding_test_support.h"

#include <gtest/gtest.h>

namespace tamsor {
namespace {

using test::add;
using test::straightTargets;

std::unique_ptr<TouchSensing> sensing(Weld* weld)
{
    // The record refers to the weld but is owned by whoever receives it, here through
    // setTouchSensing.
    auto record = std::make_unique<TouchSensing>(weld);
    record->thirdFlag = true;
    return record;
}

TEST(ProjectOperations, stringsSensedOperationsAndTheSettingsTheyUse)
{
    Project project("job");
    auto* shared = static_cast<ProcessSettings*>(project.addSettingsItem(std::make_unique<ProcessSettings>("shared")));
    auto* passOnly =
        static_cast<ProcessSettings*>(project.addSettingsItem(std::make_unique<ProcessSettings>("pass only")));
    auto* calibration =
        static_cast<CalibrationSettings*>(project.addSettingsItem(std::make_unique<CalibrationSettings>("touch")));
    auto* a = add(project, std::make_unique<Weld>("a"));
    auto* b = add(project, std::make_unique<Weld>("b"));
    auto* c = add(project, std::make_unique<Weld>("c"));
    auto* pass = add(*a, WeldPass::create(a, "pass"));
    // Adding the pass as a child gave it an owner; setPasses separately enters it in the weld's
    // pass list.
    a->setPasses({pass});
    pass->processSettingsId = passOnly->uuid();
    for (Weld* weld : {a, b, c}) {
        weld->setProcessSettings(shared);
        project.addOperation(weld);
    }
    project.addOperation(pass);
    a->setTextSet({"x", "y"});
    b->setTextSet({"y", "z"});
    EXPECT_EQ(project.weldStrings(), (std::set<std::string>{"x", "y", "z"}));

    EXPECT_TRUE(project.enabledSensedOperations().empty()) << "nothing senses";
    // All three welds have process settings by now, but only the settings of sensed operations are
    // reported.
    EXPECT_TRUE(project.settingsUsedBy().empty());

    a->setTouchSensing(sensing(a));
    b->setTouchSensing(sensing(b));
    c->setTouchSensing(sensing(c));
    c->setEnabled(false);
    b->setCalibrationSettings(calibration);
    // c is left out although it has a record, since it is disabled. The pass is in although only
    // welds were given a record.
    EXPECT_EQ(project.enabledSensedOperations(), (std::vector<WeldOperation*>{a, b, pass}));
    // Settings come in the order of first use, not of the project's list: a brings shared, b adds
    // calibration, and the pass, last in the operations, brings passOnly.
    EXPECT_EQ(project.settingsUsedBy(), (std::vector<SettingsItem*>{shared, calibration, passOnly}));

    EXPECT_TRUE(passOnly->usedBy(pass));
    EXPECT_FALSE(passOnly->usedBy(a)) << "a pass's own settings are not its weld's";
}

// The welding cell, a straight weld of 200 with two passes, a second weld
// meeting it, and their settings.
TEST(ProjectOperations, passesJoiningOrderPaddingsAndSettingsOnTheWeldingCell)
{
    test::WeldingJobCell cell;
    Project project("job");
    project.setWorkcell(cell.build());
    project.taskUuids = {test::uuidNumber(4)};
    project.createDefaultSettings();
    auto* frame = add(project, std::make_unique<UserFrame>("frame"));
    frame->setStation(&project.workcell()->stations[0]);

    // 1. Two passes follow their weld.
    auto* weld = add(*frame, std::make_unique<Weld>("seam"));
    weld->setTargets(straightTargets(21, 10));
    weld->applyProjectDefaults(project);
    auto* offset = add(*weld, WeldPass::create(weld, "offset"));
    // Offsets run along the target's own axes. With x along the weld and the tool pointing down, y
    // and z point to world -y and -z, so 2 and 3 give (0, -2, -3).
    offset->yOffset = 2;
    offset->zOffset = 3;
    auto* back = add(*weld, WeldPass::create(weld, "back"));
    back->reversed = true;
    // The trim is taken at the weld's start, which is the end of a reversed pass: it runs from 200
    // to 5.
    back->startTrim = 5;
    weld->setPasses({offset, back});
    weld->updatePasses();
    EXPECT_TRUE(offset->targets().front().position.isApprox(Eigen::Vector3d(0, -2, -3)));
    EXPECT_TRUE(back->targets().front().position.isApprox(Eigen::Vector3d(200, 0, 0)));
    EXPECT_TRUE(back->targets().back().position.isApprox(Eigen::Vector3d(5, 0, 0)));
    WeldTargets moved = straightTargets(21, 10);
    for (WeldTarget& t : moved)
        t.position.z() += 40;
    // No updatePasses is needed here, as setTargets passes the change on: the offset pass moves
    // from z -3 to 37.
    weld->setTargets(moved);
    EXPECT_TRUE(offset->targets().front().position.isApprox(Eigen::Vector3d(0, -2, 37)));
    EXPECT_TRUE(back->targets().back().position.isApprox(Eigen::Vector3d(5, 0, 40)));

    // 2. A weld meeting the first one's end within 0.005 joins it.
    auto* next = add(*frame, std::make_unique<Weld>("next"));
    WeldTargets continuation = {test::target(200.004, 0, 40), test::target(300, 0, 40)};
    next->setTargets(continuation);
    WeldTargets start = {test::target(100, 0, 40), test::target(200, 0, 40)};
    auto* head = add(*frame, std::make_unique<Weld>("head"));
    head->setTargets(start);
    const std::vector<JoinedTargets> entries =
        joinTargetLists({head->targets(), next->targets()}, 0.01, 0.1, false, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].targets.size(), 4u);
    const std::vector<std::unique_ptr<Weld>> joined = joinWelds({head, next}, 0.01, 0.1, false, nullptr);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0]->name(), "head");
    // The gap of 0.004 stays in the path: 100 + 0.004 + 99.996 = 200.
    EXPECT_NEAR(joined[0]->pathLength(), 200.0, 1e-9);

    // 3. The weld goes before its passes.
    EXPECT_EQ(orderWeldsAndPasses({back, next, offset, weld}), (std::vector<WeldOperation*>{weld, next, offset, back}));

    // 4. The toolpath map pads the flange as robot and the nozzle as nozzle.
    const WorkcellTool& tool = *weld->tool();
    const PaddingMap map = toolpathPaddings(tool.planningParameters, *weld);
    EXPECT_EQ(map.at(weld->robot()->flange), tool.planningParameters.toolpathRobotPadding);
    EXPECT_EQ(map.at(tool.nozzle), tool.planningParameters.toolpathNozzlePadding);
    EXPECT_EQ(map.at(frame->station()->tcp), 0.0);

    // 5. Process settings shared by both sensed welds are listed once.
    for (Weld* sensed : {weld, next}) {
        sensed->setTouchSensing(sensing(sensed));
        sensed->setProcessSettings(weld->processSettings());
        // settingsUsedBy goes through the project's operations, so the welds must be added to
        // count.
        project.addOperation(sensed);
    }
    const std::vector<SettingsItem*> used = project.settingsUsedBy();
    EXPECT_EQ(std::count(used.begin(), used.end(), weld->processSettings()), 1);
    EXPECT_EQ(used.front(), project.settingsItems().front());
}

} // namespace
} // namespace tamsor
