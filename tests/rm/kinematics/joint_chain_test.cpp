/*
 * Tests the arithmetic that the closed-form solvers build on, and then the refusals of the solvers
 * themselves. Poses composed by the joint chain are compared with the arm model's forward
 * kinematics, and the shortcuts that work on sines and cosines are compared with the plain angles.
 * Fitting to limits is first tested on single values, and those results then serve as the
 * reference for the chain's own fit. A pose key is checked for the smallest change that must
 * invalidate it. Two parameterised suites finally build arms with wrong kinds, order or geometry
 * and look for the reason in the exception text.
 */
#include "rm/kinematics/joint_chain.h"

#include "rm/kinematics/five_dof_linear_kinematics.h"
#include "rm/kinematics/offset_wrist_kinematics.h"
#include "rm/kinematics/seven_dof_upper_arm_kinematics.h"
#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/kinematics/ur_kinematics.h"

#include "rm/util/angles.h"

#include "arm_models.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace rm::test {
namespace {

// A vector of Joint pointers does not convert to a vector of const Joint pointers, so the pointers
// are copied one by one. The joints stay with the arm.
std::vector<const Joint*> constJoints(const std::vector<Joint*>& joints)
{
    return {joints.begin(), joints.end()};
}

TEST(JointChain, transformsMatchForwardKinematicsWithFixedJointsInBetween)
{
    // A fixed joint between j3 and j4 and a fixed flange below j6.
    std::vector<JointDef> joints = sphericalWristJoints();
    // From here on the definitions of j4 and later sit one place further back in this list.
    // Indices into the chain do not shift, because it counts active joints only.
    joints.insert(joints.begin() + 3, JointDef{"spacer", Kind::Fixed, at(10, 20, 30, rotY(0.4))});
    joints.push_back(JointDef{"flange", Kind::Fixed, at(0, 0, 50, rotX(0.2))});
    const Arm arm = buildArm(joints);
    std::vector<const Joint*> active(arm.group->activeJoints.begin(), arm.group->activeJoints.end());
    // Naming the tip makes the chain run on past j6 through the fixed flange, which is why
    // tipJoint below is the flange and not j6.
    const JointChain chain(active, "test solver", arm.tip);

    std::mt19937 engine(11);
    const Eigen::VectorXd q = arm.random(engine);
    JointChain::Values values = JointChain::zeros();
    for (Eigen::Index i = 0; i < q.size(); ++i)
        values[static_cast<std::size_t>(i)] = q[i];

    EXPECT_EQ(chain.size(), 6u);
    EXPECT_EQ(chain.tipJoint()->name, "flange");
    EXPECT_LT(poseError(chain.toTip(0, values), arm.pose(q)), 1e-9);
    // Both indices are included: the transform starts above the first joint and ends in the child
    // link of the joint at index 4.
    EXPECT_LT(poseError(chain.transform(0, 4, values), arm.pose(q, active[4]->childLink)), 1e-9);
    EXPECT_LT((chain.rotation(0, 4, values) - chain.transform(0, 4, values).linear()).cwiseAbs().maxCoeff(), 1e-12);

    // From j4's parent link (below the spacer) down to j6's child link.
    const Eigen::Isometry3d j4Parent = arm.pose(q, active[3]->parentLink);
    // Taking the parent pose out of the child pose leaves only the piece of chain between them.
    // The Isometry hint lets Eigen invert by transposing the rotation.
    EXPECT_LT(
        poseError(chain.transform(3, 5, values), j4Parent.inverse(Eigen::Isometry) * arm.pose(q, active[5]->childLink)),
        1e-9);

    // Origins alone, from below j3 (through the spacer) down to the flange.
    const Eigen::Isometry3d expected =
        joints[3].origin * joints[4].origin * joints[5].origin * joints[6].origin * joints[7].origin;
    // In the definitions, entry 3 is the spacer, 4 to 6 are j4 to j6 and 7 is the flange. An end
    // index equal to the chain's size takes in what hangs below the last joint.
    EXPECT_LT(poseError(chain.originsBelow(2, chain.size()), expected), 1e-12);
    // An empty range multiplies nothing and has to give the identity.
    EXPECT_LT(poseError(chain.originsBelow(2, 2), Eigen::Isometry3d::Identity()), 0.0 + 1e-15);

    // Offset vector from j2 to j3 is the upper arm, in the base frame.
    EXPECT_LT((chain.offsetVector(1, 2, 0, JointChain::zeros()) - Eigen::Vector3d(0, 0, 700)).norm(), 1e-12);
    // Entry 3 is the spacer, not j4. With all joints at zero it is the spacer's turn of 0.4 about
    // y that tilts j4's axis, so the axis equals the first column of the spacer's rotation.
    EXPECT_LT((chain.axisInFrame(3, 0, JointChain::zeros()) - joints[3].origin.linear().col(0)).norm(), 1e-12);
}

TEST(JointChain, turnsGiveThePosesTheirValuesGive)
{
    // Unit axes either way, a tilted axis and origins that turn.
    std::vector<JointDef> joints = sphericalWristJoints();
    joints[2].axis = -Eigen::Vector3d::UnitY();
    joints[3].origin = at(313, 0, 115, rotZ(0.3) * rotX(0.2));
    // A turn built from a sine, a cosine and an axis is a pure rotation only if the axis has
    // length 1.
    joints[4].axis = Eigen::Vector3d(0.2, 1.0, -0.3).normalized();
    joints[5].origin = at(85, 10, 0, rotY(-0.4));
    joints[5].axis = -Eigen::Vector3d::UnitZ();
    const Arm arm = buildArm(joints);
    std::vector<const Joint*> active(arm.group->activeJoints.begin(), arm.group->activeJoints.end());
    const JointChain chain(active, "test solver");

    std::mt19937 engine(5);
    for (int sample = 0; sample < 20; ++sample) {
        const Eigen::VectorXd q = arm.random(engine);
        JointChain::Values values = JointChain::zeros();
        JointChain::Turns turns{};
        for (std::size_t i = 0; i < 6; ++i) {
            values[i] = q[static_cast<Eigen::Index>(i)];
            // The sine comes first, then the cosine.
            turns[i] = {std::sin(values[i]), std::cos(values[i])};
        }
        Eigen::Isometry3d byTurns = Eigen::Isometry3d::Identity();
        // Each call adds one joint's fixed lead and its turn to what is already there, so the
        // joints have to be appended from the base outwards.
        for (std::size_t i = 0; i < 3; ++i)
            chain.appendTurn(byTurns, i, turns[i]);
        EXPECT_LT(poseError(byTurns, chain.transform(0, 2, values)), 1e-9) << sample;
        // After three joints the pose is that of j3's child link. The lead of j4 is still missing,
        // and toTipFrom expects it to be included, since it begins with the turn of j4 itself.
        const Eigen::Isometry3d j4Frame = byTurns * chain.lead(3);
        EXPECT_LT(poseError(chain.toTipFrom(j4Frame, 3, turns), chain.toTip(0, values)), 1e-9) << sample;
        // The overload that takes angles has to agree with the one that takes sines and cosines.
        EXPECT_LT(poseError(chain.toTipFrom(j4Frame, 3, values), chain.toTip(0, values)), 1e-9) << sample;
    }
    // Two zeros name no direction. The result is then the zero turn, sine 0 and cosine 1, where
    // scaling to unit length would divide by zero.
    EXPECT_EQ(turnOf(0.0, 0.0).sin, 0.0);
    EXPECT_EQ(turnOf(0.0, 0.0).cos, 1.0);
}

TEST(JointChain, armTurnsAreTheSinesAndCosinesOfTheArmValues)
{
    std::vector<JointDef> sideways = sphericalWristJoints();
    // Moves the shoulder 100 to the side, so the heading of joint 1 is no longer just the
    // direction of the point. Such a heading exists only for points at least that far from the
    // first axis.
    sideways[1].origin = at(150, 100, 445);
    for (const auto& joints : {sphericalWristJoints(), sideways}) {
        const Arm arm = buildArm(joints);
        std::vector<const Joint*> active(arm.group->activeJoints.begin(), arm.group->activeJoints.end());
        // The chain is a temporary, gone after this line, so the geometry has to hold everything
        // it needs by itself.
        const ZyyArmGeometry geometry = measureZyyArm(JointChain(active, "test solver"));
        std::mt19937 engine(9);
        std::uniform_real_distribution<double> coordinate(-1200.0, 1200.0);
        int reached = 0;
        for (int sample = 0; sample < 200; ++sample) {
            // Sequenced as GCC ordered the draws as arguments (the language leaves the order open):
            // every sample lies outside the shoulder's offset, where the heading exists.
            const double z = coordinate(engine) + 600.0;
            const double y = coordinate(engine);
            const double x = coordinate(engine);
            const Eigen::Vector3d point(x, y, z);
            const double r = std::hypot(point.x(), point.y());
            const ZyyArmGeometry::Heading heading = geometry.heading(point, r);
            // The two flags together give four arm shapes for a point, and each is checked on its
            // own.
            for (const bool turned : {false, true}) {
                const ZyyArmGeometry::Plane plane = geometry.plane(point, heading, turned);
                // The plane carries joint 1 both as an angle and as a sine and cosine. The two
                // must describe the same turn, or poses built from one would disagree with values
                // taken from the other.
                EXPECT_NEAR(plane.turn1.sin, std::sin(plane.q1), 1e-12);
                EXPECT_NEAR(plane.turn1.cos, std::cos(plane.q1), 1e-12);
                for (const bool negative : {false, true}) {
                    std::array<double, 3> q{};
                    std::array<double, 3> once{};
                    const bool valid = geometry.armValues(plane, negative, q);
                    // solveArm does in one call what heading, plane and armValues do in steps.
                    // Both ways must accept the same points and, as the exact comparison below
                    // demands, give the same numbers.
                    EXPECT_EQ(geometry.solveArm(point, r, turned, negative, once), valid);
                    if (!valid)
                        continue;
                    ++reached;
                    EXPECT_EQ(q, once);
                    // The turns are asked for only once armValues has accepted the shape. They
                    // cover joints 2 and 3, hence the index k + 1 into the values and the joint
                    // number k + 2 in the message.
                    const std::array<JointChain::SinCos, 2> turns = geometry.armTurns(plane, negative);
                    for (std::size_t k = 0; k < 2; ++k) {
                        EXPECT_NEAR(turns[k].sin, std::sin(q[k + 1]), 1e-9) << sample << " joint " << k + 2;
                        EXPECT_NEAR(turns[k].cos, std::cos(q[k + 1]), 1e-9) << sample << " joint " << k + 2;
                    }
                }
            }
        }
        // Counts shapes, not points: 200 samples offer up to 800. The bound keeps the test from
        // passing because nearly everything was out of reach.
        EXPECT_GT(reached, 100);
    }
}

TEST(JointChain, rejectsJointsThatDoNotHangOneBelowTheOther)
{
    const Arm arm = buildArm(sphericalWristJoints());
    const std::vector<const Joint*> all = constJoints(arm.joints);

    std::vector<const Joint*> swapped = all;
    // Each joint is still a valid part of the arm and only their order is wrong, so the check has
    // to follow the links from joint to joint.
    std::swap(swapped[2], swapped[3]);
    EXPECT_THROW(JointChain(swapped, "test solver"), std::runtime_error);

    std::vector<const Joint*> withNull = all;
    // A missing joint must be reported by an exception like the others, not dereferenced while the
    // chain is followed.
    withNull[4] = nullptr;
    EXPECT_THROW(JointChain(withNull, "test solver"), std::runtime_error);

    // A tip that is not below the last joint.
    EXPECT_THROW(JointChain(all, "test solver", arm.joints[2]->childLink), std::runtime_error);

    try {
        JointChain(swapped, "six-axis solver");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("do not form one chain"), std::string::npos) << error.what();
    }
}

