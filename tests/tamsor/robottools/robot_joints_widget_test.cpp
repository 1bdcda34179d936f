// The robot joints widget on a small world: which joints get rows, the robot
// filter, Home and Zero, display units, renaming in place and quiet updates.

#include "robottools/robot_joints_widget.h"

#include "tamsor/widgets/widget_test_support.h"

#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace tamsor {
namespace {

// world - fixed - base - arm1 (revolute -1..1) - l1 - arm2 (revolute 0.2..1)
// - l2 - finger (mimics arm2) - l3; base - slide (prismatic 0..500) - l4.
// Groups "arm" (arm1, arm2) and "rail" (slide).
struct JointsWorld
{
    // Builds the chain from the root outwards, because later calls read childLink of the joint
    // added before them. The home values lie inside the limits and differ from joint to joint, so
    // a value sent for the wrong joint shows up in the comparisons.
    JointsWorld()
    {
        rm::Link* base = link("base");
        add(std::make_unique<rm::FixedJoint>("fixed"), world.rootLink, base);
        arm1 = add(std::make_unique<rm::RevoluteJoint>("arm1"), base, link("l1"), -1.0, 1.0);
        arm2 = add(std::make_unique<rm::RevoluteJoint>("arm2"), arm1->childLink, link("l2"), 0.2, 1.0);
        finger = add(std::make_unique<rm::RevoluteJoint>("finger"), arm2->childLink, link("l3"), -1.0, 1.0);
        // Makes finger a follower of arm2. It has one variable and limits like the arm joints, so
        // the mimic relation is what sets it apart when rows are chosen.
        finger->setMimic(arm2, 1.0, 0.0);
        slide = add(std::make_unique<rm::PrismaticJoint>("slide"), base, link("l4"), 0.0, 500.0);
        arm = world.addGroup(std::make_unique<rm::JointGroup>("arm"));
        arm->addJoint(arm1);
        arm->addJoint(arm2);
        rail = world.addGroup(std::make_unique<rm::JointGroup>("rail"));
        rail->addJoint(slide);
        armHome = arm->addGroupState(rm::GroupState(arm, "home"));
        armHome->setJointValues(arm1, Eigen::VectorXd::Constant(1, 0.5));
        armHome->setJointValues(arm2, Eigen::VectorXd::Constant(1, 0.7));
        railHome = rail->addGroupState(rm::GroupState(rail, "home"));
        railHome->setJointValues(slide, Eigen::VectorXd::Constant(1, 250.0));
    }

    rm::Link* link(const char* name) { return world.addLink(std::make_unique<rm::Link>(name)); }
    // Hands the joint to the world and returns a plain pointer to it. Limits are set for joints
    // with one variable; the fixed joint has none, so the default bounds of 0 are not applied to
    // it.
    rm::Joint* add(std::unique_ptr<rm::Joint> owned, rm::Link* parent, rm::Link* child, double lower = 0,
                   double upper = 0)
    {
        rm::Joint* joint = world.addJoint(std::move(owned));
        joint->setParentLink(parent);
        joint->setChildLink(child);
        if (joint->variableCount() == 1)
            joint->setLimits(Eigen::VectorXd::Constant(1, lower), Eigen::VectorXd::Constant(1, upper));
        return joint;
    }

