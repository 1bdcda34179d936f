/*
 * Builds complete workcells from a record and compares the outcome with what the record asks for.
 * The table of failures takes one valid welding record, applies a change and expects the exact
 * error text, while the tests after it alter the same record and inspect bound pointers, generated
 * links and joints, collision rules and log text. BuiltCell runs the build while it is
 * constructed, so the record, the model hook and the log capture have to be ready before that
 * line. A message in the error text does not by itself mean failure, since two tests expect a
 * successful build that still reports one.
 */
#include "workcell/workcell.h"

#include "tamsor/support/log_capture.h"
#include "tamsor/workcell/welding_cell.h"
#include "workcell/tool_links.h"
#include "workcell/workcell_checks.h"

#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <boost/uuid/uuid_io.hpp>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <limits>
#include <numbers>
#include <set>

namespace tamsor {
namespace {

using namespace test;

// Gives the expected name of a link or joint generated for the tool with this UUID number. One
// test spells out a full name, "_00000000-0000-0000-0000-000000000002_tcp_offset_joint" for tool
// 2, because comparisons through toolLinkName alone would follow a change of the naming scheme
// without failing.
std::string generated(unsigned char tool, std::string_view suffix)
{
    return toolLinkName(uuidNumber(tool), suffix);
}

// Returns a reference into the record, so a change made through it reaches the build. The record
// must have a robot with at least one tool.
ToolProps& firstTool(ModelProperties& m)
{
    return m.robots[0].tools[0];
}

// One row of the failure table. The change runs on a fresh record in each test, so rows cannot
// influence one another, and the error has to match in full rather than in part.
struct FailureCase
{
    // Also becomes the end of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* name;
    std::function<void(ModelProperties&)> change;
    std::string error;
};

// GoogleTest finds this function by argument lookup, so it has to stay in the namespace of the
// type. Without it a failing test would show the parameter as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

class BuildFailure : public testing::TestWithParam<FailureCase>
{};

// Each rule on its own: the cell is valid but for the one change.
TEST_P(BuildFailure, reportsTheFirstRuleThatFails)
{
    ModelProperties record = weldingCellRecord();
    GetParam().change(record);
    BuiltCell built(record);
    EXPECT_FALSE(built.built);
    EXPECT_EQ(built.error, GetParam().error);
    // A failed build registers no validator.
    EXPECT_TRUE(built.model.context->stateValidators.empty());
}

// Makes an arm whose tool gets the number uuid + 50, so robots 1, 2 and 3 carry tools 51, 52 and
// 53 and no tool UUID clashes. The sum has to fit an unsigned char, which limits uuid to 205. An
// empty positioner leaves the reference unset, while a number need not belong to an existing
// robot.
RobotProps positionedArm(const char* name, unsigned char uuid, std::optional<unsigned char> positioner)
{
    RobotProps robot = armRecord(uuid, static_cast<unsigned char>(uuid + 50));
    robot.name = name;
    if (positioner)
        robot.positionerRobot = uuidNumber(*positioner);
    return robot;
}

// Makes a further station for rows that need two. It uses station_tcp, the link that the welding
// record's own station has, and the rows adding it still get the error they name, so sharing a TCP
// is not what stops them.
WorkStationProps stationRecord(const char* name, unsigned char uuid)
{
    WorkStationProps station = record<WorkStationProps>(name, uuid);
    station.tcpLink = "station_tcp";
    return station;
}

// Both links exist in the welding model, so this sensor passes the lookups until a row swaps one
// of the names. The sensing states are not set here; the rows about them fill them in.
LaserSensorProps laserRecord()
{
    LaserSensorProps laser;
    laser.tcpLink = "laser_tcp";
    laser.occlusionLink = "laser_occlusion";
    return laser;
}

// A change of the first tool's laser sensor, made on a valid one.
std::function<void(ModelProperties&)> laser(std::function<void(LaserSensorProps&)> change)
{
    // The change is captured by value, since the returned function is stored in the table and runs
    // after the argument of this call is gone. Each run starts from a new sensor.
    return [change](ModelProperties& m) {
        LaserSensorProps sensor = laserRecord();
        change(sensor);
        firstTool(m).laserSensor = sensor;
    };
}

// UUID number 99 ends in 63 because the number fills the last byte and is printed in hexadecimal:
// 99 = 6 * 16 + 3. Two rows expect this text, one for a direct reference and one for the end of a
// chain.
const std::string missingRobot99 = "Positioner robot with UUID 00000000-0000-0000-0000-000000000063 does not exist.";

// Some rows use names that do exist, so that the lookup succeeds and a later rule is reached:
// "world" is found as a TCP but has no parent joint, and "table" is found as a station TCP but
// already carries bodies. The homeGroupState and homeGroup rows expect the same text, so that
// message does not tell which of the two was missing.
INSTANTIATE_TEST_SUITE_P(
    Rules, BuildFailure,
    testing::Values(
        FailureCase{"noRobotComesFirst",
                    [](ModelProperties& m) {
                        // With all three lists empty, the rules about robots, stations and tasks
                        // are broken together, so getting the robot text shows that this rule is
                        // looked at before the other two.
                        m.robots.clear();
                        m.stations.clear();
                        m.tasks.clear();
                    },
                    "The model must have at least one robot"},
        FailureCase{"noStationBeforeAnyRobotIsLookedAt",
                    [](ModelProperties& m) {
                        // Both the missing station and the unknown manipulator group are errors.
                        // The station text wins because it is noticed before the group is looked
                        // up.
                        m.stations.clear();
                        m.robots[0].manipulatorGroup = "nothing";
                    },
                    "The model must have at least one work station"},
        FailureCase{"noTask", [](ModelProperties& m) { m.tasks.clear(); },
                    "The workcell model must have at least one task"},
        FailureCase{"robotWithoutTools", [](ModelProperties& m) { m.robots[0].tools.clear(); },
                    "Each robot must have at least one tool"},
        FailureCase{"manipulator", [](ModelProperties& m) { m.robots[0].manipulatorGroup = "arm"; },
                    "Could not find the robot manipulator"},
        FailureCase{"flange", [](ModelProperties& m) { m.robots[0].flangeLink = "j7_link"; },
                    "Could not find the flange"},
        FailureCase{"robotPositioner", [](ModelProperties& m) { m.robots[0].positionerGroup = "rail"; },
                    "Could not find the robot positioner"},
        FailureCase{"customPositionerJoint",
                    [](ModelProperties& m) {
                        // p1 is a joint of the model, so the search gets past it and the message
                        // names the second entry.
                        m.robots[0].customPositionerJoints = {"p1", "rail"};
                    },
                    "Could not find custom robot positioner joint 'rail'"},
        FailureCase{"discreteJointsInNameOrder",
                    [](ModelProperties& m) {
                        // B is written first but A is reported, so the joints are visited in order
                        // of name and not in the order written.
                        m.robots[0].discretePositionerJoints = {{"B", {1.0}}, {"A", {2.0}}};
                    },
                    "Could not find discrete positioner joint with name A"},
        FailureCase{"unknownKinematicsType",
                    [](ModelProperties& m) { m.robots[0].kinematics.type = static_cast<KinematicsType>(5); },
                    "Unknown kinematics type set on robot"},
        // The solver's own rejection reaches the caller as the build's text.
        FailureCase{"solverRejectsTheGroup",
                    [](ModelProperties& m) { m.robots[0].kinematics.type = KinematicsType::FiveDofLinear; },
                    "Five-dof linear solver requires 5 joints"},
        FailureCase{"homeStateOfAnExistingGroup", [](ModelProperties& m) { m.robots[0].homeGroupState = "park"; },
                    "Could not find the robot home state"},
        FailureCase{"homeGroup", [](ModelProperties& m) { m.robots[0].homeGroup = "arm"; },
                    "Could not find the robot home state"},
        FailureCase{"paddedLink", [](ModelProperties& m) { m.robots[0].additionallyPaddedLinks = {"hose"}; },
                    "Could not find link 'hose' to additionally pad"},
        FailureCase{"tcp", [](ModelProperties& m) { firstTool(m).tcpLink = "tip"; }, "Could not find the TCP"},
        FailureCase{"outputTcp", [](ModelProperties& m) { firstTool(m).outputTcpLink = "tip"; },
                    "Could not find the output TCP"},
        FailureCase{"nozzle", [](ModelProperties& m) { firstTool(m).nozzleLink = "tip"; }, "Could not find the nozzle"},
        FailureCase{"referenceState",
                    [](ModelProperties& m) {
                        // Only the state is unknown here; the group named with it is the arm's
                        // real manipulator group.
                        firstTool(m).referenceState = GroupStateProps{"manipulator", "ref"};
                    },
                    "Could not find the tool reference state"},
        // The root link has no parent joint to take the offset frame.
        FailureCase{"tcpAtTheRootLink", [](ModelProperties& m) { firstTool(m).tcpLink = "world"; },
                    "Could not add the TCP offset frame above link 'world': it has no parent joint"},
        FailureCase{"laserTcp", laser([](LaserSensorProps& l) { l.tcpLink = "camera"; }), "Could not find laser TCP"},
        FailureCase{"laserOcclusion", laser([](LaserSensorProps& l) { l.occlusionLink = "camera"; }),
                    "Could not find laser occlusion link"},
        FailureCase{"laserTcpAtTheRootLink", laser([](LaserSensorProps& l) { l.tcpLink = "world"; }),
                    "Could not add the laser TCP offset frame above link 'world': it has no parent joint"},
        FailureCase{"sensingGroup", laser([](LaserSensorProps& l) {
                        // The state names are valid and only the group is unknown, which gives the
                        // group its own message. The next row keeps the group and breaks the off
                        // state instead.
                        l.senseState = SenseStateProps{"arm", "sensing_on", "sensing_off"};
                    }),
                    "Could not find robot joint group for sensing state"},
        FailureCase{"sensingOffState", laser([](LaserSensorProps& l) {
                        // sensing_on exists in the manipulator group, so finding one state of the
                        // pair is not enough.
                        l.senseState = SenseStateProps{"manipulator", "sensing_on", "sensing_idle"};
                    }),
                    "Could not find sensing states in given robot joint group."},
        FailureCase{"stationTcp", [](ModelProperties& m) { m.stations[0].tcpLink = "fixture"; },
                    "Could not find the station TCP"},
        FailureCase{"stationPositioner", [](ModelProperties& m) { m.stations[0].positionerGroup = "tilt"; },
                    "Could not find the station positioner"},
        FailureCase{"stationActiveGroup", [](ModelProperties& m) { m.stations[0].activeGroup = "tilt"; },
                    "Could not find the station active group"},
        FailureCase{"stationActiveState",
                    [](ModelProperties& m) {
                        m.stations[0].activeState = GroupStateProps{"positioner", "idle"};
                    },
                    "Could not find the station active state"},
        FailureCase{"stationTcpWithBodies", [](ModelProperties& m) { m.stations[0].tcpLink = "table"; },
                    "The station TCP already has bodies attached"},
        FailureCase{"stationsShareAUuid",
                    [](ModelProperties& m) {
                        // The station added below has number 3 like the first, and both have names
                        // because the message quotes them. The wording differs from the "Two
                        // different ..." texts for tools and tasks, so this clash is caught by a
                        // separate check.
                        m.stations[0].name = "A";
                        m.stations.push_back(stationRecord("B", 3));
                    },
                    "Work stations 'A' and 'B' have the same UUID"},
        FailureCase{"stationDiscreteJoint",
                    [](ModelProperties& m) {
                        m.stations[0].discretePositionerJoints = {{"tilt", {0.0}}};
                    },
                    "Could not find discrete positioner joint with name tilt"},
        FailureCase{"stationCustomJoint", [](ModelProperties& m) { m.stations[0].customPositionerJoints = {"tilt"}; },
                    "Could not find custom workpiece positioner joint 'tilt'"},
        FailureCase{"settingsTypeSource", [](ModelProperties& m) { m.stations[0].sameSettingsTypeAs = uuidNumber(9); },
                    "Station with the same settings type does not exist."},
        FailureCase{"settingsTypeOfItself",
                    [](ModelProperties& m) { m.stations[0].sameSettingsTypeAs = uuidNumber(3); },
                    "Circular dependency between station types."},
        FailureCase{"settingsTypesOfEachOther",
                    [](ModelProperties& m) {
                        // The references run from 3 to 5 and back to 3, so following them would
                        // not end without a check that notices the return.
                        m.stations[0].sameSettingsTypeAs = uuidNumber(5);
                        m.stations.push_back(stationRecord("B", 5));
                        m.stations[1].sameSettingsTypeAs = uuidNumber(3);
                    },
                    "Circular dependency between station types."},
        FailureCase{"positionerRobotMissing", [](ModelProperties& m) { m.robots[0].positionerRobot = uuidNumber(99); },
                    missingRobot99},
        FailureCase{"positionedByItself", [](ModelProperties& m) { m.robots[0].positionerRobot = uuidNumber(1); },
                    "Circular dependency between positioning robot 'Arm' and the tip robot 'Arm'"},
        FailureCase{"positionedByEachOther",
                    [](ModelProperties& m) {
                        // A is positioned by B and B by A, so the chain from A runs to B and back
                        // to A. The message names the last robot before the return as the
                        // positioning one, B, and the robot returned to as the tip, A.
                        m.robots = {positionedArm("A", 1, 2), positionedArm("B", 2, 1)};
                    },
                    "Circular dependency between positioning robot 'B' and the tip robot 'A'"},
        // A loop above the robot that does not return to it ends the walk too.
        FailureCase{"loopAboveTheRobot",
                    [](ModelProperties& m) {
                        // From A the chain runs to B, then C, then B again and never back to A, so
                        // comparing only with the starting robot would not end the walk. C is the
                        // last robot before the repeat and B the repeated one, hence the names in
                        // the message.
                        m.robots = {positionedArm("A", 1, 2), positionedArm("B", 2, 3), positionedArm("C", 3, 2)};
                    },
                    "Circular dependency between positioning robot 'C' and the tip robot 'B'"},
        FailureCase{"chainEndsAtAMissingRobot",
                    [](ModelProperties& m) {
                        // A is positioned by B, which exists, and B by number 99, which does not.
                        // The text names the missing UUID and not the robot that refers to it.
                        m.robots = {positionedArm("A", 1, 2), positionedArm("B", 2, 99)};
                    },
                    missingRobot99},
        FailureCase{"stationPositionerRobot",
                    [](ModelProperties& m) { m.stations[0].positionerRobot = uuidNumber(99); },
                    "Positioner robot with UUID 00000000-0000-0000-0000-000000000063 does not exist for station "
                    "00000000-0000-0000-0000-000000000003."},
        FailureCase{"taskRobot", [](ModelProperties& m) { m.tasks[0].robotUuid = uuidNumber(3); },
                    "Could not find the robot for task 'Weld'"},
        FailureCase{"taskStation", [](ModelProperties& m) { m.tasks[0].stationUuid = uuidNumber(1); },
                    "Could not find the work station for task 'Weld'"},
        FailureCase{"controlledGroup", [](ModelProperties& m) { m.tasks[0].controlledJointsGroup = "rail"; },
                    "Could not find the controlled joints group for task 'Weld'"},
        FailureCase{"uncontrolledGroup", [](ModelProperties& m) { m.tasks[0].uncontrolledJointsGroup = "rail"; },
                    "Could not find the uncontrolled joints group for task 'Weld'"},
        FailureCase{"visionTcp",
                    [](ModelProperties& m) {
                        // The message quotes the link name, "camera" in lower case, and not the
                        // sensor's own name, "Camera".
                        m.vision.push_back(VisionSensorProps{uuidNumber(7), "Camera", "camera"});
                    },
                    "Could not find the vision sensor TCP 'camera'"},
        FailureCase{"toolsOfDifferentRobotsShareAUuid",
                    [](ModelProperties& m) {
                        // The second robot has a number of its own, 8, but its tool gets 2, the
                        // number of the first robot's torch. The clash is therefore visible only
                        // when tools are compared across robots.
                        m.robots.push_back(armRecord(8, 2));
                        m.robots[1].tools[0].name = "Second";
                    },
                    "Two different tools have the same UUID ('Torch' and 'Second')"},
        FailureCase{"tasksShareAUuid", [](ModelProperties& m) { m.tasks.push_back(m.tasks[0]); },
                    "Two different tasks have the same UUID ('Weld' and 'Weld')"},
        FailureCase{"referenceLink",
                    [](ModelProperties& m) {
                        m.referenceLinks.push_back({"Origin", "origin"});
                    },
                    "reference link could not be found"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkcellBuild, bindsTheRecordsAndAddsTheToolFramesAndWire)
{
    ModelProperties record = weldingCellRecord();
    // j1 is a joint of the model and rail is not, which lets the end of this test show that an
    // alias for an unknown joint is dropped rather than reported as an error.
    record.jointNames = {{"j1", "A1"}, {"rail", "R1"}};
    record.robotNames = {{"manipulator", "Robot 1"}};
    record.referenceLinks.push_back({"Table", "table"});
    BuiltCell built(record);
    ASSERT_TRUE(built.built) << built.error;
    EXPECT_EQ(built.error, "");
    const Workcell& cell = built.cell;
    rm::World& world = *built.model.world;

    ASSERT_EQ(cell.robots.size(), 1u);
    const WorkcellRobot& robot = cell.robots[0];
    // The pointer leads into the cell's own copy of the model and not to the local record above,
    // so the robots in cell.model must keep their place once they are bound.
    EXPECT_EQ(robot.record, &cell.model.robots[0]);
    EXPECT_EQ(robot.manipulator, built.model.manipulator);
    EXPECT_EQ(robot.flange, world.linkByName("j6_link"));
    EXPECT_EQ(robot.homeState, built.model.manipulator->groupStateByName("home"));
    EXPECT_EQ(robot.positionerGroup, nullptr);
    // A comparison with nullptr would accept any solver; the cast also checks that the six-joint
    // arm got the six-dof one.
    EXPECT_NE(dynamic_cast<const rm::SixDofKinematics*>(robot.manipulator->kinematics.get()), nullptr);

    ASSERT_EQ(robot.tools.size(), 1u);
    const WorkcellTool& tool = robot.tools[0];
    EXPECT_EQ(tool.robot, &robot);
    // All three roles fall on one link here. A tool with Z pointing in splits tcp from outputTcp,
    // as a later test shows.
    EXPECT_EQ(tool.tcp, built.model.tcp);
    EXPECT_EQ(tool.outputTcp, built.model.tcp);
    EXPECT_EQ(tool.nozzle, built.model.tcp);
    EXPECT_EQ(tool.group, nullptr);

    // The offset frame sits between the TCP and the joint that held it.
    ASSERT_NE(tool.tcpOffsetJoint, nullptr);
    EXPECT_EQ(tool.tcpOffsetJoint->name, "_00000000-0000-0000-0000-000000000002_tcp_offset_joint");
    EXPECT_EQ(tool.tcpOffsetJoint->childLink, built.model.tcp);
    EXPECT_EQ(tool.tcpOffsetJoint->parentLink->name, generated(2, toolLinkSuffix::tcpOffsetLink));
    // Read upwards, the chain is TCP, offset joint, offset link, tcp_mount. The old mount now
    // carries the offset link, so an offset can move the TCP without a change to the mount itself.
    EXPECT_EQ(tool.tcpOffsetJoint->parentLink->parentJoint, world.jointByName("tcp_mount"));

    // The wire hangs below the TCP: a cylinder and then a cone, sliding 50 either way.
    ASSERT_NE(tool.wireLink, nullptr);
    EXPECT_EQ(tool.wireLink->name, generated(2, toolLinkSuffix::wireLink));
    EXPECT_EQ(tool.wireJoint->name, generated(2, toolLinkSuffix::wireJoint));
    EXPECT_EQ(tool.wireJoint->parentLink, built.model.tcp);
    EXPECT_TRUE(tool.wireJoint->isPrismatic());
    EXPECT_EQ(tool.wireJoint->lowerLimits[0], -50.0);
    EXPECT_EQ(tool.wireJoint->upperLimits[0], 50.0);
    EXPECT_EQ(tool.additionalWirePaddedLink, nullptr) << "a welding tool's wire is its own link";
    ASSERT_EQ(tool.wireLink->collisions.size(), 2u);
    const auto* wire = dynamic_cast<const rm::Cylinder*>(tool.wireLink->collisions[0].shape.get());
    const auto* tip = dynamic_cast<const rm::Cone*>(tool.wireLink->collisions[1].shape.get());
    ASSERT_TRUE(wire && tip);
    // Taking each shape as centred on its origin, the cylinder of 94 at -50 covers z from -97 to
    // -3 and the cone of 3 at -1.5 covers -3 to 0. The two meet without a gap and end at the TCP,
    // so changing one length means moving the centres as well.
    EXPECT_EQ(std::make_pair(wire->length, wire->radius), std::make_pair(94.0, 0.1));
    EXPECT_EQ(std::make_pair(tip->length, tip->radius), std::make_pair(3.0, 0.1));
    EXPECT_EQ(tool.wireLink->collisions[0].origin.translation(), Eigen::Vector3d(0, 0, -50));
    EXPECT_EQ(tool.wireLink->collisions[1].origin.translation(), Eigen::Vector3d(0, 0, -1.5));
    EXPECT_TRUE(robot.additionallyPaddedLinks.contains(tool.wireLink));

    // Six arm joints, the turntable and the wire; the state has room for all.
    EXPECT_EQ(world.variableCount, 8u);
    EXPECT_EQ(built.model.context->state.positions.size(), 8);
    // The context is older than the generated links, so its matrix has to be enlarged with the
    // world. A build that only added links would leave them without entries.
    EXPECT_EQ(built.model.context->collisionMatrix.size(), static_cast<std::int64_t>(world.links.size()));

    ASSERT_EQ(cell.stations.size(), 1u);
    EXPECT_EQ(cell.stations[0].tcp, world.linkByName("station_tcp"));
    EXPECT_EQ(cell.stations[0].positionerGroup, built.model.positioner);
    ASSERT_EQ(cell.tasks.size(), 1u);
    const WorkcellTask& task = cell.tasks[0];
    EXPECT_EQ(task.robot, &robot);
    EXPECT_EQ(task.station, &cell.stations[0]);
    // Seven and not eight: the arm joints and the turntable belong to the task, while the wire's
    // sliding joint does not.
    EXPECT_EQ(task.joints.size(), 7u);
    EXPECT_EQ(task.controlledJoints, task.joints);
    EXPECT_TRUE(task.uncontrolledJoints.empty());

    // Aliases only for what exists.
    EXPECT_EQ(cell.jointAliases.size(), 1u);
    EXPECT_EQ(cell.jointName(world.jointByName("j1")), "A1");
    // A joint without an alias falls back to its own name.
    EXPECT_EQ(cell.jointName(world.jointByName("j2")), "j2");
    EXPECT_EQ(cell.robotName(built.model.manipulator), "Robot 1");
    ASSERT_EQ(cell.referenceLinks.size(), 1u);
    EXPECT_EQ(cell.referenceLinks[0].name, "Table");
    EXPECT_EQ(cell.referenceLinks[0].link, built.model.table);

    ASSERT_EQ(built.model.context->stateValidators.size(), 1u);
    EXPECT_EQ(built.model.context->stateValidators[0].first, nearRobotLimitName);
    // The validator reads the built robot: the home state is valid, a wrist at its limit is not.
    rm::State state(&world);
    EXPECT_TRUE(built.model.context->isStateValid(state));
    state.setJointPosition(world.jointByName("j5"), 0, 120 * rm::test::deg);
    EXPECT_FALSE(built.model.context->isStateValid(state));
}

TEST(WorkcellBuild, generatedLinksGetTheirCollisionRules)
{
    BuiltCell built(weldingCellRecord(), [](WeldingCellModel& m) {
        // Whatever the TCP may touch, the wire may touch too.
        m.context->collisionMatrix.setEnabled(m.tcp, m.table, false);
    });
    ASSERT_TRUE(built.built) << built.error;
    const rm::AllowedCollisionMatrix& matrix = built.model.context->collisionMatrix;
    const rm::World& world = *built.model.world;
    const rm::Link* wire = built.cell.robots[0].tools[0].wireLink;
    // A pair that is not enabled is left out of collision checking, so false means that contact is
    // allowed. These links belong to the torch and its frames, and the wire may touch them without
    // any rule from the model hook.
    for (const char* below : {"torch_link", "tcp", "laser_tcp", "laser_occlusion"})
        EXPECT_FALSE(matrix.isEnabled(wire, world.linkByName(below))) << below;
    EXPECT_FALSE(matrix.isEnabled(wire, built.model.table));
    // The base and the first arm link stay enabled, which shows that the wire is not simply exempt
    // from checking against the whole robot.
    EXPECT_TRUE(matrix.isEnabled(wire, world.linkByName("base_link")));
    EXPECT_TRUE(matrix.isEnabled(wire, world.linkByName("j1_link")));
}

TEST(WorkcellBuild, onlyAWeldingCellAllowsTheWireItsContacts)
{
    ModelProperties record = weldingCellRecord();
    // The wire is still created, as the assertion below shows, but it stays checked against the
    // torch. Creating the link and allowing its contacts therefore depend on different conditions.
    record.operation = ProcessType::Unknown;
    BuiltCell built(record);
    ASSERT_TRUE(built.built) << built.error;
    const rm::Link* wire = built.cell.robots[0].tools[0].wireLink;
    ASSERT_NE(wire, nullptr);
    EXPECT_TRUE(built.model.context->collisionMatrix.isEnabled(wire, built.model.world->linkByName("torch_link")));
}

TEST(WorkcellBuild, aGrindingCellGivesEveryToolAWheelAndNoWire)
{
    ModelProperties record = weldingCellRecord();
    record.operation = ProcessType::Grinding;
    // A second tool, with UUID number 6, is needed to show that tools do not share one wheel.
    record.robots[0].tools.push_back(torchRecord(6));
    BuiltCell built(record);
    ASSERT_TRUE(built.built) << built.error;
    const rm::World& world = *built.model.world;
    const WorkcellRobot& robot = built.cell.robots[0];
    ASSERT_EQ(robot.tools.size(), 2u);
    for (const WorkcellTool& tool : robot.tools) {
        EXPECT_EQ(tool.wireLink, nullptr);
        ASSERT_NE(tool.wheelLink, nullptr);
        // The wheel's name carries no tool UUID, unlike the wire's, so both wheels have the same
        // name and a search by name could not tell them apart. The comparison of pointers after
        // the loop does.
        EXPECT_EQ(tool.wheelLink->name, toolWheelLinkName);
        EXPECT_EQ(tool.wheelJoint->name, toolWheelJointName);
        EXPECT_EQ(tool.wheelJoint->parentLink, tool.tcp);
        // lowest() is the most negative finite double. min() would be the smallest positive normal
        // value and would shut out zero and all negative positions.
        EXPECT_EQ(tool.wheelJoint->lowerLimits[0], std::numeric_limits<double>::lowest());
        EXPECT_EQ(tool.wheelJoint->upperLimits[0], std::numeric_limits<double>::max());
        EXPECT_TRUE(robot.additionallyPaddedLinks.contains(tool.wheelLink));
        // This field stays null for a welding tool; here it holds the wheel, so code that reads it
        // gets the wheel in a grinding cell.
        EXPECT_EQ(tool.additionalWirePaddedLink, tool.wheelLink);
        EXPECT_FALSE(built.model.context->collisionMatrix.isEnabled(tool.wheelLink, world.linkByName("torch_link")));
        EXPECT_TRUE(built.model.context->collisionMatrix.isEnabled(tool.wheelLink, built.model.table));
    }
    EXPECT_NE(robot.tools[0].wheelLink, robot.tools[1].wheelLink);
}

TEST(WorkcellBuild, aZPointingInToolGetsAFlippedTcpBelowItsOwn)
{
    ModelProperties record = weldingCellRecord();
    firstTool(record).zPointingIn = true;
    // The capture has to exist before BuiltCell, because the build writes its message during
    // construction.
    LogCapture log(true);
    BuiltCell built(record);
    ASSERT_TRUE(built.built) << built.error;
    const WorkcellTool& tool = built.cell.robots[0].tools[0];
    // The link named in the record stays the output TCP, and the generated link below it becomes
    // the TCP that the tool works with.
    EXPECT_EQ(tool.outputTcp, built.model.tcp);
    EXPECT_EQ(tool.tcp->name, generated(2, toolLinkSuffix::flippedTcpLink));
    EXPECT_EQ(tool.tcp->parentJoint->name, generated(2, toolLinkSuffix::flippedTcpJoint));
    EXPECT_EQ(tool.tcp->parentJoint->parentLink, built.model.tcp);
    // Half a turn about X keeps X and reverses Y and Z. isApprox leaves room for rounding, as the
    // sine of a rounded pi is not exactly zero.
    EXPECT_TRUE(tool.tcp->parentJoint->origin.isApprox(
        Eigen::Isometry3d(Eigen::AngleAxisd(std::numbers::pi, Eigen::Vector3d::UnitX()))));
    // The offset frame goes above the former TCP, so it moves both.
    EXPECT_EQ(tool.tcpOffsetJoint->childLink, built.model.tcp);
    // The wire hangs from the flipped link, so its bodies, placed along negative Z of that link,
    // run along positive Z of the former TCP.
    EXPECT_EQ(tool.wireJoint->parentLink, tool.tcp);
    EXPECT_NE(log.text().find("2: Adding flipped output link for tool 'Torch' as it uses deprecated Z pointing in\n"),
              std::string::npos)
        << log.text();
}

TEST(WorkcellBuild, anOutputTcpOnAnotherBranchIsReportedButDoesNotStopTheBuild)
{
    ModelProperties record = weldingCellRecord();
    // laser_tcp is a real link, so it passes the lookup that the outputTcp row fails, and only the
    // comparison of the two chains objects.
    firstTool(record).outputTcpLink = "laser_tcp";
    BuiltCell built(record);
    // Here the message is no more than a report: the flag stays true, and the offset joint is
    // still placed above the TCP and not above the output TCP.
    ASSERT_TRUE(built.built);
    EXPECT_EQ(built.error, "The output TCP and TCP are not in the same kinematic chain");
    EXPECT_EQ(built.cell.robots[0].tools[0].tcpOffsetJoint->childLink, built.model.tcp);
}

TEST(WorkcellBuild, aLaserSensorGetsAnOffsetFrameAndAnOcclusionLinkThatTouchesNothing)
{
    ModelProperties record = weldingCellRecord();
    firstTool(record).laserSensor = laserRecord();
    firstTool(record).laserSensor->laser2d = true;
    firstTool(record).laserSensor->senseState = SenseStateProps{"manipulator", "sensing_on", "sensing_off"};
    BuiltCell built(record);
    ASSERT_TRUE(built.built) << built.error;
    const rm::World& world = *built.model.world;
    const WorkcellLaserSensor& laser = *built.cell.robots[0].tools[0].laserSensor;
    EXPECT_EQ(laser.laserTcp, world.linkByName("laser_tcp"));
    // The sensor's offset joint is named after the UUID of the tool that carries it, number 2.
    EXPECT_EQ(laser.laserTcpOffsetJoint->name, generated(2, toolLinkSuffix::sensorTcpOffsetJoint));
    EXPECT_EQ(laser.laserTcpOffsetJoint->childLink, laser.laserTcp);
    EXPECT_EQ(laser.senseOnState, built.model.manipulator->groupStateByName("sensing_on"));
    EXPECT_EQ(laser.senseOffState, built.model.manipulator->groupStateByName("sensing_off"));
    // One tool with laser2d set is enough for the whole cell to report it.
    EXPECT_TRUE(built.cell.hasLaser2d());
    // The loop covers every link of the finished world, generated ones and the occlusion link
    // itself included, so a link added by the build needs the rule just as the model's own links
    // do.
    for (const auto& link : world.links)
        EXPECT_FALSE(built.model.context->collisionMatrix.isEnabled(laser.occlusionLink, link.get())) << link->name;
}

TEST(WorkcellBuild, aLegacyWireLinkLosesItsCollisionBodiesOnly)
{
    ModelProperties record = weldingCellRecord();
    firstTool(record).wireLink = "torch_link";
    LogCapture log(true);
    BuiltCell built(record, [](WeldingCellModel& m) {
        // The torch has no visuals before this, so the single one counted below is this sphere. It
        // gives the build something that it must leave in place while it clears the collision
        // bodies.
        m.torch->visuals.emplace_back(std::make_unique<rm::Sphere>(10.0), Eigen::Isometry3d::Identity());
    });
    ASSERT_TRUE(built.built) << built.error;
    EXPECT_TRUE(built.model.torch->collisions.empty());
    EXPECT_EQ(built.model.torch->visuals.size(), 1u);
    // The two spaces inside the message are part of the compared text, so changing the spacing on
    // one side only would fail the test.
    EXPECT_NE(log.text().find("2: Removing all collision objects from wire link 'torch_link', this  is now created "
                              "dynamically.\n"),
              std::string::npos)
        << log.text();
}

TEST(WorkcellBuild, toolRecordsSetTheirOwnPlanningParametersAndNozzleTouchSense)
{
    ModelProperties record = weldingCellRecord();
    firstTool(record).planningParameters.senseSmallError = 1.0;
    // The values are tip radius, tip distance and CTWD in that order, as the log text below shows;
    // 15.0 is printed there as 15.
    firstTool(record).nozzleTouchSense = NozzleTouchProps{4.5, 12.25, 15.0};
    LogCapture log(true);
    BuiltCell built(record);
    ASSERT_TRUE(built.built) << built.error;
    const WorkcellTool& tool = built.cell.robots[0].tools[0];
    // Only one parameter is set in the record, so the expectation starts from the defaults and
    // changes index 12, the place of senseSmallError in values(). Comparing all fifteen shows that
    // the others keep their defaults. Adding or reordering parameters means adapting the size and
    // the index here.
    std::array<double, 15> expected = WorkcellPlanningParameters().values();
    expected[12] = 1.0;
    EXPECT_EQ(tool.planningParameters.values(), expected);
    // Points into the cell's copy of the record, so it is valid only as long as cell.model keeps
    // that tool in place.
    EXPECT_EQ(tool.nozzleTouchSense, &*built.cell.model.robots[0].tools[0].nozzleTouchSense);
    EXPECT_NE(log.text().find("0: Nozzle sensor detected:\n0: Tip radius: 4.5\n0: tip distance: 12.25\n0: CTWD: 15\n"),
              std::string::npos)
        << log.text();
}

TEST(WorkcellBuild, aTaskWithoutJointsIsReportedButKept)
{
    ModelProperties record = weldingCellRecord();
    // With neither a robot nor a station the task has no joints to collect. Leaving a reference
    // out is allowed, unlike naming an unknown UUID, which fails the build.
    record.tasks[0].robotUuid.reset();
    record.tasks[0].stationUuid.reset();
    BuiltCell built(record);
    EXPECT_TRUE(built.built);
    EXPECT_EQ(built.error, "The task 'Weld' does not have any controlled joints");
    ASSERT_EQ(built.cell.tasks.size(), 1u);
    EXPECT_TRUE(built.cell.tasks[0].controlledJoints.empty());
}

TEST(WorkcellBuild, theUncontrolledGroupMovesItsJointsOutOfTheControlledOnes)
{
    ModelProperties record = weldingCellRecord();
    // The group holds the six arm joints, all of them among the task's seven. Taking them out
    // leaves 7 - 6 = 1 controlled joint, the turntable's p1.
    record.tasks[0].uncontrolledJointsGroup = "manipulator";
    BuiltCell built(record);
    ASSERT_TRUE(built.built) << built.error;
    const WorkcellTask& task = built.cell.tasks[0];
    // Copied into a set because the task keeps its joints in sets, which makes the order within
    // the group irrelevant.
    const std::set<rm::Joint*> arm(built.model.manipulator->activeJoints.begin(),
                                   built.model.manipulator->activeJoints.end());
    EXPECT_EQ(task.uncontrolledJoints, arm);
    EXPECT_EQ(task.controlledJoints, std::set<rm::Joint*>{built.model.world->jointByName("p1")});
}

TEST(WorkcellBuild, aRobotOnAPositionerRobotPointsToIt)
{
    ModelProperties record = weldingCellRecord();
    // Rail takes UUID number 1, which the record's task refers to, so the task still finds a robot
    // after the list is replaced.
    record.robots = {positionedArm("Rail", 1, {}), positionedArm("Arm", 2, 1)};
    record.stations[0].positionerRobot = uuidNumber(1);
    BuiltCell built(record);
    ASSERT_TRUE(built.built) << built.error;
    EXPECT_EQ(built.cell.robots[0].positionerRobot, nullptr);
    // The pointers lead to the entry inside cell.robots, so that list must not be reallocated once
    // they are set.
    EXPECT_EQ(built.cell.robots[1].positionerRobot, &built.cell.robots[0]);
    EXPECT_EQ(built.cell.stations[0].positionerRobot, &built.cell.robots[0]);
}

} // namespace
} // namespace tamsor
