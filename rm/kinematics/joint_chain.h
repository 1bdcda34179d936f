#pragma once

#include "rm/model/joint.h"
#include "rm/util/angles.h"

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <numbers>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rm {

class Joint;
class JointGroup;
class Link;

// The joints an analytic solver works on, frozen into one serial chain when the
// solver is built. Joints that hang between two solver joints (fixed joints,
// mimicking joints) count at value 0, as do any solver joints missing from a
// value set, so their motion folds into the origins once here instead of on
// every solve.
//
// Positions count from 0 in the order of the joints handed in; values are indexed
// by that position.
class JointChain
{
public:
    static constexpr std::size_t maxJoints = 8;
    using Values = std::array<double, maxJoints>;
    // Sine and cosine of a revolute joint's value, for solvers that know them
    // without calling the trigonometric functions.
    struct SinCos
    {
        double sin = 0.0;
        double cos = 1.0;
    };
    using Turns = std::array<SinCos, maxJoints>;

    // `tip` is a link at or below the last joint's child link; the chain then also
    // covers the joints down to it (see toTip()). Null means the last joint's child
    // link. Throws std::runtime_error, naming `solver`, when there are more joints
    // than maxJoints, a joint is null or detached, or the joints do not hang one
    // below the other down to the tip.
    JointChain(const std::vector<const Joint*>& joints, const std::string& solver, const Link* tip = nullptr);

    static Values zeros() { return Values{}; }

    std::size_t size() const { return segments_.size(); }
    const Joint* joint(std::size_t i) const { return segments_[i].joint; }
    // The joint whose child link is the tip (the last joint when there is no tip).
    const Joint* tipJoint() const { return tipJoint_; }

    // Pose of joint `to`'s child-link frame in the frame of joint `from`'s parent
    // link: origin(from) * motion(from) * ... * origin(to) * motion(to).
    Eigen::Isometry3d transform(std::size_t from, std::size_t to, const Values& values) const;
    // Rotation part of transform(), without the translations.
    Eigen::Matrix3d rotation(std::size_t from, std::size_t to, const Values& values) const;
    // transform(from, last joint) followed by the joints from the last joint down
    // to the tip link (at value 0).
    Eigen::Isometry3d toTip(std::size_t from, const Values& values) const;

    // Vector from joint a's frame to joint b's frame, in the frame of joint
    // `base`'s parent link.
    Eigen::Vector3d offsetVector(std::size_t a, std::size_t b, std::size_t base, const Values& values) const;
    // The axis of joint `i` (revolute or prismatic) seen from the parent link of joint `from`.
    Eigen::Vector3d axisInFrame(std::size_t i, std::size_t from, const Values& values) const;

    // Product of the joint origins alone (no motion) from the joint just below
    // `a` down to joint `b`; identity when b == a. With b == size() the product
    // runs on down to the tip.
    Eigen::Isometry3d originsBelow(std::size_t a, std::size_t b) const;

    const Eigen::Isometry3d& origin(std::size_t i) const { return segments_[i].origin; }
    // From the previous joint's child link to joint i's frame (the joints in
    // between at 0, then the origin); the origin itself for the first joint.
    const Eigen::Isometry3d& lead(std::size_t i) const { return segments_[i].lead; }
    // The axis of a revolute or prismatic joint as stored; (0, 0, 1) otherwise.
    const Eigen::Vector3d& axis(std::size_t i) const { return segments_[i].axis; }
    // The coordinate (0 x, 1 y, 2 z) of a revolute or prismatic joint's axis where that axis is
    // exactly a unit axis, else -1, and the sign of that coordinate.
    int unitAxis(std::size_t i) const { return segments_[i].unitAxis; }
    double unitSign(std::size_t i) const { return segments_[i].unitSign; }
    // Whether lead(i) turns at all, or only moves.
    bool leadTurns(std::size_t i) const { return segments_[i].leadTurns; }
    bool isRevolute(std::size_t i) const { return segments_[i].kind == Kind::Revolute; }
    bool isPrismatic(std::size_t i) const { return segments_[i].kind == Kind::Prismatic; }

    // Throws std::runtime_error, naming the solver and the joint, unless the
    // joints at positions [first, last) are revolute joints.
    void requireRevolute(std::size_t first, std::size_t last, const std::string& solver) const;

    // The tip's pose from the frame of joint `from` (its parent link's frame
    // times its origin, the lead included): frame * motion(from) * ... * trail.
    Eigen::Isometry3d toTipFrom(const Eigen::Isometry3d& frame, std::size_t from, const Values& values) const;
    // The same with the joints from `from` on given by their turns; they must
    // all be revolute.
    Eigen::Isometry3d toTipFrom(const Eigen::Isometry3d& frame, std::size_t from, const Turns& turns) const;
    // frame * lead(i) * rotation of revolute joint i by the turn.
    void appendTurn(Eigen::Isometry3d& frame, std::size_t i, const SinCos& turn) const;
    // Whether the pose lies on the target within the tolerances of reaches().
    bool near(const Eigen::Isometry3d& pose, const Eigen::Isometry3d& target, bool toolAxisOnly = false) const;
    // The same for a tip whose rotation is the target's: its position alone.
    bool nearPosition(const Eigen::Vector3d& position, const Eigen::Isometry3d& target) const
    {
        return (position - target.translation()).cwiseAbs().maxCoeff() <= positionTolerance_;
    }

    // Whether the chain at values[0, size()) puts the tip on `target`: positions
    // within 1e-5 of the chain's length (solvers leave out offsets below a
    // hundredth of a millimetre), rotation entries within 1e-5.
    // With `toolAxisOnly` only the tip's z axis is compared, not the turn about it.
    // NaN values never reach.
    bool reaches(const Eigen::Isometry3d& target, const Eigen::Ref<const Eigen::VectorXd>& values,
                 bool toolAxisOnly = false) const;

    // fitToLimits() on values[0, count) against the joints at the same positions,
    // each moved towards (*seed)[i] when `seed` is given. Stops at the first value
    // that ends outside its limits and returns false.
    bool fitToLimits(Eigen::Ref<Eigen::VectorXd> values, std::size_t count, const Eigen::VectorXd* seed) const;
    // The same on values[first, last) alone.
    bool fitToLimits(Eigen::Ref<Eigen::VectorXd> values, std::size_t first, std::size_t last,
                     const Eigen::VectorXd* seed) const;
    // The same without a seed on the value of the joint at position i, in line for the
    // solvers' hot paths: most values end within the limits once wrapped, where the fit
    // leaves them; the rest (NaN, whole turns into the limits, no limits) take the full fit,
    // which starts again from the value.
    bool fitValue(double& value, std::size_t i) const
    {
        const Joint& j = *joints_[i];
        if (j.lowerLimits.size() > 0 && j.upperLimits.size() > 0) [[likely]] {
            double q = value;
            if (!(q >= -std::numbers::pi && q < std::numbers::pi)) {
                if (q != q)
                    return false;
                q = normalizeAngle(q);
            }
            const double lower = *j.lowerLimits.data();
            const double upper = *j.upperLimits.data();
            if (q >= lower && q <= upper) {
                value = q;
                return true;
            }
            // No whole turn brings a value of [-pi, pi) into limits that lie within that range;
            // the value is left wrapped, as the full fit leaves it.
            if (lower >= -std::numbers::pi && upper < std::numbers::pi) {
                value = q;
                return false;
            }
        }
        return fitJointValue(value, i);
    }
    // fitValue() of a value already wrapped into [-pi, pi) (or NaN), which needs only the
    // comparison with the limits as long as it falls within them.
    bool fitWrappedValue(double& value, std::size_t i) const
    {
        const Joint& j = *joints_[i];
        if (j.lowerLimits.size() > 0 && j.upperLimits.size() > 0) [[likely]] {
            const double lower = *j.lowerLimits.data();
            const double upper = *j.upperLimits.data();
            if (value >= lower && value <= upper)
                return true;
            if (lower >= -std::numbers::pi && upper < std::numbers::pi)
                return false;
        }
        return fitJointValue(value, i);
    }
    // Whether a wrapped value lies within the limits of the joint at position i, which then
    // leave it as it is; false also where the joint has no limits (where the fit decides).
    // Without a branch on the value, so that solvers can combine the answers for several
    // joints into one.
    bool withinLimits(double value, std::size_t i) const
    {
        const Joint& j = *joints_[i];
        // An empty limit vector holds no data at all.
        const double* lower = j.lowerLimits.data();
        const double* upper = j.upperLimits.data();
        if (!lower || !upper) [[unlikely]]
            return false;
        return (value >= *lower) & (value <= *upper);
    }
    // The value wrapped as the fits wrap it: into [-pi, pi), NaN kept.
    static double wrapped(double value)
    {
        constexpr double pi = std::numbers::pi;
        if (value >= -pi && value < pi)
            return value;
        return value != value ? value : normalizeAngle(value);
    }

private:
    enum class Kind
    {
        Revolute,
        Prismatic,
        Other,
    };

    struct Segment
    {
        const Joint* joint = nullptr;
        Kind kind = Kind::Other;
        Eigen::Vector3d axis = Eigen::Vector3d::UnitZ();
        // 0, 1 or 2 when the axis is exactly a unit axis (either way), else -1:
        // such turns are built from one sine and cosine.
        int unitAxis = -1;
        double unitSign = 1.0;
        // The joint's own origin.
        Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
        // From the previous solver joint's child link to this joint's frame: the
        // joints in between at 0, then the origin. Equal to `origin` for the first.
        Eigen::Isometry3d lead = Eigen::Isometry3d::Identity();
        // Whether the lead turns at all, or only moves.
        bool leadTurns = false;
    };

    // rm::fitToLimits() of the value against joint i, out of line.
    bool fitJointValue(double& value, std::size_t i) const;
    Eigen::Isometry3d motion(std::size_t i, double value) const;
    // Rotation of revolute joint i at the value, or by the turn.
    Eigen::Matrix3d turn(std::size_t i, double value) const;
    Eigen::Matrix3d turn(std::size_t i, const SinCos& turn) const;
    // frame * lead(i) * motion(i, value), without multiplying by the zero parts.
    void append(Eigen::Isometry3d& frame, std::size_t i, double value) const;

    std::vector<Segment> segments_;
    // The segments' joints side by side, for the limit checks of every solve.
    std::array<const Joint*, maxJoints> joints_{};
    const Joint* tipJoint_ = nullptr;
    // From the last joint's child link down to the tip link, joints at 0.
    Eigen::Isometry3d trail_ = Eigen::Isometry3d::Identity();
    bool trailMoves_ = false;
    // Position tolerance of reaches(), in the model's length unit.
    double positionTolerance_ = 0.0;
};

// What the six-axis solvers whose first three axes run Z, Y, Y measure of the
// arm at construction, in J1's frame at J1 = 0 (the frame they solve in; for
// the usual J1 origin without rotation that is the base link's frame).
struct ZyyArmGeometry
{
    Eigen::Isometry3d j1OriginInverse = Eigen::Isometry3d::Identity();
    // From J1 to J2.
    Eigen::Vector3d shoulder = Eigen::Vector3d::Zero();
    // The sideways part of the shoulder vector; 0 when below 0.01.
    double shoulderOffset = 0.0;
    double upperArmLength = 0.0;
    double forearmLength = 0.0;
    // Dominant coordinate (0 x, 1 y, 2 z) of each joint's axis and whether it is negative.
    std::array<int, 6> axes{};
    std::array<bool, 6> flipped{};
    // Angle between the model's zero and the solver's zero, radians.
    std::array<double, 6> offsets{};
    // Model values at the solver's zero as far as measured: J2 and J3 at their
    // signed offsets.
    JointChain::Values solverZero = JointChain::zeros();

    // -1 for a flipped joint, 1 otherwise.
    double sign(std::size_t i) const { return flipped[i] ? -1.0 : 1.0; }
    double signedOffset(std::size_t i) const { return sign(i) * offsets[i]; }
    // Solver values of J1 to J3 (before signs and offsets) that put the wrist
    // centre, or J5 point, on `point` (J1's frame, `r` from the J1 axis). False
    // when the arm cannot reach it.
    bool solveArm(const Eigen::Vector3d& point, double r, bool turned, bool negativeElbow,
                  std::array<double, 3>& q) const;

    // solveArm() in steps, so that configurations sharing a J1 value or a point
    // share the work: the point's direction about the J1 axis, then per J1 value
    // the arm's plane, then per elbow branch the values.
    struct Heading
    {
        double angle = 0.0;      // of the point about the J1 axis
        double correction = 0.0; // for the shoulder offset
        JointChain::SinCos angleTurn;
        JointChain::SinCos correctionTurn;
    };
    struct Plane
    {
        double q1 = 0.0;
        JointChain::SinCos turn1;
        // The point from J2 in the arm's plane, and the elbow angle and the
        // forearm's lean off that line for the positive elbow branch.
        double toPoint = 0.0;
        double elbow = 0.0;
        double lean = 0.0;
        JointChain::SinCos toPointTurn;
        JointChain::SinCos elbowTurn;
        JointChain::SinCos leanTurn;
    };
    Heading heading(const Eigen::Vector3d& point, double r) const;
    Plane plane(const Eigen::Vector3d& point, const Heading& heading, bool turned) const;
    // The values of solveArm(); false when the arm cannot reach the point.
    bool armValues(const Plane& plane, bool negativeElbow, std::array<double, 3>& q) const;
    // Sines and cosines of the solver values of J2 and J3 that armValues() gives.
    std::array<JointChain::SinCos, 2> armTurns(const Plane& plane, bool negativeElbow) const;
    // Measures axes[i] and flipped[i] afresh at solverZero: the axis of joint `i`
    // seen from the parent link of joint `from`, turned by `frame`.
    void measureAxis(const JointChain& chain, std::size_t i, std::size_t from, const Eigen::Matrix3d& frame);
    // The table of axes, offsets (degrees, in the stream's precision) and flips,
    // one row per joint under a header line.
    void printTable(std::ostream& out) const;
    // Writes a warning to standard error unless J1 to J3 run Z, Y, Y.
    void warnUnlessZyy() const;
};

// Measures the shoulder vector, the upper-arm and forearm lengths (in the plane
// of J2), the directions of J1 to J3 at the model's zero, the offsets of J2 and
// J3 that put the upper arm along z and the forearm along x, the directions of
// J4 to J6 in J4's frame at that solver zero, and the offset of J5 that lines J6
// up with J4. The chain needs at least six joints.
ZyyArmGeometry measureZyyArm(const JointChain& chain);

// Which solver and target a per-thread cache of the terms that the
// configurations of one pose share was filled for.
struct SharedPoseKey
{
    std::uint64_t solver = 0;
    Eigen::Matrix4d target = Eigen::Matrix4d::Zero();

    // Takes the solver and target over; true when they differ from those held
    // (the cache is then stale).
    // Inline: every solve of every configuration asks.
    bool renew(std::uint64_t solverId, const Eigen::Isometry3d& pose)
    {
        // The bytes, not the values: a cache filled for -0 or a NaN only
        // misses once more. All 16 words of the column-major 4x4 (the bottom
        // row's constants along), in line: a call of memcmp cost more than the
        // comparison.
        const double* m = pose.matrix().data();
        const double* held = target.data();
#if defined(__SSE2__)
        const auto words = [&](int k) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(held + k)),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + k)));
        };
        const __m128i differ = _mm_or_si128(
            _mm_or_si128(_mm_or_si128(words(0), words(2)), _mm_or_si128(words(4), words(6))),
            _mm_or_si128(_mm_or_si128(words(8), words(10)),
                         _mm_or_si128(words(12), _mm_or_si128(words(14), _mm_cvtsi64_si128(static_cast<long long>(
                                                                             solver ^ solverId))))));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(differ, _mm_setzero_si128())) == 0xffff)
            return false;
