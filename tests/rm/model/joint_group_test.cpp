/*
 * Checks how a joint group turns its members (chains, links, joints and other groups) into joint,
 * link and variable lists, and how State and an inverse kinematics solver use those lists. The
 * fixture is a small tree with an arm branch and a side branch, so chains can run along one branch
 * or across both. Membership changes are expected to be all or nothing: when one throws, the
 * earlier lists must still stand. The later tests plug in a solver with canned answers, which
 * isolates target conversion and solution choice from real solving.
 */
#include "rm/model/joint_group.h"

#include "rm/model/group_state.h"
#include "rm/model/inverse_kinematics.h"
#include "rm/model/state.h"
#include "test_robot.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <stdexcept>

namespace rm {
namespace {

using test::addJoint;
using test::addLink;
using test::isApprox;
using test::translation;

// root -j1- l1 -j2- l2 -j3- l3 -f- l4, and root -side- s (another branch)
class GroupTest : public ::testing::Test
{
protected:
    // The world comes first because the links and joints below are created in it during member
    // initialisation, which follows declaration order.
    World world{"robot"};
    Link* l1 = addLink(world, "l1");
    Link* l2 = addLink(world, "l2");
    Link* l3 = addLink(world, "l3");
    Link* l4 = addLink(world, "l4");
    Link* s = addLink(world, "s");
    RevoluteJoint* j1 = addJoint<RevoluteJoint>(world, "j1", world.rootLink, l1, translation(0, 0, 1));
    RevoluteJoint* j2 = addJoint<RevoluteJoint>(world, "j2", l1, l2, translation(1, 0, 0));
    RevoluteJoint* j3 = addJoint<RevoluteJoint>(world, "j3", l2, l3, translation(1, 0, 0));
    FixedJoint* f = addJoint<FixedJoint>(world, "f", l3, l4, translation(0.5, 0, 0));
    PrismaticJoint* side = addJoint<PrismaticJoint>(world, "side", world.rootLink, s);

