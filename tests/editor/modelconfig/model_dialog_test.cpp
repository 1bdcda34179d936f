/*
 * Drives the model configuration dialog through its tree, form pages and buttons, and compares
 * what it collects with the record in the project. The fixture fills a Panda cell's
 * ModelProperties before a test opens a ModelDialog on it. Selecting a tree item shows the page
 * for its kind, and leaving the item or submitting reads the form back into the dialog's own
 * record. Tests therefore select an item first and only then look up fields by object name on the
 * current page. Those that send keys also need the dialog shown and active.
 */
#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/world.h"
#include "icons/icons.h"
#include "modelconfig/model_dialog.h"
#include "modelconfig/model_general_page.h"
#include "models/urdf_list_filter_model.h"
#include "modelconfig/model_robot_widget.h"
#include "modelconfig/model_tool_widget.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"
#include "widgets/numeric_list_editor.h"

#include <boost/json/parse.hpp>

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

// Holds a project whose record mixes complete, unnamed and dangling entries, so a round trip
// through the dialog shows whether any of them is dropped or altered.
class ModelDialogTest : public ::testing::Test
{
protected:
    // The comma expression creates the application before the project is built. The record is then
    // filled through a reference, so the values land in the project itself.
    ModelDialogTest() : project((rw::test::qtApplication(), urdf::testing::pandaCell()))
    {
        tamsor::ModelProperties& record = project->model()->properties;
        tamsor::RobotProps named;
        named.uuid = tamsor::parseUuid("a0000000-0000-4000-8000-00000000000a");
        named.name = "Panda";
        named.manipulatorGroup = "arm";
        named.flangeLink = "panda_link8";
        tamsor::ToolProps tool;
        tool.uuid = tamsor::parseUuid("a1000000-0000-4000-8000-00000000000a");
        tool.name = "Gripper";
        tool.tcpLink = "panda_hand";
        named.tools = {tool};
        // Left without a name, so the tree has to make up a label while the collected name stays
        // empty.
        tamsor::RobotProps unnamed;
        unnamed.uuid = tamsor::parseUuid("b0000000-0000-4000-8000-00000000000b");
        unnamed.manipulatorGroup = "hand";
        record.robots = {named, unnamed};
        tamsor::WorkStationProps station;
        station.uuid = tamsor::parseUuid("c0000000-0000-4000-8000-00000000000c");
        station.tcpLink = "panda_link0";
        station.positionerGroup = "arm_and_hand";
        station.name = "Table";
        record.stations = {station};
        tamsor::TaskProps task;
        task.uuid = tamsor::parseUuid("d0000000-0000-4000-8000-00000000000d");
        task.robotUuid = named.uuid;
        // This id matches no station in the record, whose only one starts with c0000000. The
        // dialog has to hand the reference back as it was.
        task.stationUuid = tamsor::parseUuid("44444444-4444-4444-8444-444444444444");
        record.tasks = {task};
        record.vision = {
            tamsor::VisionSensorProps{tamsor::parseUuid("e0000000-0000-4000-8000-00000000000e"), "cam", "panda_hand"}};
        record.referenceLinks = {{"hand", "panda_hand"}, {"gone", "no_such_link"}};
        // Members the record has no field for must also survive being loaded and collected.
        record.unknownMembers = boost::json::parse(R"({"extra": {"x": 1}})").as_object();
        record.jointNames = {{"panda_joint1", "J1"}};
    }

    // The record as the dialog collects it: robot names keyed by manipulator group added.
    tamsor::ModelProperties expectedRecord()
    {
        // Starts from a copy of the project's current record, so changes a test made to the
        // project earlier are included.
        tamsor::ModelProperties expected = project->model()->properties;
        expected.robotNames["arm"] = "Panda";
        // The unnamed robot adds an empty string, not the label "Robot 2" that the tree shows for
        // it.
        expected.robotNames["hand"] = "";
        // A work station adds its name as well, under its positionerGroup.
        expected.robotNames["arm_and_hand"] = "Table";
        return expected;
    }

    // The children are the robots in record order, and a robot's own children are its tools:
    // child(0)->child(0) is the Gripper of the Panda.
    QTreeWidgetItem* robotsNode(ModelDialog& dialog) { return dialog.groupNode(ModelConfigType::Robots); }

    // Keeps the window geometry that a dialog stores apart from the user's real settings. It is
    // declared before the project, so it is also destroyed after it.
    IsolatedSettings settings;
    std::unique_ptr<urdf::Project> project;
};

