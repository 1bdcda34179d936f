#pragma once

#include "cell/element.h"
#include "cell/references.h"

#include "rm/model/description_extras.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace editor::urdf {

// A member of the group as the semantic description listed it: a joint, a
// link or a subgroup, or a chain by its base and tip link, each held by
// reference so that it follows renames, moves and copies of what it names.
// What has no element in the cell (the description's virtual joint, a
// chain's base at the robot's root link) is held by its name.
struct ListedMember
{
    rm::SemanticMember::Kind kind = rm::SemanticMember::Kind::Joint;
    // The member, or the chain's base link; none for what only has a name.
    std::optional<ref::Base> element;
    // The chain's tip link.
    std::optional<ref::Base> tip;
    // As the description wrote it: what stands for what has no element.
    std::string name;
};

// A named set of joints, links and other groups of the world, held by
// reference; its group states hang below it.
class Group : public UniquelyNamed<Element>, public HasReferenceSet<Element*>
{
public:
    explicit Group(std::string name);

    std::int32_t type() const override { return ElementType::Group; }
    std::int32_t allowedParentTypes() const override { return ElementType::World; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    std::unique_ptr<Element> clone() const override;

    ReferenceSet& referenceSet() override { return members_; }
    const ReferenceSet& referenceSet() const override { return members_; }
    // The members and what the listed members name.
    bool replaceReference(const ref::Base& old, const ref::Base& replacement) override;
    std::vector<ref::Base> references() const override;
    bool removeReference(const ref::Base& reference) override;

    // Throws std::runtime_error "URDF Groups do not accept this type" for
    // kinds other than Joint, Link and Group, changing nothing.
    void addElement(Element* element);
    // Validates every element first; on refusal nothing changes.
    void setElements(const std::vector<Element*>& elements);
    std::vector<Element*> elements() const;
    // By depth, then by row.
    std::vector<Element*> sortedElements() const;
    std::vector<Joint*> getJoints() const;
    // The nearest link above every joint of the group; null without joints.
    Link* rootElement() const;
    // The first child link of the deepest joint; null without joints.
    Link* tipLink() const;
    // Whether the joints form a serial chain from the root link to the tip link.
    bool isChain() const;
    // What the group covers: its members, its joints with their child links,
    // those links' and the root link's bodies, the joints' mimics, and
    // everything below itself and its member groups (the group states). In
    // no particular order.
    std::vector<Element*> encompassedElements() const;
    template <typename T>
    std::vector<T*> encompassed() const
    {
        std::vector<T*> result;
        for (Element* element : encompassedElements()) {
            if (auto* typed = dynamic_cast<T*>(element))
                result.push_back(typed);
        }
        return result;
    }
    // A copy of the root link's subtree cut down to what the group covers and
    // the elements on the way to it, with the UUIDs of the originals; null
    // without joints.
    std::unique_ptr<Element> cloneEncompassed() const;
    // The top-level group whose tip link is the nearest ancestor-or-self of
    // this group's root link (the positioner or rail a robot stands on).
    Group* parentGroup() const;

    // What the semantic description held for the group beyond its name and
    // members, written back with it.
    rm::DescriptionExtras semanticExtras;
    // The members as the semantic description listed them, in its order and
    // form: written so again as far as the group still holds them (a chain
    // while it holds every joint of it), the virtual joints it names always.
    std::vector<ListedMember> listedMembers;

protected:
    ReferenceSet members_;
};

class PresetGroup : public Group
{
public:
    using Group::Group;
    std::int32_t type() const override { return ElementType::PresetGroup; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    std::unique_ptr<Element> clone() const override;
};

std::vector<Group*> childGroups(const Element* element);
Group* findGroupByName(const Element* element, const std::string& name);
// The names of the group's joints, sorted byte-wise.
std::vector<std::string> sortedJointNames(const Group& group);

} // namespace editor::urdf
