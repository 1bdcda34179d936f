/*
 * Checks joints of each kind on their own, with no World or State around them. The numeric tests
 * build a joint on the stack, set its limits, axis or continuous flag, and compare distances,
 * interpolated values, transforms and samples with values worked out by hand. Values for a
 * one-variable joint travel as vectors of length one, while fixed joints take empty vectors. The
 * wiring tests look at both ends of a relation, because one setter call on a joint also has to
 * maintain the entry in the leader or link it names.
 */
#include "rm/model/joint.h"

#include "rm/model/link.h"
#include "test_robot.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numbers>

namespace rm {
namespace {

using std::numbers::pi;

Eigen::VectorXd v(double x)
{
    return Eigen::VectorXd::Constant(1, x);
}

TEST(JointTest, newJointsHaveTheirKindsDefaults)
{
    RevoluteJoint revolute("r");
    EXPECT_EQ(revolute.lowerLimits, v(-pi));
    EXPECT_EQ(revolute.upperLimits, v(pi));
    EXPECT_EQ(revolute.axis, Eigen::Vector3d::UnitZ());
    EXPECT_FALSE(revolute.isContinuous());
    EXPECT_EQ(revolute.maxVelocity, 1.7976931348623157e308);
    // A joint that belongs to no world holds -1, since 0 would be a valid index.
    EXPECT_EQ(revolute.firstVariableIndex, -1);
    EXPECT_TRUE(revolute.origin.isApprox(Eigen::Isometry3d::Identity()));
    EXPECT_TRUE(revolute.isActive());
    EXPECT_TRUE(revolute.isRevolute());
    EXPECT_DOUBLE_EQ(revolute.extent(), 2 * pi);

    PrismaticJoint prismatic("p");
    EXPECT_EQ(prismatic.lowerLimits, v(-DBL_MAX));
    EXPECT_EQ(prismatic.upperLimits, v(DBL_MAX));
    // DBL_MAX - (-DBL_MAX) overflows to infinity, so code that scales by the extent must allow for
    // an infinite width.
    EXPECT_TRUE(std::isinf(prismatic.extent()));
    EXPECT_TRUE(prismatic.isPrismatic());

    FixedJoint fixed("f");
    EXPECT_EQ(fixed.variableCount(), 0u);
    EXPECT_EQ(fixed.lowerLimits.size(), 0);
    EXPECT_FALSE(fixed.isActive());
    EXPECT_TRUE(fixed.withinLimits(Eigen::VectorXd()));
}

TEST(JointTest, revoluteDistanceWrapsOnlyWhenContinuous)
{
    struct Case
    {
        double a, b;
        bool continuous;
        double expected;
    };
    // The plain gap between 3 and -3 is 6, but across the seam at pi it is 2 * pi - 6, about
    // 0.283. A gap of 7 is more than one turn, so wrapping leaves 7 - 2 * pi, about 0.717.
    const Case cases[] = {
        {3.0, -3.0, false, 6.0},
        {3.0, -3.0, true, 2 * pi - 6.0},
        {0.0, 7.0, true, 7.0 - 2 * pi},
        {0.0, 7.0, false, 7.0},
    };
    for (const Case& c : cases) {
        RevoluteJoint joint("r");
        joint.setContinuous(c.continuous);
        EXPECT_NEAR(joint.distance(v(c.a), v(c.b)), c.expected, 1e-12) << c.a << " " << c.b << " " << c.continuous;
    }
}

TEST(JointTest, revoluteInterpolationTakesTheShortWayWhenContinuous)
{
    struct Case
    {
        double from, to, t;
        bool continuous;
        double expected;
    };
    // Halfway from 3 to -3 the short way is 3 + 0.1416 = pi, which is expected as -pi. From -pi/2
    // to pi/2 both ways are equally long, and the tie goes downwards to -pi instead of through 0.
    // With t = 2 the result is 2, so t is not clamped to 1.
    const Case cases[] = {
        {3.0, -3.0, 0.5, true, -pi}, {3.0, -3.0, 0.5, false, 0.0},  {-pi / 2, pi / 2, 0.5, true, -pi},
        {0.0, 1.0, 2.0, true, 2.0},  {0.0, 1.0, 0.25, false, 0.25},
    };
    for (const Case& c : cases) {
        RevoluteJoint joint("r");
        joint.setContinuous(c.continuous);
        Eigen::VectorXd out(1);
        joint.interpolate(v(c.from), v(c.to), c.t, out);
        EXPECT_NEAR(out[0], c.expected, 1e-12) << c.from << " -> " << c.to;
    }
}

TEST(JointTest, motionTransforms)
{
    PrismaticJoint prismatic("p");
    prismatic.axis = Eigen::Vector3d::UnitX();
    const Eigen::Isometry3d shift = prismatic.transform(v(0.5));
    EXPECT_TRUE(shift.translation().isApprox(Eigen::Vector3d(0.5, 0, 0)));
    EXPECT_TRUE(shift.linear().isIdentity());

    RevoluteJoint revolute("r");
    const Eigen::Isometry3d turn = revolute.transform(v(pi / 2));
    // A quarter turn about the default z axis takes +x to +y, which pins the sign of rotation.
    EXPECT_TRUE((turn * Eigen::Vector3d::UnitX()).isApprox(Eigen::Vector3d::UnitY()));
    EXPECT_TRUE(turn.translation().isZero());

    revolute.axis = Eigen::Vector3d(1, 1, 1).normalized();
    const Eigen::Matrix3d expected = Eigen::AngleAxisd(0.7, revolute.axis).toRotationMatrix();
    EXPECT_TRUE(revolute.transform(v(0.7)).linear().isApprox(expected, 1e-12));

    FixedJoint fixed("f");
    EXPECT_TRUE(fixed.transform(Eigen::VectorXd()).isApprox(Eigen::Isometry3d::Identity()));
}

TEST(JointTest, limitsAreInclusiveAndNaNPasses)
{
    RevoluteJoint joint("r");
    joint.setLimits(v(-1.0), v(1.0));
    EXPECT_TRUE(joint.withinLimits(v(1.0)));
    EXPECT_TRUE(joint.withinLimits(v(-1.0)));
    // NaN compares false with both bounds, so it passes a check that looks for values outside
    // them. Callers can't use withinLimits to catch NaN.
    EXPECT_TRUE(joint.withinLimits(v(std::nan(""))));
    // The very next double above 1.0 must fail: the limits have no tolerance.
    EXPECT_FALSE(joint.withinLimits(v(std::nextafter(1.0, 2.0))));
    EXPECT_EQ(joint.limits(0), std::make_pair(-1.0, 1.0));
    EXPECT_DOUBLE_EQ(joint.variableExtent(0), 2.0);
}

TEST(JointTest, samplingStaysWithinLimits)
{
    std::mt19937 engine(7);
    RevoluteJoint joint("r");
    Eigen::VectorXd out(1);
    for (int i = 0; i < 2000; ++i) {
        // The window 3.0 ± 0.5 reaches 3.5, beyond the upper limit, so samples must come from 2.5
        // up to pi.
        joint.sampleNear(engine, out, v(3.0), 0.5);
        EXPECT_GE(out[0], 2.5);
        EXPECT_LT(out[0], pi);
        joint.sampleUniform(engine, out);
        EXPECT_GE(out[0], -pi);
        EXPECT_LE(out[0], pi);
    }
}

TEST(JointTest, samplingAJointWithTheWholeDoubleRangeGivesFiniteValues)
{
    std::mt19937 engine(11);
    PrismaticJoint joint("p");
    Eigen::VectorXd out(1);
    bool positive = false;
    bool negative = false;
    for (int i = 0; i < 200; ++i) {
        // The width of this range overflows to infinity, so scaling a random fraction by it would
        // not give a finite value.
        joint.sampleUniform(engine, out);
        ASSERT_TRUE(std::isfinite(out[0]));
        positive = positive || out[0] > 0;
        negative = negative || out[0] < 0;
    }
    EXPECT_TRUE(positive);
    EXPECT_TRUE(negative);
    // Adding 1.0 to ±DBL_MAX rounds back to ±DBL_MAX, so this window has an overflowing width too.
    joint.sampleNear(engine, out, v(1.0), DBL_MAX);
    EXPECT_TRUE(std::isfinite(out[0]));
}

TEST(JointTest, mimicRecordsRegisterAndUnregister)
{
    RevoluteJoint leader("leader");
    RevoluteJoint follower("follower");
    follower.setMimic(&leader, 2.0, 0.1);
    EXPECT_FALSE(follower.isActive());
    ASSERT_NE(follower.mimic, nullptr);
    EXPECT_EQ(follower.mimic->joint, &leader);
    EXPECT_EQ(follower.mimic->multiplier, 2.0);
    EXPECT_EQ(follower.mimic->offset, 0.1);
    EXPECT_EQ(follower.mimic->expression, nullptr);
    EXPECT_EQ(leader.mimickingJoints, (std::vector<Joint*>{&follower}));
    follower.clearMimic();
    EXPECT_EQ(follower.mimic, nullptr);
    EXPECT_TRUE(leader.mimickingJoints.empty());
    EXPECT_TRUE(follower.isActive());
    // Clearing a joint that has no mimic must be accepted.
    follower.clearMimic();

    test::setMimic(&follower, {{"a", &leader}, {"b", &leader}}, "a + b");
    EXPECT_EQ(follower.mimic->joint, nullptr);
    ASSERT_NE(follower.mimic->expression, nullptr);
    // A leader bound to two names is registered once per name, so clearing has to remove both
    // entries.
    EXPECT_EQ(leader.mimickingJoints, (std::vector<Joint*>{&follower, &follower}));
    follower.clearMimic();
    EXPECT_TRUE(leader.mimickingJoints.empty());
}

TEST(JointTest, childLinkIsTakenFromItsPreviousParentJoint)
{
    Link parent("parent");
    Link child("child");
    FixedJoint first("first");
    FixedJoint second("second");
    first.setChildLink(&child);
    // A link has one parentJoint, so second takes the child over and first must let go of it.
    second.setChildLink(&child);
    EXPECT_EQ(first.childLink, nullptr);
    EXPECT_EQ(child.parentJoint, &second);

    FixedJoint third("third");
    first.setParentLink(&parent);
    second.setParentLink(&parent);
    third.setParentLink(&parent);
    // Detaching the middle joint must keep the order of the others.
    second.setParentLink(nullptr);
    EXPECT_EQ(parent.childJoints, (std::vector<Joint*>{&first, &third}));
    EXPECT_EQ(second.parentLink, nullptr);
}

TEST(JointTest, fixedAndPrismaticDistances)
{
    FixedJoint fixed("f");
    EXPECT_EQ(fixed.distance(Eigen::VectorXd(), Eigen::VectorXd()), 0.0);
    PrismaticJoint prismatic("p");
    EXPECT_EQ(prismatic.distance(v(1.0), v(-2.0)), 3.0);
}

} // namespace
} // namespace rm