TEST(JointChain, dominantAxisPrefersTheLowerIndexOnTies)
{
    // Size decides and the sign does not: -0.9 beats 0.3. Among equal sizes the first component
    // wins, so (-1, 1, 1) gives 0.
    EXPECT_EQ(dominantAxis(Eigen::Vector3d(0.1, -0.9, 0.3)), 1);
    EXPECT_EQ(dominantAxis(Eigen::Vector3d(-1.0, 1.0, 1.0)), 0);
    EXPECT_EQ(dominantAxis(Eigen::Vector3d(0.0, 0.5, -0.5)), 1);
    EXPECT_EQ(dominantAxis(Eigen::Vector3d(0.0, 0.0, -2.0)), 2);
}

// One call of the limit fit with its expected outcome. The tables in the next three tests share
// it.
struct FitCase
{
    double value;
    double lower;
    double upper;
    // No value here means that a null pointer is passed for the seed.
    std::optional<double> seed;
    bool within;
    // What the value is left at. It is given for failed fits too, because the fit changes its
    // argument even when it returns false.
    double result;
};

TEST(JointChain, fitToLimitsWrapsThenMovesByTurnsTowardsTheSeedWithinTheLimits)
{
    const double turn = 2.0 * pi;
    // For example, 3.0 with the seed -3.0 becomes 3.0 - 6.283 = -3.283, only 0.283 from the seed.
    // The value -0.5 with a seed five turns down moves one turn to -6.783, because a second turn
    // would end at -13.07, below the lower limit of -9.42.
    const FitCase cases[] = {
        // Without a seed the value only wraps into [-pi, pi).
        {3.0 + turn, -2 * turn, 2 * turn, std::nullopt, true, 3.0},
        {pi, -pi, pi, std::nullopt, true, -pi},
        {4.0, -pi, pi, std::nullopt, true, 4.0 - turn},
        // A seed pulls the value by whole turns.
        {3.0, -turn, turn, -3.0, true, 3.0 - turn},
        {0.5, -3 * turn, 3 * turn, 2 * turn + 0.4, true, 0.5 + turn * 2},
        // ...but not past the turns the limits allow.
        {0.5, -turn, turn, 3 * turn, true, 0.5},
        {-0.5, -1.5 * turn, 1.5 * turn, -5 * turn, true, -0.5 - turn},
        // A value outside its limits after all fails.
        {2.0, -1.0, 1.0, std::nullopt, false, 2.0},
        {2.0, -1.0, 1.0, 2.0, false, 2.0},
    };
    for (const FitCase& c : cases) {
        // The fit writes into its argument, so it works on a copy and the messages can still show
        // the input.
        double value = c.value;
        const bool within = fitToLimits(value, c.lower, c.upper, c.seed ? &*c.seed : nullptr);
        EXPECT_EQ(within, c.within) << c.value << " in [" << c.lower << ", " << c.upper << "]";
        EXPECT_NEAR(value, c.result, 1e-12) << c.value;
    }
    double notANumber = std::numeric_limits<double>::quiet_NaN();
    // NaN compares false with both limits, so a test for lying outside them would let it through.
    // The fit has to answer false.
    EXPECT_FALSE(fitToLimits(notANumber, -pi, pi, nullptr));
}

