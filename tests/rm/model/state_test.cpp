/*
 * Exercises State, which keeps the joint positions and link poses of a World. A write to a joint
 * has to store the position, pass it on to mimicking joints and bring the poses below up to date,
 * and the tests check each of these effects. ArmTest uses a small branched robot and compares
 * poses with a reference computed from the joints themselves; MimicTest covers followers,
 * expressions and cycles. A State is laid out for the structure its World had when it was built or
 * last updated, so after links or joints are added or removed, update() has to run before the new
 * layout is read.
 */
#include "rm/model/state.h"

#include "rm/expression/expression_error.h"
#include "rm/model/joint_group.h"
#include "test_robot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace rm {
namespace {

using test::addJoint;
using test::addLink;
using test::isApprox;
using test::translation;

using std::numbers::pi;

// Gives a turn without translation, so that it chains with translation() from the root outwards:
// the factor on the left is applied nearer the root.
Eigen::Isometry3d rotationZ(double angle)
{
    return Eigen::Isometry3d(Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()));
}

TEST(StateTest, robotWithOnlyItsRootLink)
{
    World world("empty");
    State state(&world);
    EXPECT_EQ(state.positions.size(), 0);
    // A new World already has its root link, so there is one transform even with no joints and no
    // positions.
    ASSERT_EQ(state.linkTransforms.size(), 1u);
    EXPECT_TRUE(isApprox(state.linkTransforms[0], Eigen::Isometry3d::Identity()));
    EXPECT_EQ(state.toolWheel, ToolWheel{});
    EXPECT_TRUE(state.disabledLinks.empty());
}

// root -j1(rev, origin +x)- a -j2(rev, origin +y)- b -tip(fixed, origin +z)- c
// root -side(prismatic along x)- s
class ArmTest : public ::testing::Test
{
protected:
    // Members are initialised in the order they are declared, so the world and links must come
    // before the joints that connect them. Joint order also fixes the position indices: j1 is 0,
    // j2 is 1 and side is 2, while the fixed tip takes none.
    World world{"arm"};
    Link* a = addLink(world, "a");
    Link* b = addLink(world, "b");
    Link* c = addLink(world, "c");
    Link* s = addLink(world, "s");
    RevoluteJoint* j1 = addJoint<RevoluteJoint>(world, "j1", world.rootLink, a, translation(1, 0, 0));
    RevoluteJoint* j2 = addJoint<RevoluteJoint>(world, "j2", a, b, translation(0, 1, 0));
    FixedJoint* tip = addJoint<FixedJoint>(world, "tip", b, c, translation(0, 0, 1));
    PrismaticJoint* side = addJoint<PrismaticJoint>(world, "side", world.rootLink, s);

    void SetUp() override
    {
        side->axis = Eigen::Vector3d::UnitX();
        // The default range of a prismatic joint spans all finite doubles; these limits keep
        // random positions of side small enough for comparing poses.
        side->setLimits(Eigen::VectorXd::Constant(1, -1.0), Eigen::VectorXd::Constant(1, 1.0));
    }

    // Reference forward kinematics through the joints' own transform().
    Eigen::Isometry3d expected(const State& state, const Link* link) const
    {
        // The recursion ends at a link without a parent joint, which therefore sits at identity.
        if (!link->parentJoint)
            return Eigen::Isometry3d::Identity();
        const Joint* joint = link->parentJoint;
        // The order of the product matters: the parent's pose, then the joint's fixed origin in
        // the parent's frame, then its motion. The poses stored in the state are not read, so a
        // wrong stored pose can't hide itself.
        return expected(state, joint->parentLink) * joint->origin * joint->transform(state.jointPositions(joint));
    }
};

TEST_F(ArmTest, settingAJointMovesOnlyTheLinksBelowIt)
{
    State state(&world);
    // side gets a non-zero value first, so that a later write to j1 that reset the other branch
    // would show.
    state.setJointPosition(side, 0, 0.25);
    const Eigen::Isometry3d sidePose = state.linkTransform(s);
    state.setJointPosition(j1, 0, 0.3);
    EXPECT_TRUE(isApprox(state.linkTransform(a), translation(1, 0, 0) * rotationZ(0.3)));
    EXPECT_TRUE(isApprox(state.linkTransform(c), expected(state, c)));
    EXPECT_TRUE(isApprox(state.linkTransform(s), sidePose));
    EXPECT_TRUE(isApprox(state.linkTransform(s), translation(0.25, 0, 0)));
    EXPECT_EQ(state.position(j1, 0), 0.3);
    EXPECT_EQ(state.jointPosition(j1, 0), 0.3);
}

