// States prepared for weld operations, user-frame poses, speed limits and the
// small workcell queries.

#include "tamsor/simulation/simulation_test_support.h"

#include "welding/settings_items.h"
#include "welding/weld.h"

#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

namespace tamsor {
namespace {

// The welding cell whose sensing-on state turns the last axis, with a weld
// under the user frame that uses the robot's tool `tool`.
struct WeldJob
{
    // The lambda runs while `job` is being built: the caller's changes to the model come first,
    // then sensing_on gets 1.1 on the last axis. Tests tell the sensing state from the home state
    // by that value, as home puts the axis at 0.2.
    explicit WeldJob(ModelProperties record = test::WeldingJobCell::record(),
                     const std::function<void(test::WeldingCellModel&)>& prepare = {}, std::size_t tool = 0)
        : job(std::move(record), [&](test::WeldingCellModel& model) {
              if (prepare)
                  prepare(model);
              model.manipulator->groupStateByName("sensing_on")
                  ->setJointValues(model.manipulator->activeJoints[5], Eigen::VectorXd::Constant(1, 1.1));
          })
    {
        // The order counts: the default settings must exist before applyProjectDefaults can hand
        // them to the weld, and both uuids must be set before resolveCellEntries turns them into
        // the robot and tool the weld refers to. Tests rely on processSettings() being set after
        // this.
        job.project.createDefaultSettings();
        weld = test::addItem(*job.frame, std::make_unique<Weld>("seam"));
        weld->setTargets(test::straightTargets(5, 10));
        weld->applyProjectDefaults(job.project);
        weld->setRobotUuid(job.robot().record->uuid);
        weld->setToolUuid(job.robot().tools[tool].record->uuid);
        weld->resolveCellEntries();
        job.project.addOperation(weld);
    }

    double j6(const rm::State& state) const { return state.jointPosition(job.manipulator->activeJoints[5], 0); }