TEST_F(ModelDialogTest, loadedRecordIsCollectedUnchanged)
{
    ModelDialog dialog(*project);
    ASSERT_EQ(dialog.tree()->topLevelItemCount(), 6);
    ASSERT_EQ(robotsNode(dialog)->childCount(), 2);
    EXPECT_EQ(robotsNode(dialog)->child(0)->text(0), QStringLiteral("Panda"));
    // The made-up label counts from one, so the robot at index 1 is "Robot 2".
    EXPECT_EQ(robotsNode(dialog)->child(1)->text(0), QStringLiteral("Robot 2"));
    EXPECT_EQ(robotsNode(dialog)->child(0)->child(0)->text(0), QStringLiteral("Gripper"));
    // Compared before anything is selected, so a difference here would come from loading alone and
    // not from a form.
    EXPECT_EQ(dialog.modelProperties(), expectedRecord());

    // Visiting every item reads each form back; nothing changes.
    for (QTreeWidgetItem* item :
         {robotsNode(dialog)->child(0), robotsNode(dialog)->child(0)->child(0), robotsNode(dialog)->child(1),
          dialog.groupNode(ModelConfigType::WorkStations)->child(0),
          dialog.groupNode(ModelConfigType::Tasks)->child(0)})
        dialog.tree()->setCurrentItem(item);
    // Moving on to General makes the dialog leave the task's form too, which was the last one
    // visited.
    dialog.tree()->setCurrentItem(dialog.groupNode(ModelConfigType::General));
    EXPECT_EQ(dialog.modelProperties(), expectedRecord());
}

TEST_F(ModelDialogTest, addRemoveAndNames)
{
    ModelDialog dialog(*project);
    dialog.tree()->setCurrentItem(robotsNode(dialog));
    EXPECT_TRUE(dialog.addButton()->isEnabled());
    EXPECT_EQ(dialog.addButton()->text(), QStringLiteral("Add Robot"));
    // A group that holds a list has no form of its own; page 7 shows the help text for it.
    EXPECT_EQ(dialog.pages()->currentIndex(), 7);
    EXPECT_TRUE(dialog.helpLabel()->text().contains(QStringLiteral("<h2>Robots</h2>")));
    // Adding also selects the new item. That switches to the robot page and changes what the same
    // button adds, from a robot to a tool of this robot.
    dialog.addButton()->click();
    ASSERT_EQ(robotsNode(dialog)->childCount(), 3);
    QTreeWidgetItem* added = robotsNode(dialog)->child(2);
    EXPECT_EQ(dialog.tree()->currentItem(), added);
    EXPECT_EQ(added->text(0), QStringLiteral("Robot 3"));
    EXPECT_EQ(dialog.pages()->currentIndex(), 1);
    EXPECT_EQ(dialog.addButton()->text(), QStringLiteral("Add Tool"));
    EXPECT_TRUE(dialog.removeButton()->isEnabled());

    auto* robotForm = qobject_cast<ModelRobotWidget*>(dialog.pages()->currentWidget());
    ASSERT_NE(robotForm, nullptr);
    // The angle brackets show that the name is kept literally and not taken for markup. The tree
    // label follows the field at once, before the form is left.
    robotForm->findChild<QLineEdit*>(QStringLiteral("name"))->setText(QStringLiteral("<New>"));
    EXPECT_EQ(added->text(0), QStringLiteral("<New>"));
    dialog.addButton()->click(); // a tool for the new robot
    ASSERT_EQ(added->childCount(), 1);
    EXPECT_EQ(added->child(0)->text(0), QStringLiteral("Tool 1"));
    // Collected while the tool's form is still current; the robot's name was typed into a form
    // that has been left since.
    const tamsor::ModelProperties collected = dialog.modelProperties();
    ASSERT_EQ(collected.robots.size(), 3u);
    EXPECT_EQ(collected.robots[2].name, "<New>");
    EXPECT_EQ(collected.robots[2].tools.size(), 1u);
    EXPECT_TRUE(collected.robots[2].tools[0].createWireLink);
    // A default RobotProps carries the default id, so a difference means the new robot was given
    // one of its own.
    EXPECT_NE(collected.robots[2].uuid, tamsor::RobotProps().uuid);

    // Three robots become two. Index 0 is afterwards the unnamed robot, which never had tools, so
    // a leftover Gripper would show up in its count.
    dialog.tree()->setCurrentItem(robotsNode(dialog)->child(0));
    dialog.removeButton()->click();
    EXPECT_EQ(robotsNode(dialog)->childCount(), 2);
    EXPECT_EQ(dialog.modelProperties().robots[0].tools.size(), 0u) << "the tools went with their robot";

    // These groups take no child items: Add stays disabled, and each has a page of its own instead
    // of the shared help page.
    for (const auto& [type, page] :
         std::vector<std::pair<ModelConfigType, int>>{{ModelConfigType::General, 0},
                                                      {ModelConfigType::CustomProperties, 5},
                                                      {ModelConfigType::ReferenceLinks, 6}}) {
        dialog.tree()->setCurrentItem(dialog.groupNode(type));
        EXPECT_FALSE(dialog.addButton()->isEnabled());
        EXPECT_EQ(dialog.pages()->currentIndex(), page);
    }
}

