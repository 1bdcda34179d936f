#include "rm/kinematics/six_dof_kinematics.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/util/message_sink.h"
#include "rm/util/profiler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <numbers>

namespace rm {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180.0;
const std::string solverName = "six-axis spherical-wrist solver";

// The turns of J4 to J6 (solver values) after J4 and J6 turn by half a turn
// and J5 is mirrored, which leaves the wrist's rotation as it is.
std::array<JointChain::SinCos, 3> flippedWrist(const std::array<JointChain::SinCos, 3>& t)
{
    return {JointChain::SinCos{-t[0].sin, -t[0].cos}, JointChain::SinCos{-t[1].sin, t[1].cos},
            JointChain::SinCos{-t[2].sin, -t[2].cos}};
}

// The transpose of a turn about unit axis B x D (by s, c) times `m`: the turn taken back off the
// rows of `m`, in place. The axes are template arguments, so that the rows stay in registers.
template <int B, int D>
[[gnu::always_inline]] inline void turnRowsBack(Eigen::Matrix3d& m, double s, double c)
{
    for (int col = 0; col < 3; ++col) {
        const double mb = m(B, col);
        const double md = m(D, col);
        m(B, col) = c * mb + s * md;
        m(D, col) = c * md - s * mb;
    }
}

[[gnu::always_inline]] inline void turnRowsBack(Eigen::Matrix3d& m, int axis, double s, double c)
{
    switch (axis) {
    case 0:
        turnRowsBack<1, 2>(m, s, c);
        break;
    case 1:
        turnRowsBack<2, 0>(m, s, c);
        break;
    default:
        turnRowsBack<0, 1>(m, s, c);
        break;
    }
}

// A turn about unit axis `axis` (by s, c) applied to `v`, in place.
[[gnu::always_inline]] inline void turnVector(Eigen::Vector3d& v, int axis, double s, double c)
{
    const double x = v.x();
    const double y = v.y();
    const double z = v.z();
    switch (axis) {
    case 0:
        v = {x, c * y - s * z, s * y + c * z};
        break;
    case 1:
        v = {s * z + c * x, y, c * z - s * x};
        break;
    default:
        v = {c * x - s * y, s * x + c * y, z};
        break;
    }
}

// Whether all four checks hold, every one of them evaluated: a call takes its arguments
// whole, where && would branch after each.
inline bool allFour(bool a, bool b, bool c, bool d)
{
    return (static_cast<unsigned>(a) & static_cast<unsigned>(b) & static_cast<unsigned>(c) & static_cast<unsigned>(d))
           != 0;
}

// A few wrist postures (solver values) away from zero and from each other.
constexpr std::array<std::array<double, 3>, 3> wristPostures{{{0.3, 0.7, -1.1}, {-2.2, 1.9, 0.4}, {1.3, -0.5, 2.6}}};

// The sines and cosines of a wrist posture's values.
std::array<JointChain::SinCos, 3> postureTurns(const std::array<double, 3>& posture)
{
    std::array<JointChain::SinCos, 3> t{};
    for (std::size_t k = 0; k < 3; ++k)
        t[k] = {std::sin(posture[k]), std::cos(posture[k])};
    return t;
}

// Euler angles of `m` about the axes a0, a1, a0, in the ranges Eigen's
// eulerAngles() gives them, with their sines and cosines taken from the matrix
// instead of the trigonometric functions. Without `allTurns` no turn is filled in
// (a solve that checks no turns needs none).
[[gnu::always_inline]] inline void eulerTurns(const Eigen::Matrix3d& m, int a0, int a1, std::array<double, 3>& angles,
                                              std::array<JointChain::SinCos, 3>& turns, bool allTurns = true)
{
    const int odd = (a0 + 1) % 3 == a1 ? 0 : 1;
    const int i = a0;
    const int j = (a0 + 1 + odd) % 3;
    const int k = (a0 + 2 - odd) % 3;
    const double first = std::atan2(m(j, i), m(k, i));
    const double s2 = std::sqrt(m(j, i) * m(j, i) + m(k, i) * m(k, i));
    const double second = std::atan2(s2, m(i, i));
    // The first angle's half of the range (which depends on the axes) decides whether the
    // first angle turns by half a turn and the second changes sign: by arithmetic, as the sign
    // falls either way at random.
    const bool turnsOver = odd ? first < 0.0 : first > 0.0;
    const double sign = 1.0 - 2.0 * static_cast<double>(turnsOver);
    angles[0] = first - static_cast<double>(turnsOver) * std::copysign(pi, first);
    angles[1] = sign * second;
    // The third angle is in the first axis's row, scaled by the sine of the second, as long
    // as that sine is not small: then it needs no wait for the first angle's turn. Next to the
    // singularity it comes from undoing the first two turns, which keeps it accurate.
    double y = sign * m(i, j);
    double x = -sign * m(i, k);
    if (s2 < 1e-3 || allTurns) {
        const JointChain::SinCos firstTurn = turnOf(m(j, i), m(k, i));
        turns[0] = {sign * firstTurn.sin, sign * firstTurn.cos};
        if (s2 < 1e-3) {
            const double s1 = turns[0].sin;
            const double c1 = turns[0].cos;
            y = c1 * m(j, k) - s1 * m(k, k);
            x = c1 * m(j, j) - s1 * m(k, j);
        }
    }
    angles[2] = std::atan2(y, x);
    if (allTurns) {
        turns[1] = turnOf(sign * s2, m(i, i));
        turns[2] = turnOf(y, x);
    }
    if (!odd) {
        for (std::size_t n = 0; n < 3; ++n) {
            angles[n] = -angles[n];
            turns[n].sin = -turns[n].sin;
        }
    }
}

} // namespace

