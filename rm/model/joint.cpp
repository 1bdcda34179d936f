/*
 * Connects joints to links and to the joints they mimic, and gives the revolute, prismatic and
 * fixed kinds their transform, distance, interpolation and sampling. Relations are recorded on
 * both sides, so the setters for parent link, child link and mimic update the other object too.
 * The revolute and prismatic kinds work on element 0 of the vectors they are given and sample
 * within their limits; a continuous revolute joint also measures and interpolates the short way
 * round.
 */
#include "rm/model/joint.h"

#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/util/angles.h"
#include "rm/util/random.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace rm {

namespace {

constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;

// Erases every occurrence and does nothing when the joint is absent, so callers need not check
// first.
void removeAll(std::vector<Joint*>& joints, const Joint* joint)
{
    std::erase(joints, joint);
}

// Uniform over [lower, upper], both ends included.
double sampleWithin(std::mt19937& engine, double lower, double upper)
{
    // Passing the next representable number above upper keeps the range from being empty when both
    // limits are equal.
    return randomReal(engine, lower, std::nextafter(upper, DBL_MAX), false);
}

// Samples the overlap of the limits with the window of distance to either side of value. Limits of
// -3 to 3, a value of 2.5 and a distance of 1 give 1.5 to 3.
double sampleAround(std::mt19937& engine, double lower, double upper, double value, double distance)
{
    const double low = std::max(value - distance, lower);
    const double high = std::min(std::nextafter(value + distance, DBL_MAX), upper);
    return randomReal(engine, low, high, false);
}

} // namespace

Mimic::Mimic() = default;
Mimic::~Mimic() = default;

// ---------------------------------------------------------------------------
// Joint

Joint::Joint(std::string name) : name(std::move(name)) {}

// Detaches from both links so that neither is left pointing at a destroyed joint.
Joint::~Joint()
{
    setParentLink(nullptr);
    setChildLink(nullptr);
}

double Joint::distance(const State& a, const State& b) const
{
    return distance(a.jointPositions(this), b.jointPositions(this));
}

// Setting the same parent again moves the joint to the end of that link's childJoints, without a
// duplicate entry.
void Joint::setParentLink(Link* link)
{
    if (parentLink)
        removeAll(parentLink->childJoints, this);
    parentLink = link;
    if (parentLink)
        parentLink->childJoints.push_back(this);
}

void Joint::setChildLink(Link* link)
{
    // The old child is released before the new one is taken. Setting the same link again relies on
    // this: its parentJoint would otherwise still be this joint, and the step below would null
    // this joint's own childLink.
    if (childLink)
        childLink->parentJoint = nullptr;
    childLink = link;
    if (childLink) {
        // A link has one parent joint, so its previous one loses it.
        if (childLink->parentJoint)
            childLink->parentJoint->childLink = nullptr;
        childLink->parentJoint = this;
    }
}

Joint* Joint::parentJoint() const
{
    return parentLink ? parentLink->parentJoint : nullptr;
}

void Joint::setLimits(const Eigen::VectorXd& lower, const Eigen::VectorXd& upper)
{
    lowerLimits = lower;
    upperLimits = upper;
}

bool Joint::withinLimits(const Eigen::Ref<const Eigen::VectorXd>& values) const
{
    // The count comes from the limits, so values must be at least as long, and empty limits accept
    // anything.
    for (Eigen::Index i = 0; i < lowerLimits.size(); ++i) {
        if (!isWithinLimits(static_cast<std::size_t>(i), values[i]))
            return false;
    }
    return true;
}

void Joint::setMimic(Joint* joint, double multiplier, double offset)
{
    auto record = std::make_unique<Mimic>();
    record->joint = joint;
    record->multiplier = multiplier;
    record->offset = offset;
    mimic = std::move(record);
    // Registers this joint with its source; a null source leaves a record without a
    // back-reference.
    if (joint)
        joint->mimickingJoints.push_back(this);
}

void Joint::setMimic(Joint* joint, std::unique_ptr<MimicExpression> expression)
{
    auto record = std::make_unique<Mimic>();
    record->joint = joint;
    record->expression = std::move(expression);
    mimic = std::move(record);
    if (joint)
        joint->mimickingJoints.push_back(this);
}

void Joint::setMimic(const std::map<std::string, Joint*>& variables, std::unique_ptr<MimicExpression> expression)
{
    auto record = std::make_unique<Mimic>();
    record->variables = variables;
    record->expression = std::move(expression);
    mimic = std::move(record);
    // A joint named by two variables is registered twice; clearMimic erases both entries in one
    // pass.
    for (const auto& [variable, joint] : variables) {
        if (joint)
            joint->mimickingJoints.push_back(this);
    }
}

void Joint::clearMimic()
{
    if (!mimic)
        return;
    if (mimic->joint)
        removeAll(mimic->joint->mimickingJoints, this);
    for (const auto& [variable, joint] : mimic->variables) {
        if (joint)
            removeAll(joint->mimickingJoints, this);
    }
    // Comes last because the steps above read the source joints from the record.
    mimic.reset();
}

// ---------------------------------------------------------------------------
// RevoluteJoint

RevoluteJoint::RevoluteJoint(std::string name) : Joint(std::move(name))
{
    kind_ = Kind::Revolute;
    lowerLimits = Eigen::VectorXd::Constant(1, -pi);
    upperLimits = Eigen::VectorXd::Constant(1, pi);
}

Eigen::Matrix3d RevoluteJoint::rotation(const Eigen::Vector3d& axis, double angle)
{
    return rotation(axis, std::sin(angle), std::cos(angle));
}

