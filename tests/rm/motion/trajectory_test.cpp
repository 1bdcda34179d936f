/*
 * Checks how a trajectory turns durations and speed limits into waypoint times, how it evaluates a
 * state between waypoints, and how editing keeps times and motions consistent. Most tests build a
 * few waypoints on the planar arm and compare times, often as a whole list with values that add up
 * exactly in floating point. The later waypoint of a segment carries its motion type, group and
 * centre, which explains many of the expected results. A second fixture with six differently
 * limited joints measures joint speeds along Cartesian paths, where the end states alone do not
 * show how fast a joint must move.
 */
#include "rm/motion/trajectory.h"

#include "rm/kinematics/arm_models.h"
#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/motion/interpolation.h"
#include "rm/motion/planar_arm_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <array>
#include <initializer_list>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace rm {
namespace {

using test::PlanarArm;

using std::numbers::pi;

std::vector<double> times(const Trajectory& trajectory)
{
    std::vector<double> result;
    for (std::size_t i = 0; i < trajectory.size(); ++i)
        result.push_back(trajectory.time(i));
    return result;
}

class TrajectoryTest : public ::testing::Test
{
protected:
    // Joint waypoints at the given times, j1 at 0.1 x the waypoint's index;
    // maximum velocities are unlimited, so the given gaps decide the times.
    Trajectory jointTrajectory(std::initializer_list<double> stamps) const
    {
        Trajectory result;
        // Durations are gaps, so each stamp is turned into its distance from the one before; the
        // first is passed as it stands. {2, 5} becomes durations 2 and 3, with j1 at 0 and 0.1.
        double previous = 0.0;
        int index = 0;
        for (double stamp : stamps) {
            result.addJointWaypoint(arm.state(0.1 * index++, 0, 0), result.empty() ? stamp : stamp - previous, nullptr);
            previous = stamp;
        }
        return result;
    }

    double j1At(const Trajectory& trajectory, std::size_t i) const
    {
        return trajectory.waypoint(i).state.jointPosition(arm.j1, 0);
    }

    // GoogleTest builds a new fixture object for each test, so a test may change joint limits, the
    // solver's band or the model itself without affecting the others.
    PlanarArm arm;
};

// --- building and timing

TEST_F(TrajectoryTest, anEmptyTrajectoryIsSafeAndTimesItsFirstWaypointByTheGivenDuration)
{
    Trajectory empty;
    EXPECT_EQ(empty.duration(), 0.0);
    State out = arm.state(0.3, 0, 0);
    // Without waypoints there is nothing to evaluate: the call fails and must leave the caller's
    // state as it was, hence j1 still at 0.3 below.
    EXPECT_FALSE(empty.stateAt(out, 1.0));
    EXPECT_EQ(out.jointPosition(arm.j1, 0), 0.3);
    empty.removeFirst();
    EXPECT_TRUE(empty.empty());
    EXPECT_FALSE(empty.insertWaypointAt(0.0));
    empty.trimStart(1.0);
    empty.trimEnd(1.0);
    EXPECT_EQ(trajectoryPathLength(empty, 0.1), 0.0);

    const State s = arm.state(0, 0, 0);
    struct Case
    {
        double duration;
        double expected;
    };
    // A negative or NaN duration counts as zero. Were NaN let through, it would spread into the
    // later times, since each is built on the one before.
    for (const Case& c : {Case{2.0, 2.0}, Case{-1.0, 0.0}, Case{std::numeric_limits<double>::quiet_NaN(), 0.0}}) {
        Trajectory trajectory;
        trajectory.addJointWaypoint(s, c.duration, nullptr);
        EXPECT_EQ(trajectory.time(0), c.expected) << "duration " << c.duration;
    }
    MotionLimits limits;
    limits.jointSpeeds[arm.j1] = 0.1;
    Trajectory limited;
    // A first waypoint has no predecessor to measure a move from, so limits give it time 0,
    // whereas a plain duration is kept as its time.
    limited.addJointWaypoint(s, limits, arm.tool);
    EXPECT_EQ(limited.time(0), 0.0);
    EXPECT_EQ(limited.endEffector(0), arm.tool);
    EXPECT_EQ(limited.motionType(0), MotionType::Joint);
}

TEST_F(TrajectoryTest, waypointsKeepJointsWithinTheirMaximumVelocity)
{
    arm.j1->maxVelocity = 1.0;
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.state(0, 0, 0), 0.0, nullptr);
    trajectory.addJointWaypoint(arm.state(1.0, 0, 0), 0.5, nullptr);
    // 1 rad at 1 rad/s needs 1 s, so the requested 0.5 s is raised. The next move of 0.5 rad needs
    // 0.5 s, so the requested 3 s stands and gives 1 + 3 = 4.
    EXPECT_DOUBLE_EQ(trajectory.time(1), 1.0);
    trajectory.addJointWaypoint(arm.state(1.5, 0, 0), 3.0, nullptr);
    EXPECT_DOUBLE_EQ(trajectory.time(2), 4.0);
    EXPECT_DOUBLE_EQ(trajectory.minimumDurationTo(arm.state(0, 0, 0)), 1.5);
    EXPECT_DOUBLE_EQ(trajectory.minimumDurationTo(arm.state(0, 0, 0), &trajectory.waypoint(1)), 1.0);
}

