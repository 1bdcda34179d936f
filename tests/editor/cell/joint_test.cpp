/*
 * Exercises the joint element and the robot-model joint behind it, above all what survives when
 * setType puts a new model joint in the old one's place. The tests change a joint through its
 * wrapper, either on its own or inside a small arm, and then read the model side: axis, limits,
 * link pointers, group membership, mimic records and variable indices. A model pointer fetched
 * before a type change is stale afterwards, so modelJoint() is asked again after each change and
 * old pointers serve only as something to compare with.
 */
#include "tree_builders.h"

#include "cell/mimic.h"

#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <cmath>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

TEST(Joint, newJointIsFixedWithDefaults)
{
    Joint joint("j");
    EXPECT_EQ(joint.jointType(), JointType::Fixed);
    EXPECT_EQ(joint.axis(), Eigen::Vector3d::UnitZ());
    const JointLimits limits = joint.limits();
    EXPECT_EQ(limits.lower, -2 * M_PI);
    EXPECT_EQ(limits.upper, 2 * M_PI);
    EXPECT_EQ(limits.velocity, std::numeric_limits<double>::max());
    EXPECT_EQ(limits.quantity, 2);
    EXPECT_NE(dynamic_cast<rm::FixedJoint*>(joint.modelJoint()), nullptr);
}

TEST(Joint, typeChangesCarryAxisOriginAndLimits)
{
    Joint joint("j");
    const JointLimits fixedLimits{-1.0, 2.0, 3.0, 2};
    joint.setLimits(fixedLimits);
    EXPECT_EQ(joint.limits(), fixedLimits);
    joint.setAxis(Eigen::Vector3d::UnitX());
    Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
    origin.translation() = Eigen::Vector3d(1, 2, 3);
    joint.setOrigin(origin);

    joint.setType(JointType::Revolute);
    auto* revolute = dynamic_cast<rm::RevoluteJoint*>(joint.modelJoint());
    ASSERT_NE(revolute, nullptr);
    // The axis was set while the joint was still fixed, so the wrapper has to hand it to the
    // revolute joint it creates.
    EXPECT_EQ(revolute->axis, Eigen::Vector3d::UnitX());
    EXPECT_TRUE(joint.origin().isApprox(origin));
    EXPECT_EQ(joint.limits().lower, -1.0);
    EXPECT_EQ(joint.limits().upper, 2.0);
    EXPECT_EQ(revolute->maxVelocity, 3.0);

    Joint fresh("p");
    fresh.setType(JointType::Prismatic);
    EXPECT_EQ(fresh.jointType(), JointType::Prismatic);
    // No limits were ever set here, so the defaults pass through the change and only the quantity
    // differs: 2 on a new joint, 1 once it is prismatic.
    EXPECT_EQ(fresh.limits(), (JointLimits{-2 * M_PI, 2 * M_PI, std::numeric_limits<double>::max(), 1}));

    // setType also takes plain integers. Each of these codes, the negative one included, ends in
    // Fixed instead of an error; the first pass starts from Prismatic.
    for (const std::int32_t code : {0, 1, 3, 5, -1}) {
        fresh.setType(code);
        EXPECT_EQ(fresh.jointType(), JointType::Fixed) << code;
    }
}

TEST(Joint, emptyLimitVectorReadsAsDefault)
{
    Joint joint(std::make_unique<rm::RevoluteJoint>("r"));
    // With empty vectors there is no element 0 to read, so limits() has to fall back to the
    // default range instead of indexing.
    joint.modelJoint()->setLimits(Eigen::VectorXd(), Eigen::VectorXd());
    EXPECT_EQ(joint.limits().lower, -2 * M_PI);
    EXPECT_EQ(joint.limits().upper, 2 * M_PI);
}

TEST(Joint, typeChangeKeepsPlaceInTreeAndRobotWiring)
{
    testing::SmallArm arm;
    add<Mimic>(arm.j1);
    // The links outlive the type change while the joint between them is replaced, so their
    // addresses can be compared afterwards.
    rm::Link* parentLink = arm.j1->modelJoint()->parentLink;
    rm::Link* childLink = arm.j1->modelJoint()->childLink;
    const int row = arm.j1->indexInParent();

    arm.j1->setType(JointType::Prismatic);

    EXPECT_EQ(arm.j1->indexInParent(), row);
    EXPECT_EQ(arm.j1->firstChildLink(), arm.upper);
    EXPECT_TRUE(arm.j1->hasMimic());
    const rm::Joint* model = arm.j1->modelJoint();
    EXPECT_EQ(model->parentLink, parentLink);
    EXPECT_EQ(model->childLink, childLink);
    // The child link points back at its joint. If this pointer were not redirected, it would still
    // name the replaced object.
    EXPECT_EQ(childLink->parentJoint, model);
    // The new model joint stands at the end of the robot's list, not in the old one's slot, so
    // positions in that list do not survive a type change.
    EXPECT_EQ(arm.world.robot().joints.back().get(), model);
    // Two joints with one variable each: the replaced joint gives its variable back, otherwise the
    // count would be 3.
    EXPECT_EQ(arm.world.robot().variableCount, 2u);
}

