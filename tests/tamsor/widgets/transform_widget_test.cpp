/*
 * Exercises the pose editor from both sides: poses set by code, and values typed, stepped or
 * clicked in its fields and buttons, which are looked up by object name. A spy on transformChanged
 * counts the reports, and transform() is compared with what the fields show. The recurring point
 * is that the stored pose can be finer than the displayed numbers, until an edit recomputes it
 * from the fields. Tests that need keyboard focus put the editor into a temporary window and take
 * it out again before that window goes.
 */
#include "widgets/transform_widget.h"

#include "widgets/rotation_calculator_dialog.h"

#include "tamsor/widgets/widget_test_support.h"

#include "rm/util/rotation.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <numbers>
#include <set>
#include <vector>

namespace tamsor {
namespace {

using std::numbers::pi;
using test::deg;

// Lengths are in millimetres and angles in radians; tests multiply by `deg` to write degrees. The
// angles go about x, y and z in the order rotationFromEulerXyz() takes them.
Eigen::Isometry3d pose(double x, double y, double z, double a, double b, double c)
{
    Eigen::Isometry3d p = Eigen::Isometry3d::Identity();
    p.linear() = rm::rotationFromEulerXyz(a, b, c);
    p.translation() = Eigen::Vector3d(x, y, z);
    return p;
}

// Compares the coefficients with == and no tolerance, so a pose recomputed from rounded fields
// does not pass for the original. As in any such comparison, 0 equals -0 and NaN equals nothing.
bool bitEqual(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b)
{
    return (a.matrix().array() == b.matrix().array()).all();
}

class TransformWidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }

    QDoubleSpinBox* field(const char* name) const { return editor.findChild<QDoubleSpinBox*>(name); }
    QToolButton* button(const char* name) const { return editor.findChild<QToolButton*>(name); }
    QStringList fieldTexts() const
    {
        QStringList texts;
        for (const char* name : {"tx", "ty", "tz", "rx", "ry", "rz"})
            texts << field(name)->text();
        return texts;
    }

    // Member order matters: the units are set before the editor is built, so its first texts are
    // in millimetres and degrees, and the spy needs an editor to attach to.
    test::DisplayUnits units{LengthUnit::Millimetre, AngleUnit::Degree};
    TransformWidget editor;
    QSignalSpy changed{&editor, &TransformWidget::transformChanged};
};

TEST_F(TransformWidgetTest, aPoseWithinTheToleranceIsStoredExactlyWithoutAReport)
{
    const Eigen::Isometry3d first = pose(100, -20, 30.5, 10 * deg, 20 * deg, 30 * deg);
    editor.setTransform(first);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(bitEqual(editor.transform(), first));
    EXPECT_EQ(fieldTexts(), (QStringList{"X100.00mm", "Y-20.00mm", "Z30.50mm", "R10.000°", "P20.000°", "Y30.000°"}));

    const QStringList texts = fieldTexts();
    Eigen::Isometry3d close = first;
    // Scales the upper three rows only, which leaves the last row of the matrix at 0 0 0 1. The
    // 100 moves by about 1e-11, far below the two decimals shown, yet the new bits must be stored.
    close.matrix().topRows<3>() *= 1 + 1e-13;
    ASSERT_FALSE(bitEqual(close, first));
    editor.setTransform(close);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(fieldTexts(), texts);
    EXPECT_TRUE(bitEqual(editor.transform(), close));

    // A real change reports once and shows the new pose.
    editor.setTransform(pose(0, 0, 0, 0, 0, 0));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(fieldTexts(), (QStringList{"X0.00mm", "Y0.00mm", "Z0.00mm", "R0.000°", "P0.000°", "Y0.000°"}));
}

TEST_F(TransformWidgetTest, zeroingAGroupReportsOnce)
{
    editor.setTransform(pose(1, 2, 3, 10 * deg, 20 * deg, 30 * deg));
    changed.clear();
    button("tZero")->click();
    EXPECT_EQ(changed.count(), 1);
    // A tolerance of 0 asks for exact zeros. The rotation gets 1e-12 instead, which allows for
    // being recomputed from the angles.
    EXPECT_TRUE(editor.transform().translation().isZero(0));
    EXPECT_TRUE(editor.transform().linear().isApprox(rm::rotationFromEulerXyz(10 * deg, 20 * deg, 30 * deg), 1e-12));

    button("rZero")->click();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(editor.transform().isApprox(Eigen::Isometry3d::Identity(), 0));
}

