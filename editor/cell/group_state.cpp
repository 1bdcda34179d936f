/*
 * Stores joint positions keyed by joint reference and resolves the keys through the state's own
 * tree when values are read. The listed values run beside the map: reference changes go to both,
 * while setting or clearing a value touches the map alone. applyTo passes on just the values whose
 * joints resolve.
 */
#include "cell/group_state.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/reference_map.h"

#include "rm/model/state.h"

namespace editor::urdf {

GroupState::GroupState(std::string name) : Element(std::move(name)) {}

std::unique_ptr<Element> GroupState::clone() const
{
    auto copy = std::make_unique<GroupState>(name());
    copy->values_ = jointValuesForCopy(this, values_);
    copy->semanticExtras = semanticExtras;
    // Named as the values of a copy are, so that both find the same joints.
    copy->listedValues = listedValues;
    for (ListedValue& listed : copy->listedValues) {
        if (!listed.joint)
            continue;
        // Resolved from this state, since the copy is not in a tree yet. A joint that cannot be
        // reached keeps its old reference.
        if (const Joint* joint = ref::followJoint(this, *listed.joint))
            listed.joint = ref::Base(joint->name());
    }
    return copy;
}

bool GroupState::replaceReference(const ref::Base& old, const ref::Base& replacement)
{
    bool held = replaceReferenceInMap(values_, old, replacement);
    for (ListedValue& listed : listedValues)
        held = replaceIfEqual(listed.joint, old, replacement) || held;
    return held;
}

std::vector<ref::Base> GroupState::references() const
{
    std::vector<ref::Base> result = referencesInMap(values_);
    for (const ListedValue& listed : listedValues) {
        if (listed.joint)
            appendDistinct(result, *listed.joint);
    }
    return result;
}

bool GroupState::removeReference(const ref::Base& reference)
{
    bool held = removeReferenceInMap(values_, reference);
    // Entries held only by name have no joint reference and therefore survive.
    held = std::erase_if(listedValues,
                         [&](const ListedValue& listed) { return listed.joint && *listed.joint == reference; })
               != 0
           || held;
    return held;
}

Group* GroupState::group() const
{
    return dynamic_cast<Group*>(parent());
}

std::map<const Joint*, double> GroupState::values() const
{
    std::map<const Joint*, double> result;
    for (const auto& [reference, value] : values_) {
        // Two references that lead to the same joint collapse into one entry, the later in map
        // order winning.
        if (const Joint* joint = ref::followJoint(this, reference))
            result[joint] = value;
    }
    return result;
}

double GroupState::value(const Joint* joint) const
{
    const auto reference = ref::makeTyped<const Joint*>(this, joint);
    // Zero stands both for a joint that cannot be reached and for one without a value; values()
    // shows which joints have one.
    if (!reference)
        return 0.0;
    const auto it = values_.find(*reference);
    return it == values_.end() ? 0.0 : it->second;
}

void GroupState::setValue(const Joint* joint, double value)
{
    values_.insert_or_assign(ref::makeTyped<const Joint*>(this, joint).value(), value);
}

void GroupState::setValueOfTreeJoint(const Joint* joint, double value)
{
    values_.insert_or_assign(ref::Typed<const Joint*>(joint), value);
}

void GroupState::clearValue(const Joint* joint)
{
    values_.erase(ref::makeTyped<const Joint*>(this, joint).value());
}

void GroupState::applyTo(rm::State& state) const
{
    // Each position is passed as a vector of length one.
    for (const auto& [joint, value] : values())
        state.setJointPositions(joint->modelJoint(), Eigen::VectorXd::Constant(1, value));
}

} // namespace editor::urdf
