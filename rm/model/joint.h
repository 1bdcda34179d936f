#pragma once

#include "rm/model/description_extras.h"

#include <Eigen/Geometry>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "rm/model/mimic_expression.h"

namespace rm {

class Joint;
class Link;
class State;

// How a mimicking joint derives its values from the joints it follows. Three
// forms: linear (multiplier * value + offset, per variable), an expression over
// the single variable "x" bound to `joint`, or an expression over the named
// `variables`, bound in map order to the first variable of each joint.
struct Mimic
{
    Mimic();
    ~Mimic();
    Mimic(const Mimic&) = delete;
    Mimic& operator=(const Mimic&) = delete;

    Joint* joint = nullptr;
    std::map<std::string, Joint*> variables;
    double multiplier = 1.0;
    double offset = 0.0;
    std::unique_ptr<MimicExpression> expression;
};

// Connects a parent link to a child link. The joint's values live in a State,
// from firstVariableIndex on; the operations below take views of them.
class Joint
{
public:
    explicit Joint(std::string name);
    // Unwires from both links. Mimic relations are left alone: whoever removes a
    // joint clears them first (clearMimic on it and on its mimicking joints).
    virtual ~Joint();

    Joint(const Joint&) = delete;
    Joint& operator=(const Joint&) = delete;

    // Motion of the child frame in the joint frame for the given values.
    virtual Eigen::Isometry3d transform(const Eigen::Ref<const Eigen::VectorXd>& values) const = 0;
    virtual double distance(const Eigen::Ref<const Eigen::VectorXd>& a,
                            const Eigen::Ref<const Eigen::VectorXd>& b) const = 0;
    virtual void interpolate(const Eigen::Ref<const Eigen::VectorXd>& from, const Eigen::Ref<const Eigen::VectorXd>& to,
                             double t, Eigen::Ref<Eigen::VectorXd> out) const = 0;
    virtual void sampleUniform(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out) const = 0;
    virtual void sampleNear(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out,
                            const Eigen::Ref<const Eigen::VectorXd>& near, double distance) const = 0;
    virtual std::size_t variableCount() const = 0;
    virtual std::size_t motionDimension() const = 0;
    virtual double extent() const = 0;
    virtual bool isRevolute() const { return false; }
    virtual bool isPrismatic() const { return false; }

    // Distance between this joint's values in two states of the same robot.
    double distance(const State& a, const State& b) const;

    // Wiring. A link has at most one parent joint: taking a link as child
    // releases it from its previous parent joint.
    void setParentLink(Link* link);
    void setChildLink(Link* link);
    // The parent link's parent joint, or null.
    Joint* parentJoint() const;
    void setFirstVariableIndex(std::int64_t index) { firstVariableIndex = index; }

    // Limits, one entry per variable; the sizes are not checked against
    // variableCount().
    void setLimits(const Eigen::VectorXd& lower, const Eigen::VectorXd& upper);
    std::pair<double, double> limits(std::size_t i) const { return {lowerLimits[i], upperLimits[i]}; }
    double variableExtent(std::size_t i) const { return upperLimits[i] - lowerLimits[i]; }
    // Inclusive limits; NaN counts as within.
    bool isWithinLimits(std::size_t i, double value) const
    {
        return !(value < lowerLimits[i] || value > upperLimits[i]);
    }
    bool withinLimits(const Eigen::Ref<const Eigen::VectorXd>& values) const;

    // Has variables and follows no other joint.
    bool isActive() const { return variableCount() != 0 && !mimic; }

    // Each form replaces the mimic record and registers this joint with the
    // joints it follows. The previous record is not unregistered: call
    // clearMimic first when changing a relation. The expression forms take an
    // expression over "x", or over the names of `variables` in map order.
    void setMimic(Joint* joint, double multiplier, double offset);
    void setMimic(Joint* joint, std::unique_ptr<MimicExpression> expression);
    void setMimic(const std::map<std::string, Joint*>& variables, std::unique_ptr<MimicExpression> expression);
    // Unregisters this joint from every joint its record refers to and drops the record.
    void clearMimic();

