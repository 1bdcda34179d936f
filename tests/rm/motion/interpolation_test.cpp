/*
 * Pins down how two robot states are blended in joint space, along a straight tool path and along
 * an arc, and how the time and length of such motions are measured. The path blends start from the
 * joint blend and then solve inverse kinematics for the tool, which is why many failed calls leave
 * the joint blend in the out state; the failure tests fix which ones do. Most tests run on a small
 * planar arm, one on a six-axis arm with the library's solver. The arm is rebuilt for each test,
 * so changed limits, joint modes and solver settings do not carry over.
 */
#include "rm/motion/interpolation.h"

#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/motion/planar_arm_fixture.h"
#include "rm/util/pose.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

namespace rm {
namespace {

using test::PlanarArm;
using test::PlanarKinematics;

using std::numbers::pi;

// Reads the rotation about z from the x axis's direction in the xy plane, in the range -pi to pi.
// Meaningful only for poses that turn about z alone, as the planar arm's do.
double yaw(const Eigen::Isometry3d& pose)
{
    return std::atan2(pose.linear()(1, 0), pose.linear()(0, 0));
}

Eigen::Vector3d toolPosition(const PlanarArm& arm, const State& state)
{
    return state.linkTransform(arm.tool).translation();
}

class InterpolationTest : public ::testing::Test
{
protected:
    PlanarArm arm;
};

// --- joint interpolation

TEST_F(InterpolationTest, jointInterpolationOfEqualStatesKeepsTheStartValuesBitForBit)
{
    // 4.0 lies outside one turn: a continuous joint's interpolation would wrap it.
    arm.j1->setContinuous(true);
    const State start = arm.state(4.0, 0.1234567890123, -2.5, 33.3);
    // The comparison is exact, and 1.7 even lies beyond the end state. A blend written as (1 - t)
    // * a + t * b can round in the last bit when a equals b, so it could fail here.
    for (double t : {0.0, 0.3, 1.0, 1.7}) {
        State out = arm.state(0, 0, 0);
        jointInterpolation(out, start, start, t);
        EXPECT_TRUE(out.positions == start.positions) << "t = " << t;
    }
}

TEST_F(InterpolationTest, jointInterpolationTakesTheShortWayOnlyForContinuousJoints)
{
    struct Case
    {
        bool continuous;
        double expected;
    };
    // From 3.0 to -3.0 the plain blend covers -6 rad and has its midpoint at 0. A continuous joint
    // goes the short way, 2 pi - 6 or about 0.283 rad, across the half turn, so its midpoint is
    // pi. The sign is dropped there because pi and -pi are the same angle.
    for (const Case& c : {Case{true, -pi}, Case{false, 0.0}}) {
        arm.j1->setContinuous(c.continuous);
        const State start = arm.state(3.0, 0, 0);
        const State end = arm.state(-3.0, 0, 0);
        State out = arm.state(0, 0, 0);
        jointInterpolation(out, start, end, 0.5);
        const double value = out.jointPosition(arm.j1, 0);
        if (c.continuous)
            EXPECT_NEAR(std::abs(value), pi, 1e-12);
        else
            EXPECT_NEAR(value, c.expected, 1e-12);
    }
}

TEST_F(InterpolationTest, jointInterpolationBlendsEveryJointAndRecomputesPoses)
{
    const State start = arm.state(0.2, 0.4, -0.6, 0.0);
    const State end = arm.state(0.6, -0.4, 0.2, 100.0);
    State out = arm.state(0, 0, 0);
    jointInterpolation(out, start, end, 0.25);
    // A quarter of the way: j1 is 0.2 + 0.25 * 0.4 = 0.3 and the slide is 0.25 * 100 = 25.
    // Comparing tool positions afterwards shows that the link poses were updated too, not just the
    // joint values.
    EXPECT_NEAR(out.jointPosition(arm.j1, 0), 0.3, 1e-12);
    EXPECT_NEAR(out.jointPosition(arm.j2, 0), 0.2, 1e-12);
    EXPECT_NEAR(out.jointPosition(arm.j3, 0), -0.4, 1e-12);
    EXPECT_NEAR(out.jointPosition(arm.slide, 0), 25.0, 1e-12);
    const State expected = arm.state(0.3, 0.2, -0.4, 25.0);
    EXPECT_TRUE(toolPosition(arm, out).isApprox(toolPosition(arm, expected), 1e-12));
}

TEST_F(InterpolationTest, disabledLinksFollowTheRuleOfEachInterpolation)
{
    State start = arm.toolAt(500, 100, 0, 0);
    State end = arm.toolAt(500, -100, 0.3, 0);
    start.setLinkDisabled(arm.link1, true);
    start.setLinkDisabled(arm.link2, true);
    end.setLinkDisabled(arm.link2, true);
    end.setLinkDisabled(arm.table, true);
    // Start disables link1 and link2, end disables link2 and the table. Joint and linear
    // interpolation keep the links disabled in both states, so just link2; circular interpolation
    // takes over the end state's set, link2 and the table.
    const std::set<const Link*> both{arm.link2};

    State out = arm.state(0, 0, 0);
    jointInterpolation(out, start, end, 0.5);
    EXPECT_EQ(out.disabledLinks, both);

    out = arm.state(0, 0, 0);
    ASSERT_TRUE(linearInterpolation(out, start, end, 0.5, arm.group, arm.tool, nullptr));
    EXPECT_EQ(out.disabledLinks, both);

    out = arm.state(0, 0, 0);
    ASSERT_TRUE(circularInterpolation(out, start, end, Eigen::Vector3d(400, 0, 0), 0.5, arm.group, arm.tool, nullptr));
    EXPECT_EQ(out.disabledLinks, end.disabledLinks);
}

TEST_F(InterpolationTest, anOutStateThatIsAlsoAnInputGivesTheSameResult)
{
    const State start = arm.toolAt(500, 100, 0, 0);
    const State end = arm.toolAt(500, -200, 0.5, 0);
    State separate = arm.state(0, 0, 0);
    ASSERT_TRUE(linearInterpolation(separate, start, end, 0.3, arm.group, arm.tool, nullptr));
    // Here the out state is also the start, and further down also the end. An interpolation that
    // writes its joint blend into out must have read what it needs from both inputs first, or it
    // would aim at poses from the half-written state.
    State aliased = start;
    ASSERT_TRUE(linearInterpolation(aliased, aliased, end, 0.3, arm.group, arm.tool, nullptr));
    EXPECT_TRUE(aliased.positions.isApprox(separate.positions, 1e-12));

    ASSERT_TRUE(
        circularInterpolation(separate, start, end, Eigen::Vector3d(400, 0, 0), 0.3, arm.group, arm.tool, nullptr));
    aliased = end;
    ASSERT_TRUE(
        circularInterpolation(aliased, start, aliased, Eigen::Vector3d(400, 0, 0), 0.3, arm.group, arm.tool, nullptr));
    EXPECT_TRUE(aliased.positions.isApprox(separate.positions, 1e-12));
}

// --- linear interpolation

TEST_F(InterpolationTest, linearInterpolationMovesTheEndEffectorOnTheStraightLine)
{
    const State start = arm.toolAt(500, 100, 0, 0);
    const State end = arm.toolAt(500, -200, 0.5, 0);
    const Eigen::Vector3d p0 = toolPosition(arm, start);
    const Eigen::Vector3d p1 = toolPosition(arm, end);
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        State out = arm.state(0, 0, 0);
        ASSERT_TRUE(linearInterpolation(out, start, end, t, arm.group, arm.tool, nullptr)) << "t = " << t;
        EXPECT_TRUE(toolPosition(arm, out).isApprox(p0 + t * (p1 - p0), 1e-9)) << "t = " << t;
        EXPECT_NEAR(yaw(out.linkTransform(arm.tool)), 0.5 * t, 1e-9) << "t = " << t;
    }
}

TEST_F(InterpolationTest, linearInterpolationWithoutEndEffectorUsesTheSolversTipLink)
{
    // Both ends have the same tool yaw, so link3 keeps a fixed offset from the tool and its
    // midpoint can be checked without accounting for any turn.
    const State start = arm.toolAt(500, 100, 0, 0);
    const State end = arm.toolAt(500, -200, 0, 0);
    State out = arm.state(0, 0, 0);
    ASSERT_TRUE(linearInterpolation(out, start, end, 0.5, arm.group, nullptr, nullptr));
    const Eigen::Vector3d mid =
        0.5 * (start.linkTransform(arm.link3).translation() + end.linkTransform(arm.link3).translation());
    EXPECT_TRUE(out.linkTransform(arm.link3).translation().isApprox(mid, 1e-9));
}

TEST_F(InterpolationTest, linearInterpolationRelativeToAMovingReferenceFollowsThatLink)
{
    // The platter turns from 0 to 0.4 rad while the tool moves; at t = 0.5 the
    // tool sits at the midpoint of its poses relative to the platter, placed
    // where joint interpolation puts the platter.
    const State start = arm.toolAt(500, 100, 0, 0, 0.0, 0.0);
    const State end = arm.toolAt(500, -100, 0.3, 0, 0.0, 0.4);
    const Eigen::Isometry3d rel0 = start.linkTransform(arm.platter).inverse() * start.linkTransform(arm.tool);
    const Eigen::Isometry3d rel1 = end.linkTransform(arm.platter).inverse() * end.linkTransform(arm.tool);

    State out = arm.state(0, 0, 0);
    ASSERT_TRUE(linearInterpolation(out, start, end, 0.5, arm.group, arm.tool, arm.platter));
    EXPECT_NEAR(out.jointPosition(arm.turn, 0), 0.2, 1e-12);
    const Eigen::Isometry3d expected = out.linkTransform(arm.platter) * interpolatePose(rel0, rel1, 0.5, false);
    EXPECT_TRUE(out.linkTransform(arm.tool).isApprox(expected, 1e-9));
    // Not what the world frame would give.
    const Eigen::Vector3d worldMid = 0.5 * (toolPosition(arm, start) + toolPosition(arm, end));
    // With the platter turning about the world origin, the tool ends up near (470, 0), while the
    // midpoint in the world frame is (500, 0). The gap of about 30 is far above the bound of 1.
    EXPECT_GT((toolPosition(arm, out) - worldMid).norm(), 1.0);
}

TEST_F(InterpolationTest, linearInterpolationAcrossSolverBranchesFailsSilentlyAndLeavesOutAlone)
{
    const State start = arm.toolAt(500, 100, 0, 0);
    // The last argument puts the end state on the solver's other branch, so no continuous tool
    // motion joins the two. Unlike a missing solution part-way, this leaves not even the joint
    // blend in out.
    const State end = arm.toolAt(500, -100, 0, 1);
    const State sentinel = arm.state(0.1, 0.2, 0.3);
    State out = sentinel;
    // googletest allows one stderr capture at a time, so each one is read back, which also ends
    // it, before the next begins.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(linearInterpolation(out, start, end, 0.5, arm.group, arm.tool, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(out.positions == sentinel.positions);
}

TEST_F(InterpolationTest, linearInterpolationFailuresReportAndLeaveTheDocumentedState)
{
    const State start = arm.toolAt(500, 100, 0, 0);
    const State end = arm.toolAt(500, -100, 0, 0);
    State jointMid = arm.state(0, 0, 0);
    jointInterpolation(jointMid, start, end, 0.5);
    const State sentinel = arm.state(0.1, 0.2, 0.3);

    PlanarArm bare(false);
    // A solver over a group without joints has no tip link.
    JointGroup empty("empty");
    empty.setKinematics(std::make_unique<PlanarKinematics>(&empty));

    struct Case
    {
        const char* name;
        const JointGroup* group;
        std::string message;
        // True when the call must give up before writing anything. The missing end effector is
        // noticed only after the joint blend is in out, so that case expects the blend instead of
        // the sentinel.
        bool untouched;
    };
    const Case cases[] = {
        {"no group", nullptr, "No robot given for linear interpolation\n", true},
        {"no solver", bare.group, "No IK solver for linear interpolation\n", true},
        {"no end effector", &empty, "No end-effector link for linear interpolation\n", false},
    };
    for (const Case& c : cases) {
        State out = sentinel;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(linearInterpolation(out, start, end, 0.5, c.group, nullptr, nullptr)) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
        EXPECT_TRUE(out.positions == (c.untouched ? sentinel : jointMid).positions) << c.name;
    }

    // No solution part-way (the target at t = 0.5 lies at y = -30): the
    // joint-space blend stays, silently.
    const State a = arm.toolAt(500, -100, 0, 0);
    const State b = arm.toolAt(500, 40, 0, 0);
    // The target y is -100 + 0.5 * 140 = -30, inside the band, while the end points at -100 and 40
    // lie outside it. The failure therefore comes from the point in between.
    arm.solver->rejectBand = {-50.0, 0.0};
    State out = sentinel;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(linearInterpolation(out, a, b, 0.5, arm.group, arm.tool, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    State blend = arm.state(0, 0, 0);
    jointInterpolation(blend, a, b, 0.5);
    EXPECT_TRUE(out.positions == blend.positions);
}

TEST(InterpolationWithSixAxisSolverTest, linearAndCircularMotionsKeepTheFlangeOnThePath)
{
    // A six-axis arm with a spherical wrist, solved by the library's own solver.
    World world("six");
    struct JointDef
    {
        const char* name;
        Eigen::Vector3d offset;
        Eigen::Vector3d axis;
    };
    // Each offset is given in the frame of the link before it, as the loop below hangs every joint
    // on the previous joint's child link.
    const JointDef joints[] = {
        {"j1", {0, 0, 0}, Eigen::Vector3d::UnitZ()},   {"j2", {150, 0, 445}, Eigen::Vector3d::UnitY()},
        {"j3", {0, 0, 700}, Eigen::Vector3d::UnitY()}, {"j4", {313, 0, 115}, Eigen::Vector3d::UnitX()},
        {"j5", {482, 0, 0}, Eigen::Vector3d::UnitY()}, {"j6", {85, 0, 0}, Eigen::Vector3d::UnitX()},
    };
    JointGroup* group = world.addGroup(std::make_unique<JointGroup>("manipulator"));
    Link* parent = world.rootLink;
    for (const JointDef& def : joints) {
        Link* child = world.addLink(std::make_unique<Link>(std::string(def.name) + "_link"));
        auto joint = std::make_unique<RevoluteJoint>(def.name);
        joint->axis = def.axis;
        joint->origin = Eigen::Translation3d(def.offset);
        joint->setParentLink(parent);
        joint->setChildLink(child);
        group->addJoint(world.addJoint(std::move(joint)));
        parent = child;
    }
    const Link* flange = parent;
    // Whatever setting up the solver prints is captured and dropped to keep the test output quiet.
    testing::internal::CaptureStdout();
    group->setKinematics(std::make_unique<SixDofKinematics>(group));
    testing::internal::GetCapturedStdout();

    State start(&world);
    Eigen::VectorXd q(6);
    // The fifth angle is 0.7 and not 0: at 0 the axes of j4 and j6 fall on one line, and their
    // separate angles are no longer determined by the flange pose.
    q << 0.1, 0.2, -0.3, 0.4, 0.7, -0.2;
    start.setGroupPositions(group, q);
    // Only the position is shifted, so start and end share one orientation, and the straight
    // motion must hold it at every t.
    Eigen::Isometry3d goal = start.linkTransform(flange);
    goal.translation() += Eigen::Vector3d(0, 150, -100);
    State end = start;
    ASSERT_TRUE(end.setFromInverseKinematics(group, flange, goal));

    const Eigen::Vector3d p0 = start.linkTransform(flange).translation();
    const Eigen::Vector3d p1 = end.linkTransform(flange).translation();
    for (double t : {0.25, 0.5, 0.75}) {
        State out = start;
        ASSERT_TRUE(linearInterpolation(out, start, end, t, group, nullptr, nullptr)) << "t = " << t;
        EXPECT_TRUE(out.linkTransform(flange).translation().isApprox(p0 + t * (p1 - p0), 1e-6)) << "t = " << t;
        EXPECT_TRUE(out.linkTransform(flange).linear().isApprox(start.linkTransform(flange).linear(), 1e-9));

        // The centre is not equally far from both ends. The shift between them is (0, 150, -100),
        // which puts p0 at (0, -75, 100) and p1 at (0, 75, 0) from the centre, so the radii are
        // 125 and 75. The arc keeps the start radius, hence the comparison with p0.
        const Eigen::Vector3d centre = 0.5 * (p0 + p1) + Eigen::Vector3d(0, 0, -50);
        ASSERT_TRUE(circularInterpolation(out, start, end, centre, t, group, nullptr, nullptr)) << "t = " << t;
        EXPECT_NEAR((out.linkTransform(flange).translation() - centre).norm(), (p0 - centre).norm(), 1e-6);
    }
}

// --- circular interpolation

TEST_F(InterpolationTest, circularInterpolationFollowsTheShorterArcAtTheStartRadius)
{
    // Seen from the centre, start lies at (150, 0) and end at (0, 150): a radius of 150 and a
    // quarter turn, against three quarters the other way round. At t = 0.5 the tool is at 45
    // degrees, about (506, 106) in the world.
    const Eigen::Vector3d centre(400, 0, 0);
    const State start = arm.toolAt(550, 0, 0, 0);
    const State end = arm.toolAt(400, 150, 0, 0);
    for (double t : {0.0, 0.25, 0.5, 0.75, 1.0}) {
        State out = arm.state(0, 0, 0);
        ASSERT_TRUE(circularInterpolation(out, start, end, centre, t, arm.group, arm.tool, nullptr)) << t;
        const Eigen::Vector3d p = toolPosition(arm, out) - centre;
        EXPECT_NEAR(p.norm(), 150.0, 1e-9) << "t = " << t;
        EXPECT_NEAR(std::atan2(p.y(), p.x()), t * pi / 2, 1e-9) << "t = " << t;
        EXPECT_NEAR(yaw(out.linkTransform(arm.tool)), 0.0, 1e-9) << "t = " << t;
    }
}

TEST_F(InterpolationTest, circularInterpolationEdgeGeometries)
{
    const Eigen::Vector3d centre(400, 0, 0);
    const State start = arm.toolAt(550, 0, 0, 0);

    // Half circle: some plane through the centre, always at radius 150.
    const State opposite = arm.toolAt(250, 0, 0, 0);
    for (double t : {0.25, 0.5, 0.75}) {
        State out = arm.state(0, 0, 0);
        ASSERT_TRUE(circularInterpolation(out, start, opposite, centre, t, arm.group, arm.tool, nullptr));
        EXPECT_NEAR((toolPosition(arm, out) - centre).norm(), 150.0, 1e-9) << "t = " << t;
    }

    // An end point nearer the centre only gives the direction: the arc ends at
    // the start radius.
    const State nearer = arm.toolAt(400, 100, 0, 0);
    State out = arm.state(0, 0, 0);
    ASSERT_TRUE(circularInterpolation(out, start, nearer, centre, 1.0, arm.group, arm.tool, nullptr));
    EXPECT_TRUE(toolPosition(arm, out).isApprox(Eigen::Vector3d(400, 150, 0), 1e-9));

    // Centre on the start point: the position stays there, the orientation turns.
    const State turned = arm.toolAt(400, 150, 0.4, 0);
    // With a radius of zero there is no direction to turn from, so the end position has no effect.
    // The yaw still blends from 0 to 0.4, for example 0.12 at t = 0.3.
    for (double t : {0.3, 0.7}) {
        ASSERT_TRUE(
            circularInterpolation(out, start, turned, Eigen::Vector3d(550, 0, 0), t, arm.group, arm.tool, nullptr));
        EXPECT_TRUE(toolPosition(arm, out).isApprox(Eigen::Vector3d(550, 0, 0), 1e-9)) << "t = " << t;
        EXPECT_NEAR(yaw(out.linkTransform(arm.tool)), 0.4 * t, 1e-9) << "t = " << t;
    }
}

TEST_F(InterpolationTest, circularInterpolationWithAReferenceLinkTurnsTheArcWithIt)
{
    // Centre given in the platter frame; the platter turns by 0.2 rad. At t = 0.5
    // the arc point relative to the platter is at 45 degrees, seen turned by 0.1.
    const Eigen::Vector3d centre(400, 0, 0);
    const State start = arm.toolAt(550, 0, 0, 0, 0.0, 0.0);
    const Eigen::Isometry3d turn = Eigen::Isometry3d(Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitZ()));
    // The end pose is built from the platter's final angle: relative to the platter it is (400,
    // 150) with yaw 0, because the tool's 0.2 cancels the platter's 0.2. In the platter frame the
    // motion is thus a plain quarter arc.
    const Eigen::Vector3d endWorld = turn * Eigen::Vector3d(400, 150, 0);
    const State end = arm.toolAt(endWorld.x(), endWorld.y(), 0.2, 0, 0.0, 0.2);
    State out = arm.state(0, 0, 0);
    ASSERT_TRUE(circularInterpolation(out, start, end, centre, 0.5, arm.group, arm.tool, arm.platter));
    // First the arc point in the platter frame, then the platter's own turn, which is halfway at
    // 0.1 rad.
    const Eigen::Vector3d local = centre + 150.0 * Eigen::Vector3d(std::cos(pi / 4), std::sin(pi / 4), 0);
    const Eigen::Vector3d expected = Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitZ()) * local;
    EXPECT_TRUE(toolPosition(arm, out).isApprox(expected, 1e-9));
}

TEST_F(InterpolationTest, circularInterpolationFailuresLeaveTheJointBlend)
{
    State start = arm.toolAt(550, 0, 0, 0);
    State end = arm.toolAt(400, 150, 0, 0);
    start.setLinkDisabled(arm.link1, true);
    end.setLinkDisabled(arm.link2, true);
    State jointMid = arm.state(0, 0, 0);
    jointInterpolation(jointMid, start, end, 0.5);

    PlanarArm bare(false);
    JointGroup empty("empty");
    empty.setKinematics(std::make_unique<PlanarKinematics>(&empty));

    struct Case
    {
        const char* name;
        const JointGroup* group;
        std::string message;
        // The expected sets reveal the order of steps. Joint blending comes first and keeps only
        // links disabled in both states, here none; a missing group stops the call at that point.
        // With a group, the end state's set, link2, is taken over before the solver and the end
        // effector are checked. Unlike the linear case, all three failures leave the joint blend.
        std::set<const Link*> disabled;
    };
    const Case cases[] = {
        {"no group", nullptr, "No robot given for circular interpolation\n", {}},
        {"no solver", bare.group, "No IK solver for circular interpolation\n", {arm.link2}},
        {"no end effector", &empty, "No end-effector link for circular interpolation\n", {arm.link2}},
    };
    for (const Case& c : cases) {
        State out = arm.state(0.1, 0.2, 0.3);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(circularInterpolation(out, start, end, Eigen::Vector3d(400, 0, 0), 0.5, c.group, nullptr, nullptr))
            << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message) << c.name;
        EXPECT_TRUE(out.positions == jointMid.positions) << c.name;
        EXPECT_EQ(out.disabledLinks, c.disabled) << c.name;
    }

