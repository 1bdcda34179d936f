/*
 * Turns members (chains, joints, links, other groups) into one flat joint list and works on value
 * vectors laid out along it. addMember resolves each member to joints and hands them to
 * appendJoint, which grows joints, links, activeJoints, variableCount and rootLink together.
 * removeMember clears the group and replays the remaining members through addMember. The distance
 * and sampling methods walk activeJoints with a running offset, so their vectors hold the active
 * joints' variables back to back. activeJoints records which joints followed another when it was
 * filled, so refreshActiveJoints has to run after a mimic relation of a member joint changes.
 */
#include "rm/model/joint_group.h"

#include "rm/model/inverse_kinematics.h"
#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>
#include <utility>

namespace rm {

std::vector<Joint*> Chain::joints() const
{
    // Through the deepest link above both: the base itself when the tip lies
    // below it, as ROS's planning tools build the chain.
    const Link* top = commonAncestor(baseLink, tipLink);
    // Equal links share an ancestor but have no joint between them, so they are refused here
    // instead of giving an empty chain.
    if (!top || baseLink == tipLink)
        throw std::runtime_error("Reached parent-less joint while building chain");
    std::vector<Joint*> joints;
    for (const Link* link = baseLink; link != top; link = link->parentLink())
        joints.push_back(link->parentJoint);
    const std::size_t up = joints.size();
    // The tip side is collected from the tip upward, so only the entries from `up` on are
    // reversed. With base B below T through j1, and the tip below T through j2 and then j3, the
    // list is first j1, j3, j2 and ends as j1, j2, j3.
    for (const Link* link = tipLink; link != top; link = link->parentLink())
        joints.push_back(link->parentJoint);
    std::reverse(joints.begin() + static_cast<std::ptrdiff_t>(up), joints.end());
    return joints;
}

Link* commonAncestor(Link* a, Link* b)
{
    if (!a || !b)
        return nullptr;
    std::unordered_set<const Link*> above;
    // insert reports false for a link already met, which ends the walk if the wiring forms a loop.
    for (Link* link = a; link && above.insert(link).second; link = link->parentLink()) {}
    std::unordered_set<const Link*> seen;
    // Going up from b, the first link also found above a is the deepest shared one. b itself is
    // tried first, so the result is b when b is a or lies above it.
    for (Link* link = b; link && seen.insert(link).second; link = link->parentLink()) {
        if (above.contains(link))
            return link;
    }
    return nullptr;
}

JointGroup::JointGroup(std::string name) : name(std::move(name)) {}

// Defined here because deleting through the unique_ptr members needs the complete GroupState and
// InverseKinematics types, which the header only declares.
JointGroup::~JointGroup()
{
    groupStates.clear();
    kinematics.reset();
}

void JointGroup::addMember(Member member)
{
    // Collect everything first so that a failing member leaves the group as it was.
    std::vector<Joint*> collected;
    if (const Chain* chain = std::get_if<Chain>(&member)) {
        collected = chain->joints();
    } else if (Joint* const* joint = std::get_if<Joint*>(&member)) {
        if (!*joint)
            throw std::runtime_error("Cannot add a null joint to group '" + name + "'");
        collected.push_back(*joint);
    } else if (Link* const* link = std::get_if<Link*>(&member)) {
        if (!*link)
            throw std::runtime_error("Cannot add a null link to group '" + name + "'");
        // The root link (and any link not yet attached) stands for no joint.
        if (!(*link)->parentJoint)
            throw std::runtime_error("Link '" + (*link)->name + "' has no parent joint and cannot be added to group '"
                                     + name + "'");
        collected.push_back((*link)->parentJoint);
    } else if (JointGroup* const* group = std::get_if<JointGroup*>(&member)) {
        if (!*group)
            throw std::runtime_error("Cannot add a null group to group '" + name + "'");
        // This copies the other group's present list, so joints it gains later do not appear here.
        // Nothing filters duplicates: a joint reached through two members is listed twice and its
        // variables are counted twice.
        collected = (*group)->joints;
    }
    for (Joint* joint : collected)
        appendJoint(joint);
    members.push_back(std::move(member));
}

void JointGroup::appendJoint(Joint* joint)
{
    variableCount += joint->variableCount();
    joints.push_back(joint);
    links.push_back(joint->childLink);
    if (joint->isActive())
        activeJoints.push_back(joint);
    // The first joint sets the root to its parent link, and later ones move it up as needed.
    // Parent links L2 and L3 that both hang from L1 give L1.
    rootLink = rootLink ? commonAncestor(rootLink, joint->parentLink) : joint->parentLink;
}

bool JointGroup::removeMember(const Member& member)
{
    const auto it = std::find(members.begin(), members.end(), member);
    if (it == members.end())
        return false;
    std::vector<Member> kept;
    kept.reserve(members.size() - 1);
    // Entries are compared by position, not by value, so only the first equal member is dropped
    // and a second equal one is kept.
    for (auto m = members.begin(); m != members.end(); ++m) {
        if (m != it)
            kept.push_back(*m);
    }
    // A member that no longer builds (its chain was rewired) must not leave the
    // group half rebuilt: put everything back and let the error through.
    std::vector<Joint*> oldJoints = joints;
    std::vector<Joint*> oldActiveJoints = activeJoints;
    std::vector<Link*> oldLinks = links;
    std::vector<Member> oldMembers = members;
    Link* oldRootLink = rootLink;
    const std::size_t oldVariableCount = variableCount;
    // `member` is not read after this point, so it may refer to an entry of `members`. The replay
    // resolves chains against the present wiring and takes the present joints of member groups, so
    // the result can differ from the old list by more than the removed member.
    clear();
    try {
        for (Member& m : kept)
            addMember(std::move(m));
    } catch (...) {
        joints = std::move(oldJoints);
        activeJoints = std::move(oldActiveJoints);
        links = std::move(oldLinks);
        members = std::move(oldMembers);
        rootLink = oldRootLink;
        variableCount = oldVariableCount;
        throw;
    }
    return true;
}

void JointGroup::clear()
{
    joints.clear();
    activeJoints.clear();
    links.clear();
    members.clear();
    rootLink = nullptr;
    variableCount = 0;
}

void JointGroup::refreshActiveJoints()
{
    // Only what depends on the joints' variables and mimic records is redone; joints, links and
    // rootLink stay as they are.
    variableCount = 0;
    activeJoints.clear();
    for (Joint* joint : joints) {
        variableCount += joint->variableCount();
        if (joint->isActive())
            activeJoints.push_back(joint);
    }
}

bool JointGroup::containsJoint(const Joint* joint) const
{
    return std::find(joints.begin(), joints.end(), joint) != joints.end();
}

double JointGroup::distance(const Eigen::Ref<const Eigen::VectorXd>& a,
                            const Eigen::Ref<const Eigen::VectorXd>& b) const
{
    double sum = 0.0;
    Eigen::Index offset = 0;
    for (const Joint* joint : activeJoints) {
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        // A vector too short for the next joint ends the sum there, so the result covers only the
        // joints that fit in both vectors.
        if (offset + n > a.size() || offset + n > b.size())
            break;
        sum += joint->distance(a.segment(offset, n), b.segment(offset, n));
        offset += n;
    }
    return sum;
}

double JointGroup::distance(const State& a, const State& b) const
{
    return distance(a.groupPositions(this), b.groupPositions(this));
}

void JointGroup::sampleUniform(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out) const
{
    Eigen::Index offset = 0;
    for (const Joint* joint : activeJoints) {
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        // Entries past the last joint that fits keep what the caller had in them.
        if (offset + n > out.size())
            break;
        joint->sampleUniform(engine, out.segment(offset, n));
        offset += n;
    }
}

void JointGroup::sampleNear(std::mt19937& engine, Eigen::Ref<Eigen::VectorXd> out,
                            const Eigen::Ref<const Eigen::VectorXd>& near, double distance) const
{
    Eigen::Index offset = 0;
    for (const Joint* joint : activeJoints) {
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        if (offset + n > out.size() || offset + n > near.size())
            break;
        // Every joint gets the full `distance`; it is not shared out among them.
        joint->sampleNear(engine, out.segment(offset, n), near.segment(offset, n), distance);
        offset += n;
    }
}

Eigen::VectorXd JointGroup::upperLimits() const
{
    Eigen::VectorXd result = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(variableCount));
    Eigen::Index offset = 0;
    for (const Joint* joint : activeJoints) {
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        // A joint may hold fewer limits than variables. The missing entries stay 0, and the offset
        // still advances by n so that later joints keep their places.
        const Eigen::Index m = std::min(n, joint->upperLimits.size());
        result.segment(offset, m) = joint->upperLimits.head(m);
        offset += n;
    }
    return result;
}

