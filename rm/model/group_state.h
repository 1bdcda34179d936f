#pragma once

#include "rm/model/description_extras.h"

#include <Eigen/Core>

#include <map>
#include <string>
#include <vector>

namespace rm {

class Joint;
class JointGroup;
class State;

// Stored joint values of a group under a name, such as a home position.
class GroupState
{
public:
    GroupState(const JointGroup* group, std::string name);

    // Stores a copy, replacing any values stored for the joint.
    void setJointValues(const Joint* joint, const Eigen::VectorXd& values);
    // Empty when nothing is stored for the joint.
    Eigen::VectorXd jointValues(const Joint* joint) const;
    bool hasJointValues(const Joint* joint) const;
    std::size_t removeJointValues(const Joint* joint);
    const std::map<const Joint*, Eigen::VectorXd>& values() const { return values_; }

    // Writes every stored vector into the state (in joint-address order), each
    // write recomputing the links below and propagating mimics.
    void apply(State& state) const;
    // Length of the group's variableCount, zero-filled, stored values of the
    // active joints in active layout.
    Eigen::VectorXd groupPositions() const;

    // Same joints, and per joint vectors equal within relative precision 1e-4.
    // Vectors of different lengths are unequal.
    bool operator==(const GroupState& other) const;
    // Every stored vector equals the state's positions within relative precision 1e-12.
    bool matches(const State& state) const;

    const JointGroup* group;
    std::string name;
    // What the SRDF's <group_state> held beyond its name, group and values.
    DescriptionExtras extras;
    // The joints as the SRDF listed them, in its order, with each value as
    // written: the only record of the values of the SRDF's virtual joints.
    std::vector<SemanticValue> listedValues;

private:
    std::map<const Joint*, Eigen::VectorXd> values_;
};

// Relative approximate equality: |u - v|^2 <= p^2 * min(|u|^2, |v|^2). A zero
// vector equals only a zero vector; vectors of different lengths are unequal.
bool approximatelyEqual(const Eigen::Ref<const Eigen::VectorXd>& u, const Eigen::Ref<const Eigen::VectorXd>& v,
                        double precision);

} // namespace rm
