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

} // namespace

SixDofKinematics::SixDofKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : ManipulatorKinematics(requireGroup(group, solverName), thresholds)
    , chain_(requireJoints(joints_, 6, true, "Expects 6 active joints for manipulator IK solver"), solverName)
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
    std::ostream& out = std::cout;
    const std::streamsize precision = out.precision(4);
    arm_.printTable(out);
    out.precision(precision);
    arm_.warnUnlessZyy();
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
    const Eigen::Vector3d w = (arm_.j1OriginInverse * target * j6OriginInverse_).translation();
    const double r = std::hypot(w.x(), w.y());
    if (r < thresholds.j1Distance)
        return false;

    double q1 = std::atan2(w.y(), w.x()) + (turned ? pi : 0.0);
    if (arm_.shoulderOffset != 0.0) {
        const double correction = std::asin(arm_.shoulderOffset / r);
        q1 += turned ? correction : -correction;
    }

    // Wrist centre in the shoulder frame: Rz(q1) then the shoulder vector.
    const Eigen::Vector3d p = Eigen::AngleAxisd(-q1, Eigen::Vector3d::UnitZ()) * w - arm_.shoulder;
    const double l2 = arm_.upperArmLength;
    const double l3 = arm_.forearmLength;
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

    q1 = arm_.sign(0) * (q1 + arm_.offsets[0]);
    q2 = arm_.sign(1) * (q2 + arm_.offsets[1]);
    q3 = arm_.sign(2) * (q3 + arm_.offsets[2]);
    out[0] = q1;
    out[1] = q2;
    out[2] = q3;

    JointChain::Values arm = JointChain::zeros();
    arm[0] = q1;
    arm[1] = q2;
    arm[2] = q3;
    const Eigen::Matrix3d r04 = chain_.rotation(0, 3, arm);
    const Eigen::Matrix3d wrist = r04.transpose() * target.linear() * wristRotation_;
    const Eigen::Vector3d euler = wrist.eulerAngles(arm_.axes[3], arm_.axes[4], arm_.axes[5]);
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
    out[3] = arm_.sign(3) * (t4 - arm_.offsets[3]);
    out[4] = arm_.sign(4) * (t5 - arm_.offsets[4]);
    out[5] = arm_.sign(5) * (t6 - arm_.offsets[5]);

    return chain_.fitToLimits(out, 6, seed.size() == 6 ? &seed : nullptr) && chain_.reaches(target, out);
}

} // namespace rm
