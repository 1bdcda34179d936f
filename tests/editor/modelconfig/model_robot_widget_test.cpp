/*
 * Loads robot records into the robot form, edits fields and compares the record that comes back.
 * The list from setRobots fills the positioner choices, setProps shows one record, and props
 * combines the fields into a record again. The tests cover lossless reading in every display unit,
 * positioner loops, defaults that depend on the kinematics type, the free joint from typed text up
 * to the solver, and spelling suggestions for generator keys. Most of them use a form that is
 * never shown.
 */
#include "editor/cell/description_worlds.h"
#include "editor/properties/panda_page_fixture.h"
#include "support/qt_application.h"

#include "modelconfig/model_robot_widget.h"
#include "widgets/element_selector.h"
#include "widgets/json_editor.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "kinematics/robot_kinematics.h"
#include "models/urdf_list_filter_model.h"

#include <boost/json/parse.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numbers>

namespace editor::testing {
namespace {

constexpr tamsor::Uuid robotTestA = tamsor::parseUuid("a0000000-0000-4000-8000-00000000000a");
constexpr tamsor::Uuid robotTestB = tamsor::parseUuid("b0000000-0000-4000-8000-00000000000b");
constexpr tamsor::Uuid robotTestC = tamsor::parseUuid("c0000000-0000-4000-8000-00000000000c");
// No robot in chain() has this UUID, so a reference to it always dangles.
constexpr tamsor::Uuid robotTestGone = tamsor::parseUuid("44444444-4444-4444-8444-444444444444");

class ModelRobotWidgetTest : public ::testing::Test
{
protected:
    ModelRobotWidgetTest() : project((rw::test::qtApplication(), urdf::testing::pandaCell())) {}

    // A positioned by B, B by C; B unnamed.
    std::vector<tamsor::RobotProps> chain()
    {
        // The order matters: row 0 of the positioner box means no robot, and A, B and C follow as
        // rows 1 to 3.
        tamsor::RobotProps a;
        a.uuid = robotTestA;
        a.name = "A";
        a.positionerRobot = robotTestB;
        tamsor::RobotProps b;
        b.uuid = robotTestB;
        b.positionerRobot = robotTestC;
        tamsor::RobotProps c;
        c.uuid = robotTestC;
        c.name = "C";
        return {a, b, c};
    }