TEST_F(ArmTest, fastPathMatchesTheJointTransformsForEveryAxis)
{
    // Signed coordinate axes allow shortcuts in the rotation product, and the oblique axis does
    // not. Each has to agree with Joint::transform(), including the direction of turn for the
    // negative axes.
    const Eigen::Vector3d axes[] = {Eigen::Vector3d::UnitX(),
                                    Eigen::Vector3d::UnitY(),
                                    Eigen::Vector3d::UnitZ(),
                                    -Eigen::Vector3d::UnitX(),
                                    -Eigen::Vector3d::UnitY(),
                                    -Eigen::Vector3d::UnitZ(),
                                    Eigen::Vector3d(1, 2, 3).normalized()};
    // Origins with a rotation of their own expose a wrong order of multiplication, which an
    // unrotated origin could hide.
    j1->origin = Eigen::Translation3d(0.1, 0.2, 0.3) * Eigen::AngleAxisd(0.4, Eigen::Vector3d(1, 1, 0).normalized());
    j2->origin = Eigen::Translation3d(-0.3, 0.2, 0.5) * Eigen::AngleAxisd(-1.1, Eigen::Vector3d::UnitX());
    for (const Eigen::Vector3d& axis : axes) {
        j1->axis = axis;
        j2->axis = axis;
        side->axis = axis;
        // The state is built after the axes are changed, so nothing worked out for the previous
        // axis can carry over.
        State state(&world);
        Eigen::VectorXd values(3);
        values << 0.7, -2.1, 0.4;
        state.setPositions(values);
        for (const auto& link : world.links)
            EXPECT_TRUE(isApprox(state.linkTransform(link.get()), expected(state, link.get()), 1e-12))
                << link->name << " axis " << axis.transpose();
    }
}

TEST_F(ArmTest, forwardKinematicsIsAccurateForAnyAngle)
{
    State state(&world);
    // The list mixes both zeros, a tiny angle and values up to 1e12. The loop adds multiples of
    // pi/4, where the choice of quadrant changes, and k * 251.3, which reaches about ±100520,
    // thousands of turns.
    std::vector<double> angles = {0.0, -0.0, 1e-300, 1e5, -1e5, 1e6, 3e7, -1e12};
    for (int k = -400; k <= 400; ++k) {
        angles.push_back(k * pi / 4);
        angles.push_back(k * 0.37);
        angles.push_back(k * 251.3);
    }
    for (double angle : angles) {
        state.setJointPosition(j1, 0, angle);
        const Eigen::Matrix3d expected = Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix();
        // The bound is about nine times the spacing of doubles just below 1, so losing digits
        // while reducing a large angle would fail. The origin of j1 has no rotation, so the linear
        // part of a is the turn alone.
        EXPECT_LE((state.linkTransform(a).linear() - expected).cwiseAbs().maxCoeff(), 1e-15) << angle;
    }
    // NaN must show up in the pose instead of turning into a plausible angle.
    state.setJointPosition(j1, 0, std::nan(""));
    EXPECT_TRUE(std::isnan(state.linkTransform(a)(0, 0)));
}

TEST_F(ArmTest, setPositionsPadsOrTruncatesToTheRobot)
{
    State state(&world);
    Eigen::VectorXd longer(5);
    longer << 0.1, 0.2, 0.3, 0.4, 0.5;
    // The robot has three variables, so 0.4 and 0.5 are dropped.
    state.setPositions(longer);
    EXPECT_EQ(state.positions, Eigen::Vector3d(0.1, 0.2, 0.3));
    // Missing values become zero; the 0.2 and 0.3 from the previous call are not kept.
    state.setPositions(Eigen::VectorXd::Constant(1, 0.9));
    EXPECT_EQ(state.positions, Eigen::Vector3d(0.9, 0.0, 0.0));
    EXPECT_TRUE(isApprox(state.linkTransform(c), expected(state, c)));

    State constructed(&world, longer);
    EXPECT_EQ(constructed.positions, Eigen::Vector3d(0.1, 0.2, 0.3));
}