// What the configurations of one pose share, for the last pose this thread solved.
struct SixDofKinematics::SharedTerms
{
    SharedPoseKey key;
    // Wrist centre in J1's frame, its distance from the J1 axis and direction about it.
    Eigen::Vector3d w;
    double r = 0.0;
    ZyyArmGeometry::Heading heading;
    // The target's rotation with J5 and J6 at their offsets taken off (for a planar arm also
    // with J1's lead turned back).
    Eigen::Matrix3d wristTarget;
    // One per J1 turn; both elbow branches share it.
    struct Plane
    {
        ZyyArmGeometry::Plane plane;
        // Taken with the first wrist that needs it: J1's child link at that value, or for a
        // planar arm J1's turn and wristTarget turned back by it.
        bool framed = false;
        Eigen::Isometry3d j1Frame;
        Eigen::Matrix3d wristInPlane;
    };
    std::array<Plane, 2> planes;
    // One per J1 turn and elbow branch; the wrist flip shares it.
    struct Arm
    {
        bool valid = false;
        // Away from the stretched elbow, for its threshold.
        double elbow = 0.0;
        // Model values, wrapped.
        std::array<double, 3> q{};
        // The wrist, taken only once J1 to J3 are within their limits: an arm
        // outside them needs no Euler angles.
        bool wristComputed = false;
        // J4's frame at these values (J4 at 0), in the base link's frame.
        Eigen::Isometry3d j4Frame;
        // J4 to J6 in the solver's terms, J5 turned positive.
        std::array<double, 3> wrist{};
        double rawJ5 = 0.0;
        // The model values of J4 to J6 wrapped, before the fit, without and with the wrist flip.
        std::array<std::array<double, 3>, 2> wristValues{};
        // A planar arm's wrist centre, in the base link's frame.
        Eigen::Vector3d centre;
        // Turns of J4 to J6 at the model values, without and with the wrist flip.
        std::array<JointChain::Turns, 2> turns{};
        // Whether those values put the tip on the target: -1 not yet checked.
        std::array<signed char, 2> reaches{-1, -1};
    };
    std::array<Arm, 4> arms;
};

SixDofKinematics::SharedTerms& SixDofKinematics::sharedTerms()
{
    thread_local SharedTerms terms;
    return terms;
}