TEST_F(TrajectoryTest, limitTimedWaypointsRespectJointLinearAndAngularSpeeds)
{
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.state(0, 0, 0, 0.0), 0.0, nullptr);

    MotionLimits limits;
    limits.linearSpeed = 0.1;
    // The table slides 0.25: 2.5 s at 0.1 per second.
    trajectory.addLinearWaypoint(arm.state(0, 0, 0, 0.25), nullptr, arm.table, limits, nullptr);
    EXPECT_NEAR(trajectory.time(1), 2.5, 1e-12);
    EXPECT_EQ(trajectory.motionType(1), MotionType::Linear);
    EXPECT_EQ(trajectory.endEffector(1), arm.table);

    // Negative speeds: only the joint limits count.
    MotionLimits jointsOnly;
    jointsOnly.jointSpeeds[arm.j1] = 0.5;
    EXPECT_NEAR(trajectory.cartesianLimitedDuration(arm.state(0.25, 0, 0, 100.0), arm.tool, jointsOnly, nullptr), 0.5,
                1e-12);

    // A quarter turn of the tool at 1 rad/s; a zero joint speed makes a move infinite.
    MotionLimits angular;
    angular.angularSpeed = 1.0;
    EXPECT_NEAR(trajectory.cartesianLimitedDuration(arm.state(pi / 2, 0, 0, 0.25), arm.link1, angular, nullptr), pi / 2,
                1e-12);
    MotionLimits stopped;
    stopped.jointSpeeds[arm.j2] = 0.0;
    EXPECT_EQ(trajectory.jointLimitedDuration(arm.state(0, 0.1, 0, 0.25), stopped),
              std::numeric_limits<double>::infinity());
    // A joint that does not move at zero speed adds nothing (0 / 0 is ignored).
    EXPECT_EQ(trajectory.jointLimitedDuration(arm.state(0, 0, 0, 0.25), stopped), 0.0);
}

TEST_F(TrajectoryTest, cartesianDurationWithoutEndEffectorCountsOnlyTheJoints)
{
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.state(0, 0, 0), 0.0, nullptr);
    MotionLimits limits;
    limits.jointSpeeds[arm.j1] = 1.0;
    limits.linearSpeed = 0.001;
    limits.angularSpeed = 0.001;
    // The tool's straight-line travel is 2 * 800 * sin(0.15), about 239, which at 0.001 per second
    // would take some 239,000 s. With a null end effector the answer stays at j1's 0.3 s.
    EXPECT_NEAR(trajectory.cartesianLimitedDuration(arm.state(0.3, 0, 0), nullptr, limits, nullptr), 0.3, 1e-12);
    trajectory.addLinearWaypoint(arm.state(0.3, 0, 0), arm.group, nullptr, limits, nullptr);
    EXPECT_NEAR(trajectory.time(1), 0.3, 1e-12);
}

TEST_F(TrajectoryTest, cartesianDurationIsMeasuredRelativeToTheReferenceLink)
{
    // Tool and platter turn together: nothing moves relative to the platter.
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.state(0, 0, 0, 0, 0), 0.0, nullptr);
    MotionLimits limits;
    limits.linearSpeed = 1.0;
    limits.angularSpeed = 1.0;
    const State turned = arm.state(0.5, 0, 0, 0, 0.5);
    EXPECT_NEAR(trajectory.cartesianLimitedDuration(turned, arm.tool, limits, arm.platter), 0.0, 1e-9);
    EXPECT_GT(trajectory.cartesianLimitedDuration(turned, arm.tool, limits, nullptr), 300.0);
}

TEST_F(TrajectoryTest, buildingOperationsRecordTheSegmentMotion)
{
    Trajectory trajectory;
    const Eigen::Vector3d centre(400, 0, 0);
    trajectory.addJointWaypoint(arm.toolAt(550, 0, 0, 0), 0.0, arm.tool);
    trajectory.addLinearWaypoint(arm.toolAt(500, 100, 0, 0), arm.group, arm.tool, 1.0, arm.platter);
    trajectory.addCircularWaypoint(arm.toolAt(400, 150, 0, 0), centre, arm.group, arm.tool, 1.0, nullptr);

    ASSERT_EQ(trajectory.size(), 3u);
    EXPECT_EQ(times(trajectory), (std::vector<double>{0.0, 1.0, 2.0}));
    EXPECT_EQ(trajectory.motionType(0), MotionType::Joint);
    EXPECT_EQ(trajectory.group(0), nullptr);
    EXPECT_EQ(trajectory.reference(0), nullptr);
    EXPECT_EQ(trajectory.motionType(1), MotionType::Linear);
    EXPECT_EQ(trajectory.group(1), arm.group);
    EXPECT_EQ(trajectory.reference(1), arm.platter);
    EXPECT_TRUE(trajectory.centre(1).isZero());
    EXPECT_EQ(trajectory.motionType(2), MotionType::Circular);
    EXPECT_EQ(trajectory.centre(2), centre);
    trajectory.setEndEffector(2, arm.link3);
    EXPECT_EQ(trajectory.endEffector(2), arm.link3);
}

