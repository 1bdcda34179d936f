// The joint page of the main window's property panel beside its jog panel, as a user types limits
// into it: the page keeps its rows where they are, and the jog row shows where the robot is.
#include "editor/cell/description_worlds.h"
#include "editor/persistence/ur5_workcell.h"
#include "editor/properties/property_fixture.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "actions/current_document.h"
#include "app/main_window.h"
#include "document/document.h"
#include "icons/icons.h"
#include "models/view_state.h"
#include "panels/property_widget.h"
#include "properties/joint_editors.h"
#include "properties/joint_widget.h"
#include "view/robot_widget.h"
#include "widgets/vector_widget.h"

#include "cell/project.h"
#include "cell/world.h"
#include "persistence/urdf_writer.h"

#include "rm/model/state.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSlider>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numbers>

namespace editor::testing {
namespace {

constexpr double oneDegree = std::numbers::pi / 180.0;

// Where every shown widget of the page stands, in the page's coordinates.
std::map<const QWidget*, QRect> layoutOf(const QWidget* page)
{
    std::map<const QWidget*, QRect> layout;
    for (const QWidget* widget : page->findChildren<QWidget*>())
        if (widget->isVisible())
            layout[widget] = QRect(widget->mapTo(page, QPoint(0, 0)), widget->size());
    return layout;
}

// The window at its default size with a cell, the joint jogged to a value and selected.
class JointPageInWindowTest : public ::testing::Test
{
protected:
    JointPageInWindowTest()
    {
        rw::test::qtApplication();
        tamsor::registerIconThemes();
        window = new MainWindow;
        window->resize(1280, 800);
    }
    ~JointPageInWindowTest() override
    {
        delete window.data();
        setCurrentDocument(nullptr);
    }