    std::unique_ptr<urdf::Project> project;
};

// Disabled rows are a property of the model's items, not of the box. This relies on the
// QStandardItemModel a QComboBox has by default; with another model the cast gives null and the
// call crashes.
bool robotTestEnabled(const QComboBox* box, int row)
{
    return qobject_cast<QStandardItemModel*>(box->model())->item(row)->isEnabled();
}

TEST_F(ModelRobotWidgetTest, recordsReadBackUnchangedInEveryDisplayUnit)
{
    tamsor::RobotProps full = chain()[0];
    full.name = "Arm <1>";
    full.make = tamsor::RobotMake::Fanuc;
    full.manipulatorGroup = "arm";
    full.flangeLink = "panda_link8";
    full.positionerGroup = "hand";
    full.freeJoint = "panda_joint3";
    full.kinematics.type = tamsor::KinematicsType::SevenDofUpperArm;
    full.kinematics.singularityThresholds.j1Distance = 12.3;
    // The comparison below is exact, so a value that was rounded for display or converted to
    // degrees and back would fail it.
    full.kinematics.singularityThresholds.j23Angle = 0.123456789;
    full.homeGroup = "arm_and_hand";
    full.homeGroupState = "default";
    full.additionallyPaddedLinks = {"panda_link7"};
    // Deliberately out of order: an untouched list must come back as it was loaded, not sorted.
    full.invalidConfigurations = {7, 2};
    full.tools.resize(2);
    full.returnHomeToChangeTools = false;
    full.generator = boost::json::parse(R"({"tool": 1, "userFrme": 2})").as_object();
    full.driver = boost::json::parse(R"({"ip": "10.0.0.1"})").as_object();
    // References and values the form may have no choice for: a robot positioned by itself under an
    // unlisted UUID, a make cast from a bare number and an unknown group. Reading the form must
    // not drop or replace them.
    tamsor::RobotProps dangling;
    dangling.uuid = robotTestGone;
    dangling.positionerRobot = robotTestGone;
    dangling.make = static_cast<tamsor::RobotMake>(77);
    dangling.manipulatorGroup = "no_such_group";
    dangling.invalidConfigurations = {9, 1};
    for (const tamsor::LengthUnit length :
         {tamsor::LengthUnit::Millimetre, tamsor::LengthUnit::Metre, tamsor::LengthUnit::Inch}) {
        for (const tamsor::AngleUnit angle : {tamsor::AngleUnit::Radian, tamsor::AngleUnit::Degree}) {
            // The units are set before the form is built and hold for one pass. Three lengths by
            // two angles with three records give 18 round trips.
            const ScopedDisplayUnits units(length, angle);
            ModelRobotWidget form(project->world());
            form.setRobots(chain());
            // One form takes the records in turn, and the last one is empty, so anything left over
            // from the record before shows up as a difference.
            for (const tamsor::RobotProps& record : {full, dangling, tamsor::RobotProps()}) {
                form.setProps(record);
                EXPECT_EQ(form.props(), record) << record.name << " in " << static_cast<int>(length);
            }
        }
    }
    ModelRobotWidget form(project->world());
    form.setRobots(chain());
    form.setProps(dangling);
    // The box shows the missing UUID instead of falling back to no robot, so the user can see what
    // the record refers to.
    EXPECT_EQ(form.positioningRobot()->currentText(),
              QStringLiteral("(missing: 44444444-4444-4444-8444-444444444444)"));
    EXPECT_FALSE(form.isValid());
}

TEST_F(ModelRobotWidgetTest, positioningChainDisablesLoops)
{
    ModelRobotWidget form(project->world());
    form.setRobots(chain());
    QComboBox* box = form.positioningRobot();
    // One row for no robot and three for the chain. B has no name and is shown by its place in the
    // list, as Robot 2.
    ASSERT_EQ(box->count(), 4);
    EXPECT_EQ(box->itemText(2), QStringLiteral("Robot 2"));
    form.setProps(chain()[2]); // C positions B, which positions A
    // Row 0 is all that remains for C. Choosing A would close the loop C, A, B, C; choosing B
    // would close C, B, C; and C cannot position itself.
    EXPECT_TRUE(robotTestEnabled(box, 0));
    EXPECT_FALSE(robotTestEnabled(box, 1));
    EXPECT_FALSE(robotTestEnabled(box, 2));
    EXPECT_FALSE(robotTestEnabled(box, 3));
    form.setRobots(chain());
    form.setProps(chain()[0]);
    // A positions no other robot, so only A itself is barred. Both A, B, C and A, C end without a
    // loop.
    EXPECT_FALSE(robotTestEnabled(box, 1));
    EXPECT_TRUE(robotTestEnabled(box, 2));
    EXPECT_TRUE(robotTestEnabled(box, 3));
    // Row 0 must read back as no value, not as a nil UUID.
    box->setCurrentIndex(0);
    EXPECT_FALSE(form.props().positionerRobot.has_value());
}

TEST_F(ModelRobotWidgetTest, kinematicsThresholdsAndConfigurations)
{
    const ScopedDisplayUnits units(tamsor::LengthUnit::Metre, tamsor::AngleUnit::Degree);
    ModelRobotWidget form(project->world());
    form.setProps(tamsor::RobotProps());
    // The record has no threshold, so the box shows the default in metres. Line by line below, the
    // default follows the kinematics type: 0.1 becomes 0.2 for the type with value 2.
    EXPECT_NEAR(form.thresholdBox(0)->value(), 0.1, 1e-12);
    form.robotKinematics()->setCurrentIndex(form.robotKinematics()->findData(2));
    EXPECT_NEAR(form.thresholdBox(0)->value(), 0.2, 1e-12);
    EXPECT_FALSE(form.robotFreeJoint()->isEnabled());
    form.robotKinematics()->setCurrentIndex(form.robotKinematics()->findData(1));
    EXPECT_TRUE(form.robotFreeJoint()->isEnabled());
    // The check box decides whether a threshold is in the record. Threshold 0 stays unchecked, so
    // j1Distance reads as absent although its box shows a number.
    form.thresholdCheck(1)->setChecked(true);
    form.thresholdBox(1)->setValue(30);
    // The boxes count from 1 and the record from 0. Checking 8 and then 3 gives {2, 7}: ticked
    // boxes are read in ascending order, not in the order of the clicks.
    form.invalidConfiguration(8)->setChecked(true);
    form.invalidConfiguration(3)->setChecked(true);
    const tamsor::RobotProps read = form.props();
    EXPECT_EQ(read.kinematics.type, tamsor::KinematicsType::SevenDofUpperArm);
    EXPECT_FALSE(read.kinematics.singularityThresholds.j1Distance.has_value());
    // The box shows degrees and the record holds radians: 30 * pi / 180 is about 0.5236.
    EXPECT_NEAR(read.kinematics.singularityThresholds.j23Angle.value_or(0), 30 * std::numbers::pi / 180, 1e-12);
    EXPECT_EQ(read.invalidConfigurations, (std::vector<int>{2, 7}));
}

// The model file names the free joint of a seven-axis arm as a joint, and the solver factory
// looks it up as one: the field offers the manipulator group's moving joints that follow no
// other, keeps a joint typed into it, and what it keeps builds the solver.
// The seven-axis solver has nothing to work with until a free joint is chosen, yet the record is
// saved without one, as it is without every field but the manipulator and the flange. So the field
// is never marked required (which Save would then contradict) and the form stays valid: it says
// what needs the joint, and the cell's problems tell while the robot has no inverse kinematics.
// Before, the field said "This item is required." and Save took it empty.
TEST_F(ModelRobotWidgetTest, theFreeJointIsNeverRequiredButSaysWhatNeedsIt)
{
    ModelRobotWidget form(project->world());
    tamsor::RobotProps robot;
    robot.uuid = robotTestA;
    robot.manipulatorGroup = "arm";
    robot.flangeLink = "panda_link8";
    // The seven-axis type comes first and last, so the hint, the tooltip and the enabled state are
    // tested both when the need ends and when it returns.
    for (const auto& [type, needed] : {std::pair{tamsor::KinematicsType::SevenDofUpperArm, true},
                                       std::pair{tamsor::KinematicsType::SixDofSphericalWrist, false},
                                       std::pair{tamsor::KinematicsType::UniversalRobot, false},
                                       std::pair{tamsor::KinematicsType::SevenDofUpperArm, true}}) {
        robot.kinematics.type = type;
        form.setProps(robot);
        ElementSelector* field = form.robotFreeJoint();
        EXPECT_EQ(field->isEnabled(), needed) << int(type);
        EXPECT_EQ(field->placeholderText(), needed ? "Needed for inverse kinematics" : "Search") << int(type);
        EXPECT_EQ(field->toolTip().contains(QStringLiteral("inverse kinematics")), needed) << int(type);
        EXPECT_TRUE(field->isValid()) << int(type);
        EXPECT_TRUE(form.isValid()) << int(type);
        EXPECT_FALSE(form.props().freeJoint.has_value()) << int(type);
    }
    // A name that is no joint of the arm is still wrong, as in every element field.
    form.robotFreeJoint()->setText(QStringLiteral("no_such_joint"));
    EXPECT_FALSE(form.isValid());
}

TEST_F(ModelRobotWidgetTest, theFreeJointIsOneOfTheManipulatorGroupsActiveJoints)
{
    urdf::World* world = project->world();
    const auto joint = [world](const char* name) { return urdf::findJointByName(world, name); };
    // A second group with one joint that moves by itself and one that mimics another. It shows
    // later that the list follows the manipulator group and leaves out mimic joints.
    auto fingers = std::make_unique<urdf::Group>("fingers");
    fingers->setElements({joint("panda_finger_joint1"), joint("panda_finger_joint2")});
    world->addChild(std::move(fingers));
    // If this joint did not mimic another, the expectation of a single offered finger joint would
    // prove nothing.
    ASSERT_TRUE(joint("panda_finger_joint2")->hasMimic());

    ModelRobotWidget form(world);
    tamsor::RobotProps robot;
    robot.uuid = robotTestA;
    robot.name = "Panda";
    robot.manipulatorGroup = "arm";
    robot.flangeLink = "panda_link8";
    robot.kinematics.type = tamsor::KinematicsType::SevenDofUpperArm;
    form.setProps(robot);
    ElementSelector* field = form.robotFreeJoint();
    // Reads the rows anew at each call, because the list changes with the manipulator group.
    const auto offered = [field] {
        QStringList names;
        for (int row = 0; row < field->listModel()->rowCount(); ++row)
            names << field->listModel()->index(row, 0).data().toString();
        return names;
    };
    // The moving joints of the arm in order; panda_joint8 is fixed and is left out.
    EXPECT_EQ(offered(), (QStringList{"panda_joint1", "panda_joint2", "panda_joint3", "panda_joint4", "panda_joint5",
                                      "panda_joint6", "panda_joint7"}));

    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("panda_joint3"));
    // Typing does not end the edit, so the signal is sent by hand, as if the user had left the
    // field.
    emit field->editingFinished();
    EXPECT_TRUE(field->isValid());
    EXPECT_TRUE(field->styleSheet().isEmpty()) << field->styleSheet().toStdString();
    const tamsor::RobotProps read = form.props();
    EXPECT_EQ(read.freeJoint, std::optional<std::string>("panda_joint3"));

