#pragma once

#include "urdf/element.h"
#include "urdf/references.h"

#include <memory>
#include <string>
#include <vector>

namespace editor::urdf {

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

    // Throws std::runtime_error "URDF Groups do not accept this type" for
    // kinds other than Joint, Link and Group, changing nothing.
    void addElement(Element* element);
    // Validates every element first; on refusal nothing changes.
    void setElements(const std::vector<Element*>& elements);
    std::vector<Element*> elements() const;
    // By depth, then by row.
    std::vector<Element*> sortedElements() const;
    std::vector<Joint*> getJoints() const;
    Link* rootElement() const;
    Link* tipLink() const;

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

} // namespace editor::urdf
