#include "rm/kinematics/ur_kinematics.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/util/message_sink.h"

#include <array>
#include <cmath>
#include <cstdint>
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

// Twists of the closed form's links (about x, between one joint axis and the next).
constexpr std::array<double, 6> twists{pi / 2.0, 0.0, 0.0, pi / 2.0, -pi / 2.0, 0.0};

struct AxisLine
{
    Eigen::Vector3d point;
    Eigen::Vector3d direction;
};

// The point of line a nearest to line b; a's own point where they run parallel.
Eigen::Vector3d nearestPoint(const AxisLine& a, const AxisLine& b)
{
    const Eigen::Vector3d w = a.point - b.point;
    const double cosine = a.direction.dot(b.direction);
    const double denominator = 1.0 - cosine * cosine;
    if (denominator < 1e-12)
        return a.point;
    return a.point + ((cosine * b.direction.dot(w) - a.direction.dot(w)) / denominator) * a.direction;
}

// Angle about a unit axis that turns `from` onto `to`, both square to it.
double angleAbout(const Eigen::Vector3d& axis, const Eigen::Vector3d& from, const Eigen::Vector3d& to)
{
    return std::atan2(axis.dot(from.cross(to)), from.dot(to));
}

Eigen::Vector3d across(const Eigen::Vector3d& v, const Eigen::Vector3d& axis)
{
    return v - v.dot(axis) * axis;
}

double signOf(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    return a.dot(b) < 0.0 ? -1.0 : 1.0;
}

// Flange pose of the closed form in its base frame, lengths in the model's unit.
Eigen::Isometry3d closedFormPose(const std::array<double, 6>& theta, const std::array<double, 6>& d,
                                 const std::array<double, 6>& a)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    for (std::size_t i = 0; i < 6; ++i)
        pose = pose * Eigen::AngleAxisd(theta[i], Eigen::Vector3d::UnitZ()) * Eigen::Translation3d(a[i], 0.0, d[i])
               * Eigen::AngleAxisd(twists[i], Eigen::Vector3d::UnitX());
    return pose;
}

// What the configurations of one pose share, for the last pose this thread solved.
struct SharedTerms
{
    SharedPoseKey key;
    // The target as the closed form takes it.
    Eigen::Isometry3d t;
    double wristRadius = 0.0;
    bool shoulderValid = false;
    std::array<double, 2> shoulder{};
    // One per shoulder and wrist root; both elbow roots share it.
    struct Wrist
    {
        bool computed = false;
        bool valid = false;
        double q1 = 0.0;
        double q5 = 0.0;
        double q6 = 0.0;
        double c3 = 0.0;
        double q3first = 0.0;
        double x04x = 0.0;
        double x04y = 0.0;
        double p13x = 0.0;
        double p13y = 0.0;
    };
    std::array<Wrist, 4> wrists;
};

thread_local SharedTerms shared;

} // namespace