SixDofKinematics::SixDofKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : ManipulatorKinematics(requireGroup(group, solverName), thresholds),
      chain_(requireJoints(joints_, 6, true, "Expects 6 active joints for manipulator IK solver"), solverName),
      id_(newSolverId())
{
    chain_.requireRevolute(0, 6, solverName);
    arm_ = measureZyyArm(chain_);
    j6OriginInverse_ = chain_.origin(5).inverse(Eigen::Isometry);

    // J5 at the model value of the solver's zero (solve() maps t5 = 0 to
    // -signedOffset), so that J6 is measured in line with J4 when the wrist bends
    // at zero.
    arm_.solverZero[4] = -arm_.signedOffset(4);
    if (arm_.offsets[4] != 0.0)
        arm_.measureAxis(chain_, 5, 3, chain_.origin(3).linear().transpose());

    JointChain::Values wrist = JointChain::zeros();
    wrist[4] = arm_.signedOffset(4);
    wrist[5] = arm_.signedOffset(5);
    wristRotation_ = chain_.rotation(4, 5, wrist);
    // Model values are sign * (solver + offset) for J1 to J3, sign * (solver - offset) for J4 to J6.
    for (std::size_t i = 0; i < 6; ++i) {
        const double lead = i < 3 ? arm_.offsets[i] : -arm_.offsets[i];
        offsetTurns_[i] = {std::sin(lead), std::cos(lead)};
    }
    flipKeepsTip_ = flipKeepsTip();
    exactWrist_ = exactWrist();
    // J1 about a unit axis, J2 and J3 about one unit axis with leads that only move: the wrist
    // then follows from the turns of J1 and of J2 and J3 together, without J4's frame.
    planarArm_ = exactWrist_ && chain_.unitAxis(0) >= 0 && chain_.unitAxis(1) >= 0
                 && chain_.unitAxis(2) == chain_.unitAxis(1) && !chain_.leadTurns(1) && !chain_.leadTurns(2)
                 && !chain_.leadTurns(3);
    centreFromJ3_ = chain_.lead(3).translation() + wristCentre_;

    printParameters();
    checkClosedForm(chain_, solverName);
}

SixDofKinematics::~SixDofKinematics() = default;

std::unique_ptr<InverseKinematics> SixDofKinematics::clone() const
{
    return std::make_unique<SixDofKinematics>(group, thresholds);
}

void SixDofKinematics::printParameters() const
{
    std::ostringstream table;
    table.precision(4);
    arm_.printTable(table);
    std::string text = table.str();
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    rm::info() << text;
    arm_.warnUnlessZyy();
    rm::info() << "Singularity Thresholds\n"
               << "J1: " << thresholds.j1Distance << " mm\n"
               << "J2-J3: " << thresholds.j23Angle / degree << " deg\n"
               << "J5: " << thresholds.j5Angle / degree << " deg";
}

JointChain::Turns SixDofKinematics::wristTurns(const std::array<JointChain::SinCos, 3>& solver) const
{
    JointChain::Turns turns{};
    for (std::size_t k = 0; k < 3; ++k)
        turns[3 + k] = modelTurn(3 + k, solver[k]);
    return turns;
}

bool SixDofKinematics::flipKeepsTip() const
{
    for (const auto& posture : wristPostures) {
        const std::array<JointChain::SinCos, 3> t = postureTurns(posture);
        const Eigen::Isometry3d a = chain_.toTipFrom(Eigen::Isometry3d::Identity(), 3, wristTurns(t));
        const Eigen::Isometry3d b = chain_.toTipFrom(Eigen::Isometry3d::Identity(), 3, wristTurns(flippedWrist(t)));
        const double scale = std::max(1.0, a.translation().norm());
        if (!((a.translation() - b.translation()).cwiseAbs().maxCoeff() <= 1e-9 * scale)
            || !((a.linear() - b.linear()).cwiseAbs().maxCoeff() <= 1e-9))
            return false;
    }
    return true;
}

bool SixDofKinematics::exactWrist()
{
    if (!flipKeepsTip_ || arm_.axes[3] != arm_.axes[5])
        return false;
    // The tip sits where J6's origin puts it from the wrist centre, which the
    // wrist must keep in place.
    const Eigen::Vector3d tipOffset = -j6OriginInverse_.translation();
    const Eigen::Isometry3d zero = chain_.toTipFrom(Eigen::Isometry3d::Identity(), 3, wristTurns({}));
    const Eigen::Vector3d centre = zero.translation() - zero.linear() * tipOffset;
    const double scale = std::max(1.0, zero.translation().norm());
    for (const auto& posture : wristPostures) {
        std::array<JointChain::SinCos, 3> t = postureTurns(posture);
        const Eigen::Isometry3d wrist = chain_.toTipFrom(Eigen::Isometry3d::Identity(), 3, wristTurns(t));
        if (!((wrist.translation() - wrist.linear() * tipOffset - centre).cwiseAbs().maxCoeff() <= 1e-9 * scale))
            return false;
        // The wrist's rotation taken apart as solve() does, then put together again.
        std::array<double, 3> angles{};
        eulerTurns(wrist.linear() * wristRotation_, arm_.axes[3], arm_.axes[4], angles, t);
        const Eigen::Isometry3d again = chain_.toTipFrom(Eigen::Isometry3d::Identity(), 3, wristTurns(t));
        if (!((again.linear() - wrist.linear()).cwiseAbs().maxCoeff() <= 1e-9))
            return false;
    }
    wristCentre_ = centre;
    return true;
}