    // Stops at l3, so the fixed joint f and l4 hang below the arm without belonging to it. Tests
    // use l4 to see whether changes to the group reach links outside it.
    Chain arm{world.rootLink, l3};
};

TEST_F(GroupTest, aChainListsItsJointsFromBaseToTip)
{
    JointGroup group("arm");
    group.addMember(arm);
    EXPECT_EQ(group.joints, (std::vector<Joint*>{j1, j2, j3}));
    EXPECT_EQ(group.activeJoints, group.joints);
    EXPECT_EQ(group.links, (std::vector<Link*>{l1, l2, l3}));
    EXPECT_EQ(group.variableCount, 3u);
    EXPECT_EQ(group.rootLink, world.rootLink);
    ASSERT_EQ(group.members.size(), 1u);
    EXPECT_EQ(group.members[0], JointGroup::Member{arm});
    EXPECT_TRUE(group.containsJoint(j2));
    EXPECT_FALSE(group.containsJoint(side));

    JointGroup upper("upper");
    // A chain leaves out the joint above its base link, so j1 is missing here. The fixed joint f
    // is listed among the joints but adds no variable and is not active, hence three joints and
    // two variables.
    upper.addMember(Chain{l1, l4});
    EXPECT_EQ(upper.joints, (std::vector<Joint*>{j2, j3, f}));
    EXPECT_EQ(upper.rootLink, l1);
    EXPECT_EQ(upper.variableCount, 2u);
    EXPECT_EQ(upper.activeJoints, (std::vector<Joint*>{j2, j3}));
}

TEST_F(GroupTest, chainsThatDoNotConnectThrowAndLeaveTheGroupUnchanged)
{
    JointGroup group("arm");
    group.addJoint(side);
    // A link of no tree shares no link with the base.
    Link loose("loose");
    // A chain whose base is also its tip holds no joint and is refused with the same message as
    // one that cannot connect. The side joint added beforehand makes any partly applied change
    // visible.
    for (const Chain& chain : {Chain{l2, l2}, Chain{&loose, l3}, Chain{l3, &loose}}) {
        try {
            group.addMember(chain);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Reached parent-less joint while building chain");
        }
        EXPECT_EQ(group.joints, (std::vector<Joint*>{side}));
        EXPECT_EQ(group.members.size(), 1u);
        EXPECT_EQ(group.variableCount, 1u);
    }
}

// As ROS's planning tools read an SRDF chain whose tip does not lie below its
// base: up from the base to the deepest link above both, then down to the tip.
TEST_F(GroupTest, aChainBetweenBranchesRunsThroughTheirCommonAncestor)
{
    struct Case
    {
        Chain chain;
        std::vector<Joint*> joints;
    };
    // The joints follow the walk from base to tip, not the tree order. From l3 to l1 the common
    // ancestor is l1 itself, so the walk just climbs: j3, j2. From l4 to s it climbs f, j3, j2, j1
    // to the root, then descends through side.
    for (const Case& c : {Case{Chain{s, l3}, {side, j1, j2, j3}}, Case{Chain{l3, l1}, {j3, j2}},
                          Case{Chain{l4, s}, {f, j3, j2, j1, side}}}) {
        EXPECT_EQ(c.chain.joints(), c.joints) << c.chain.baseLink->name << " to " << c.chain.tipLink->name;
    }
    JointGroup group("both");
    group.addMember(Chain{s, l3});
    EXPECT_EQ(group.variableCount, 4u);
    EXPECT_EQ(group.rootLink, world.rootLink);
}

TEST_F(GroupTest, aLinkMemberStandsForItsParentJoint)
{
    JointGroup group("g");
    group.addMember(JointGroup::Member{l2});
    EXPECT_EQ(group.joints, (std::vector<Joint*>{j2}));
    EXPECT_EQ(group.links, (std::vector<Link*>{l2}));
    // The group's root is the parent link of the joint, not the link that was named as the member.
    EXPECT_EQ(group.rootLink, l1);
}

TEST_F(GroupTest, aLinkWithoutParentJointIsRefusedAndTheGroupStaysUnchanged)
{
    JointGroup group("g");
    group.addJoint(j1);
    // The root link has no joint above it to stand for, and a null joint is refused likewise. The
    // checks below compare all the derived lists, since a throw halfway through must not leave
    // some of them updated.
    EXPECT_THROW(group.addMember(JointGroup::Member{world.rootLink}), std::runtime_error);
    EXPECT_THROW(group.addMember(JointGroup::Member{static_cast<Joint*>(nullptr)}), std::runtime_error);
    EXPECT_EQ(group.joints, (std::vector<Joint*>{j1}));
    EXPECT_EQ(group.links, (std::vector<Link*>{l1}));
    EXPECT_EQ(group.members.size(), 1u);
    EXPECT_EQ(group.variableCount, 1u);
    EXPECT_EQ(group.rootLink, world.rootLink);
}

TEST_F(GroupTest, duplicatesAreListedTwice)
{
    JointGroup group("g");
    group.addMember(arm);
    group.addJoint(j2);
    // Nothing removes repeats: j2 takes a second slot, so a vector for this group has four entries
    // for three distinct joints.
    EXPECT_EQ(group.joints, (std::vector<Joint*>{j1, j2, j3, j2}));
    EXPECT_EQ(group.activeJoints.size(), 4u);
    EXPECT_EQ(group.variableCount, 4u);
}

TEST_F(GroupTest, groupMembersContributeTheirJointsAsTheyStand)
{
    JointGroup inner("inner");
    JointGroup outer("outer");
    outer.addMember(JointGroup::Member{&inner});
    EXPECT_TRUE(outer.joints.empty());
    inner.addJoint(j3);
    // The inner group is read at the moment it is added. The first addition found it empty and is
    // not read again here; otherwise j3 would appear twice below.
    outer.addMember(JointGroup::Member{&inner});
    EXPECT_EQ(outer.joints, (std::vector<Joint*>{j3}));
    EXPECT_EQ(outer.rootLink, l2);
}

TEST_F(GroupTest, rootLinkIsTheCommonAncestorOfAllParentLinks)
{
    JointGroup group("g");
    group.addJoint(j3);
    EXPECT_EQ(group.rootLink, l2);
    // The root depends on parent links, not on the order of adding: j3 hangs from l2 and j2 from
    // l1, and l1 is above both. Adding side, which hangs from the world root, moves it up again.
    group.addJoint(j2);
    EXPECT_EQ(group.rootLink, l1);
    group.addJoint(side);
    EXPECT_EQ(group.rootLink, world.rootLink);
    EXPECT_EQ(commonAncestor(l3, nullptr), nullptr);
    // A link counts as its own ancestor, so the result for l4 and l2 is l2 rather than l1.
    EXPECT_EQ(commonAncestor(l4, l2), l2);
}

TEST_F(GroupTest, removeMemberRebuildsFromTheRest)
{
    JointGroup group("g");
    group.addMember(Chain{world.rootLink, l1});
    group.addMember(Chain{l1, l3});
    EXPECT_FALSE(group.removeMember(JointGroup::Member{side}));
    EXPECT_EQ(group.joints.size(), 3u);
    // Members are found by value, so a newly built chain with the same ends removes the stored
    // one. Without j1 the root link moves down to l1.
    EXPECT_TRUE(group.removeMember(Chain{world.rootLink, l1}));
    EXPECT_EQ(group.joints, (std::vector<Joint*>{j2, j3}));
    EXPECT_EQ(group.variableCount, 2u);
    EXPECT_EQ(group.rootLink, l1);
    EXPECT_EQ(group.members.size(), 1u);
}

TEST_F(GroupTest, removeMemberLeavesTheGroupAsItWasWhenARemainingMemberNoLongerBuilds)
{
    JointGroup group("g");
    group.addJoint(side);
    group.addMember(Chain{l1, l3});
    // Detaching j2 breaks the path from l1 to l3. Removing side makes the group rebuild that
    // remaining chain, which now throws, so side must still be a member afterwards.
    j2->setParentLink(nullptr);
    EXPECT_THROW(group.removeMember(JointGroup::Member{side}), std::runtime_error);
    EXPECT_EQ(group.joints, (std::vector<Joint*>{side, j2, j3}));
    EXPECT_EQ(group.members.size(), 2u);
    EXPECT_EQ(group.variableCount, 3u);
    EXPECT_EQ(group.rootLink, world.rootLink);
}

TEST_F(GroupTest, clearKeepsSolverAndGroupStates)
{
    JointGroup group("g");
    group.addMember(arm);
    group.addGroupState(GroupState(&group, "home"));
    group.clear();
    EXPECT_TRUE(group.joints.empty());
    EXPECT_TRUE(group.links.empty());
    EXPECT_TRUE(group.members.empty());
    EXPECT_EQ(group.rootLink, nullptr);
    EXPECT_EQ(group.variableCount, 0u);
    // Clearing empties the layout but not the stored states; a caller that wants those gone has to
    // remove them separately.
    EXPECT_EQ(group.groupStates.size(), 1u);
}

TEST_F(GroupTest, mimickingJointsAreInTheGroupLayoutButNotTheActiveOne)
{
    j2->setMimic(j1, 1.0, 0.0);
    // Different limits for j1 and j3 reveal a wrong order: the active joints give -1 and -3 in the
    // first two slots, and the slot left over by the mimic j2 is 0.
    j1->setLimits(Eigen::VectorXd::Constant(1, -1.0), Eigen::VectorXd::Constant(1, 1.0));
    j3->setLimits(Eigen::VectorXd::Constant(1, -3.0), Eigen::VectorXd::Constant(1, 3.0));
    JointGroup group("g");
    group.addMember(arm);
    EXPECT_EQ(group.joints.size(), 3u);
    EXPECT_EQ(group.links.size(), 3u);
    EXPECT_EQ(group.variableCount, 3u);
    EXPECT_EQ(group.activeJoints, (std::vector<Joint*>{j1, j3}));
    // Active layout first, no undefined tail.
    EXPECT_EQ(group.lowerLimits(), Eigen::Vector3d(-1.0, -3.0, 0.0));
    EXPECT_EQ(group.upperLimits(), Eigen::Vector3d(1.0, 3.0, 0.0));

    // Setting the same mimic again and refreshing must rebuild the active list, not append to it.
    j2->clearMimic();
    j2->setMimic(j1, 1.0, 0.0);
    group.refreshActiveJoints();
    EXPECT_EQ(group.activeJoints, (std::vector<Joint*>{j1, j3}));
    j2->clearMimic();
    group.refreshActiveJoints();
    EXPECT_EQ(group.activeJoints.size(), 3u);
}

TEST_F(GroupTest, distanceAndSamplingWalkTheActiveJoints)
{
    j1->setContinuous(true);
    JointGroup group("g");
    group.addMember(arm);
    // The continuous j1 goes the short way round: from 3.0 to -3.0 is 2 pi - 6, about 0.283,
    // instead of 6. The other two joints add their plain differences, 0.5 and 1.0.
    EXPECT_NEAR(group.distance(Eigen::Vector3d(3.0, 0.0, 1.0), Eigen::Vector3d(-3.0, 0.5, 0.0)),
                (2 * 3.141592653589793 - 6.0) + 0.5 + 1.0, 1e-12);

    std::mt19937 engine(1);
    Eigen::VectorXd sample(3);
    for (int i = 0; i < 100; ++i) {
        group.sampleUniform(engine, sample);
        EXPECT_TRUE((sample.array().abs() <= 3.141592653589793).all());
        group.sampleNear(engine, sample, Eigen::Vector3d(0.0, 1.0, -1.0), 0.1);
        // The radius bounds each joint on its own, not the summed distance; the 1e-12 absorbs
        // rounding.
        EXPECT_LE((sample - Eigen::Vector3d(0.0, 1.0, -1.0)).cwiseAbs().maxCoeff(), 0.1 + 1e-12);
    }
}

TEST_F(GroupTest, groupStatesAreFoundAndRemovedByNameAndAddress)
{
    JointGroup group("g");
    GroupState* home = group.addGroupState(GroupState(&group, "home"));
    GroupState* park = group.addGroupState(GroupState(&group, "park"));
    group.addGroupState(GroupState(&group, "home"));
    // Two states are called "home", and the lookup returns the one added first.
    EXPECT_EQ(group.groupStateByName("home"), home);
    EXPECT_EQ(group.groupStateByName("away"), nullptr);
    GroupState stranger(&group, "park");
    // Removal goes by address: the stranger shares the name "park" but is not stored in the group,
    // so nothing is removed.
    group.removeGroupState(&stranger);
    EXPECT_EQ(group.groupStates.size(), 3u);
    group.removeGroupState(home);
    EXPECT_EQ(group.groupStates.size(), 2u);
    EXPECT_EQ(group.groupStates.front().get(), park);
}

TEST_F(GroupTest, statePositionsByGroup)
{
    JointGroup group("g");
    group.addMember(arm);
    State state(&world);
    EXPECT_EQ(state.groupPositions(nullptr).size(), 0);

    // Two values for three variables set j1 and j2 and leave j3 at its current 0.
    state.setGroupPositions(&group, Eigen::Vector2d(0.1, 0.2));
    EXPECT_EQ(state.groupPositions(&group), Eigen::Vector3d(0.1, 0.2, 0.0));
    const Eigen::Isometry3d expectedL3 = translation(0, 0, 1) * Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitZ())
                                         * translation(1, 0, 0) * Eigen::AngleAxisd(0.2, Eigen::Vector3d::UnitZ())
                                         * translation(1, 0, 0);
    EXPECT_TRUE(isApprox(state.linkTransform(l3), expectedL3));
    // l4 is outside the group, yet its pose must follow because it hangs from l3.
    EXPECT_TRUE(isApprox(state.linkTransform(l4), expectedL3 * translation(0.5, 0, 0)));

