/*
 * Turns a list of joints into segments whose fixed parts are multiplied out beforehand, and
 * computes forward poses, axes and limit fits on them for the closed-form solvers. The constructor
 * walks up from the tip once, storing a lead before each joint and a trail after the last; the
 * pose functions alternate leads and joint motions and finish with the trail. near() and reaches()
 * compare such a pose with a target. measureZyyArm() poses the chain at a reference position and
 * records the lengths, axes and angle offsets found there.
 */
#include "rm/kinematics/joint_chain.h"

#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/util/angles.h"
#include "rm/util/message_sink.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <iostream>
#include <limits>
#include <numbers>
#include <stdexcept>

namespace rm {

namespace {

// The motion of a joint that the solvers do not move: its transform at 0.
Eigen::Isometry3d restingMotion(const Joint& joint)
{
    if (joint.variableCount() == 0)
        return joint.transform(Eigen::VectorXd());
    return joint.transform(Eigen::VectorXd::Zero(static_cast<Eigen::Index>(joint.variableCount())));
}

} // namespace

// Completes the chain or throws: the joints must be non-null, attached to links and listed from
// base to tip along one path. A null tip ends the chain at the last joint.
JointChain::JointChain(const std::vector<const Joint*>& joints, const std::string& solver, const Link* tip)
{
    if (joints.empty())
        throw std::runtime_error("The " + solver + " has no joints");
    if (joints.size() > maxJoints)
        throw std::runtime_error("The " + solver + " supports at most " + std::to_string(maxJoints) + " joints");
    for (const Joint* joint : joints) {
        if (!joint)
            throw std::runtime_error("The " + solver + " was given a null joint");
        if (!joint->parentLink || !joint->childLink)
            throw std::runtime_error("Joint '" + joint->name + "' of the " + solver
                                     + " is not attached to a parent and a child link");
    }

    segments_.resize(joints.size());
    for (std::size_t i = 0; i < joints.size(); ++i) {
        Segment& segment = segments_[i];
        const Joint* joint = joints[i];
        segment.joint = joint;
        joints_[i] = joint;
        // The origin is the joint's own; the lead also takes in resting joints between it and the
        // solver joint above, added in the walk below. The first joint's lead stays its origin.
        segment.origin = joint->origin;
        segment.lead = joint->origin;
        if (const auto* revolute = dynamic_cast<const RevoluteJoint*>(joint)) {
            segment.kind = Kind::Revolute;
            segment.axis = revolute->axis;
            for (int k = 0; k < 3; ++k) {
                // The comparison is exact, so an axis has to lie precisely on x, y or z to get the
                // short matrix forms: (0, 0, -1) gives unitAxis 2 and unitSign -1, while (0, 0.6,
                // 0.8) takes the general rotation.
                if (std::abs(segment.axis[k]) == 1.0 && segment.axis.cwiseAbs().sum() == 1.0) {
                    segment.unitAxis = k;
                    segment.unitSign = segment.axis[k];
                }
            }
        } else if (const auto* prismatic = dynamic_cast<const PrismaticJoint*>(joint)) {
            segment.kind = Kind::Prismatic;
            segment.axis = prismatic->axis;
        }
    }

    // Walk up from the tip, folding every joint that is not one of ours into the
    // lead of the solver joint below it (or into the trail below the last one).
    tipJoint_ = tip ? tip->parentJoint : joints.back();
    if (!tipJoint_)
        throw std::runtime_error("The tip link '" + tip->name + "' of the " + solver + " has no parent joint");
    // Product of the resting joints passed since the last match. With a fixed joint F between J2
    // and J3, it holds F's transform when J2 is reached, and J3's lead becomes that times J3's
    // origin.
    Eigen::Isometry3d below = Eigen::Isometry3d::Identity();
    std::size_t expected = joints.size() - 1;
    bool inTrail = true;
    const Joint* current = tipJoint_;
    while (current) {
        // Joints are matched strictly from last to first; one listed out of order is passed as a
        // resting joint, and the walk then ends at the root.
        if (current == joints[expected]) {
            if (inTrail) {
                trail_ = below;
                inTrail = false;
            } else {
                segments_[expected + 1].lead = below * segments_[expected + 1].origin;
            }
            below = Eigen::Isometry3d::Identity();
            if (expected == 0)
                break;
            --expected;
        } else {
            // Multiplied on the left because the walk goes upwards.
            below = current->origin * restingMotion(*current) * below;
        }
        current = current->parentJoint();
    }
    if (!current) {
        const std::string lower = inTrail ? (tip ? "the tip link '" + tip->name + "'" : "the tip")
                                          : "joint '" + joints[expected + 1]->name + "'";
        throw std::runtime_error("The joints of the " + solver + " do not form one chain: " + lower
                                 + " does not hang below joint '" + joints[expected]->name + "'");
    }

    // Zero tolerance clears these flags for an exact identity alone, so skipping the product
    // changes no result.
    for (Segment& segment : segments_)
        segment.leadTurns = !segment.lead.linear().isIdentity(0.0);
    trailMoves_ = !trail_.matrix().isIdentity(0.0);

    // The tolerance grows with the arm: leads and trail adding up to 1000 allow 0.01 per
    // coordinate, and a sum up to 1 allows 1e-5.
    double length = trail_.translation().norm();
    for (const Segment& segment : segments_)
        length += segment.lead.translation().norm();
    positionTolerance_ = 1e-5 * std::max(1.0, length);
}

// The joint's own movement, without origin or lead. For other kinds the value goes to the first
// variable and the rest stay at zero.
Eigen::Isometry3d JointChain::motion(std::size_t i, double value) const
{
    const Segment& segment = segments_[i];
    Eigen::Isometry3d result = Eigen::Isometry3d::Identity();
    switch (segment.kind) {
    case Kind::Revolute:
        result.linear() = turn(i, value);
        break;
    case Kind::Prismatic:
        result.translation() = value * segment.axis;
        break;
    case Kind::Other:
        if (segment.joint->variableCount() > 0) {
            Eigen::VectorXd values = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(segment.joint->variableCount()));
            values[0] = value;
            result = segment.joint->transform(values);
        } else {
            result = segment.joint->transform(Eigen::VectorXd());
        }
        break;
    }
    return result;
}

