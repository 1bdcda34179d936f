#pragma once

#include "cell/element.h"

#include <Eigen/Geometry>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rm {
class Joint;
class World;
} // namespace rm

namespace editor::urdf {

// Joint type codes, also the bits of the world filter's joint-type mask.
struct JointType
{
    enum : std::int32_t
    {
        Fixed = 1,
        Revolute = 2,
        Prismatic = 4,
    };
};

struct JointLimits
{
    // What a URDF <limit> of a joint whose description gave no effort carries: the format needs one.
    static constexpr double defaultEffort = 30.0;

    double lower = -6.283185307179586;
    double upper = 6.283185307179586;
    double velocity = 1.7976931348623157e308;
    // A tamsor::Quantity: 1 length, 2 angle.
    std::int32_t quantity = 2;
    // The URDF effort limit (newtons, newton metres for a revolute joint), never scaled: written as
    // it stands into the <limit> of the joint.
    double effort = defaultEffort;

    bool operator==(const JointLimits&) const = default;
};

// Owns a robot-model joint while it is registered in no robot model, refers to
// it while one holds it (the joint moves between them as a unique_ptr and its
// address never changes); keeps what the joint kind has no place for (the axis
// of a fixed joint, the limits record).
class JointWrapper
{
public:
    // Takes a joint that no robot model holds.
    explicit JointWrapper(std::unique_ptr<rm::Joint> joint);
    // Refers to a joint that a robot model holds (world loading).
    explicit JointWrapper(rm::Joint* joint);
    virtual ~JointWrapper();

    JointWrapper(const JointWrapper&) = delete;
    JointWrapper& operator=(const JointWrapper&) = delete;

    virtual void setAxis(const Eigen::Vector3d& axis) = 0;
    virtual Eigen::Vector3d axis() const = 0;
    virtual void setOrigin(const Eigen::Isometry3d& origin);
    virtual Eigen::Isometry3d origin() const;
    virtual void setLimits(const JointLimits& limits);
    virtual JointLimits limits() const;
    virtual std::int32_t type() const = 0;
    // A wrapper of the same kind around a new robot-model joint registered nowhere.
    virtual std::unique_ptr<JointWrapper> clone() const = 0;

    // A wrapper of the kind matching the joint, which a robot model holds;
    // null for other kinds.
    static std::unique_ptr<JointWrapper> create(rm::Joint* joint);
    // The same for a joint that no robot model holds; the wrapper owns it.
    static std::unique_ptr<JointWrapper> create(std::unique_ptr<rm::Joint> joint);

    // Hands the joint to robot, unless it holds it already.
    void attach(rm::World* robot);
    // Takes the joint back from the robot model it was attached to.
    void detach();
    // A wrapper of the target type (a joint type code) that takes this joint's
    // place in the robot model, its links and its joint groups.
    std::unique_ptr<JointWrapper> convertTo(std::int32_t targetType);

    rm::Joint* joint() const { return joint_; }
    rm::World* robot() const { return robot_; }

protected:
    void storeLimits(const JointLimits& limits) { limits_ = limits; }
    const JointLimits& storedLimits() const { return limits_; }

private:
    std::unique_ptr<rm::Joint> detached_;
    rm::Joint* joint_;
    rm::World* robot_ = nullptr;
    JointLimits limits_;
};

template <typename T>
class GenericJointWrapper : public JointWrapper
{
public:
    // A new joint of that name, registered nowhere.
    explicit GenericJointWrapper(std::string name);
    // Owns a joint that no robot model holds.
    explicit GenericJointWrapper(std::unique_ptr<T> joint);
    // Refers to a joint that a robot model holds.
    explicit GenericJointWrapper(T* joint);
    // A new joint of kind T named like the other's joint, with its axis, origin
    // and limits; registered nowhere.
    explicit GenericJointWrapper(const JointWrapper& other);

    void setAxis(const Eigen::Vector3d& axis) override;
    Eigen::Vector3d axis() const override;
    JointLimits limits() const override;
    std::int32_t type() const override;
    std::unique_ptr<JointWrapper> clone() const override;

    T* typedJoint() const { return static_cast<T*>(joint()); }

private:
    Eigen::Vector3d axis_ = Eigen::Vector3d::UnitZ();
};

class Joint;

// The text the joint's description gave its effort limit, while the joint's effort is still the
// number it reads as; none otherwise (a joint made here, or one whose effort was changed).
std::optional<std::string> describedEffort(const Joint& joint);
// Whether the joint's URDF may leave its <limit> out, and does while the joint has no velocity
// limit: a continuous joint of a description that gave it none. Every other moving joint has one.
bool limitWrittenOnlyWithVelocity(const Joint& joint);

class Joint : public UniquelyNamed<Element>
{
public:
    // A fixed joint of that name.
    explicit Joint(std::string name);
    // Wraps a joint that a robot model holds (world loading).
    explicit Joint(rm::Joint* joint);
    // Wraps and owns a joint that no robot model holds.
    explicit Joint(std::unique_ptr<rm::Joint> joint);
    explicit Joint(std::unique_ptr<JointWrapper> wrapper);
    ~Joint() override;

    bool canAdopt(const Element* candidate) const override;
    std::int32_t type() const override { return ElementType::Joint; }
    std::int32_t allowedParentTypes() const override { return ElementType::Link; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    std::unique_ptr<Element> clone() const override;
    void parentChanged(Element* oldParent, Element* newParent) override;
    void worldAboutToChange(World* world) override;

    std::int32_t jointType() const { return wrapper_->type(); }
    // 2 revolute, 4 prismatic, anything else fixed.
    void setType(std::int32_t type);
    Eigen::Vector3d axis() const { return wrapper_->axis(); }
    void setAxis(const Eigen::Vector3d& axis) { wrapper_->setAxis(axis); }
    Eigen::Isometry3d origin() const { return wrapper_->origin(); }
    void setOrigin(const Eigen::Isometry3d& origin) { wrapper_->setOrigin(origin); }
    JointLimits limits() const { return wrapper_->limits(); }
    void setLimits(const JointLimits& limits) { wrapper_->setLimits(limits); }

    rm::Joint* modelJoint() { return wrapper_->joint(); }
    const rm::Joint* modelJoint() const { return wrapper_->joint(); }
    const JointWrapper& wrapper() const { return *wrapper_; }

    Link* parentLink() const;
    Mimic* mimic() const;
    // The groups directly under the joint's world whose joints include it, in
    // row order; empty without world.
    std::vector<Group*> groups() const;
    bool hasMimic() const { return mimic() != nullptr; }

private:
    std::unique_ptr<JointWrapper> wrapper_;
};

} // namespace editor::urdf
