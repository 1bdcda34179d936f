#include "tree_builders.h"

#include "cell/state_carrier.h"

#include "rm/model/joint.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

namespace editor::urdf {
namespace {

using testing::SmallArm;

double at(const rm::State& state, const Joint* joint)
{
    return state.jointPositions(joint->modelJoint())[0];
}

rm::State posed(SmallArm& arm, double first, double second)
{
    rm::State state(&arm.world.robot());
    state.setJointPositions(arm.j1->modelJoint(), Eigen::VectorXd::Constant(1, first));
    state.setJointPositions(arm.j2->modelJoint(), Eigen::VectorXd::Constant(1, second));
    return state;
}

// j1 retyped there and back moves j2's variable twice; each joint keeps its own value, and j1 takes
// back only values that it left itself, in the type it has again.
TEST(StateCarrier, aJointTakesBackOnlyTheValuesItLeftInItsType)
{
    SmallArm arm;
    rm::State state = posed(arm, 0.3, 0.5);
    StateCarrier carrier;
    carrier.note(arm.world, state);

    arm.j1->setType(JointType::Fixed);
    const JointValues gone = carrier.carry(arm.world, state);
    EXPECT_EQ(at(state, arm.j2), 0.5);
    EXPECT_FALSE(gone.empty());

    JointValues otherUuid;
    otherUuid.add(arm.j1, tamsor::Uuid{}, JointType::Revolute, Eigen::VectorXd::Constant(1, 0.9));
    JointValues otherType;
    otherType.add(arm.j1, arm.j1->uuid(), JointType::Prismatic, Eigen::VectorXd::Constant(1, 0.8));
    arm.j1->setType(JointType::Revolute);
    carrier.carry(arm.world, state, {&otherUuid, &otherType});
    EXPECT_EQ(at(state, arm.j1), 0.0) << "nothing of its own: it starts afresh";
    EXPECT_EQ(at(state, arm.j2), 0.5);

    arm.j1->setType(JointType::Fixed);
    carrier.carry(arm.world, state);
    arm.j1->setType(JointType::Revolute);
    carrier.carry(arm.world, state, {&otherUuid, &gone});
    EXPECT_EQ(at(state, arm.j1), 0.3);
    EXPECT_EQ(at(state, arm.j2), 0.5);
    EXPECT_TRUE(state.isCurrent());
}

// A state that was not made for the noted layout (handed over from elsewhere) cannot be read by
// joint: it is brought to the present structure as it is.
TEST(StateCarrier, aStateOfAnotherLayoutIsOnlyResized)
{
    SmallArm arm;
    StateCarrier carrier;
    carrier.note(arm.world, posed(arm, 0.3, 0.5));
    arm.j1->setType(JointType::Prismatic);
    rm::State other(&arm.world.robot());
    other.positions = Eigen::VectorXd::Constant(2, 0.7);
    EXPECT_TRUE(carrier.carry(arm.world, other).empty());
    EXPECT_TRUE(other.isCurrent());
    EXPECT_EQ(other.positions, Eigen::VectorXd::Constant(2, 0.7));
}

} // namespace
} // namespace editor::urdf
