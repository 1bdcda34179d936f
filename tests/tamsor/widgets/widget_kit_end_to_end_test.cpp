// What a user does with the pose editors: types a pose, converts its rotation
// in the calculator and takes a new one, then raises a UR5's tool by a
// centimetre in the robot tool widget.

#include "widgets/robot_tool_widget.h"
#include "widgets/rotation_calculator_dialog.h"
#include "widgets/transform_widget.h"

#include "tamsor/widgets/ur5_workcell.h"
#include "tamsor/widgets/widget_test_support.h"

#include "rm/model/inverse_kinematics.h"
#include "rm/util/rotation.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

namespace tamsor {
namespace {

using std::numbers::pi;
using test::deg;

// Replaces a field's text as a user does: select all, type, Enter.
void type(QDoubleSpinBox* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

std::vector<double> shown(QWidget* dialog)
{
    std::vector<double> values;
    for (const char* name : {"double1", "double2", "double3"})
        values.push_back(dialog->findChild<QDoubleSpinBox*>(name)->value());
    return values;
}

TEST(WidgetKitEndToEndTest, convertARotationThenRaiseTheUr5sTool)
{
    test::qtApplicationInCLocale();
    test::DisplayUnits units(LengthUnit::Millimetre, AngleUnit::Degree);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new TransformWidget;
    layout->addWidget(editor);
    ASSERT_TRUE(test::showActive(window));
    std::vector<Eigen::Matrix3d> reported;
    QObject::connect(editor, &TransformWidget::transformChanged,
                     [&reported, editor] { reported.push_back(editor->transform().linear()); });

    type(editor->findChild<QDoubleSpinBox*>("tx"), "100");
    type(editor->findChild<QDoubleSpinBox*>("rx"), "90");
    EXPECT_EQ(editor->transform().translation(), Eigen::Vector3d(100, 0, 0));
    EXPECT_TRUE(editor->transform().linear().isApprox(rm::rotationFromEulerXyz(90 * deg, 0, 0), 1e-12));

    std::vector<double> sameRotation;
    test::answerModal([&sameRotation, &reported](QWidget* modal) {
        // Opening the dialog ends the edit of the focused field, which reports
        // the pose as it stands; what counts is what OK reports.
        reported.clear();
        auto* method = modal->findChild<QComboBox*>("method");
        method->setFocus();
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(method, Qt::Key_Down);
        ASSERT_EQ(method->currentText(), "KUKA ABC"); // Z-Y-X Euler angles
        sameRotation = shown(modal);
        type(modal->findChild<QDoubleSpinBox*>("double1"), "30");
        type(modal->findChild<QDoubleSpinBox*>("double2"), "20");
        type(modal->findChild<QDoubleSpinBox*>("double3"), "10");
        QTest::mouseClick(modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    QTest::mouseClick(editor->findChild<QToolButton*>("calculateRotation"), Qt::LeftButton);

    // The quarter turn about X reads as C 90 about the last axis.
    ASSERT_EQ(sameRotation.size(), 3u);
    EXPECT_NEAR(sameRotation[0], 0, 1e-9);
    EXPECT_NEAR(sameRotation[1], 0, 1e-9);
    EXPECT_NEAR(sameRotation[2], 90, 1e-9);
    // On a slow machine the field's end of edit may arrive after the dialog opened; it still
    // reports the pose as it stood. OK reports the typed rotation once, and last.
    const Eigen::Matrix3d typed = rm::rotationFromEulerZyx(30 * deg, 20 * deg, 10 * deg);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(reported.back().isApprox(typed, 1e-12));
    EXPECT_EQ(std::count_if(reported.begin(), reported.end(),
                            [&typed](const Eigen::Matrix3d& r) { return r.isApprox(typed, 1e-12); }),
              1);
    for (const Eigen::Matrix3d& r : reported)
        EXPECT_TRUE(r.isApprox(typed, 1e-12) || r.isApprox(rm::rotationFromEulerXyz(90 * deg, 0, 0), 1e-12));
    EXPECT_TRUE(editor->transform().linear().isApprox(typed, 1e-12));
    EXPECT_EQ(editor->transform().translation(), Eigen::Vector3d(100, 0, 0));
    const Eigen::Vector3d angles = rm::eulerXyzFromRotation(typed);
    EXPECT_NEAR(editor->findChild<QDoubleSpinBox*>("rx")->value(), angles[0] / deg, 0.0005);
    EXPECT_NEAR(editor->findChild<QDoubleSpinBox*>("ry")->value(), angles[1] / deg, 0.0005);
    EXPECT_NEAR(editor->findChild<QDoubleSpinBox*>("rz")->value(), angles[2] / deg, 0.0005);

    // The robot tool widget on the UR5, in metres.
    setLengthUnit(LengthUnit::Metre);
    test::Ur5Workcell ur5;
    ASSERT_TRUE(ur5.built) << ur5.error;
    auto* tool = new RobotToolWidget;
    layout->addWidget(tool);
    tool->setWorkcell(ur5.cell.get());
    Eigen::VectorXd q(6);
    q << 0.3, -1.2, 1.4, -0.9, 0.4, 0.5;
    const rm::State state = ur5.state(q);
    tool->setState(state);
    QSignalSpy jogged(tool, &RobotToolWidget::jogged);

    auto* z = tool->findChild<QDoubleSpinBox*>("translationZ");
    const Eigen::Vector3d before = state.linkTransform(ur5.tcp()).translation();
    EXPECT_EQ(z->suffix(), "m");
    EXPECT_NEAR(z->value(), before.z() / 1000, 0.00005);
    z->setFocus();
    z->selectAll();
    QTest::keyClicks(z, QString::number(z->value() + 0.01, 'f', 4));
    QTest::keyClick(z, Qt::Key_Return);
    ASSERT_EQ(jogged.count(), 1);
    const rm::State raised = qvariant_cast<rm::State>(jogged.last().at(0));
    const Eigen::Vector3d after = raised.linkTransform(ur5.tcp()).translation();
    // The edited field goes in as shown, to a tenth of a millimetre in metres; x and y stay exact.
    EXPECT_NEAR(after.z() - before.z(), 10, 0.06);
    EXPECT_NEAR(after.x(), before.x(), 1e-6);
    EXPECT_NEAR(after.y(), before.y(), 1e-6);
    const rm::InverseKinematics& solver = *ur5.group()->kinematics;
    EXPECT_EQ(solver.configuration(raised), solver.configuration(state));
}

} // namespace
} // namespace tamsor
