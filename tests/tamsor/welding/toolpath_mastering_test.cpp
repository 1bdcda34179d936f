// Mastering a weld's toolpath by measured touch offsets, and the toolpath
// samples of a pass.

#include "tamsor/support/log_capture.h"
#include "tamsor/welding/touch_test_support.h"

#include "welding/touch_checks.h"
#include "welding/weld_pass.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace tamsor {
namespace {

// Hands the group its offset directly, so no touch has to be carried out; an empty offset is a
// group not yet measured. The three used slots all name point 0 and the fourth stays at -1.
TouchGroup masteringGroup(double fraction, const std::optional<Eigen::Vector3d>& offset)
{
    TouchGroup group;
    group.fraction = fraction;
    group.pointIndices = {0, 0, 0, -1};
    group.offset = offset;
    return group;
}

// A toolpath of `fractions.size()` linear waypoints near the seed state, one
// sample per waypoint.
void masteringToolpath(test::TouchJob& job, const std::vector<double>& fractions)
{
    auto path = std::make_unique<rm::Trajectory>();
    // Cleared so that a test can call this again. Waypoint i and sample i belong together, and
    // mastering insists on equal counts.
    job.sensing->toolpathSamples.clear();
    for (std::size_t i = 0; i < fractions.size(); ++i) {
        rm::State state = job.seed;
        const rm::Joint* first = job.job.manipulator->activeJoints[0];
        // Counted from the seed and not from the previous waypoint: waypoint 2 lies 0.04 from the
        // seed on the first active joint. The waypoints differ but stay close to a known state.
        state.setJointPosition(first, 0, state.jointPosition(first, 0) + 0.02 * static_cast<double>(i));
        path->addLinearWaypoint(state, job.job.manipulator, job.tool().tcp, 0.1, nullptr);
        job.sensing->toolpathSamples.push_back({fractions[i], true, Uuid{}});
    }
    job.sensing->toolpath = std::move(path);
}

// How far mastering moved the TCP at waypoint i. The job's own toolpath serves as the reference,
// so it must still be the one that was mastered.
Eigen::Vector3d masteringShift(const test::TouchJob& job, const rm::Trajectory& mastered, std::size_t i)
{
    const rm::Link* tcp = job.tool().tcp;
    return mastered.waypoint(i).state.linkTransform(tcp).translation()
           - job.sensing->toolpath->waypoint(i).state.linkTransform(tcp).translation();
}

TEST(ToolpathMastering, onlyAMeasuredPlanWithItsFlagIsMastered)
{
    test::TouchJob job;
    masteringToolpath(job, {0.0, 0.5, 1.0});
    TouchPlan& plan = *job.sensing->plan;
    // The group is measured, which leaves the clear flag as the only obstacle.
    plan.setGroups({masteringGroup(0.5, Eigen::Vector3d(0, 0, 2))});
    EXPECT_FALSE(job.sensing->canMaster()) << "secondFlag clear";
    EXPECT_TRUE(job.sensing->masteredToolpath().empty());
    plan.secondFlag = true;
    EXPECT_TRUE(job.sensing->canMaster());
    // One unmeasured group blocks the whole plan. The answer is an empty trajectory, not one
    // mastered in part.
    plan.setGroups({masteringGroup(0.5, Eigen::Vector3d(0, 0, 2)), masteringGroup(0.8, std::nullopt)});
    EXPECT_FALSE(job.sensing->canMaster()) << "a group not measured";
    EXPECT_TRUE(job.sensing->masteredToolpath().empty());
}

TEST(ToolpathMastering, oneGroupMovesEveryPlacedWaypointByItsOffset)
{
    test::TouchJob job;
    // A fraction of -1.0 marks a waypoint that has no place along the weld; the others run from 0
    // at its start to 1 at its end.
    masteringToolpath(job, {-1.0, 0.0, 0.3, 0.5, 1.0});
    job.sensing->plan->secondFlag = true;
    const Eigen::Vector3d offset(0, 0, 2);
    job.sensing->plan->setGroups({masteringGroup(0.5, offset)});

    const rm::Trajectory mastered = job.sensing->masteredToolpath();
    ASSERT_EQ(mastered.size(), 5u);
    EXPECT_TRUE(masteringShift(job, mastered, 0).isZero(1e-9)) << "no place along the weld";
    for (std::size_t i = 1; i < mastered.size(); ++i) {
        // A single group leaves nothing to interpolate, so its offset holds along the whole weld
        // and not just at its own fraction 0.5.
        EXPECT_TRUE(masteringShift(job, mastered, i).isApprox(offset, 1e-6)) << i;
        EXPECT_EQ(mastered.motionType(i), rm::MotionType::Linear);
        EXPECT_EQ(mastered.group(i), job.job.manipulator);
        EXPECT_EQ(mastered.endEffector(i), job.tool().tcp);
    }
    EXPECT_EQ(*job.sensing->offsetAt(0.5), offset);
}

TEST(ToolpathMastering, offsetsInterpolateOnAStretchAndBlendAroundACorner)
{
    test::TouchJob job;
    job.sensing->plan->secondFlag = true;
    job.sensing->plan->setGroups(
        {masteringGroup(0.25, Eigen::Vector3d(0, 0, 0)), masteringGroup(0.75, Eigen::Vector3d(0, 0, 4))});
    // Straight: both groups span the weld, the offset follows the fraction.
    EXPECT_EQ(groupSpan(*job.weld, job.sensing->plan->groups()[0]), std::make_pair(0.0, 1.0));
    // The offset grows from 0 to 4 between the fractions 0.25 and 0.75. At 0.625 that is (0.625 -
    // 0.25) / 0.5 = 0.75 of the way, hence 3. Before the first group its offset is held; extending
    // the line to 0.1 would give -1.2.
    EXPECT_TRUE(job.sensing->offsetAt(0.5)->isApprox(Eigen::Vector3d(0, 0, 2)));
    EXPECT_TRUE(job.sensing->offsetAt(0.625)->isApprox(Eigen::Vector3d(0, 0, 3)));
    EXPECT_TRUE(job.sensing->offsetAt(0.1)->isZero()) << "before the first group";
    EXPECT_FALSE(job.sensing->offsetAt(-0.5));

    // An L: along x to 100, then along y; the corner is at fraction 0.5.
    job.weld->setTargets({test::target(0, 0, 0), test::target(100, 0, 0), test::target(100, 100, 0)});
    // The groups are not set again: groupSpan() works from the weld's present targets, so new
    // targets are enough to split the spans at the corner.
    const auto first = groupSpan(*job.weld, job.sensing->plan->groups()[0]);
    const auto second = groupSpan(*job.weld, job.sensing->plan->groups()[1]);
    EXPECT_EQ(first, std::make_pair(0.0, 0.5));
    EXPECT_EQ(second, std::make_pair(0.5, 1.0));
    // Interpolating straight across the corner would give 1.2 here and 2.8 at 0.6. Each stretch
    // keeps the offset of its own group instead, and the corner itself gets the mean of 0 and 4.
    EXPECT_TRUE(job.sensing->offsetAt(0.4)->isZero()) << "inside the first stretch";
    EXPECT_TRUE(job.sensing->offsetAt(0.6)->isApprox(Eigen::Vector3d(0, 0, 4))) << "inside the second";
    EXPECT_TRUE(job.sensing->offsetAt(0.5)->isApprox(Eigen::Vector3d(0, 0, 2))) << "blended at the corner";
}

TEST(ToolpathMastering, aNonLinearWaypointOrMissingSamplesStopMasteringBeforeItStarts)
{
    test::TouchJob job;
    masteringToolpath(job, {0.0, 0.5, 1.0});
    job.sensing->plan->secondFlag = true;
    job.sensing->plan->setGroups({masteringGroup(0.5, Eigen::Vector3d(0, 0, 2))});
    job.sensing->toolpath->addCircularWaypoint(job.seed, Eigen::Vector3d::Zero(), job.job.manipulator, job.tool().tcp,
                                               0.1, nullptr);
    // Keeps waypoints and samples equal at four, so that the exception is about the motion type
    // and not about the counts.
    job.sensing->toolpathSamples.push_back({1.0, false, Uuid{}});
    try {
        (void)job.sensing->masteredToolpath();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Mastering for non-linear interpolation is not yet implemented");
    }

    // Rebuilding drops the circular waypoint, so the missing sample is the only thing left to
    // refuse.
    masteringToolpath(job, {0.0, 0.5, 1.0});
    job.sensing->toolpathSamples.pop_back();
    try {
        (void)job.sensing->masteredToolpath();
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "The toolpath has 3 waypoints but only 2 samples");
    }
}

