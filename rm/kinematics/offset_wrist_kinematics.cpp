#include "rm/kinematics/offset_wrist_kinematics.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/util/message_sink.h"
#include "rm/util/profiler.h"

#include <cmath>
#include <cstdint>
#include <sstream>
#include <limits>
#include <numbers>

namespace rm {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180.0;
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
const std::string solverName = "offset-wrist solver";

// The scan samples the J5 direction every tenth of a half turn.
constexpr double scanStep = pi / 10.0;
// A wrist angle is accepted when its residual is below this...
constexpr double residualTolerance = 1e-7;
// ...but bisection goes on to this, since the J5 point sits a wrist offset away
// from the tool axis and any error in the angle shows up in the pose.
constexpr double residualTarget = 1e-13;
constexpr int maxBisections = 64;
// Bisections that close in on the end of a stretch the arm cannot reach.
constexpr int edgeBisections = 24;

// What the configurations of one pose share, for the last pose this thread
// solved: the search for the J5 point does not depend on the sign of J5.
struct SharedTerms
{
    SharedPoseKey key;
    // The search tests the thresholds, so they are part of the key.
    Eigen::Vector3d thresholds;
    struct Search
    {
        bool computed = false;
        std::array<double, 6> first{};
        std::array<double, 6> second{};
        bool firstOk = false;
        bool secondOk = false;
    };
    std::array<Search, 4> searches;
};

thread_local SharedTerms shared;

} // namespace

OffsetWristKinematics::OffsetWristKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : ManipulatorKinematics(requireGroup(group, solverName), thresholds),
      chain_(requireJoints(joints_, 6, true, "Expects 6 active joints for manipulator IK solver"), solverName),
      id_(newSolverId())
{
    chain_.requireRevolute(0, 6, solverName);
    const JointChain::Values zero = JointChain::zeros();
    arm_ = measureZyyArm(chain_);

    // The directions of J1 to J3 do not depend on J2 and J3 in a Z, Y, Y arm, so
    // they were known before the offsets were measured; the model values at the
    // solver's zero then carry the joint's sign.
    const Eigen::Matrix3d inJ1 = arm_.j1OriginInverse.linear();
    for (std::size_t i = 0; i < 3; ++i)
        arm_.measureAxis(chain_, i, 0, inJ1);

    flangeDistance_ = chain_.origin(5).translation()[arm_.axes[5]];
    flangeAxis_ = arm_.axes[5];
    if (arm_.offsets[4] != 0.0) {
        arm_.axes[5] = 0;
        arm_.flipped[5] = false;
    }

    JointChain::Values wrist = zero;
    wrist[4] = -arm_.signedOffset(4);
    wrist[5] = -arm_.signedOffset(5);
    wristRotation_ = chain_.rotation(4, 5, wrist);

    JointChain::Values atOffset = zero;
    atOffset[4] = arm_.signedOffset(4);
    const Eigen::Vector3d t = chain_.transform(4, 5, atOffset).translation();
    wristOffset_ = std::sqrt(t.y() * t.y() + t.z() * t.z());
    wristAngle_ = std::atan2(t.z(), t.y());
    crossResidual_ = std::abs(std::cos(wristAngle_)) < 0.1;
    elbowOffset_ = chain_.origin(3).translation().z();

    printParameters();
    checkClosedForm(chain_, solverName);
}

OffsetWristKinematics::~OffsetWristKinematics() = default;

std::unique_ptr<InverseKinematics> OffsetWristKinematics::clone() const
{
    return std::make_unique<OffsetWristKinematics>(group, thresholds);
}

void OffsetWristKinematics::printParameters() const
{
    std::ostringstream out;
    out.precision(4);
    arm_.printTable(out);
    out << "\nArm Length: " << arm_.upperArmLength << "\nForearm Length: " << arm_.forearmLength
        << "\nShoulder Offset: " << arm_.shoulderOffset << "\nElbow Offset: " << elbowOffset_
        << "\nWrist Offset: " << wristOffset_ << "\nWrist Angle: " << wristAngle_ / degree
        << "\nWrist to Flange Distance: " << flangeDistance_ << "\n\n";
    rm::info() << out.str();
    arm_.warnUnlessZyy();
}

