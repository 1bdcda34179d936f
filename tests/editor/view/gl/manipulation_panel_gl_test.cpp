// The Manipulation panel as a user works with it beside the 3D view: typing a body's pose, stepping
// it, undoing it; typing a tool pose for a robot, jogging it in the jog panel, asking for a pose it
// cannot reach.
#include "simulation_widget_fixture.h"

#include "view/robot_widget.h"

#include "viewtools/manipulation_widget.h"
#include "widgets/transform_widget.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/project.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QToolButton>
#include <QUndoStack>

#include <cmath>
#include <optional>
#include <string>

namespace editor::view_testing {
namespace {

class ManipulationPanelGl : public SimulationWidgetGl
{
protected:
    void TearDown() override
    {
        jogPanel.reset();
        panel.reset();
        SimulationWidgetGl::TearDown();
    }

    // The panel and the jog panel in an active window of their own, as the docks beside the view.
    void showPanels()
    {
        panel = std::make_unique<tamsor::ManipulationWidget>(widget->manipulatorHelper());
        panel->show();
        panel->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel.get()));
        jogPanel = std::make_unique<RobotWidget>();
        jogPanel->setDocument(document.get());
    }

    QDoubleSpinBox* field(const char* name) const
    {
        return panel->transformWidget()->findChild<QDoubleSpinBox*>(QString::fromLatin1(name));
    }

    // Focuses the field and selects its number, as a click into it and a double click would.
    QDoubleSpinBox* enter(const char* name) const
    {
        QDoubleSpinBox* box = field(name);
        box->setFocus(Qt::OtherFocusReason);
        pump();
        box->selectAll();
        return box;
    }

    // Focus elsewhere, as a click into the world tree.
    void leaveTheFields() const
    {
        panel->frameChoice()->setFocus(Qt::OtherFocusReason);
        pump();
    }

    // Whether the translation fields show the position, to their two decimals of millimetres.
    bool showsPosition(const Eigen::Vector3d& position) const
    {
        const char* names[] = {"tx", "ty", "tz"};
        for (int i = 0; i < 3; ++i)
            if (std::abs(field(names[i])->value() - position[i]) > 0.005 + 1e-9)
                return false;
        return true;
    }

    QLabel* unreachable() const { return panel->findChild<QLabel*>(QStringLiteral("unreachable")); }
    bool saysUnreachable() const { return unreachable() && unreachable()->isVisible(); }

    Eigen::Isometry3d placed(const urdf::Body* body) const
    {
        return tamsor::fromTrsf(view()->context()->Location(widget->bodyPresentation(body)).Transformation());
    }

    std::unique_ptr<tamsor::ManipulationWidget> panel;
    std::unique_ptr<RobotWidget> jogPanel;
};

TEST_F(ManipulationPanelGl, aTypedValueShowsLiveAndEachFieldsEditIsOneUndoStep)
{
    showWidget();
    bindPanda();
    showPanels();
    urdf::Body* body = named<urdf::Link>("panda_link3")->childrenOfType<urdf::Body>().front();
    const Eigen::Isometry3d link = named<urdf::Link>("panda_link3")->transform(document->state());
    const Eigen::Isometry3d before = body->origin();
    document->viewState().setSelection({body});
    settle();
    ASSERT_FALSE(panel->globalButton()->isChecked());
    const int steps = document->undoStack()->count();

    // Typing moves the body on screen, in the link's frame, and changes nothing yet.
    QDoubleSpinBox* x = enter("tx");
    QTest::keyClicks(x, QStringLiteral("275"));
    EXPECT_EQ(document->undoStack()->count(), steps);
    EXPECT_TRUE(body->origin().isApprox(before));
    Eigen::Isometry3d typed = before;
    typed.translation().x() = 275;
    EXPECT_TRUE(placed(body).isApprox(link * typed, 1e-9));

    // Return makes it one step; the arrow keys in the same field add to that step.
    QTest::keyClick(x, Qt::Key_Return);
    QTest::keyClick(x, Qt::Key_Up);
    QTest::keyClick(x, Qt::Key_Up);
    leaveTheFields();
    EXPECT_EQ(document->undoStack()->count(), steps + 1);
    EXPECT_NEAR(body->origin().translation().x(), 277, 1e-9);
    EXPECT_EQ(document->undoStack()->undoText(), QStringLiteral("Transform Bodies"));

    // Another field is another step.
    QTest::keyClick(enter("ty"), Qt::Key_Up);
    leaveTheFields();
    EXPECT_EQ(document->undoStack()->count(), steps + 2);

    document->undoStack()->undo();
    EXPECT_NEAR(body->origin().translation().x(), 277, 1e-9);
    EXPECT_NEAR(body->origin().translation().y(), before.translation().y(), 1e-9);
    document->undoStack()->undo();
    EXPECT_TRUE(body->origin().isApprox(before, 1e-12));
    EXPECT_TRUE(showsPosition(before.translation()));
    EXPECT_EQ(document->undoStack()->count(), steps + 2);
}