TEST(ToolpathMastering, anUnreachableWaypointIsLoggedAndKept)
{
    test::TouchJob job;
    masteringToolpath(job, {-1.0, 0.5});
    job.sensing->plan->secondFlag = true;
    // Far beyond the arm's reach, so no joint state exists for the moved waypoint.
    job.sensing->plan->setGroups({masteringGroup(0.5, Eigen::Vector3d(1e5, 0, 0))});
    test::LogCapture log(true);
    const rm::Trajectory mastered = job.sensing->masteredToolpath();
    // The number 1 is the index in the toolpath. Waypoint 0 has no place along the weld, is not
    // moved and so leaves no message.
    EXPECT_EQ(log.text(), "3: Unable to set state 1 for mastered toolpath\n");
    // The failed waypoint keeps its old pose instead of being dropped, so the indices still match
    // the samples.
    ASSERT_EQ(mastered.size(), 2u);
    EXPECT_TRUE(masteringShift(job, mastered, 1).isZero(1e-9));
}

TEST(ToolpathMastering, passSamplesAreTrimmedAndTakeThePassSettings)
{
    test::TouchJob job;
    masteringToolpath(job, {-1.0, 0.0, 0.1, 0.2, 0.3, 0.6, 1.0});
    WeldPass* pass = test::addItem(*job.weld, WeldPass::create(job.weld));
    const Uuid process = job.weld->processSettings()->uuid();

    const std::vector<ToolpathSample> all = job.sensing->passSamples(*pass);
    ASSERT_EQ(all.size(), 7u);
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].fraction, job.sensing->toolpathSamples[i].fraction);
        // The pass has no process settings of its own and takes the weld's. A sample off the weld
        // gets the nil UUID.
        EXPECT_EQ(all[i].processSettingsId, i == 0 ? Uuid{} : process) << i;
    }

    // The trim is a length, not a fraction: a quarter of the path length puts the new start at
    // fraction 0.25.
    pass->startTrim = 0.25 * job.weld->pathLength();
    const std::vector<ToolpathSample> trimmed = job.sensing->passSamples(*pass);
    std::vector<double> fractions;
    std::vector<bool> marked;
    for (const ToolpathSample& sample : trimmed) {
        fractions.push_back(sample.fraction);
        marked.push_back(sample.marked);
    }
    // The samples at 0.0, 0.1 and 0.2 lie before the new start and go, and one is put exactly at
    // 0.25. The sample off the weld stays. As the helper marks all its samples, the unmarked one
    // is the inserted one.
    EXPECT_EQ(fractions, (std::vector<double>{-1.0, 0.25, 0.3, 0.6, 1.0}));
    EXPECT_EQ(marked, (std::vector<bool>{true, false, true, true, true}));
}