JointChain::SinCos SixDofKinematics::modelTurn(std::size_t i, const JointChain::SinCos& solver) const
{
    const JointChain::SinCos& d = offsetTurns_[i];
    return {arm_.sign(i) * (solver.sin * d.cos + solver.cos * d.sin), solver.cos * d.cos - solver.sin * d.sin};
}

void SixDofKinematics::prepare(SharedTerms& terms, const Eigen::Isometry3d& target) const
{
    // Wrist centre in J1's frame.
    terms.w = arm_.j1OriginInverse * (target * j6OriginInverse_.translation());
    terms.r = std::sqrt(terms.w.x() * terms.w.x() + terms.w.y() * terms.w.y());
    terms.heading = arm_.heading(terms.w, terms.r);
    terms.wristTarget.noalias() = target.linear() * wristRotation_;
    if (planarArm_ && chain_.leadTurns(0)) {
        const Eigen::Matrix3d turnedBack = chain_.lead(0).linear().transpose() * terms.wristTarget;
        terms.wristTarget = turnedBack;
    }
    // The arm values of both J1 turns and both elbow branches at once: callers ask for
    // the configurations of a pose together, and the four arms' arithmetic, free of one
    // another, then overlaps.
    for (unsigned t = 0; t < 2; ++t) {
        terms.planes[t].framed = false;
        terms.planes[t].plane = arm_.plane(terms.w, terms.heading, t == 1);
    }
    for (unsigned k = 0; k < 4; ++k) {
        SharedTerms::Arm& arm = terms.arms[k];
        arm.valid = false;
        arm.wristComputed = false;
        // NaN for an arm that cannot reach: no value of it passes a check.
        arm.q.fill(std::numeric_limits<double>::quiet_NaN());
        arm.elbow = std::numeric_limits<double>::quiet_NaN();
        std::array<double, 3> q{};
        if (arm_.armValues(terms.planes[k >> 1].plane, (k & 1u) != 0, q)) {
            arm.valid = true;
            arm.elbow = q[2] + pi / 2.0;
            // Wrapped here once, not by the fit on every solve: the wrap does not depend
            // on the limits.
            for (std::size_t i = 0; i < 3; ++i)
                arm.q[i] = JointChain::wrapped(arm_.sign(i) * (q[i] + arm_.offsets[i]));
        }
    }
}