UrKinematics::UrKinematics(const JointGroup* group, const SingularityThresholds& thresholds)
    : ManipulatorKinematics(requireGroup(group, solverName), thresholds),
      chain_(requireJoints(joints_, 6, false, "Expects 6 active joints for manipulator IK solver"), solverName,
             groupTip(group)),
      id_(newSolverId())
{
    chain_.requireRevolute(0, 6, solverName);

    // The axis lines at the model's zero say everything about the arm; the link
    // frames may be turned any way (ROS descriptions turn them by rpy and run
    // J2 to J4 about y).
    const JointChain::Values zero = JointChain::zeros();
    std::array<AxisLine, 6> line;
    for (std::size_t j = 0; j < 6; ++j)
        line[j] = {chain_.transform(0, j, zero).translation(), chain_.axisInFrame(j, 0, zero).normalized()};
    const Eigen::Isometry3d tipAtZero = chain_.toTip(0, zero);

    // The shoulder where J1 meets J2, the wrist points where J4 meets J5 and J5
    // meets J6. The directions of J2 (with J3 and J4), J5 and J6 are taken so
    // that D4, D5 and D6 come out positive.
    const Eigen::Vector3d z1 = line[0].direction;
    const Eigen::Vector3d shoulder = nearestPoint(line[0], line[1]);
    const Eigen::Vector3d wrist1 = nearestPoint(line[3], line[4]);
    const Eigen::Vector3d wrist2 = nearestPoint(line[4], line[5]);
    Eigen::Vector3d z2 = line[1].direction;
    if ((wrist1 - shoulder).dot(z2) < 0.0)
        z2 = -z2;
    Eigen::Vector3d z5 = line[4].direction;
    if ((wrist2 - wrist1).dot(z5) < 0.0)
        z5 = -z5;
    Eigen::Vector3d z6 = line[5].direction;
    if ((tipAtZero.translation() - wrist2).dot(z6) < 0.0)
        z6 = -z6;
    const Eigen::Vector3d upperArm = across(line[2].point - line[1].point, z2);
    const Eigen::Vector3d forearm = across(line[3].point - line[2].point, z2);

    // A group that ends at the last wrist link has its tip on the J6 axis
    // (D6 = 0), and the closed form divides by D6. It then solves for a point
    // fixed on the flange axis instead, with the target carried by the same
    // offset; the joint values are the same for both.
    const double tipOffset = (tipAtZero.translation() - wrist2).dot(z6);
    const bool tipOnFlangeAxis = std::abs(tipOffset) < 1e-3 * (upperArm.norm() + forearm.norm());
    Eigen::Isometry3d virtualTool = Eigen::Isometry3d::Identity();
    if (tipOnFlangeAxis)
        virtualTool.translation() = tipAtZero.linear().transpose() * (0.1 * (upperArm.norm() + forearm.norm()) * z6);
    const Eigen::Isometry3d solvedTipAtZero = tipAtZero * virtualTool;

    // The closed form's base frame: z along J1, y against J2 at its zero.
    const Eigen::Vector3d x0 = (-z2).cross(z1).normalized();
    Eigen::Isometry3d frame = Eigen::Isometry3d::Identity();
    frame.linear().col(0) = x0;
    frame.linear().col(1) = z1.cross(x0);
    frame.linear().col(2) = z1;
    // Its origin on J1 level with the base link's origin, so that D1 is the
    // shoulder's height above the base link as published.
    frame.translation() = line[0].point - line[0].point.dot(z1) * z1;

    const std::array<double, 6> d{(shoulder - frame.translation()).dot(z1),
                                  0.0,
                                  0.0,
                                  (wrist1 - shoulder).dot(z2),
                                  (wrist2 - wrist1).dot(z5),
                                  (solvedTipAtZero.translation() - wrist2).dot(z6)};
    const std::array<double, 6> a{0.0, -upperArm.norm(), -forearm.norm(), 0.0, 0.0, 0.0};

    // Closed-form values at the model's zero: the upper arm and forearm point
    // along -x at 0, J5 along -z1 once J2 to J4 are added up, J6 along J2 at 0.
    std::array<double, 6> atZero{};
    atZero[1] = angleAbout(z2, -x0, upperArm);
    atZero[2] = angleAbout(z2, -x0, forearm) - atZero[1];
    atZero[3] = angleAbout(z2, -z1, z5) - atZero[1] - atZero[2];
    atZero[4] = angleAbout(z5, z2, z6);
    const std::array<Eigen::Vector3d, 6> directions{z1, z2, z2, z2, z5, z6};
    for (std::size_t j = 0; j < 6; ++j) {
        signs_[j] = signOf(line[j].direction, directions[j]);
        offsets_[j] = -signs_[j] * atZero[j] + 0.0;
    }

    // The closed form works on its flange pose, turned as its own frames are.
    Eigen::Matrix3d flange;
    flange << 0.0, -1.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, -1.0;
    Eigen::Isometry3d flangeTurn = Eigen::Isometry3d::Identity();
    flangeTurn.linear() = Eigen::AngleAxisd(-twists[0], Eigen::Vector3d::UnitX()).toRotationMatrix() * flange;
    toFlange_ =
        virtualTool * solvedTipAtZero.inverse(Eigen::Isometry) * frame * closedFormPose(atZero, d, a) * flangeTurn;
    fromBase_ = Eigen::AngleAxisd(pi, Eigen::Vector3d::UnitZ()) * frame.inverse(Eigen::Isometry);

    d1_ = d[0] / 1000.0;
    a2_ = a[1] / 1000.0;
    a3_ = a[2] / 1000.0;
    d4_ = d[3] / 1000.0;
    d5_ = d[4] / 1000.0;
    d6_ = tipOnFlangeAxis ? 0.0 : tipOffset / 1000.0;
    solvedD6_ = d[5] / 1000.0;

    const Link* base = baseLink();
    const Joint* baseJoint = base ? base->parentJoint : nullptr;
    const Joint* tipJoint = chain_.tipJoint();
    rm::info() << "Univeral Robot kinematic parameters (from " << (baseJoint ? baseJoint->name : "(none)") << " to "
               << (tipJoint ? tipJoint->name : "(none)") << "):\n"
               << "D1: " << d1_ << "m\n"
               << "A2: " << a2_ << "m\n"
               << "A3: " << a3_ << "m\n"
               << "D4: " << d4_ << "m\n"
               << "D5: " << d5_ << "m\n"
               << "D6: " << d6_ << "m";
    checkClosedForm(chain_, solverName);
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

    const unsigned shoulderRoot = (configuration >> 2) & 1u;
    const unsigned wristRoot = (configuration >> 1) & 1u;
    const unsigned elbowRoot = configuration & 1u;

    SharedTerms& terms = shared;
    if (terms.key.renew(id_, target)) {
        for (SharedTerms::Wrist& wrist : terms.wrists)
            wrist.computed = false;
        terms.t = fromBase_ * target * toFlange_;
        const Eigen::Matrix3d& r = terms.t.linear();
        const Eigen::Vector3d wristPoint = terms.t.translation() - 1000.0 * solvedD6_ * r.col(0);
        terms.wristRadius = std::hypot(wristPoint.x(), wristPoint.y());
        const Eigen::Vector3d p = terms.t.translation() / 1000.0;
        const double m02 = -r(0, 0), m03 = -p.x();
        const double m12 = -r(1, 0), m13 = -p.y();

        // Shoulder.
        const double a = solvedD6_ * m12 - m13;
        const double b = solvedD6_ * m02 - m03;
        const double rr = a * a + b * b;
        terms.shoulderValid = true;
        if (std::abs(a) < zeroTolerance) {
            const double div =
                std::abs(std::abs(d4_) - std::abs(b)) < zeroTolerance ? -signOf(d4_) * signOf(b) : -d4_ / b;
            double s = std::asin(div);
            if (std::abs(s) < zeroTolerance)
                s = 0.0;
            terms.shoulder[0] = s < 0.0 ? s + 2.0 * pi : s;
            terms.shoulder[1] = pi - s;
        } else if (std::abs(b) < zeroTolerance) {
            const double div =
                std::abs(std::abs(d4_) - std::abs(a)) < zeroTolerance ? signOf(d4_) * signOf(a) : d4_ / a;
            const double c = std::acos(div);
            terms.shoulder[0] = c;
            terms.shoulder[1] = 2.0 * pi - c;
        } else if (rr < d4_ * d4_) {
            terms.shoulderValid = false;
        } else {
            const double c = std::acos(d4_ / std::sqrt(rr));
            const double angle = std::atan2(-b, a);
            terms.shoulder[0] = wrapPositive(angle + c);
            terms.shoulder[1] = wrapPositive(angle - c);
        }
    }
    if (!terms.shoulderValid)
        return false;

    SharedTerms::Wrist& wrist = terms.wrists[shoulderRoot * 2u + wristRoot];
    if (!wrist.computed) {
        wrist.computed = true;
        const Eigen::Matrix3d& r = terms.t.linear();
        const Eigen::Vector3d p = terms.t.translation() / 1000.0;
        const double m00 = r(0, 1), m01 = r(0, 2), m02 = -r(0, 0), m03 = -p.x();
        const double m10 = r(1, 1), m11 = r(1, 2), m12 = -r(1, 0), m13 = -p.y();
        const double m20 = -r(2, 1), m21 = -r(2, 2), m22 = r(2, 0), m23 = p.z();

        const double q1 = terms.shoulder[shoulderRoot];
        const double c1 = std::cos(q1);
        const double s1 = std::sin(q1);

        // Wrist J5.
        double q5 = 0.0;
        {
            const double n = m03 * s1 - m13 * c1 - d4_;
            const double div = std::abs(std::abs(n) - std::abs(solvedD6_)) < zeroTolerance
                                   ? signOf(n) * signOf(solvedD6_)
                                   : n / solvedD6_;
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

        // The elbow's cosine, shared by both elbow roots.
        wrist.x04x = -s5 * (m02 * c1 + m12 * s1) - c5 * (s6 * (m01 * c1 + m11 * s1) - c6 * (m00 * c1 + m10 * s1));
        wrist.x04y = c5 * (m20 * c6 - m21 * s6) - m22 * s5;
        wrist.p13x = d5_ * (s6 * (m00 * c1 + m10 * s1) + c6 * (m01 * c1 + m11 * s1)) - solvedD6_ * (m02 * c1 + m12 * s1)
                     + m03 * c1 + m13 * s1;
        wrist.p13y = m23 - d1_ - solvedD6_ * m22 + d5_ * (m21 * c6 + m20 * s6);
        double c3 = (wrist.p13x * wrist.p13x + wrist.p13y * wrist.p13y - a2_ * a2_ - a3_ * a3_) / (2.0 * a2_ * a3_);
        wrist.valid = true;
        if (std::abs(std::abs(c3) - 1.0) < zeroTolerance)
            c3 = signOf(c3);
        else if (!(std::abs(c3) <= 1.0))
            wrist.valid = false;
        wrist.q1 = q1;
        wrist.q5 = q5;
        wrist.q6 = q6;
        wrist.c3 = c3;
        wrist.q3first = std::acos(c3);
    }
    if (!wrist.valid)
        return false;

    const double q1 = wrist.q1;
    const double q5 = wrist.q5;
    const double q6 = wrist.q6;
    const double c3 = wrist.c3;
    const double q3first = wrist.q3first;
    const double x04x = wrist.x04x;
    const double x04y = wrist.x04y;
    const double p13x = wrist.p13x;
    const double p13y = wrist.p13y;
    const double q3 = elbowRoot == 0 ? q3first : 2.0 * pi - q3first;
    const double denom = a2_ * a2_ + a3_ * a3_ + 2.0 * a2_ * a3_ * c3;
    const double s3 = std::sin(q3first);
    const double aa = a2_ + a3_ * c3;
    const double bb = a3_ * s3;
    double q2 = elbowRoot == 0 ? std::atan2((aa * p13y - bb * p13x) / denom, (aa * p13x + bb * p13y) / denom)
                               : std::atan2((aa * p13y + bb * p13x) / denom, (aa * p13x - bb * p13y) / denom);
    const double c23 = std::cos(q2 + q3);
    const double s23 = std::sin(q2 + q3);
    double q4 = std::atan2(c23 * x04y - s23 * x04x, x04x * c23 + x04y * s23);
    q2 = wrapPositive(q2);
    q4 = wrapPositive(q4);

    const std::array<double, 6> q{q1, q2, q3, q4, q5, q6};
    for (std::size_t j = 0; j < 6; ++j)
        out[static_cast<Eigen::Index>(j)] = signs_[j] * q[j] + offsets_[j];

    const bool seeded = seed.size() == static_cast<Eigen::Index>(joints_.size());
    if (!chain_.fitToLimits(out, 6, seeded ? &seed : nullptr))
        return false;

    if (thresholds.j23Angle > std::abs(std::remainder(q3, 2.0 * pi)))
        return false;
    if (thresholds.j5Angle > std::abs(q5 - std::round(q5 / pi) * pi))
        return false;
    if (thresholds.j1Distance > terms.wristRadius)
        return false;
    return chain_.reaches(target, out);
}

} // namespace rm