TEST_F(ArmTest, setToZeroClampsZeroIntoTheLimits)
{
    struct Case
    {
        double lower, upper, expected;
    };
    // Zero moves to the nearest limit when it lies outside the range. In the last case the limits
    // are crossed, and the lower one wins: min(0, -0.3) is -0.3, then max(-0.3, 0.3) is 0.3.
    // Clamping in the opposite order would give -0.3.
    const Case cases[] = {{0.5, 1.0, 0.5}, {-1.0, -0.2, -0.2}, {-1.0, 1.0, 0.0}, {0.3, -0.3, 0.3}};
    for (const Case& c : cases) {
        j1->setLimits(Eigen::VectorXd::Constant(1, c.lower), Eigen::VectorXd::Constant(1, c.upper));
        State state(&world);
        state.setToZero();
        EXPECT_EQ(state.position(j1, 0), c.expected) << c.lower << " " << c.upper;
        EXPECT_TRUE(isApprox(state.linkTransform(b), expected(state, b)));
    }
}

TEST_F(ArmTest, setLinkTransformCarriesOnBelowWhenAsked)
{
    State state(&world);
    // With false, the new pose stays on a alone, and b keeps (1, 1, 0) from the zero positions.
    state.setLinkTransform(a, translation(5, 0, 0), false);
    EXPECT_TRUE(isApprox(state.linkTransform(a), translation(5, 0, 0)));
    EXPECT_TRUE(isApprox(state.linkTransform(b), translation(1, 1, 0)));
    // With true, the links below are placed again from the new pose: (5, 0, 0) plus the origin of
    // j2 gives (5, 1, 0) for b, and tip adds 1 along z for c.
    state.setLinkTransform(a, translation(5, 0, 0), true);
    EXPECT_TRUE(isApprox(state.linkTransform(b), translation(5, 1, 0)));
    EXPECT_TRUE(isApprox(state.linkTransform(c), translation(5, 1, 1)));
}

TEST_F(ArmTest, randomPositionsStayWithinLimitsAndUpdatePoses)
{
    std::mt19937 engine(3);
    State state(&world);
    for (int i = 0; i < 50; ++i) {
        state.setToRandomPositions(engine);
        // This includes the fixed joint, whose empty vector counts as within limits.
        for (const auto& joint : world.joints)
            EXPECT_TRUE(joint->withinLimits(state.jointPositions(joint.get())));
        EXPECT_TRUE(isApprox(state.linkTransform(c), expected(state, c)));
    }
}

TEST_F(ArmTest, disabledLinksAndToolWheel)
{
    State state(&world);
    state.setLinkDisabled(a, true);
    // Disabling the same link twice must leave a single entry, or enabling it once would not be
    // enough.
    state.setLinkDisabled(a, true);
    EXPECT_TRUE(state.isLinkDisabled(a));
    EXPECT_EQ(state.disabledLinks.size(), 1u);
    // Enabling a link that was not disabled must be accepted.
    state.setLinkDisabled(b, false);
    state.setLinkDisabled(a, false);
    EXPECT_FALSE(state.isLinkDisabled(a));

    state.setToolWheel({100, 80, 20, 5});
    // Reset clears the first and third fields and keeps the second and fourth, so it differs from
    // assigning a new ToolWheel.
    state.resetToolWheel();
    EXPECT_EQ(state.toolWheel, (ToolWheel{0, 80, 0, 5}));
}

TEST_F(ArmTest, copiesAreIndependent)
{
    State state(&world);
    // The copy has its own positions and poses but points to the same world.
    State copy = state;
    copy.setJointPosition(j1, 0, 1.0);
    EXPECT_EQ(state.position(j1, 0), 0.0);
    EXPECT_EQ(copy.robot, state.robot);
    EXPECT_FALSE(isApprox(copy.linkTransform(a), state.linkTransform(a)));
}

TEST_F(ArmTest, jointDistanceBetweenStates)
{
    State first(&world);
    State second(&world);
    second.setJointPosition(j2, 0, -0.5);
    // The joint picks its own variable out of both states: |0 - (-0.5)| = 0.5. The fixed joint has
    // none, so its distance is 0.
    EXPECT_DOUBLE_EQ(j2->distance(first, second), 0.5);
    EXPECT_DOUBLE_EQ(tip->distance(first, second), 0.0);
}