    state.setGroupLinksDisabled(&group, true);
    EXPECT_EQ(state.disabledLinks, (std::set<const Link*>{l1, l2, l3}));
    state.setGroupLinksDisabled(&group, false);
    EXPECT_TRUE(state.disabledLinks.empty());

    std::mt19937 engine(9);
    state.setGroupToRandomPositions(engine, &group);
    State reference(&world, state.positions);
    EXPECT_TRUE(isApprox(state.linkTransform(l4), reference.linkTransform(l4)));
}

TEST_F(GroupTest, setGroupPositionsPropagatesMimicsOfEveryGroupJoint)
{
    // side follows j3, which the short vector does not reach.
    side->setMimic(j3, 2.0, 0.0);
    JointGroup group("g");
    group.addMember(arm);
    State state(&world);
    state.setJointPosition(j3, 0, 0.4);
    // Puts side out of step with j3 on purpose, so that the 0.8 below (2.0 * 0.4) can come only
    // from setGroupPositions.
    state.setJointPosition(side, 0, 0.0);
    state.setGroupPositions(&group, Eigen::Vector2d(0.1, 0.2));
    EXPECT_EQ(state.position(j3, 0), 0.4);
    EXPECT_DOUBLE_EQ(state.position(side, 0), 0.8);
}

// Always offers the same solutions; checks the state plumbing, not solving.
class FixedAnswerKinematics : public InverseKinematics
{
public:
    FixedAnswerKinematics(const JointGroup* group, const Link* base, const Link* tip)
        : InverseKinematics(group), base(base), tip(tip)
    {}
    std::unique_ptr<InverseKinematics> clone() const override
    {
        // The canned answers are copied, but the last target is not; a clone starts with the
        // identity.
        auto copy = std::make_unique<FixedAnswerKinematics>(group, base, tip);
        copy->answers = answers;
        return copy;
    }
    const Link* baseLink() const override { return base; }
    const Link* tipLink() const override { return tip; }
    int solutionCount() const override { return static_cast<int>(answers.size()); }
    bool solve(const Eigen::Isometry3d& target, Eigen::Ref<Eigen::VectorXd> out, unsigned configuration,
               const Eigen::VectorXd&) const override
    {
        // Recorded before the checks, so a failed call updates it as well. It is mutable because
        // solve is const.
        lastTarget = target;
        // An empty vector marks a configuration without a solution, which lets a test leave gaps
        // between valid indices.
        if (configuration >= answers.size() || answers[configuration].size() == 0)
            return false;
        // An Eigen::Ref cannot be resized, so a non-empty answer must have the same length as out.
        out = answers[configuration];
        return true;
    }