Eigen::Matrix3d JointChain::turn(std::size_t i, double value) const
{
    return turn(i, SinCos{std::sin(value), std::cos(value)});
}

Eigen::Matrix3d JointChain::turn(std::size_t i, const SinCos& turn) const
{
    const Segment& segment = segments_[i];
    const double c = turn.cos;
    if (segment.unitAxis < 0)
        return RevoluteJoint::rotation(segment.axis, turn.sin, c);
    // A turn about a negative axis is the opposite turn about the positive one, which flips the
    // sine and leaves the cosine.
    const double s = segment.unitSign * turn.sin;
    Eigen::Matrix3d r;
    switch (segment.unitAxis) {
    case 0:
        r << 1.0, 0.0, 0.0, 0.0, c, -s, 0.0, s, c;
        break;
    case 1:
        r << c, 0.0, s, 0.0, 1.0, 0.0, -s, 0.0, c;
        break;
    default:
        r << c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0;
        break;
    }
    return r;
}

// Extends a pose by the lead and motion of joint i; frame must already include the motion of the
// joint before it.
void JointChain::append(Eigen::Isometry3d& frame, std::size_t i, double value) const
{
    const Segment& segment = segments_[i];
    if (segment.kind == Kind::Revolute && segment.unitAxis >= 0) {
        appendTurn(frame, i, SinCos{std::sin(value), std::cos(value)});
        return;
    }
    frame = frame * segment.lead;
    // A revolute joint turns about its own origin, so the translation stays as it is.
    if (segment.kind == Kind::Revolute)
        frame.linear() = frame.linear() * turn(i, value);
    else
        frame = frame * motion(i, value);
}

