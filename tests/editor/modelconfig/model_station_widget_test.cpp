/*
 * Loads work station records into the station form, edits the fields and compares the record that
 * comes back. The fixture first gives the form its robots and stations, which fill two choice
 * boxes, and each test then shows a record with setProps and reads it with props. Loaded values
 * come back even when they refer to nothing, while typed values are subject to rules: unknown
 * names are dropped, pairs must be complete, and choosing another station overrides a settings
 * name.
 */
#include "editor/cell/description_worlds.h"
#include "support/qt_application.h"

#include "modelconfig/model_station_widget.h"
#include "widgets/element_selector.h"
#include "widgets/json_editor.h"

#include <boost/json/parse.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

constexpr tamsor::Uuid stationTestRobot = tamsor::parseUuid("11111111-1111-4111-8111-111111111111");
constexpr tamsor::Uuid stationTestFirst = tamsor::parseUuid("66666666-6666-4666-8666-666666666666");
constexpr tamsor::Uuid stationTestSecond = tamsor::parseUuid("77777777-7777-4777-8777-777777777777");
// Neither the robot list nor the station list contains this UUID.
constexpr tamsor::Uuid stationTestGone = tamsor::parseUuid("44444444-4444-4444-8444-444444444444");

class ModelStationWidgetTest : public ::testing::Test
{
protected:
    ModelStationWidgetTest() : project((rw::test::qtApplication(), urdf::testing::pandaCell())), form(project->world())
    {
        // Left without a name, so that the box has to show it by its position as Robot 1.
        tamsor::RobotProps unnamed;
        unnamed.uuid = stationTestRobot;
        form.setRobots({unnamed});
        tamsor::WorkStationProps other;
        other.uuid = stationTestSecond;
        other.name = "Table <2>";
        first.uuid = stationTestFirst;
        first.name = "Turntable";
        first.tcpLink = "panda_link0";
        form.setStations({first, other});
    }

    std::unique_ptr<urdf::Project> project;
    ModelStationWidget form;
    // Declared after the form but filled in the constructor body, which runs once all members
    // exist.
    tamsor::WorkStationProps first;
};

TEST_F(ModelStationWidgetTest, recordsReadBackUnchanged)
{
    tamsor::WorkStationProps full = first;
    full.isDefault = true;
    full.positionerGroup = "arm";
    full.positionerRobot = stationTestRobot;
    full.activeGroup = "hand";
    // Group and state form one value in the record, though the form edits them in two fields.
    full.activeState = tamsor::GroupStateProps{"arm_and_hand", "default"};
    full.custom = true;
    full.customPositionerJoints = {"panda_joint1"};
    full.discretePositionerJoints = {{"panda_joint2", {0.5, 1.0}}};
    full.sameSettingsTypeAs = stationTestSecond;
    full.generator = boost::json::parse(R"({"frame": 3})").as_object();
    tamsor::WorkStationProps dangling = first;
    dangling.positionerRobot = stationTestGone;
    dangling.sameSettingsTypeAs = stationTestGone;
    dangling.tcpLink = "no_such_link";
    // A loaded pair with an empty state must survive, although a group typed without a state gives
    // no pair.
    dangling.activeState = tamsor::GroupStateProps{"arm", ""};
    // An empty object is not the same as no generator, and the loaded record has to keep that
    // difference.
    dangling.generator = boost::json::object();
    tamsor::WorkStationProps named = first;
    // This record sets only the name, because a reference to another station would take its place.
    named.settingsTypeName = "Positioner <A>";
    for (const tamsor::WorkStationProps& record : {full, dangling, named, tamsor::WorkStationProps()}) {
        form.setProps(record);
        EXPECT_EQ(form.props(), record) << record.name;
    }
    form.setProps(dangling);
    EXPECT_EQ(form.sameStation()->currentText(), QStringLiteral("(missing: 44444444-4444-4444-8444-444444444444)"));
    EXPECT_EQ(form.positionerRobot()->currentText(), QStringLiteral("(missing: 44444444-4444-4444-8444-444444444444)"));
    // Being invalid does not stop the form from returning the record, as the comparison above
    // showed.
    EXPECT_FALSE(form.isValid()) << "the TCP link names no link";
}

TEST_F(ModelStationWidgetTest, choicesAndPresenceRules)
{
    form.setProps(first);
    EXPECT_EQ(form.positionerRobot()->itemText(1), QStringLiteral("Robot 1"));
    // One row for no station and one for the other station.
    ASSERT_EQ(form.sameStation()->count(), 2) << "a station is not offered to itself";
    EXPECT_EQ(form.sameStation()->itemText(1), QStringLiteral("Table <2>"));

    form.settingsName()->setText(QStringLiteral("typed"));
    // Choosing a station disables the typed name and keeps it out of the record, but the text
    // stays in the field and counts again once row 0 is chosen.
    form.sameStation()->setCurrentIndex(1);
    EXPECT_FALSE(form.settingsName()->isEnabled());
    form.activeStateGroup()->setText(QStringLiteral("arm_and_hand"));
    // No group has this name, so positionerGroup reads as absent.
    form.group()->setText(QStringLiteral("nothing"));
    tamsor::WorkStationProps read = form.props();
    EXPECT_EQ(read.sameSettingsTypeAs, stationTestSecond);
    EXPECT_FALSE(read.settingsTypeName.has_value());
    EXPECT_FALSE(read.activeState.has_value()) << "a state group without state is no pair";
    EXPECT_FALSE(read.positionerGroup.has_value());

    form.sameStation()->setCurrentIndex(0);
    EXPECT_TRUE(form.settingsName()->isEnabled());
    // The state completes the group typed earlier, so the pair now appears in the record.
    form.activeStateState()->setText(QStringLiteral("default"));
    form.positionerRobot()->setCurrentIndex(1);
    form.tcp()->setText(QStringLiteral("panda_link9"));
    read = form.props();
    EXPECT_EQ(read.settingsTypeName, std::optional<std::string>("typed"));
    EXPECT_FALSE(read.sameSettingsTypeAs.has_value());
    EXPECT_EQ(read.activeState, (tamsor::GroupStateProps{"arm_and_hand", "default"}));
    EXPECT_EQ(read.positionerRobot, stationTestRobot);
    // The unknown link typed above reads as empty; the form does not fall back to panda_link0 from
    // the loaded record.
    EXPECT_EQ(read.tcpLink, "");
    form.positionerRobot()->setCurrentIndex(0);
    EXPECT_FALSE(form.props().positionerRobot.has_value());
}

TEST_F(ModelStationWidgetTest, generatorThatIsNoObjectKeepsTheLoadedOne)
{
    tamsor::WorkStationProps record = first;
    record.generator = boost::json::parse(R"({"a": 1})").as_object();
    form.setProps(record);
    // No text, an array and a number: each one warns, and each time the loaded object comes back.
    for (const char* text : {"", "[]", "7"}) {
        form.generator()->setPlainText(QString::fromLatin1(text));
        EXPECT_FALSE(form.generatorWarning()->isHidden()) << text;
        EXPECT_EQ(form.props().generator, record.generator) << text;
    }
    form.generator()->setPlainText(QStringLiteral("{}"));
    EXPECT_TRUE(form.generatorWarning()->isHidden());
    // A typed empty object removes the generator, whereas an empty object that was loaded and left
    // alone is kept.
    EXPECT_FALSE(form.props().generator.has_value());
}

} // namespace
} // namespace editor::testing