void SixDofKinematics::takeWrist(SharedTerms& terms, const Eigen::Isometry3d& target, bool turned,
                                 bool negativeElbow) const
{
    SharedTerms::Plane& plane = terms.planes[turned ? 1u : 0u];
    SharedTerms::Arm& arm = terms.arms[(turned ? 2u : 0u) + (negativeElbow ? 1u : 0u)];
    arm.wristComputed = true;
    Eigen::Matrix3d wrist;
    const std::array<JointChain::SinCos, 2> turns = arm_.armTurns(plane.plane, negativeElbow);
    if (planarArm_) {
        // The wrist's rotation is what J1 and the turn of J2 and J3 together leave of the
        // target's; the wrist centre comes from the same turns, for the check of where the
        // arm puts it. In locals: stores into the shared terms would otherwise make the
        // chain's values be read again after each. Taken for the usual axes (J1 about z, J2
        // and J3 about y) with the axes as constants, and for any other as they come.
        const auto planarWrist = [&](int axis1, int axis23) __attribute__((always_inline))
        {
            const JointChain::SinCos t1 = modelTurn(0, plane.plane.turn1);
            const double s1 = chain_.unitSign(0) * t1.sin;
            if (!plane.framed) {
                plane.framed = true;
                Eigen::Matrix3d inPlane = terms.wristTarget;
                turnRowsBack(inPlane, axis1, s1, t1.cos);
                plane.wristInPlane = inPlane;
            }
            const JointChain::SinCos t2 = modelTurn(1, turns[0]);
            const JointChain::SinCos t3 = modelTurn(2, turns[1]);
            const double s2 = chain_.unitSign(1) * t2.sin;
            const double s3 = chain_.unitSign(2) * t3.sin;
            wrist = plane.wristInPlane;
            turnRowsBack(wrist, axis23, s2 * t3.cos + t2.cos * s3, t2.cos * t3.cos - s2 * s3);
            Eigen::Vector3d centre = centreFromJ3_;
            turnVector(centre, axis23, s3, t3.cos);
            centre += chain_.lead(2).translation();
            turnVector(centre, axis23, s2, t2.cos);
            centre += chain_.lead(1).translation();
            turnVector(centre, axis1, s1, t1.cos);
            if (chain_.leadTurns(0))
                centre = chain_.lead(0).linear() * centre;
            arm.centre = centre + chain_.lead(0).translation();
        };
        if (chain_.unitAxis(0) == 2 && chain_.unitAxis(1) == 1)
            planarWrist(2, 1);
        else
            planarWrist(chain_.unitAxis(0), chain_.unitAxis(1));
    } else {
        if (!plane.framed) {
            plane.framed = true;
            plane.j1Frame = Eigen::Isometry3d::Identity();
            chain_.appendTurn(plane.j1Frame, 0, modelTurn(0, plane.plane.turn1));
        }
        arm.j4Frame = plane.j1Frame;
        chain_.appendTurn(arm.j4Frame, 1, modelTurn(1, turns[0]));
        chain_.appendTurn(arm.j4Frame, 2, modelTurn(2, turns[1]));
        // J4's lead folded in place: no temporary frame to copy back.
        const Eigen::Isometry3d& lead = chain_.lead(3);
        arm.j4Frame.translation() += arm.j4Frame.linear() * lead.translation();
        arm.j4Frame.linear() = arm.j4Frame.linear() * lead.linear();
        wrist.noalias() = arm.j4Frame.linear().transpose().lazyProduct(terms.wristTarget);
    }
    std::array<JointChain::SinCos, 3> t{};
    if (arm_.axes[3] == arm_.axes[5]) {
        // The usual wrist, X, Y, X, with the axes as constants.
        if (arm_.axes[3] == 0 && arm_.axes[4] == 1)
            eulerTurns(wrist, 0, 1, arm.wrist, t, !exactWrist_);
        else
            eulerTurns(wrist, arm_.axes[3], arm_.axes[4], arm.wrist, t, !exactWrist_);
    } else {
        const Eigen::Vector3d euler = wrist.eulerAngles(arm_.axes[3], arm_.axes[4], arm_.axes[5]);
        for (std::size_t k = 0; k < 3; ++k) {
            arm.wrist[k] = euler[static_cast<Eigen::Index>(k)];
            t[k] = {std::sin(arm.wrist[k]), std::cos(arm.wrist[k])};
        }
    }
    arm.rawJ5 = arm.wrist[1];
    // J5 turned positive: J4 and J6 turn by half a turn. By arithmetic, as J5's sign falls
    // either way at random.
    const double halfTurn = arm.wrist[1] < 0.0 ? pi : 0.0;
    arm.wrist[0] += halfTurn;
    arm.wrist[1] = std::abs(arm.wrist[1]);
    arm.wrist[2] += halfTurn;
    const auto modelValue = [&](std::size_t i, double solver) {
        return JointChain::wrapped(arm_.sign(i) * (solver - arm_.offsets[i]));
    };
    arm.wristValues[0] = {modelValue(3, arm.wrist[0]), modelValue(4, arm.wrist[1]), modelValue(5, arm.wrist[2])};
    arm.wristValues[1] = {modelValue(3, arm.wrist[0] - pi), modelValue(4, -arm.wrist[1]),
                          modelValue(5, arm.wrist[2] - pi)};
    // An exact wrist needs no turns to be checked.
    if (!exactWrist_) {
        if (arm.rawJ5 < 0.0)
            t = flippedWrist(t);
        arm.turns[0] = wristTurns(t);
        // The flip needs its own check only where it moves the tip.
        if (!flipKeepsTip_)
            arm.turns[1] = wristTurns(flippedWrist(t));
    }
    arm.reaches = {-1, -1};
    if (exactWrist_) {
        // The wrist turns the tip onto the target's rotation, for either flip; only where the
        // arm put the wrist can miss.
        const Eigen::Vector3d centre = planarArm_ ? arm.centre : Eigen::Vector3d(arm.j4Frame * wristCentre_);
        const Eigen::Vector3d tip = centre - target.linear() * j6OriginInverse_.translation();
        arm.reaches[0] = chain_.nearPosition(tip, target) ? 1 : 0;
    }
}