Eigen::Matrix3d RevoluteJoint::rotation(const Eigen::Vector3d& axis, double sine, double cosine)
{
    // R = I + sin(q) K + (1 - cos(q)) K^2 with K the cross-product matrix of the axis.
    Eigen::Matrix3d k;
    // The axis must have unit length for the result to be a rotation. For the z axis and a quarter
    // turn (sine 1, cosine 0), x maps to x + y - x = y.
    k << 0.0, -axis.z(), axis.y(), axis.z(), 0.0, -axis.x(), -axis.y(), axis.x(), 0.0;
    return Eigen::Matrix3d::Identity() + sine * k + (1.0 - cosine) * (k * k);
}

Eigen::Isometry3d RevoluteJoint::transform(const Eigen::Ref<const Eigen::VectorXd>& values) const
{
    Eigen::Isometry3d result = Eigen::Isometry3d::Identity();
    result.linear() = rotation(axis, values[0]);
    return result;
}

double RevoluteJoint::distance(const Eigen::Ref<const Eigen::VectorXd>& a,
                               const Eigen::Ref<const Eigen::VectorXd>& b) const
{
    double d = std::abs(a[0] - b[0]);
    // Drops whole turns and takes the shorter way round: 3 and -3 differ by 6, which becomes 2 pi
    // - 6 = 0.283. Without the flag the distance stays 6.
    if (continuous) {
        d = std::fmod(d, twoPi);
        if (d > pi)
            d = twoPi - d;
    }
    return d;
}

void RevoluteJoint::interpolate(const Eigen::Ref<const Eigen::VectorXd>& from,
                                const Eigen::Ref<const Eigen::VectorXd>& to, double t,
                                Eigen::Ref<Eigen::VectorXd> out) const
{
    if (!continuous) {
        out[0] = from[0] + (to[0] - from[0]) * t;
        return;
    }
    // Normalising drops whole turns, so even at t = 0 the result can differ from from[0] by a
    // multiple of 2 pi.
    double a = normalizeAngle(from[0]);
    double b = normalizeAngle(to[0]);
    if (std::abs(a - b) < pi) {
        out[0] = a + (b - a) * t;
        return;
    }
    // Take the short way across +-pi.
    if (b > a)
        a += twoPi;
    else
        b += twoPi;
    // From 3 to -3, b becomes 3.283; at t = 0.75 the sum is 3.212, which normalises to -3.071.
    out[0] = normalizeAngle(a + (b - a) * t);
}

void RevoluteJoint::sampleUniform(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out) const
{
    out[0] = sampleWithin(engine, lowerLimits[0], upperLimits[0]);
}

void RevoluteJoint::sampleNear(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out,
                               const Eigen::Ref<const Eigen::VectorXd>& near, double distance) const
{
    out[0] = sampleAround(engine, lowerLimits[0], upperLimits[0], near[0], distance);
}

// ---------------------------------------------------------------------------
// PrismaticJoint

PrismaticJoint::PrismaticJoint(std::string name) : Joint(std::move(name))
{
    kind_ = Kind::Prismatic;
    lowerLimits = Eigen::VectorXd::Constant(1, -DBL_MAX);
    upperLimits = Eigen::VectorXd::Constant(1, DBL_MAX);
}

Eigen::Isometry3d PrismaticJoint::transform(const Eigen::Ref<const Eigen::VectorXd>& values) const
{
    Eigen::Isometry3d result = Eigen::Isometry3d::Identity();
    // With a unit axis the joint value is the distance travelled.
    result.translation() = values[0] * axis;
    return result;
}

double PrismaticJoint::distance(const Eigen::Ref<const Eigen::VectorXd>& a,
                                const Eigen::Ref<const Eigen::VectorXd>& b) const
{
    return std::abs(a[0] - b[0]);
}

void PrismaticJoint::interpolate(const Eigen::Ref<const Eigen::VectorXd>& from,
                                 const Eigen::Ref<const Eigen::VectorXd>& to, double t,
                                 Eigen::Ref<Eigen::VectorXd> out) const
{
    out[0] = from[0] + (to[0] - from[0]) * t;
}

void PrismaticJoint::sampleUniform(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out) const
{
    out[0] = sampleWithin(engine, lowerLimits[0], upperLimits[0]);
}

void PrismaticJoint::sampleNear(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out,
                                const Eigen::Ref<const Eigen::VectorXd>& near, double distance) const
{
    out[0] = sampleAround(engine, lowerLimits[0], upperLimits[0], near[0], distance);
}

// ---------------------------------------------------------------------------
// FixedJoint

FixedJoint::FixedJoint(std::string name) : Joint(std::move(name))
{
    kind_ = Kind::Fixed;
}

Eigen::Isometry3d FixedJoint::transform(const Eigen::Ref<const Eigen::VectorXd>&) const
{
    return Eigen::Isometry3d::Identity();
}

double FixedJoint::distance(const Eigen::Ref<const Eigen::VectorXd>&, const Eigen::Ref<const Eigen::VectorXd>&) const
{
    return 0.0;
}

// Leaves the output untouched, as a fixed joint has no value to write.
void FixedJoint::interpolate(const Eigen::Ref<const Eigen::VectorXd>&, const Eigen::Ref<const Eigen::VectorXd>&, double,
                             Eigen::Ref<Eigen::VectorXd>) const
{}

// Draws nothing, so fixed joints do not advance the engine's sequence.
void FixedJoint::sampleUniform(std::mt19937&, Eigen::Ref<Eigen::VectorXd>) const {}

void FixedJoint::sampleNear(std::mt19937&, Eigen::Ref<Eigen::VectorXd>, const Eigen::Ref<const Eigen::VectorXd>&,
                            double) const
{}

} // namespace rm
