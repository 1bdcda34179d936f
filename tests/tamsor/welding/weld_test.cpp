/*
 * Checks that a weld keeps the values derived from its targets in step with them, cleans the
 * targets it is given, and finds its settings, robot, tool, tasks and neighbours through the
 * project around it. The geometry cases use a lone weld, while the others mostly use JobOnCell,
 * which builds a small project tree on a bound workcell. Many answers are looked up by uuid or by
 * parent, so the cases change one link at a time and read the result back. Copies are checked for
 * what they duplicate, what they share and what they drop.
 */
#include "welding/weld.h"

#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/touch_sensing.h"
#include "welding/weld_pass.h"

#include "tamsor/support/log_capture.h"
#include "tamsor/welding/welding_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamsor {
namespace {

using test::add;
using test::LogCapture;
using test::straightTargets;
using test::target;
using test::uuidNumber;

TEST(Weld, geometryCachesFollowTheTargets)
{
    Weld weld("seam");
    weld.setTargets({target(0, 0, 0), target(10, 0, 0), target(30, 0, 0)});
    EXPECT_DOUBLE_EQ(weld.pathLength(), 30.0);
    // Fractions go by path length, not by target count: the middle target lies at 10 of 30, so at
    // 1/3 and not at 1/2.
    EXPECT_EQ(weld.targetFractions(), (std::vector<double>{0.0, 1.0 / 3.0, 1.0}));
    EXPECT_TRUE(weld.isStraight());
    EXPECT_TRUE(weld.extents().max().isApprox(Eigen::Vector3d(30, 0, 0)));
    EXPECT_TRUE(weld.targetFrame(1).linear().col(0).isApprox(Eigen::Vector3d::UnitX()));
    EXPECT_TRUE(weld.meanFrame().linear().col(2).isApprox(-Eigen::Vector3d::UnitZ()));
    // Half of the path is x = 15, between the targets at 10 and 30. The position is interpolated,
    // while targetIndexAt answers with target 1.
    EXPECT_TRUE(weld.pathFrame(0.5).translation().isApprox(Eigen::Vector3d(15, 0, 0)));
    EXPECT_EQ(weld.targetIndexAt(0.5), 1u);
    EXPECT_DOUBLE_EQ(weld.weldedLength(), 30.0);

    weld.setTargets({target(0, 0, 0), target(20, 0, 0), target(20, 20, 0)});
    EXPECT_FALSE(weld.isStraight());
    // Going back to no targets must reset each derived value: length 0, no fractions, an empty
    // box. A weld without targets counts as straight.
    weld.setTargets({});
    EXPECT_EQ(weld.pathLength(), 0.0);
    EXPECT_TRUE(weld.targetFractions().empty());
    EXPECT_TRUE(weld.isStraight());
    EXPECT_TRUE(weld.extents().isEmpty());
}

TEST(Weld, activeIntervalsAndWeldedLength)
{
    Weld weld("seam");
    weld.setTargets(straightTargets(2, 100));
    ProcessSettings settings("process");
    weld.setProcessSettings(&settings);
    using Intervals = std::vector<std::pair<double, double>>;
    EXPECT_EQ(weld.activeIntervals(), (Intervals{{0.0, 1.0}})) << "not intermittent";

    // The weld points at these settings, so changes made through this reference take effect on the
    // next call without setting them again.
    ProcessValues& values = settings.values;
    values.intermittent = true;
    values.intermittentStartOffset = 10;
    values.intermittentEndOffset = 20;
    values.intermittentSegmentLength = 40;
    values.intermittentMinimumGap = 5;
    // The offsets leave 100 - 10 - 20 = 70. Two segments of 40 with a gap of 5 need 85, so the
    // whole range from 10 to 80 is welded as one interval.
    EXPECT_EQ(weld.activeIntervals(), (Intervals{{0.1, 0.8}})) << "two segments do not fit into 70";
    EXPECT_DOUBLE_EQ(weld.weldedLength(), 70.0);

    // 70 available, segments 15, gaps at least 5: n = floor(40 / 20) + 2 = 4,
    // spacing (70 - 60) / 3.
    values.intermittentSegmentLength = 15;
    // The 40 is what remains after the first and last segment (70 - 2 * 15), and 20 is one segment
    // plus the minimum gap. The leftover 10 is spread over three gaps, so each grows from 5 at
    // least to the largest even share only if fewer segments fit; here the intervals are checked
    // against the pitch below.
    const Intervals intervals = weld.activeIntervals();
    ASSERT_EQ(intervals.size(), 4u);
    // One segment plus its gap, about 18.33. The starts are 10, 28.33, 46.67 and 65, so the last
    // segment ends at 80, exactly at the end offset.
    const double pitch = 15 + 10.0 / 3.0;
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(intervals[i].first, (10 + i * pitch) / 100, 1e-12);
        EXPECT_NEAR(intervals[i].second, (25 + i * pitch) / 100, 1e-12);
    }
    EXPECT_NEAR(intervals.back().second, 0.8, 1e-12);
    EXPECT_NEAR(weld.weldedLength(), 60.0, 1e-9);