bool SixDofKinematics::solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
                             const Eigen::VectorXd& seed) const
{
    static const ProfilerScope scope("rm::SixDofKinematics::solve");
    ScopedTimer timer(scope, Profiler::instance());
    if (out.size() < 6)
        return false;

    SharedTerms& terms = sharedTerms();
    if (terms.key.renew(id_, target))
        prepare(terms, target);
    if (terms.r < thresholds.j1Distance)
        return false;

    // The usual answer without a seed, for an exact wrist: an arm away from the elbow's and
    // the wrist's singularities whose values lie within the limits as they are. Decided at
    // once rather than by a branch per check (each would be mispredicted on every other
    // pose); everything else takes solveArm().
    SharedTerms::Arm& arm = terms.arms[(configuration >> 1) & 3u];
    if (seed.size() != 6 && exactWrist_) {
        out[0] = arm.q[0];
        out[1] = arm.q[1];
        out[2] = arm.q[2];
        if (allFour(!(std::abs(arm.elbow) < thresholds.j23Angle), chain_.withinLimits(out[0], 0),
                    chain_.withinLimits(out[1], 1), chain_.withinLimits(out[2], 2))) {
            if (!arm.wristComputed)
                takeWrist(terms, target, (configuration & 4u) != 0, (configuration & 2u) != 0);
            const std::array<double, 3>& wristValues = arm.wristValues[configuration & 1u];
            out[3] = wristValues[0];
            out[4] = wristValues[1];
            out[5] = wristValues[2];
            if (allFour(!(std::abs(arm.rawJ5) < thresholds.j5Angle), chain_.withinLimits(out[3], 3),
                        chain_.withinLimits(out[4], 4), chain_.withinLimits(out[5], 5)))
                return arm.reaches[0] == 1;
        }
    }
    return solveArm(terms, target, out, configuration, seed);
}

bool SixDofKinematics::solveArm(SharedTerms& terms, const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out,
                                unsigned configuration, const Eigen::VectorXd& seed) const
{
    const bool turned = configuration & 4u;
    const bool elbowBranch = configuration & 2u;
    const bool wristFlip = configuration & 1u;
    SharedTerms::Arm& arm = terms.arms[(turned ? 2u : 0u) + (elbowBranch ? 1u : 0u)];

    // J1 to J3 first: the wrist of an arm outside their limits is never needed.
    // Fitted on every solve: the limits are the joints' own and may change under
    // a live solver, so no fit outlives the call.
    if (!arm.valid || std::abs(arm.elbow) < thresholds.j23Angle)
        return false;
    const bool seeded = seed.size() == 6;
    out[0] = arm.q[0];
    out[1] = arm.q[1];
    out[2] = arm.q[2];
    if (seeded ? !chain_.fitToLimits(out, 0, 3, &seed)
               : !(chain_.fitWrappedValue(out[0], 0) && chain_.fitWrappedValue(out[1], 1)
                   && chain_.fitWrappedValue(out[2], 2)))
        return false;

    if (!arm.wristComputed)
        takeWrist(terms, target, turned, elbowBranch);
    if (std::abs(arm.rawJ5) < thresholds.j5Angle)
        return false;
    const std::array<double, 3>& wristValues = arm.wristValues[wristFlip ? 1u : 0u];
    out[3] = wristValues[0];
    out[4] = wristValues[1];
    out[5] = wristValues[2];
    if (seeded ? !chain_.fitToLimits(out, 3, 6, &seed)
               : !(chain_.fitWrappedValue(out[3], 3) && chain_.fitWrappedValue(out[4], 4)
                   && chain_.fitWrappedValue(out[5], 5)))
        return false;
    // The forward pose of the answer from J4's frame on (an exact wrist's was checked with the
    // wrist); whole turns added by the fit leave the turns as they are.
    const std::size_t check = wristFlip && !flipKeepsTip_ ? 1u : 0u;
    signed char& reaches = arm.reaches[check];
    if (reaches < 0)
        reaches = chain_.near(chain_.toTipFrom(arm.j4Frame, 3, arm.turns[check]), target) ? 1 : 0;
    return reaches == 1;
}

} // namespace rm
