/*
 * Drives the group state page on the Panda document and checks that a page action reaches the
 * state's value map, the undo stack and, for pins and value edits, the robot's position. The
 * fixture gives the group "hand" an empty state "open" and clears the stack, so the step counts
 * start at the first page action. A test selects states, acts on the row widgets of the page and
 * reads the result back from the urdf::GroupState rather than from the widgets alone.
 */
#include "editor/properties/panda_page_fixture.h"

#include "properties/group_state_widget.h"
#include "properties/joint_editors.h"

#include "cell/group.h"
#include "cell/group_state.h"

#include "rm/model/state.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QPushButton>

namespace editor::testing {
namespace {

class GroupStatePageTest : public PandaPageTest
{
protected:
    GroupStatePageTest()
    {
        hand = named<urdf::Group>("hand");
        finger = named<urdf::Joint>("panda_finger_joint1");
        std::unique_ptr<urdf::Element> state = std::make_unique<urdf::GroupState>("open");
        // The raw pointer is taken before addElement, which is handed the unique_ptr itself;
        // afterwards the test must not count on state still holding the object.
        open = static_cast<urdf::GroupState*>(state.get());
        EXPECT_TRUE(document->addElement(state, hand, -1));
        stack().clear();
    }
    GroupStateWidget* show(urdf::GroupState* state)
    {
        select({state});
        return page<GroupStateWidget>();
    }
    // Works on a copy of the document's state and hands it back, with update() run in between. The
    // vector has one entry, so this fits joints with a single position value.
    void moveRobot(const urdf::Joint* joint, double value)
    {
        rm::State state = document->state();
        state.setJointPositions(joint->modelJoint(), Eigen::VectorXd::Constant(1, value));
        state.update();
        document->setState(state);
    }

    urdf::Group* hand = nullptr;
    urdf::Joint* finger = nullptr;
    urdf::GroupState* open = nullptr;
};

TEST_F(GroupStatePageTest, pinningValueRunsAndUnpinning)
{
    // With millimetres on display the spin box number equals the stored one, so 15.0 typed is 15.0
    // in the map.
    ScopedDisplayUnits units(tamsor::LengthUnit::Millimetre, tamsor::AngleUnit::Degree);
    // A start at 7 tells a robot left alone (7) from one driven to the 0 that the row shows.
    moveRobot(finger, 7.0);
    GroupStateWidget* statePage = show(open);
    ASSERT_NE(statePage, nullptr);
    JointValueWidget* row = statePage->valueWidget(finger);
    QAbstractButton* pin = statePage->pinBox(finger);
    ASSERT_TRUE(row && pin);
    EXPECT_FALSE(pin->isChecked());
    EXPECT_FALSE(row->isEnabled());
    EXPECT_EQ(row->value(), 0.0) << "an unpinned row shows 0";
    EXPECT_EQ(position(finger), 7.0) << "an empty state moves nothing";

    // Pinning stores the 0 on display and moves the robot there, from 7 to 0.
    pin->click();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Pin/Unpin Joint");
    EXPECT_EQ(open->values().at(finger), 0.0);
    EXPECT_TRUE(row->isEnabled());
    EXPECT_EQ(position(finger), 0.0);

    for (const double value : {5.0, 10.0, 15.0})
        row->spinBox()->setValue(value);
    ASSERT_EQ(stack().count(), 2) << "value edits merge";
    EXPECT_EQ(stack().text(1), "Set Group State Joint Value");
    EXPECT_EQ(open->values().at(finger), 15.0);
    EXPECT_EQ(position(finger), 15.0);
    // The three edits lie in one command on top of the pin, so undo goes from 15 to the pinned 0
    // and not to 10.
    stack().undo();
    EXPECT_EQ(open->values().at(finger), 0.0) << "one undo takes back the whole run";
    stack().redo();

    // Undo and redo rebuilt the rows.
    pin = statePage->pinBox(finger);
    EXPECT_TRUE(pin->isChecked());
    EXPECT_EQ(statePage->valueWidget(finger)->value(), 15.0);
    // Unpinning erases the map entry instead of storing 0, and undo brings the entry back with its
    // 15.
    pin->click();
    EXPECT_EQ(open->values().count(finger), 0u);
    EXPECT_EQ(stack().text(2), "Pin/Unpin Joint");
    stack().undo();
    EXPECT_EQ(open->values().at(finger), 15.0);
}

TEST_F(GroupStatePageTest, copyFromSimulationPinsNonZeroJoints)
{
    auto* arm = named<urdf::Group>("arm");
    std::unique_ptr<urdf::Element> element = std::make_unique<urdf::GroupState>("pose");
    auto* pose = static_cast<urdf::GroupState*>(element.get());
    ASSERT_TRUE(document->addElement(element, arm, -1));
    // Joint 1 starts out pinned so that the copy has an entry to take away.
    document->setGroupStateValue(pose, named<urdf::Joint>("panda_joint1"), 0.4, true);
    stack().clear();
    for (const urdf::Joint* joint : arm->getJoints())
        moveRobot(joint, 0.0);
    moveRobot(named<urdf::Joint>("panda_joint2"), 1e-4);

    GroupStateWidget* statePage = show(pose);
    ASSERT_NE(statePage, nullptr);
    // Set again after the page is shown, since showing the state may have moved the joint to its
    // pinned 0.4; the copy has to find it at exactly 0.
    moveRobot(named<urdf::Joint>("panda_joint1"), 0.0);
    statePage->copyButton()->click();
    const std::map<const urdf::Joint*, double> values = pose->values();
    EXPECT_EQ(values.count(named<urdf::Joint>("panda_joint1")), 0u) << "a joint at exactly 0 is unpinned";
    ASSERT_EQ(values.count(named<urdf::Joint>("panda_joint2")), 1u) << "pinned although it rounds to 0";
    EXPECT_EQ(values.count(named<urdf::Joint>("panda_joint3")), 0u);
    EXPECT_TRUE(statePage->pinBox(named<urdf::Joint>("panda_joint2"))->isChecked());
}

TEST_F(GroupStatePageTest, twoStatesOfDifferentGroupsTakeTheRowInOneStep)
{
    auto* armAndHand = named<urdf::Group>("arm_and_hand");
    auto* defaults = armAndHand->childrenOfType<urdf::GroupState>().front();
    document->setGroupStateValue(open, finger, 2.0, true);
    stack().clear();
    select({open, defaults});
    auto* statePage = page<GroupStateWidget>();
    ASSERT_NE(statePage, nullptr);
    statePage->valueWidget(finger)->spinBox()->setValue(12.0);
    ASSERT_EQ(stack().count(), 1);
    // The step has one child command for each of the two states.
    EXPECT_EQ(stack().command(0)->childCount(), 2);
    EXPECT_EQ(open->values().at(finger), 12.0);
    EXPECT_EQ(defaults->values().at(finger), 12.0);
}

} // namespace
} // namespace editor::testing
