#include "rm/kinematics/seven_dof_upper_arm_kinematics.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/util/message_sink.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace rm {

namespace {

constexpr double pi = std::numbers::pi;
const std::string solverName = "seven-axis upper-arm solver";
// The link from the elbow to the forearm joint is the same on every arm of the
// family and is not taken from the model: 160 mm, squared.
constexpr double forearmLinkSquared = 25600.0;

// The joints, once the six besides the free joint are counted and the free
// joint is known to be one of them.
const std::vector<const Joint*>& checkedJoints(const std::vector<const Joint*>& joints, const Joint* freeJoint)
{
    const auto others = std::count_if(joints.begin(), joints.end(), [&](const Joint* j) { return j != freeJoint; });
    if (others != 6)
        throw std::runtime_error("there are not six active joints in the seven-dof solver");
    if (joints.size() != 7)
        throw std::runtime_error("The free joint" + (freeJoint ? " '" + freeJoint->name + "'" : std::string())
                                 + " is not one of the active joints of the seven-dof solver's group");
    return joints;
}

// Unit direction of a 2-vector, or the vector unchanged when it has no length.
Eigen::Vector2d direction(const Eigen::Vector2d& v)
{
    const double length = v.norm();
    return length > 0.0 ? Eigen::Vector2d(v / length) : v;
}

thread_local SevenDofUpperArmKinematics::SharedTerms shared;

} // namespace

SevenDofUpperArmKinematics::SevenDofUpperArmKinematics(const JointGroup* group, const Joint* freeJoint,
                                                       const SingularityThresholds& thresholds)
    : ManipulatorKinematics(requireGroup(group, solverName), thresholds), heldFreeJoint_(freeJoint),
      chain_(checkedJoints(joints_, freeJoint), solverName), id_(newSolverId())
{
    chain_.requireRevolute(0, 7, solverName);
    std::size_t next = 0;
    for (std::size_t i = 0; i < joints_.size(); ++i) {
        if (joints_[i] == heldFreeJoint_)
            freeIndex_ = i;
        else
            others_[next++] = i;
    }

    firstOriginInverse_ = chain_.origin(0).inverse(Eigen::Isometry);
    lastOriginInverse_ = chain_.origin(others_[5]).inverse(Eigen::Isometry);
    const JointChain::Values zero = JointChain::zeros();
    wristLength_ = chain_.offsetVector(4, 5, 0, zero).norm();
    elbowToWristLength_ = chain_.offsetVector(3, 5, 0, zero).norm();
    wristRotationInverse_ = chain_.rotation(others_[4], others_[5], zero).transpose();
    checkClosedForm(chain_, solverName);
}

SevenDofUpperArmKinematics::~SevenDofUpperArmKinematics() = default;

std::unique_ptr<InverseKinematics> SevenDofUpperArmKinematics::clone() const
{
    return std::make_unique<SevenDofUpperArmKinematics>(group, heldFreeJoint_, thresholds);
}

bool SevenDofUpperArmKinematics::solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out,
                                       unsigned configuration, const Eigen::VectorXd& seed) const
{
    if (out.size() < 7)
        return false;
    const bool seeded = seed.size() == 7;

    JointChain::Values values = JointChain::zeros();
    double freeValue = 0.0;
    if (seeded)
        freeValue = seed[static_cast<Eigen::Index>(freeIndex_)];
    else
        rm::info() << "Warning no free joint value available";
    values[freeIndex_] = freeValue;

    SharedTerms& terms = shared;
    if (terms.key.renew(id_, target) || terms.freeValue != freeValue) {
        terms.freeValue = freeValue;
        for (SharedTerms::Arm& arm : terms.arms)
            arm.computed = false;
    }
    SharedTerms::Arm& arm = terms.arms[configuration & 3u];
    if (!arm.computed) {
        arm.computed = true;
        arm.valid = solveArm(target, values, configuration, arm);
    }
    if (!arm.valid)
        return false;
    values = arm.values;

    double t4 = arm.euler[0];
    double t5 = arm.euler[1];
    double t6 = arm.euler[2];
    if (t5 < 0.0) {
        t4 += pi;
        t5 = -t5;
        t6 += pi;
    }
    if (configuration & 4u) {
        t4 -= pi;
        t5 = -t5;
        t6 -= pi;
    }
    const std::array<double, 6> sol{values[others_[0]], values[others_[1]], values[others_[2]], t4, t5, t6};

    std::size_t next = 0;
    for (std::size_t i = 0; i < 7; ++i)
        out[static_cast<Eigen::Index>(i)] = i == freeIndex_ ? freeValue : sol[next++];

    if (!chain_.fitToLimits(out, 7, seeded ? &seed : nullptr))
        return false;
    // The forward pose of the answer, from the first wrist joint's frame on.
    for (std::size_t i = others_[3]; i < 7; ++i)
        values[i] = out[static_cast<Eigen::Index>(i)];
    return chain_.near(chain_.toTipFrom(arm.wristFrame, others_[3], values), target);
}