Eigen::Isometry3d JointChain::transform(std::size_t from, std::size_t to, const Values& values) const
{
    // Begins with the joint's own origin instead of its lead, so the result is relative to its
    // parent link and leaves out resting joints above.
    Eigen::Isometry3d result = segments_[from].origin * motion(from, values[from]);
    for (std::size_t i = from + 1; i <= to; ++i)
        append(result, i, values[i]);
    return result;
}

Eigen::Matrix3d JointChain::rotation(std::size_t from, std::size_t to, const Values& values) const
{
    auto turn = [&](std::size_t i) -> Eigen::Matrix3d {
        if (segments_[i].kind == Kind::Revolute)
            return this->turn(i, values[i]);
        if (segments_[i].kind == Kind::Prismatic)
            return Eigen::Matrix3d::Identity();
        return motion(i, values[i]).linear();
    };
    Eigen::Matrix3d result = segments_[from].origin.linear() * turn(from);
    for (std::size_t i = from + 1; i <= to; ++i)
        result = result * segments_[i].lead.linear() * turn(i);
    return result;
}

Eigen::Isometry3d JointChain::toTip(std::size_t from, const Values& values) const
{
    return transform(from, segments_.size() - 1, values) * trail_;
}

// The vector runs from a to b, in the frame of base's parent link. Neither a nor b may be smaller
// than base, as transform() does not go backwards.
Eigen::Vector3d JointChain::offsetVector(std::size_t a, std::size_t b, std::size_t base, const Values& values) const
{
    return transform(base, b, values).translation() - transform(base, a, values).translation();
}

Eigen::Vector3d JointChain::axisInFrame(std::size_t i, std::size_t from, const Values& values) const
{
    return rotation(from, i, values) * segments_[i].axis;
}

// Leaves out the lead of a and includes that of b, with the solver joints unmoved. In a chain of
// five, (0, 3) multiplies the leads at 1, 2 and 3, and (4, 5) gives the trail alone.
Eigen::Isometry3d JointChain::originsBelow(std::size_t a, std::size_t b) const
{
    Eigen::Isometry3d result = Eigen::Isometry3d::Identity();
    const std::size_t last = std::min(b, segments_.size() - 1);
    for (std::size_t i = a + 1; i <= last; ++i)
        result = result * segments_[i].lead;
    if (b >= segments_.size())
        result = result * trail_;
    return result;
}

void JointChain::requireRevolute(std::size_t first, std::size_t last, const std::string& solver) const
{
    for (std::size_t i = first; i < last && i < segments_.size(); ++i) {
        if (segments_[i].kind != Kind::Revolute)
            throw std::runtime_error("Joint '" + segments_[i].joint->name + "' of the " + solver
                                     + " is not a revolute joint");
    }
}

std::uint64_t newSolverId()
{
    static std::atomic<std::uint64_t> next{1};
    return next++;
}

// Returns the group so that the check fits in an initialiser list, ahead of a base class that
// dereferences it.
const JointGroup* requireGroup(const JointGroup* group, const std::string& solver)
{
    if (!group)
        throw std::runtime_error("The " + solver + " needs a joint group");
    return group;
}

// Without exact, extra joints are allowed and dropped from the end.
std::vector<const Joint*> requireJoints(const std::vector<const Joint*>& joints, std::size_t count, bool exact,
                                        const std::string& message)
{
    if (joints.size() < count || (exact && joints.size() != count))
        throw std::runtime_error(message);
    return {joints.begin(), joints.begin() + static_cast<std::ptrdiff_t>(count)};
}

// Compares magnitudes, so (0.1, -0.9, 0.2) gives 1. A tie goes to the lower index, and a zero
// vector gives 0.
int dominantAxis(const Eigen::Vector3d& v)
{
    int index = 0;
    for (int k = 1; k < 3; ++k) {
        if (std::abs(v[k]) > std::abs(v[index]))
            index = k;
    }
    return index;
}

