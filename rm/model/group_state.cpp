/*
 * Keeps joint vectors in a map keyed by joint pointer and hands them on: apply writes them into a
 * State, groupPositions lays them out as one vector for the group, and matches compares them with
 * a State. Both comparisons go through approximatelyEqual.
 */
#include "rm/model/group_state.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"

#include <algorithm>
#include <utility>

namespace rm {

bool approximatelyEqual(const Eigen::Ref<const Eigen::VectorXd>& u, const Eigen::Ref<const Eigen::VectorXd>& v,
                        double precision)
{
    if (u.size() != v.size())
        return false;
    // Comparing squares avoids square roots. With precision 1e-4, 1 and 1.00005 are equal (2.5e-9
    // <= 1e-8), while 1 and 1.001 are not (1e-6 > 1e-8).
    return (u - v).squaredNorm() <= precision * precision * std::min(u.squaredNorm(), v.squaredNorm());
}

GroupState::GroupState(const JointGroup* group, std::string name) : group(group), name(std::move(name)) {}

void GroupState::setJointValues(const Joint* joint, const Eigen::VectorXd& values)
{
    values_[joint] = values;
}

Eigen::VectorXd GroupState::jointValues(const Joint* joint) const
{
    const auto it = values_.find(joint);
    return it == values_.end() ? Eigen::VectorXd() : it->second;
}

bool GroupState::hasJointValues(const Joint* joint) const
{
    return values_.contains(joint);
}

std::size_t GroupState::removeJointValues(const Joint* joint)
{
    return values_.erase(joint);
}

void GroupState::apply(State& state) const
{
    for (const auto& [joint, values] : values_)
        state.setJointPositions(joint, values);
}

Eigen::VectorXd GroupState::groupPositions() const
{
    Eigen::VectorXd result = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(group->variableCount));
    Eigen::Index offset = 0;
    for (const Joint* joint : group->activeJoints) {
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        const auto it = values_.find(joint);
        if (it != values_.end()) {
            const Eigen::Index m = std::min(n, it->second.size());
            result.segment(offset, m) = it->second.head(m);
        }
        // Advances for joints without stored values too, so later joints keep their slots.
        offset += n;
    }
    return result;
}

bool GroupState::operator==(const GroupState& other) const
{
    if (values_.size() != other.values_.size())
        return false;
    // Both maps are sorted by joint address and equally long, so stepping them together finds any
    // differing joint.
    for (auto a = values_.begin(), b = other.values_.begin(); a != values_.end(); ++a, ++b) {
        if (a->first != b->first || !approximatelyEqual(a->second, b->second, 1e-4))
            return false;
    }
    return true;
}

bool GroupState::matches(const State& state) const
{
    // Joints without stored values are not looked at.
    for (const auto& [joint, values] : values_) {
        if (!approximatelyEqual(values, state.jointPositions(joint), 1e-12))
            return false;
    }
    return true;
}

} // namespace rm
