/*
 * Checks the page shown for a calibration's measurements. Each test selects one or two
 * measurements and edits the recorded joint values through the table's editor and model. It then
 * reads the result in three places: the measurement's own map, the robot's position and the undo
 * stack. Stored values are in base units (radians for joint1, millimetres for the finger), while
 * the table's text is in the display units, so expectations differ by where they look.
 */
#include "editor/properties/panda_page_fixture.h"

#include "properties/element_value_editor.h"
#include "properties/measurement_widget.h"
#include "widgets/element_selector.h"

#include "cell/calibration.h"

#include "rm/model/state.h"

namespace editor::testing {
namespace {

// A calibration "cal" under panda_link0 with two measurements, added through
// the document.
class MeasurementPageTest : public PandaPageTest
{
protected:
    MeasurementPageTest()
    {
        joint1 = named<urdf::Joint>("panda_joint1");
        joint2 = named<urdf::Joint>("panda_joint2");
        // The finger is the linear joint of the three, so the table has to handle an angle and a
        // length side by side.
        finger = named<urdf::Joint>("panda_finger_joint1");
        auto calibration = std::make_unique<urdf::Calibration>("cal");
        auto first = std::make_unique<urdf::Measurement>("m1");
        auto second = std::make_unique<urdf::Measurement>("m2");
        // Raw pointers are taken before the moves below; from then on the parents own the objects
        // and the fixture only looks at them.
        m1 = first.get();
        m2 = second.get();
        cal = calibration.get();
        calibration->addChild(std::move(first));
        calibration->addChild(std::move(second));
        std::unique_ptr<urdf::Element> element = std::move(calibration);
        EXPECT_TRUE(document->addElement(element, named("panda_link0"), -1));
        m1->jointValues.emplace(urdf::ref::Base(joint1), 0.5);
        m1->jointValues.emplace(urdf::ref::Base(finger), 10.0);
        m2->jointValues.emplace(urdf::ref::Base(joint2), -0.25);
        // Empties the history after the setup, so the step counts in the tests start at zero.
        stack().clear();
    }
    // Resolves each stored reference from the measurement and keys the value by joint name, which
    // makes tables easy to compare. A reference that leads to no joint is left out of the result.
    std::map<std::string, double> valuesOf(const urdf::Measurement* m)
    {
        std::map<std::string, double> result;
        for (const auto& [reference, value] : m->jointValues)
            if (const urdf::Joint* joint = urdf::ref::followJoint(m, reference))
                result[joint->name()] = value;
        return result;
    }

    urdf::Joint* joint1 = nullptr;
    urdf::Joint* joint2 = nullptr;
    urdf::Joint* finger = nullptr;
    urdf::Calibration* cal = nullptr;
    urdf::Measurement* m1 = nullptr;
    urdf::Measurement* m2 = nullptr;
};

TEST_F(MeasurementPageTest, showingMovesTheRobotAndRowsShowDisplayUnits)
{
    ScopedDisplayUnits units(tamsor::LengthUnit::Metre, tamsor::AngleUnit::Degree);
    // Read before the selection, because showing the measurement is what moves the robot.
    const double joint2Before = position(joint2);
    select({m1});
    auto* measurementPage = page<MeasurementWidget>();
    ASSERT_NE(measurementPage, nullptr);
    EXPECT_NEAR(position(joint1), 0.5, 1e-12);
    EXPECT_NEAR(position(finger), 10.0, 1e-12);
    EXPECT_EQ(position(joint2), joint2Before) << "only recorded joints move";
    EXPECT_EQ(stack().count(), 0);

    ElementValueModel* model = measurementPage->valueEditor()->model();
    ASSERT_EQ(model->rowCount(), 2);
    // The joint is looked up per row, so no row order is assumed. 0.5 rad reads as 28.6479°, and
    // the finger's 10 mm as 0.01m.
    for (int row = 0; row < 2; ++row) {
        const QString text = model->data(model->index(row, 1)).toString();
        EXPECT_EQ(text, model->element(row) == joint1 ? "28.6479°" : "0.01m");
    }

    measurementPage->valueEditor()->selector()->setText("panda_joint4");
    measurementPage->valueEditor()->addItem();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Set Measurement Joint Values");
    const auto* joint4 = named<urdf::Joint>("panda_joint4");
    EXPECT_NEAR(valuesOf(m1).at("panda_joint4"), position(joint4), 1e-12) << "starts at the robot's position";

    measurementPage->valueEditor()->selector()->setText("panda_joint8");
    EXPECT_EQ(measurementPage->valueEditor()->selector()->currentElement(), nullptr) << "fixed joints are not offered";
}

TEST_F(MeasurementPageTest, twoMeasurementsTakeTheWholeTableInOneStep)
{
    select({m1, m2});
    auto* measurementPage = page<MeasurementWidget>();
    ASSERT_NE(measurementPage, nullptr);
    ElementValueModel* model = measurementPage->valueEditor()->model();
    int row = 0;
    while (model->element(row) != joint1)
        ++row;
    // The model takes display units, so 0.75 rad is converted first and the test holds whatever
    // angle unit is set.
    model->setData(model->index(row, 1), tamsor::toDisplay(tamsor::Quantity::Angle, 0.75));
    ASSERT_EQ(stack().count(), 1);
    const std::map<std::string, double> expected{{"panda_joint1", 0.75}, {"panda_finger_joint1", 10.0}};
    // m2 recorded only panda_joint2 at first. It now holds both of m1's joints and has lost its
    // own, since the edit writes the whole table and not just the changed row.
    for (const urdf::Measurement* m : {m1, m2}) {
        ASSERT_EQ(valuesOf(m).size(), 2u) << m->name();
        EXPECT_NEAR(valuesOf(m).at("panda_joint1"), 0.75, 1e-9) << m->name();
        EXPECT_EQ(valuesOf(m).at("panda_finger_joint1"), 10.0) << m->name();
    }
    EXPECT_NEAR(position(joint1), 0.75, 1e-9);
    // A single undo has to restore both measurements, including the entry m2 had lost.
    stack().undo();
    EXPECT_EQ(valuesOf(m1), (std::map<std::string, double>{{"panda_joint1", 0.5}, {"panda_finger_joint1", 10.0}}));
    EXPECT_EQ(valuesOf(m2), (std::map<std::string, double>{{"panda_joint2", -0.25}}));
}

} // namespace
} // namespace editor::testing