    test::SimulationJob job;
    // Points to the item that addItem handed over to the user frame, so it is good for as long as
    // `job` lives.
    Weld* weld = nullptr;
};

TEST(OperationStates, withoutOperationTheRobotsGoHome)
{
    WeldJob cell;
    Simulation simulation(&cell.job.project);
    rm::State moved = simulation.state();
    // -0.3 differs from the home value 0.2 on each axis, so the checks below can tell a prepared
    // copy from a change to the simulated state.
    for (const rm::Joint* joint : cell.job.manipulator->activeJoints)
        moved.setJointPosition(joint, 0, -0.3);
    simulation.setState(moved);
    // validity() clears the change flags that setState raised; without it the last check could not
    // show that stateFor leaves them alone.
    simulation.validity();
    const rm::State prepared = simulation.stateFor(nullptr, 0);
    for (const rm::Joint* joint : cell.job.manipulator->activeJoints) {
        EXPECT_DOUBLE_EQ(prepared.jointPosition(joint, 0), 0.2);
        EXPECT_DOUBLE_EQ(simulation.state().jointPosition(joint, 0), -0.3) << "the simulated state stays";
    }
    EXPECT_FALSE(simulation.stateChanged());
}

TEST(OperationStates, theOperationsToolIsTheOnlyOneActive)
{
    ModelProperties record = test::WeldingJobCell::record();
    // Together with the renamed group below, the robot ends up with three tools: tool_2 at index
    // 0, tool_5 at 1 and tool_6 at 2. The names have to match the links and groups that `prepare`
    // builds.
    for (unsigned char n : {5, 6}) {
        ToolProps tool = test::torchRecord(n);
        tool.tcpLink = "tcp_" + std::to_string(n);
        tool.group = "tool_" + std::to_string(n);
        record.robots[0].tools.push_back(tool);
    }
    record.robots[0].tools[0].group = "tool_2";
    const auto prepare = [](test::WeldingCellModel& model) {
        for (const char* n : {"2", "5", "6"}) {
            rm::Link* body = model.attach(model.torch, std::string("body_mount_") + n, std::string("body_") + n,
                                          rm::test::at(0, 30, 0));
            auto group = std::make_unique<rm::JointGroup>(std::string("tool_") + n);
            group->addJoint(body->parentJoint);
            model.world->addGroup(std::move(group));
            // The first tool's record keeps the tcp link it came with, so just the two added tools
            // need one of their own.
            if (std::string(n) != "2")
                model.attach(body, std::string("tcp_mount_") + n, std::string("tcp_") + n, rm::test::at(0, 0, 100));
        }
    };
    // Index 1 rather than 0, because the simulated state already has the first tool active and
    // would hide a missing switch.
    WeldJob cell(record, prepare, 1);
    Simulation simulation(&cell.job.project);
    ASSERT_EQ(cell.weld->tool(), &cell.job.robot().tools[1]);
    const rm::State prepared = simulation.stateFor(cell.weld, 0);
    for (std::size_t i = 0; i < 3; ++i) {
        const WorkcellTool& tool = cell.job.robot().tools[i];
        // The tool's body and its wire link must switch together: enabled for index 1, disabled
        // for 0 and 2.
        EXPECT_EQ(prepared.isLinkDisabled(tool.group->links.front()), i != 1) << i;
        EXPECT_EQ(prepared.isLinkDisabled(tool.wireLink), i != 1) << i;
        EXPECT_EQ(simulation.state().isLinkDisabled(tool.wireLink), i != 0) << "simulated state: first tool";
    }

    // Links disabled in the operation's own state stay disabled.
    rm::State stored = simulation.state();
    stored.setLinkDisabled(cell.job.torch, true);
    cell.weld->setState(stored);
    EXPECT_TRUE(simulation.stateFor(cell.weld, 0).isLinkDisabled(cell.job.torch));
}

TEST(OperationStates, sensingStateByMode)
{
    struct Case
    {
        const char* name;
        bool trackingTool;
        bool trackingProcess;
        std::int32_t calibrationKind;
        int mode;
        bool sensing;
    };
    // Modes 0 and 3 do not sense, even with tracking on both sides. Mode 1 senses when tool and
    // process both have optical tracking. Mode 2 goes by the calibration kind: 2 senses, 0 does
    // not.
    for (const Case& c :
         {Case{"mode 0", true, true, 1, 0, false}, Case{"mode 3", true, true, 1, 3, false},
          Case{"tracking", true, true, 0, 1, true}, Case{"tool without tracking", false, true, 0, 1, false},
          Case{"process without tracking", true, false, 0, 1, false},
          Case{"laser calibration", false, false, 2, 2, true}, Case{"touch calibration", false, false, 0, 2, false}}) {
        SCOPED_TRACE(c.name);
        ModelProperties record = test::WeldingJobCell::record();
        // The tool's flag has to be in the record before WeldJob builds the cell from it; the
        // process and calibration settings are changed later through the finished weld.
        record.robots[0].tools[0].opticalTrackingAvailable = c.trackingTool;
        WeldJob cell(record);
        cell.weld->processSettings()->values.opticalTracking = c.trackingProcess;
        auto calibration = std::make_unique<CalibrationSettings>("calibration");
        calibration->values.kind = c.calibrationKind;
        cell.weld->setCalibrationSettings(
            static_cast<CalibrationSettings*>(cell.job.project.addSettingsItem(std::move(calibration))));
        Simulation simulation(&cell.job.project);
        EXPECT_DOUBLE_EQ(cell.j6(simulation.stateFor(cell.weld, c.mode)), c.sensing ? 1.1 : 0.2);
    }
}

TEST(OperationStates, grindingWheelFollowsTheProcessSettings)
{
    ModelProperties record = test::WeldingJobCell::record();
    record.operation = ProcessType::Grinding;
    WeldJob cell(record);
    const WorkcellTool& tool = cell.job.robot().tools.front();
    // The joint is the key into both prepared states below, so the test stops here if the cell has
    // none.
    ASSERT_NE(tool.wheelJoint, nullptr);
    ProcessValues& values = cell.weld->processSettings()->values;
    values.wheelValues = {180.0, 90.0, 8.0};
    values.wheelValue = 4.0;
    Simulation simulation(&cell.job.project);
    rm::State stored = simulation.state();
    // A non-zero angle makes both outcomes visible: mode 1 puts the wheel back to 0, mode 0 keeps
    // the 7.0.
    stored.setJointPosition(tool.wheelJoint, 0, 7.0);
    cell.weld->setState(stored);

    const rm::State ground = simulation.stateFor(cell.weld, 1);
    EXPECT_DOUBLE_EQ(ground.jointPosition(tool.wheelJoint, 0), 0.0);
    // The three wheelValues come first and the single wheelValue last: 180, 90, 8, then 4.
    EXPECT_EQ(ground.toolWheel, (rm::ToolWheel{180.0, 90.0, 8.0, 4.0}));
    const rm::State untouched = simulation.stateFor(cell.weld, 0);
    EXPECT_DOUBLE_EQ(untouched.jointPosition(tool.wheelJoint, 0), 7.0);
    EXPECT_EQ(untouched.toolWheel, stored.toolWheel);
}

TEST(OperationStates, userFramePoses)
{
    WeldJob cell;
    // The rotation makes the order of the product below matter: the station link's pose first,
    // then the frame's.
    cell.job.frame->transform() = rm::test::at(10, 20, 30, rm::test::rotX(0.5));
    Simulation simulation(&cell.job.project);
    const Eigen::Isometry3d expected =
        simulation.state().linkTransform(&cell.job.stationLink()) * cell.job.frame->transform();
    EXPECT_TRUE(simulation.userFrameTransform(cell.job.frame).isApprox(expected));
    EXPECT_TRUE(simulation.userFrameTransform(cell.weld).isApprox(expected));
    // The cast picks the overload, since a bare nullptr would fit more than one pointer type.
    EXPECT_TRUE(
        simulation.userFrameTransform(static_cast<const UserFrame*>(nullptr)).isApprox(Eigen::Isometry3d::Identity()));

    auto* loose = test::addItem(cell.job.project, std::make_unique<UserFrame>("loose"));
    loose->transform() = rm::test::at(1, 2, 3);
    EXPECT_TRUE(simulation.userFrameTransform(loose).isApprox(loose->transform())) << "no station: as stored";
}

TEST(OperationStates, speedLimits)
{
    WeldJob cell;
    rm::Joint* j1 = cell.job.manipulator->activeJoints[0];
    rm::Joint* p1 = cell.job.positioner->activeJoints[0];
    // The expected limits are fractions of these two: a quarter in the first set (2.0 gives 0.5,
    // 4.0 gives 1.0) and a half in the second (2.0 gives 1.0).
    j1->maxVelocity = 2.0;
    p1->maxVelocity = 4.0;
    Simulation simulation(&cell.job.project);

    const JointVelocities first = simulation.firstJointSpeedLimits(&cell.job.robot());
    EXPECT_DOUBLE_EQ(first.at(j1), 0.5);
    EXPECT_DOUBLE_EQ(first.at(p1), 1.0);
    // Six arm axes and one positioner axis.
    EXPECT_EQ(first.size(), 7u);
    EXPECT_DOUBLE_EQ(first.at(cell.job.manipulator->activeJoints[1]), std::numeric_limits<double>::max() * 0.25)
        << "no velocity limit: the largest double times the factor";
    EXPECT_DOUBLE_EQ(simulation.secondJointSpeedLimits(&cell.job.robot()).at(j1), 1.0);

    RobotSettings own;
    own.robotUuid = test::uuidNumber(1);
    own.cartesianSpeedsB = {12.0, 3.0, 1.0, 0.75};
    // Added after the simulation was built, so the limits have to be read from the project at the
    // call. The entry is matched by the robot's uuid.
    cell.job.project.robotSettingsList.push_back(own);
    const MotionLimits cartesian = simulation.secondCartesianSpeedLimits(&cell.job.robot());
    EXPECT_EQ(cartesian.maxLinearSpeed, 12.0);
    EXPECT_EQ(cartesian.maxAngularSpeed, 3.0);
    // p1 gets 3.0, which is its limit 4.0 times the last of the four values, 0.75.
    EXPECT_EQ(cartesian.jointVelocities, (JointVelocities{{p1, 3.0}})) << "robot joints are not entered";

    EXPECT_TRUE(simulation.hasStationPositioner());
    EXPECT_FALSE(simulation.hasRobotPositioner());
    EXPECT_EQ(simulation.activeStationLink(), &cell.job.stationLink());
}

TEST(OperationStates, cartesianLimitsWithoutPositioners)
{
    ModelProperties record = test::WeldingJobCell::record();
    // Without a positioner group there is no joint to enter, so the map stays empty. The linear
    // speed of 50 applies with no robot settings added.
    record.stations[0].positionerGroup.reset();
    WeldJob cell(record);
    Simulation simulation(&cell.job.project);
    const MotionLimits limits = simulation.firstCartesianSpeedLimits(&cell.job.robot());
    EXPECT_TRUE(limits.jointVelocities.empty());
    EXPECT_EQ(limits.maxLinearSpeed, 50.0);
    EXPECT_FALSE(simulation.hasStationPositioner());
}

} // namespace
} // namespace tamsor