TEST(JointChain, fitToLimitsWithoutASeedMovesAValueJustPastAHalfTurnIntoTheLimits)
{
    const double turn = 2.0 * pi;
    // In the last row -3.2 wraps to 3.083, above 0.2, and one turn down it is -3.2 again, below
    // -3.1. The limits are narrower than a turn, so no other candidate exists and the wrapped
    // value stays. With limits from 12.57 to 18.85, the value 1.0 needs two turns and ends at
    // 13.57.
    const FitCase cases[] = {
        // Wrapped to 3.083, beyond the upper limit; one turn down it fits.
        {-3.2, -3.316, 0.2, std::nullopt, true, -3.2},
        {3.2 + turn, -0.2, 3.316, std::nullopt, true, 3.2},
        // Several turns when the limits lie that far out.
        {1.0, 2 * turn, 3 * turn, std::nullopt, true, 1.0 + 2 * turn},
        // Values that fit once wrapped stay where wrapping put them.
        {-3.2, -3.316, 3.316, std::nullopt, true, -3.2 + turn},
        {1.0 + 2 * turn, -10.0, 10.0, std::nullopt, true, 1.0},
        // No turn fits.
        {-3.2, -3.1, 0.2, std::nullopt, false, -3.2 + turn},
    };
    for (const FitCase& c : cases) {
        double value = c.value;
        const bool within = fitToLimits(value, c.lower, c.upper, c.seed ? &*c.seed : nullptr);
        EXPECT_EQ(within, c.within) << c.value << " in [" << c.lower << ", " << c.upper << "]";
        EXPECT_NEAR(value, c.result, 1e-12) << c.value;
    }
}

