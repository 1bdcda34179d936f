#include "rm/kinematics/six_dof_kinematics.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/util/profiler.h"

#include <cmath>
#include <iostream>
#include <numbers>

namespace rm {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180.0;
const std::string solverName = "six-axis spherical-wrist solver";

double sign(bool flipped)
{
    return flipped ? -1.0 : 1.0;
}

} // namespace

SixDofKinematics::SixDofKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : ManipulatorKinematics(requireGroup(group, solverName), thresholds)
    , chain_(requireJoints(joints_, 6, true, "Expects 6 active joints for manipulator IK solver"), solverName)
{
    chain_.requireRevolute(0, 6, solverName);
    const JointChain::Values zero = JointChain::zeros();

    // Everything is measured in J1's frame (at J1 = 0), the frame the wrist centre
    // is solved in; for the usual J1 origin without rotation that is the base
    // link's frame.
    j1OriginInverse_ = chain_.origin(0).inverse(Eigen::Isometry);
    const Eigen::Matrix3d inJ1 = j1OriginInverse_.linear();
    const Eigen::Vector3d shoulder = inJ1 * chain_.offsetVector(0, 1, 0, zero);
    shoulderTransform_ = Eigen::Isometry3d::Identity();
    shoulderTransform_.translation() = shoulder;
    j6OriginInverse_ = chain_.origin(5).inverse(Eigen::Isometry);
    shoulderOffset_ = std::abs(shoulder.y()) < 0.01 ? 0.0 : shoulder.y();

    Eigen::Vector3d v = inJ1 * chain_.offsetVector(1, 2, 0, zero);
    upperArmLength_ = std::hypot(v.x(), v.z());
    v = inJ1 * chain_.offsetVector(2, 4, 0, zero);
    forearmLength_ = std::hypot(v.x(), v.z());

    for (std::size_t i = 0; i < 3; ++i) {
        const Eigen::Vector3d axis = inJ1 * chain_.axisInFrame(i, 0, zero);
        axes_[i] = dominantAxis(axis);
        flipped_[i] = axis[axes_[i]] < 0.0;
    }

    // The solver's zero has the upper arm along z and the forearm along x; M holds
    // the model values at that zero while the rest is measured. A sideways
    // shoulder offset needs no turn of J1: the shoulder vector enters the solve
    // as measured.
    JointChain::Values m = zero;
    v = inJ1 * chain_.offsetVector(1, 2, 0, m);
    // Taken whenever the upper arm is not already upright, also when it points
    // straight down (half a turn); + 0.0 keeps an upright arm from reading -0.
    if (v.x() != 0.0 || v.z() < 0.0) {
        offsets_[1] = std::atan2(-v.x(), v.z()) + 0.0;
        m[1] = sign(flipped_[1]) * offsets_[1];
    }
    v = inJ1 * chain_.offsetVector(2, 4, 0, m);
    // Likewise for a forearm pointing straight back.
    if (v.z() != 0.0 || v.x() < 0.0) {
        offsets_[2] = std::atan2(v.z(), v.x());
        m[2] = sign(flipped_[2]) * offsets_[2];
    }

    const Eigen::Matrix3d j4Frame = chain_.origin(3).linear().transpose();
    auto measureWristAxis = [&](std::size_t i) {
        const Eigen::Vector3d axis = j4Frame * chain_.axisInFrame(i, 3, m);
        axes_[i] = dominantAxis(axis);
        flipped_[i] = axis[axes_[i]] < 0.0;
    };
    for (std::size_t i = 3; i < 6; ++i)
        measureWristAxis(i);

    auto unit = [&](std::size_t i) -> Eigen::Vector3d {
        return sign(flipped_[i]) * Eigen::Vector3d::Unit(axes_[i]);
    };
    const Eigen::Vector3d u4 = unit(3);
    const Eigen::Vector3d u5 = unit(4);
    const Eigen::Vector3d u6 = unit(5);
    // + 0.0 keeps an aligned wrist from printing as -0.
    offsets_[4] = -std::atan2(u4.cross(u5).dot(u6), u4.dot(u6)) + 0.0;
    // J5 at the model value of the solver's zero (solve() maps t5 = 0 to
    // -signedOffset), so that J6 is measured in line with J4 when the wrist bends
    // at zero.
    m[4] = -sign(flipped_[4]) * offsets_[4];
    if (offsets_[4] != 0.0)
        measureWristAxis(5);

    for (std::size_t i = 0; i < 6; ++i)
        signedOffsets_[i] = sign(flipped_[i]) * offsets_[i];

    JointChain::Values wrist = zero;
    wrist[4] = signedOffsets_[4];
    wrist[5] = signedOffsets_[5];
    wristRotation_ = chain_.rotation(4, 5, wrist);

    printParameters();
}

SixDofKinematics::~SixDofKinematics() = default;