    // Segment length plus minimum gap is the divisor for the segment count, and here it becomes 0
    // + 0.
    values.intermittentSegmentLength = 0;
    values.intermittentMinimumGap = 0;
    EXPECT_TRUE(std::isfinite(weld.weldedLength())) << "no segment length, no division by zero";

    // Both targets coincide, so there is no length to express fractions of and the list of
    // intervals is empty, even with intermittent welding still switched on.
    weld.setTargets({target(1, 1, 1), target(1, 1, 1)});
    EXPECT_TRUE(weld.activeIntervals().empty()) << "no length";
}

TEST(Weld, cleaningTargets)
{
    struct Case
    {
        const char* name;
        std::vector<double> xs;
        std::vector<double> kept;
        std::string log;
    };
    // In a short run of close targets at either end, the one next to the long part survives: 0.1
    // at the start, 20 at the end. The long run of 0.09 steps is left alone. Inside the path
    // 10.005 merges into 10, which keeps its exact position and is not averaged. Two targets are
    // left as they are, however close.
    const Case cases[] = {
        {"leadingRun", {0, 0.05, 0.1, 10, 20}, {0.1, 10, 20}, "0: Removed 2 targets from weld seam\n"},
        {"trailingRun", {0, 10, 20, 20.08}, {0, 10, 20}, "0: Removed 1 targets from weld seam\n"},
        {"longRunsStay",
         {0, 0.09, 0.18, 0.27, 0.36, 0.45, 0.54, 0.63, 0.72, 0.81, 0.9, 0.99, 1.08, 11},
         {0, 0.09, 0.18, 0.27, 0.36, 0.45, 0.54, 0.63, 0.72, 0.81, 0.9, 0.99, 1.08, 11},
         ""},
        {"nearDuplicatesMerge", {0, 10, 10.005, 20}, {0, 10, 20}, "0: Removed 1 targets from weld seam\n"},
        {"clean", {0, 10, 20}, {0, 10, 20}, ""},
        {"tooShortToClean", {0, 0.005}, {0, 0.005}, ""},
    };
    for (const Case& c : cases) {
        WeldTargets targets;
        for (const double x : c.xs)
            targets.push_back(target(x, 0, 0));
        Weld weld("seam");
        // The capture has to exist before setTargets, which does the cleaning and logs it. The
        // text is compared whole, so a weld that loses no target must log nothing.
        LogCapture log(true);
        weld.setTargets(targets);
        std::vector<double> kept;
        for (const WeldTarget& t : weld.targets())
            kept.push_back(t.position.x());
        EXPECT_EQ(kept, c.kept) << c.name;
        EXPECT_EQ(log.text(), c.log) << c.name;
    }

    // A merged target hands its wire direction to the one it merges into.
    Weld weld("seam");
    // The target at 10.005 disappears, but its tilted direction must show up on target 1, which
    // stays at x = 10.
    weld.setTargets({target(0, 0, 0), target(10, 0, 0), target(10.005, 0, 0, {0, 1, -1}), target(20, 0, 0)});
    EXPECT_TRUE(weld.targets()[1].direction.isApprox(Eigen::Vector3d(0, 1, -1).normalized()));
}