    std::string name;
    Eigen::VectorXd lowerLimits;
    Eigen::VectorXd upperLimits;
    Link* parentLink = nullptr;
    Link* childLink = nullptr;
    std::int64_t firstVariableIndex = -1;
    double maxVelocity = 1.7976931348623157e308;
    Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
    std::unique_ptr<Mimic> mimic;
    std::vector<Joint*> mimickingJoints;
    // What the description held for the joint beyond the above.
    DescriptionExtras extras;

    // Kind tag for the forward-kinematics fast path, which must not pay for a
    // virtual call and an Isometry3d return per link. Joints of other kinds fall
    // back to transform().
    enum class Kind : std::uint8_t
    {
        Other,
        Fixed,
        Revolute,
        Prismatic,
    };
    Kind kind() const { return kind_; }

protected:
    Kind kind_ = Kind::Other;
};

class RevoluteJoint : public Joint
{
public:
    explicit RevoluteJoint(std::string name);

    using Joint::distance;
    Eigen::Isometry3d transform(const Eigen::Ref<const Eigen::VectorXd>& values) const override;
    double distance(const Eigen::Ref<const Eigen::VectorXd>& a,
                    const Eigen::Ref<const Eigen::VectorXd>& b) const override;
    void interpolate(const Eigen::Ref<const Eigen::VectorXd>& from, const Eigen::Ref<const Eigen::VectorXd>& to,
                     double t, Eigen::Ref<Eigen::VectorXd> out) const override;
    void sampleUniform(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out) const override;
    void sampleNear(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out,
                    const Eigen::Ref<const Eigen::VectorXd>& near, double distance) const override;
    std::size_t variableCount() const override { return 1; }
    std::size_t motionDimension() const override { return 1; }
    double extent() const override { return variableExtent(0); }
    bool isRevolute() const override { return true; }

    bool isContinuous() const { return continuous; }
    void setContinuous(bool value) { continuous = value; }

    // Rotation by angle about the axis (Rodrigues; a unit axis is expected).
    static Eigen::Matrix3d rotation(const Eigen::Vector3d& axis, double angle);
    // The same for an angle given by its sine and cosine.
    static Eigen::Matrix3d rotation(const Eigen::Vector3d& axis, double sine, double cosine);

    Eigen::Vector3d axis = Eigen::Vector3d::UnitZ();
    bool continuous = false;
};

class PrismaticJoint : public Joint
{
public:
    explicit PrismaticJoint(std::string name);

    using Joint::distance;
    Eigen::Isometry3d transform(const Eigen::Ref<const Eigen::VectorXd>& values) const override;
    double distance(const Eigen::Ref<const Eigen::VectorXd>& a,
                    const Eigen::Ref<const Eigen::VectorXd>& b) const override;
    void interpolate(const Eigen::Ref<const Eigen::VectorXd>& from, const Eigen::Ref<const Eigen::VectorXd>& to,
                     double t, Eigen::Ref<Eigen::VectorXd> out) const override;
    void sampleUniform(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out) const override;
    void sampleNear(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out,
                    const Eigen::Ref<const Eigen::VectorXd>& near, double distance) const override;
    std::size_t variableCount() const override { return 1; }
    std::size_t motionDimension() const override { return 1; }
    double extent() const override { return variableExtent(0); }
    bool isPrismatic() const override { return true; }

    Eigen::Vector3d axis = Eigen::Vector3d::UnitZ();
};

class FixedJoint : public Joint
{
public:
    explicit FixedJoint(std::string name);

    using Joint::distance;
    Eigen::Isometry3d transform(const Eigen::Ref<const Eigen::VectorXd>& values) const override;
    double distance(const Eigen::Ref<const Eigen::VectorXd>& a,
                    const Eigen::Ref<const Eigen::VectorXd>& b) const override;
    void interpolate(const Eigen::Ref<const Eigen::VectorXd>& from, const Eigen::Ref<const Eigen::VectorXd>& to,
                     double t, Eigen::Ref<Eigen::VectorXd> out) const override;
    void sampleUniform(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out) const override;
    void sampleNear(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out,
                    const Eigen::Ref<const Eigen::VectorXd>& near, double distance) const override;
    std::size_t variableCount() const override { return 0; }
    std::size_t motionDimension() const override { return 0; }
    double extent() const override { return 0.0; }
};

} // namespace rm