    // Owns the links, joints and groups that the pointers below refer to, so those pointers are
    // good for as long as this struct lives.
    rm::World world{"jointsWorld"};
    rm::Joint* arm1 = nullptr;
    rm::Joint* arm2 = nullptr;
    rm::Joint* finger = nullptr;
    rm::Joint* slide = nullptr;
    rm::JointGroup* arm = nullptr;
    rm::JointGroup* rail = nullptr;
    rm::GroupState* armHome = nullptr;
    rm::GroupState* railHome = nullptr;
};

using JointValues = std::vector<std::pair<const rm::Joint*, double>>;

// Turns the recorded signals into pairs of joint and value, in the order they were emitted, so one
// comparison covers joints, values and order. It expects a signal whose first argument is the
// joint and whose second is the number.
JointValues jointsEmitted(const QSignalSpy& spy)
{
    JointValues values;
    for (const QList<QVariant>& call : spy)
        values.emplace_back(call[0].value<const rm::Joint*>(), call[1].toDouble());
    return values;
}

// The order of the members matters. The application has to exist before a widget is constructed,
// and the display units are in place by then too. The widget comes last and is therefore destroyed
// first, while the world it points into is still there.
class RobotJointsWidgetTest : public ::testing::Test
{
protected:
    QApplication& app = test::qtApplicationInCLocale();
    JointsWorld cell;
    test::DisplayUnits units{LengthUnit::Millimetre, AngleUnit::Degree};
    RobotJointsWidget widget;
};

// Of the five joints three get a row: the fixed one has no variable and finger follows arm2. The
// selector has three entries, "All" and the two groups, and Home stays disabled because no home
// state has been given yet.
TEST_F(RobotJointsWidgetTest, rowsForMovableSingleVariableJointsOnly)
{
    widget.setWorld(&cell.world);
    EXPECT_EQ(widget.rowJoints(), (std::vector<const rm::Joint*>{cell.arm1, cell.arm2, cell.slide}));
    EXPECT_EQ(widget.jointLabel(cell.finger), nullptr) << "a mimic joint";
    EXPECT_EQ(widget.robotSelector()->count(), 3);
    EXPECT_EQ(widget.robotSelector()->itemText(0), "All");
    EXPECT_FALSE(widget.homeButton()->isEnabled());
    // Without a world the selector loses its "All" entry as well, so its count is 0 and not 1.
    widget.setWorld(nullptr);
    EXPECT_TRUE(widget.rowJoints().empty());
    EXPECT_EQ(widget.robotSelector()->count(), 0);
}

// Selector index 0 is "All", 1 is the arm and 2 the rail. The widget has to be shown first, since
// isVisible is false for a child of a hidden window whatever the filter says.
TEST_F(RobotJointsWidgetTest, robotFilterHidesOtherRows)
{
    widget.setWorld(&cell.world);
    widget.show();
    QSignalSpy selected(&widget, &RobotJointsWidget::selectedRobotChanged);
    widget.robotSelector()->setCurrentIndex(2);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected[0][0].value<const rm::JointGroup*>(), cell.rail);
    EXPECT_FALSE(widget.jointField(cell.arm1)->isVisible());
    EXPECT_TRUE(widget.jointField(cell.slide)->isVisible());
    // Hiding a joint is kept apart from the robot filter: back on "All" the arm rows return, but
    // the slide stays hidden.
    widget.setJointVisible(cell.slide, false);
    EXPECT_FALSE(widget.jointSlider(cell.slide)->isVisible());
    widget.robotSelector()->setCurrentIndex(0);
    EXPECT_EQ(widget.selectedRobot(), nullptr);
    EXPECT_TRUE(widget.jointLabel(cell.arm1)->isVisible());
    EXPECT_FALSE(widget.jointLabel(cell.slide)->isVisible());

    // A new world keeps the selector's place: its first group is selected.
    widget.robotSelector()->setCurrentIndex(1);
    widget.setWorld(&cell.world);
    EXPECT_EQ(widget.selectedRobot(), cell.arm);
    EXPECT_EQ(widget.robotSelector()->currentIndex(), 1);
}

TEST_F(RobotJointsWidgetTest, homeAndZeroEmitInInternalUnits)
{
    widget.setWorld(&cell.world);
    QSignalSpy values(&widget, &RobotJointsWidget::jointValueChanged);
    widget.setRobotHomeState(cell.arm, cell.armHome);
    widget.setRobotHomeState(cell.rail, cell.railHome);
    EXPECT_TRUE(widget.homeButton()->isEnabled());
    widget.homeButton()->click();
    // Robot by robot, in the order the home states are kept (by group address).
    JointValues homes = {{cell.arm1, 0.5}, {cell.arm2, 0.7}};
    const JointValues railHome = {{cell.slide, 250.0}};
    // Memory allocation decides which group has the lower address, so the expected list is put
    // together at run time instead of being written down in one order.
    homes.insert(cell.rail < cell.arm ? homes.begin() : homes.end(), railHome.begin(), railHome.end());
    EXPECT_EQ(jointsEmitted(values), homes);

    values.clear();
    widget.zeroButton()->click();
    // With limits of -1 to 1 arm1 can go to 0, arm2 stops at its lower limit 0.2, and the slide's
    // lower limit is 0 itself.
    EXPECT_EQ(jointsEmitted(values), (JointValues{{cell.arm1, 0.0}, {cell.arm2, 0.2}, {cell.slide, 0.0}}))
        << "zero clamped into the limits";

    // An upper limit below zero is the nearest value too.
    cell.slide->setLimits(Eigen::VectorXd::Constant(1, -30.0), Eigen::VectorXd::Constant(1, -10.0));
    // With the rail selected zero() leaves the arm alone. The nearest value to 0 within -30 to -10
    // is -10, so clamping has to work from the upper side too.
    widget.selectRobot(cell.rail);
    values.clear();
    widget.zero();
    EXPECT_EQ(jointsEmitted(values), (JointValues{{cell.slide, -10.0}}));
    // The rail is still selected and has a home state of its own, yet the arm's joints are sent: a
    // state set here goes before both the selection and the states kept by robot.
    widget.setHomeState(cell.armHome);
    values.clear();
    widget.home();
    EXPECT_EQ(jointsEmitted(values), (JointValues{{cell.arm1, 0.5}, {cell.arm2, 0.7}})) << "the override wins";
}

