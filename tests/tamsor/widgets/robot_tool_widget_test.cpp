/*
 * Checks a panel that shows a robot's tool centre point in a chosen frame and turns edits into new
 * robot states. The owner passes a state in with setState, which fills the fields and the list of
 * arm configurations without emitting anything. An edited field is solved by inverse kinematics,
 * and the result goes out through jogged; picking a frame or a configuration emits its own signal
 * instead. The widget relies on its owner to hand the new state back. Expected poses are computed
 * directly from the workcell model, in millimetres and radians.
 */
#include "widgets/robot_tool_widget.h"

#include "widgets/led_widget.h"

#include "tamsor/widgets/ur5_workcell.h"
#include "tamsor/widgets/widget_test_support.h"

#include "rm/model/inverse_kinematics.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

using std::numbers::pi;

Eigen::VectorXd values(std::initializer_list<double> list)
{
    Eigen::VectorXd q(static_cast<Eigen::Index>(list.size()));
    Eigen::Index i = 0;
    for (double v : list)
        q[i++] = v;
    return q;
}

class RobotToolWidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so no test works with a workcell
        // that was not built.
        ASSERT_TRUE(ur5.built) << ur5.error;
        tool.setWorkcell(ur5.cell.get());
    }

    QDoubleSpinBox* field(const char* name) const { return tool.findChild<QDoubleSpinBox*>(name); }
    QComboBox* combo(const char* name) const { return tool.findChild<QComboBox*>(name); }
    LedWidget* led() const { return tool.findChild<LedWidget*>("led"); }
    const rm::InverseKinematics& solver() const { return *ur5.group()->kinematics; }
    // The user picks an entry of one of the combo boxes.
    void pick(const char* name, int index)
    {
        // setCurrentIndex() does not emit activated, which Qt keeps for choices by the user, so
        // the signal is emitted by hand.
        combo(name)->setCurrentIndex(index);
        emit combo(name)->activated(index);
    }
    // The fields in internal units: x, y, z, then the three angles.
    Eigen::Matrix<double, 6, 1> shown() const
    {
        Eigen::Matrix<double, 6, 1> v;
        int i = 0;
        for (const char* name : {"translationX", "translationY", "translationZ"})
            v[i++] = fromDisplay(Quantity::Length, field(name)->value());
        for (const char* name : {"rotationR", "rotationP", "rotationY"})
            v[i++] = fromDisplay(Quantity::Angle, field(name)->value());
        return v;
    }
    static Eigen::Matrix<double, 6, 1> expected(const Eigen::Isometry3d& pose)
    {
        Eigen::Matrix<double, 6, 1> v;
        // The angles are those of rotations about x, y and z multiplied in that order, matching
        // the order of the three rotation fields.
        v << pose.translation(), pose.linear().eulerAngles(0, 1, 2);
        return v;
    }
    // The signal's argument is stored in the spy as a QVariant; the index is that of the jog,
    // counted from 0.
    rm::State jogged(int index = 0) const { return qvariant_cast<rm::State>(joggedSpy.at(index).at(0)); }

    // Declaration order matters: the units are set before the widget is built, and the workcell,
    // used by the widget through a plain pointer, is destroyed after it.
    test::DisplayUnits units{LengthUnit::Millimetre, AngleUnit::Degree};
    test::Ur5Workcell ur5;
    const Eigen::VectorXd q0 = values({0.3, -1.2, 1.4, -0.9, 0.1, 0.5});
    RobotToolWidget tool;
    QSignalSpy joggedSpy{&tool, &RobotToolWidget::jogged};
    QSignalSpy relativeSpy{&tool, &RobotToolWidget::relativeToChanged};
    QSignalSpy configurationSpy{&tool, &RobotToolWidget::configurationChanged};
};

TEST_F(RobotToolWidgetTest, listsTheWorldTheStationsAndTheReferenceFrames)
{
    QStringList texts;
    for (int i = 0; i < combo("relative")->count(); ++i)
        texts << combo("relative")->itemText(i);
    EXPECT_EQ(texts, (QStringList{"World", "Table", "Fixture"}));
    EXPECT_TRUE(tool.isEnabled());
    EXPECT_TRUE(led()->isHidden());
}

