/*
 * Edits groups through the group page and checks what happens to the groups, to the joint values
 * of their states and to the undo stack. Contents go in through the list's setNames() and the
 * parent through a search field whose text has to be confirmed. Changing the contents also touches
 * the group's states, so the tests read both urdf::Group and urdf::GroupState after an edit and
 * again after undo.
 */
#include "editor/properties/panda_page_fixture.h"

#include "properties/group_widget.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"

#include "cell/group.h"
#include "cell/group_state.h"

namespace editor::testing {
namespace {

class GroupWidgetTest : public PandaPageTest
{
protected:
    // Adds an empty state and returns a pointer that the caller does not own. It clears the whole
    // undo stack, so it has to run before any step that a test wants to count.
    urdf::GroupState* addGroupState(urdf::Group* group, const std::string& name)
    {
        std::unique_ptr<urdf::Element> state = std::make_unique<urdf::GroupState>(name);
        auto* raw = static_cast<urdf::GroupState*>(state.get());
        EXPECT_TRUE(document->addElement(state, group, -1));
        stack().clear();
        return raw;
    }
};

TEST_F(GroupWidgetTest, newActiveJointsGetZeroInEveryStateOfTheGroup)
{
    auto* hand = named<urdf::Group>("hand");
    auto* open = addGroupState(hand, "open");
    auto* closed = addGroupState(hand, "closed");
    auto* finger = named<urdf::Joint>("panda_finger_joint1");
    auto* joint7 = named<urdf::Joint>("panda_joint7");
    auto* fixedJoint = named<urdf::Joint>("panda_joint8");
    // Given to open and not to closed: the test can then tell a kept value from one that was
    // filled in.
    document->setGroupStateValue(open, finger, 15.0, true);
    stack().clear();

    select({hand});
    auto* groupPage = page<GroupWidget>();
    ASSERT_NE(groupPage, nullptr);
    EXPECT_EQ(groupPage->contentsList()->names(), std::vector<std::string>{"panda_finger_joint1"});
    EXPECT_EQ(groupPage->groupParentField()->text(), "arm");

    // One old member, a new movable joint, a fixed joint and a link. All four become elements of
    // the group, but joint 7 alone gets a value in the states.
    groupPage->contentsList()->setNames({"panda_finger_joint1", "panda_joint7", "panda_joint8", "panda_link1"});
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Modify Group Contents");
    EXPECT_EQ(hand->elements().size(), 4u);
    for (const urdf::GroupState* state : {open, closed}) {
        const std::map<const urdf::Joint*, double> values = state->values();
        EXPECT_EQ(values.count(joint7), 1u) << state->name();
        EXPECT_EQ(values.count(fixedJoint), 0u) << state->name();
    }
    EXPECT_EQ(open->value(finger), 15.0) << "a joint that was a member already keeps its value";
    // The finger was in the group before, so the edit does not fill it in where a state lacked it.
    EXPECT_EQ(closed->values().count(finger), 0u);

    groupPage->contentsList()->setNames({"panda_finger_joint1"});
    EXPECT_EQ(hand->elements().size(), 1u);
    EXPECT_EQ(open->values().count(joint7), 1u) << "removing a joint keeps the states' values";

    // The first undo brings back the four elements, the second the single finger, and with it the
    // zeros for joint 7 leave both states.
    stack().undo();
    stack().undo();
    EXPECT_EQ(hand->elements().size(), 1u);
    EXPECT_TRUE(open->values().count(joint7) == 0 && closed->values().empty());
}

TEST_F(GroupWidgetTest, twoSelectedGroupsGetTheSameContentsInOneStep)
{
    auto* hand = named<urdf::Group>("hand");
    auto* arm = named<urdf::Group>("arm");
    select({hand, arm});
    auto* groupPage = page<GroupWidget>();
    ASSERT_NE(groupPage, nullptr);
    groupPage->contentsList()->setNames({"panda_finger_joint1", "panda_finger_joint2"});
    ASSERT_EQ(stack().count(), 1);
    // The names replace the contents rather than add to them: arm goes from 7 elements to 2, and
    // one undo restores the 7.
    EXPECT_EQ(hand->elements(), arm->elements());
    EXPECT_EQ(arm->elements().size(), 2u);
    stack().undo();
    EXPECT_EQ(arm->elements().size(), 7u);
}

TEST_F(GroupWidgetTest, groupParentMovesAndRefusals)
{
    auto* hand = named<urdf::Group>("hand");
    auto* arm = named<urdf::Group>("arm");
    ASSERT_EQ(hand->parentGroup(), arm);
    select({hand});
    auto* groupPage = page<GroupWidget>();
    ASSERT_NE(groupPage, nullptr);
    ElementSelector* field = groupPage->groupParentField();

    // The group's own name would make it its own parent, and "arm" is the parent it has already.
    // Neither may leave a step on the stack.
    for (const char* unchanged : {"hand", "arm"}) {
        field->setText(unchanged);
        field->confirmCurrentText();
        EXPECT_EQ(stack().count(), 0) << unchanged;
        EXPECT_EQ(hand->parentGroup(), arm) << unchanged;
    }

    // An empty text, once confirmed, means no parent group; the group's root element then hangs
    // directly below the world.
    field->clear();
    field->confirmCurrentText();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Change Group Parent");
    EXPECT_EQ(hand->parentGroup(), nullptr);
    EXPECT_EQ(hand->rootElement()->parent(), &world());
    stack().undo();
    EXPECT_EQ(hand->parentGroup(), arm);
}

TEST_F(GroupWidgetTest, presetGroupEditsChangeNothing)
{
    // The preset is a local that was never added to the document, so the page is built by hand
    // instead of being reached through a selection.
    urdf::PresetGroup preset("preset");
    GroupWidget groupPage;
    groupPage.setDocument(document.get());
    groupPage.setElement(&preset);
    groupPage.contentsList()->setNames({"panda_joint2"});
    EXPECT_EQ(stack().count(), 0);
    EXPECT_TRUE(preset.elements().empty());
    // Makes the page drop its pointer to the preset while both locals are still alive.
    groupPage.setElement(nullptr);
}

} // namespace
} // namespace editor::testing