    // The arc point at t = 0.5 lies at y = 106.
    arm.solver->rejectBand = {50.0, 120.0};
    State out = arm.state(0.1, 0.2, 0.3);
    EXPECT_FALSE(circularInterpolation(out, start, end, Eigen::Vector3d(400, 0, 0), 0.5, arm.group, arm.tool, nullptr));
    EXPECT_TRUE(out.positions == jointMid.positions);
    EXPECT_EQ(out.disabledLinks, end.disabledLinks);
}

// --- measures

TEST_F(InterpolationTest, minimumDurationIsTheSlowestJointsTime)
{
    const State a = arm.state(0, 0, 0);
    EXPECT_EQ(minimumDuration(a, a), 0.0);

    arm.j1->maxVelocity = 0.5;
    arm.slide->maxVelocity = 100.0;
    // Each joint needs its distance divided by its maximum velocity, and the largest time counts:
    // j1 takes 1.0 / 0.5 = 2. A slide move of 300 at 100 takes 3 and decides the result, while a
    // move of 100 takes 1 and does not.
    EXPECT_DOUBLE_EQ(minimumDuration(a, arm.state(1.0, 0, 0)), 2.0);
    EXPECT_DOUBLE_EQ(minimumDuration(a, arm.state(1.0, 0, 0, 300.0)), 3.0);
    EXPECT_DOUBLE_EQ(minimumDuration(a, arm.state(1.0, 0, 0, 100.0)), 2.0);

    // A zero limit gives infinity only if the joint moves. When j2 stands still it must not count
    // at all, since 0 / 0 would be NaN; j1 then decides with 0.5 / 0.5 = 1.
    arm.j2->maxVelocity = 0.0;
    EXPECT_EQ(minimumDuration(a, arm.state(0, 0.1, 0)), std::numeric_limits<double>::infinity());
    EXPECT_EQ(minimumDuration(a, arm.state(0.5, 0, 0)), 1.0);
}