    const Link* base;
    const Link* tip;
    std::vector<Eigen::VectorXd> answers;
    mutable Eigen::Isometry3d lastTarget = Eigen::Isometry3d::Identity();
};

TEST_F(GroupTest, kinematicsTargetExpressesTheGoalInTheSolverBase)
{
    JointGroup group("g");
    group.addMember(Chain{l1, l3});
    State state(&world);
    // Four values cover j1, j2, j3 and side, as f has none. Nonzero angles keep the solver base l1
    // turned, so forgetting to convert into its frame would show.
    state.setPositions(Eigen::Vector4d(0.3, -0.2, 0.5, 0.0));
    const Eigen::Isometry3d target = translation(1, 2, 3) * Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitX());
    // Without a solver there is no base frame to convert to, and the target comes back unchanged.
    EXPECT_TRUE(isApprox(state.kinematicsTarget(&group, l4, target), target));

    auto solver = std::make_unique<FixedAnswerKinematics>(&group, l1, l3);
    group.setKinematics(std::move(solver));
    const Eigen::Isometry3d base = state.linkTransform(l1);
    EXPECT_TRUE(isApprox(state.kinematicsTarget(&group, l3, target), base.inverse() * target, 1e-12));
    // Placing l4 keeps its offset from the tip l3.
    const Eigen::Isometry3d offset = state.linkTransform(l3).inverse() * state.linkTransform(l4);
    // The tip pose times the offset must give the target, so the tip goal is the target times the
    // inverse offset. The order matters, since transforms do not commute.
    EXPECT_TRUE(
        isApprox(state.kinematicsTarget(&group, l4, target), base.inverse() * target * offset.inverse(), 1e-12));
}

