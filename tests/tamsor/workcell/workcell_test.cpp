/*
 * Checks the lookups and defaults of Workcell and its entries on cells put together in memory,
 * without loading a cell directory. Most tests fill the record lists in cell.model and then call
 * bindEntries, which gives the runtime robots, tools, stations and tasks their links to those
 * records; the queries under test then walk these entries. The order matters, because entries
 * refer to their records by pointer and the lists must be complete before they are bound.
 */
#include "workcell/workcell.h"

#include "model/cell_loader.h"
#include "tamsor/workcell/workcell_test_support.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/planning/planning_context.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <array>

namespace tamsor {
namespace {

using namespace test;

// One flag per list entry, in list order; the same flags are used for the robots, the tools and
// the stations.
struct ActiveCase
{
    const char* name;
    std::vector<bool> defaults;
    int expected; // index, -1 for none
};

void PrintTo(const ActiveCase& c, std::ostream* os)
{
    *os << c.name;
}

class WorkcellActiveEntry : public testing::TestWithParam<ActiveCase>
{};

// Robots, one robot's tools and stations follow one rule; each list is checked
// with the same flags.
TEST_P(WorkcellActiveEntry, isTheFirstDefaultElseTheFirstEntry)
{
    const ActiveCase& c = GetParam();
    Workcell cell(nullptr);
    // Kept outside the cell, so that the tool rule is checked on one robot alone, whatever robots
    // the cell holds.
    RobotProps owner = robotRecord("owner", 100);
    for (std::size_t i = 0; i < c.defaults.size(); ++i) {
        // Starts at 1 and differs for each entry, so that entries can be told apart by more than
        // their position.
        const auto n = static_cast<unsigned char>(i + 1);
        cell.model.robots.push_back(robotRecord("R" + std::to_string(i), n, c.defaults[i]));
        owner.tools.push_back(toolRecord("T" + std::to_string(i), n, c.defaults[i]));
        WorkStationProps station;
        station.name = "S" + std::to_string(i);
        station.isDefault = c.defaults[i];
        cell.model.stations.push_back(station);
    }
    bindEntries(cell);
    WorkcellRobot toolOwner;
    toolOwner.record = &owner;
    // Takes the addresses of elements of owner.tools, so that list must not grow after this loop;
    // growing could move the records and leave the pointers behind.
    for (const ToolProps& props : owner.tools)
        toolOwner.tools.emplace_back().record = &props;

    // With empty lists there is nothing to fall back on, so each query gives null and callers have
    // to check for it.
    if (c.expected < 0) {
        EXPECT_EQ(cell.activeRobot(), nullptr);
        EXPECT_EQ(toolOwner.activeTool(), nullptr);
        EXPECT_EQ(cell.activeStation(), nullptr);
        return;
    }
    const auto at = static_cast<std::size_t>(c.expected);
    // Compares addresses: the query must return the entry inside the cell, not an equal copy.
    EXPECT_EQ(cell.activeRobot(), &cell.robots[at]);
    EXPECT_EQ(toolOwner.activeTool(), &toolOwner.tools[at]);
    EXPECT_EQ(cell.activeStation(), &cell.stations[at]);
}

// With the flags false, true, true the first default wins and the index is 1; with no flag set the
// choice falls back to index 0, also for a single entry.
INSTANTIATE_TEST_SUITE_P(Cases, WorkcellActiveEntry,
                         testing::Values(ActiveCase{"secondOfTwoDefaults", {false, true, true}, 1},
                                         ActiveCase{"noDefault", {false, false, false}, 0},
                                         ActiveCase{"singleNotDefault", {false}, 0},
                                         ActiveCase{"lastIsDefault", {false, false, true}, 2},
                                         ActiveCase{"empty", {}, -1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Workcell, namesGroupsAndJointsByAliasElseByOwnName)
{
    auto world = std::make_unique<rm::World>("cell");
    rm::JointGroup* aliased = world->addGroup(std::make_unique<rm::JointGroup>("manipulator"));
    rm::JointGroup* plain = world->addGroup(std::make_unique<rm::JointGroup>("positioner"));
    rm::Joint* j1 = world->addJoint(std::make_unique<rm::RevoluteJoint>("joint_1"));
    rm::Joint* j2 = world->addJoint(std::make_unique<rm::RevoluteJoint>("Joint 2 (B)"));
    // Built on the world before both are moved into the cell. Moving the unique_ptr does not move
    // the World itself, so the context and the group and joint pointers above stay valid.
    auto context = std::make_unique<rm::PlanningContext>(world.get());
    Workcell cell(std::move(world), std::move(context));
    // Aliases are keyed by the group or joint object, not by its name, so a renamed or equally
    // named one would not pick them up.
    cell.robotAliases[aliased] = "Welder";
    cell.jointAliases[j1] = "S";

    EXPECT_EQ(cell.robotName(aliased), "Welder");
    EXPECT_EQ(cell.robotName(plain), "positioner");
    // A null group gives an empty name instead of a crash, and the same goes for the cell's name
    // without a loader below.
    EXPECT_EQ(cell.robotName(nullptr), "");
    EXPECT_EQ(cell.jointName(j1), "S");
    EXPECT_EQ(cell.jointName(j2), "Joint 2 (B)");
    EXPECT_EQ(cell.loader, nullptr);
    EXPECT_EQ(cell.cellName(), "");
}

TEST(Workcell, startsEmptyWithTheLoaderItWasGiven)
{
    // The path does not exist, yet construction succeeds and the given name is kept, so cellName()
    // can answer before anything has been read.
    CellLoader loader("Line 3", "/nonexistent/cell");
    const Workcell cell(&loader);
    EXPECT_EQ(cell.loader, &loader);
    EXPECT_EQ(cell.cellName(), "Line 3");
    EXPECT_EQ(cell.model, ModelProperties());
    EXPECT_EQ(cell.world, nullptr);
    EXPECT_EQ(cell.context, nullptr);
    EXPECT_FALSE(cell.verified);
    // Zero is also the code for welding, as the next test shows, so a cell that was never loaded
    // counts as a welding cell.
    EXPECT_EQ(cell.operation, 0);
    EXPECT_TRUE(cell.robots.empty());
    // Without any robot record there is no first robot to take the make from.
    EXPECT_EQ(cell.make(), RobotMake::Unknown);
}

TEST(Workcell, operationCodeSelectsWeldingOrGrindingOrNeither)
{
    // Indexed by the operation code, each pair holding the welding and then the grinding answer: 0
    // gives welding, 1 grinding, 2 neither.
    const std::array<std::pair<bool, bool>, 3> expected{{{true, false}, {false, true}, {false, false}}};
    for (std::int32_t code = 0; code < 3; ++code) {
        Workcell cell(nullptr);
        cell.operation = code;
        EXPECT_EQ(cell.isWelding(), expected[static_cast<std::size_t>(code)].first) << code;
        EXPECT_EQ(cell.isGrinding(), expected[static_cast<std::size_t>(code)].second) << code;
    }
}

TEST(Workcell, newEntriesHoldTheirDefaults)
{
    const WorkcellTool tool;
    // Compared as a whole array, so both a changed default and a changed order of values() fail
    // here.
    const std::array<double, 15> defaults{5, 5, 1, 0.5, 5, 5, 3, 0.5, 5, 10, 10, 2, 2.5, 20, 100};
    EXPECT_EQ(tool.planningParameters.values(), defaults);
    EXPECT_FALSE(tool.laserSensor.has_value());
    EXPECT_EQ(tool.tcp, nullptr);
    EXPECT_EQ(WorkcellLaserSensor().laser2dFov, 8.0);
    const WorkcellRobot robot;
    EXPECT_TRUE(robot.returnHomeToChangeTools);
    EXPECT_EQ(robot.manipulator, nullptr);
    EXPECT_TRUE(robot.tools.empty());
}

// The model's record of the first robot gives the make; tool lookups ask the
// robots in order, so a UUID that two robots' tools share finds the earlier one.
TEST(Workcell, findsEntriesByUuidInListOrder)
{
    Workcell cell(nullptr);
    RobotProps first = robotRecord("first", 1);
    first.make = RobotMake::Kuka;
    // Number 11 is used again by a tool of the second robot, which sets up the lookup of a shared
    // UUID.
    first.tools = {toolRecord("torch", 10), toolRecord("shared A", 11)};
    RobotProps second = robotRecord("second", 2);
    second.tools = {toolRecord("shared B", 11), toolRecord("own", 12)};
    cell.model.robots = {first, second};
    TaskProps task;
    task.uuid = uuidNumber(20);
    cell.model.tasks = {task};
    bindEntries(cell);

    EXPECT_EQ(cell.make(), RobotMake::Kuka);
    EXPECT_EQ(cell.robotByUuid(uuidNumber(2)), &cell.robots[1]);
    EXPECT_EQ(cell.robotByUuid(uuidNumber(3)), nullptr);
    EXPECT_EQ(cell.toolByUuid(uuidNumber(11))->record->name, "shared A");
    EXPECT_EQ(cell.toolByUuid(uuidNumber(12))->record->name, "own");
    // Asked on the robot itself, the search stays within its own tools, so the shared UUID finds
    // the other tool, and number 10, which belongs to the first robot, finds none.
    EXPECT_EQ(cell.robots[1].toolByUuid(uuidNumber(11))->record->name, "shared B");
    EXPECT_EQ(cell.robots[1].toolByUuid(uuidNumber(10)), nullptr);
    EXPECT_EQ(cell.taskByUuid(uuidNumber(20)), &cell.tasks[0]);
    // Number 20 exists, but as a task: each lookup searches its own kind of entry.
    EXPECT_EQ(cell.stationByUuid(uuidNumber(20)), nullptr);

    std::vector<std::string> names;
    for (const WorkcellTool* tool : cell.toolEntries())
        names.push_back(tool->record->name);
    // Robots in order, then each robot's tools in order. Both tools with the shared UUID are
    // listed; nothing is merged.
    EXPECT_EQ(names, (std::vector<std::string>{"torch", "shared A", "shared B", "own"}));
    EXPECT_EQ(cell.robotEntries(), (std::vector<WorkcellRobot*>{&cell.robots[0], &cell.robots[1]}));
}

TEST(Workcell, sensingKindsComeFromAnyToolOfAnyRobot)
{
    Workcell cell(nullptr);
    RobotProps plain = robotRecord("plain", 1);
    plain.tools = {toolRecord("bare", 10)};
    // Switched off here and on the scanner but not on the tracker, so the cell's answer for touch
    // sensing has to come from the last tool of the last robot.
    plain.tools[0].touchSenseAvailable = false;
    RobotProps sensing = robotRecord("sensing", 2);
    sensing.tools = {toolRecord("scanner", 11), toolRecord("tracker", 12)};
    sensing.tools[0].touchSenseAvailable = false;
    sensing.tools[1].opticalTrackingAvailable = true;
    sensing.tools[1].nozzleTouchSense = NozzleTouchProps{1.5, 12.0, 15.0};
    cell.model.robots = {plain, sensing};
    bindEntries(cell);
    WorkcellTool& scanner = cell.robots[1].tools[0];
    scanner.laserSensor.emplace().laser2d = true;
    // Points into the cell's own model and not at the local record, which was copied when the
    // robot list was assigned.
    cell.robots[1].tools[1].nozzleTouchSense = &*cell.model.robots[1].tools[1].nozzleTouchSense;

    const WorkcellTool& bare = cell.robots[0].tools[0];
    EXPECT_FALSE(bare.hasLaser1d() || bare.hasLaser2d() || bare.hasTouchSense() || bare.hasOpticalTracking()
                 || bare.hasNozzleTouchSense());
    EXPECT_TRUE(scanner.hasLaser2d());
    EXPECT_FALSE(scanner.hasLaser1d());
    EXPECT_TRUE(cell.hasLaser2d());
    EXPECT_FALSE(cell.hasLaser1d());
    EXPECT_TRUE(cell.hasTouchSense());
    EXPECT_TRUE(cell.hasOpticalTracking());
    EXPECT_TRUE(cell.hasNozzleTouchSense());

    // A sensor that is present counts as either 1D or 2D depending on this one flag. The cell's
    // answers change at once, so they are worked out from the tools on each call and not stored.
    scanner.laserSensor->laser2d = false;
    EXPECT_TRUE(cell.hasLaser1d());
    EXPECT_FALSE(cell.hasLaser2d());
}

} // namespace
} // namespace tamsor