TEST(Joint, typeChangeReplacesTheJointInRobotGroups)
{
    testing::SmallArm arm;
    auto* group = arm.world.robot().addGroup(std::make_unique<rm::JointGroup>("arm"));
    group->addJoint(arm.j1->modelJoint());
    group->addJoint(arm.j2->modelJoint());
    rm::Joint* old = arm.j1->modelJoint();
    arm.j1->setType(JointType::Revolute);
    EXPECT_TRUE(group->containsJoint(arm.j1->modelJoint()));
    EXPECT_FALSE(group->containsJoint(old));
    // Still two members, so the new joint took the old one's place; a mere append would give
    // three.
    EXPECT_EQ(group->joints.size(), 2u);
}

TEST(Joint, copyKeepsElementNameAndContinuousFlag)
{
    auto model = std::make_unique<rm::RevoluteJoint>("model name");
    model->setContinuous(true);
    Joint joint(std::move(model));
    // From here on the element and its model joint carry different names, which lets the checks on
    // the clone tell them apart.
    ASSERT_TRUE(joint.setName("element name"));
    auto copy = joint.clone();
    auto* copied = static_cast<Joint*>(copy.get());
    EXPECT_EQ(copied->name(), "element name");
    EXPECT_EQ(copied->modelJoint()->name, "model name");
    EXPECT_TRUE(static_cast<const rm::RevoluteJoint*>(copied->modelJoint())->isContinuous());

    // Setting the type a joint already has keeps the continuous flag. A detour through Prismatic
    // loses it, because the wrapper does not carry the flag along as it does the limits.
    joint.setType(JointType::Revolute);
    EXPECT_TRUE(static_cast<const rm::RevoluteJoint*>(joint.modelJoint())->isContinuous());
    joint.setType(JointType::Prismatic);
    joint.setType(JointType::Revolute);
    EXPECT_FALSE(static_cast<const rm::RevoluteJoint*>(joint.modelJoint())->isContinuous());
}

TEST(Joint, renamingLeavesModelJointName)
{
    Joint joint("j");
    joint.setName("k");
    EXPECT_EQ(joint.modelJoint()->name, "j");
}

// A joint that mimics or is mimicked changes its type: no mimic record of the
// robot model may keep pointing at the replaced (and freed) robot-model joint.
// Run under AddressSanitizer this reads any such dangling pointer.
TEST(Joint, typeChangeOfMimickedJointLeavesNoDanglingRecords)
{
    testing::SmallArm arm;
    Mimic* mimic = add<Mimic>(arm.j2);
    mimic->setVariables({{arm.j1, "x"}});
    mimic->setExpression("x * 2");
    rm::Joint* follower = arm.j2->modelJoint();
    ASSERT_TRUE(follower->mimic);
    ASSERT_EQ(follower->mimic->variables.at("x"), arm.j1->modelJoint());

    // The mimicked joint changes type.
    arm.j1->setType(JointType::Prismatic);
    // Only j1 was replaced, so the follower pointer is still good here; its record for x must name
    // the new j1 model joint.
    ASSERT_TRUE(follower->mimic);
    EXPECT_EQ(follower->mimic->variables.at("x"), arm.j1->modelJoint());
    ASSERT_EQ(arm.j1->modelJoint()->mimickingJoints.size(), 1u);

    // The mimicking joint changes type.
    arm.j2->setType(JointType::Revolute);
    rm::Joint* leader = arm.j1->modelJoint();
    // The leader keeps a list of the joints that follow it. One entry means the replaced follower
    // was taken out and the new one put in, not both kept.
    ASSERT_EQ(leader->mimickingJoints.size(), 1u);
    EXPECT_EQ(leader->mimickingJoints.front(), arm.j2->modelJoint());

    rm::State state(&arm.world.robot());
    // The expression x * 2 has survived both type changes: 0.25 on the leader gives 0.5 on the
    // follower.
    state.setJointPositions(leader, Eigen::VectorXd::Constant(1, 0.25));
    EXPECT_DOUBLE_EQ(state.jointPositions(arm.j2->modelJoint())[0], 0.5);
}

