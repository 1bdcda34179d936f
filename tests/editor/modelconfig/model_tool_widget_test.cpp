/*
 * Checks that tool records pass through the form unchanged whatever display units are in use, and
 * that edits made in display units come back in stored units. A shared helper builds a record with
 * a value in almost every field, which the tests load as a starting point. Each test builds its
 * own form from the cell in the fixture, after setting the display units where they matter.
 */
#include "editor/cell/description_worlds.h"
#include "editor/properties/panda_page_fixture.h"
#include "support/qt_application.h"

#include "modelconfig/model_tool_widget.h"
#include "widgets/element_selector.h"
#include "widgets/json_editor.h"

#include <boost/json/parse.hpp>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

class ModelToolWidgetTest : public ::testing::Test
{
protected:
    ModelToolWidgetTest() : project((rw::test::qtApplication(), urdf::testing::pandaCell())) {}

    std::unique_ptr<urdf::Project> project;
};

tamsor::ToolProps toolTestFullRecord()
{
    tamsor::ToolProps tool;
    tool.uuid = tamsor::parseUuid("88888888-8888-4888-8888-888888888888");
    tool.name = "Torch <1>";
    tool.isDefault = true;
    tool.group = "hand";
    tool.tcpLink = "panda_hand";
    tool.outputTcpLink = "panda_link8";
    tool.nozzleLink = "panda_leftfinger";
    tool.zPointingIn = true;
    tool.createWireLink = false;
    tool.additionallyPaddedLinks = {"panda_link7", "panda_link6"};
    tool.touchSenseAvailable = false;
    tool.opticalTrackingAvailable = true;
    tool.referenceState = tamsor::GroupStateProps{"arm_and_hand", "default"};
    tool.planningParameters.motionMaximumPadding = 150;
    tool.planningParameters.senseSmallError = 1.234;
    // The values are matched to the fields by position, so a reordered struct changes their
    // meaning. The fifth, -3.21, is the laserCameraXOffset checked again in the edit test.
    tool.laserSensor = tamsor::LaserSensorProps{
        "panda_link8", "panda_hand", 321.987, 12.3,
        -3.21,         true,         90.0,    tamsor::SenseStateProps{"arm", "default", "default"}};
    tool.nozzleTouchSense = tamsor::NozzleTouchProps{150.0, 17.77, -2.5};
    tool.discreteRz = {0.0, 1.5707963267948966, -0.123456789};
    tool.generator = boost::json::parse(R"({"torch": "<t>", "angle": 12.5})").as_object();
    return tool;
}

TEST_F(ModelToolWidgetTest, recordsReadBackUnchangedInEveryDisplayUnit)
{
    tamsor::ToolProps dangling;
    dangling.uuid = tamsor::parseUuid("99999999-9999-4999-8999-999999999999");
    dangling.tcpLink = "no_such_link";
    // An empty group is set, unlike the unset group of the default record, and the two must stay
    // distinguishable.
    dangling.group = "";
    dangling.laserSensor = tamsor::LaserSensorProps{"gone_link", "", 0.004, 99999.5, 0.0, false, 8.0, std::nullopt};
    dangling.generator = boost::json::object();
    const std::vector<tamsor::ToolProps> records{toolTestFullRecord(), dangling, tamsor::ToolProps()};
    // Three length units by two angle units give six combinations, each with three records. The
    // dangling record names links that the cell lacks, and these names must survive too.
    for (const tamsor::LengthUnit length :
         {tamsor::LengthUnit::Millimetre, tamsor::LengthUnit::Metre, tamsor::LengthUnit::Inch}) {
        for (const tamsor::AngleUnit angle : {tamsor::AngleUnit::Radian, tamsor::AngleUnit::Degree}) {
            // The units are put in place before the form is built and last until the end of the
            // loop body, so the form lives entirely within them.
            const ScopedDisplayUnits units(length, angle);
            ModelToolWidget form(project->world());
            for (const tamsor::ToolProps& record : records) {
                form.setProps(record);
                EXPECT_EQ(form.props(), record)
                    << record.name << " in units " << static_cast<int>(length) << "/" << static_cast<int>(angle);
            }
        }
    }
}