TEST_F(ModelDialogTest, submitReadsBackTheCurrentFormAndKeepsGeometry)
{
    {
        // The scope destroys the first dialog before the settings are read and a second one is
        // opened.
        ModelDialog dialog(*project);
        dialog.tree()->setCurrentItem(robotsNode(dialog)->child(0)->child(0));
        auto* toolForm = qobject_cast<ModelToolWidget*>(dialog.pages()->currentWidget());
        ASSERT_NE(toolForm, nullptr);
        // The tool stays selected after this change, so only the read-back in onSubmit can carry
        // it into the record.
        toolForm->createWireLink()->setChecked(false);
        dialog.resize(900, 700);
        dialog.onSubmit();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_FALSE(dialog.modelProperties().robots[0].tools[0].createWireLink);
    }
    EXPECT_FALSE(QSettings().value(QStringLiteral("ModelDialog/Geometry")).toByteArray().isEmpty());
    // Opened after the first is gone, this dialog has to take its size from the stored geometry.
    ModelDialog again(*project);
    EXPECT_EQ(again.size(), QSize(900, 700));
    EXPECT_FALSE(again.generalPage()->updatePreview()->isEnabled()) << "no view to take the preview from";
}

// Save takes a seven-axis robot without its free joint, so nothing marks that robot as incomplete
// (as an empty Flange does, the field Save also takes empty but that every robot needs): its item
// gets no warning. Before, the field read "This item is required." and the item was marked.
TEST_F(ModelDialogTest, aSevenAxisRobotWithoutAFreeJointIsSavedUnmarked)
{
    // The checks below read the warning as an icon that is not null. A theme is set first so that
    // such an icon can load; without one, its absence would prove nothing.
    tamsor::registerIconThemes();
    QIcon::setThemeName(tamsor::lightIconTheme);
    ModelDialog dialog(*project);
    QTreeWidgetItem* panda = robotsNode(dialog)->child(0);
    dialog.tree()->setCurrentItem(panda);
    auto* kinematics = dialog.pages()->currentWidget()->findChild<QComboBox*>(QStringLiteral("robotKinematics"));
    ASSERT_NE(kinematics, nullptr);
    // Looks the entry up by its data, not its row. The value 1 is what is later saved as
    // SevenDofUpperArm.
    kinematics->setCurrentIndex(kinematics->findData(1));
    auto* freeJoint = dialog.pages()->currentWidget()->findChild<ElementSelector*>(QStringLiteral("robotFreeJoint"));
    ASSERT_NE(freeJoint, nullptr);
    EXPECT_TRUE(freeJoint->isEnabled());
    EXPECT_TRUE(freeJoint->text().isEmpty());
    // The mark is judged when the form is left, so another item is selected before the icon is
    // read.
    dialog.tree()->setCurrentItem(robotsNode(dialog)->child(1));
    EXPECT_TRUE(panda->icon(0).isNull()) << "no warning on the robot without a free joint";

    dialog.tree()->setCurrentItem(panda);
    // The counterpart to the check above: an empty Flange must set the mark, which shows that the
    // missing one for the free joint is no accident of the setup.
    auto* flange = dialog.pages()->currentWidget()->findChild<ElementSelector*>(QStringLiteral("robotFlange"));
    flange->clear();
    dialog.tree()->setCurrentItem(robotsNode(dialog)->child(1));
    EXPECT_FALSE(panda->icon(0).isNull()) << "an empty Flange is marked";
    // The robot page serves whichever robot is selected, so the Panda has to be current again
    // before its Flange is filled in.
    dialog.tree()->setCurrentItem(panda);
    flange->setCurrentName("panda_link8");

    dialog.onSubmit();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Submitting reads the form back once more, and with the Flange restored the earlier mark is
    // gone.
    EXPECT_TRUE(panda->icon(0).isNull());
    const tamsor::RobotProps saved = dialog.modelProperties().robots[0];
    EXPECT_EQ(saved.kinematics.type, tamsor::KinematicsType::SevenDofUpperArm);
    // The empty field is saved as no value at all, not as an empty joint name.
    EXPECT_FALSE(saved.freeJoint.has_value());
}