bool SevenDofUpperArmKinematics::solveArm(const Eigen::Isometry3d& target, JointChain::Values values,
                                          unsigned configuration, SharedTerms::Arm& arm) const
{
    const std::size_t k1 = others_[0];
    const std::size_t k2 = others_[1];
    const std::size_t k3 = others_[2];
    const std::size_t k4 = others_[3];

    // Elbow and wrist point. The wrist point is the target without the last
    // joint's origin, in the base frame like the chain products below; the
    // circle about the K1 axis is drawn in J1's frame.
    const Eigen::Vector3d elbowBase = chain_.transform(k1, k3, values).translation();
    const Eigen::Vector3d elbow = firstOriginInverse_ * elbowBase;
    const Eigen::Vector3d wristBase = (target * lastOriginInverse_).translation();
    const Eigen::Vector3d w = firstOriginInverse_ * wristBase;
    const double rElbow = std::hypot(elbow.x(), elbow.y());

    const double dz = w.z() - elbow.z();
    if (!(dz < elbowToWristLength_))
        return false;
    const double l = std::sqrt(elbowToWristLength_ * elbowToWristLength_ - dz * dz);
    const double r = std::hypot(w.x(), w.y());
    if (!(r < l + rElbow))
        return false;

    // K1: where the elbow's circle about the K1 axis meets the circle of radius l
    // about the wrist point.
    {
        const double m = (rElbow * rElbow - l * l + r * r) / (2.0 * r);
        const double u = std::sqrt(rElbow * rElbow - m * m);
        const Eigen::Vector2d d = direction(Eigen::Vector2d(w.x(), w.y()));
        const Eigen::Vector2d n(-d.y(), d.x());
        const Eigen::Vector2d p =
            (configuration & 1u) ? Eigen::Vector2d(m * d + u * n) : Eigen::Vector2d(m * d - u * n);
        values[k1] = std::atan2(p.y(), p.x()) - std::atan2(elbow.y(), elbow.x());
        if (std::isnan(values[k1]))
            return false;
    }

    // K2: the forearm joint lies 160 from the elbow and a wrist length from the
    // wrist point, in the elbow's x-z plane.
    {
        const Eigen::Vector3d p = chain_.transform(k1, k3, values).inverse(Eigen::Isometry) * wristBase;
        const double a = std::sqrt(wristLength_ * wristLength_ - p.y() * p.y());
        const double g = std::hypot(p.x(), p.z());
        const Eigen::Vector2d e = direction(Eigen::Vector2d(p.x(), p.z()));
        const double g2 = (forearmLinkSquared - a * a + g * g) / (2.0 * g);
        const double k = std::sqrt(forearmLinkSquared - g2 * g2);
        const Eigen::Vector2d perpendicular(-e.y(), e.x());
        const Eigen::Vector2d q = (configuration & 2u) ? Eigen::Vector2d(g2 * e + k * perpendicular)
                                                       : Eigen::Vector2d(g2 * e - k * perpendicular);
        values[k2] = std::atan2(-q.x(), q.y());
        if (std::isnan(values[k2]))
            return false;
    }

    // K3 turns the wrist point onto the forearm axis.
    {
        const Eigen::Vector3d p = chain_.transform(k1, k4, values).inverse(Eigen::Isometry) * wristBase;
        values[k3] = std::atan2(p.x(), p.z());
        if (std::isnan(values[k3]))
            return false;
    }

    // Wrist: z, y, z Euler angles of what remains after K4's frame.
    arm.wristFrame = chain_.transform(0, k4 - 1, values) * chain_.lead(k4);
    const Eigen::Matrix3d wrist = arm.wristFrame.linear().transpose() * target.linear() * wristRotationInverse_;
    const Eigen::Vector3d euler = wrist.eulerAngles(2, 1, 2);
    arm.euler = {euler[0], -euler[1], euler[2]};
    arm.values = values;
    return true;
}

} // namespace rm