// The chain's fit of a run of values takes a short way for values that end
// within their limits once wrapped; every value must end bit for bit where the
// fit of one value puts it, with the joints' limits as they are at the call
// (an editor may change them under a solver).
TEST(JointChain, chainFitsEachValueAsTheSingleFitDoes)
{
    const double turn = 2.0 * pi;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // These rows mix values that fit once wrapped with values that need extra turns, follow a seed
    // or fail, so both the short way and the full fit are taken. Huge, NaN and unlimited inputs
    // are among them.
    const FitCase cases[] = {
        {3.0, -pi, pi, std::nullopt, true, 3.0},
        {pi, -pi, pi, std::nullopt, true, -pi},
        {4.0, -pi, pi, std::nullopt, true, 4.0 - turn},
        {-3.2, -3.316, 0.2, std::nullopt, true, -3.2},
        {1.0 + 2 * turn, -10.0, 10.0, std::nullopt, true, 1.0},
        {1.0, 2 * turn, 3 * turn, std::nullopt, true, 1.0 + 2 * turn},
        {-3.2, -3.1, 0.2, std::nullopt, false, -3.2 + turn},
        {1e300, -pi, pi, std::nullopt, true, 0.0},
        {nan, -pi, pi, std::nullopt, false, nan},
        {2.5, -inf, inf, std::nullopt, true, 2.5},
        {0.5, -3 * turn, 3 * turn, 2 * turn + 0.4, true, 0.5 + 2 * turn},
        {2.0, -1.0, 1.0, 2.0, false, 2.0},
    };
    const Arm arm = buildArm(sphericalWristJoints());
    std::vector<const Joint*> active(arm.group->activeJoints.begin(), arm.group->activeJoints.end());
    // The chain is built once, before any of the limits below are set. Limits stored at
    // construction would therefore give wrong results from the first row that differs.
    const JointChain chain(active, "test solver");
    for (const FitCase& c : cases) {
        // The case on J2, between two joints that always fit.
        arm.joints[1]->setLimits(Eigen::VectorXd::Constant(1, c.lower), Eigen::VectorXd::Constant(1, c.upper));
        // The neighbours stay at zero, so the outcome for the run depends on J2 alone.
        Eigen::VectorXd values = Eigen::VectorXd::Zero(6);
        values[1] = c.value;
        Eigen::VectorXd seed = Eigen::VectorXd::Zero(6);
        seed[1] = c.seed.value_or(0.0);
        double single = c.value;
        const bool within = fitToLimits(single, c.lower, c.upper, c.seed ? &*c.seed : nullptr);
        // One result covers the whole run from J1 to J3: a single value that does not fit makes it
        // false.
        EXPECT_EQ(chain.fitToLimits(values, 0, 3, c.seed ? &seed : nullptr), within) << c.value;
        // Compares bytes, not numbers: NaN is unequal to itself, and == would accept -0 for +0.
        EXPECT_EQ(std::memcmp(&values[1], &single, sizeof single), 0) << c.value << " became " << values[1];
    }
    // A joint without limits is only wrapped.
    arm.joints[1]->setLimits(Eigen::VectorXd(), Eigen::VectorXd());
    Eigen::VectorXd values = Eigen::VectorXd::Zero(6);
    values[1] = 4.0;
    EXPECT_TRUE(chain.fitToLimits(values, 0, 3, nullptr));
    // 4.0 becomes 4.0 - 2 pi, about -2.283, and must be exactly what normalizeAngle returns.
    EXPECT_EQ(values[1], normalizeAngle(4.0));
}

