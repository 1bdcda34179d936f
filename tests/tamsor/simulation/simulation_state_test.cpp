// The simulated state as the project's settings prepare it: custom homes, TCP
// offsets, stored joint positions, and the active tools and stations.

#include "tamsor/simulation/simulation_test_support.h"
#include "tamsor/support/log_capture.h"

#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/planning/planning_context.h"

namespace tamsor {
namespace {

// Gives tests the joint pointer that State::jointPosition takes. The pointer belongs to this job's
// world, so ask only the state of a simulation built on the same job.
const rm::Joint* joint(test::SimulationJob& job, const char* name)
{
    return job.world().jointByName(name);
}

// Each case is checked twice: the stored home must hold exactly the expected joints, and the
// simulated state must start from it.
TEST(SimulationState, customHomes)
{
    struct Case
    {
        const char* name;
        bool ownRecord;
        // Serves both checks. A joint missing here must be absent from the stored home and stand
        // at 0.0 in the state.
        std::map<std::string, double> expected;
    };
    for (const Case& c : {Case{"default settings", false, {{"j1", 0.7}, {"j2", -0.4}}},
                          Case{"the robot's own record replaces them", true, {{"j3", 0.9}}}}) {
        SCOPED_TRACE(c.name);
        test::SimulationJob job;
        // "nowhere" names no joint of the cell, so the exact map comparison below fails if it gets
        // into the home.
        job.project.defaultRobotSettings.customHome = {true, {{"j1", 0.7}, {"j2", -0.4}, {"nowhere", 1.0}}};
        if (c.ownRecord) {
            RobotSettings own;
            own.robotUuid = test::uuidNumber(1);
            // The record replaces the default home as a whole and is not merged with it: j1 and j2
            // are expected at 0.0 here, not at 0.7 and -0.4. p1 exists but lies outside the
            // manipulator group.
            own.customHome = {true, {{"j3", 0.9}, {"p1", 1.0}}};
            job.project.robotSettingsList.push_back(own);
            RobotSettings stranger;
            // A record for another robot. If records were not matched by uuid, j4 would turn up in
            // the stored home and stand at 1.0.
            stranger.robotUuid = test::uuidNumber(77);
            stranger.customHome = {true, {{"j4", 1.0}}};
            job.project.robotSettingsList.push_back(stranger);
        }
        // The settings have to be complete by now, because construction already derives the home
        // and the state from them.
        Simulation simulation(&job.project);
        const rm::GroupState* home = simulation.homeState(&job.robot());
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(home->name, "customHome");
        std::map<std::string, double> stored;
        for (const auto& [storedJoint, values] : home->values()) {
            // Guards the index below; each of these joints has one value.
            ASSERT_EQ(values.size(), 1);
            stored[storedJoint->name] = values[0];
        }
        EXPECT_EQ(stored, c.expected) << "unknown joints and joints outside the group are skipped";
        // In the first case this expects j1 at 0.7, j2 at -0.4 and the other arm joints at 0.0.
        // The model's own home does not fill the gaps, although it has j4 at 0.2, as the plain job
        // below shows.
        for (const rm::Joint* arm : job.manipulator->activeJoints) {
            const auto expected = c.expected.find(arm->name);
            EXPECT_DOUBLE_EQ(simulation.state().jointPosition(arm, 0),
                             expected == c.expected.end() ? 0.0 : expected->second)
                << arm->name << ": joints without a value keep the zero state";
        }
    }

    // Without a custom home the simulation hands out the model's own home object, hence the
    // pointer comparison.
    test::SimulationJob plain;
    Simulation simulation(&plain.project);
    EXPECT_EQ(simulation.homeState(&plain.robot()), plain.robot().homeState);
    EXPECT_DOUBLE_EQ(simulation.state().jointPosition(joint(plain, "j4"), 0), 0.2);
}

TEST(SimulationState, customTcpOffsets)
{
    // Shift and turn are combined so that an offset applied in the wrong order or frame gives a
    // different pose.
    const Eigen::Isometry3d offset = rm::test::at(10, -20, 180, rm::test::rotX(0.4));
    struct Case
    {
        const char* name;
        bool custom;
        Eigen::Isometry3d offset;
        // TCP relative to the flange; null for the model's own place.
        std::optional<Eigen::Isometry3d> expected;
    };
    // The identity case puts the TCP right on the flange. This shows that an offset is measured
    // from the flange and replaces the model's 200 along z instead of adding to it.
    for (const Case& c : {Case{"identity", true, Eigen::Isometry3d::Identity(), Eigen::Isometry3d::Identity()},
                          Case{"turned offset", true, offset, offset}, Case{"disabled", false, offset, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        test::SimulationJob job;
        RobotToolSettings tool;
        tool.toolUuid = test::uuidNumber(2);
        tool.customTcp = c.custom;
        tool.tcpOffset = c.offset;
        tool.customSensorTcp = c.custom;
        tool.sensorTcpOffset = c.offset;
        job.project.defaultRobotSettings.toolSettings.push_back(tool);
        Simulation simulation(&job.project);
        const WorkcellTool& entry = job.robot().tools.front();
        const rm::State& state = simulation.state();
        const Eigen::Isometry3d flange = state.linkTransform(job.robot().flange);
        // Taking the flange pose out leaves the TCP in flange coordinates, so the home pose of the
        // arm does not affect the result.
        const Eigen::Isometry3d tcp = flange.inverse() * state.linkTransform(entry.tcp);
        const Eigen::Isometry3d laser = flange.inverse() * state.linkTransform(entry.laserSensor->laserTcp);
        if (c.expected) {
            EXPECT_TRUE(tcp.isApprox(*c.expected, 1e-9)) << tcp.matrix();
            EXPECT_TRUE(laser.isApprox(*c.expected, 1e-9)) << laser.matrix();
        } else {
            // With the switch off, the stored offset must not leak into the joint, and both TCPs
            // keep the places the model gives them.
            EXPECT_TRUE(entry.tcpOffsetJoint->origin.isApprox(Eigen::Isometry3d::Identity()));
            EXPECT_TRUE(tcp.isApprox(rm::test::at(0, 0, 200), 1e-9)) << tcp.matrix();
            EXPECT_TRUE(laser.isApprox(rm::test::at(60, 0, 150), 1e-9)) << laser.matrix();
        }
    }
}

TEST(SimulationState, customTcpWithoutOffsetJointIsLogged)
{
    test::SimulationJob job;
    RobotToolSettings tool;
    tool.toolUuid = test::uuidNumber(2);
    tool.customTcp = true;
    job.project.defaultRobotSettings.toolSettings.push_back(tool);
    // Cleared before the simulation is built, since the offset is applied, and its absence logged,
    // during construction.
    job.robot().tools.front().tcpOffsetJoint = nullptr;
    // Has to be listening before the constructor runs, or the message is missed.
    test::LogCapture log(true);
    Simulation simulation(&job.project);
    EXPECT_NE(log.text().find("3: Custom TCP offset is set but no offset link is present"), std::string::npos)
        << log.text();
}

TEST(SimulationState, storedJointPositionsAreApplied)
{
    test::SimulationJob job;
    job.project.extras.vectors["j5"] = Eigen::VectorXd::Constant(1, -0.3);
    // Unlike a custom home, stored positions also reach joints outside the manipulator group, such
    // as p1.
    job.project.extras.vectors["p1"] = Eigen::VectorXd::Constant(1, 1.5);
    job.project.extras.vectors["missing"] = Eigen::VectorXd::Constant(1, 1.0);
    // Three values for a joint that has one. The entry is dropped whole, so j6 stays at 0.2 and
    // does not take the first value, 1.0.
    job.project.extras.vectors["j6"] = Eigen::VectorXd::Constant(3, 1.0);
    Simulation simulation(&job.project);
    EXPECT_DOUBLE_EQ(simulation.state().jointPosition(joint(job, "j5"), 0), -0.3);
    EXPECT_DOUBLE_EQ(simulation.state().jointPosition(joint(job, "p1"), 0), 1.5);
    EXPECT_DOUBLE_EQ(simulation.state().jointPosition(joint(job, "j6"), 0), 0.2)
        << "a vector of the wrong size is left out";
}

// Three tools on the torch, each with a group of its own; two stations whose
// active groups share the turntable's plate.
ModelProperties threeToolsTwoStations()
{
    ModelProperties model = test::WeldingJobCell::record();
    // The group and link names in this record must match those addToolsAndStand creates, so change
    // both functions together.
    model.robots[0].tools[0].group = "tool_a";
    for (unsigned char n : {5, 6}) {
        ToolProps tool = test::torchRecord(n);
        // std::to_string promotes the unsigned char to int, so 5 gives "Tool 5" and not a control
        // character.
        tool.name = "Tool " + std::to_string(n);
        tool.tcpLink = "tcp_" + std::to_string(n);
        tool.group = "tool_" + std::to_string(n);
        model.robots[0].tools.push_back(tool);
    }
    model.stations[0].activeGroup = "positioner";
    WorkStationProps second = test::record<WorkStationProps>("Stand", 8);
    second.tcpLink = "stand_tcp";
    second.activeGroup = "stand";
    model.stations.push_back(second);
    return model;
}

void addToolsAndStand(test::WeldingCellModel& model)
{
    // Hangs a body on the parent and makes its mount joint the group's member. The link is
    // returned because the group itself is moved into the world.
    auto toolGroup = [&](const std::string& name, const std::string& linkName, rm::Link* parent) {
        rm::Link* link = model.attach(parent, linkName + "_mount", linkName, rm::test::at(0, 30, 0));
        auto group = std::make_unique<rm::JointGroup>(name);
        group->addJoint(link->parentJoint);
        model.world->addGroup(std::move(group));
        return link;
    };
    // The first tool needs only a body for its group, as it keeps the TCP link of the base record.
    toolGroup("tool_a", "body_a", model.torch);
    for (const char* n : {"5", "6"}) {
        rm::Link* body = toolGroup(std::string("tool_") + n, std::string("body_") + n, model.torch);
        model.attach(body, std::string("tcp_mount_") + n, std::string("tcp_") + n, rm::test::at(0, 0, 100));
    }
    rm::Link* stand = model.attach(model.world->rootLink, "stand_mount", "stand", rm::test::at(0, 1500, 0));
    model.attach(stand, "stand_tcp_mount", "stand_tcp", rm::test::at(0, 0, 300));
    auto group = std::make_unique<rm::JointGroup>("stand");
    group->addJoint(stand->parentJoint);
    // Putting p1 in this group as well is what makes the plate common to both stations.
    group->addJoint(model.world->jointByName("p1"));
    model.world->addGroup(std::move(group));
}

TEST(SimulationState, firstToolAndFirstStationAreActive)
{
    test::SimulationJob job(threeToolsTwoStations(), addToolsAndStand);
    Simulation simulation(&job.project);
    const rm::State& state = simulation.state();
    const WorkcellRobot& robot = job.robot();
    ASSERT_EQ(robot.tools.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        // With nothing chosen yet, index 0 is active; the group links and the wire of tools 1 and
        // 2 must be disabled.
        const bool active = i == 0;
        for (const rm::Link* link : robot.tools[i].group->links)
            EXPECT_EQ(state.isLinkDisabled(link), !active) << link->name;
        ASSERT_NE(robot.tools[i].wireLink, nullptr);
        EXPECT_EQ(state.isLinkDisabled(robot.tools[i].wireLink), !active) << i;
    }
    EXPECT_TRUE(state.isLinkDisabled(job.world().linkByName("stand")));
    // The plate is in the active group and in an inactive one. Being active has to win, whichever
    // station is handled last.
    EXPECT_FALSE(state.isLinkDisabled(job.world().linkByName("plate"))) << "shared by both stations";

    // Choosing the other station and tool turns them round.
    simulation.setActiveStation(&job.cell().stations[1]);
    simulation.setActiveTool(&job.robot(), &job.robot().tools[2]);
    EXPECT_FALSE(simulation.state().isLinkDisabled(job.world().linkByName("stand")));
    // The same rule after the switch: turning the first station off must not take the shared plate
    // with it.
    EXPECT_FALSE(simulation.state().isLinkDisabled(job.world().linkByName("plate")));
    EXPECT_TRUE(simulation.state().isLinkDisabled(robot.tools[0].group->links.front()));
    EXPECT_FALSE(simulation.state().isLinkDisabled(robot.tools[2].group->links.front()));
    EXPECT_TRUE(simulation.stateChanged());
}

TEST(SimulationState, resetRederivesFromTheProjectAndMarksBoth)
{
    test::SimulationJob job;
    Simulation simulation(&job.project);
    // Asking for validity settles the marks left by construction.
    simulation.validity();
    rm::State moved = simulation.state();
    // 1.0 differs from both the old home and the new one, so the last check can pass only if reset
    // really derives the state again.
    moved.setJointPosition(joint(job, "j1"), 0, 1.0);
    simulation.setState(moved);
    // Settles the mark setState made; otherwise the check after applyProjectSettings could not
    // tell whose mark it sees.
    simulation.validity();
    job.project.defaultRobotSettings.customHome = {true, {{"j1", -0.5}}};
    // Takes up the edited home but leaves the marks alone; reset then moves the state to it,
    // taking j1 from 1.0 to -0.5.
    simulation.applyProjectSettings();
    EXPECT_FALSE(simulation.stateChanged()) << "settings alone mark nothing";
    simulation.reset();
    EXPECT_TRUE(simulation.stateChanged());
    EXPECT_TRUE(simulation.geometryChanged());
    EXPECT_DOUBLE_EQ(simulation.state().jointPosition(joint(job, "j1"), 0), -0.5);
}

} // namespace
} // namespace tamsor