TEST_F(TrajectoryTest, prependingALinearWaypointDelaysEveryExistingOne)
{
    arm.j1->maxVelocity = 1.0;
    Trajectory trajectory = jointTrajectory({0, 1, 3});
    MotionLimits limits;
    limits.jointSpeeds[arm.j1] = 0.25;
    // j1 moves 0.5 to the first waypoint: 2 s at 0.25 rad/s.
    trajectory.prependLinearWaypoint(arm.state(-0.5, 0, 0), arm.group, arm.tool, limits, nullptr);
    // 0.5 rad at the joint's own 1 rad/s would take 0.5 s, so the slower limit decides. The old
    // times 0, 1 and 3 all move by 2.
    EXPECT_EQ(times(trajectory), (std::vector<double>{0, 2, 3, 5}));
    EXPECT_EQ(trajectory.motionType(0), MotionType::Linear);
    // The old first waypoint now ends a segment and keeps its own motion type, so the new segment
    // is a joint motion although the waypoint before it was prepended as linear.
    EXPECT_EQ(trajectory.motionType(1), MotionType::Joint);

    Trajectory single;
    single.prependLinearWaypoint(arm.state(0, 0, 0), arm.group, arm.tool, limits, nullptr);
    EXPECT_EQ(times(single), (std::vector<double>{0}));
}

TEST_F(TrajectoryTest, appendShiftsTheOtherTrajectoryBehindThisOne)
{
    const Trajectory other = jointTrajectory({0, 1, 3});
    struct Case
    {
        const char* name;
        std::vector<double> base;
        double duration;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"after a trajectory ending at 4", {0, 4}, 0.5, {0, 4, 4.5, 5.5, 7.5}},
        {"to an empty trajectory", {}, 0.5, {0.5, 1.5, 3.5}},
        {"with a negative pause", {0, 4}, -1.0, {0, 4, 4, 5, 7}},
    };
    for (const Case& c : cases) {
        Trajectory trajectory;
        double previous = 0.0;
        for (double stamp : c.base) {
            trajectory.addJointWaypoint(arm.state(0, 0, 0), trajectory.empty() ? stamp : stamp - previous, nullptr);
            previous = stamp;
        }
        // The pause runs from the last waypoint to the other's first: 4 + 0.5 = 4.5, followed by
        // the other's gaps of 1 and 2. With nothing before it the pause becomes the first time,
        // and a negative pause counts as zero, leaving two waypoints at 4.
        trajectory.append(other, c.duration);
        EXPECT_EQ(times(trajectory), c.expected) << c.name;
    }

    Trajectory unchanged = jointTrajectory({0, 4});
    unchanged.append(Trajectory(), 1.0);
    EXPECT_EQ(times(unchanged), (std::vector<double>{0, 4}));

    // Appending a trajectory to itself doubles it.
    Trajectory doubled = jointTrajectory({0, 1, 3});
    // Source and target are one object here, so append must not read from a list that grows under
    // it: a loop up to the current end would not stop, and growth can invalidate references to the
    // elements.
    doubled.append(doubled, 0.5);
    EXPECT_EQ(times(doubled), (std::vector<double>{0, 1, 3, 3.5, 4.5, 6.5}));
}

TEST_F(TrajectoryTest, limitTimedAppendUsesTheCartesianLimits)
{
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.state(0, 0, 0, 0), 0.0, nullptr);
    Trajectory other;
    other.addJointWaypoint(arm.state(0, 0, 0, 10.0), 0.0, nullptr);
    other.addJointWaypoint(arm.state(0, 0, 0, 20.0), 1.0, nullptr);
    MotionLimits limits;
    limits.linearSpeed = 5.0;
    trajectory.append(other, arm.table, limits, nullptr);
    // The table moves 10 at 5 per second to the other's first waypoint, which gives 2. The limits
    // stop there: the other's own segment keeps its 1 s, although 10 at 5 per second would need 2.
    EXPECT_EQ(times(trajectory), (std::vector<double>{0, 2, 3}));
}

// --- evaluation