// Shifts an angle by whole turns, towards the seed if there is one and otherwise by the fewest
// turns that reach the limits. The resulting angle is stored even when false is returned; a NaN is
// refused untouched.
bool fitToLimits(double& value, double lower, double upper, const double* seed)
{
    constexpr double turn = 2.0 * std::numbers::pi;
    if (std::isnan(value))
        return false;
    // Most values arrive wrapped already.
    double q = value >= -std::numbers::pi && value < std::numbers::pi ? value : normalizeAngle(value);
    if (seed) {
        // Whole turns in double arithmetic: limits may be as wide as the double range.
        const double toSeed = std::round((*seed - q) / turn);
        // Bounds for the number of turns. With q = 0.5, a seed of 6.5 and limits of -7 and 7, they
        // are -1 and 1, the seed asks for 1, and q becomes about 6.78.
        const double lowest = std::trunc((lower - q) / turn);
        const double highest = std::trunc((upper - q) / turn);
        const double k = toSeed < lowest ? lowest : std::min(toSeed, highest);
        if (std::isfinite(k))
            q += turn * k;
    } else if (q < lower || q > upper) {
        // With q = -3 and limits 1 to 6, ceil(4 / 6.283) is 1 and gives about 3.28. With limits 1
        // to 2 that overshoots, so q stays at -3 and is refused.
        const double k = q < lower ? std::ceil((lower - q) / turn) : std::floor((upper - q) / turn);
        const double shifted = q + turn * k;
        if (std::isfinite(shifted) && !(shifted < lower || shifted > upper))
            q = shifted;
    }
    value = q;
    return !(q < lower || q > upper);
}

bool fitToLimits(double& value, const Joint& joint, const double* seed)
{
    const double lower = joint.lowerLimits.size() > 0 ? joint.lowerLimits[0] : -std::numeric_limits<double>::infinity();
    const double upper = joint.upperLimits.size() > 0 ? joint.upperLimits[0] : std::numeric_limits<double>::infinity();
    return fitToLimits(value, lower, upper, seed);
}

// Here frame holds the pose up to the joint at index from, including its lead but not its motion,
// which spares recomputing the joints above.
Eigen::Isometry3d JointChain::toTipFrom(const Eigen::Isometry3d& frame, std::size_t from, const Values& values) const
{
    Eigen::Isometry3d result = frame;
    if (segments_[from].kind == Kind::Revolute)
        result.linear() = result.linear() * turn(from, values[from]);
    else
        result = result * motion(from, values[from]);
    for (std::size_t i = from + 1; i < segments_.size(); ++i)
        append(result, i, values[i]);
    return result * trail_;
}

// Takes sines and cosines already at hand and applies them as turns, so the joints from that index
// on have to be revolute.
Eigen::Isometry3d JointChain::toTipFrom(const Eigen::Isometry3d& frame, std::size_t from, const Turns& turns) const
{
    Eigen::Isometry3d result = frame;
    result.linear() = result.linear() * turn(from, turns[from]);
    for (std::size_t i = from + 1; i < segments_.size(); ++i)
        appendTurn(result, i, turns[i]);
    return trailMoves_ ? result * trail_ : result;
}

void JointChain::appendTurn(Eigen::Isometry3d& frame, std::size_t i, const SinCos& turn) const
{
    const Segment& segment = segments_[i];
    // The lead's offset is expressed in the frame before the lead turns it, so this has to come
    // first.
    frame.translation() += frame.linear() * segment.lead.translation();
    if (segment.leadTurns)
        frame.linear() = frame.linear() * segment.lead.linear();
    if (segment.unitAxis < 0) {
        frame.linear() = frame.linear() * this->turn(i, turn);
        return;
    }
    // A turn about a unit axis mixes the two columns across it, in place.
    const double s = segment.unitSign * turn.sin;
    const double c = turn.cos;
    auto m = frame.linear();
    // Copied, because this column is overwritten before the other one needs it, while b is a view
    // into frame. About z, a quarter turn (s = 1, c = 0) sets column 0 to the old column 1 and
    // column 1 to the negated old column 0.
    const Eigen::Vector3d a = m.col((segment.unitAxis + 1) % 3);
    auto b = m.col((segment.unitAxis + 2) % 3);
    m.col((segment.unitAxis + 1) % 3) = c * a + s * b;
    b = c * b - s * a;
}