TEST(Weld, settingsAlongThePathAndOrientationHint)
{
    Weld weld("seam");
    weld.setTargets(straightTargets(2, 100));
    ProcessSettings main("main");
    ProcessSettings start("start");
    ProcessSettings end("end");
    weld.setProcessSettings(&main);
    weld.setStartSettings(10, &start);
    weld.setEndSettings(20, &end);
    // On a length of 100 the start settings cover 10, up to and including fraction 0.1. The end
    // settings cover the last 20, but the boundary at 0.8 still belongs to the main settings.
    for (const auto& [fraction, expected] : {std::pair{0.0, &start}, std::pair{0.1, &start}, std::pair{0.11, &main},
                                             std::pair{0.8, &main}, std::pair{0.81, &end}, std::pair{1.0, &end}})
        EXPECT_EQ(weld.processSettingsAt(fraction), expected) << fraction;
    // A length of 0 switches the start settings off although a settings object is passed.
    weld.setStartSettings(0, &start);
    EXPECT_FALSE(weld.hasStartSettings());
    EXPECT_EQ(weld.processSettingsAt(0.0), &main);

    // A corner whose wire points along the bend axis keeps its orientation.
    Weld corner("corner");
    // The path turns from +x to +y, so it bends about z, and the wire is along z as well. With the
    // mode untouched the hint decides; mode 2 overrides it to no, and mode 1 below overrides it to
    // yes.
    corner.setTargets({target(0, 0, 0, {0, 0, 1}), target(10, 0, 0, {0, 0, 1}), target(10, 10, 0, {0, 0, 1})});
    EXPECT_TRUE(corner.orientationHint());
    EXPECT_TRUE(corner.keepsStartOrientation());
    corner.setOrientationMode(2);
    EXPECT_FALSE(corner.keepsStartOrientation());
    Weld flat("flat");
    // Here the wire lies in the plane of the bend, at right angles to the z axis, so no hint is
    // given.
    flat.setTargets({target(0, 0, 0, {0, 1, 0}), target(10, 0, 0, {0, 1, 0}), target(10, 10, 0, {-1, 0, 0})});
    EXPECT_FALSE(flat.orientationHint());
    flat.setOrientationMode(1);
    EXPECT_TRUE(flat.keepsStartOrientation());
}

// A project on a bound workcell: robot 1 (default) with tools 2 and 5,
// station 3.
struct JobOnCell
{
    // Task 4 joins robot 1 and station 3, and the frame is bound to the same station, so a weld
    // under the frame can find its station and both tasks. The added torch is the default tool at
    // index 1, which lets tests tell the default tool from the first one.
    JobOnCell()
    {
        ModelProperties record;
        record.robots.push_back(test::armRecord());
        record.robots[0].isDefault = true;
        record.robots[0].tools.push_back(test::torchRecord(5));
        record.robots[0].tools[1].isDefault = true;
        record.stations.push_back(test::record<WorkStationProps>("table", 3));
        record.tasks.push_back(test::taskRecord(4, 1, 3));
        project.setWorkcell(test::boundWorkcell(record));
        project.taskUuids = {uuidNumber(4)};
        frame = add(project, std::make_unique<UserFrame>("frame"));
        frame->setStationUuid(uuidNumber(3));
        group = add(*frame, std::make_unique<WeldGroup>("group"));
        weld = add(*group, std::make_unique<Weld>("seam"));
        weld->setTargets(straightTargets(3, 10));
        pass = add(*weld, WeldPass::create(weld, "pass"));
        // The pass is a child and in the list, but its targets have not been computed yet. The
        // cell entries case relies on it being empty until the weld refreshes its passes.
        weld->setPasses({pass});
    }