TEST(ToolpathMastering, anEndSampleLiesWhereWeldingEnds)
{
    test::TouchJob job;
    masteringToolpath(job, {0.0, 0.5, 1.0});
    EXPECT_TRUE(job.sensing->hasEndSample());
    masteringToolpath(job, {0.0, 0.5, 0.9});
    EXPECT_FALSE(job.sensing->hasEndSample());
    ProcessValues& values = job.weld->processSettings()->values;
    values.intermittent = true;
    // Moves the end of welding to 1 - 20 / 200 = 0.9, so the samples refused above now end in the
    // right place.
    values.intermittentEndOffset = 20;
    EXPECT_TRUE(job.sensing->hasEndSample()) << "the last 20 of 200 stay unwelded";
    // The fraction 0.9 would match the end of welding; it is the lack of a second waypoint that
    // decides.
    masteringToolpath(job, {0.9});
    EXPECT_FALSE(job.sensing->hasEndSample()) << "a single waypoint";
}

TEST(ToolpathMasteringEndToEnd, aMeasuredOffsetOfTwoMillimetresMovesTheToolpath)
{
    test::TouchJob job;
    job.calibration().values.kind = 0;
    TouchPoints points;
    for (int i = 0; i < 3; ++i)
        points.push_back(job.reachablePoint());
    TouchPlan& plan = *job.sensing->plan;
    plan.setPoints(std::move(points));
    TouchGroup group = masteringGroup(0.5, std::nullopt);
    // Unlike in the other tests the group names three real points, because validate() checks the
    // points behind the indices.
    group.pointIndices = {0, 1, 2, -1};
    plan.setGroups({group});
    ASSERT_EQ(plan.validate(*job.weld), touchLayoutValid);
    masteringToolpath(job, {0.0, 0.25, 0.5, 0.75, 1.0});
    plan.secondFlag = true;
    EXPECT_TRUE(job.sensing->masteredToolpath().empty()) << "not measured yet";

    // Changes a copy of the group and hands it back through setGroups(), as a finished measurement
    // of 2 along y would.
    TouchGroup measured = plan.groups()[0];
    measured.offset = Eigen::Vector3d(0, 2, 0);
    plan.setGroups({measured});
    const rm::Trajectory mastered = job.sensing->masteredToolpath();
    ASSERT_EQ(mastered.size(), 5u);
    for (std::size_t i = 0; i < mastered.size(); ++i)
        EXPECT_TRUE(masteringShift(job, mastered, i).isApprox(Eigen::Vector3d(0, 2, 0), 1e-6)) << i;
}

} // namespace
} // namespace tamsor