// Return in a field that adds to a list adds, and is spent on that: passed on, it would also
// press Save and close the dialog. Escape first closes only the list of completions.
TEST_F(ModelDialogTest, returnInAListFieldAddsToTheListAndTheDialogStaysOpen)
{
    ModelDialog dialog(*project);
    dialog.show();
    dialog.activateWindow();
    // Focus and the completion popup depend on an active window, so the test stops here if the
    // window never becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.tree()->setCurrentItem(robotsNode(dialog)->child(0));
    auto* padded =
        dialog.pages()->currentWidget()->findChild<MultipleElementSelector*>(QStringLiteral("additionallyPadded"));
    ASSERT_NE(padded, nullptr);
    // The list widget contains a single-element field for typing; Return moves its text into the
    // list.
    auto* field = padded->findChild<ElementSelector*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("panda_link7"));
    QAbstractItemView* completions = field->elementCompleter()->popup();
    ASSERT_TRUE(completions->isVisible());
    // Sent to the popup itself, since that is where keys go while it is open. Sending it to the
    // field would test a different path.
    QTest::keyClick(completions, Qt::Key_Escape);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(padded->names(), std::vector<std::string>{"panda_link7"});
    EXPECT_TRUE(dialog.isVisible());
    // A dialog that has not been closed also reports Rejected, so this only rules out acceptance.
    // Visibility is what shows that it is still open.
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "not accepted";

    dialog.tree()->setCurrentItem(robotsNode(dialog)->child(0)->child(0));
    auto* rotations =
        dialog.pages()->currentWidget()->findChild<tamsor::NumericListEditor*>(QStringLiteral("rotations"));
    ASSERT_NE(rotations, nullptr);
    auto* value = rotations->findChild<QDoubleSpinBox*>();
    // The list may already hold values, so the check is for growth by one and not for a fixed
    // count.
    const qsizetype before = rotations->values().size();
    value->setFocus();
    value->setValue(45);
    QTest::keyClick(value, Qt::Key_Return);
    EXPECT_EQ(rotations->values().size(), before + 1);
    EXPECT_TRUE(dialog.isVisible());
    dialog.reject();
}

// Escape in an element field takes back what was typed, and Return settles the field: neither
// closes the dialog, so no robot is saved with the Flange the user was halfway through changing.
// Before, Escape then Return saved it (once with the required Flange empty). Escape in a field
// with nothing to take back is the dialog's Cancel, as everywhere.
TEST_F(ModelDialogTest, escapeTakesBackATypedElementAndReturnNeverClosesTheDialog)
{
    ModelDialog dialog(*project);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    dialog.tree()->setCurrentItem(robotsNode(dialog)->child(0));
    auto* flange = dialog.pages()->currentWidget()->findChild<ElementSelector*>(QStringLiteral("robotFlange"));
    ASSERT_NE(flange, nullptr);
    // Both rounds below expect Escape to bring back this loaded name, so the starting text has to
    // be certain.
    ASSERT_EQ(flange->text(), QStringLiteral("panda_link8"));
    flange->setFocus();
    QAbstractItemView* completions = flange->elementCompleter()->popup();
    // The first round leaves the field empty, the second leaves "panda_li". Both start from the
    // full name, which the previous round must have restored.
    for (const bool partName : {false, true}) {
        SCOPED_TRACE(partName ? "a part of a name" : "an emptied field");
        flange->selectAll();
        QTest::keyClick(flange, Qt::Key_Backspace);
        if (partName)
            QTest::keyClicks(flange, QStringLiteral("panda_li"));
        // The first Escape closes the list of completions, where one shows.
        if (completions->isVisible()) {
            // The popup takes this Escape for itself: the list closes and the dialog stays open.
            // The next one, sent to the field, is the one that takes the text back.
            QTest::keyClick(completions, Qt::Key_Escape);
            EXPECT_FALSE(completions->isVisible());
            EXPECT_TRUE(dialog.isVisible());
        }
        QTest::keyClick(flange, Qt::Key_Escape);
        EXPECT_EQ(flange->text(), QStringLiteral("panda_link8"));
        EXPECT_TRUE(dialog.isVisible());
        // By now the old name is back, so Return has nothing to settle and still must not reach
        // the dialog's default button.
        QTest::keyClick(flange, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << "not accepted";
    }
    // Typed and settled with Return: still open, and Save takes it.
    flange->selectAll();
    // The typing replaces the selected text, so the field holds just the new name.
    QTest::keyClicks(flange, QStringLiteral("panda_link7"));
    if (completions->isVisible())
        QTest::keyClick(completions, Qt::Key_Escape);
    QTest::keyClick(flange, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    // Saving is a separate call, which shows that Return kept the new name in the field without
    // accepting the dialog.
    dialog.onSubmit();
    EXPECT_EQ(dialog.modelProperties().robots[0].flangeLink, "panda_link7");

    // A fresh dialog, because the other one has been submitted. Its field has not been edited, so
    // Escape passes on to the dialog and rejects it.
    ModelDialog cancelled(*project);
    cancelled.show();
    cancelled.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&cancelled));
    cancelled.tree()->setCurrentItem(robotsNode(cancelled)->child(0));
    auto* untouched = cancelled.pages()->currentWidget()->findChild<ElementSelector*>(QStringLiteral("robotFlange"));
    untouched->setFocus();
    QTest::keyClick(untouched, Qt::Key_Escape);
    EXPECT_FALSE(cancelled.isVisible());
    EXPECT_EQ(cancelled.result(), QDialog::Rejected);
}