#else
        if (solver == solverId && std::memcmp(held, m, 16 * sizeof(double)) == 0)
            return false;
#endif
        solver = solverId;
        target = pose.matrix();
        return true;
    }
};

// A number no other solver of this process has, for SharedPoseKey.
std::uint64_t newSolverId();

// The group itself; throws std::runtime_error when it is null, before a solver
// base class reads it.
const JointGroup* requireGroup(const JointGroup* group, const std::string& solver);

// The first `count` joints. Throws std::runtime_error with `message` when there
// are fewer, or, with `exact`, more.
std::vector<const Joint*> requireJoints(const std::vector<const Joint*>& joints, std::size_t count, bool exact,
                                        const std::string& message);

// Sine and cosine of atan2(y, x) without calling it; those of 0 for the null
// vector, as atan2 gives.
inline JointChain::SinCos turnOf(double y, double x)
{
    const double length = std::sqrt(x * x + y * y);
    if (length == 0.0)
        return {};
    return {y / length, x / length};
}

// Index 0, 1 or 2 of the largest magnitude component; the lower index wins ties.
int dominantAxis(const Eigen::Vector3d& v);

// The last steps every solver applies to a revolute value: wrap it into
// [-pi, pi), move it by the whole number of turns nearest to the seed value
// (when there is one) but no further than the limits allow, and test the limits.
// Without a seed, a wrapped value outside the limits is moved by whole turns
// into them when it fits there (a value just past a half turn may). Returns
// false when the value ends outside [lower, upper] or is NaN.
bool fitToLimits(double& value, double lower, double upper, const double* seed);
// The same with the first entries of the joint's limit vectors (no limit where a
// vector is empty).
bool fitToLimits(double& value, const Joint& joint, const double* seed);

