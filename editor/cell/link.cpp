/*
 * Keeps the robot model in step with a link's place in the element tree, and keeps the
 * disabled-collision pairs of links. worldAboutToChange passes ownership of the model link between
 * element and robot model, while parentChanged joins it to the model joint above it. A non-null
 * detached_ means that the element owns the model link. Disabled pairs are stored as references in
 * the sets of both links, so the editing methods here change the two sides together.
 */
#include "cell/link.h"

#include "cell/joint.h"
#include "cell/reference_map.h"
#include "cell/world.h"

#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <algorithm>
#include <deque>

namespace editor::urdf {

namespace {

// Compares addresses, not names.
bool robotContainsLink(const rm::World& robot, const rm::Link* link)
{
    return std::any_of(robot.links.begin(), robot.links.end(),
                       [link](const std::unique_ptr<rm::Link>& l) { return l.get() == link; });
}

ref::Typed<Link*> typedReference(const Link* holder, const Link* other)
{
    // value() throws when the partner cannot be reached, so callers build their references before
    // they change a set.
    return ref::makeTyped<Link*>(holder, other).value();
}

} // namespace

// The base copies the name before it is moved into the model link. modelLink_ reads detached_, so
// detached_ must stay declared first.
Link::Link(std::string name)
    : UniquelyNamed<Element>(name), detached_(std::make_unique<rm::Link>(std::move(name))), modelLink_(detached_.get())
{}

Link::Link(rm::Link* link) : UniquelyNamed<Element>(link->name), modelLink_(link) {}

Link::~Link()
{
    // Below a link without world nothing has one either.
    if (world())
        setWorld(nullptr);
    // A link that a robot model still holds is that model's to destroy.
    if (!detached_)
        return;
    // The child joints belong to the child elements, which go after this one.
    const std::vector<rm::Joint*> childJoints = detached_->childJoints;
    // Runs over a copy, so setParentLink may edit the link's own list meanwhile.
    for (rm::Joint* joint : childJoints)
        joint->setParentLink(nullptr);
}

std::unique_ptr<Element> Link::clone() const
{
    // The copy has its own detached model link and no children. The partners' sets are not
    // touched, so they do not name the copy.
    auto copy = std::make_unique<Link>(name());
    copy->disabledCollisions_ = disabledCollisions_;
    copy->listedPairs = listedPairs;
    copy->rootPair = rootPair;
    copy->modelLink_->extras = modelLink_->extras;
    return copy;
}

void Link::worldAboutToChange(World* world)
{
    World* current = this->world();
    if (world == current)
        return;
    // A link made around one the model holds is already in place and has nothing to hand over.
    if (world && robotContainsLink(world->robot(), modelLink_))
        return;
    // In a move from one world to another both steps run: the old model gives the link up to
    // detached_, then the new model takes it. Leaving for no world stops after the first, and the
    // element stays owner.
    if (current)
        detached_ = current->robot().removeLink(modelLink_);
    if (world && detached_)
        world->robot().addLink(std::move(detached_));
}

void Link::parentChanged(Element* oldParent, Element* newParent)
{
    if (oldParent && oldParent->type() == ElementType::World) {
        // The joint that joined the link to the root link exists only in the robot model.
        if (rm::Joint* rootJoint = modelLink_->parentJoint) {
            auto& robot = static_cast<World*>(oldParent)->robot();
            robot.removeJoint(rootJoint).reset();
        }
    }
    if (!newParent) {
        if (oldParent && oldParent->type() == ElementType::Joint)
            static_cast<Joint*>(oldParent)->modelJoint()->setChildLink(nullptr);
        return;
    }
    if (newParent->type() == ElementType::Joint) {
        static_cast<Joint*>(newParent)->modelJoint()->setChildLink(modelLink_);
    } else if (newParent->type() == ElementType::World) {
        auto* world = static_cast<World*>(newParent);
        // A link directly under the world has no joint element above it, so a fixed model joint
        // ties it to the model's root link. parentChanged removes that joint when the link leaves
        // the world.
        rm::Joint* offset = world->robot().addJoint(std::make_unique<rm::FixedJoint>("offset"));
        offset->setChildLink(modelLink_);
        offset->setParentLink(world->modelRootLink());
    }
}

const Eigen::Isometry3d& Link::transform(const rm::State& state) const
{
    return state.linkTransform(modelLink_);
}

Joint* Link::parentJoint() const
{
    Element* p = parent();
    return p && p->type() == ElementType::Joint ? static_cast<Joint*>(p) : nullptr;
}

// Climbs through matching joints to the top link, then searches down from there. With world, base,
// fixed, a, revolute, b, fixed, c and mask 1, c climbs to b and stops at the revolute joint, so
// the result is b alone. A climb that ends at an element without parent gives an empty result,
// whatever hangs below.
std::vector<Link*> Link::connectedLinks(std::int32_t jointTypeMask) const
{
    std::deque<Link*> queue;
    const Link* current = this;
    while (true) {
        Element* p = current->parent();
        if (!p)
            return {};
        if (p->type() == ElementType::Joint) {
            auto* joint = static_cast<Joint*>(p);
            Link* above = joint->parentLink();
            if ((joint->jointType() & jointTypeMask) != 0 && above) {
                current = above;
                continue;
            }
            queue.push_back(const_cast<Link*>(current));
            break;
        }
        // Links directly under the world count as joined to each other whatever the mask, so all
        // of them start the search.
        if (p->type() == ElementType::World) {
            for (Link* link : childLinks(p))
                queue.push_back(link);
            break;
        }
        return {};
    }
    std::vector<Link*> result;
    while (!queue.empty()) {
        Link* front = queue.front();
        queue.pop_front();
        // This link is left out of the result, but the search still goes on through its joints.
        if (front != this)
            result.push_back(front);
        for (Element* child : front->children()) {
            if (child->type() != ElementType::Joint)
                continue;
            auto* joint = static_cast<Joint*>(child);
            if ((joint->jointType() & jointTypeMask) == 0)
                continue;
            if (Link* below = joint->firstChildLink())
                queue.push_back(below);
        }
    }
    return result;
}

bool Link::replaceReference(const ref::Base& old, const ref::Base& replacement)
{
    bool held = disabledCollisions_.erase(ref::Typed<Link*>(old)) != 0;
    if (held)
        disabledCollisions_.insert(ref::Typed<Link*>(replacement));
    // The map call stands left of the || so that it runs even when the set held the reference.
    return replaceReferenceInMap(listedPairs, old, replacement) || held;
}

std::vector<ref::Base> Link::references() const
{
    std::vector<ref::Base> result = HasReferenceSet<Link*>::references();
    for (const auto& [partner, extras] : listedPairs)
        appendDistinct(result, partner);
    return result;
}

bool Link::removeReference(const ref::Base& reference)
{
    const bool held = disabledCollisions_.erase(ref::Typed<Link*>(reference)) != 0;
    return removeReferenceInMap(listedPairs, reference) || held;
}

std::vector<Link*> Link::disabledCollisions() const
{
    std::vector<Link*> result;
    for (const auto& reference : disabledCollisions_) {
        // References that lead to no link now are skipped but stay in the set, so the result can
        // be shorter than the set.
        if (Link* link = ref::followLink(this, reference))
            result.push_back(link);
    }
    return result;
}

bool Link::isCollisionDisabled(const Link* other) const
{
    // Reads this link's set only; a link that cannot be reached counts as not disabled.
    const auto reference = ref::makeTyped<Link*>(this, other);
    return reference && disabledCollisions_.count(*reference) != 0;
}

void Link::disableCollision(Link* other)
{
    // Both references first, so a partner that cannot be reached changes nothing.
    auto forward = typedReference(this, other);
    auto backward = typedReference(other, this);
    disabledCollisions_.insert(std::move(forward));
    other->disabledCollisions_.insert(std::move(backward));
}

void Link::enableCollision(Link* other)
{
    const auto forward = typedReference(this, other);
    const auto backward = typedReference(other, this);
    disabledCollisions_.erase(forward);
    other->disabledCollisions_.erase(backward);
}

void Link::clearDisabledCollisions()
{
    // disabledCollisions() returns a separate vector, so enableCollision can erase from the set
    // during the loop. The final clear drops what the loop left: references that lead nowhere and
    // one to this link itself.
    for (Link* partner : disabledCollisions()) {
        if (partner != this)
            partner->enableCollision(this);
    }
    disabledCollisions_.clear();
}

void Link::setDisabledCollisions(const std::vector<Link*>& links)
{
    // The references are thrown away; the loop is there to throw before the old pairs are cleared.
    // Entries must not be null.
    for (const Link* link : links) {
        typedReference(this, link);
        typedReference(link, this);
    }
    clearDisabledCollisions();
    for (Link* link : links)
        disableCollision(link);
}

} // namespace editor::urdf