TEST_F(TransformWidgetTest, quarterTurnsKeepTheRemainderOfAFullTurn)
{
    struct Case
    {
        AngleUnit unit;
        const char* field;
        const char* button;
        double before;
        double after;
    };
    // 300 + 90 = 390 leaves 30 after a full turn, and -100 + 90 stays negative at -10. In radians
    // 3.0 + 1.5708 = 4.5708 is below a full turn of 6.283, so it is not reduced, and the field
    // rounds it to 4.571.
    const Case cases[] = {
        {AngleUnit::Degree, "rx", "rx90", 300, 30},      {AngleUnit::Degree, "ry", "ry90", -100, -10},
        {AngleUnit::Degree, "rz", "rz90", 45, 135},      {AngleUnit::Radian, "rz", "rz90", 3.0, 4.571},
        {AngleUnit::Radian, "rx", "rx90", -3.0, -1.429},
    };
    for (const Case& c : cases) {
        setAngleUnit(c.unit);
        // Setting the unit does not by itself rewrite an open editor; updateUnits() has to run
        // before values are entered in the new unit.
        editor.updateUnits();
        editor.setTransform(Eigen::Isometry3d::Identity());
        field(c.field)->setValue(c.before);
        changed.clear();
        button(c.button)->click();
        EXPECT_NEAR(field(c.field)->value(), c.after, 1e-9) << c.field << " " << c.before;
        EXPECT_EQ(changed.count(), 1);
        // The pose has to match the angles as displayed. For the radian case that means 4.571, not
        // the unrounded 4.5708, since the difference is far larger than 1e-12.
        const auto angle = [&](const char* name) { return fromDisplay(Quantity::Angle, field(name)->value()); };
        EXPECT_TRUE(editor.transform().linear().isApprox(
            rm::rotationFromEulerXyz(angle("rx"), angle("ry"), angle("rz")), 1e-12));
    }
}

TEST_F(TransformWidgetTest, enterWithoutAChangeStillReports)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&editor);
    ASSERT_TRUE(test::showActive(window));
    // The pose keeps 1.23456 while the field shows 1.23. Return then makes the shown number the
    // real one, so y becomes 1.23 although nothing was typed.
    editor.setTransform(pose(0, 1.23456, 0, 0, 0, 0));
    test::focus(field("ty"));
    EXPECT_TRUE(editor.hasFieldFocus());
    changed.clear();
    // The spin box hands Enter on as a value report and a finished edit; both
    // recompute the pose from the fields as shown.
    QTest::keyClick(field("ty"), Qt::Key_Return);
    EXPECT_GE(changed.count(), 1);
    EXPECT_EQ(editor.transform().translation().y(), 1.23);
    // The layout made the editor a child of `window`, but it is a member of the fixture. Without
    // this the window would delete it on leaving the test, and the fixture would destroy it a
    // second time.
    editor.setParent(nullptr);
}

// Keystrokes report a value that is still being typed; Return, an arrow key, the wheel, a button
// and setTransform report complete values. A field keeps its edit run while it has the focus.
TEST_F(TransformWidgetTest, typedValuesAreUnfinishedUntilCompleteAndRunsFollowTheFocus)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&editor);
    ASSERT_TRUE(test::showActive(window));
    struct Report
    {
        bool typing;
        std::uint64_t run;
        double x;
        double y;
    };
    std::vector<Report> reports;
    // The editor is sampled inside the signal, so each entry holds the typing flag, run and
    // position that a listener sees at that moment.
    QObject::connect(&editor, &TransformWidget::transformChanged, [&] {
        reports.push_back({editor.isTyping(), editor.editRun(), editor.transform().translation().x(),
                           editor.transform().translation().y()});
    });

    test::focus(field("tx"));
    // Read after the focus has arrived, because gaining the focus is what begins a run.
    const std::uint64_t xRun = editor.editRun();
    field("tx")->selectAll();
    // Each key gives one report, first for 2 and then for 27, and both still count as typing.
    QTest::keyClicks(field("tx"), "27");
    EXPECT_EQ(reports.size(), 2u);
    for (const Report& report : reports) {
        EXPECT_TRUE(report.typing);
        EXPECT_EQ(report.run, xRun);
    }
    EXPECT_EQ(editor.transform().translation().x(), 27);
    const std::size_t first = reports.size();
    QTest::keyClick(field("tx"), Qt::Key_Return);
    QTest::keyClick(field("tx"), Qt::Key_Up);
    // An angle delta of 120 is one notch of a common mouse wheel, worth one step here. Return
    // keeps 27, the arrow key makes it 28 and the wheel 29.
    QWheelEvent wheel(QPointF(5, 5), field("tx")->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(field("tx"), &wheel);
    EXPECT_GT(reports.size(), first);
    for (std::size_t i = first; i < reports.size(); ++i) {
        EXPECT_FALSE(reports[i].typing);
        EXPECT_EQ(reports[i].run, xRun);
    }
    EXPECT_EQ(editor.transform().translation().x(), 29);

    // Another field, the same field focused again and a button each begin a new run.
    test::focus(field("ty"));
    QTest::keyClick(field("ty"), Qt::Key_Up);
    const Report yStep = reports.back();
    test::focus(field("tx"));
    QTest::keyClick(field("tx"), Qt::Key_Up);
    const Report xAgain = reports.back();
    button("rx90")->click();
    const Report turned = reports.back();
    EXPECT_EQ(yStep.y, 1);
    EXPECT_EQ(xAgain.x, 30);
    // insert() returns false in `second` for a run number already present, so this proves that the
    // three runs differ from each other and from the first one.
    std::set<std::uint64_t> runs{xRun};
    for (const Report& report : {yStep, xAgain, turned}) {
        EXPECT_FALSE(report.typing);
        EXPECT_TRUE(runs.insert(report.run).second) << report.run;
    }
    editor.setTransform(pose(1, 2, 3, 0, 0, 0));
    EXPECT_FALSE(reports.back().typing);
    editor.setParent(nullptr);
}

