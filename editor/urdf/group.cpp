/*
 * Keeps a group's members as references and resolves them into elements each time they are asked
 * for, so a member that no longer resolves drops out of the results. Membership goes through one
 * check that admits joints, links and groups and throws for the rest. The queries build on each
 * other: resolved members are sorted by tree position, then flattened into joints, and the root
 * and tip links are worked out from those joints.
 */
#include "urdf/group.h"

#include "urdf/joint.h"
#include "urdf/link.h"
#include "urdf/tree_queries.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

namespace editor::urdf {

namespace {

// The type is tested as a bit against a mask of the three accepted kinds; null is refused too.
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
    return copy;
}

// Repeated from the base so that the copy stays a PresetGroup; the inherited version would make a
// plain Group.
std::unique_ptr<Element> PresetGroup::clone() const
{
    auto copy = std::make_unique<PresetGroup>(name());
    copy->members_ = members_;
    return copy;
}

void Group::addElement(Element* element)
{
    if (!acceptsMember(element))
        refuse();
    // When no reference can be made relative to this group, the element's pointer is wrapped
    // directly, so the member is still kept.
    if (auto reference = ref::makeTyped<Element*>(this, element))
        members_.insert(std::move(*reference));
    else
        members_.insert(ref::Typed<Element*>(element));
}

void Group::setElements(const std::vector<Element*>& elements)
{
    // All elements are checked before the old members are cleared, so a refused one throws with
    // the group unchanged.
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
    for (const auto& reference : members_) {
        if (Element* element = ref::follow(this, reference))
            result.push_back(element);
    }
    return result;
}

std::vector<Element*> Group::sortedElements() const
{
    std::vector<Element*> result = elements();
    // Shallower elements come first, then lower child index: (depth 2, index 0), (1, 3), (1, 1)
    // becomes (1, 1), (1, 3), (2, 0). Ties under different parents keep their order.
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
                // A link stands for the joint above it; a link without one adds nothing.
                if (Joint* joint = static_cast<Link*>(member)->parentJoint())
                    joints.push_back(joint);
            } else if (member->type() == ElementType::Group) {
                auto* group = static_cast<Group*>(member);
                if (visited.insert(group).second)
                    self(self, group->elements());
            }
        }
    };
    collect(collect, sortedElements());
    std::vector<Joint*> result;
    // A joint and its child link can both be members and yield the same joint twice; the first
    // occurrence keeps its place.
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
    // Returning here keeps the result of deepest from being dereferenced for an empty list.
    if (joints.empty())
        return nullptr;
    std::vector<Element*> elements(joints.begin(), joints.end());
    return deepest(elements)->firstChildLink();
}

std::vector<Group*> childGroups(const Element* element)
{
    return element->childrenOfType<Group>();
}

Group* findGroupByName(const Element* element, const std::string& name)
{
    // An empty name finds nothing, even if a group has an empty name.
    if (name.empty())
        return nullptr;
    for (Group* group : descendantsOfType<Group>(element)) {
        if (group->name() == name)
            return group;
    }
    return nullptr;
}

} // namespace editor::urdf