TEST_F(RobotToolWidgetTest, setStateShowsTheTcpInTheChosenFrameWithoutJogging)
{
    const rm::State state = ur5.state(q0);
    const Eigen::Isometry3d world = state.linkTransform(ur5.tcp());
    tool.setState(state);
    // One bound for all six numbers, from fields rounded to two decimals: 0.005 mm for lengths
    // plus 0.005 degrees, about 0.00009 rad, for angles.
    EXPECT_LT((shown() - expected(world)).cwiseAbs().maxCoeff(), 0.005 * pi / 180 + 0.005);
    EXPECT_EQ(field("translationX")->suffix(), "mm");
    EXPECT_EQ(field("rotationR")->suffix(), "°");

    // Another frame: only the choice is reported; the values follow the owner's next state.
    const QString before = field("translationX")->text();
    // Index 1 is the table, as the order in the list test shows.
    pick("relative", 1);
    EXPECT_EQ(relativeSpy.count(), 1);
    EXPECT_EQ(field("translationX")->text(), before);
    tool.setState(state);
    // The inverse of the table's world pose times the tool's world pose gives the tool as seen
    // from the table.
    const Eigen::Isometry3d table = state.linkTransform(ur5.link("table_tcp")).inverse(Eigen::Isometry) * world;
    EXPECT_LT((shown() - expected(table)).cwiseAbs().maxCoeff(), 0.005);
    EXPECT_EQ(joggedSpy.count(), 0);
    EXPECT_EQ(configurationSpy.count(), 0);
}

TEST_F(RobotToolWidgetTest, showsATcpAtAMetreAsOneInMetres)
{
    rm::State state = ur5.state(q0);
    Eigen::Isometry3d target = state.linkTransform(ur5.tcp());
    target.translation() = Eigen::Vector3d(1000, 150, 300);
    // Changes the position but keeps the orientation of q0. The solver has to reach the target,
    // and the next check makes sure that x is 1000 before the rounding to metres is tested.
    ASSERT_TRUE(state.setFromInverseKinematics(ur5.group(), ur5.tcp(), target));
    ASSERT_NEAR(state.linkTransform(ur5.tcp()).translation().x(), 1000, 1e-6);

    setLengthUnit(LengthUnit::Metre);
    tool.changeUnits();
    tool.setState(state);
    EXPECT_DOUBLE_EQ(field("translationX")->value(), 1.0);
    EXPECT_EQ(field("translationX")->suffix(), "m");
    // Metres are shown with four decimals, so a step of the last digit is 0.1 mm.
    EXPECT_EQ(field("translationX")->text(), "X1.0000m");
    EXPECT_EQ(joggedSpy.count(), 0);
}

TEST_F(RobotToolWidgetTest, listsTheEightConfigurationsAndEmitsTheChosenOnesValues)
{
    const rm::State state = ur5.state(q0);
    tool.setState(state);
    QComboBox* list = combo("configuration");
    ASSERT_EQ(list->count(), 8);
    EXPECT_TRUE(list->isEnabled());
    const int current = solver().configuration(state);
    ASSERT_GE(current, 0);
    EXPECT_EQ(list->currentData().toInt(), current);
    // The current configuration's values are the state's own.
    EXPECT_EQ(list->itemText(current), "1: 17.19°, -68.75°, 80.21°, -51.57°, 5.73°, 28.65°");
    // A number, one angle and five more after commas: six joints, each with two decimals.
    const QRegularExpression item(R"(^(\d): (-?\d+\.\d\d°)(, -?\d+\.\d\d°){5}$)");
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(item.match(list->itemText(i)).hasMatch()) << list->itemText(i).toStdString();
        EXPECT_TRUE(list->itemText(i).startsWith(QString::number(i + 1) + ":"));
        EXPECT_EQ(list->itemData(i).toInt(), i);
    }

    // Solved separately with the same target and seed as the shown state, since the emitted values
    // are compared exactly.
    const auto solutions =
        solver().allSolutions(state.kinematicsTarget(ur5.group(), ur5.tcp(), state.linkTransform(ur5.tcp())), q0);
    pick("configuration", 5);
    ASSERT_EQ(configurationSpy.count(), 1);
    EXPECT_EQ(qvariant_cast<Eigen::VectorXd>(configurationSpy.at(0).at(0)), solutions.at(5));
    EXPECT_EQ(joggedSpy.count(), 0);
}