TEST(Joint, typeChangeOutsideAWorldClearsRecordsBothWays)
{
    Link root("root");
    Joint* leader = addJoint(&root, "leader", JointType::Revolute);
    Joint* follower = addJoint(&root, "follower", JointType::Revolute);
    // The record is made directly on the model joints, with no Mimic element and no world to build
    // it again after a change.
    follower->modelJoint()->setMimic(leader->modelJoint(), 1.0, 0.0);
    // Even an unchanged type replaces the model joint, so the follower's record of the old leader
    // is dropped.
    leader->setType(JointType::Revolute);
    EXPECT_FALSE(follower->modelJoint()->mimic);
    follower->modelJoint()->setMimic(leader->modelJoint(), 1.0, 0.0);
    follower->setType(JointType::Revolute);
    EXPECT_TRUE(leader->modelJoint()->mimickingJoints.empty());
}

// The wrapper cases a joint meets on its way through the fixed kind.
TEST(Joint, wrapperKeepsAxisLimitsAndQuantityThroughTheFixedKind)
{
    Joint fixed("f");
    fixed.setAxis(Eigen::Vector3d::UnitY());
    EXPECT_EQ(fixed.axis(), Eigen::Vector3d::UnitY()) << "stored in the wrapper only";
    EXPECT_EQ(Joint("g").axis(), Eigen::Vector3d::UnitZ());

    Joint prismatic("p");
    prismatic.setType(JointType::Prismatic);
    prismatic.setLimits({-10.0, 20.0, 5.0, 1});
    prismatic.setType(JointType::Fixed);
    // A new fixed joint reports quantity 2, but one that was prismatic stays at 1, so the way back
    // to Prismatic restores the same four values.
    EXPECT_EQ(prismatic.limits(), (JointLimits{-10.0, 20.0, 5.0, 1})) << "the fixed kind keeps the quantity";
    prismatic.setType(JointType::Prismatic);
    EXPECT_EQ(prismatic.limits(), (JointLimits{-10.0, 20.0, 5.0, 1}));

    Joint revolute("r");
    revolute.setType(JointType::Revolute);
    revolute.setLimits({-2 * M_PI, 2 * M_PI, 1.5, 2});
    revolute.setType(JointType::Prismatic);
    EXPECT_EQ(revolute.limits(), (JointLimits{-6.283185307179586, 6.283185307179586, 1.5, 1}))
        << "the numbers are copied unchanged into length units";
    // The cast picks the raw pointer overload; a bare nullptr would also fit the one taking a
    // unique_ptr. A null joint yields no wrapper.
    EXPECT_EQ(JointWrapper::create(static_cast<rm::Joint*>(nullptr)), nullptr);
}

TEST(Joint, removingAnAttachedWrapperShiftsLaterVariableIndices)
{
    testing::SmallArm arm;
    const rm::Joint* second = arm.j2->modelJoint();
    ASSERT_EQ(second->firstVariableIndex, 1);
    ASSERT_EQ(arm.world.robot().variableCount, 2u);
    // The arm's joints hold variables 0 and 1, so the first attached joint gets index 2 and the
    // next one index 3.
    std::unique_ptr<JointWrapper> first = JointWrapper::create(std::make_unique<rm::RevoluteJoint>("extra"));
    first->attach(&arm.world.robot());
    EXPECT_EQ(first->joint()->firstVariableIndex, 2);
    EXPECT_EQ(arm.world.robot().variableCount, 3u);

    std::unique_ptr<JointWrapper> early = JointWrapper::create(std::make_unique<rm::PrismaticJoint>("early"));
    early->attach(&arm.world.robot());
    EXPECT_EQ(early->joint()->firstVariableIndex, 3);
    // Destroying the wrapper takes its joint out of the robot. The total falls from 4 to 3, the
    // later joint moves from 3 to 2, and j2, which lies before the gap, keeps 1.
    first.reset();
    EXPECT_EQ(early->joint()->firstVariableIndex, 2) << "the joint added after it moved down";
    EXPECT_EQ(arm.world.robot().variableCount, 3u);
    EXPECT_EQ(second->firstVariableIndex, 1);
}

} // namespace
} // namespace editor::urdf