    JointWidget* showJoint(std::unique_ptr<urdf::Project> cell, const std::string& name, double value)
    {
        window->setDocument(std::make_unique<Document>(std::move(cell)));
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return nullptr;
        Document* document = window->document();
        joint = urdf::findJointByName(document->project()->world(), name);
        if (!joint)
            return nullptr;
        rm::State state = document->state();
        state.setJointPositions(joint->modelJoint(), Eigen::VectorXd::Constant(1, value));
        document->setState(state);
        document->viewState().setSelection({joint});
        settle();
        return qobject_cast<JointWidget*>(window->propertyWidget()->stack().currentPage());
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    double position() const { return window->document()->state().jointPositions(joint->modelJoint())[0]; }
    const RobotWidget::JointRow& jogRow() const { return window->robotWidget()->rows().at(joint); }

    IsolatedSettings settings;
    ScopedElementPages pages;
    QPointer<MainWindow> window;
    urdf::Joint* joint = nullptr;
};

// "Custom" shows whole below the coordinate axes, above the limits.
void expectCustomShown(const JointWidget* page)
{
    const QAbstractButton* custom = page->axisEditor()->buttons()->button(3);
    ASSERT_TRUE(custom->isVisible());
    const QRect button(custom->mapTo(page, QPoint(0, 0)), custom->size());
    const QRect axis(page->axisEditor()->mapTo(page, QPoint(0, 0)), page->axisEditor()->size());
    EXPECT_TRUE(axis.contains(button)) << "Custom reaches out of its row";
    EXPECT_FALSE(page->limitsEditor()->geometry().intersects(button)) << "the limits cover Custom";
}

// A minimum typed above the maximum: no row of the page comes, goes or moves while it is typed and
// once it is applied, "Custom" stays where it was, and the jog row shows the joint where the robot
// has it (the state keeps it there), not at the minimum. Before, the page laid the rows below the
// axis over "Custom" once the note on the limits came, and the jog row read the minimum while the
// arm stayed drawn at 45 degrees.
TEST_F(JointPageInWindowTest, aMinimumAboveTheMaximumKeepsThePageAndTheJogRowShowsThePose)
{
    const struct
    {
        const char* name;
        std::function<std::unique_ptr<urdf::Project>()> cell;
        const char* joint;
        const char* typed;
    } cases[] = {{"UR5 elbow", [] { return urdf::testing::ur5Cell(); }, "elbow_joint", "185"},
                 {"Panda joint 1", [] { return urdf::testing::pandaCell(); }, "panda_joint1", "200"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JointWidget* page = showJoint(c.cell(), c.joint, 45 * oneDegree);
        ASSERT_NE(page, nullptr);
        expectCustomShown(page);
        const std::map<const QWidget*, QRect> before = layoutOf(page);
        QUndoStack& stack = *window->document()->undoStack();
        const int steps = stack.count();

        QDoubleSpinBox* minimum = page->limitsEditor()->minimumBox();
        minimum->setFocus(Qt::OtherFocusReason);
        minimum->selectAll();
        for (const QChar key : QString::fromLatin1(c.typed)) {
            QTest::keyClicks(minimum, QString(key));
            settle();
            EXPECT_EQ(layoutOf(page), before) << "after " << key.toLatin1();
        }
        EXPECT_TRUE(page->limitsEditor()->limitsInverted());
        QTest::keyClick(minimum, Qt::Key_Return);
        settle();
        ASSERT_EQ(stack.count(), steps + 1);
        EXPECT_EQ(stack.text(steps), QStringLiteral("Modify Joint Limits"));
        EXPECT_EQ(layoutOf(page), before) << "applied";
        expectCustomShown(page);

        EXPECT_NEAR(position() / oneDegree, 45.0, 1e-9) << "the robot stays where it was";
        EXPECT_EQ(jogRow().spinBox->text(), QStringLiteral("45.000°"));
        EXPECT_FALSE(jogRow().spinBox->isEnabled()) << "no position to jog to";
        EXPECT_FALSE(jogRow().slider->isEnabled());

        stack.undo();
        settle();
        EXPECT_NEAR(position() / oneDegree, 45.0, 1e-9);
        EXPECT_EQ(jogRow().spinBox->text(), QStringLiteral("45.000°"));
        EXPECT_TRUE(jogRow().spinBox->isEnabled());
        EXPECT_LT(jogRow().spinBox->minimum(), 0.0) << "the joint's own range again";
    }
}

// Showing the vector editor of a custom axis and hiding it again brings the page back as it was.
// Before, the rows below the axis then lay over "Custom", which was gone from the page.
TEST_F(JointPageInWindowTest, aCustomAxisShownAndHiddenLeavesThePageAsItWas)
{
    JointWidget* page = showJoint(urdf::testing::ur5Cell(), "elbow_joint", 45 * oneDegree);
    ASSERT_NE(page, nullptr);
    const std::map<const QWidget*, QRect> before = layoutOf(page);
    const int axis = page->axisEditor()->buttons()->checkedId();
    page->axisEditor()->buttons()->button(3)->click();
    settle();
    EXPECT_TRUE(page->axisEditor()->vectorEditor()->isVisible());
    expectCustomShown(page);
    page->axisEditor()->buttons()->button(axis)->click();
    settle();
    EXPECT_EQ(layoutOf(page), before);
    expectCustomShown(page);
}

// A cell of a description with a revolute, a prismatic and a continuous joint, the last without a
// <limit>.
std::unique_ptr<urdf::Project> effortCell()
{
    rm::UrdfOptions options;
    options.lengthScale = 1000;
    options.conventions = rm::UrdfConventions::Ros;
    auto project = std::make_unique<urdf::Project>("efforts");
    project->setWorld(urdf::testing::worldFromTexts(R"(<robot name="efforts">
  <link name="base"/><link name="arm"/><link name="slide"/><link name="wheel"/>
  <joint name="turn" type="revolute"><parent link="base"/><child link="arm"/>
    <limit lower="-1" upper="1" effort="87" velocity="2"/></joint>
  <joint name="push" type="prismatic"><parent link="base"/><child link="slide"/>
    <limit lower="0" upper="0.2" effort="10" velocity="0.1"/></joint>
  <joint name="free" type="continuous"><parent link="base"/><child link="wheel"/><axis xyz="0 0 1"/></joint>
</robot>)",
                                                    "<robot name=\"efforts\"/>", options));
    return project;
}

// The page shows the effort that the joint's <limit> will carry, where one is written, and sets it:
// a continuous joint that its description gave no <limit> shows none until it has a velocity limit,
// then the default the file will get, which the user can change. Before, the page had no effort and
// such a joint was written with effort="30" that the user never saw.
TEST_F(JointPageInWindowTest, theEffortAWrittenLimitCarriesIsShownAndSet)
{
    JointWidget* page = showJoint(effortCell(), "turn", 0.0);
    ASSERT_NE(page, nullptr);
    QDoubleSpinBox* effort = page->limitsEditor()->effortBox();
    EXPECT_TRUE(effort->isVisible());
    EXPECT_EQ(effort->text(), QStringLiteral("87.000 N·m"));
    window->document()->viewState().setSelection(
        {urdf::findJointByName(window->document()->project()->world(), "push")});
    settle();
    EXPECT_EQ(effort->text(), QStringLiteral("10.000 N"));

    joint = urdf::findJointByName(window->document()->project()->world(), "free");
    window->document()->viewState().setSelection({joint});
    settle();
    EXPECT_FALSE(effort->isVisible()) << "no <limit> to carry it";
    const QRect minimum(page->limitsEditor()->minimumBox()->mapTo(page, QPoint(0, 0)),
                        page->limitsEditor()->minimumBox()->size());
    QUndoStack& stack = *window->document()->undoStack();
    page->limitsEditor()->unlimitedBox()->click();
    settle();
    ASSERT_EQ(stack.count(), 1);
    EXPECT_TRUE(effort->isVisible());
    EXPECT_EQ(effort->text(), QStringLiteral("30.000 N·m"));
    EXPECT_EQ(QRect(page->limitsEditor()->minimumBox()->mapTo(page, QPoint(0, 0)),
                    page->limitsEditor()->minimumBox()->size()),
              minimum)
        << "the rows above stay";
    expectCustomShown(page);

    effort->setFocus(Qt::OtherFocusReason);
    effort->selectAll();
    QTest::keyClicks(effort, QStringLiteral("12.5"));
    EXPECT_EQ(stack.count(), 1) << "once finished";
    QTest::keyClick(effort, Qt::Key_Return);
    settle();
    ASSERT_EQ(stack.count(), 2);
    EXPECT_EQ(stack.text(1), QStringLiteral("Modify Joint Limits"));
    EXPECT_EQ(joint->limits().effort, 12.5);
    EXPECT_NE(urdfToString(*window->document()->project()->world()).find(R"(effort="12.5")"), std::string::npos);

    stack.undo();
    stack.undo();
    settle();
    EXPECT_FALSE(effort->isVisible());
    EXPECT_EQ(joint->limits().effort, urdf::JointLimits::defaultEffort);
}

} // namespace
} // namespace editor::testing