TEST_F(TrajectoryTest, segmentAtFindsTheSegmentEndingAtOrAfterTheTime)
{
    // The end is the first waypoint whose time is not before t. At t = 1 that is waypoint 1 and
    // not its twin 2, so the segment of zero length is not chosen and no 0 / 0 arises. t = 2 gives
    // waypoints 2 and 3 with (2 - 1) / (3 - 1) = 0.5. Past the end, and for NaN, start and end are
    // both the last waypoint.
    const Trajectory trajectory = jointTrajectory({0, 1, 1, 3});
    struct Case
    {
        double t;
        std::size_t start;
        std::size_t end;
        double fraction;
    };
    const Case cases[] = {
        {-5.0, 0, 0, 0.0}, {0.0, 0, 0, 0.0}, {0.5, 0, 1, 0.5}, {1.0, 0, 1, 1.0},
        {2.0, 2, 3, 0.5},  {3.0, 2, 3, 1.0}, {7.0, 3, 3, 0.0}, {std::numeric_limits<double>::quiet_NaN(), 3, 3, 0.0},
    };
    for (const Case& c : cases) {
        const Trajectory::Segment segment = trajectory.segmentAt(c.t);
        EXPECT_EQ(segment.start, c.start) << "t = " << c.t;
        EXPECT_EQ(segment.end, c.end) << "t = " << c.t;
        EXPECT_EQ(segment.fraction, c.fraction) << "t = " << c.t;
    }
}

TEST_F(TrajectoryTest, stateAtInterpolatesJointSegmentsAndHoldsTheEnds)
{
    Trajectory trajectory;
    const State first = arm.state(0.2, 0.4, 0.0);
    const State second = arm.state(0.6, -0.4, 1.0);
    trajectory.addJointWaypoint(first, 0.0, nullptr);
    trajectory.addJointWaypoint(second, 2.0, nullptr);

    State out = arm.state(0, 0, 0);
    // A wheel that the waypoints do not have: stateAt must replace more than the positions, so the
    // wheel is gone afterwards.
    out.setToolWheel(ToolWheel{10, 5, 3, 1});
    ASSERT_TRUE(trajectory.stateAt(out, 1.0));
    EXPECT_NEAR(out.jointPosition(arm.j1, 0), 0.4, 1e-12);
    EXPECT_NEAR(out.jointPosition(arm.j2, 0), 0.0, 1e-12);
    EXPECT_NEAR(out.jointPosition(arm.j3, 0), 0.5, 1e-12);
    EXPECT_EQ(out.toolWheel.outerDiameter, 0.0);

    State blank;
    ASSERT_TRUE(trajectory.stateAt(blank, 1.0));
    EXPECT_TRUE(blank.positions.isApprox(out.positions, 1e-15));
    EXPECT_TRUE(blank.linkTransform(arm.tool).isApprox(out.linkTransform(arm.tool), 1e-12));

    ASSERT_TRUE(trajectory.stateAt(out, -5.0));
    // Exact comparison: before the start, past the end and on the last waypoint the stored
    // positions must come out without rounding from a blend.
    EXPECT_TRUE(out.positions == first.positions);
    ASSERT_TRUE(trajectory.stateAt(out, 7.0));
    EXPECT_TRUE(out.positions == second.positions);
    ASSERT_TRUE(trajectory.stateAt(out, 2.0));
    EXPECT_TRUE(out.positions == second.positions);
}

TEST_F(TrajectoryTest, theLaterWaypointsMotionTypeDecidesTheSegment)
{
    Trajectory trajectory;
    const State start = arm.toolAt(500, 100, 0, 0);
    const State end = arm.toolAt(500, -200, 0, 0);
    trajectory.addJointWaypoint(start, 0.0, arm.tool);
    trajectory.addLinearWaypoint(end, arm.group, arm.tool, 2.0, nullptr);

    State out = arm.state(0, 0, 0);
    ASSERT_TRUE(trajectory.stateAt(out, 1.0));
    EXPECT_TRUE(out.linkTransform(arm.tool).translation().isApprox(Eigen::Vector3d(500, -50, 0), 1e-9));

    // Jointwise the tool leaves the straight line.
    State joint = arm.state(0, 0, 0);
    // The same ends blended by joints leave x = 500 by more than 1, which shows that the check
    // above does tell the two motions apart.
    jointInterpolation(joint, start, end, 0.5);
    EXPECT_GT(std::abs(joint.linkTransform(arm.tool).translation().x() - 500.0), 1.0);

    // A linear segment without a group cannot be evaluated.
    Trajectory broken;
    broken.addJointWaypoint(start, 0.0, nullptr);
    broken.addLinearWaypoint(end, nullptr, arm.tool, 1.0, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(broken.stateAt(out, 0.5));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "No robot given for linear interpolation\n");
}

TEST_F(TrajectoryTest, circularSegmentsAreEvaluatedOnTheArc)
{
    Trajectory trajectory;
    const Eigen::Vector3d centre(400, 0, 0);
    trajectory.addJointWaypoint(arm.toolAt(550, 0, 0, 0), 0.0, arm.tool);
    trajectory.addCircularWaypoint(arm.toolAt(400, 150, 0, 0), centre, arm.group, arm.tool, 2.0, nullptr);
    State out = arm.state(0, 0, 0);
    ASSERT_TRUE(trajectory.stateAt(out, 1.0));
    // Half the time is half the angle of the quarter arc, 45 degrees, at about (506.1, 106.1). The
    // middle of the chord would be (475, 75).
    const Eigen::Vector3d expected = centre + 150.0 * Eigen::Vector3d(std::cos(pi / 4), std::sin(pi / 4), 0);
    EXPECT_TRUE(out.linkTransform(arm.tool).translation().isApprox(expected, 1e-9));
}