TEST_F(ModelToolWidgetTest, newFormReadsBackTheDefaultRecord)
{
    ModelToolWidget form(project->world());
    tamsor::ToolProps expected;
    // The form has a uuid of its own, so it is copied over and the comparison covers the remaining
    // defaults.
    expected.uuid = form.uuid();
    EXPECT_EQ(form.props(), expected);
    EXPECT_TRUE(form.props().createWireLink);
    EXPECT_TRUE(form.generatorWarning()->isHidden());
    EXPECT_FALSE(form.isValid()) << "the TCP is required";
}

TEST_F(ModelToolWidgetTest, editedFieldsReadBackInStoredUnits)
{
    const ScopedDisplayUnits units(tamsor::LengthUnit::Metre, tamsor::AngleUnit::Degree);
    ModelToolWidget form(project->world());
    form.setProps(toolTestFullRecord());
    EXPECT_TRUE(form.laserDistance()->suffix().contains(QLatin1Char('m')));
    // Typed in metres, stored in millimetres: 0.25 reads back as 250. The field of view is typed
    // in degrees and stored in degrees, so 45 stays 45.
    form.laserDistance()->setValue(0.25);
    form.laser2dFov()->setValue(45);
    // Emptying these two fields has different results: the group becomes a set but empty string,
    // the output TCP becomes unset.
    form.toolGroup()->setText(QString());
    form.toolOutputTcp()->setText(QString());
    form.senseState()->setChecked(false);
    form.touchNozzleAvailable()->setChecked(false);
    tamsor::ToolProps read = form.props();
    // ASSERT stops the test here, since the next lines dereference the optional and that is
    // undefined when it is empty.
    ASSERT_TRUE(read.laserSensor.has_value());
    EXPECT_NEAR(read.laserSensor->laserDistance, 250.0, 1e-9);
    EXPECT_NEAR(read.laserSensor->laser2dFov, 45.0, 1e-9);
    EXPECT_EQ(read.laserSensor->laserCameraXOffset, -3.21) << "untouched values stay exact";
    EXPECT_FALSE(read.laserSensor->senseState.has_value());
    EXPECT_EQ(read.group, std::optional<std::string>("")) << "an emptied tool group is written empty";
    EXPECT_FALSE(read.outputTcpLink.has_value());
    EXPECT_FALSE(read.nozzleTouchSense.has_value());

    form.laserAvailable()->setChecked(false);
    // An array is no object, so the warning appears and props() still returns the generator that
    // was loaded.
    form.generator()->setPlainText(QStringLiteral("[1]"));
    read = form.props();
    EXPECT_FALSE(read.laserSensor.has_value());
    EXPECT_FALSE(form.generatorWarning()->isHidden());
    EXPECT_EQ(read.generator, toolTestFullRecord().generator);
}

TEST_F(ModelToolWidgetTest, laserCheckedOnAToolWithoutLaserStartsEmpty)
{
    ModelToolWidget form(project->world());
    // Loading the full record first fills the laser fields. The plain record then has no laser,
    // and checking the box afterwards must not bring the old link and distance back.
    form.setProps(toolTestFullRecord());
    tamsor::ToolProps plain;
    plain.tcpLink = "panda_hand";
    form.setProps(plain);
    EXPECT_FALSE(form.senseState()->isChecked());
    form.laserAvailable()->setChecked(true);
    const tamsor::ToolProps read = form.props();
    ASSERT_TRUE(read.laserSensor.has_value());
    EXPECT_EQ(read.laserSensor->tcpLink, "");
    EXPECT_EQ(read.laserSensor->laserDistance, 0.0);
    EXPECT_EQ(read.laserSensor->laser2dFov, 90.0) << "the field of view keeps what it showed";
}

} // namespace
} // namespace editor::testing