TEST_F(ArmTest, linksNotYetWiredHoldIdentityAndUnparentedJointsSitOnIdentity)
{
    State state(&world);
    state.setJointPosition(j1, 0, 0.5);
    // A new link that nothing connects to the root yet.
    Link* loose = addLink(world, "loose");
    Link* below = addLink(world, "below");
    // The null parent link keeps this joint out of the root's tree, yet it still has a variable
    // that can be set.
    auto* hanging = addJoint<RevoluteJoint>(world, "hanging", nullptr, below, translation(0, 0, 2));
    // The state was built before these links and this joint, so it has no room for them until
    // update() runs. The value already written to j1 must survive.
    state.update();
    ASSERT_EQ(state.linkTransforms.size(), world.links.size());
    EXPECT_TRUE(isApprox(state.linkTransform(loose), Eigen::Isometry3d::Identity()));
    EXPECT_EQ(state.position(j1, 0), 0.5);

    // There is no parent pose to start from, so the pose of below is just the joint's origin times
    // its motion.
    state.setJointPosition(hanging, 0, pi / 2);
    EXPECT_TRUE(isApprox(state.linkTransform(below), translation(0, 0, 2) * rotationZ(pi / 2)));
}

TEST_F(ArmTest, updateKeepsPositionsAtTheirIndicesWhenJointsAreRemoved)
{
    State state(&world);
    Eigen::VectorXd values(3);
    values << 0.1, 0.2, 0.3;
    state.setPositions(values);
    // Both ends are detached before the removal, so no link still refers to j1 afterwards.
    j1->setParentLink(nullptr);
    j1->setChildLink(nullptr);
    auto removed = world.removeJoint(j1);
    state.update();
    // Values stay with their index, not with their joint. j2 moves from index 1 to 0 and so reads
    // 0.1, which was written for j1, and 0.3 is cut off. A caller who wants the old joint values
    // has to write them again.
    EXPECT_EQ(state.positions, Eigen::Vector2d(0.1, 0.2));
    EXPECT_EQ(state.position(j2, 0), 0.1);
}

TEST_F(ArmTest, aStateIsCurrentUntilTheStructureChangesAndAgainAfterUpdate)
{
    State state(&world);
    EXPECT_TRUE(state.isCurrent());
    // Adding a link changes the structure of the world, and the state does not follow on its own.
    Link* added = addLink(world, "added");
    EXPECT_FALSE(state.isCurrent());
    state.update();
    EXPECT_TRUE(state.isCurrent());
    EXPECT_EQ(state.linkTransforms.size(), world.links.size());
    EXPECT_TRUE(isApprox(state.linkTransform(added), Eigen::Isometry3d::Identity()));
    // A State built without a world has no structure to match, so it is not current.
    EXPECT_FALSE(State().isCurrent());
}

// Reads by a link or joint that the state does not hold stop debug builds at
// once instead of reading past the state's storage.
TEST_F(ArmTest, readsOutsideTheStateStopDebugBuilds)
{
#ifdef NDEBUG
    GTEST_SKIP() << "assertions are compiled out";
#else
    // This style runs the test program again for each death check instead of continuing from a
    // plain fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const State state(&world);
    Link* later = addLink(world, "later");
    // The joint and its link are added after the state was built, and update() is deliberately not
    // called.
    RevoluteJoint* extra = addJoint<RevoluteJoint>(world, "extra", c, later);
    EXPECT_DEATH(state.linkTransform(later), "");
    EXPECT_DEATH(state.jointPositions(extra), "");
    EXPECT_DEATH(state.position(extra, 0), "");
    // j1 is held by the state but has one variable, so index 1 would land on the value of the next
    // joint.
    EXPECT_DEATH(state.position(j1, 1), "");
#endif
}

// Mimic chains: m follows j (2x + 0.1), n follows m (x - 1).
class MimicTest : public ::testing::Test
{
protected:
    // No mimic is set here; each test adds the ones it needs. a, b and c form a chain, and o moves
    // d on a separate branch, so it can act as a second leader.
    World world{"mimic"};
    Link* a = addLink(world, "a");
    Link* b = addLink(world, "b");
    Link* c = addLink(world, "c");
    Link* d = addLink(world, "d");
    RevoluteJoint* j = addJoint<RevoluteJoint>(world, "j", world.rootLink, a);
    RevoluteJoint* m = addJoint<RevoluteJoint>(world, "m", a, b, translation(1, 0, 0));
    RevoluteJoint* n = addJoint<RevoluteJoint>(world, "n", b, c, translation(1, 0, 0));
    RevoluteJoint* o = addJoint<RevoluteJoint>(world, "o", world.rootLink, d);
};