TEST_F(RobotToolWidgetTest, aSmallZEditKeepsTheConfigurationAndRaisesTheTcp)
{
    const rm::State state = ur5.state(q0);
    const int current = solver().configuration(state);
    const Eigen::Vector3d before = state.linkTransform(ur5.tcp()).translation();
    tool.setState(state);
    // Setting the box's value from code counts as an edit and jogs at once, unlike setState on the
    // widget.
    field("translationZ")->setValue(field("translationZ")->value() + 10);
    ASSERT_EQ(joggedSpy.count(), 1);
    const rm::State moved = jogged();
    EXPECT_EQ(solver().configuration(moved), current);
    const Eigen::Vector3d after = moved.linkTransform(ur5.tcp()).translation();
    // Only the edited field goes in as shown; the others keep the exact pose, however it was rounded.
    EXPECT_NEAR(after.z() - before.z(), 10, 0.006);
    EXPECT_NEAR(after.x(), before.x(), 1e-6);
    EXPECT_NEAR(after.y(), before.y(), 1e-6);
    // A jump to another arm configuration would move some joint much further than 0.05 rad.
    EXPECT_LT((moved.groupPositions(ur5.group()) - q0).cwiseAbs().maxCoeff(), 0.05);
}

TEST_F(RobotToolWidgetTest, aTypedNumberJogsOnceWhenTheEditIsFinished)
{
    // An owner that hands every jog back, as the document does.
    QObject::connect(&tool, &RobotToolWidget::jogged, &tool, [this](const rm::State& s) { tool.setState(s); });
    const rm::State state = ur5.state(q0);
    tool.setState(state);
    QWidget window;
    tool.setParent(&window);
    ASSERT_TRUE(test::showActive(window));
    QDoubleSpinBox* z = field("translationZ");
    const double target = z->value() + 10;
    test::focus(z);
    z->selectAll();
    QTest::keyClicks(z, QString::number(target, 'f', 2));
    // A jog per keystroke would send the arm to the heights of half-typed numbers.
    EXPECT_EQ(joggedSpy.count(), 0);
    QTest::keyClick(z, Qt::Key_Return);
    ASSERT_EQ(joggedSpy.count(), 1);
    EXPECT_NEAR(jogged().linkTransform(ur5.tcp()).translation().z(), target, 0.006);
    // The state has come back through setState by now, and its rounded z must equal the typed
    // number.
    EXPECT_DOUBLE_EQ(z->value(), target);
    EXPECT_TRUE(led()->isHidden());
    // The window is destroyed at the end of the test, before the fixture, and would otherwise
    // delete the widget as its child.
    tool.setParent(nullptr);
}

TEST_F(RobotToolWidgetTest, withoutASolutionForTheCurrentConfigurationTheNearestIsTaken)
{
    // J5 close to its singularity threshold: a 2-degree turn about y leaves the
    // current shoulder branch without a solution.
    const rm::State state = ur5.state(q0);
    const int current = solver().configuration(state);
    tool.setState(state);
    field("rotationP")->setValue(field("rotationP")->value() + 2);
    ASSERT_EQ(joggedSpy.count(), 1);

    // Uses the pose actually reached, so the solutions below belong to the same target as the jog.
    const Eigen::Isometry3d pose = jogged().linkTransform(ur5.tcp());
    const auto solutions = solver().allSolutions(state.kinematicsTarget(ur5.group(), ur5.tcp(), pose), q0);
    ASSERT_EQ(solutions.count(current), 0u);
    // With fewer than two solutions there would be no choice to test.
    ASSERT_GE(solutions.size(), 2u);
    const int nearest = nearestConfiguration(*ur5.group(), solutions, q0);
    for (const auto& [configuration, q] : solutions)
        EXPECT_LE(ur5.group()->distance(q0, solutions.at(nearest)), ur5.group()->distance(q0, q));
    EXPECT_EQ(solver().configuration(jogged()), nearest);
    EXPECT_LT((jogged().groupPositions(ur5.group()) - solutions.at(nearest)).cwiseAbs().maxCoeff(), 1e-9);
}