    tamsor::ModelProperties properties;
    // The record read from the form goes into the model unchanged, so the solver is built from the
    // very name that was typed.
    properties.robots.push_back(read);
    project->setModel(std::make_unique<urdf::Model>(properties));
    const urdf::Group* arm = urdf::findGroupByName(world, "arm");
    ASSERT_NE(arm, nullptr);
    // The factory finds the joint; the Panda's elbow offset is then beyond the closed form, which
    // the solver itself reports.
    try {
        createRobotKinematics(*project->model(), *arm);
        ADD_FAILURE() << "the solver accepted the Panda";
    } catch (const std::runtime_error& e) {
        // The start of the message matters: a runtime_error with another text, such as a failed
        // lookup of the joint, must not pass for the expected refusal.
        EXPECT_THAT(e.what(), ::testing::StartsWith("The seven-axis upper-arm solver cannot describe the arm"));
    }

    // A link, a joint of another group and a fixed joint are no free joint of this arm.
    for (const char* name : {"panda_link3", "panda_finger_joint1", "panda_joint8"}) {
        field->setText(QString::fromLatin1(name));
        EXPECT_FALSE(field->isValid()) << name;
    }
    field->setText(QStringLiteral("panda_joint3"));
    // Changing the group alone must filter the list again and check the joint already entered.
    // panda_joint3 stays in the field but is no joint of the fingers, so it becomes invalid.
    form.findChild<ElementSelector*>(QStringLiteral("robotManipulator"))->setText(QStringLiteral("fingers"));
    EXPECT_EQ(offered(), QStringList{"panda_finger_joint1"});
    EXPECT_FALSE(field->isValid());
}

TEST_F(ModelRobotWidgetTest, generatorNamesGetSuggestions)
{
    ModelRobotWidget form(project->world());
    struct SuggestionCase
    {
        int make;
        const char* text;
        QString shown; // empty: no warning
    };
    // The same misspelling warns for make 2 and not for make 0, so the known keys depend on the
    // make. Keys that are right, like tool, are not listed, and several wrong ones share one
    // message in the order of the text. The array in the last case gets the message about the
    // object, not a suggestion.
    const std::vector<SuggestionCase> cases{
        {2, R"({"tool": 1, "userFrme": 2})", QStringLiteral("Instead of userFrme<br />Did you mean userFrame?")},
        {0, R"({"tool": 1, "userFrme": 2})", QString()},
        {3, R"({"tol": 1})", QStringLiteral("Did you mean tool?")},
        {8, R"({"mdl": 1, "userprogram": 2})",
         QStringLiteral("Instead of mdl, userprogram<br />Did you mean model, userProgram?")},
        {2, "[1]", QStringLiteral("Changes will not be saved: value is not an object")}};
    for (const SuggestionCase& c : cases) {
        // The make is selected by its stored value, since its position in the box differs from it.
        form.robotMake()->setCurrentIndex(form.robotMake()->findData(c.make));
        form.generator()->setPlainText(QString::fromLatin1(c.text));
        EXPECT_EQ(form.generatorWarning()->isHidden(), c.shown.isEmpty()) << c.text;
        if (!c.shown.isEmpty()) {
            EXPECT_TRUE(form.generatorWarning()->text().contains(c.shown))
                << form.generatorWarning()->text().toStdString();
        }
    }
    EXPECT_EQ(form.robotMake()->findData(2), 5) << "FANUC sits at position 5 and is found by its value";
    // The cases before typed valid objects, but none was loaded with setProps, so none of them may
    // remain here.
    EXPECT_FALSE(form.props().generator.has_value()) << "an array is not taken over";

    tamsor::RobotProps with;
    with.generator = boost::json::parse(R"({"a": 1})").as_object();
    // A record without a generator must clear the text of the one before, and the empty text must
    // not warn then.
    form.setProps(with);
    form.setProps(tamsor::RobotProps());
    EXPECT_TRUE(form.generator()->toPlainText().isEmpty());
    EXPECT_TRUE(form.generatorWarning()->isHidden());
    EXPECT_FALSE(form.props().generator.has_value());
}

TEST(ModelRobotEditDistance, distances)
{
    // Single-character insertions, deletions and replacements are counted. From "kitten" to
    // "sitting" it takes three: k to s, e to i, and a g at the end; an empty word costs the length
    // of the other.
    const std::vector<std::tuple<std::string, std::string, std::size_t>> cases{
        {"abc", "abd", 1}, {"a", "b", 1}, {"", "tool", 4}, {"tool", "tool", 0}, {"kitten", "sitting", 3}};
    for (const auto& [a, b, distance] : cases)
        EXPECT_EQ(editDistance(a, b), distance) << a << " / " << b;
}

} // namespace
} // namespace editor::testing