// In line: the solvers take these steps on every new pose.
inline ZyyArmGeometry::Heading ZyyArmGeometry::heading(const Eigen::Vector3d& point, double r) const
{
    Heading h;
    h.angle = std::atan2(point.y(), point.x());
    h.angleTurn = r == 0.0 ? JointChain::SinCos{} : JointChain::SinCos{point.y() / r, point.x() / r};
    if (shoulderOffset != 0.0) {
        const double ratio = shoulderOffset / r;
        h.correction = std::asin(ratio);
        h.correctionTurn = {ratio, std::sqrt(1.0 - ratio * ratio)};
    }
    return h;
}

inline ZyyArmGeometry::Plane ZyyArmGeometry::plane(const Eigen::Vector3d& point, const Heading& heading,
                                                   bool turned) const
{
    constexpr double pi = std::numbers::pi;
    Plane result;
    const JointChain::SinCos& a = heading.angleTurn;
    const JointChain::SinCos& c = heading.correctionTurn;
    if (turned) {
        // angle + pi + correction
        result.q1 = heading.angle + pi + heading.correction;
        result.turn1 = {-(a.sin * c.cos + a.cos * c.sin), -(a.cos * c.cos - a.sin * c.sin)};
    } else {
        result.q1 = heading.angle - heading.correction;
        result.turn1 = {a.sin * c.cos - a.cos * c.sin, a.cos * c.cos + a.sin * c.sin};
    }
    // The point in the shoulder frame: turned back by q1, then the shoulder vector.
    const double sin1 = result.turn1.sin;
    const double cos1 = result.turn1.cos;
    const double px = cos1 * point.x() + sin1 * point.y() - shoulder.x();
    const double pz = point.z() - shoulder.z();
    const double l2 = upperArmLength;
    const double l3 = forearmLength;
    const double k = (px * px + pz * pz - l2 * l2 - l3 * l3) / (2.0 * l2 * l3);
    const double s = std::sqrt(1.0 - k * k);
    result.toPoint = std::atan2(pz, px);
    result.elbow = std::acos(k);
    result.lean = std::atan2(l3 * s, l2 + l3 * k);
    result.toPointTurn = turnOf(pz, px);
    result.elbowTurn = {s, k};
    result.leanTurn = turnOf(l3 * s, l2 + l3 * k);
    return result;
}