std::unique_ptr<InverseKinematics> SixDofKinematics::clone() const
{
    return std::make_unique<SixDofKinematics>(group, thresholds);
}

void SixDofKinematics::printParameters() const
{
    std::ostream& out = std::cout;
    const std::streamsize precision = out.precision(4);
    out << "Joint\tAxis\tOffset\tFlipped\n";
    for (std::size_t i = 0; i < 6; ++i)
        out << i + 1 << '\t' << axes_[i] << '\t' << offsets_[i] / degree << '\t' << (flipped_[i] ? "T" : "")
            << std::endl;
    out.precision(precision);
    if (axes_[0] != 2 || axes_[1] != 1 || axes_[2] != 1)
        std::cerr << "The axes for J1-3 do not match the expected ZYY order";
    out << "Singularity Thresholds\n"
        << "J1: " << thresholds.j1Distance << " mm\n"
        << "J2-J3: " << thresholds.j23Angle / degree << " deg\n"
        << "J5: " << thresholds.j5Angle / degree << " deg\n";
    out.flush();
}

bool SixDofKinematics::solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out,
                             unsigned configuration, const Eigen::VectorXd& seed) const
{
    ScopedTimer timer("rm::SixDofKinematics::solve", Profiler::instance());
    if (out.size() < 6)
        return false;

    const bool turned = configuration & 4u;
    const bool elbowBranch = configuration & 2u;
    const bool wristFlip = configuration & 1u;

    // Wrist centre in J1's frame.
    const Eigen::Vector3d w = (j1OriginInverse_ * target * j6OriginInverse_).translation();
    const double r = std::hypot(w.x(), w.y());
    if (r < thresholds.j1Distance)
        return false;

    double q1 = std::atan2(w.y(), w.x()) + (turned ? pi : 0.0);
    if (shoulderOffset_ != 0.0) {
        const double correction = std::asin(shoulderOffset_ / r);
        q1 += turned ? correction : -correction;
    }

    // Wrist centre in the shoulder frame: Rz(q1) then the shoulder vector.
    const Eigen::Vector3d p =
        Eigen::AngleAxisd(-q1, Eigen::Vector3d::UnitZ()) * w - shoulderTransform_.translation();
    const double l2 = upperArmLength_;
    const double l3 = forearmLength_;
    const double k = (p.x() * p.x() + p.z() * p.z() - l2 * l2 - l3 * l3) / (2.0 * l2 * l3);
    const double s = std::sqrt(1.0 - k * k);
    const double t3 = std::atan2(elbowBranch ? -s : s, k);
    const double t2 = std::atan2(p.z(), p.x()) - std::atan2(l3 * std::sin(t3), l2 + l3 * std::cos(t3)) - pi / 2.0;
    double q2 = -t2;
    double q3 = -(t3 + pi / 2.0);
    if (std::isnan(q2) || std::isnan(q3))
        return false;
    if (std::abs(q3 + pi / 2.0) < thresholds.j23Angle)
        return false;

    q1 = sign(flipped_[0]) * (q1 + offsets_[0]);
    q2 = sign(flipped_[1]) * (q2 + offsets_[1]);
    q3 = sign(flipped_[2]) * (q3 + offsets_[2]);
    out[0] = q1;
    out[1] = q2;
    out[2] = q3;

    JointChain::Values arm = JointChain::zeros();
    arm[0] = q1;
    arm[1] = q2;
    arm[2] = q3;
    const Eigen::Matrix3d r04 = chain_.rotation(0, 3, arm);
    const Eigen::Matrix3d wrist = r04.transpose() * target.linear() * wristRotation_;
    const Eigen::Vector3d euler = wrist.eulerAngles(axes_[3], axes_[4], axes_[5]);
    double t4 = euler[0];
    double t5 = euler[1];
    double t6 = euler[2];
    out[3] = t4;
    out[4] = t5;
    out[5] = t6;
    if (std::abs(t5) < thresholds.j5Angle)
        return false;
    if (t5 < 0.0) {
        t4 += pi;
        t5 = -t5;
        t6 += pi;
    }
    if (wristFlip) {
        t4 -= pi;
        t5 = -t5;
        t6 -= pi;
    }
    out[3] = sign(flipped_[3]) * (t4 - offsets_[3]);
    out[4] = sign(flipped_[4]) * (t5 - offsets_[4]);
    out[5] = sign(flipped_[5]) * (t6 - offsets_[5]);

    const bool seeded = seed.size() == 6;
    for (std::size_t i = 0; i < 6; ++i) {
        double value = out[static_cast<Eigen::Index>(i)];
        const bool within =
            fitToLimits(value, *chain_.joint(i), seeded ? &seed[static_cast<Eigen::Index>(i)] : nullptr);
        out[static_cast<Eigen::Index>(i)] = value;
        if (!within)
            return false;
    }
    return true;
}

} // namespace rm