// --- editing

TEST_F(TrajectoryTest, reverseMirrorsTheSegmentDurations)
{
    Trajectory trajectory = jointTrajectory({0, 1, 3});
    trajectory.reverse();
    // The gaps 1 and 2 swap places along with the states. Keeping the old times with the states
    // reversed would change the speed of both segments.
    EXPECT_EQ(times(trajectory), (std::vector<double>{0, 2, 3}));
    EXPECT_NEAR(j1At(trajectory, 0), 0.2, 1e-15);
    EXPECT_NEAR(j1At(trajectory, 2), 0.0, 1e-15);

    Trajectory empty;
    empty.reverse();
    EXPECT_TRUE(empty.empty());
}

TEST_F(TrajectoryTest, removeFirstLetTheSecondWaypointTakeTheFirstTime)
{
    Trajectory three = jointTrajectory({0, 1, 3});
    three.removeFirst();
    // The gap of 2 between the second and third waypoint is kept. The new first waypoint takes the
    // removed one's time, which need not be zero: {2, 5} becomes {2}.
    EXPECT_EQ(times(three), (std::vector<double>{0, 2}));
    EXPECT_NEAR(j1At(three, 0), 0.1, 1e-15);

    Trajectory late = jointTrajectory({2, 5});
    late.removeFirst();
    EXPECT_EQ(times(late), (std::vector<double>{2}));

    Trajectory one = jointTrajectory({0});
    one.removeFirst();
    EXPECT_TRUE(one.empty());
}

TEST_F(TrajectoryTest, insertWaypointAtSplitsASegmentWithTheLaterMotion)
{
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.toolAt(500, 100, 0, 0), 0.0, arm.tool);
    trajectory.addLinearWaypoint(arm.toolAt(500, -200, 0, 0), arm.group, arm.tool, 1.0, nullptr);
    trajectory.addJointWaypoint(arm.state(0.5, 0.5, 0.5), 1.0, nullptr);

    // Times on a waypoint, outside the trajectory or NaN insert nothing. A copy is tried for each,
    // so one wrong insertion does not spoil the next case.
    for (double t : {-0.5, 0.0, 1.0, 2.0, 2.5, std::numeric_limits<double>::quiet_NaN()}) {
        Trajectory copy = trajectory;
        EXPECT_FALSE(copy.insertWaypointAt(t)) << "t = " << t;
        EXPECT_EQ(times(copy), times(trajectory)) << "t = " << t;
    }

    // The new waypoint lies at y = 100 - 0.5 * 300 = -50 and takes over the linear motion and
    // group of the later one. Both halves then stay on the line; as a joint waypoint it would bend
    // the first half.
    ASSERT_TRUE(trajectory.insertWaypointAt(0.5));
    EXPECT_EQ(times(trajectory), (std::vector<double>{0, 0.5, 1, 2}));
    EXPECT_EQ(trajectory.motionType(1), MotionType::Linear);
    EXPECT_EQ(trajectory.group(1), arm.group);
    EXPECT_TRUE(trajectory.waypoint(1).state.linkTransform(arm.tool).translation().isApprox(
        Eigen::Vector3d(500, -50, 0), 1e-9));

    // A failed evaluation inserts nothing.
    // The midpoint of the segment from 0.5 to 1 lies at y = -125.
    arm.solver->rejectBand = {-150.0, -100.0};
    const std::vector<double> before = times(trajectory);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(trajectory.insertWaypointAt(0.75));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(times(trajectory), before);
}

TEST_F(TrajectoryTest, trimStartRemovesTheFirstSecondsAndStartsAtZero)
{
    struct Case
    {
        double seconds;
        std::vector<double> times;
        // j1 of each remaining waypoint (waypoint k holds 0.1 k).
        std::vector<double> j1;
    };
    const Case cases[] = {
        {1.5, {0, 1.5}, {0.125, 0.2}},
        // Exactly on a waypoint: that waypoint stays as the new first one.
        {1.0, {0, 2}, {0.1, 0.2}},
        {0.0, {0, 1, 3}, {0.0, 0.1, 0.2}},
        {-1.0, {0, 1, 3}, {0.0, 0.1, 0.2}},
        {3.0, {}, {}},
        {10.0, {}, {}},
    };
    for (const Case& c : cases) {
        Trajectory trajectory = jointTrajectory({0, 1, 3});
        // At 1.5 the cut falls a quarter of the way from waypoint 1 to 2, so j1 starts at 0.1 +
        // 0.25 * 0.1 = 0.125 and 3 - 1.5 = 1.5 s remain. Cutting the full 3 s leaves nothing, not
        // even the last waypoint.
        trajectory.trimStart(c.seconds);
        EXPECT_EQ(times(trajectory), c.times) << "trimStart " << c.seconds;
        for (std::size_t i = 0; i < trajectory.size() && i < c.j1.size(); ++i)
            EXPECT_NEAR(j1At(trajectory, i), c.j1[i], 1e-12) << "trimStart " << c.seconds << " waypoint " << i;
    }

    // A trajectory that starts late: the cut before its first waypoint shifts it.
    Trajectory late = jointTrajectory({2, 3});
    // Counted from time 0, the cut falls on the first waypoint at 2. Counted from that waypoint, 2
    // s would have removed everything.
    late.trimStart(2.0);
    EXPECT_EQ(times(late), (std::vector<double>{0, 1}));
}

