#pragma once

#include "cell/element.h"
#include "cell/reference_map.h"

#include "rm/model/description_extras.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rm {
class State;
}

namespace editor::urdf {

// A value of the state as the semantic description listed it: the joint by
// reference, so that it follows renames and copies, with the value as
// written. A joint the cell lacks (the description's virtual joint) is held
// by the name in `source`.
struct ListedValue
{
    std::optional<ref::Base> joint;
    rm::SemanticValue source;
};

// Pinned joint values of its parent group, held by joint reference.
class GroupState : public Element, public HasReferenceMap<ref::Typed<const Joint*>, double>
{
public:
    using Values = std::map<ref::Typed<const Joint*>, double>;

    explicit GroupState(std::string name);

    std::int32_t type() const override { return ElementType::GroupState; }
    std::int32_t allowedParentTypes() const override { return ElementType::Group; }
    void accept(Visitor& visitor) const override { visitor.visit(*this); }
    void accept(Visitor& visitor) override { visitor.visit(*this); }
    std::unique_ptr<Element> clone() const override;
    // The values and the joints of the listed values.
    bool replaceReference(const ref::Base& old, const ref::Base& replacement) override;
    std::vector<ref::Base> references() const override;
    bool removeReference(const ref::Base& reference) override;

    Group* group() const;
    std::map<const Joint*, double> values() const;
    double value(const Joint* joint) const;
    // Throw std::bad_optional_access when the joint cannot be reached.
    void setValue(const Joint* joint, double value);
    void clearValue(const Joint* joint);
    // setValue for a joint known to share the state's tree (loading): the UUID
    // reference is stored without searching for the joint.
    void setValueOfTreeJoint(const Joint* joint, double value);
    void applyTo(rm::State& state) const;

    // What the semantic description held for the state beyond its name and values.
    rm::DescriptionExtras semanticExtras;
    // The joints as the semantic description listed them, in its order, with
    // the values as written: the cell's joints are written in this order, in
    // that text while their values are the ones read, and the values of the
    // description's virtual joints as they stand.
    std::vector<ListedValue> listedValues;

protected:
    Values& referenceMap() override { return values_; }
    const Values& referenceMap() const override { return values_; }

private:
    Values values_;
};

} // namespace editor::urdf