TEST_F(GroupTest, setFromInverseKinematicsAppliesTheNearestSolution)
{
    JointGroup group("g");
    group.addMember(arm);
    State state(&world);
    const Eigen::VectorXd before = state.positions;
    EXPECT_FALSE(state.setFromInverseKinematics(&group, l3, Eigen::Isometry3d::Identity()));

    auto solver = std::make_unique<FixedAnswerKinematics>(&group, world.rootLink, l3);
    // The group takes ownership below; this pointer lets the test change the answers afterwards,
    // while the group still holds the solver.
    FixedAnswerKinematics* raw = solver.get();
    group.setKinematics(std::move(solver));
    EXPECT_FALSE(state.setFromInverseKinematics(&group, l3, Eigen::Isometry3d::Identity()));
    EXPECT_EQ(state.positions, before);

    // Starting from zero, the second answer is nearest, 0.1 away against 1.0 on all three joints
    // for the first. The empty third answer must be passed over.
    raw->answers = {Eigen::Vector3d(1.0, 1.0, 1.0), Eigen::Vector3d(0.1, 0.0, 0.0), Eigen::VectorXd()};
    EXPECT_TRUE(state.setFromInverseKinematics(&group, l3, Eigen::Isometry3d::Identity()));
    EXPECT_EQ(state.groupPositions(&group), Eigen::Vector3d(0.1, 0.0, 0.0));
    State reference(&world, state.positions);
    EXPECT_TRUE(isApprox(state.linkTransform(l4), reference.linkTransform(l4)));

    // Naming a configuration bypasses the nearest choice: index 0 is applied although it lies
    // farther away. Index 2 has no solution, so that call fails and the positions stay as they
    // were.
    EXPECT_TRUE(state.setFromInverseKinematics(&group, l3, Eigen::Isometry3d::Identity(), 0, Eigen::VectorXd()));
    EXPECT_EQ(state.groupPositions(&group), Eigen::Vector3d(1.0, 1.0, 1.0));
    EXPECT_FALSE(state.setFromInverseKinematics(&group, l3, Eigen::Isometry3d::Identity(), 2, Eigen::VectorXd()));
    EXPECT_EQ(state.groupPositions(&group), Eigen::Vector3d(1.0, 1.0, 1.0));
}

} // namespace
} // namespace rm