// Escape takes a typed number back together with its preview: the fields and the moved bodies
// stand where they were, and leaving the field afterwards changes nothing, for a body and for a
// joint that carries bodies. Before, Escape kept the typed number and the moved view, and the next
// focus change applied it.
TEST_F(ManipulationPanelGl, escapeTakesATypedValueAndItsPreviewBack)
{
    showWidget();
    bindPanda();
    showPanels();
    urdf::Body* body = named<urdf::Link>("panda_link3")->childrenOfType<urdf::Body>().front();
    for (urdf::Element* selected : {static_cast<urdf::Element*>(body), named("panda_joint3")}) {
        SCOPED_TRACE(selected->name());
        document->viewState().setSelection({selected});
        settle();
        const Eigen::Isometry3d shown = placed(body);
        const Eigen::Isometry3d origin = body->origin();
        const Eigen::Isometry3d jointOrigin = named<urdf::Joint>("panda_joint3")->origin();
        const QString text = field("tx")->text();
        const int steps = document->undoStack()->count();

        QDoubleSpinBox* x = enter("tx");
        QTest::keyClicks(x, QStringLiteral("300"));
        EXPECT_FALSE(placed(body).isApprox(shown, 1e-9)) << "the typed value shows";
        QTest::keyClick(x, Qt::Key_Escape);
        EXPECT_EQ(x->text(), text);
        EXPECT_TRUE(placed(body).isApprox(shown, 1e-9)) << "and goes with Escape";
        leaveTheFields();
        EXPECT_EQ(document->undoStack()->count(), steps);
        EXPECT_TRUE(body->origin().isApprox(origin, 1e-12));
        EXPECT_TRUE(named<urdf::Joint>("panda_joint3")->origin().isApprox(jointOrigin, 1e-12));
        EXPECT_TRUE(placed(body).isApprox(shown, 1e-9));
    }
}

TEST_F(ManipulationPanelGl, theToolPoseShownIsTheOneTheRobotIsAt)
{
    showWidget();
    document = ur5Document();
    widget->setDocument(document.get());
    settle();
    showPanels();
    urdf::Group* arm = named<urdf::Group>("arm");
    ASSERT_NE(arm, nullptr);
    std::vector<urdf::Joint*> joints = arm->getJoints();
    ASSERT_EQ(joints.size(), 6u);
    const auto values = [&] {
        Eigen::VectorXd result(6);
        for (int i = 0; i < 6; ++i)
            result[i] = document->state().jointPositions(joints[std::size_t(i)]->modelJoint())[0];
        return result;
    };
    const auto tip = [&] { return arm->tipLink()->transform(document->state()); };
    // Away from the arm's singular poses.
    rm::State start = document->state();
    const double bent[] = {0.3, -1.2, 1.5, -1.8, -1.57, 0.2};
    for (int i = 0; i < 6; ++i)
        start.setJointPositions(joints[std::size_t(i)]->modelJoint(), Eigen::VectorXd::Constant(1, bent[i]));
    document->setState(start);
    document->viewState().setSelection({arm});
    settle();
    panel->globalButton()->click();
    ASSERT_NE(widget->manipulatorHelper()->manipulation(), nullptr);
    EXPECT_TRUE(showsPosition(tip().translation()));

    // Jogging a joint moves the tool point; the numbers follow.
    jogPanel->rows().at(joints[1]).spinBox->setValue(-60);
    settle();
    EXPECT_TRUE(showsPosition(tip().translation()));

    // Keystrokes do not reach the inverse kinematics; Return does, and the robot gets there.
    const Eigen::VectorXd jogged = values();
    const double z = std::round((tip().translation().z() - 40) * 100) / 100; // as typed, to the field's decimals
    QDoubleSpinBox* zField = enter("tz");
    QTest::keyClicks(zField, QString::number(z, 'f', 2));
    EXPECT_EQ(values(), jogged);
    const int steps = document->undoStack()->count();
    QTest::keyClick(zField, Qt::Key_Return);
    EXPECT_NEAR(tip().translation().z(), z, 1e-3);
    EXPECT_FALSE(saysUnreachable());
    EXPECT_EQ(document->undoStack()->count(), steps);

    // Out of reach: it says so, and the robot stays.
    const Eigen::VectorXd reached = values();
    zField->selectAll();
    QTest::keyClicks(zField, QStringLiteral("5000"));
    QTest::keyClick(zField, Qt::Key_Return);
    ASSERT_NE(unreachable(), nullptr);
    EXPECT_TRUE(unreachable()->isVisible());
    EXPECT_EQ(unreachable()->text(), QStringLiteral("No solution for this pose"));
    EXPECT_EQ(values(), reached);
    EXPECT_TRUE(showsPosition(tip().translation()));

    // Zero in the jog panel, then a click elsewhere: the robot stays at zero, no target comes back.
    jogPanel->zeroButton()->click();
    settle();
    EXPECT_TRUE(values().isZero(1e-12));
    EXPECT_FALSE(saysUnreachable());
    leaveTheFields();
    EXPECT_TRUE(values().isZero(1e-12));
    EXPECT_TRUE(showsPosition(tip().translation()));
}