TEST_F(InterpolationTest, pathMinimumDurationFindsThePeakSpeedAlongThePath)
{
    arm.j1->maxVelocity = 2.0;
    arm.j2->maxVelocity = 0.5;
    // j3 stands still in all but one of the cases, so its zero limit must not affect their
    // results.
    arm.j3->maxVelocity = 0.0;
    const State start = arm.state(0, 0, 0);
    struct Case
    {
        const char* name;
        std::function<bool(State&, double)> path;
        // Empty when no duration exists, because the path reports failure or has a jump. Infinity
        // is a real result and means that a joint would have to move but may not.
        std::optional<double> expected;
    };
    const Case cases[] = {
        // j1 peaks at 0.3 * 40 rad per path at s = 0.5; j2 at 0.2 * 2 pi.
        {"a narrow bump",
         [&](State& out, double s) {
             // The slope of atan(40 * (s - 0.5)) is 40 at the middle and falls off quickly on both
             // sides, so coarse sampling would miss the peak. j1 needs 0.3 * 40 / 2 = 6 and j2
             // only about 2.51, which makes 6 the answer.
             out.setPositions(arm.state(0.3 * std::atan(40.0 * (s - 0.5)), 0.2 * std::sin(2 * pi * s), 0).positions);
             return true;
         },
         std::max(0.3 * 40.0 / 2.0, 0.2 * 2 * pi / 0.5)},
        {"no motion",
         [&](State& out, double) {
             out = start;
             return true;
         },
         0.0},
        {"a joint at zero maximum velocity that moves",
         [&](State& out, double s) {
             out.setPositions(arm.state(0, 0, s).positions);
             return true;
         },
         std::numeric_limits<double>::infinity()},
        {"a path that fails part-way",
         [&](State& out, double s) {
             out = start;
             return s < 0.7;
         },
         std::nullopt},
        {"a path that jumps",
         [&](State& out, double s) {
             // j1 leaps by 1 rad at s = 0.4, and finer steps only raise the measured speed. The
             // result must be empty, not some number that depends on the step size.
             out.setPositions(arm.state(s < 0.4 ? 0.0 : 1.0, 0, 0).positions);
             return true;
         },
         std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> duration = pathMinimumDuration(start, c.path);
        ASSERT_EQ(duration.has_value(), c.expected.has_value()) << c.name;
        if (!c.expected)
            continue;
        // The difference of two infinities is NaN, so the infinite case is compared for equality.
        // For the expected 0 the relative tolerance is 0 too, which demands an exact match.
        if (std::isfinite(*c.expected))
            EXPECT_NEAR(*duration, *c.expected, 2e-3 * *c.expected) << c.name;
        else
            EXPECT_EQ(*duration, *c.expected) << c.name;
    }
}

// The measure is the straight distance between a link's two positions, not the way it travels: for
// a quarter turn at radius 800 that is 800 * sqrt(2), about 1131, and not the arc of about 1257.
TEST_F(InterpolationTest, maxLinkDisplacementIsTheFarthestMovingLink)
{
    const State a = arm.state(0, 0, 0);
    EXPECT_EQ(maxLinkDisplacement(a, a), 0.0);
    // Turning j1 by a quarter turn moves the tool (at 800 from the axis) farthest.
    EXPECT_NEAR(maxLinkDisplacement(a, arm.state(pi / 2, 0, 0)), 800.0 * std::sqrt(2.0), 1e-9);
}

TEST_F(InterpolationTest, linkPathLengthMeasuresStraightAndCurvedPaths)
{
    // The table slides on a straight line: one chord.
    EXPECT_NEAR(linkPathLength(arm.state(0, 0, 0, 0), arm.state(0, 0, 0, 250), arm.table, 0.01), 250.0, 1e-9);
    // The tool on a quarter circle of radius 800.
    const double arc = linkPathLength(arm.state(0, 0, 0), arm.state(pi / 2, 0, 0), arm.tool, 0.001);
    // The length is a sum of chords, which approaches the arc of about 1256.6 from below, so it
    // may fall slightly short but never exceed it.
    EXPECT_NEAR(arc, 800.0 * pi / 2, 0.01);
    EXPECT_LE(arc, 800.0 * pi / 2);
    EXPECT_EQ(linkPathLength(arm.state(0, 0, 0), arm.state(1, 0, 0), nullptr, 0.01), 0.0);
}

TEST_F(InterpolationTest, linkPathLengthEndsForEveryTolerance)
{
    const State a = arm.state(0, 0, 0);
    const State b = arm.state(pi / 2, 0, 0);
    // No curved piece has an error of zero or less, so the tolerance alone would never stop the
    // splitting. The call must still end, with a length close to the true arc.
    for (double tolerance : {0.0, -1.0}) {
        const double length = linkPathLength(a, b, arm.tool, tolerance);
        EXPECT_NEAR(length, 800.0 * pi / 2, 1e-3) << "tolerance " << tolerance;
    }
    // Nothing exceeds a NaN tolerance: the single chord.
    EXPECT_NEAR(linkPathLength(a, b, arm.tool, std::numeric_limits<double>::quiet_NaN()), 800.0 * std::sqrt(2.0), 1e-9);
    State broken = b;
    // The NaN spreads to the tool's position and the measured length. Comparisons with NaN are
    // false, so a loop that waits for the error to become small enough would not finish; the call
    // has to return NaN instead.
    broken.positions[arm.j2->firstVariableIndex] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(linkPathLength(a, broken, arm.tool, 0.0)));
}

} // namespace
} // namespace rm