bool JointChain::near(const Eigen::Isometry3d& pose, const Eigen::Isometry3d& target, bool toolAxisOnly) const
{
    constexpr double rotationTolerance = 1e-5;
    if (!((pose.translation() - target.translation()).cwiseAbs().maxCoeff() <= positionTolerance_))
        return false;
    // Compares the z columns alone, so a pose turned about the tool axis still passes.
    if (toolAxisOnly)
        return (pose.linear().col(2) - target.linear().col(2)).cwiseAbs().maxCoeff() <= rotationTolerance;
    return (pose.linear() - target.linear()).cwiseAbs().maxCoeff() <= rotationTolerance;
}

// Needs one value per joint, in chain order. Running them forward exposes formulas that do not fit
// the arm as well as targets out of reach.
bool JointChain::reaches(const Eigen::Isometry3d& target, const Eigen::Ref<const Eigen::VectorXd>& values,
                         bool toolAxisOnly) const
{
    Values v = zeros();
    for (std::size_t i = 0; i < segments_.size(); ++i)
        v[i] = values[static_cast<Eigen::Index>(i)];
    return near(toTip(0, v), target, toolAxisOnly);
}

bool JointChain::fitToLimits(Eigen::Ref<Eigen::VectorXd> values, std::size_t count, const Eigen::VectorXd* seed) const
{
    return fitToLimits(values, 0, count, seed);
}

bool JointChain::fitJointValue(double& value, std::size_t i) const
{
    return rm::fitToLimits(value, *segments_[i].joint, nullptr);
}

bool JointChain::fitToLimits(Eigen::Ref<Eigen::VectorXd> values, std::size_t first, std::size_t last,
                             const Eigen::VectorXd* seed) const
{
    double* v = values.data();
    if (seed) {
        // Stops at the first joint that does not fit, with earlier values already shifted and
        // later ones untouched.
        for (std::size_t i = first; i < last; ++i) {
            if (!rm::fitToLimits(v[i], *segments_[i].joint, seed->data() + i))
                return false;
        }
        return true;
    }
    for (std::size_t i = first; i < last; ++i) {
        if (!fitValue(v[i], i))
            return false;
    }
    return true;
}

// Reads the axis with the arm at solverZero and reduces it to the nearest coordinate axis and a
// sign: (0, -1, 0) gives axis 1, flipped.
void ZyyArmGeometry::measureAxis(const JointChain& chain, std::size_t i, std::size_t from, const Eigen::Matrix3d& frame)
{
    const Eigen::Vector3d axis = frame * chain.axisInFrame(i, from, solverZero);
    axes[i] = dominantAxis(axis);
    flipped[i] = axis[axes[i]] < 0.0;
}

bool ZyyArmGeometry::solveArm(const Eigen::Vector3d& point, double r, bool turned, bool negativeElbow,
                              std::array<double, 3>& q) const
{
    return armValues(plane(point, heading(point, r), turned), negativeElbow, q);
}

// Joints are numbered from 1 but axes from 0, and offsets are shown in degrees.
void ZyyArmGeometry::printTable(std::ostream& out) const
{
    constexpr double degree = std::numbers::pi / 180.0;
    out << "Joint\tAxis\tOffset\tFlipped\n";
    for (std::size_t i = 0; i < 6; ++i)
        out << i + 1 << '\t' << axes[i] << '\t' << offsets[i] / degree << '\t' << (flipped[i] ? "T" : "") << std::endl;
}