TEST_F(TrajectoryTest, trimEndRemovesTheLastSecondsAndEndsAtTheCut)
{
    struct Case
    {
        double seconds;
        std::vector<double> times;
        std::vector<double> j1;
    };
    const Case cases[] = {
        {1.0, {0, 1, 2}, {0.0, 0.1, 0.15}},
        // Exactly on a waypoint: that waypoint stays as the new last one.
        {2.0, {0, 1}, {0.0, 0.1}},
        {2.5, {0, 0.5}, {0.0, 0.05}},
        {0.0, {0, 1, 3}, {0.0, 0.1, 0.2}},
        {3.0, {}, {}},
        {4.0, {}, {}},
    };
    for (const Case& c : cases) {
        Trajectory trajectory = jointTrajectory({0, 1, 3});
        // The cut lies at the end time minus the seconds: 3 - 1 = 2 is halfway between waypoints 1
        // and 2, so j1 ends at 0.15. A cut at or before time 0 empties the trajectory, so removing
        // 3 s does not keep even the waypoint at 0.
        trajectory.trimEnd(c.seconds);
        EXPECT_EQ(times(trajectory), c.times) << "trimEnd " << c.seconds;
        for (std::size_t i = 0; i < trajectory.size() && i < c.j1.size(); ++i)
            EXPECT_NEAR(j1At(trajectory, i), c.j1[i], 1e-12) << "trimEnd " << c.seconds << " waypoint " << i;
    }

    // A cut before a late first waypoint keeps that waypoint, at the cut.
    Trajectory late = jointTrajectory({2, 3});
    // 3 - 2 = 1 lies before the first waypoint at 2, where evaluation holds the first state, so
    // one waypoint with j1 at 0 remains.
    late.trimEnd(2.0);
    EXPECT_EQ(times(late), (std::vector<double>{1}));
    EXPECT_NEAR(j1At(late, 0), 0.0, 1e-15);
}

TEST_F(TrajectoryTest, retimeRecomputesEveryTimeFromTheStates)
{
    arm.j2->maxVelocity = 0.5;
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.state(0, 0, 0), 5.0, nullptr);
    trajectory.addLinearWaypoint(arm.state(1.0, 0, 0), arm.group, arm.tool, 5.0, nullptr);
    trajectory.addJointWaypoint(arm.state(1.0, 1.0, 0), 5.0, nullptr);
    MotionLimits limits;
    limits.jointSpeeds[arm.j1] = 0.25;
    limits.linearSpeed = 0.0001;
    // The requested 5 s durations are discarded, even where they were longer than needed, and the
    // first waypoint goes back to 0.
    trajectory.retime(limits);
    // j1 moves 1.0 at 0.25 rad/s, then j2 moves 1.0 at its maximum 0.5 rad/s;
    // the end-effector speed is not used.
    EXPECT_EQ(times(trajectory), (std::vector<double>{0, 4, 6}));
    EXPECT_EQ(trajectory.motionType(1), MotionType::Linear);
    EXPECT_EQ(trajectory.group(1), arm.group);
}

TEST_F(TrajectoryTest, updateStatesResizesEveryStateAfterTheModelGrows)
{
    Trajectory trajectory = jointTrajectory({0, 1});
    // Also the index of the variable added below: the new joint's value goes at the end, so the
    // old indices stay valid in states already stored.
    const std::size_t before = arm.world.variableCount;
    auto link = std::make_unique<Link>("extra");
    Link* extra = arm.world.addLink(std::move(link));
    auto joint = std::make_unique<PrismaticJoint>("extraJoint");
    joint->setParentLink(arm.tool);
    joint->setChildLink(extra);
    arm.world.addJoint(std::move(joint));

    trajectory.updateStates();
    for (std::size_t i = 0; i < trajectory.size(); ++i) {
        const State& state = trajectory.waypoint(i).state;
        ASSERT_EQ(static_cast<std::size_t>(state.positions.size()), before + 1);
        EXPECT_EQ(state.positions[static_cast<Eigen::Index>(before)], 0.0);
        EXPECT_TRUE(state.linkTransform(extra).isApprox(state.linkTransform(arm.tool)));
    }
    EXPECT_EQ(times(trajectory), (std::vector<double>{0, 1}));
}