// The Panda's arm has no inverse kinematics, for one reason or another: the panel says which, in
// the solver's own words where it has some, and what would change it. Before, it stayed blank.
TEST_F(ManipulationPanelGl, aGroupWithoutInverseKinematicsSaysWhyAndWhatWouldChangeIt)
{
    showWidget();
    bindPanda();
    showPanels();
    urdf::Group* arm = named<urdf::Group>("arm");
    ASSERT_NE(arm, nullptr);
    QLabel* notice = panel->noticeLabel();
    ASSERT_NE(notice, nullptr);
    EXPECT_FALSE(notice->isVisible());
    const struct
    {
        std::optional<tamsor::KinematicsType> robot;
        std::optional<std::string> freeJoint;
        QString starts;
        QString remedy;
    } cases[] = {
        {std::nullopt, std::nullopt, "\"arm\" has no inverse kinematics: it is the manipulator group of no robot.",
         "Add a robot with this group as its Manipulator in Model Configuration."},
        {tamsor::KinematicsType::SevenDofUpperArm, std::nullopt,
         "\"arm\" has no inverse kinematics: No free joint is chosen for the robot, and its kinematics type "
         "(7 DOF, Upper Arm) needs one.",
         "Choose one of the arm's joints as the robot's Free Joint in Model Configuration."},
        {tamsor::KinematicsType::SevenDofUpperArm, "panda_joint3",
         "\"arm\" has no inverse kinematics: The seven-axis upper-arm solver cannot describe the arm of group 'arm'",
         "Check the robot's Kinematics Type, and the joints of its manipulator group, in Model Configuration."},
        {tamsor::KinematicsType::FiveDofLinear, std::nullopt,
         "\"arm\" has no inverse kinematics: Unknown kinematics type set on robot.",
         "Choose a Kinematics Type with a solver for the robot in Model Configuration."},
    };
    for (const auto& test : cases) {
        tamsor::ModelProperties properties;
        if (test.robot) {
            tamsor::RobotProps robot;
            robot.name = "Panda";
            robot.manipulatorGroup = "arm";
            robot.kinematics.type = *test.robot;
            robot.freeJoint = test.freeJoint;
            properties.robots.push_back(robot);
        }
        document->project()->setModel(std::make_unique<urdf::Model>(properties));
        document->viewState().setSelection({});
        document->viewState().setSelection({arm});
        settle();
        EXPECT_TRUE(notice->isVisible()) << test.starts.toStdString();
        EXPECT_TRUE(notice->text().startsWith(test.starts)) << notice->text().toStdString();
        EXPECT_TRUE(notice->text().endsWith(test.remedy)) << notice->text().toStdString();
        // Every line shows: the panel asks for the height they take.
        EXPECT_GE(panel->minimumSizeHint().height(), notice->heightForWidth(notice->width()));
        EXPECT_GE(notice->height(), notice->heightForWidth(notice->width()));
        // With nothing to move, the word takes the place of the empty fields.
        EXPECT_EQ(panel->transformWidget()->isVisible(), widget->manipulatorHelper()->manipulation() != nullptr);
    }
    // Something that moves as it should has nothing to explain.
    document->viewState().setSelection({named<urdf::Link>("panda_link3")->childrenOfType<urdf::Body>().front()});
    settle();
    EXPECT_FALSE(notice->isVisible());
    EXPECT_TRUE(widget->manipulatorHelper()->notice().isEmpty());
    EXPECT_TRUE(panel->transformWidget()->isVisible());
}

} // namespace
} // namespace editor::view_testing