bool OffsetWristKinematics::solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out,
                                  unsigned configuration, const Eigen::VectorXd& seed) const
{
    static const ProfilerScope scope("rm::OffsetWristKinematics::solve");
    ScopedTimer timer(scope, Profiler::instance());
    if (out.size() < 6)
        return false;

    SharedTerms& terms = shared;
    const Eigen::Vector3d limits(thresholds.j1Distance, thresholds.j23Angle, thresholds.j5Angle);
    if (terms.key.renew(id_, target) || terms.thresholds != limits) {
        terms.thresholds = limits;
        for (SharedTerms::Search& search : terms.searches)
            search.computed = false;
    }
    // Both J5 signs share one search.
    SharedTerms::Search& search = terms.searches[(configuration >> 1) & 3u];
    if (!search.computed) {
        search.computed = true;
        const Eigen::Isometry3d t = arm_.j1OriginInverse * target;
        const Eigen::Vector3d a = t.linear().col(flangeAxis_);

        // Wrist frame: origin on the tool axis level with J5, z along the tool axis.
        // The reference for its x and y only fixes where the scan starts; base Y is
        // used unless the tool axis runs (nearly) along it, where base X takes over so
        // that the frame never degenerates.
        Eigen::Isometry3d wrist = Eigen::Isometry3d::Identity();
        wrist.translation() = t.translation() - flangeDistance_ * a;
        Eigen::Vector3d y = a.cross(Eigen::Vector3d::UnitY());
        if (y.norm() < 1e-3)
            y = a.cross(Eigen::Vector3d::UnitX());
        y.normalize();
        const Eigen::Vector3d x = y.cross(a).normalized();
        wrist.linear().col(0) = x;
        wrist.linear().col(1) = y;
        wrist.linear().col(2) = a;

        search.first = Candidate{};
        search.second = Candidate{};
        // A root that was not found only rules out its own candidate: the other may
        // still be the solution.
        const auto [angle1, angle2] = findWristAngles(wrist, search.first, search.second, configuration);
        search.firstOk = !std::isnan(angle1) && solveWrist(target, search.first);
        search.secondOk = !std::isnan(angle2) && solveWrist(target, search.second);
    }
    const Candidate& first = search.first;
    const Candidate& second = search.second;
    const bool firstOk = search.firstOk;
    const bool secondOk = search.secondOk;

    const bool wantNegative = configuration & 1u;
    auto matches = [&](const Candidate& c) {
        const double rawJ5 = arm_.sign(4) * c[4] - arm_.offsets[4];
        return wantNegative ? rawJ5 < 0.0 : rawJ5 > 0.0;
    };
    const bool seeded = seed.size() == 6;
    // The first candidate with the wanted J5 sign that also fits the limits; a
    // candidate beyond a limit leaves the field to the other one.
    auto take = [&](const Candidate& candidate) {
        for (std::size_t i = 0; i < 6; ++i) {
            const auto index = static_cast<Eigen::Index>(i);
            double value = candidate[i];
            const bool within = fitToLimits(value, *chain_.joint(i), seeded ? &seed[index] : nullptr);
            out[index] = value;
            if (!within)
                return false;
        }
        return true;
    };
    if (firstOk && matches(first) && take(first) && chain_.reaches(target, out))
        return true;
    return secondOk && matches(second) && take(second) && chain_.reaches(target, out);
}

std::optional<std::pair<OffsetWristKinematics::Sample, OffsetWristKinematics::Sample>>
OffsetWristKinematics::findBracket(Sample previous, double theta, const Eigen::Isometry3d& wrist, Candidate& candidate,
                                   unsigned configuration) const
{
    auto signChange = [](double a, double b) { return (a < 0.0 && b > 0.0) || (a > 0.0 && b < 0.0); };
    for (; theta <= 2.0 * pi; theta += scanStep) {
        const Sample current{theta, wristResidual(theta, wrist, candidate, configuration)};
        const bool previousSolvable = !std::isnan(previous.value);
        const bool currentSolvable = !std::isnan(current.value);
        // Where the arm cannot reach the J5 point for part of a step, the residual
        // is compared at the end of the reachable stretch instead, so that a root
        // near that end is not lost.
        if (previousSolvable && currentSolvable) {
            if (signChange(previous.value, current.value))
                return std::pair{previous, current};
        } else if (previousSolvable) {
            const Sample edge = solvableEdge(previous, current.theta, wrist, candidate, configuration);
            if (signChange(previous.value, edge.value))
                return std::pair{previous, edge};
        } else if (currentSolvable) {
            const Sample edge = solvableEdge(current, previous.theta, wrist, candidate, configuration);
            if (signChange(edge.value, current.value))
                return std::pair{edge, current};
        }
        previous = current;
    }
    return std::nullopt;
}

OffsetWristKinematics::Sample OffsetWristKinematics::solvableEdge(Sample solvable, double unsolvable,
                                                                  const Eigen::Isometry3d& wrist, Candidate& candidate,
                                                                  unsigned configuration) const
{
    for (int i = 0; i < edgeBisections; ++i) {
        const double mid = 0.5 * (solvable.theta + unsolvable);
        const double value = wristResidual(mid, wrist, candidate, configuration);
        if (std::isnan(value))
            unsolvable = mid;
        else
            solvable = {mid, value};
    }
    return solvable;
}

std::pair<double, double> OffsetWristKinematics::findWristAngles(const Eigen::Isometry3d& wrist, Candidate& first,
                                                                 Candidate& second, unsigned configuration) const
{
    const Sample start{-degree, wristResidual(-degree, wrist, first, configuration)};
    std::pair<double, double> bracket1{0.0, 0.0};
    std::pair<double, double> bracket2{0.0, 0.0};
    if (const auto found = findBracket(start, 0.0, wrist, first, configuration)) {
        bracket1 = {found->first.theta, found->second.theta};
        if (const auto next = findBracket(found->second, found->second.theta + scanStep, wrist, second, configuration))
            bracket2 = {next->first.theta, next->second.theta};
    }
    const double angle1 = refineWristAngle(bracket1.first, bracket1.second, wrist, first, configuration);
    const double angle2 = refineWristAngle(bracket2.first, bracket2.second, wrist, second, configuration);
    return {angle1, angle2};
}