// The per-thread caches of the solvers trust a pose only when every entry of
// its rotation and translation has the same bits as the one they were filled for.
TEST(JointChain, sharedPoseKeyMissesOnAnyEntryOrAnotherSolver)
{
    const Eigen::Isometry3d pose = at(300, -20, 500, rotZ(0.3) * rotX(-0.7));
    SharedPoseKey key;
    // True means that the key did not match and now holds the new solver and pose, so whatever was
    // cached under it has to be worked out again.
    EXPECT_TRUE(key.renew(1, pose));
    EXPECT_FALSE(key.renew(1, pose));
    EXPECT_TRUE(key.renew(2, pose));
    // Only the latest pair is remembered. After solver 2 has used the key, solver 1 misses again
    // even with its old pose.
    EXPECT_TRUE(key.renew(1, pose));
    // Twelve entries, nine of the rotation and three of the translation. The bottom row is the
    // same for every isometry and is left out.
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 3; ++row) {
            Eigen::Isometry3d moved = pose;
            // The next representable number is the smallest change there is. A comparison with any
            // tolerance would overlook it.
            moved.matrix()(row, column) = std::nextafter(pose.matrix()(row, column), 1e9);
            EXPECT_TRUE(key.renew(1, moved)) << row << ", " << column;
            // Puts the original pose back into the key, so that each pass differs from it in one
            // entry only.
            EXPECT_TRUE(key.renew(1, pose)) << row << ", " << column;
        }
    }
    // +0 and -0 are different poses to a solver (atan2 tells them apart).
    Eigen::Isometry3d zero = Eigen::Isometry3d::Identity();
    Eigen::Isometry3d negativeZero = zero;
    negativeZero.translation().y() = -0.0;
    EXPECT_TRUE(key.renew(1, zero));
    // The two zeros are equal under ==, so this miss is possible only if the bits are compared.
    EXPECT_TRUE(key.renew(1, negativeZero));
    EXPECT_FALSE(key.renew(1, negativeZero));
}