void ZyyArmGeometry::warnUnlessZyy() const
{
    // Expects J1 about z and J2 and J3 about y; a mismatch is logged, not thrown.
    if (axes[0] != 2 || axes[1] != 1 || axes[2] != 1)
        rm::warning() << "The axes for J1-3 do not match the expected ZYY order";
}

// The order matters: lengths and arm axes at the model's zero, then J2's offset, then J3's with
// J2's applied, then the wrist.
ZyyArmGeometry measureZyyArm(const JointChain& chain)
{
    ZyyArmGeometry arm;
    const JointChain::Values zero = JointChain::zeros();

    arm.j1OriginInverse = chain.origin(0).inverse(Eigen::Isometry);
    const Eigen::Matrix3d inJ1 = arm.j1OriginInverse.linear();
    arm.shoulder = inJ1 * chain.offsetVector(0, 1, 0, zero);
    // A sideways offset under 0.01 is dropped, so 0.004 becomes 0.
    arm.shoulderOffset = std::abs(arm.shoulder.y()) < 0.01 ? 0.0 : arm.shoulder.y();

    Eigen::Vector3d v = inJ1 * chain.offsetVector(1, 2, 0, zero);
    // Measured in the x-z plane, so (3, 7, 4) gives 5.
    arm.upperArmLength = std::hypot(v.x(), v.z());
    v = inJ1 * chain.offsetVector(2, 4, 0, zero);
    arm.forearmLength = std::hypot(v.x(), v.z());

    // solverZero is still all zeros here.
    for (std::size_t i = 0; i < 3; ++i)
        arm.measureAxis(chain, i, 0, inJ1);

    // The solver's zero has the upper arm along z and the forearm along x;
    // solverZero holds the model values at that zero while the rest is measured.
    // A sideways shoulder offset needs no turn of J1: the shoulder vector enters
    // the solve as measured.
    JointChain::Values& m = arm.solverZero;
    v = inJ1 * chain.offsetVector(1, 2, 0, m);
    // Taken whenever the upper arm is not already upright, also when it points
    // straight down (half a turn); + 0.0 keeps an upright arm from reading -0.
    if (v.x() != 0.0 || v.z() < 0.0) {
        // An upper arm along +x gives atan2(-1, 0), minus a quarter turn, which about y brings it
        // upright.
        arm.offsets[1] = std::atan2(-v.x(), v.z()) + 0.0;
        // Stored at once, because the forearm below has to be measured with the upper arm upright.
        m[1] = arm.signedOffset(1);
    }
    v = inJ1 * chain.offsetVector(2, 4, 0, m);
    // Likewise for a forearm pointing straight back.
    if (v.z() != 0.0 || v.x() < 0.0) {
        arm.offsets[2] = std::atan2(v.z(), v.x());
        m[2] = arm.signedOffset(2);
    }

    // Undoes J4's origin rotation, so the wrist axes are read in J4's own frame, whatever the
    // arm's pose.
    const Eigen::Matrix3d j4Frame = chain.origin(3).linear().transpose();
    for (std::size_t i = 3; i < 6; ++i)
        arm.measureAxis(chain, i, 3, j4Frame);

    auto unit = [&](std::size_t i) -> Eigen::Vector3d { return arm.sign(i) * Eigen::Vector3d::Unit(arm.axes[i]); };
    // J5's offset is the turn about its axis between those of J4 and J6. With u4 = z, u5 = y and
    // u6 = x, u4 cross u5 is -x, so atan2(-1, 0) is negated to a positive quarter turn.
    const Eigen::Vector3d u4 = unit(3);
    const Eigen::Vector3d u5 = unit(4);
    const Eigen::Vector3d u6 = unit(5);
    // + 0.0 keeps an aligned wrist from printing as -0.
    arm.offsets[4] = -std::atan2(u4.cross(u5).dot(u6), u4.dot(u6)) + 0.0;
    return arm;
}

} // namespace rm