double OffsetWristKinematics::refineWristAngle(double lo, double hi, const Eigen::Isometry3d& wrist,
                                               Candidate& candidate, unsigned configuration) const
{
    double fLo = wristResidual(lo, wrist, candidate, configuration);
    double mid = (lo + hi) / 2.0;
    double fMid = lo == mid ? fLo : wristResidual(mid, wrist, candidate, configuration);
    // An empty bracket (no sign change found) has nothing to bisect.
    if (lo == hi)
        return std::abs(fMid) < residualTolerance ? mid : notANumber;
    for (int i = 0; !(std::abs(fMid) < residualTarget); ++i) {
        if (i >= maxBisections || mid == lo || mid == hi)
            break;
        if (fLo > 0.0 ? fMid > 0.0 : fMid < 0.0) {
            lo = mid;
            fLo = fMid;
        } else {
            hi = mid;
        }
        mid = (lo + hi) * 0.5;
        fMid = wristResidual(mid, wrist, candidate, configuration);
    }
    return std::abs(fMid) < residualTolerance ? mid : notANumber;
}

double OffsetWristKinematics::wristResidual(double theta, const Eigen::Isometry3d& wrist, Candidate& candidate,
                                            unsigned configuration) const
{
    const Eigen::Matrix3d m = wrist.linear() * Eigen::AngleAxisd(theta, Eigen::Vector3d::UnitZ());
    const Eigen::Vector3d point = wrist.translation() + wristOffset_ * m.col(0);
    if (!solveArm(point, candidate, configuration))
        return notANumber;
    JointChain::Values arm = JointChain::zeros();
    arm[0] = candidate[0];
    arm[1] = candidate[1];
    arm[2] = candidate[2];
    // J4's X axis, in J1's frame like the wrist frame.
    const Eigen::Vector3d x4 = arm_.j1OriginInverse.linear() * chain_.rotation(0, 3, arm).col(0);
    if (!crossResidual_)
        return m.col(0).dot(x4);
    Eigen::Vector3d n = m.col(2).cross(x4);
    if (n.squaredNorm() > 0.0)
        n.normalize();
    return m.col(0).dot(n);
}

bool OffsetWristKinematics::solveArm(const Eigen::Vector3d& point, Candidate& q, unsigned configuration) const
{
    const double r = std::hypot(point.x(), point.y());
    if (thresholds.j1Distance > r)
        return false;
    const bool turned = configuration & 4u;
    const bool negativeElbow = ((configuration & 2u) != 0) != turned;
    std::array<double, 3> raw{};
    if (!arm_.solveArm(point, r, turned, negativeElbow, raw))
        return false;
    const double q1 = raw[0];
    const double q2 = raw[1];
    const double q3 = raw[2];
    if (thresholds.j23Angle > std::abs(q3 + pi / 2.0))
        return false;
    q[0] = arm_.sign(0) * (q1 + arm_.offsets[0]);
    q[1] = arm_.sign(1) * (q2 + arm_.offsets[1]);
    q[2] = arm_.sign(2) * (q3 + arm_.offsets[2]);
    return true;
}

bool OffsetWristKinematics::solveWrist(const Eigen::Isometry3d& target, Candidate& candidate) const
{
    JointChain::Values values = JointChain::zeros();
    values[0] = candidate[0];
    values[1] = candidate[1];
    values[2] = candidate[2];
    const Eigen::Matrix3d r05 = chain_.rotation(0, 4, values);
    const Eigen::Matrix3d c = r05.transpose() * target.linear() * wristRotation_;
    const Eigen::Vector3d s = c.eulerAngles(arm_.axes[3], arm_.axes[4], arm_.axes[5]);
    if (thresholds.j5Angle > std::abs(s[1]) || std::abs(s[1]) > pi - thresholds.j5Angle)
        return false;

    std::array<double, 3> a{s[0], s[1], s[2]};
    std::array<double, 3> b{s[0] + pi, -s[1], s[2] + pi};
    for (std::size_t k = 0; k < 3; ++k) {
        a[k] = arm_.sign(3 + k) * (a[k] + arm_.offsets[3 + k]);
        b[k] = arm_.sign(3 + k) * (b[k] + arm_.offsets[3 + k]);
    }
    auto reach = [&](const std::array<double, 3>& w) {
        values[3] = w[0];
        values[4] = w[1];
        values[5] = w[2];
        return (chain_.transform(0, 5, values).translation() - target.translation()).norm();
    };
    const std::array<double, 3>& chosen = reach(a) > reach(b) ? b : a;
    candidate[3] = chosen[0];
    candidate[4] = chosen[1];
    candidate[5] = chosen[2];
    return true;
}

} // namespace rm
