// Task-space kinematics: solving a tool pose on a weld into the cell's joints,
// the tool frames and the placement of the manipulator positioner.

#include "tamsor/simulation/simulation_test_support.h"
#include "tamsor/support/log_capture.h"

#include "simulation/positioner_ik.h"
#include "simulation/task_space_kinematics.h"
#include "welding/settings_items.h"
#include "welding/weld.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <stdexcept>

namespace tamsor {
namespace {

// Checks how a position along a weld, with stick-out, torch rotation and positioner settings,
// becomes a tool pose and joint values for the cell. A fixture builds the cell, a weld, a
// simulation and a kinematics object bound to that weld; the cases set a config and let the solver
// write joints into a state taken from the simulation. Tool frames for welding and grinding are
// compared with poses worked out by hand, and the later cases place a track or turntable under the
// arm. Failures are judged by the returned flag and by the captured log, where one newline counts
// as one record.
std::size_t tsLogLines(const test::LogCapture& log)
{
    const std::string text = log.text();
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

struct TsJob
{
    // The order matters: the weld has to be in the project, with its robot and tool resolved,
    // before the kinematics binds to it. `prepare` may change the robot model, since it runs
    // before the workcell is built from it.
    TsJob(ModelProperties record, const std::function<void(test::WeldingCellModel&)>& prepare, WeldTargets targets)
        : job(std::move(record), prepare)
    {
        weld = test::addRobotWeld(job, std::move(targets));
        simulation = std::make_unique<Simulation>(&job.project);
        kinematics = std::make_unique<TaskSpaceKinematics>(simulation.get(), weld);
    }

    // Returned by value, so a solve that writes joints cannot influence the next one. The update
    // brings the link transforms in line with the joints before a case reads them.
    rm::State fresh() const
    {
        rm::State state = simulation->stateFor(weld, 1);
        state.update();
        return state;
    }

    // The first configuration that reaches the pose, or -1.
    int firstSolved(TaskSpaceConfig config, rm::State* out = nullptr)
    {
        // Eight arm configurations are tried, 0 to 7, each on its own state so that a failed
        // attempt leaves no joint values behind. `config` is a copy, so a caller that wants the
        // index must store the return value itself.
        for (int i = 0; i < 8; ++i) {
            rm::State state = fresh();
            config.configuration = i;
            if (kinematics->solve(state, config).valid) {
                // Written on success only; after a return of -1 the caller's state is still what
                // it passed in.
                if (out)
                    *out = state;
                return i;
            }
        }
        return -1;
    }

    // Declared first and so destroyed last: the simulation points into this project, and the
    // kinematics points to the simulation and the weld.
    test::SimulationJob job;
    Weld* weld = nullptr;
    std::unique_ptr<Simulation> simulation;
    std::unique_ptr<TaskSpaceKinematics> kinematics;
};

// A seam on the table near the robot, 100 long along y.
WeldTargets tsSeam(double length = 100.0, const Eigen::Vector3d& axis = Eigen::Vector3d::UnitY())
{
    WeldTargets targets;
    const Eigen::Vector3d start(-700, -50, -50);
    // Five targets at quarters of the length. With the defaults y runs -50, -25, 0, 25, 50; a
    // length of 500 ends at y = 450 from the same start.
    for (int i = 0; i <= 4; ++i) {
        const Eigen::Vector3d p = start + axis * length * i / 4.0;
        targets.push_back(test::target(p.x(), p.y(), p.z()));
    }
    return targets;
}

// Takes the positioner group away from the first station, so that solving has no workpiece joint
// to place and the seam stays where the user frame puts it.
ModelProperties tsNoPositioner()
{
    ModelProperties record = test::WeldingJobCell::record();
    record.stations[0].positionerGroup.reset();
    return record;
}

TEST(TaskSpaceSolve, withoutWorkpiecePositionerReachesTheTarget)
{
    TsJob job(tsNoPositioner(), {}, tsSeam());
    TaskSpaceConfig config;
    config.stickOut = 15.0;
    config.torchRotation = 0.3;
    config.alongPath = 0.5;
    rm::State state = job.fresh();
    ASSERT_GE(job.firstSolved(config, &state), 0);
    const WorkcellTool& tool = *job.weld->tool();
    rm::State check = job.fresh();
    // The index has to be put into the config before the second solve, because the search worked
    // on its own copy. Solving again from a new state shows that the result depends on the config
    // and not on the attempts before it.
    config.configuration = job.firstSolved(config);
    const TaskSpaceSolution solution = job.kinematics->solve(check, config);
    EXPECT_TRUE(solution.valid);
    EXPECT_TRUE(check.linkTransform(tool.tcp).isApprox(solution.toolPose, 1e-6)) << "the TCP is on the target";

    // The weld keeps its orientation: the torch rotation is carried, applied
    // about the tool axis after the path frame moved 15 back.
    Eigen::Isometry3d expected = job.simulation->userFrameTransform(job.weld) * job.weld->smoothedFrame(0.5, false);
    // Eigen's `translate` acts in the frame's own axes, so this moves back along the path frame's
    // z and not along the world's.
    expected.translate(Eigen::Vector3d(0, 0, -15));
    EXPECT_TRUE(solution.toolPose.translation().isApprox(expected.translation(), 1e-6));
    // Only the z axes are compared, since the torch rotation of 0.3 turns x and y about z. For
    // unit vectors a dot product of 1 means the same direction.
    EXPECT_NEAR(solution.toolPose.linear().col(2).dot(expected.linear().col(2)), 1.0, 1e-9);
    if (tool.wireJoint) {
        EXPECT_DOUBLE_EQ(check.jointPosition(tool.wireJoint, 0), 13.0);
    }
}

TEST(TaskSpaceSolve, referenceAnglesMoveByWholeTurns)
{
    TsJob job(tsNoPositioner(), {}, tsSeam());
    TaskSpaceConfig config;
    config.stickOut = 15.0;
    config.alongPath = 0.5;
    rm::State solved = job.fresh();
    config.configuration = job.firstSolved(config, &solved);
    ASSERT_GE(config.configuration, 0);
    const rm::Joint* j6 = job.job.manipulator->activeJoints[5];
    const double plain = solved.jointPosition(j6, 0);
    // The reference selects the turn and does not replace the angle. If the plain solution were
    // 0.5, the reference would be about 7.083 and the result 0.5 + 2 pi, about 6.783: the
    // whole-turn equivalent nearest to the reference, still 0.3 away from it.
    config.referenceAngles[j6] = plain + 2 * std::numbers::pi + 0.3;
    rm::State state = job.fresh();
    job.kinematics->solve(state, config);
    EXPECT_NEAR(state.jointPosition(j6, 0), plain + 2 * std::numbers::pi, 1e-9);
}

TEST(TaskSpaceSolve, unreachableTargetIsInvalidButKeepsThePose)
{
    TsJob job(tsNoPositioner(), {}, tsSeam());
    TaskSpaceConfig config;
    // Moves the target 5000 back from the seam, out of the arm's reach. The pose comes from the
    // path and the config alone, so it is returned even though no joint values fit it.
    config.stickOut = 5000.0;
    config.alongPath = 0.25;
    rm::State state = job.fresh();
    const TaskSpaceSolution solution = job.kinematics->solve(state, config);
    EXPECT_FALSE(solution.valid);
    Eigen::Isometry3d expected = job.simulation->userFrameTransform(job.weld) * job.weld->smoothedFrame(0.25, false);
    expected.translate(Eigen::Vector3d(0, 0, -5000));
    // No torch rotation is set in this case, so the full pose can be compared and not just its z
    // axis.
    EXPECT_TRUE(solution.toolPose.isApprox(expected, 1e-6));
}

// Around a bend the carried torch rotation keeps the tool's x axis as it was
// at the path start; in the path frame it follows the path.
TEST(TaskSpaceSolve, carriedRotationKeepsTheStartHeading)
{
    WeldTargets arc;
    // A quarter circle of radius 200 about (-700, -200), from (-700, 0) to (-500, -200). The
    // travel direction turns from +x to -y, by 90 degrees.
    for (int i = 0; i <= 12; ++i) {
        const double a = std::numbers::pi / 2 * i / 12.0;
        arc.push_back(test::target(-700 + 200 * std::sin(a), -200 + 200 * std::cos(a), -50));
    }
    TsJob job(tsNoPositioner(), {}, arc);
    ASSERT_TRUE(job.weld->keepsStartOrientation());
    TaskSpaceConfig config;
    config.stickOut = 15.0;
    config.torchRotation = 0.2;
    // One state serves all three solves because only the returned poses are compared, not the
    // joints.
    rm::State state = job.fresh();
    const Eigen::Matrix3d start = job.kinematics->solve(state, config).toolPose.linear();
    config.alongPath = 1.0;
    const Eigen::Matrix3d end = job.kinematics->solve(state, config).toolPose.linear();
    EXPECT_TRUE(end.isApprox(start, 1e-6)) << "a flat bend: the whole frame stays";

    // Changed on the weld's settings after the kinematics was bound; the next solve has to read
    // the new value without another `setOperation`.
    job.weld->processSettings()->values.torchRotationInPathFrame = true;
    const Eigen::Matrix3d following = job.kinematics->solve(state, config).toolPose.linear();
    // The dot product is the cosine of the angle between both x axes. A bound of 0.2 accepts turns
    // from about 78 to 102 degrees, which leaves room for the smoothing at the path's end.
    EXPECT_LT(std::abs(following.col(0).dot(start.col(0))), 0.2)
        << "in the path frame the heading turns with the path, about a quarter turn (smoothed)";
}

// Caller mistakes and unusable positioners give an invalid result with one
// log record, never a throw.
TEST(TaskSpaceSolve, callerMistakesAreInvalidWithOneRecord)
{
    // Each row switches on exactly one mistake, so the single log record can be put down to it.
    struct Case
    {
        const char* name;
        bool dropStation;
        bool explicitShort;
    };
    for (const Case& c :
         {Case{"operation without station", true, false}, Case{"explicit values too short", false, true}}) {
        SCOPED_TRACE(c.name);
        TsJob job(test::WeldingJobCell::record(), {}, tsSeam());
        if (c.dropStation) {
            job.job.frame->setStation(nullptr);
            // Binding again after the station is gone lets the kinematics see the operation as it
            // is now.
            job.kinematics->setOperation(job.weld);
        }
        TaskSpaceConfig config;
        // The values vector is left unset, so in the second row explicit placement is asked for
        // without a value for the positioner's joint.
        config.workpiecePositionerExplicit = c.explicitShort;
        rm::State state = job.fresh();
        // The capture starts after the setup and the rebinding, so that only records made by
        // `solve` are counted.
        test::LogCapture log;
        const TaskSpaceSolution solution = job.kinematics->solve(state, config);
        EXPECT_FALSE(solution.valid);
        EXPECT_EQ(tsLogLines(log), 1u);
    }
}

TEST(TaskSpaceSolve, workpiecePositionerModesAndExplicitValues)
{
    TsJob job(test::WeldingJobCell::record(), {}, tsSeam());
    const rm::Joint* p1 = job.job.positioner->activeJoints[0];
    TaskSpaceConfig config;
    config.stickOut = 15.0;
    config.alongPath = 0.5;
    config.workpiecePositionerExplicit = true;
    // One entry for each positioner joint; the turntable has a single one. The value must arrive
    // in the state exactly, hence the comparison without a tolerance below.
    config.workpiecePositionerValues = Eigen::VectorXd::Constant(1, 0.4);
    rm::State state = job.fresh();
    job.kinematics->solve(state, config);
    EXPECT_DOUBLE_EQ(state.jointPosition(p1, 0), 0.4);

    // A mode-3 range that the explicit value misses makes the pose invalid.
    auto settings = std::make_unique<WorkpiecePositionerSettings>("positioner");
    // The range is -0.2 to 0.2 and the config still asks for 0.4. An explicit value is therefore
    // rejected by the range, not clamped to 0.2.
    settings->jointModes = {PositionerJointSetting{3, 0.0, false, -0.2, false, 0.2}};
    // The project takes ownership of the settings and the weld is given the pointer that comes
    // back, so the settings must be added before they are assigned.
    job.weld->setWorkpiecePositionerSettings(
        static_cast<WorkpiecePositionerSettings*>(job.job.project.addSettingsItem(std::move(settings))));
    rm::State limited = job.fresh();
    const TaskSpaceSolution solution = job.kinematics->solve(limited, config);
    EXPECT_FALSE(solution.valid);
}

// --- tool frames

TEST(TaskSpaceToolFrame, weldingAndGrinding)
{
    TsJob weldingJob(tsNoPositioner(), {}, tsSeam());
    TaskSpaceConfig config;
    config.stickOut = 15.0;
    // `toolFrame` answers in the weld's own coordinates. The user frame transform that the pose
    // tests multiply in front is therefore left out here.
    Eigen::Isometry3d back = weldingJob.weld->smoothedFrame(0.4, false);
    back.translate(Eigen::Vector3d(0, 0, -15));
    EXPECT_TRUE(weldingJob.kinematics->toolFrame(0.4, config).isApprox(back, 1e-9));

    ModelProperties record = tsNoPositioner();
    // The process type in the cell's record decides whether the tool frame is built for a torch or
    // for a wheel. It must be set before the job is made, because the cell is built from the
    // record.
    record.operation = ProcessType::Grinding;
    TsJob grinding(record, {}, tsSeam());
    config.stickOut = 3.0;
    config.contactAngle = 0.0;
    const Eigen::Isometry3d frame = grinding.weld->smoothedFrame(0.0, false);

    // Without process settings: a flat 200 wheel, offset by stick-out + 100
    // along the contact direction, 1 back along the path's z and 10 along the
    // wheel's axis.
    grinding.weld->setProcessSettings(nullptr);
    const Eigen::Isometry3d flat = grinding.kinematics->toolFrame(0.0, config);
    // The inverse of the path frame turns the position into an offset along the path's own axes: x
    // = 3 + 100 towards the contact, z = -1 - 10.
    const Eigen::Vector3d flatOffset = frame.inverse() * flat.translation();
    EXPECT_NEAR(flatOffset.x(), 103.0, 1e-9);
    EXPECT_NEAR(flatOffset.y(), 0.0, 1e-9);
    EXPECT_NEAR(flatOffset.z(), -1.0 - 10.0, 1e-9);

    // New process settings: D 200, d 100, T 10, H 5, so r = 50 and the wheel
    // tilts by atan2(5, 50).
    grinding.weld->applyProjectDefaults(grinding.job.project);
    ASSERT_NE(grinding.weld->processSettings(), nullptr);
    const Eigen::Isometry3d cone = grinding.kinematics->toolFrame(0.0, config);
    const double beta = std::atan2(5.0, 50.0);
    const Eigen::Matrix3d tilt = Eigen::AngleAxisd(beta, Eigen::Vector3d::UnitY()).toRotationMatrix();
    EXPECT_TRUE((frame.linear().transpose() * cone.linear()).isApprox(tilt, 1e-9));
    // The step of 1 back is taken before the tilt, the other offsets along the tilted axes. 75 is
    // halfway between D/2 = 100 and d/2 = 50, and 2.5 is half of H. With beta about 0.0997 the
    // tilted offset is about (77.99, 0, 2.80), followed by 10 back along the wheel's axis.
    const Eigen::Vector3d expected =
        Eigen::Vector3d(0, 0, -1) + tilt * Eigen::Vector3d(std::cos(beta) * 3.0 + 75.0, 0, std::sin(beta) * 3.0 + 2.5)
        + tilt * Eigen::Vector3d(0, 0, -10);
    EXPECT_TRUE((frame.inverse() * cone.translation()).isApprox(expected, 1e-9));

    // Contact mode 1 with a contact angle of exactly 0 uses -90 degrees.
    grinding.weld->processSettings()->values.wheelOrientationMode = 1;
    const Eigen::Isometry3d side = grinding.kinematics->toolFrame(0.0, config);
    const Eigen::Vector3d sideOffset = frame.inverse() * side.translation();
    // Turning the contact direction by -90 degrees takes the cone's offset of about 77 from +x to
    // -y. The bound of -70 checks the side, not the exact distance.
    EXPECT_LT(sideOffset.y(), -70.0) << "the contact lies towards -y";
}

// Without a workpiece positioner a seam whose first frame faces up (gravity
// side 2) takes the work angle negated when the settings ask for it.
TEST(TaskSpaceToolFrame, workAngleFollowsGravityWithoutPositioner)
{
    WeldTargets overhead;
    for (int i = 0; i <= 4; ++i)
        overhead.push_back(test::target(-700, -50 + 25.0 * i, -50, Eigen::Vector3d(0, 0, 1)));
    // The same seam runs with and without a workpiece positioner. Only without one may gravity
    // reverse the sign, although the setting is on in both runs.
    for (bool positioner : {false, true}) {
        SCOPED_TRACE(positioner);
        TsJob job(positioner ? test::WeldingJobCell::record() : tsNoPositioner(), {}, overhead);
        job.weld->processSettings()->values.workAngleByGravity = true;
        TaskSpaceConfig config;
        config.workAngle = 0.3;
        const Eigen::Isometry3d frame = job.weld->smoothedFrame(0.5, false);
        // The tool's rotation as seen from the path frame, which takes the path's own heading out
        // of the comparison.
        const Eigen::Matrix3d turn = frame.linear().transpose() * job.kinematics->toolFrame(0.5, config).linear();
        // A rotation about x by an angle a has cos a at (1, 1) and sin a at (2, 1), so `atan2`
        // returns the angle with its sign. A cosine alone could not tell 0.3 from -0.3.
        const double applied = std::atan2(turn(2, 1), turn(1, 1));
        EXPECT_NEAR(applied, positioner ? 0.3 : -0.3, 1e-9);
    }
}

// --- manipulator positioner placement

ModelProperties tsTrackRecord()
{
    ModelProperties record = tsNoPositioner();
    record.robots[0].positionerGroup = "track";
    return record;
}

TEST(TaskSpaceTrack, holdsForShortWeldsAndFollowsLongOnes)
{
    // One length on each side of the 200 at which the expected value below changes from holding to
    // following.
    for (double length : {150.0, 500.0}) {
        SCOPED_TRACE(length);
        TsJob job(tsTrackRecord(), test::addTrackUnderArm, tsSeam(length));
        const rm::Joint* track = job.job.world().jointByName("track_joint");
        // The window is made when the kinematics binds to the weld, and placing the joint needs
        // it.
        ASSERT_EQ(job.kinematics->jointWindows().count(track), 1u);
        rm::State state = job.fresh();
        const Eigen::Isometry3d start = job.simulation->userFrameTransform(job.weld, state);
        const Eigen::Vector3d operationStart = (start * job.weld->meanFrame()).translation();
        const Eigen::Vector3d target = operationStart + Eigen::Vector3d(0, 400, 0);
        ASSERT_TRUE(job.kinematics->solveManipulatorPositionerJoint(state, track, 0.0, start, target, operationStart));
        const double base = job.fresh().linkTransform(job.job.manipulator->rootLink).translation().y();
        const double shoulderY = base + 0.0; // the first joint stands vertical
        // The track carries the arm along world y, so its value is the wanted y minus the
        // shoulder's. The 150 seam keeps the shoulder level with the operation's start; the 500
        // seam moves it 400 further, to the target.
        const double expected = (length > 200.0 ? target.y() : operationStart.y()) - shoulderY;
        EXPECT_NEAR(state.jointPosition(track, 0), expected, 1e-6);
    }
}

TEST(TaskSpaceTrack, settingsSnapDiscreteAndLimits)
{
    struct Case
    {
        const char* name;
        PositionerJointSetting setting;
        std::vector<double> discrete;
        double offset;
        // Empty where the placement has to be refused instead of giving a value.
        std::optional<double> expected;
    };
    // The minimum of 100 is not switched on as a limit, yet the steps of 250 count from it: 100,
    // 350, 600. 224 lies 124 above 100, under half a step, and goes back to 100; 225 is exactly
    // half a step and goes up to 350.
    PositionerJointSetting snap{0, 0.0, false, 100.0, false, 0.0, true, 250.0};
    PositionerJointSetting pinned{2, 42.0};
    // Here the minimum is switched on. A displacement of -500 is raised to 0, but -1e6 lies
    // outside the joint's window and fails, so clamping does not rescue it.
    PositionerJointSetting floor{0, 0.0, true, 0.0};
    // Discrete positions take the nearest entry, and a tie goes to the lower one: 1500 lies midway
    // between 1000 and 2000 and gives 1000. Snapping settles its tie the other way, upwards.
    for (const Case& c :
         {Case{"snap 300", snap, {}, 300.0, 350.0}, Case{"snap 224", snap, {}, 224.0, 100.0},
          Case{"snap 225", snap, {}, 225.0, 350.0}, Case{"discrete 1400", {}, {0, 1000, 2000}, 1400.0, 1000.0},
          Case{"discrete 1500", {}, {0, 1000, 2000}, 1500.0, 1000.0},
          Case{"mode 2 ignores the displacement", pinned, {}, 900.0, 42.0},
          Case{"clamped to the minimum", floor, {}, -500.0, 0.0},
          Case{"beyond the window", floor, {}, -1e6, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        TsJob job(tsTrackRecord(), test::addTrackUnderArm, tsSeam(100.0));
        rm::Joint* track = job.job.world().jointByName("track_joint");
        auto settings = std::make_unique<ManipulatorPositionerSettings>("track");
        // Settings are found by the joint's name, while the robot's discrete positions below are
        // kept by joint pointer.
        settings->jointSettings["track_joint"] = c.setting;
        job.weld->setManipulatorPositionerSettings(
            static_cast<ManipulatorPositionerSettings*>(job.job.project.addSettingsItem(std::move(settings))));
        if (!c.discrete.empty())
            job.job.robot().discretePositionerJoints[track] = c.discrete;
        rm::State state = job.fresh();
        // Line the shoulder up with the operation start: no displacement.
        const Eigen::Isometry3d start = job.simulation->userFrameTransform(job.weld, state);
        Eigen::Vector3d shoulder = state.linkTransform(job.job.manipulator->rootLink).translation();
        shoulder.z() = 0.0;
        // The shoulder serves as both target and operation start, so the automatic part adds
        // nothing and the result shows just the offset after the settings have acted on it.
        const bool placed =
            job.kinematics->solveManipulatorPositionerJoint(state, track, c.offset, start, shoulder, shoulder);
        EXPECT_EQ(placed, c.expected.has_value());
        if (c.expected) {
            EXPECT_NEAR(state.jointPosition(track, 0), *c.expected, 1e-6);
        }
    }
}

TEST(TaskSpaceTrack, explicitValuesOutsideTheLimitsAndMissingValues)
{
    TsJob job(tsTrackRecord(), test::addTrackUnderArm, tsSeam(100.0));
    TaskSpaceConfig config;
    config.stickOut = 15.0;
    config.alongPath = 0.5;
    // Beyond the track's limits of -3000 to 3000. The value is explicit, so the pose fails instead
    // of the track being moved to a reachable place.
    config.manipulatorPositionerValues = Eigen::VectorXd::Constant(1, 5000.0);
    config.manipulatorPositionerExplicit = {true};
    rm::State state = job.fresh();
    EXPECT_FALSE(job.kinematics->solve(state, config).valid);

    // The explicit flag stays set while its value is gone, which is a caller mistake and not a
    // limit violation.
    config.manipulatorPositionerValues = Eigen::VectorXd();
    test::LogCapture log;
    rm::State other = job.fresh();
    EXPECT_FALSE(job.kinematics->solve(other, config).valid);
    EXPECT_EQ(tsLogLines(log), 1u) << "a value vector too short is logged once";

    // Automatic placement finds a solution for the pose.
    config.manipulatorPositionerValues = Eigen::VectorXd::Zero(1);
    config.manipulatorPositionerExplicit.clear();
    EXPECT_GE(job.firstSolved(config), 0);
}

TEST(TaskSpaceTrack, revoluteNearTheRobotPointKeepsTheOffset)
{
    const auto turntable = [](test::WeldingCellModel& model) {
        rm::Link* plate = model.world->addLink(std::make_unique<rm::Link>("robot_plate"));
        auto turn = std::make_unique<rm::RevoluteJoint>("robot_turn");
        turn->setLimits(Eigen::VectorXd::Constant(1, -3), Eigen::VectorXd::Constant(1, 3));
        // The turntable's axis stands at (250, -120), away from the world origin, and the mount is
        // raised and turned on the plate. A placement that measured from the origin or from the
        // mount would not see the point below as close.
        turn->origin = rm::test::at(250, -120, 0);
        rm::Joint* joint = model.world->addJoint(std::move(turn));
        joint->setParentLink(model.world->rootLink);
        joint->setChildLink(plate);
        rm::Joint* mount = model.world->jointByName("mount");
        mount->origin = rm::test::at(0, 0, 40, rm::test::rotZ(0.3));
        mount->setParentLink(plate);
        // The group's name has to match the one in the record, or the robot would have no
        // positioner to place.
        auto group = std::make_unique<rm::JointGroup>("track");
        group->addJoint(joint);
        model.world->addGroup(std::move(group));
    };
    TsJob job(tsTrackRecord(), turntable, tsSeam(100.0));
    const rm::Joint* turn = job.job.world().jointByName("robot_turn");
    // A revolute joint gets its window in radians, a quarter of pi to either side, well inside the
    // limits of 3 set above.
    EXPECT_DOUBLE_EQ(job.kinematics->jointWindows().at(turn), std::numbers::pi / 4);
    rm::State state = job.fresh();
    const Eigen::Isometry3d start = job.simulation->userFrameTransform(job.weld, state);
    // 20 away from the axis at (250, -120), so within the distance of 100 below which no turn is
    // derived and the joint keeps the offset of 0.25 exactly.
    const Eigen::Vector3d near(250, -100, 0);
    ASSERT_TRUE(job.kinematics->solveManipulatorPositionerJoint(state, turn, 0.25, start, near, near));
    EXPECT_DOUBLE_EQ(state.jointPosition(turn, 0), 0.25) << "a target within 100 of the axis gives no turn";
}

// A joint of a kind the placement does not know: one variable, no motion.
class TsOddJoint : public rm::Joint
{
public:
    using rm::Joint::Joint;
    // Ignores the variable, so the carriage and the arm on it stay in place whatever value the
    // joint has.
    Eigen::Isometry3d transform(const Eigen::Ref<const Eigen::VectorXd>&) const override
    {
        return Eigen::Isometry3d::Identity();
    }
    double distance(const Eigen::Ref<const Eigen::VectorXd>& a,
                    const Eigen::Ref<const Eigen::VectorXd>& b) const override
    {
        return std::abs(a[0] - b[0]);
    }
    void interpolate(const Eigen::Ref<const Eigen::VectorXd>& from, const Eigen::Ref<const Eigen::VectorXd>& to,
                     double t, Eigen::Ref<Eigen::VectorXd> out) const override
    {
        out[0] = from[0] + t * (to[0] - from[0]);
    }
    // Both samplers are deterministic: this one returns 0, inside the limits of -10 to 10 that the
    // case sets, and `sampleNear` returns the given value.
    void sampleUniform(std::mt19937&, Eigen::Ref<Eigen::VectorXd> out) const override { out[0] = 0.0; }
    void sampleNear(std::mt19937&, Eigen::Ref<Eigen::VectorXd> out, const Eigen::Ref<const Eigen::VectorXd>& near,
                    double) const override
    {
        out[0] = near[0];
    }
    // Matches the limit vectors of length 1 that the case passes to `setLimits`.
    std::size_t variableCount() const override { return 1; }
    std::size_t motionDimension() const override { return 1; }
    double extent() const override { return 1.0; }
};

TEST(TaskSpaceTrack, unknownJointKindRaisesAndAMissingWindowIsInvalid)
{
    // The robot stands on a joint of an unknown kind.
    const auto odd = [](test::WeldingCellModel& model) {
        rm::Link* carriage = model.world->addLink(std::make_unique<rm::Link>("carriage"));
        auto made = std::make_unique<TsOddJoint>("odd_joint");
        made->setLimits(Eigen::VectorXd::Constant(1, -10), Eigen::VectorXd::Constant(1, 10));
        rm::Joint* joint = model.world->addJoint(std::move(made));
        joint->setParentLink(model.world->rootLink);
        joint->setChildLink(carriage);
        model.world->jointByName("mount")->setParentLink(carriage);
        auto group = std::make_unique<rm::JointGroup>("track");
        group->addJoint(joint);
        model.world->addGroup(std::move(group));
    };
    {
        TsJob job(tsTrackRecord(), odd, tsSeam(100.0));
        TaskSpaceConfig config;
        config.stickOut = 15.0;
        config.manipulatorPositionerValues = Eigen::VectorXd::Zero(1);
        rm::State state = job.fresh();
        // An unknown joint kind is the exception to the quiet failures: it raises an error where a
        // caller mistake only makes the result invalid.
        try {
            job.kinematics->solve(state, config);
            ADD_FAILURE() << "an unknown joint kind is placed";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "unknown joint type");
        }
    }

    // Bound while the operation had no tool: no windows were made. The tool
    // set afterwards without rebinding finds no window for the track.
    TsJob job(tsTrackRecord(), test::addTrackUnderArm, tsSeam(100.0));
    // No tool in the cell carries this UUID, so resolving leaves the weld without one. Setting a
    // UUID takes effect once `resolveCellEntries` has run.
    job.weld->setToolUuid(test::uuidNumber(99));
    job.weld->resolveCellEntries();
    // A second kinematics object, bound while the tool is missing; the one inside the job was
    // bound earlier with a valid tool.
    TaskSpaceKinematics unbound(job.simulation.get(), job.weld);
    EXPECT_TRUE(unbound.jointWindows().empty());
    job.weld->setToolUuid(job.job.robot().tools[0].record->uuid);
    job.weld->resolveCellEntries();
    TaskSpaceConfig config;
    config.stickOut = 15.0;
    config.manipulatorPositionerValues = Eigen::VectorXd::Zero(1);
    rm::State state = job.fresh();
    test::LogCapture log;
    // The weld has its tool again by now, so the missing window is what is left to fail, and the
    // record must name the joint concerned.
    EXPECT_FALSE(unbound.solve(state, config).valid);
    EXPECT_EQ(tsLogLines(log), 1u);
    EXPECT_NE(log.text().find("track_joint"), std::string::npos) << log.text();
}

} // namespace
} // namespace tamsor