Eigen::VectorXd JointGroup::lowerLimits() const
{
    Eigen::VectorXd result = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(variableCount));
    Eigen::Index offset = 0;
    for (const Joint* joint : activeJoints) {
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        const Eigen::Index m = std::min(n, joint->lowerLimits.size());
        result.segment(offset, m) = joint->lowerLimits.head(m);
        offset += n;
    }
    return result;
}

void JointGroup::setKinematics(std::unique_ptr<InverseKinematics> solver)
{
    kinematics = std::move(solver);
}

GroupState* JointGroup::addGroupState(GroupState state)
{
    // Each state has its own heap allocation, so the returned pointer stays valid while the vector
    // grows, until that state is removed or the group is destroyed.
    groupStates.push_back(std::make_unique<GroupState>(std::move(state)));
    return groupStates.back().get();
}

GroupState* JointGroup::groupStateByName(const std::string& stateName)
{
    // With several states of the same name, the one added first is returned.
    for (const auto& state : groupStates) {
        if (state->name == stateName)
            return state.get();
    }
    return nullptr;
}

const GroupState* JointGroup::groupStateByName(const std::string& stateName) const
{
    // The non-const overload only searches, so the const_cast leads to no change of the group.
    return const_cast<JointGroup*>(this)->groupStateByName(stateName);
}

void JointGroup::removeGroupState(const GroupState* state)
{
    // The argument is compared by address and not read.
    const auto it = std::find_if(groupStates.begin(), groupStates.end(),
                                 [state](const auto& stored) { return stored.get() == state; });
    if (it != groupStates.end())
        groupStates.erase(it);
}

} // namespace rm
