/*
 * Runs one long editing session over several property pages, where each stage builds on the one
 * before. The joint type is changed and restored, a group state is created and filled, the group
 * gains a member, and the mimic expression is doubled. The outcome is then checked twice: in a
 * copy saved to disk and loaded again, and in the live document after every step is undone. The
 * robot's position links the stages, because it depends on both the state and the mimic.
 */
#include "editor/properties/panda_page_fixture.h"

#include "properties/group_state_widget.h"
#include "properties/group_widget.h"
#include "properties/joint_editors.h"
#include "properties/joint_widget.h"
#include "properties/mimic_widget.h"
#include "widgets/multiple_element_selector.h"

#include "persistence/model_serialiser.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"

#include "widgets/expression_editor.h"

#include "rm/model/state.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTemporaryDir>

namespace editor::testing {
namespace {

using PandaJointPagesTest = PandaPageTest;

// The walk of a user through the joint, group, group-state and mimic pages,
// saved, reopened and undone.
TEST_F(PandaJointPagesTest, jointTypeStateMembersAndMimicSurviveASaveAndUndoGivesTheCellBack)
{
    // With millimetres on display, the 15.0 typed into the spin box is the same number as the
    // stored value.
    ScopedDisplayUnits units(tamsor::LengthUnit::Millimetre, tamsor::AngleUnit::Degree);
    auto* joint4 = named<urdf::Joint>("panda_joint4");
    auto* joint7 = named<urdf::Joint>("panda_joint7");
    auto* finger1 = named<urdf::Joint>("panda_finger_joint1");
    auto* finger2 = named<urdf::Joint>("panda_finger_joint2");
    auto* hand = named<urdf::Group>("hand");
    // A copy, because the joint's own limits are what the type changes below could alter.
    const urdf::JointLimits limits4 = joint4->limits();

    // 1. panda_joint4 to fixed and back.
    select({joint4});
    auto* jointPage = page<JointWidget>();
    ASSERT_NE(jointPage, nullptr);
    // Types are found by their data, so the test depends on neither the order nor the labels of
    // the box.
    jointPage->typeBox()->setCurrentIndex(jointPage->typeBox()->findData(urdf::JointType::Fixed));
    jointPage->typeBox()->setCurrentIndex(jointPage->typeBox()->findData(urdf::JointType::Revolute));
    EXPECT_EQ(joint4->limits(), limits4);
    ASSERT_EQ(stack().count(), 2);

    // 2. A state "open" of the hand with the finger pinned at 15 mm.
    std::unique_ptr<urdf::Element> element = std::make_unique<urdf::GroupState>("open");
    // Taken while the pointer is still at hand; the document takes over the element in the next
    // call.
    auto* open = static_cast<urdf::GroupState*>(element.get());
    ASSERT_TRUE(document->addElement(element, hand, -1));
    select({open});
    auto* statePage = page<GroupStateWidget>();
    ASSERT_NE(statePage, nullptr);
    // Pinning comes first: it makes the finger part of the state, and the spin box then sets its
    // value.
    statePage->pinBox(finger1)->click();
    statePage->valueWidget(finger1)->spinBox()->setValue(15.0);
    EXPECT_EQ(open->values().at(finger1), 15.0);
    // Selecting another element and coming back shows the state afresh, and that puts its values
    // on the robot.
    select({joint4});
    select({open});
    EXPECT_DOUBLE_EQ(position(finger1), 15.0);
    EXPECT_DOUBLE_EQ(position(finger2), 15.0) << "the mimic follows";

    // 3. panda_joint7 joins the hand.
    select({hand});
    auto* groupPage = page<GroupWidget>();
    ASSERT_NE(groupPage, nullptr);
    // Replaces the whole member list, so the finger has to be named again to stay in the group.
    groupPage->contentsList()->setNames({"panda_finger_joint1", "panda_joint7"});
    // The new member appears in the existing state too, at zero, without an edit on the state's
    // page.
    EXPECT_EQ(open->values().at(joint7), 0.0);

    // 4. The second finger moves twice as far.
    select({finger2->mimic()});
    auto* mimicPage = page<MimicWidget>();
    ASSERT_NE(mimicPage, nullptr);
    mimicPage->expressionEditor()->setText("2*x");
    EXPECT_EQ(finger2->mimic()->expression(), "2*x");
    // Shows the state again so that the new expression acts on the robot: the first finger's 15
    // gives 2 * 15 = 30 for the second.
    select({open});
    EXPECT_DOUBLE_EQ(position(finger2), 30.0);
    const int steps = stack().count();
    EXPECT_EQ(stack().text(steps - 1), "Set Mimic Expression");

    // 5. Saved and reopened.
    QTemporaryDir dir;
    const std::string cellDir = dir.filePath("cell").toStdString();
    urdf::ModelSerialiser saver(cellDir);
    // The source returns no key, so the save doesn't rely on one being set up on the machine.
    saver.setSigningKeySource([] { return std::nullopt; });
    saver.save(*document->project());
    urdf::ModelSerialiser loader(cellDir);
    const auto reopened = urdf::Project::load(loader);
    const urdf::World& again = *reopened->world();
    // Gives the first element with the name, or null. A dynamic_cast of null is null too, so the
    // assertions after each lookup cover both a missing element and one of the wrong type.
    const auto find = [&again](const std::string& name) -> urdf::Element* {
        for (urdf::Element* e : urdf::descendantElements(&again))
            if (e->name() == name)
                return e;
        return nullptr;
    };
    auto* joint4Again = dynamic_cast<urdf::Joint*>(find("panda_joint4"));
    ASSERT_NE(joint4Again, nullptr);
    EXPECT_EQ(joint4Again->jointType(), urdf::JointType::Revolute);
    EXPECT_NEAR(joint4Again->limits().lower, limits4.lower, 1e-9);
    auto* finger2Again = dynamic_cast<urdf::Joint*>(find("panda_finger_joint2"));
    ASSERT_TRUE(finger2Again && finger2Again->mimic());
    auto* handAgain = dynamic_cast<urdf::Group*>(find("hand"));
    ASSERT_NE(handAgain, nullptr);
    EXPECT_EQ(handAgain->elements().size(), 2u);
    auto* openAgain = dynamic_cast<urdf::GroupState*>(find("open"));
    ASSERT_NE(openAgain, nullptr);
    std::map<std::string, double> stateValues;
    for (const auto& [joint, value] : openAgain->values())
        stateValues[joint->name()] = value;
    // The size is checked before the lookups, because operator[] on a map would add a missing
    // joint with 0.0.
    EXPECT_EQ(stateValues.size(), 2u);
    EXPECT_NEAR(stateValues["panda_finger_joint1"], 15.0, 1e-6);
    EXPECT_EQ(stateValues["panda_joint7"], 0.0);
    {
        // A separate state on the reopened robot, so the result comes from the loaded state and
        // mimic and not from the live document.
        rm::State state(&again.robot());
        state.update();
        openAgain->applyTo(state);
        EXPECT_NEAR(state.jointPositions(finger2Again->modelJoint())[0], 30.0, 1e-6) << "the saved mimic doubles";
    }

    // 6. Undo every step.
    while (stack().canUndo())
        stack().undo();
    // Compares with a freshly loaded cell, so anything the undos left behind shows up as a
    // difference.
    const auto loaded = urdf::testing::pandaCell();
    urdf::testing::expectSameWorld(*loaded->world(), world());
}

} // namespace
} // namespace editor::testing
