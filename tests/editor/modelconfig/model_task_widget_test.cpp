/*
 * Loads task records into the form, reads them back with props() and compares the two, so that
 * merely showing a record does not alter it. The fixture offers the form two robots and one
 * station; a uuid outside these acts as a reference to nothing. The later tests edit single fields
 * and check which edits read back as a value, which as unset, and which leave the loaded value in
 * place.
 */
#include "editor/cell/description_worlds.h"
#include "support/qt_application.h"

#include "modelconfig/model_task_widget.h"
#include "widgets/element_selector.h"
#include "widgets/json_editor.h"

#include <boost/json/parse.hpp>

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

constexpr tamsor::Uuid taskTestRobotA = tamsor::parseUuid("11111111-1111-4111-8111-111111111111");
constexpr tamsor::Uuid taskTestRobotB = tamsor::parseUuid("22222222-2222-4222-8222-222222222222");
constexpr tamsor::Uuid taskTestStation = tamsor::parseUuid("33333333-3333-4333-8333-333333333333");
constexpr tamsor::Uuid taskTestGone = tamsor::parseUuid("44444444-4444-4444-8444-444444444444");

class ModelTaskWidgetTest : public ::testing::Test
{
protected:
    // The comma expression calls qtApplication() before anything else, because Qt needs an
    // application object before a widget is built. form takes the world of project, so project has
    // to stay declared before it: members are built in declaration order and destroyed in reverse.
    ModelTaskWidgetTest() : project((rw::test::qtApplication(), urdf::testing::pandaCell())), form(project->world())
    {
        tamsor::RobotProps named;
        named.uuid = taskTestRobotA;
        named.name = "<Arm>";
        tamsor::RobotProps unnamed;
        unnamed.uuid = taskTestRobotB;
        tamsor::WorkStationProps station;
        station.uuid = taskTestStation;
        form.setRobots({named, unnamed});
        form.setStations({station});
    }

    std::unique_ptr<urdf::Project> project;
    ModelTaskWidget form;
};

TEST_F(ModelTaskWidgetTest, recordsReadBackUnchanged)
{
    tamsor::TaskProps full;
    full.uuid = tamsor::parseUuid("55555555-5555-4555-8555-555555555555");
    full.name = "Weld <all>";
    full.defaultGenerator = "my_post/custom";
    full.robotUuid = taskTestRobotB;
    full.stationUuid = taskTestStation;
    full.controlledJointsGroup = "arm";
    full.uncontrolledJointsGroup = "hand";
    full.generator = boost::json::parse(R"({"program": "main", "speed": 12.5})").as_object();
    tamsor::TaskProps dangling;
    dangling.uuid = taskTestGone;
    dangling.robotUuid = taskTestGone;
    dangling.stationUuid = taskTestGone;
    dangling.controlledJointsGroup = "no_such_group";
    dangling.generator = boost::json::object(); // set, but empty
    tamsor::TaskProps listed;
    listed.defaultGenerator = "kestrune/kuka_krl";
    // One form takes the four records in turn, so a value left over from an earlier record would
    // show up in a later one. The default record comes last and has to clear what the others set.
    for (const tamsor::TaskProps& record : {full, dangling, listed, tamsor::TaskProps()}) {
        form.setProps(record);
        EXPECT_EQ(form.props(), record) << record.name;
    }
    form.setProps(dangling);
    EXPECT_EQ(form.robot()->currentText(), QStringLiteral("(missing: 44444444-4444-4444-8444-444444444444)"));
    EXPECT_FALSE(form.isValid()) << "the controlled group names no group";
}

TEST_F(ModelTaskWidgetTest, choicesListTheRecordsAndReadBackAsEdited)
{
    // Three entries are the "(No robot)" entry plus the two robots. The robot without a name is
    // second in the list and so is shown as "Robot 2".
    ASSERT_EQ(form.robot()->count(), 3);
    EXPECT_EQ(form.robot()->itemText(0), QStringLiteral("(No robot)"));
    EXPECT_EQ(form.robot()->itemText(1), QStringLiteral("<Arm>"));
    EXPECT_EQ(form.robot()->itemText(2), QStringLiteral("Robot 2"));

    tamsor::TaskProps record;
    record.robotUuid = taskTestRobotA;
    record.generator = boost::json::parse(R"({"a": 1})").as_object();
    // Another entry is selected before loading, so that setProps() has to reset the box for the
    // unset id.
    form.defaultGenerator()->setCurrentIndex(3);
    form.setProps(record);
    EXPECT_FALSE(form.props().defaultGenerator.has_value()) << "an unset generator id shows the default entry";

    form.robot()->setCurrentIndex(0);
    form.station()->setCurrentIndex(1);
    form.controlledJointsGroup()->setText(QStringLiteral("arm_and_hand"));
    form.uncontrolledJointsGroup()->setText(QStringLiteral("panda_link1")); // not a group
    form.defaultGenerator()->setEditText(QStringLiteral("my_post/custom"));
    form.generator()->setPlainText(QStringLiteral("{ }"));
    const tamsor::TaskProps read = form.props();
    EXPECT_FALSE(read.robotUuid.has_value());
    EXPECT_EQ(read.stationUuid, taskTestStation);
    EXPECT_EQ(read.controlledJointsGroup, std::optional<std::string>("arm_and_hand"));
    // A typed name that is no group reads back as unset, whereas the loaded "no_such_group" in the
    // test above is returned as it was.
    EXPECT_FALSE(read.uncontrolledJointsGroup.has_value());
    EXPECT_EQ(read.defaultGenerator, std::optional<std::string>("my_post/custom"));
    // The loaded empty object above stays set; here the text was edited to an empty object, which
    // counts as removing the generator.
    EXPECT_FALSE(read.generator.has_value()) << "an emptied object unsets the generator";
}

TEST_F(ModelTaskWidgetTest, generatorTextThatIsNoObjectIsNotTakenOver)
{
    tamsor::TaskProps record;
    record.generator = boost::json::parse(R"({"a": 1})").as_object();
    QSignalSpy changes(&form, &ModelForm::changed);
    form.setProps(record);
    EXPECT_EQ(changes.size(), 1);
    // isHidden() is used because the form is not shown: isVisible() would be false for the label
    // either way.
    EXPECT_TRUE(form.generatorWarning()->isHidden());
    // "[1]" and "3" are valid JSON but no objects; the other two do not parse. In each case
    // props() keeps returning the loaded {"a": 1}.
    for (const char* text : {"[1]", "3", "{\"a\": 2,}", "{"}) {
        form.generator()->setPlainText(QString::fromLatin1(text));
        EXPECT_FALSE(form.generatorWarning()->isHidden()) << text;
        EXPECT_EQ(form.props().generator, record.generator) << text;
    }
    form.generator()->setPlainText(QStringLiteral(R"({"b": true})"));
    EXPECT_TRUE(form.generatorWarning()->isHidden());
    EXPECT_EQ(form.props().generator, boost::json::parse(R"({"b": true})").as_object());
}

} // namespace
} // namespace editor::testing