TEST_F(RobotJointsWidgetTest, fieldsShowDisplayUnitsAndSetStateIsQuiet)
{
    widget.setWorld(&cell.world);
    QSignalSpy values(&widget, &RobotJointsWidget::jointValueChanged);
    rm::State state(&cell.world);
    state.setJointPosition(cell.arm1, 0, 0.5);
    state.setJointPosition(cell.slide, 0, 100.0);
    widget.setState(state);
    EXPECT_EQ(values.count(), 0);
    QDoubleSpinBox* angle = widget.jointField(cell.arm1);
    // 0.5 rad is about 28.648 degrees, and the upper limit of 1 rad about 57.296. The tolerance
    // leaves room for the rounding of the spin box.
    EXPECT_NEAR(angle->value(), 0.5 * 180 / 3.141592653589793, 1e-3);
    EXPECT_NEAR(angle->maximum(), 180 / 3.141592653589793, 1e-3);
    EXPECT_TRUE(angle->suffix().contains(QChar(0xb0)) || angle->suffix().contains("deg"))
        << angle->suffix().toStdString();

    {
        // The units change for this block alone. The widget is told through changeUnits, here and
        // again after the block, and setState then fills the fields in the new unit: 100 mm reads
        // 0.1 m.
        test::DisplayUnits metres(LengthUnit::Metre);
        widget.changeUnits();
        widget.setState(state);
        EXPECT_NEAR(widget.jointField(cell.slide)->value(), 0.1, 1e-9);
        EXPECT_EQ(values.count(), 0) << "a unit change is no new value";
        widget.setState(state);
        EXPECT_EQ(values.count(), 0) << "unchanged text, nothing written";
        // Setting the field directly stands for an edit by the user, which does emit, unlike
        // setState. The 0.25 m typed in go out as 250 mm.
        widget.jointField(cell.slide)->setValue(0.25);
        ASSERT_EQ(values.count(), 1);
        EXPECT_NEAR(values[0][1].toDouble(), 250.0, 1e-9) << "internal units";
    }
    values.clear();
    widget.changeUnits();
    // 400 degrees is far above the limit of about 57.3, so the field could not hold it if the old
    // range were still in force after changeUnits. The setState below brings the range back.
    widget.jointField(cell.arm1)->setValue(400.0);
    EXPECT_DOUBLE_EQ(widget.jointField(cell.arm1)->value(), 400.0) << "no limits until the next setState";
    widget.setState(state);
    EXPECT_NEAR(widget.jointField(cell.arm1)->maximum(), 180 / 3.141592653589793, 1e-3);
}

TEST_F(RobotJointsWidgetTest, renamingInPlaceSetsAnAlias)
{
    widget.setWorld(&cell.world);
    widget.resize(400, 300);
    // The window must be active for the editor to take the keyboard focus, so the test stops here
    // if that fails.
    ASSERT_TRUE(test::showActive(widget));
    QLabel* label = widget.jointLabel(cell.arm2);
    QSignalSpy renamed(&widget, &RobotJointsWidget::jointAliasChanged);
    // The double click is sent to the widget and not to the label, so the label's centre is mapped
    // into widget coordinates for the widget to find the label under it.
    const QPoint inWidget = label->mapTo(&widget, label->rect().center());
    QTest::mouseDClick(&widget, Qt::LeftButton, Qt::NoModifier, inWidget);
    ASSERT_TRUE(widget.nameEditor()->isVisible());
    EXPECT_EQ(widget.nameEditor()->text(), "arm2");
    widget.nameEditor()->setText("elbow");
    QTest::keyClick(widget.nameEditor(), Qt::Key_Return);
    EXPECT_FALSE(widget.nameEditor()->isVisible());
    EXPECT_EQ(label->text(), "elbow");
    // The tool tip keeps the joint's own name, which the label no longer shows once it has an
    // alias.
    EXPECT_EQ(label->toolTip(), "arm2");
    EXPECT_TRUE(label->isVisible());
    ASSERT_EQ(renamed.count(), 1);
    EXPECT_EQ(renamed[0][1].toString(), "elbow");
    // Return has already closed the editor. A later click elsewhere must not finish the same edit
    // again and emit a second alias change.
    QTest::mouseClick(&widget, Qt::LeftButton);
    EXPECT_EQ(renamed.count(), 1) << "the edit ended once";

    // An empty alias is shown as it is; the label does not fall back to the joint's name.
    widget.setJointAlias(cell.arm1, "");
    EXPECT_EQ(widget.jointLabel(cell.arm1)->text(), "");
    widget.setRobotAlias(cell.rail, "Track");
    EXPECT_EQ(widget.robotSelector()->itemText(2), "Track");
}

} // namespace
} // namespace tamsor