TEST_F(MimicTest, linearMimicsFollowDepthFirst)
{
    m->setMimic(j, 2.0, 0.1);
    n->setMimic(m, 1.0, -1.0);
    State state(&world);
    state.setJointPosition(j, 0, 0.5);
    EXPECT_DOUBLE_EQ(state.position(m, 0), 1.1);
    // 1.1 - 1.0 leaves a rounding error of about 9e-17, more than the four units in the last place
    // that EXPECT_DOUBLE_EQ allows near 0.1, hence the explicit tolerance.
    EXPECT_NEAR(state.position(n, 0), 0.1, 1e-15);
    const Eigen::Isometry3d expectedB = rotationZ(0.5) * translation(1, 0, 0) * rotationZ(1.1);
    EXPECT_TRUE(isApprox(state.linkTransform(b), expectedB));
    EXPECT_TRUE(isApprox(state.linkTransform(c), expectedB * translation(1, 0, 0) * rotationZ(state.position(n, 0))));
}

TEST_F(MimicTest, constructionLeavesMimicsAtZeroUntilUpdate)
{
    m->setMimic(j, 2.0, 0.1);
    // Construction does not apply mimics, so m reads 0 although 2 * 0 + 0.1 is 0.1. Callers who
    // need followers in place at once must call update().
    State state(&world);
    EXPECT_EQ(state.position(m, 0), 0.0);
    state.update();
    EXPECT_DOUBLE_EQ(state.position(m, 0), 0.1);
}

TEST_F(MimicTest, randomPositionsCarryMimicsForTheWholeStateAndForAGroup)
{
    m->setMimic(j, 2.0, 0.1);
    n->setMimic(m, 1.0, -1.0);
    // Checks the followers against the present value of j, then each pose against a state built
    // afresh from the same positions. A follower whose value was stored without moving its links
    // would differ there.
    const auto followsJ = [&](const State& state) {
        EXPECT_DOUBLE_EQ(state.position(m, 0), 2.0 * state.position(j, 0) + 0.1);
        EXPECT_DOUBLE_EQ(state.position(n, 0), state.position(m, 0) - 1.0);
        const State fresh(&world, state.positions);
        for (const auto& link : world.links)
            EXPECT_TRUE(isApprox(state.linkTransform(link.get()), fresh.linkTransform(link.get()))) << link->name;
    };
    std::mt19937 engine(5);
    State state(&world);
    state.setToRandomPositions(engine);
    EXPECT_NE(state.position(j, 0), 0.0);
    followsJ(state);

    // The group holds the driving joint only: its followers come along all the same.
    JointGroup group("driver");
    group.addJoint(j);
    const double before = state.position(j, 0);
    state.setGroupToRandomPositions(engine, &group);
    // A changed j shows that the group draw really wrote to it, so followsJ is not just looking at
    // the earlier draw.
    EXPECT_NE(state.position(j, 0), before);
    followsJ(state);
}

TEST_F(MimicTest, expressionMimics)
{
    m->setMimic(j, makeMimicExpression("x * 3"));
    // Names are bound by the map, not by order: a is j and b is o, so a - b is 1 - 0.25 = 0.75.
    // Binding in list order would give -0.75.
    test::setMimic(n, {{"b", o}, {"a", j}}, "a - b");
    State state(&world);
    state.setJointPosition(o, 0, 0.25);
    state.setJointPosition(j, 0, 1.0);
    EXPECT_DOUBLE_EQ(state.position(m, 0), 3.0);
    EXPECT_DOUBLE_EQ(state.position(n, 0), 0.75);
    // A write to either leader evaluates n again with the stored value of the other: 1 - 0.5 =
    // 0.5.
    state.setJointPosition(o, 0, 0.5);
    EXPECT_DOUBLE_EQ(state.position(n, 0), 0.5);
}

TEST_F(MimicTest, badExpressionLeavesTheSetterAfterTheWrite)
{
    // The malformed text passes both here and in the State constructor; the error appears when a
    // write makes the mimic evaluate it.
    m->setMimic(j, makeMimicExpression("x +* 3"));
    State state(&world);
    EXPECT_THROW(state.setJointPosition(j, 0, 1.0), ExpressionError);
    // Nothing is rolled back: after the exception j keeps its new value and a its new pose. A
    // caller who catches it holds a state whose followers may not match.
    EXPECT_EQ(state.position(j, 0), 1.0);
    EXPECT_TRUE(isApprox(state.linkTransform(a), rotationZ(1.0)));
}