// The numbers show a pose to their decimals in the display units.
TEST_F(TransformWidgetTest, showsComparesAPoseAtTheFieldsPrecision)
{
    const Eigen::Isometry3d shown = pose(100, -20, 30.5, 10 * deg, 20 * deg, -0.0001 * deg);
    editor.setTransform(shown);
    EXPECT_TRUE(editor.shows(shown));
    // 100.001 rounds to 100.00, and the -0.0001 degrees of the stored pose count as 0 at three
    // decimals, so both differences are invisible. 100.01 mm and 10.01 degrees change a displayed
    // digit.
    EXPECT_TRUE(editor.shows(pose(100.001, -20, 30.5, 10 * deg, 20 * deg, 0)));
    EXPECT_FALSE(editor.shows(pose(100.01, -20, 30.5, 10 * deg, 20 * deg, 0)));
    EXPECT_FALSE(editor.shows(pose(100, -20, 30.5, 10.01 * deg, 20 * deg, 0)));
    field("tz")->setValue(31);
    EXPECT_FALSE(editor.shows(shown));
}

TEST_F(TransformWidgetTest, undoPressedInAFieldReachesTheApplicationsUndoAction)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(&editor);
    auto* undo = new QAction(QStringLiteral("Undo"), &window);
    undo->setShortcut(QKeySequence::Undo);
    window.addAction(undo);
    QSignalSpy undone(undo, &QAction::triggered);
    ASSERT_TRUE(test::showActive(window));
    test::focus(field("rx"));
    // Typing gives the field an edit that it could undo itself. The value staying at 5 while the
    // action fires shows that the field left the key to the application.
    field("rx")->selectAll();
    QTest::keyClicks(field("rx"), "5");
    const QKeySequence sequence = QKeySequence::keyBindings(QKeySequence::Undo).value(0);
    QTest::keyClick(field("rx"), sequence[0].key(), sequence[0].keyboardModifiers());
    EXPECT_EQ(undone.count(), 1);
    EXPECT_EQ(field("rx")->value(), 5.0);
    editor.setParent(nullptr);
}

TEST_F(TransformWidgetTest, fieldsSitSideBySideOnlyAbove350Pixels)
{
    editor.show();
    // 350 itself still stacks the fields. The widths go down across the limit and up again, so the
    // layout has to change in both directions.
    for (const auto& [width, sideBySide] : {std::pair{351, true}, std::pair{350, false}, std::pair{400, true}}) {
        editor.resize(width, 300);
        // The new width reaches the layout through events, so they must run before the geometry is
        // read.
        QApplication::processEvents();
        const bool tyBesideTx = field("ty")->geometry().top() == field("tx")->geometry().top();
        const bool ryBesideRx = field("ry")->geometry().top() == field("rx")->geometry().top();
        EXPECT_EQ(tyBesideTx, sideBySide) << width;
        EXPECT_EQ(ryBesideRx, sideBySide) << width;
    }
}