// --- Cartesian segments on a six-axis arm

// A six-axis spherical-wrist arm whose joints have different maximum
// velocities, with singularity thresholds low enough for paths to pass close to
// the wrist flip and to the J1 axis.
class SixAxisTimingTest : public ::testing::Test
{
protected:
    static constexpr std::array<double, 6> maxVelocities{3.0, 2.0, 4.0, 5.0, 1.5, 7.0};

    SixAxisTimingTest()
    {
        const SingularityThresholds thresholds{2.0, 5.0 * test::deg, 1.0 * test::deg};
        arm.group->setKinematics(test::quietSolver<SixDofKinematics>(arm, thresholds));
        for (std::size_t i = 0; i < 6; ++i)
            arm.joints[i]->maxVelocity = maxVelocities[i];
    }

    Eigen::Isometry3d basePose() const { return State(arm.world.get()).linkTransform(arm.base); }

    // The arm with its tip at `pose` (in the base frame): the solution nearest
    // to all joints at zero, or the one in the configuration of `like`.
    State reaching(const Eigen::Isometry3d& pose, const State* like = nullptr) const
    {
        State state(arm.world.get());
        const Eigen::Isometry3d target = basePose() * pose;
        // Passing the configuration and joint values of `like` keeps both ends of a segment on one
        // solution branch. Ends on different branches could not be joined by a Cartesian path that
        // keeps one configuration.
        const bool reached =
            like ? state.setFromInverseKinematics(arm.group.get(), arm.tip, target,
                                                  static_cast<unsigned>(arm.group->kinematics->configuration(*like)),
                                                  like->groupPositions(arm.group.get()))
                 : state.setFromInverseKinematics(arm.group.get(), arm.tip, target);
        if (!reached)
            throw std::runtime_error("test pose out of reach");
        return state;
    }

    // Largest joint speed over maximum velocity over `samples` even steps of the
    // segment ending at waypoint i.
    double peakSpeedRatio(const Trajectory& trajectory, std::size_t i, int samples) const
    {
        const double t0 = trajectory.time(i - 1);
        const double step = (trajectory.time(i) - t0) / samples;
        State previous(arm.world.get());
        State current(arm.world.get());
        EXPECT_TRUE(trajectory.stateAt(previous, t0));
        double peak = 0.0;
        for (int k = 1; k <= samples; ++k) {
            if (!trajectory.stateAt(current, t0 + k * step)) {
                // ADD_FAILURE records the failure and goes on, whereas FAIL returns without a
                // value and cannot be used in a function that returns a double. The 0 also fails
                // the caller's lower bound.
                ADD_FAILURE() << "segment fails at sample " << k;
                return 0.0;
            }
            for (std::size_t j = 0; j < 6; ++j) {
                const Joint* joint = arm.joints[j];
                const auto index = joint->firstVariableIndex;
                // Plain difference, without wrapping: a joint that skips from pi to -pi counts as
                // a huge speed, as it would for a real axis.
                const double speed = std::abs(current.positions[index] - previous.positions[index]) / step;
                peak = std::max(peak, speed / joint->maxVelocity);
            }
            std::swap(previous, current);
        }
        return peak;
    }

    test::Arm arm = test::buildArm(test::sphericalWristJoints());
};

