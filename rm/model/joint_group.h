#pragma once

#include "rm/model/description_extras.h"

#include <Eigen/Core>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace rm {

class GroupState;
class InverseKinematics;
class Joint;
class JointGroup;
class Link;
class State;

// The joints from a base link down to a tip link.
struct Chain
{
    Link* baseLink = nullptr;
    Link* tipLink = nullptr;

    // Base to tip: when the tip lies below the base, the joints down to it;
    // otherwise the joints from the base up to the deepest link above both,
    // then down to the tip. Throws std::runtime_error "Reached parent-less
    // joint while building chain" when base and tip share no link above them
    // (also when they are the same link).
    std::vector<Joint*> joints() const;

    bool operator==(const Chain&) const = default;
};

// A named selection of a robot's joints (an arm, a positioner, a gripper), built
// from members and kept as a flat joint list.
//
// Two layouts of joint values are in use: the group layout (the variables of
// every entry of `joints`, length `variableCount`) and the active layout (the
// variables of every entry of `activeJoints`). They differ only for groups with
// mimicking joints.
class JointGroup
{
public:
    // Exactly one of: a chain, a joint, a link (standing for its parent joint),
    // another group (its joints as they stand when added).
    using Member = std::variant<Chain, Joint*, Link*, JointGroup*>;

    explicit JointGroup(std::string name);
    ~JointGroup();

    JointGroup(const JointGroup&) = delete;
    JointGroup& operator=(const JointGroup&) = delete;

    // Adds the member's joints, then records the member. Throws
    // std::runtime_error, leaving the group unchanged, for a chain that does
    // not connect, a link without parent joint or a null member.
    void addMember(Member member);
    void addJoint(Joint* joint) { addMember(Member{joint}); }
    // False when no equal member is recorded; otherwise rebuilds the group from
    // the remaining members.
    bool removeMember(const Member& member);
    // Empties joints, links and members; the solver and group states stay.
    void clear();
    // Recomputes variableCount and activeJoints from joints.
    void refreshActiveJoints();
    bool containsJoint(const Joint* joint) const;

    // Active layout.
    double distance(const Eigen::Ref<const Eigen::VectorXd>& a, const Eigen::Ref<const Eigen::VectorXd>& b) const;
    // Between the group's positions of two states of the robot.
    double distance(const State& a, const State& b) const;
    void sampleUniform(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out) const;
    void sampleNear(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out,
                    const Eigen::Ref<const Eigen::VectorXd>& near, double distance) const;
    // Length variableCount, active layout first; entries past the active layout
    // (one per mimicking variable) are 0.
    Eigen::VectorXd upperLimits() const;
    Eigen::VectorXd lowerLimits() const;

    // Takes the solver; the previous one is destroyed.
    void setKinematics(std::unique_ptr<InverseKinematics> solver);

    GroupState* addGroupState(GroupState state);
    GroupState* groupStateByName(const std::string& name);
    const GroupState* groupStateByName(const std::string& name) const;
    // Destroys the stored state with that address; unknown addresses are ignored.
    void removeGroupState(const GroupState* state);

    std::string name;
    bool preset = false;
    std::vector<Joint*> joints;
    std::vector<Joint*> activeJoints;
    // Child link of each entry of `joints`.
    std::vector<Link*> links;
    std::vector<Member> members;
    // Deepest common ancestor of the parent links of all joints added.
    Link* rootLink = nullptr;
    std::size_t variableCount = 0;
    std::unique_ptr<InverseKinematics> kinematics;
    std::vector<std::unique_ptr<GroupState>> groupStates;
    // What the SRDF's <group> held beyond its name, flag and members.
    DescriptionExtras extras;
    // The members as the SRDF listed them, in its order and form.
    std::vector<SemanticMember> listedMembers;

private:
    void appendJoint(Joint* joint);
};

// The deepest link that is `a` or above it and also `b` or above it; null when
// either is null or none is shared.
Link* commonAncestor(Link* a, Link* b);

} // namespace rm