TEST_F(TransformWidgetTest, readOnlyHidesTheButtonsAndIgnoresTheCalculator)
{
    const Eigen::Isometry3d start = pose(1, 2, 3, 0, 0, 30 * deg);
    editor.setTransform(start);
    editor.setReadOnly(true);
    // isHidden() tells whether a widget was hidden explicitly. isVisible() would be false for
    // every button here, as the editor itself is never shown.
    for (const char* name : {"tZero", "rZero", "rx90", "ry90", "rz90"})
        EXPECT_TRUE(button(name)->isHidden()) << name;
    EXPECT_FALSE(button("calculateRotation")->isHidden());
    EXPECT_TRUE(field("tx")->isReadOnly());

    changed.clear();
    bool opened = false;
    // The answer has to be arranged before the click, since the click does not return until the
    // modal dialog has closed. `opened` guards against a pass in which no dialog appeared and the
    // pose stayed unchanged for that reason.
    test::answerModal([&opened](QWidget* modal) {
        auto* dialog = qobject_cast<RotationCalculatorDialog*>(modal);
        opened = dialog != nullptr;
        if (!dialog)
            return;
        dialog->findChild<QDoubleSpinBox*>("double1")->setValue(45);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    button("calculateRotation")->click();
    EXPECT_TRUE(opened);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(bitEqual(editor.transform(), start));

    editor.setReadOnly(false);
    EXPECT_FALSE(button("rx90")->isHidden());
    EXPECT_FALSE(field("tx")->isReadOnly());
}

TEST_F(TransformWidgetTest, theCalculatorsAcceptedRotationIsTakenAndReportedOnce)
{
    const Eigen::Isometry3d start = pose(100, 0, 0, 90 * deg, 0, 0);
    editor.setTransform(start);
    changed.clear();

    // Cancelled: nothing changes.
    test::answerModal(
        [](QWidget* modal) { modal->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click(); });
    button("calculateRotation")->click();
    EXPECT_EQ(changed.count(), 0);

    Eigen::Matrix3d handedIn;
    test::answerModal([&handedIn](QWidget* modal) {
        auto* dialog = qobject_cast<RotationCalculatorDialog*>(modal);
        handedIn = dialog->rotation();
        dialog->findChild<QComboBox*>("method")->setCurrentIndex(3);
        // QComboBox emits activated() for a choice by the user, not for setCurrentIndex(), so the
        // test emits it to stand for that choice.
        emit dialog->findChild<QComboBox*>("method")->activated(3);
        dialog->findChild<QDoubleSpinBox*>("double1")->setValue(30);
        dialog->findChild<QDoubleSpinBox*>("double2")->setValue(0);
        dialog->findChild<QDoubleSpinBox*>("double3")->setValue(0);
        dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    button("calculateRotation")->click();
    // The dialog starts from the editor's rotation itself, here 90 degrees about x, and not from
    // one rebuilt from the fields.
    EXPECT_TRUE((handedIn.array() == start.linear().array()).all());
    EXPECT_EQ(changed.count(), 1);
    // The first number is the turn about z. Accepting it replaces the old rotation instead of
    // adding to it, so rx falls from 90 to 0 and rz becomes 30, while the translation is kept.
    const Eigen::Matrix3d expected = rm::rotationFromEulerZyx(30 * deg, 0, 0);
    EXPECT_TRUE(editor.transform().linear().isApprox(expected, 1e-15));
    EXPECT_EQ(editor.transform().translation(), start.translation());
    EXPECT_NEAR(field("rx")->value(), 0, 1e-9);
    EXPECT_NEAR(field("rz")->value(), 30, 1e-9);
}

TEST_F(TransformWidgetTest, aUnitChangeRewritesTheFieldsButNotThePose)
{
    const Eigen::Isometry3d start = pose(1234.56789, 0, -1, 0.1, 0.2, 0.3);
    editor.setTransform(start);
    changed.clear();
    setLengthUnit(LengthUnit::Metre);
    setAngleUnit(AngleUnit::Radian);
    editor.updateUnits();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(bitEqual(editor.transform(), start));
    // 1234.56789 mm is 1.23456789 m, shown with four decimals as 1.2346. Only the text is rounded;
    // the pose above is still bit for bit the old one.
    EXPECT_EQ(field("tx")->text(), "X1.2346m");
    EXPECT_EQ(field("rx")->text(), "R0.100rad");
}

TEST_F(TransformWidgetTest, showsOnlyTheRequestedGroups)
{
    // The parts are bits of a mask: Rotation is 2, and 3 means both groups. Zero is allowed and
    // hides both.
    EXPECT_EQ(editor.visibleParts(), 3);
    editor.setVisibleParts(TransformWidget::Rotation);
    EXPECT_EQ(editor.visibleParts(), 2);
    EXPECT_TRUE(editor.findChild<QWidget*>("translation")->isHidden());
    editor.setVisibleParts(0);
    EXPECT_EQ(editor.visibleParts(), 0);
}

} // namespace
} // namespace tamsor