    Project project{"job"};
    UserFrame* frame = nullptr;
    WeldGroup* group = nullptr;
    Weld* weld = nullptr;
    WeldPass* pass = nullptr;
};

TEST(Weld, cellEntriesFramesAndTasks)
{
    JobOnCell job;
    Weld* weld = job.weld;
    // An unknown robot leaves both entries null and still refreshes the passes.
    EXPECT_TRUE(job.pass->targets().empty());
    // No robot has uuid 66. Robot, tool and task become null, yet the pass gets its three targets,
    // so the refresh does not depend on finding the robot.
    weld->setRobotUuid(uuidNumber(66));
    EXPECT_EQ(weld->robot(), nullptr);
    EXPECT_EQ(weld->tool(), nullptr);
    EXPECT_EQ(weld->robotTask(), nullptr);
    EXPECT_EQ(job.pass->targets().size(), 3u);

    weld->setRobotUuid(uuidNumber(1));
    weld->setToolUuid(uuidNumber(5));
    EXPECT_EQ(weld->robot(), &job.project.workcell()->robots[0]);
    EXPECT_EQ(weld->tool(), &job.project.workcell()->robots[0].tools[1]);
    EXPECT_EQ(weld->userFrame(), job.frame);
    EXPECT_EQ(weld->station(), &job.project.workcell()->stations[0]);
    EXPECT_EQ(weld->robotTask(), &job.project.workcell()->tasks[0]);
    // Robot task and station task are found from different sides but are the same entry here, as
    // task 4 serves both.
    EXPECT_EQ(weld->stationTask(), &job.project.workcell()->tasks[0]);
    EXPECT_EQ(job.pass->robot(), weld->robot());

    // A group under anything but a user frame falls back to the weld's parent.
    Project bare("bare");
    // The group hangs directly under the project. Neither the group's parent nor the weld's own
    // parent, the group, is a user frame, so the answer is null.
    auto* looseGroup = add(bare, std::make_unique<WeldGroup>("group"));
    auto* grouped = add(*looseGroup, std::make_unique<Weld>("grouped"));
    EXPECT_EQ(grouped->userFrame(), nullptr);
    auto* direct = add(*job.frame, std::make_unique<Weld>("direct"));
    EXPECT_EQ(direct->userFrame(), job.frame);
    // This weld has a frame but no robot was set, so no robot task can be found.
    EXPECT_EQ(direct->robotTask(), nullptr);
}

TEST(Weld, applyProjectDefaults)
{
    JobOnCell job;
    auto* process = static_cast<ProcessSettings*>(job.project.addSettingsItem(std::make_unique<ProcessSettings>("a")));
    auto* later = static_cast<ProcessSettings*>(job.project.addSettingsItem(std::make_unique<ProcessSettings>("b")));
    auto* unflagged =
        static_cast<CalibrationSettings*>(job.project.addSettingsItem(std::make_unique<CalibrationSettings>("c")));
    auto* positioner = static_cast<WorkpiecePositionerSettings*>(
        job.project.addSettingsItem(std::make_unique<WorkpiecePositionerSettings>("w")));
    // The calibration item is deliberately left without the default flag: it must not be taken,
    // whereas both process items are flagged and compete.
    process->setDefault(true);
    later->setDefault(true);
    positioner->setDefault(true);
    (void)unflagged;

    LogCapture log;
    job.weld->applyProjectDefaults(job.project);
    EXPECT_EQ(job.weld->processSettings(), later) << "later items of a kind replace earlier ones";
    EXPECT_EQ(job.weld->ownCalibrationSettings(), nullptr);
    EXPECT_EQ(job.weld->workpiecePositionerSettings(), positioner);
    EXPECT_EQ(job.weld->robotUuid(), uuidNumber(1));
    EXPECT_EQ(job.weld->toolUuid(), uuidNumber(5)) << "the robot's active tool";
    EXPECT_EQ(job.weld->tool(), &job.project.workcell()->robots[0].tools[1]);

    // Without a workcell, robot or tool the robot and tool are left alone.
    for (int missing = 0; missing < 3; ++missing) {
        // Pass 0 has no workcell, pass 1 a workcell without robots, pass 2 a robot without tools.
        // In each the robot uuid set beforehand must survive and the tool uuid stay empty, and
        // nothing may be logged.
        Project project("other");
        if (missing > 0) {
            ModelProperties record;
            if (missing == 2)
                record.robots.push_back(test::robotRecord("bare", 9));
            project.setWorkcell(test::boundWorkcell(record));
        }
        Weld weld("seam");
        weld.setRobotUuid(uuidNumber(1));
        weld.applyProjectDefaults(project);
        EXPECT_EQ(weld.robotUuid(), uuidNumber(1)) << missing;
        EXPECT_EQ(weld.toolUuid(), Uuid{}) << missing;
    }
    EXPECT_EQ(log.text(), "");
}