// Every solver refuses, at construction, joints it cannot solve for.
struct RejectCase
{
    // Also becomes part of the test's name, so it has to be unique within its suite and made of
    // letters, digits or underscores.
    const char* name;
    // A function, so the joints are put together when the test runs and each test gets a fresh
    // list.
    std::function<std::vector<JointDef>()> joints;
    // May first alter the arm's group, then has to construct the solver, which is expected to
    // throw.
    std::function<void(const Arm&)> construct;
    // A part of the exception text, enough to tell one reason for refusing from another.
    const char* message;
};

// GoogleTest finds this overload through the namespace of RejectCase. Without it the parameter
// would be printed as raw bytes.
void PrintTo(const RejectCase& c, std::ostream* os)
{
    *os << c.name;
}

// Works on its own copy of the list and changes the kind of one joint. The count and the links
// stay right, so the kind is the only thing left to object to.
std::vector<JointDef> withPrismatic(std::vector<JointDef> joints, std::size_t index)
{
    joints[index].kind = Kind::Prismatic;
    return joints;
}

class SolverConstruction : public testing::TestWithParam<RejectCase>
{};

TEST_P(SolverConstruction, throwsForJointsItCannotSolve)
{
    // Built outside the try block, so an exception from building the arm fails the test and cannot
    // pass for the solver's refusal.
    const Arm arm = buildArm(GetParam().joints());
    try {
        GetParam().construct(arm);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        // Searching for the reason matters, because a solver that threw a runtime_error on other
        // grounds would otherwise count as correct.
        EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos) << error.what();
    }
}

// The joints of a group in an order that does not run down one chain.
void scramble(const Arm& arm)
{
    // Copies the list before the group is cleared, since clearing empties the group's own list.
    // The arm is const here, but its group is reached through a pointer and does change.
    std::vector<Joint*> joints = arm.group->joints;
    std::swap(joints[1], joints[2]);
    arm.group->clear();
    for (Joint* joint : joints)
        arm.group->addJoint(joint);
}

