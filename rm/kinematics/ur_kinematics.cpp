#include "rm/kinematics/ur_kinematics.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"

#include <cmath>
#include <iostream>
#include <numbers>

namespace rm {

namespace {

constexpr double pi = std::numbers::pi;
constexpr double zeroTolerance = 1e-8;
const std::string solverName = "collaborative-arm solver";

const Link* groupTip(const JointGroup* group)
{
    return group && !group->links.empty() ? group->links.back() : nullptr;
}

int signOf(double x)
{
    return (x > 0.0) - (x < 0.0);
}

// Into [0, 2pi) for the closed form's bookkeeping; tiny values become 0.
double wrapPositive(double angle)
{
    if (std::abs(angle) < zeroTolerance)
        return 0.0;
    return angle < 0.0 ? angle + 2.0 * pi : angle;
}

} // namespace

UrKinematics::UrKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : ManipulatorKinematics(requireGroup(group, solverName), thresholds)
    , chain_(requireJoints(joints_, 6, false, "Expects 6 active joints for manipulator IK solver"), solverName,
             groupTip(group))
{
    chain_.requireRevolute(0, 6, solverName);
    const JointChain::Values zero = JointChain::zeros();
    auto position = [&](std::size_t j) -> Eigen::Vector3d { return chain_.transform(0, j, zero).translation(); };
    const Eigen::Isometry3d tip = chain_.toTip(0, zero);

    d1_ = position(1).z() / 1000.0;
    a2_ = position(2).x() / 1000.0;
    a3_ = (position(3) - position(2)).x() / 1000.0;
    d4_ = -position(4).y() / 1000.0;
    d5_ = -(position(5) - position(4)).z() / 1000.0;
    d6_ = -(tip.translation() - position(5)).y() / 1000.0;

    Eigen::Matrix3d flange;
    flange << 0.0, -1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, -1.0;
    flangeCorrection_ = Eigen::Isometry3d::Identity();
    flangeCorrection_.linear() = tip.linear().transpose() * flange;

    const Link* base = baseLink();
    const Joint* baseJoint = base ? base->parentJoint : nullptr;
    const Joint* tipJoint = chain_.tipJoint();
    std::cout << "Univeral Robot kinematic parameters (from " << (baseJoint ? baseJoint->name : "(none)") << " to "
              << (tipJoint ? tipJoint->name : "(none)") << "):\n"
              << "D1: " << d1_ << "m\n"
              << "A2: " << a2_ << "m\n"
              << "A3: " << a3_ << "m\n"
              << "D4: " << d4_ << "m\n"
              << "D5: " << d5_ << "m\n"
              << "D6: " << d6_ << "m" << std::endl;
}

UrKinematics::~UrKinematics() = default;

std::unique_ptr<InverseKinematics> UrKinematics::clone() const
{
    return std::make_unique<UrKinematics>(group, thresholds);
}

const Link* UrKinematics::tipLink() const
{
    return groupTip(group);
}

bool UrKinematics::solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
                         const Eigen::VectorXd& seed) const
{
    if (configuration >= 8 || out.size() < 6)
        return false;

    const Eigen::Isometry3d t =
        Eigen::Isometry3d(Eigen::AngleAxisd(pi, Eigen::Vector3d::UnitZ())) * target * flangeCorrection_;
    const Eigen::Matrix3d& r = t.linear();
    const Eigen::Vector3d p = t.translation() / 1000.0;
    const double m00 = r(0, 1), m01 = r(0, 2), m02 = -r(0, 0), m03 = -p.x();
    const double m10 = r(1, 1), m11 = r(1, 2), m12 = -r(1, 0), m13 = -p.y();
    const double m20 = -r(2, 1), m21 = -r(2, 2), m22 = r(2, 0), m23 = p.z();

    const unsigned shoulderRoot = (configuration >> 2) & 1u;
    const unsigned wristRoot = (configuration >> 1) & 1u;
    const unsigned elbowRoot = configuration & 1u;

    // Shoulder.
    double q1 = 0.0;
    {
        const double a = d6_ * m12 - m13;
        const double b = d6_ * m02 - m03;
        const double rr = a * a + b * b;
        double roots[2];
        if (std::abs(a) < zeroTolerance) {
            const double div = std::abs(std::abs(d4_) - std::abs(b)) < zeroTolerance
                                   ? -signOf(d4_) * signOf(b)
                                   : -d4_ / b;
            double s = std::asin(div);
            if (std::abs(s) < zeroTolerance)
                s = 0.0;
            roots[0] = s < 0.0 ? s + 2.0 * pi : s;
            roots[1] = pi - s;
        } else if (std::abs(b) < zeroTolerance) {
            const double div =
                std::abs(std::abs(d4_) - std::abs(a)) < zeroTolerance ? signOf(d4_) * signOf(a) : d4_ / a;
            const double c = std::acos(div);
            roots[0] = c;
            roots[1] = 2.0 * pi - c;
        } else if (rr < d4_ * d4_) {
            return false;
        } else {
            const double c = std::acos(d4_ / std::sqrt(rr));
            const double angle = std::atan2(-b, a);
            roots[0] = wrapPositive(angle + c);
            roots[1] = wrapPositive(angle - c);
        }
        q1 = roots[shoulderRoot];
    }
    const double c1 = std::cos(q1);
    const double s1 = std::sin(q1);

    // Wrist J5.
    double q5 = 0.0;
    {
        const double n = m03 * s1 - m13 * c1 - d4_;
        const double div =
            std::abs(std::abs(n) - std::abs(d6_)) < zeroTolerance ? signOf(n) * signOf(d6_) : n / d6_;
        const double c = std::acos(div);
        q5 = wristRoot == 0 ? c : 2.0 * pi - c;
    }
    const double c5 = std::cos(q5);
    const double s5 = std::sin(q5);

    // Wrist J6; with J5 at 0 it is free and the desired value 0 is taken.
    double q6 = 0.0;
    if (std::abs(s5) >= zeroTolerance) {
        q6 = wrapPositive(std::atan2(signOf(s5) * -(m01 * s1 - m11 * c1), signOf(s5) * (m00 * s1 - m10 * c1)));
    }
    const double c6 = std::cos(q6);
    const double s6 = std::sin(q6);

    // Elbow and the remaining parallel joints.
    const double x04x = -s5 * (m02 * c1 + m12 * s1) - c5 * (s6 * (m01 * c1 + m11 * s1) - c6 * (m00 * c1 + m10 * s1));
    const double x04y = c5 * (m20 * c6 - m21 * s6) - m22 * s5;
    const double p13x =
        d5_ * (s6 * (m00 * c1 + m10 * s1) + c6 * (m01 * c1 + m11 * s1)) - d6_ * (m02 * c1 + m12 * s1) + m03 * c1
        + m13 * s1;
    const double p13y = m23 - d1_ - d6_ * m22 + d5_ * (m21 * c6 + m20 * s6);
    double c3 = (p13x * p13x + p13y * p13y - a2_ * a2_ - a3_ * a3_) / (2.0 * a2_ * a3_);
    if (std::abs(std::abs(c3) - 1.0) < zeroTolerance)
        c3 = signOf(c3);
    else if (std::abs(c3) > 1.0)
        return false;
    const double q3first = std::acos(c3);
    const double q3 = elbowRoot == 0 ? q3first : 2.0 * pi - q3first;
    const double denom = a2_ * a2_ + a3_ * a3_ + 2.0 * a2_ * a3_ * c3;
    const double s3 = std::sin(q3first);
    const double aa = a2_ + a3_ * c3;
    const double bb = a3_ * s3;
    double q2 = elbowRoot == 0
                    ? std::atan2((aa * p13y - bb * p13x) / denom, (aa * p13x + bb * p13y) / denom)
                    : std::atan2((aa * p13y + bb * p13x) / denom, (aa * p13x - bb * p13y) / denom);
    const double c23 = std::cos(q2 + q3);
    const double s23 = std::sin(q2 + q3);
    double q4 = std::atan2(c23 * x04y - s23 * x04x, x04x * c23 + x04y * s23);
    q2 = wrapPositive(q2);
    q4 = wrapPositive(q4);

    out[0] = q1;
    out[1] = q2;
    out[2] = q3;
    out[3] = q4;
    out[4] = q5;
    out[5] = q6;

    const bool seeded = seed.size() == static_cast<Eigen::Index>(joints_.size());
    if (!chain_.fitToLimits(out, 6, seeded ? &seed : nullptr))
        return false;

    if (thresholds.j23Angle > std::abs(out[2]))
        return false;
    if (thresholds.j5Angle > std::abs(out[4] - std::round(out[4] / pi) * pi))
        return false;
    const Eigen::Vector3d wristPoint = t.translation() - 1000.0 * d6_ * r.col(0);
    if (thresholds.j1Distance > std::hypot(wristPoint.x(), wristPoint.y()))
        return false;
    return true;
}

} // namespace rm