TEST(Weld, cloneIsDeepAndToWeldIsFresh)
{
    JobOnCell job;
    Weld* weld = job.weld;
    // Fills the weld with owned objects and plain values so that a clone can be checked for both.
    // The third flag alone makes the weld use touch sensing, which the clone must report too.
    auto record = std::make_unique<TouchSensing>(weld);
    record->toolpath = std::make_unique<rm::Trajectory>();
    record->thirdFlag = true;
    weld->setTouchSensing(std::move(record));
    weld->setParentUuid(uuidNumber(50));
    weld->setEnabled(false);
    weld->setTextSet({"a", "b"});
    auto link = std::make_unique<OperationLink>();
    link->firstTrajectory = std::make_unique<rm::Trajectory>();
    weld->setOperationLink(std::move(link));

    const std::unique_ptr<ProjectItem> copy = weld->clone();
    const auto& twin = static_cast<const Weld&>(*copy);
    EXPECT_EQ(twin.uuid(), weld->uuid());
    // The link to a parent weld is not cloned, although the uuid and the enabled state are.
    EXPECT_EQ(twin.parentUuid(), Uuid{});
    EXPECT_FALSE(twin.isEnabled());
    EXPECT_EQ(twin.textSet(), weld->textSet());
    EXPECT_EQ(twin.targets(), weld->targets());
    // The clone's list holds the same pass pointers as the original's, not pointers to its own
    // children. The child checked below matches the original pass by uuid.
    EXPECT_EQ(twin.passes(), weld->passes());
    ASSERT_NE(twin.touchSensing(), nullptr);
    EXPECT_NE(twin.touchSensing(), weld->touchSensing());
    EXPECT_NE(twin.touchSensing()->toolpath.get(), weld->touchSensing()->toolpath.get());
    EXPECT_TRUE(twin.usesTouchSensing());
    ASSERT_NE(twin.operationLink(), nullptr);
    EXPECT_NE(twin.operationLink()->firstTrajectory.get(), weld->operationLink()->firstTrajectory.get());
    ASSERT_EQ(twin.children().size(), 1u);
    EXPECT_EQ(twin.children()[0]->uuid(), job.pass->uuid());

    // toWeld makes a new identity: geometry, name and robot carry over, but the touch-sensing
    // record, the operation link and the parent do not.
    const std::unique_ptr<Weld> fresh = weld->toWeld();
    EXPECT_NE(fresh->uuid(), weld->uuid());
    EXPECT_EQ(fresh->name(), "seam");
    EXPECT_EQ(fresh->touchSensing(), nullptr);
    EXPECT_EQ(fresh->operationLink(), nullptr);
    EXPECT_EQ(fresh->parentUuid(), Uuid{});
    EXPECT_EQ(fresh->targets(), weld->targets());
    EXPECT_EQ(fresh->robotUuid(), weld->robotUuid());
}