inline bool ZyyArmGeometry::armValues(const Plane& plane, bool negativeElbow, std::array<double, 3>& q) const
{
    constexpr double pi = std::numbers::pi;
    // The negative branch mirrors the elbow: atan2 is odd in its first argument.
    const double sign = negativeElbow ? -1.0 : 1.0;
    q = {plane.q1, -(plane.toPoint - sign * plane.lean - pi / 2.0), -(sign * plane.elbow + pi / 2.0)};
    return !std::isnan(q[1]) && !std::isnan(q[2]);
}

inline std::array<JointChain::SinCos, 2> ZyyArmGeometry::armTurns(const Plane& plane, bool negativeElbow) const
{
    const double sign = negativeElbow ? -1.0 : 1.0;
    const JointChain::SinCos& p = plane.toPointTurn;
    const JointChain::SinCos& l = plane.leanTurn;
    const JointChain::SinCos& e = plane.elbowTurn;
    // q2 = pi/2 - (toPoint - sign * lean), q3 = -(sign * elbow + pi/2).
    return {JointChain::SinCos{p.cos * l.cos + sign * p.sin * l.sin, p.sin * l.cos - sign * p.cos * l.sin},
            JointChain::SinCos{-e.cos, -sign * e.sin}};
}

} // namespace rm