TEST_F(SixAxisTimingTest, cartesianSegmentsKeepEveryJointWithinItsMaximumVelocityAlongThePath)
{
    using test::at;
    using test::rotX;
    using test::rotY;
    using test::rotZ;
    // Tool pointing down or up.
    const Eigen::Matrix3d down = rotY(pi / 2);
    const Eigen::Matrix3d up = rotY(-pi / 2);
    struct Case
    {
        const char* name;
        int motion;
        Eigen::Isometry3d from;
        Eigen::Isometry3d to;
        // Circle centre in the base frame.
        Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    };
    // Both ends of each circular case lie at one distance from its centre: (900, 0) and (700, 200)
    // are 200 from (700, 0), and (300, 0) and (-150, 259.8) are 300 from the J1 axis.
    const Case cases[] = {
        {"linear across the front", MotionType::Linear, at(900, -300, 700, down), at(800, 400, 500, down * rotX(0.8))},
        // J4 and J6 swing two radians each while the tool turns a little.
        {"linear past a wrist flip", MotionType::Linear, arm.pose(test::values({0.2, 0.3, 0.1, 1.0, 0.2, -1.0})),
         arm.pose(test::values({0.3, 0.35, 0.05, -1.0, 0.2, 1.0}))},
        // The wrist centre passes 8 mm from the J1 axis: J1 turns nearly half a
        // turn for 144 mm of travel.
        {"small linear move near the base", MotionType::Linear, at(60, -30, 1300, up), at(-60, 50, 1300, up)},
        {"quarter circle in front", MotionType::Circular, at(900, 0, 600, down), at(700, 200, 600, down * rotX(0.5)),
         Eigen::Vector3d(700, 0, 600)},
        // The tool turns with the arc: the joints move almost in proportion.
        {"arc about the J1 axis", MotionType::Circular, at(300, 0, 1300, up),
         at(-150, 300 * std::sin(2 * pi / 3), 1300, rotZ(2 * pi / 3) * up), Eigen::Vector3d(0, 0, 1300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const State start = reaching(c.from);
        const State end = reaching(c.to, &start);
        const Eigen::Vector3d centre = basePose() * c.centre;
        const auto addSegment = [&](Trajectory& trajectory, double duration) {
            if (c.motion == MotionType::Linear)
                trajectory.addLinearWaypoint(end, arm.group.get(), nullptr, duration, nullptr);
            else
                trajectory.addCircularWaypoint(end, centre, arm.group.get(), nullptr, duration, nullptr);
        };
        Trajectory trajectory;
        trajectory.addJointWaypoint(start, 0.0, nullptr);
        // Asking for 0 s leaves the timing to the joint limits, so time(1) is the shortest
        // duration the trajectory allows.
        addSegment(trajectory, 0.0);
        const double duration = trajectory.time(1);
        const double peak = peakSpeedRatio(trajectory, 1, 20000);
        // The upper bound holds the joints to their limits with 1 % of tolerance. The lower bound
        // makes sure that some joint comes close to its limit, so an overlong duration fails too.
        EXPECT_LE(peak, 1.01);
        EXPECT_GE(peak, 0.95);

        // Every building operation times the segment the same way.
        Trajectory retimed;
        retimed.addJointWaypoint(start, 0.0, nullptr);
        addSegment(retimed, 100.0);
        retimed.retime(MotionLimits());
        EXPECT_EQ(retimed.time(1), duration);
        Trajectory tail;
        // The segment's waypoint stands alone here, without a start; append supplies one, and so
        // does prepending below. The segment's motion comes from this waypoint, so prepending with
        // the linear call also serves the circular cases.
        addSegment(tail, 0.0);
        Trajectory joined;
        joined.addJointWaypoint(start, 0.0, nullptr);
        joined.append(tail, 0.0);
        EXPECT_EQ(joined.time(1), duration);
        Trajectory prepended = tail;
        prepended.prependLinearWaypoint(start, arm.group.get(), nullptr, MotionLimits(), nullptr);
        EXPECT_EQ(prepended.time(1), duration);
    }
}

TEST(CartesianSegmentTimingTest, aPathThatFailsPartWayIsTimedByItsEndStates)
{
    PlanarArm arm;
    arm.j1->maxVelocity = 1.0;
    arm.j2->maxVelocity = 1.0;
    arm.j3->maxVelocity = 1.0;
    const State start = arm.toolAt(500, 100, 0, 0);
    const State end = arm.toolAt(500, -200, 0, 0);
    Trajectory whole;
    whole.addJointWaypoint(start, 0.0, nullptr);
    whole.addLinearWaypoint(end, arm.group, arm.tool, 0.0, nullptr);
    // Along the straight path a joint must move farther or faster than its end values suggest, so
    // the duration must exceed the one from the end states by more than 5 %.
    EXPECT_GT(whole.time(1), 1.05 * minimumDuration(start, end));

    // Targets between y = -150 and -100 are out of reach.
    arm.solver->rejectBand = {-150.0, -100.0};
    Trajectory broken;
    broken.addJointWaypoint(start, 0.0, nullptr);
    broken.addLinearWaypoint(end, arm.group, arm.tool, 0.0, nullptr);
    // With part of the path unsolvable, the end states alone set the time. At three quarters of it
    // the line is at y = 100 - 225 = -125, inside the band, and evaluation fails.
    EXPECT_DOUBLE_EQ(broken.time(1), minimumDuration(start, end));
    State out = start;
    EXPECT_FALSE(broken.stateAt(out, 0.75 * broken.time(1)));
}

// --- path length

TEST_F(TrajectoryTest, pathLengthSumsTheEndEffectorPathOfEverySegment)
{
    Trajectory trajectory;
    trajectory.addJointWaypoint(arm.state(0, 0, 0, 0), 0.0, arm.table);
    trajectory.addJointWaypoint(arm.state(0, 0, 0, 100), 1.0, arm.table);
    // The segment into a waypoint without end effector counts as zero.
    trajectory.addJointWaypoint(arm.state(0, 0, 0, 300), 1.0, nullptr);
    trajectory.addJointWaypoint(arm.state(0, 0, 0, 250), 1.0, arm.table);
    // The later waypoint's end effector decides whether a segment counts: 100 for the first, 0 for
    // the 200 into the waypoint without one, and 50 on the way back, although that segment starts
    // there. The total is 150, not 350.
    EXPECT_NEAR(trajectoryPathLength(trajectory, 0.01), 150.0, 1e-9);
}

} // namespace
} // namespace rm
