/*
 * Wraps robot model joints of three kinds behind one interface and ties them to the editor's joint
 * elements. A detached wrapper can own the model joint through detached_; attach hands it to the
 * robot and detach takes it back, while joint_ points at the same object throughout. Joint drives
 * this from its tree events, changing robots in worldAboutToChange and the parent link in
 * parentChanged. Changing the type builds a new model joint and swaps the wrapper, so pointers to
 * the old one must not be kept across setType.
 */
#include "cell/joint.h"

#include "cell/group.h"
#include "cell/link.h"
#include "cell/mimic.h"
#include "cell/world.h"

#include "rm/model/joint.h"
#include "rm/model/world.h"

#include <algorithm>
#include <charconv>
#include <system_error>

namespace editor::urdf {

namespace {

bool robotContainsJoint(const rm::World& robot, const rm::Joint* joint)
{
    return std::any_of(robot.joints.begin(), robot.joints.end(),
                       [joint](const std::unique_ptr<rm::Joint>& j) { return j.get() == joint; });
}

// The effort of the joint's <limit> as its description wrote it; none where it gave none or no
// plain number (the C locale's, whatever the process's).
std::optional<double> keptEffort(const rm::Joint& joint)
{
    const std::string* text = joint.extras.attribute("limit", "effort");
    if (!text)
        return std::nullopt;
    const std::size_t begin = text->find_first_not_of(" \t\n\r");
    const std::size_t end = text->find_last_not_of(" \t\n\r");
    // For blank text begin and end are both npos, so this has to come before the pointer
    // arithmetic.
    if (begin == std::string::npos)
        return std::nullopt;
    const char* first = text->data() + begin;
    const char* last = text->data() + end + 1;
    // from_chars takes no leading plus sign. With it skipped, " +12.5 " is read as 12.5, while
    // "12.5 Nm" stops short of last and yields nothing.
    if (*first == '+')
        ++first;
    double value = 0.0;
    const auto [stop, error] = std::from_chars(first, last, value);
    if (error != std::errc() || stop != last)
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string> describedEffort(const Joint& joint)
{
    const rm::Joint* model = joint.modelJoint();
    const std::optional<double> kept = model ? keptEffort(*model) : std::nullopt;
    // The written text is returned only while it still matches the effort in force: "1e2" comes
    // back for 100, but not after the effort was set to 120. The exact comparison works because
    // the constructor stores the very number parsed here.
    if (!kept || *kept != joint.limits().effort)
        return std::nullopt;
    return *model->extras.attribute("limit", "effort");
}

bool limitWrittenOnlyWithVelocity(const Joint& joint)
{
    const auto* revolute = dynamic_cast<const rm::RevoluteJoint*>(joint.modelJoint());
    return joint.jointType() == JointType::Revolute && revolute && revolute->isContinuous()
           && revolute->extras.fromDescription && !revolute->extras.wasWritten("limit");
}

// The delegated constructor runs first and only borrows the pointer, so joint still owns the
// object when detached_ takes it over.
JointWrapper::JointWrapper(std::unique_ptr<rm::Joint> joint) : JointWrapper(joint.get())
{
    detached_ = std::move(joint);
}

JointWrapper::JointWrapper(rm::Joint* joint) : joint_(joint)
{
    limits_.effort = keptEffort(*joint_).value_or(JointLimits::defaultEffort);
}

JointWrapper::~JointWrapper()
{
    // Pulls the joint out of the robot into detached_, which then deletes it together with the
    // wrapper.
    detach();
}

void JointWrapper::setOrigin(const Eigen::Isometry3d& origin)
{
    joint_->origin.matrix() = origin.matrix();
}

Eigen::Isometry3d JointWrapper::origin() const
{
    return joint_->origin;
}

void JointWrapper::setLimits(const JointLimits& limits)
{
    // A joint without variables takes no limits in the model. limits_ gets them in either case, so
    // they survive a stay as a fixed joint and are there when it is converted back.
    if (joint_->variableCount() > 0) {
        joint_->setLimits(Eigen::VectorXd::Constant(1, limits.lower), Eigen::VectorXd::Constant(1, limits.upper));
        joint_->maxVelocity = limits.velocity;
    }
    limits_ = limits;
}

JointLimits JointWrapper::limits() const
{
    return limits_;
}

std::unique_ptr<JointWrapper> JointWrapper::create(rm::Joint* joint)
{
    if (auto* fixed = dynamic_cast<rm::FixedJoint*>(joint))
        return std::make_unique<GenericJointWrapper<rm::FixedJoint>>(fixed);
    if (auto* revolute = dynamic_cast<rm::RevoluteJoint*>(joint))
        return std::make_unique<GenericJointWrapper<rm::RevoluteJoint>>(revolute);
    if (auto* prismatic = dynamic_cast<rm::PrismaticJoint*>(joint))
        return std::make_unique<GenericJointWrapper<rm::PrismaticJoint>>(prismatic);
    return nullptr;
}

std::unique_ptr<JointWrapper> JointWrapper::create(std::unique_ptr<rm::Joint> joint)
{
    // Ownership is released only once the kind is known; for any other kind the parameter keeps it
    // and deletes the object.
    if (dynamic_cast<rm::FixedJoint*>(joint.get()))
        return std::make_unique<GenericJointWrapper<rm::FixedJoint>>(
            std::unique_ptr<rm::FixedJoint>(static_cast<rm::FixedJoint*>(joint.release())));
    if (dynamic_cast<rm::RevoluteJoint*>(joint.get()))
        return std::make_unique<GenericJointWrapper<rm::RevoluteJoint>>(
            std::unique_ptr<rm::RevoluteJoint>(static_cast<rm::RevoluteJoint*>(joint.release())));
    if (dynamic_cast<rm::PrismaticJoint*>(joint.get()))
        return std::make_unique<GenericJointWrapper<rm::PrismaticJoint>>(
            std::unique_ptr<rm::PrismaticJoint>(static_cast<rm::PrismaticJoint*>(joint.release())));
    return nullptr;
}

void JointWrapper::attach(rm::World* robot)
{
    robot_ = robot;
    // A wrapper made from a raw pointer has no detached_ and only remembers the robot here, so a
    // joint the robot already owns is not added twice.
    if (robot && detached_ && !robotContainsJoint(*robot, joint_))
        robot->addJoint(std::move(detached_));
}

void JointWrapper::detach()
{
    if (!robot_)
        return;
    if (robotContainsJoint(*robot_, joint_))
        detached_ = robot_->removeJoint(joint_);
    robot_ = nullptr;
}

std::unique_ptr<JointWrapper> JointWrapper::convertTo(std::int32_t targetType)
{
    rm::Link* parentLink = joint_->parentLink;
    rm::Link* childLink = joint_->childLink;
    joint_->setParentLink(nullptr);
    joint_->setChildLink(nullptr);

    rm::World* robot = robot_;
    // Noted before the old joint leaves the robot, so the search does not depend on what the
    // removal does to the groups.
    std::vector<rm::JointGroup*> groups;
    if (robot) {
        for (const auto& group : robot->groups) {
            if (group->containsJoint(joint_))
                groups.push_back(group.get());
        }
    }

    std::unique_ptr<JointWrapper> converted;
    if (targetType == JointType::Revolute)
        converted = std::make_unique<GenericJointWrapper<rm::RevoluteJoint>>(*this);
    else if (targetType == JointType::Prismatic)
        converted = std::make_unique<GenericJointWrapper<rm::PrismaticJoint>>(*this);
    else
        converted = std::make_unique<GenericJointWrapper<rm::FixedJoint>>(*this);

    converted->attach(robot);
    // The old joint moves into this wrapper's detached_, so joint_ stays valid for the comparison
    // in the loop below.
    detach();

    rm::Joint* replacement = converted->joint();
    replacement->setParentLink(parentLink);
    replacement->setChildLink(childLink);

    for (rm::JointGroup* group : groups) {
        // Rebuild from the members without the old joint; chains walk the
        // link tree again and so pick up the replacement by themselves.
        const std::vector<rm::JointGroup::Member> members = group->members;
        group->clear();
        for (const auto& member : members) {
            if (const auto* joint = std::get_if<rm::Joint*>(&member); joint && *joint == joint_)
                continue;
            group->addMember(member);
        }
        // A chain may already have brought the replacement in; otherwise it is added after the
        // remaining members.
        if (!group->containsJoint(replacement))
            group->addJoint(replacement);
    }
    return converted;
}

template <typename T>
GenericJointWrapper<T>::GenericJointWrapper(std::string name) : JointWrapper(std::make_unique<T>(std::move(name)))
{}

template <typename T>
GenericJointWrapper<T>::GenericJointWrapper(std::unique_ptr<T> joint) : JointWrapper(std::move(joint))
{}

template <typename T>
GenericJointWrapper<T>::GenericJointWrapper(T* joint) : JointWrapper(joint)
{}

template <typename T>
GenericJointWrapper<T>::GenericJointWrapper(const JointWrapper& other)
    : JointWrapper(std::make_unique<T>(other.joint()->name))
{
    // The fresh model joint has no extras, so the base constructor has set the default effort;
    // setLimits replaces it with the other's. Reading through the common interface lets each of
    // the kinds be the source.
    setAxis(other.axis());
    setOrigin(other.origin());
    setLimits(other.limits());
    joint()->extras = other.joint()->extras;
    if constexpr (std::is_same_v<T, rm::RevoluteJoint>) {
        // A revolute joint stays continuous through a copy or a same-kind conversion.
        if (const auto* revolute = dynamic_cast<const rm::RevoluteJoint*>(other.joint()))
            typedJoint()->setContinuous(revolute->isContinuous());
    }
}

template <typename T>
void GenericJointWrapper<T>::setAxis(const Eigen::Vector3d& axis)
{
    if constexpr (!std::is_same_v<T, rm::FixedJoint>)
        typedJoint()->axis = axis;
    // A fixed joint reads its axis from here, which carries it through a conversion to fixed and
    // back.
    axis_ = axis;
}

template <typename T>
Eigen::Vector3d GenericJointWrapper<T>::axis() const
{
    if constexpr (std::is_same_v<T, rm::FixedJoint>)
        return axis_;
    else
        return typedJoint()->axis;
}

template <typename T>
JointLimits GenericJointWrapper<T>::limits() const
{
    if constexpr (std::is_same_v<T, rm::FixedJoint>) {
        return storedLimits();
    } else {
        JointLimits result;
        const rm::Joint* j = joint();
        if (j->lowerLimits.size() > 0)
            result.lower = j->lowerLimits[0];
        if (j->upperLimits.size() > 0)
            result.upper = j->upperLimits[0];
        result.velocity = j->maxVelocity;
        result.quantity = std::is_same_v<T, rm::RevoluteJoint> ? 2 : 1;
        // The robot model has no place for the effort: the wrapper keeps it.
        result.effort = storedLimits().effort;
        return result;
    }
}

template <typename T>
std::int32_t GenericJointWrapper<T>::type() const
{
    if constexpr (std::is_same_v<T, rm::FixedJoint>)
        return JointType::Fixed;
    else if constexpr (std::is_same_v<T, rm::RevoluteJoint>)
        return JointType::Revolute;
    else
        return JointType::Prismatic;
}

template <typename T>
std::unique_ptr<JointWrapper> GenericJointWrapper<T>::clone() const
{
    // The cast selects the constructor that builds a new model joint; without it the argument
    // would match the copy constructor, which cannot copy the unique_ptr in detached_.
    return std::make_unique<GenericJointWrapper<T>>(static_cast<const JointWrapper&>(*this));
}

// The template bodies are in this source file, so other files can link only against the kinds
// instantiated here. A further kind also needs a branch in both create functions and in convertTo.
template class GenericJointWrapper<rm::FixedJoint>;
template class GenericJointWrapper<rm::RevoluteJoint>;
template class GenericJointWrapper<rm::PrismaticJoint>;

Joint::Joint(std::string name)
    : UniquelyNamed<Element>(name), wrapper_(std::make_unique<GenericJointWrapper<rm::FixedJoint>>(name))
{}

Joint::Joint(rm::Joint* joint) : UniquelyNamed<Element>(joint->name), wrapper_(JointWrapper::create(joint)) {}

// The base is initialized before wrapper_, so the name is read before joint is moved away.
Joint::Joint(std::unique_ptr<rm::Joint> joint)
    : UniquelyNamed<Element>(joint->name), wrapper_(JointWrapper::create(std::move(joint)))
{}

Joint::Joint(std::unique_ptr<JointWrapper> wrapper)
    : UniquelyNamed<Element>(wrapper->joint()->name), wrapper_(std::move(wrapper))
{}

Joint::~Joint()
{
    wrapper_.reset();
}

bool Joint::canAdopt(const Element* candidate) const
{
    if (candidate) {
        for (const Element* child : children()) {
            // A joint takes at most one link and one mimic; a candidate that is already a child
            // does not count against itself.
            if (child != candidate && child->type() == candidate->type()
                && (candidate->type() == ElementType::Link || candidate->type() == ElementType::Mimic))
                return false;
        }
    }
    return Element::canAdopt(candidate);
}

std::unique_ptr<Element> Joint::clone() const
{
    auto copy = std::make_unique<Joint>(wrapper_->clone());
    copy->setName(name());
    return copy;
}

void Joint::parentChanged(Element*, Element* newParent)
{
    rm::Link* link = nullptr;
    // Under a parent of another type, or none, the model joint loses its parent link.
    if (newParent && newParent->type() == ElementType::Link)
        link = static_cast<Link*>(newParent)->modelLink();
    wrapper_->joint()->setParentLink(link);
}

void Joint::worldAboutToChange(World* world)
{
    // world() still gives the old world here. When the new one is null, the wrapper keeps the
    // joint it took back and can attach it later.
    if (world == this->world())
        return;
    wrapper_->detach();
    if (world)
        wrapper_->attach(&world->robot());
}

void Joint::setType(std::int32_t type)
{
    clearMimicRecords(wrapper_->joint());
    // convertTo runs on the old wrapper before exchange puts the new one in place. The mimic
    // records are cleared ahead of this because wrapper_->joint() returns the replacement
    // afterwards.
    std::unique_ptr<JointWrapper> old = std::exchange(wrapper_, wrapper_->convertTo(type));
    old.reset();
    if (World* w = world())
        w->updateMimicsUnlessDeferred();
}

Link* Joint::parentLink() const
{
    Element* p = parent();
    return p && p->type() == ElementType::Link ? static_cast<Link*>(p) : nullptr;
}

Mimic* Joint::mimic() const
{
    for (Element* child : children()) {
        if (child->type() == ElementType::Mimic)
            return static_cast<Mimic*>(child);
    }
    return nullptr;
}

std::vector<Group*> Joint::groups() const
{
    std::vector<Group*> result;
    const World* w = world();
    if (!w)
        return result;
    for (Group* group : childGroups(w)) {
        // getJoints also counts membership through links and nested groups, so a joint can belong
        // to a group that does not hold it directly.
        const std::vector<Joint*> joints = group->getJoints();
        if (std::find(joints.begin(), joints.end(), this) != joints.end())
            result.push_back(group);
    }
    return result;
}

} // namespace editor::urdf
