/*
 * Checks the helpers that welding operations share: dropping null parts, looking up parts and
 * touch sensing, building padding maps, and joining and ordering welds. A pass takes its parts,
 * touch sensing and calibration from its parent weld, and several tests compare the two. The
 * padding tests build a small workcell and look up single links in the resulting maps. The joining
 * tests start with plain target lists, whose sources are list indices, and then use welds owned by
 * a project, whose sources are the operations themselves.
 */
#include "welding/operation_parts.h"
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

#include <numbers>

namespace tamsor {
namespace {

using test::LogCapture;
using test::target;

TEST(OperationParts, nullPartsAreDroppedWithOneRecordEach)
{
    Weld weld("fillet 3");
    Part a("a");
    std::vector<Part*> parts = {nullptr, &a, nullptr};
    LogCapture log(true);
    removeNullParts(parts, weld);
    // The list is changed in place and the remaining part stays; each null entry leaves its own
    // record, two here.
    EXPECT_EQ(parts, std::vector<Part*>{&a});
    EXPECT_EQ(log.text(), "2: Operation 'fillet 3' has a null part.\n2: Operation 'fillet 3' has a null part.\n");

    std::vector<Part*> clean = {&a};
    std::vector<Part*> empty;
    removeNullParts(clean, weld);
    removeNullParts(empty, weld);
    EXPECT_EQ(clean, std::vector<Part*>{&a});
    EXPECT_TRUE(empty.empty());

    // This null is removed only when the parts are asked for. The lookup goes through the pass, so
    // the record names the pass although the list belongs to the weld.
    weld.setParts({&a, nullptr});
    WeldPass pass(&weld, "pass");
    EXPECT_EQ(operationParts(pass), std::vector<Part*>{&a}) << "the parent's parts";
    // Asked before and after the weld gets its touch sensing, to show that the pass looks it up on
    // each call.
    EXPECT_EQ(operationTouchSensing(pass), nullptr);
    weld.setTouchSensing(std::make_unique<TouchSensing>(&weld));
    EXPECT_EQ(operationTouchSensing(pass), weld.touchSensing());
    // Cuts out the last record by searching for its prefix from the end, since the log still holds
    // the two earlier ones.
    EXPECT_EQ(log.text().substr(log.text().rfind("2:")), "2: Operation 'pass' has a null part.\n");
}

TEST(PaddingMaps, linksOfRobotTorchToolAndStation)
{
    test::WeldingJobCell cell;
    const std::unique_ptr<Workcell> workcell = cell.build();
    // Robot, tool and station are references into the workcell, so it has to stay alive for the
    // whole test.
    const WorkcellRobot& robot = workcell->robots[0];
    const WorkcellTool& tool = robot.tools[0];
    const WorkcellStation& station = workcell->stations[0];
    const rm::World& world = *cell.model.world;
    ASSERT_NE(tool.wireLink, nullptr);

    // Four different values, so the number found at a link tells which parameter it came from.
    WorkcellPlanningParameters p;
    p.toolpathRobotPadding = 1;
    p.toolpathTorchPadding = 2;
    p.toolpathNozzlePadding = 3;
    p.toolpathWirePadding = 4;
    const PaddingMap map = toolpathPaddings(p, &robot, &tool, &station);
    EXPECT_FALSE(map.contains(world.linkByName("base_link"))) << "the manipulator's base";
    EXPECT_EQ(map.at(world.linkByName("j1_link")), 1);
    EXPECT_EQ(map.at(robot.flange), 1) << "the flange keeps the robot padding";
    EXPECT_EQ(map.at(world.linkByName("torch_link")), 2);
    EXPECT_EQ(map.at(tool.nozzle), 3);
    EXPECT_EQ(map.at(tool.wireLink), 4);
    // Occlusion link and station are entered with an explicit 0, unlike the base and the table,
    // which have no entry at all.
    EXPECT_EQ(map.at(tool.laserSensor->occlusionLink), 0);
    EXPECT_EQ(map.at(station.tcp), 0);
    EXPECT_FALSE(map.contains(world.linkByName("table")));

    p.toolpathNozzlePadding = -2;
    EXPECT_EQ(toolpathPaddings(p, &robot, &tool, &station).at(tool.nozzle), 0) << "a negative nozzle padding";

    // Without a wire link the nozzle takes the wire padding.
    WorkcellTool noWire = tool;
    noWire.wireLink = nullptr;
    EXPECT_EQ(toolpathPaddings(p, &robot, &noWire, &station).at(tool.nozzle), 4);

    // The additional wire-padded link takes the wire padding over the torch
    // padding; the occlusion link and the station still end at 0.
    struct Extra
    {
        const rm::Link* link;
        double padding;
    };
    for (const Extra& e :
         {Extra{world.linkByName("torch_link"), 4}, Extra{tool.laserSensor->occlusionLink, 0}, Extra{station.tcp, 0}}) {
        WorkcellTool padded = tool;
        // The cast only fits the field's pointer type; the link serves as a key here and is not
        // changed.
        padded.additionalWirePaddedLink = const_cast<rm::Link*>(e.link);
        const PaddingMap extra = toolpathPaddings(p, &robot, &padded, &station);
        EXPECT_EQ(extra.at(e.link), e.padding) << e.link->name;
        EXPECT_EQ(extra.at(tool.wireLink), 4);
        // The extra link was already in the map in each case, so only its value may change, not
        // the number of entries.
        EXPECT_EQ(extra.size(), map.size()) << "no link added or dropped";
    }

    // The sensing sets by their values (robot, torch, nozzle, wire).
    WorkcellPlanningParameters s;
    // Touch sensing uses values from 11 and laser sensing values from 21, so a mix-up between the
    // two groups would show in the table below.
    s.touchSenseRobotPadding = 11;
    s.touchSenseTorchPadding = 12;
    s.touchSenseNozzlePadding = 13;
    s.touchSenseWirePadding = 14;
    s.laser2dSenseRobotPadding = 21;
    s.laser2dSenseTorchPadding = 22;
    struct Case
    {
        const char* name;
        PaddingMap map;
        std::array<double, 4> values;
    };
    // Types 1 and 2 give nozzle and wire the torch padding of their own group. Type 3 sets the
    // nozzle to 0 but keeps the wire's own padding, and the default uses all four values.
    const Case cases[] = {
        {"type1", sensePaddingsType1(s, &robot, &tool, &station), {11, 12, 12, 12}},
        {"type2", sensePaddingsType2(s, &robot, &tool, &station), {21, 22, 22, 22}},
        {"type3", sensePaddingsType3(s, &robot, &tool, &station), {11, 12, 0, 14}},
        {"default", defaultSensePaddings(s, &robot, &tool, &station), {11, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.map.at(world.linkByName("j2_link")), c.values[0]) << c.name;
        EXPECT_EQ(c.map.at(world.linkByName("torch_link")), c.values[1]) << c.name;
        EXPECT_EQ(c.map.at(tool.nozzle), c.values[2]) << c.name;
        EXPECT_EQ(c.map.at(tool.wireLink), c.values[3]) << c.name;
        EXPECT_EQ(c.map.at(station.tcp), 0) << c.name;
    }
}

TEST(PaddingMaps, distancePaddingsBetweenTheToolsLimits)
{
    test::WeldingJobCell cell;
    const std::unique_ptr<Workcell> workcell = cell.build();
    const WorkcellRobot& robot = workcell->robots[0];
    // With no such links the loops below would check nothing, and reading the first one would be
    // invalid.
    ASSERT_FALSE(robot.additionallyPaddedLinks.empty());
    const WorkcellPlanningParameters defaults;
    Weld weld("seam");
    CalibrationSettings calibration("touch");
    calibration.values.values[0] = 30;
    WeldPass pass(&weld);
    struct Case
    {
        double distance;
        const WeldOperation* operation;
        double padding;
    };
    // Distances of 50 and 5000 end at the limits 20 and 100, and 500 gives 50 in between. A weld
    // or pass without calibration settings gives the same as no operation.
    for (const Case& c : {Case{50, nullptr, 20}, Case{500, nullptr, 50}, Case{5000, nullptr, 100}, Case{50, &weld, 20},
                          Case{50, &pass, 20}}) {
        PaddingMap map;
        distancePaddings(defaults, map, robot, c.distance, c.operation);
        for (const rm::Link* link : robot.additionallyPaddedLinks)
            EXPECT_EQ(map.at(link), c.padding) << c.distance;
    }
    // Set on the weld alone, yet the pass gets the same result through its parent: at distance 50
    // the padding rises from 20 to the 30 of the calibration.
    weld.setCalibrationSettings(&calibration);
    for (const WeldOperation* operation :
         {static_cast<const WeldOperation*>(&weld), static_cast<const WeldOperation*>(&pass)}) {
        // The null key is a marker entry that shows the function adds to the given map instead of
        // replacing it.
        PaddingMap map{{nullptr, 7.0}};
        distancePaddings(defaults, map, robot, 50, operation);
        EXPECT_EQ(map.at(*robot.additionallyPaddedLinks.begin()), 30);
        EXPECT_EQ(map.at(nullptr), 7.0) << "other entries stay";
    }
}

// Two targets on the X axis with the wire pointing straight down unless told otherwise. Passing
// the larger value first gives a list that runs backwards.
WeldTargets line(double from, double to, const Eigen::Vector3d& wire = -Eigen::Vector3d::UnitZ())
{
    return {target(from, 0, 0, wire), target(to, 0, 0, wire)};
}

TEST(Joining, targetListsJoinAtTheirEnds)
{
    struct Case
    {
        const char* name;
        std::vector<WeldTargets> lists;
        bool allowReverse;
        double maxAngle;
        // For each resulting list, the indices of the input lists it was made from.
        std::vector<std::vector<int>> sources;
        std::vector<std::size_t> sizes;
        std::vector<int> progress;
    };
    const double quarter = std::numbers::pi / 4;
    // It starts only 0.2 from the end of the first line, within the allowed distance of 1, so only
    // the right angle against a limit of 45 degrees can keep the two apart.
    const WeldTargets corner = {target(10.2, 0, 0), target(10.2, 10, 0)};
    // When nothing joins, progress reports just 100. One join gives 0 and 100, and two joins among
    // three lists give 0, 33 and 100. A list with a single target has no direction to compare, so
    // it is passed on unchanged while its neighbours join around it.
    const Case cases[] = {
        {"gap", {line(0, 10), line(10.005, 20)}, false, 0.1, {{0, 1}}, {4}, {0, 100}},
        {"backwardsWithoutReverse", {line(0, 10), line(20, 10.005)}, false, 0.1, {{0}, {1}}, {2, 2}, {100}},
        {"backwardsWithReverse", {line(0, 10), line(20, 10.005)}, true, 0.1, {{0, 1}}, {4}, {0, 100}},
        {"threeInARow", {line(0, 10), line(10, 20), line(20, 30)}, false, 0.1, {{0, 1, 2}}, {6}, {0, 33, 100}},
        {"rightAngle", {line(0, 10), corner}, false, quarter, {{0}, {1}}, {2, 2}, {100}},
        {"tooShortPassesThrough",
         {line(0, 10), {target(10, 0, 0)}, line(10.001, 20)},
         false,
         0.1,
         {{0, 2}, {1}},
         {4, 1},
         {0, 100}},
    };
    for (const Case& c : cases) {
        std::vector<int> progress;
        const std::vector<JoinedTargets> joined =
            joinTargetLists(c.lists, 1.0, c.maxAngle, c.allowReverse, [&progress](int p) { progress.push_back(p); });
        // Stops here on a different count, because the loop below uses the same index for the
        // expected values.
        ASSERT_EQ(joined.size(), c.sources.size()) << c.name;
        for (std::size_t i = 0; i < joined.size(); ++i) {
            EXPECT_EQ(joined[i].sources, c.sources[i]) << c.name;
            EXPECT_EQ(joined[i].targets.size(), c.sizes[i]) << c.name;
        }
        EXPECT_EQ(progress, c.progress) << c.name;
    }
    // Reversal joins end to end with the second list turned round.
    const std::vector<JoinedTargets> reversed = joinTargetLists({line(0, 10), line(20, 10.005)}, 1, 0.1, true, {});
    // The second list ran from 20 to 10.005; turned round, it begins beside the first list's end
    // and finishes at 20.
    EXPECT_TRUE(reversed[0].targets.back().position.isApprox(Eigen::Vector3d(20, 0, 0)));
    // This variant returns bare target lists without their sources. Two lists of two targets give
    // four, with no bridge where the ends coincide.
    EXPECT_EQ(joinTargetsOnly({line(0, 10), line(10, 20)}, 1, 0.1, false, {}).front().size(), 4u);
}

TEST(Joining, aWideGapGetsABridgingTargetWithTheBisectingWire)
{
    // 10 degrees is about 0.175 rad, more than the limit of 0.1 passed below, yet the lists join:
    // the limit does not apply to the angle between the wires.
    const double tilt = 10.0 * std::numbers::pi / 180.0;
    const Eigen::Vector3d tilted(0, std::sin(tilt), -std::cos(tilt));
    const std::vector<JoinedTargets> joined =
        joinTargetLists({line(0, 10), line(10.5, 20, tilted)}, 1.0, 0.1, false, {});
    ASSERT_EQ(joined.size(), 1u);
    ASSERT_EQ(joined[0].targets.size(), 5u);
    // Two targets come from each list, so the added one is at index 2. It sits at the first list's
    // end, not halfway across the gap of 0.5, and its wire is tilted by 5 degrees, half of 10.
    const WeldTarget& bridge = joined[0].targets[2];
    EXPECT_TRUE(bridge.position.isApprox(Eigen::Vector3d(10, 0, 0)));
    EXPECT_TRUE(bridge.direction.isApprox((Eigen::Vector3d(0, 0, -1) + tilted).normalized()));
}

TEST(Joining, weldsAndTheirOrder)
{
    Project project("job");
    auto* first = new Weld("first");
    auto* other = new Weld("other");
    // The project takes ownership; the raw pointers stay usable as long as it lives.
    project.addChild(std::unique_ptr<ProjectItem>(first));
    project.addChild(std::unique_ptr<ProjectItem>(other));
    first->setTargets(line(0, 10));
    other->setTargets(line(10.02, 20));
    ProcessSettings settings("process");
    first->setProcessSettings(&settings);
    std::vector<std::vector<WeldOperation*>> sources;
    // The welds are passed against their direction of travel. The result is named after the one
    // where the path begins, while the sources keep the order in which they were passed.
    const std::vector<std::unique_ptr<Weld>> joined = joinWelds({other, first}, 0.05, 0.1, false, &sources);
    ASSERT_EQ(joined.size(), 1u);
    EXPECT_EQ(joined[0]->name(), "first");
    EXPECT_EQ(joined[0]->targets().size(), 4u);
    EXPECT_EQ(joined[0]->processSettings(), &settings);
    // The joined weld is a new item with its own identifier, though it shares the process settings
    // object.
    EXPECT_NE(joined[0]->uuid(), first->uuid());
    EXPECT_EQ(sources, (std::vector<std::vector<WeldOperation*>>{{other, first}}));

    auto* pass1 = new WeldPass(first, "pass 1");
    auto* pass2 = new WeldPass(first, "pass 2");
    first->addChild(std::unique_ptr<ProjectItem>(pass1));
    first->addChild(std::unique_ptr<ProjectItem>(pass2));
    first->setPasses({pass1, pass2});
    using Ops = std::vector<WeldOperation*>;
    // A weld and its passes share the places they were listed at. Here places 0, 2 and 3 belong to
    // the first weld and are refilled with the weld, pass 1 and pass 2, while the other weld stays
    // at place 1.
    EXPECT_EQ(orderWeldsAndPasses({pass2, other, first, pass1}), (Ops{first, other, pass1, pass2}));
    EXPECT_EQ(orderWeldsAndPasses({pass2, other, pass1}), (Ops{first, other, pass1}))
        << "the weld takes the first place";
    EXPECT_EQ(orderWeldsAndPasses({pass1, first, pass1, other}), (Ops{first, pass1, other}))
        << "listed twice, kept once";
    EXPECT_EQ(orderWeldsAndPasses({other, pass2}), (Ops{other, pass2})) << "a single place keeps its content";
    // A pass without a parent belongs to no weld, so it keeps its place and is not grouped.
    WeldPass orphan(nullptr);
    EXPECT_EQ(orderWeldsAndPasses({&orphan, first}), (Ops{&orphan, first}));
}

} // namespace
} // namespace tamsor