TEST_F(RobotToolWidgetTest, theLowerConfigurationWinsATie)
{
    // a and b are both 0.2 away from the seed, in different joints and directions, while far is
    // 0.5 away.
    const Eigen::VectorXd seed = Eigen::VectorXd::Zero(6);
    const Eigen::VectorXd a = values({0.2, 0, 0, 0, 0, 0});
    const Eigen::VectorXd b = values({0, 0, -0.2, 0, 0, 0});
    const Eigen::VectorXd far = values({0, 0.5, 0, 0, 0, 0});
    const rm::JointGroup& group = *ur5.group();
    EXPECT_EQ(nearestConfiguration(group, {{2, a}, {5, b}, {6, far}}, seed), 2);
    // a and b change places in the numbering, so the win goes to the lower number and not to a
    // particular set of joints.
    EXPECT_EQ(nearestConfiguration(group, {{1, far}, {3, b}, {4, a}}, seed), 3);
    EXPECT_EQ(nearestConfiguration(group, {{0, far}}, seed), 0);
    // Without solutions the answer is -1, which is no configuration number.
    EXPECT_EQ(nearestConfiguration(group, {}, seed), -1);
}

TEST_F(RobotToolWidgetTest, aPoseOutOfReachShowsTheRedLedAndEmitsNothing)
{
    tool.setState(ur5.state(q0));
    const double x = field("translationX")->value();
    // 5000 mm is far beyond the arm's reach, so the solver finds no solution.
    field("translationX")->setValue(5000);
    EXPECT_EQ(joggedSpy.count(), 0);
    EXPECT_FALSE(led()->isHidden());
    EXPECT_EQ(led()->state(), LedWidget::Red);

    // The widget's copy stayed: going back jogs from the old joint values.
    field("translationX")->setValue(x);
    ASSERT_EQ(joggedSpy.count(), 1);
    // x goes in as displayed, rounded to 0.01 mm, so the joints return close to q0 but not
    // exactly.
    EXPECT_LT((jogged().groupPositions(ur5.group()) - q0).cwiseAbs().maxCoeff(), 1e-3);

    tool.setState(ur5.state(q0));
    EXPECT_TRUE(led()->isHidden());
}

TEST_F(RobotToolWidgetTest, withoutASolverTheListIsEmptyAndEditsDoNothing)
{
    // Removed after the widget got its workcell, so the solver has to be looked up again when a
    // state arrives or a field is edited.
    ur5.group()->kinematics.reset();
    tool.setState(ur5.state(q0));
    EXPECT_EQ(combo("configuration")->count(), 0);
    EXPECT_FALSE(combo("configuration")->isEnabled());
    field("translationZ")->setValue(field("translationZ")->value() + 10);
    EXPECT_EQ(joggedSpy.count(), 0);
    // The red light means that a pose was tried and not reached; without a solver nothing is
    // tried.
    EXPECT_TRUE(led()->isHidden());
}

TEST_F(RobotToolWidgetTest, missingBindingsDisableTheWidget)
{
    tool.setWorkcell(nullptr);
    EXPECT_FALSE(tool.isEnabled());
    EXPECT_EQ(combo("relative")->count(), 0);
    // States and edits may still arrive while nothing is bound, and must pass without a jog.
    tool.setState(ur5.state(q0));
    field("translationZ")->setValue(100);
    EXPECT_EQ(joggedSpy.count(), 0);

    WorkcellRobot* robot = ur5.cell->activeRobot();
    // A robot alone is not enough: the widget is enabled again only once it has a tool as well.
    tool.setRobot(robot, nullptr);
    EXPECT_FALSE(tool.isEnabled());
    tool.setRobot(robot, robot->activeTool());
    EXPECT_TRUE(tool.isEnabled());
}

} // namespace
} // namespace tamsor