TEST_F(MimicTest, cyclesTerminateAndAreReportedOnce)
{
    // j follows m and m follows j; n follows m through an expression map and m
    // follows n too, so the cycles also run through the named-variable form.
    m->setMimic(j, 1.0, 1.0);
    j->setMimic(m, 1.0, 1.0);
    State state(&world);

    testing::internal::CaptureStderr();
    state.setJointPosition(j, 0, 0.5);
    std::string report = testing::internal::GetCapturedStderr();
    // Following the cycle back would give j 1.5 + 1 = 2.5. The walk must stop before that, so the
    // value the caller wrote stands.
    EXPECT_EQ(state.position(j, 0), 0.5);
    EXPECT_DOUBLE_EQ(state.position(m, 0), 1.5);
    EXPECT_NE(report.find("cycle"), std::string::npos);
    // The first line break is also the last character, so exactly one line was printed.
    EXPECT_EQ(report.find('\n'), report.size() - 1) << report;

    testing::internal::CaptureStderr();
    state.update();
    report = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;

    // The linear pair is cleared first, so that the next report can come from the named form
    // alone.
    m->clearMimic();
    j->clearMimic();
    test::setMimic(n, {{"x", m}}, "x + 1");
    test::setMimic(m, {{"y", n}}, "y + 1");
    testing::internal::CaptureStderr();
    state.setJointPosition(m, 0, 2.0);
    report = testing::internal::GetCapturedStderr();
    // n becomes 2 + 1 = 3, and m keeps 2 instead of being overwritten with 4.
    EXPECT_EQ(state.position(m, 0), 2.0);
    EXPECT_DOUBLE_EQ(state.position(n, 0), 3.0);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;

    // A joint mimicking itself.
    o->setMimic(o, 1.0, 1.0);
    testing::internal::CaptureStderr();
    state.setJointPosition(o, 0, 0.2);
    report = testing::internal::GetCapturedStderr();
    // o keeps 0.2 instead of 1.2. The cycle between m and n still exists, but o does not lead to
    // it, so it adds no line.
    EXPECT_EQ(state.position(o, 0), 0.2);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
}

TEST_F(MimicTest, aDiamondIsNoCycle)
{
    // n follows m and o; m and o both follow j.
    m->setMimic(j, 2.0, 0.0);
    o->setMimic(j, 3.0, 0.0);
    test::setMimic(n, {{"p", m}, {"q", o}}, "p + q");
    State state(&world);
    testing::internal::CaptureStderr();
    // j = 1 gives m = 2 and o = 3, so n must end at 5, using both new values. n is reached through
    // m and again through o; treating a second visit as a cycle would report one here.
    state.setJointPosition(j, 0, 1.0);
    EXPECT_TRUE(testing::internal::GetCapturedStderr().empty());
    EXPECT_DOUBLE_EQ(state.position(n, 0), 5.0);
}

TEST_F(MimicTest, setToZeroWritesMimicsLikeAnyJoint)
{
    // m comes after j in the joint order, so it keeps its own clamped zero.
    m->setMimic(j, 1.0, 0.5);
    m->setLimits(Eigen::VectorXd::Constant(1, -1.0), Eigen::VectorXd::Constant(1, 1.0));
    State state(&world);
    // Writing j would make m 0 + 0.5, but m's own turn comes later and stores 0. The mimic
    // relation therefore need not hold after setToZero().
    state.setToZero();
    EXPECT_EQ(state.position(m, 0), 0.0);
}

TEST(FixedMimicTest, aFixedJointWithAnExpressionMimicWritesNoVariableOfTheNextJoint)
{
    World world{"fixed mimic"};
    Link* a = addLink(world, "a");
    Link* b = addLink(world, "b");
    Link* c = addLink(world, "c");
    RevoluteJoint* j = addJoint<RevoluteJoint>(world, "j", world.rootLink, a);
    FixedJoint* f = addJoint<FixedJoint>(world, "f", a, b, translation(1, 0, 0));
    RevoluteJoint* r = addJoint<RevoluteJoint>(world, "r", b, c, translation(1, 0, 0));
    f->setMimic(j, makeMimicExpression("x * 3"));
    State state(&world);
    // r is set first, so that a stray write to its variable would be seen.
    state.setJointPosition(r, 0, 0.25);
    // f has no variable to hold the result of its expression. Storing 0.5 * 3 = 1.5 at its index
    // would overwrite r, whose variable comes next.
    state.setJointPosition(j, 0, 0.5);
    EXPECT_EQ(state.position(r, 0), 0.25);
    EXPECT_EQ(state.positions.size(), 2);
}

} // namespace
} // namespace rm