TEST(Weld, parentWeldsAndCalibration)
{
    JobOnCell job;
    CalibrationSettings top("top");
    CalibrationSettings own("own");
    auto* child = add(*job.frame, std::make_unique<Weld>("child"));
    auto* grandchild = add(*job.frame, std::make_unique<Weld>("grandchild"));
    job.weld->setCalibrationSettings(&top);
    child->setCalibrationSettings(&own);
    // Parents are referenced by uuid and looked up through the project, giving the chain
    // grandchild, child, job weld.
    child->setParentUuid(job.weld->uuid());
    grandchild->setParentUuid(child->uuid());
    EXPECT_EQ(grandchild->parentWeld(), child);
    // The settings come from the topmost weld of the chain, even though the child in between has
    // its own. ownCalibrationSettings skips the chain.
    EXPECT_EQ(grandchild->calibrationSettings(), &top);
    EXPECT_EQ(child->ownCalibrationSettings(), &own);

    // A chain that comes back on itself ends instead of running for ever.
    job.weld->setParentUuid(grandchild->uuid());
    // With the loop closed there is no topmost weld, so the check asks only for some settings and
    // not for a particular one.
    EXPECT_NE(grandchild->calibrationSettings(), nullptr);
    // A weld that is its own parent is the shortest loop and ends at its own settings.
    child->setParentUuid(child->uuid());
    EXPECT_EQ(child->calibrationSettings(), &own);
}

TEST(Weld, operationsInTheProjectList)
{
    JobOnCell job;
    auto* second = add(*job.frame, std::make_unique<Weld>("second"));
    auto* third = add(*job.frame, std::make_unique<Weld>("third"));
    // All three welds get equal targets, robot and record, so that the similarity check further
    // down starts from a match and depends on the targets alone.
    for (Weld* weld : {job.weld, second, third}) {
        weld->setTargets(straightTargets(5, 10));
        weld->setRobotUuid(uuidNumber(1));
        auto record = std::make_unique<TouchSensing>(weld);
        record->thirdFlag = true;
        weld->setTouchSensing(std::move(record));
        job.project.addOperation(weld);
    }
    second->setEnabled(false);
    // The index counts enabled operations only: with the second weld disabled, the third moves up
    // to 1 and the second has none.
    EXPECT_EQ(job.weld->enabledIndex(), 0);
    EXPECT_EQ(second->enabledIndex(), std::nullopt);
    EXPECT_EQ(third->enabledIndex(), 1);
    Weld outside("outside");
    // Belonging to the project is not enough for an index; this weld was never added to the
    // operation list.
    outside.setProject(&job.project);
    EXPECT_EQ(outside.enabledIndex(), std::nullopt);
    outside.setProject(nullptr);

    EXPECT_FALSE(third->isLinkedToPrevious()) << "no link";
    auto link = std::make_unique<OperationLink>();
    link->previousOperation = job.weld;
    third->setOperationLink(std::move(link));
    EXPECT_TRUE(third->isLinkedToPrevious()) << "the disabled weld in between does not count";
    second->setEnabled(true);
    // A link holds only while the named operation is the nearest enabled one before the weld.
    // Enabling the second weld puts it between the two, so the unchanged link no longer counts.
    EXPECT_FALSE(third->isLinkedToPrevious());

    EXPECT_TRUE(job.weld->isSimilarTo(*third));
    WeldTargets shifted = straightTargets(5, 10);
    // Moving two of the five targets sideways by 1 bends the path, while the number of targets,
    // the robot and the record stay equal. That must be enough to end the similarity.
    shifted[1].position.y() += 1;
    shifted[2].position.y() += 1;
    third->setTargets(shifted);
    EXPECT_FALSE(job.weld->isSimilarTo(*third));
}

} // namespace
} // namespace tamsor
