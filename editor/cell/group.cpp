/*
 * Keeps references to joints, links and groups and derives from them the part of the robot the
 * group covers. References are resolved through the group's tree on every query and nothing is
 * cached, so results change with the tree. getJoints turns the mixed members into one list of
 * joints; the root link, the tip link, the chain test and the covered elements all build on that
 * list. The listed members sit beside the member set and have to follow every reference change
 * together with it.
 */
#include "cell/group.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mimic.h"
#include "cell/world.h"
#include "cell/tree_queries.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_set>

namespace editor::urdf {

namespace {

bool acceptsMember(const Element* element)
{
    return element && (element->type() & (ElementType::Joint | ElementType::Link | ElementType::Group)) != 0;
}

void refuse()
{
    throw std::runtime_error("URDF Groups do not accept this type");
}

} // namespace

Group::Group(std::string name) : UniquelyNamed<Element>(std::move(name)) {}

std::unique_ptr<Element> Group::clone() const
{
    auto copy = std::make_unique<Group>(name());
    copy->members_ = members_;
    copy->semanticExtras = semanticExtras;
    copy->listedMembers = listedMembers;
    return copy;
}

// Repeats the base version because the copy must have the concrete type: the inherited clone would
// return a plain Group, whose type() differs.
std::unique_ptr<Element> PresetGroup::clone() const
{
    auto copy = std::make_unique<PresetGroup>(name());
    copy->members_ = members_;
    copy->semanticExtras = semanticExtras;
    copy->listedMembers = listedMembers;
    return copy;
}

bool Group::replaceReference(const ref::Base& old, const ref::Base& replacement)
{
    // The replacement goes in only where the old reference was held, so the call never adds a
    // member to a group that did not have the old one.
    bool held = members_.erase(ref::Typed<Element*>(old)) != 0;
    if (held)
        members_.insert(ref::Typed<Element*>(replacement));
    for (ListedMember& listed : listedMembers) {
        // The call stands left of || so that it runs even when held is already true; the other way
        // round, a hit in members_ would leave the listed members with the old reference.
        held = replaceIfEqual(listed.element, old, replacement) || held;
        held = replaceIfEqual(listed.tip, old, replacement) || held;
    }
    return held;
}

std::vector<ref::Base> Group::references() const
{
    std::vector<ref::Base> result = HasReferenceSet<Element*>::references();
    for (const ListedMember& listed : listedMembers) {
        for (const std::optional<ref::Base>& reference : {listed.element, listed.tip}) {
            if (reference)
                appendDistinct(result, *reference);
        }
    }
    return result;
}

bool Group::removeReference(const ref::Base& reference)
{
    bool held = members_.erase(ref::Typed<Element*>(reference)) != 0;
    // A listed member without what it names says nothing any more.
    const auto names = [&](const ListedMember& listed) {
        return (listed.element && *listed.element == reference) || (listed.tip && *listed.tip == reference);
    };
    held = std::erase_if(listedMembers, names) != 0 || held;
    return held;
}

void Group::addElement(Element* element)
{
    if (!acceptsMember(element))
        refuse();
    // Stored by UUID whether or not the element can be reached yet: the
    // reference resolves once group and element share a tree.
    members_.insert(ref::Typed<Element*>(element));
}

void Group::setElements(const std::vector<Element*>& elements)
{
    // All elements are checked before members_ is cleared, because addElement throws at the first
    // bad one and would leave the group half filled.
    for (const Element* element : elements) {
        if (!acceptsMember(element))
            refuse();
    }
    members_.clear();
    for (Element* element : elements)
        addElement(element);
}

std::vector<Element*> Group::elements() const
{
    std::vector<Element*> result;
    // References that do not resolve from this group are left out without an error but stay in
    // members_, so the result can be shorter than the set.
    for (const auto& reference : members_) {
        if (Element* element = ref::follow(this, reference))
            result.push_back(element);
    }
    return result;
}

std::vector<Element*> Group::sortedElements() const
{
    std::vector<Element*> result = elements();
    // Members at depth 2 row 1, depth 1 row 3 and depth 2 row 0 come out as depth 1 row 3, depth 2
    // row 0, depth 2 row 1. Equal depth and row under different parents keep the order of
    // elements().
    std::stable_sort(result.begin(), result.end(), [](const Element* a, const Element* b) {
        const auto da = depth(a);
        const auto db = depth(b);
        return da != db ? da < db : a->indexInParent() < b->indexInParent();
    });
    return result;
}

std::vector<Joint*> Group::getJoints() const
{
    std::vector<Joint*> joints;
    // Member groups are walked with a visited set, so groups that contain each
    // other in a cycle end.
    std::unordered_set<const Group*> visited{this};
    auto collect = [&](auto&& self, const std::vector<Element*>& members) -> void {
        for (Element* member : members) {
            if (member->type() == ElementType::Joint) {
                joints.push_back(static_cast<Joint*>(member));
            } else if (member->type() == ElementType::Link) {
                // A link stands for the joint above it; a link without a parent joint adds
                // nothing.
                if (Joint* joint = static_cast<Link*>(member)->parentJoint())
                    joints.push_back(joint);
            } else if (member->type() == ElementType::Group) {
                auto* group = static_cast<Group*>(member);
                // In tree order too: the member set is ordered by UUID, which
                // would give a nested group's joints a different order on
                // every load.
                if (visited.insert(group).second)
                    self(self, group->sortedElements());
            }
        }
    };
    collect(collect, sortedElements());
    std::vector<Joint*> result;
    // A joint can arrive more than once, for example as a member and again through its child link
    // or a nested group. The first occurrence is kept, so the order collected above survives.
    std::unordered_set<const Joint*> seen;
    for (Joint* joint : joints) {
        if (seen.insert(joint).second)
            result.push_back(joint);
    }
    return result;
}

Link* Group::rootElement() const
{
    return commonRoot<Link*, Joint*>(getJoints());
}

Link* Group::tipLink() const
{
    const std::vector<Joint*> joints = getJoints();
    if (joints.empty())
        return nullptr;
    std::vector<Element*> elements(joints.begin(), joints.end());
    return deepest(elements)->firstChildLink();
}

bool Group::isChain() const
{
    const std::vector<Joint*> joints = getJoints();
    const Link* tip = tipLink();
    const Link* root = rootElement();
    if (joints.empty() || !tip || !root)
        return false;
    const std::unordered_set<const Joint*> members(joints.begin(), joints.end());
    // Climbs from the tip link towards the root link. With joints base-arm and hand-tool but not
    // arm-hand in the group, the walk starts at tool, passes hand-tool to hand, finds that
    // arm-hand is no member and returns false.
    for (const Link* current = tip; current != root;) {
        const Joint* joint = current->parentJoint();
        if (!joint || members.count(joint) == 0)
            return false;
        current = joint->parentLink();
        if (!current)
            return false;
    }
    return true;
}

std::vector<Element*> Group::encompassedElements() const
{
    // The set removes duplicates and leaves the result in ascending address order, which
    // cloneEncompassed needs for its binary search.
    std::set<Element*> result;
    const std::vector<Element*> members = elements();
    result.insert(members.begin(), members.end());
    auto addWithBodies = [&result](Link* link) {
        result.insert(link);
        for (Body* body : link->childrenOfType<Body>())
            result.insert(body);
    };
    const std::vector<Joint*> joints = getJoints();
    for (Joint* joint : joints) {
        result.insert(joint);
        if (Link* child = joint->firstChildLink())
            addWithBodies(child);
        if (Mimic* mimic = joint->mimic())
            result.insert(mimic);
    }
    if (Link* root = commonRoot<Link*, Joint*>(joints))
        addWithBodies(root);
    auto addBelow = [&result](const Element* element) {
        for (Element* descendant : descendantElements(element))
            result.insert(descendant);
    };
    for (const Element* member : members) {
        if (member->type() == ElementType::Group || member->type() == ElementType::PresetGroup)
            addBelow(member);
    }
    addBelow(this);
    return std::vector<Element*>(result.begin(), result.end());
}

std::unique_ptr<Element> Group::cloneEncompassed() const
{
    Link* root = rootElement();
    if (!root)
        return nullptr;
    // The whole subtree is copied first and then pruned, with the originals deciding what stays:
    // kept holds addresses of originals, which no element of the copy shares. The UUID leads from
    // an original to its twin.
    std::unique_ptr<Element> copy = root->cloneTree();
    // Sorted by address, searched by bisection.
    const std::vector<Element*> kept = encompassedElements();
    auto prune = [&](auto&& self, Element* element) -> bool {
        bool stays = false;
        // Children go first, since an element stays when anything below it stays. The recursive
        // call stands left of || so that every branch is visited; otherwise siblings after the
        // first kept one would escape the pruning.
        for (Element* child : element->children())
            stays = self(self, child) || stays;
        stays = stays || std::binary_search(kept.begin(), kept.end(), element, std::less<Element*>());
        if (!stays) {
            // The twin's index is read at the moment of removal, because taking out earlier
            // siblings shifts it.
            auto* twin = static_cast<Element*>(copy->findItem(element->uuid()));
            // The copy is detached, so taking it out through the element keeps
            // its robot-model links, joints and body lists consistent.
            if (twin && twin->parent())
                twin->parent()->takeChild(static_cast<std::size_t>(twin->indexInParent()));
        }
        return stays;
    };
    prune(prune, root);
    return copy;
}

Group* Group::parentGroup() const
{
    const World* w = world();
    if (!w)
        return nullptr;
    const Link* root = rootElement();
    if (!root)
        return nullptr;
    Group* best = nullptr;
    // nearest only shrinks from the value that marks a tip as no ancestor, so such candidates
    // never pass the strict comparison. Of tips at distances 3, 1 and 1, the first with 1 wins.
    std::uint64_t nearest = notAnAncestorDistance;
    for (Group* candidate : childGroups(w)) {
        const Link* tip = candidate->tipLink();
        if (!tip)
            continue;
        const std::uint64_t distance = distanceUp(root, tip);
        if (distance < nearest) {
            nearest = distance;
            best = candidate;
        }
    }
    return best;
}

std::vector<Group*> childGroups(const Element* element)
{
    return element->childrenOfType<Group>();
}

Group* findGroupByName(const Element* element, const std::string& name)
{
    if (name.empty())
        return nullptr;
    for (Group* group : descendantsOfType<Group>(element)) {
        if (group->name() == name)
            return group;
    }
    return nullptr;
}

std::vector<std::string> sortedJointNames(const Group& group)
{
    std::vector<std::string> names;
    elementNames(group.getJoints(), names);
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace editor::urdf