// Each solver gets one arm with a joint of the wrong kind and one whose group lists two joints in
// the wrong order. Both keep the joint count, so a check of the count alone would not refuse them.
INSTANTIATE_TEST_SUITE_P(
    AllSolvers, SolverConstruction,
    testing::Values(
        RejectCase{"sixAxisPrismatic", [] { return withPrismatic(sphericalWristJoints(), 2); },
                   [](const Arm& arm) { SixDofKinematics solver(arm.group.get()); }, "is not a revolute joint"},
        RejectCase{"sixAxisNotAChain", sphericalWristJoints,
                   [](const Arm& arm) {
                       // Must come before the solver is made, because the constructor is what
                       // looks at the order of the group's joints.
                       scramble(arm);
                       SixDofKinematics solver(arm.group.get());
                   },
                   "do not form one chain"},
        RejectCase{"offsetWristPrismatic", [] { return withPrismatic(offsetWristJoints(), 4); },
                   [](const Arm& arm) { OffsetWristKinematics solver(arm.group.get()); }, "is not a revolute joint"},
        RejectCase{"offsetWristNotAChain", offsetWristJoints,
                   [](const Arm& arm) {
                       scramble(arm);
                       OffsetWristKinematics solver(arm.group.get());
                   },
                   "do not form one chain"},
        RejectCase{"collaborativePrismatic", [] { return withPrismatic(collaborativeJoints(), 3); },
                   [](const Arm& arm) { UrKinematics solver(arm.group.get()); }, "is not a revolute joint"},
        RejectCase{"collaborativeNotAChain", collaborativeJoints,
                   [](const Arm& arm) {
                       scramble(arm);
                       UrKinematics solver(arm.group.get());
                   },
                   "do not form one chain"},
        RejectCase{"sevenAxisPrismatic", [] { return withPrismatic(sevenAxisJoints(), 5); },
                   [](const Arm& arm) { SevenDofUpperArmKinematics solver(arm.group.get(), arm.joints[1]); },
                   "is not a revolute joint"},
        RejectCase{"sevenAxisNotAChain", sevenAxisJoints,
                   [](const Arm& arm) {
                       // Reorders the group only. The arm's own list is untouched, so entry 1 is
                       // still the same joint when it is passed below.
                       scramble(arm);
                       SevenDofUpperArmKinematics solver(arm.group.get(), arm.joints[1]);
                   },
                   "do not form one chain"},
        RejectCase{"fiveAxisPrismaticWrist", [] { return withPrismatic(gantryJoints(), 3); },
                   [](const Arm& arm) { FiveDofLinearKinematics solver(arm.group.get(), SingularityThresholds{}); },
                   "is not a revolute joint"},
        RejectCase{"fiveAxisNotAChain", gantryJoints,
                   [](const Arm& arm) {
                       // The swapped joints are both linear axes. Their kinds still suit their
                       // places, so only the check of the chain can refuse them.
                       scramble(arm);
                       FiveDofLinearKinematics solver(arm.group.get(), SingularityThresholds{});
                   },
                   "do not form one chain"},
        RejectCase{"nullGroup", sphericalWristJoints, [](const Arm&) { SixDofKinematics solver(nullptr); },
                   "needs a joint group"}),
    [](const auto& info) { return std::string(info.param.name); });

// Arms of the right joint count and kinds whose geometry the closed form cannot
// describe: each solver finds out at construction instead of answering wrong.
template <typename Change>
std::function<std::vector<JointDef>()> changed(std::vector<JointDef> (*joints)(), Change change)
{
    // The joint function and the change are captured by copy, so the result stays usable after
    // this call returns. Each call starts from a new list, and the change never reaches the shared
    // model.
    return [joints, change] {
        std::vector<JointDef> result = joints();
        change(result);
        return result;
    };
}

// Contains the name of the group, so it has to match the one buildArm gives.
constexpr const char* cannotDescribe = "cannot describe the arm of group 'manipulator'";

// Runs the same test body under a second prefix, which keeps the test names apart. Most rows alter
// one axis or origin of an arm that the solver otherwise accepts, and two hand it an arm made for
// another solver.
INSTANTIATE_TEST_SUITE_P(
    ClosedFormMismatch, SolverConstruction,
    testing::Values(
        RejectCase{"sixAxisWithAnOffsetWrist", offsetWristJoints,
                   [](const Arm& arm) { quietSolver<SixDofKinematics>(arm); }, cannotDescribe},
        RejectCase{"offsetWristWithJ3AboutX",
                   changed(offsetWristJoints, [](auto& s) { s[2].axis = Eigen::Vector3d::UnitX(); }),
                   [](const Arm& arm) { quietSolver<OffsetWristKinematics>(arm); }, cannotDescribe},
        RejectCase{"collaborativeOnASphericalWrist", sphericalWristJoints,
                   [](const Arm& arm) { quietSolver<UrKinematics>(arm); }, cannotDescribe},
        RejectCase{"sevenAxisWithALongerElbowLink",
                   changed(sevenAxisJoints, [](auto& s) { s[4].origin = at(0, 0, 200, rotX(pi / 2)); }),
                   [](const Arm& arm) { SevenDofUpperArmKinematics solver(arm.group.get(), arm.joints[1]); },
                   cannotDescribe},
        RejectCase{"fiveAxisWithATiltAboutY",
                   changed(gantryJoints, [](auto& s) { s[4].axis = Eigen::Vector3d::UnitY(); }),
                   [](const Arm& arm) { FiveDofLinearKinematics solver(arm.group.get(), SingularityThresholds{}); },
                   cannotDescribe}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace rm::test