// A state field offers the states of the group its group field names now, in every form: the
// robot's home state, the station's active state and the tool's sensing states. Before, the
// robot's kept the states of the group it was opened with, and the others offered every state.
TEST_F(ModelDialogTest, stateFieldsOfferTheStatesOfTheGroupChosenNow)
{
    urdf::World* world = project->world();
    // The two groups get different state names, so an offered list tells which group it came from.
    // The states are added before the dialog is opened on the project.
    for (const auto& [group, state] : {std::pair{"arm", "ready"}, std::pair{"hand", "open"}}) {
        auto* owner = urdf::findGroupByName(world, group);
        ASSERT_NE(owner, nullptr);
        owner->addChild(std::make_unique<urdf::GroupState>(state));
    }
    // Gives the robot a saved home state in "arm", so its form opens with a group already chosen
    // and must still follow a later change.
    project->model()->properties.robots[0].homeGroup = "arm";
    project->model()->properties.robots[0].homeGroupState = "ready";
    ModelDialog dialog(*project);
    // Reads the names from the field's own list model, which is what it offers, whatever text it
    // holds.
    const auto offered = [](const ElementSelector* field) {
        QStringList names;
        for (int row = 0; row < field->listModel()->rowCount(); ++row)
            names << field->listModel()->index(row, 0).data().toString();
        return names;
    };
    // Lists, for each form, the tree item that opens it, the object name of its group field and
    // those of the state fields that depend on it. The tool has two such fields sharing one group.
    const struct
    {
        QTreeWidgetItem* item;
        const char* group;
        std::vector<const char*> states;
    } forms[] = {
        {robotsNode(dialog)->child(0), "homeStateGroup", {"homeStateState"}},
        {dialog.groupNode(ModelConfigType::WorkStations)->child(0), "activeStateGroup", {"activeStateState"}},
        {robotsNode(dialog)->child(0)->child(0), "senseStateGroup", {"onState", "offState"}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.group);
        dialog.tree()->setCurrentItem(form.item);
        QWidget* page = dialog.pages()->currentWidget();
        auto* group = page->findChild<ElementSelector*>(QLatin1String(form.group));
        ASSERT_NE(group, nullptr);
        for (const char* name : form.states) {
            auto* state = page->findChild<ElementSelector*>(QLatin1String(name));
            ASSERT_NE(state, nullptr);
            // The group is changed once through setCurrentName and then through setText, so the
            // offered states have to follow both ways of setting it.
            group->setCurrentName("arm");
            EXPECT_EQ(offered(state), QStringList{"ready"}) << name;
            group->setText(QStringLiteral("hand"));
            EXPECT_EQ(offered(state), QStringList{"open"}) << name;
            // "ready" exists, but in "arm", while the group field now says "hand". Validity has to
            // be judged against the chosen group alone.
            state->setText(QStringLiteral("ready"));
            EXPECT_FALSE(state->isValid()) << "a state of another group";
            // An unknown group must give an empty list and not fall back to the states of other
            // groups.
            group->setText(QStringLiteral("no such group"));
            EXPECT_TRUE(offered(state).isEmpty()) << name;
        }
    }
}

} // namespace
} // namespace editor::testing
