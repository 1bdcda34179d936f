/*
 * Checks the joint page from its parts up to the whole. The first tests build the axis, limits and
 * value editors alone and compare what goes in, what is displayed and what comes back, under
 * several display units. The JointWidgetTest cases then select joints in the Panda document, act
 * on the page's editors and read the joints and the undo stack, or measure the laid-out page for
 * cut texts. Stored values stay in millimetres and radians whatever the display units are, so most
 * checks compare a stored number with a shown one.
 */
#include "editor/properties/panda_page_fixture.h"
#include "tamsor/widgets/widget_test_support.h"

#include "properties/joint_editors.h"
#include "properties/joint_widget.h"

#include "widgets/vector_widget.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QStyleOptionSpinBox>
#include <QStyle>
#include <QPalette>
#include <QImage>

#include <limits>
#include <optional>
#include <numbers>

namespace editor::testing {
namespace {

TEST(JointAxisWidgetTest, coordinateAxesCheckTheirButtonAndOthersShowCustom)
{
    // The plain TEST cases have no fixture to set up Qt, and a widget cannot be built before a
    // QApplication exists.
    rw::test::qtApplication();
    struct AxisCase
    {
        Eigen::Vector3d axis;
        // Id of the button expected to be checked: 0 to 2 for the positive X, Y and Z axes, 3 for
        // a custom vector.
        int button;
    };
    // The match is with the exact unit vectors: -Z and {0, 2, 0} count as custom although they lie
    // along an axis. The last one still reads back normalized, as {0, 1, 0}.
    const std::vector<AxisCase> cases{{{1, 0, 0}, 0},  {{0, 1, 0}, 1},     {{0, 0, 1}, 2},
                                      {{0, 0, -1}, 3}, {{0.6, 0.8, 0}, 3}, {{0, 2, 0}, 3}};
    for (const AxisCase& c : cases) {
        JointAxisWidget editor;
        editor.setAxis(c.axis);
        EXPECT_EQ(editor.buttons()->checkedId(), c.button) << c.axis.transpose();
        // The editor is never shown, so isVisible() would be false throughout; isVisibleTo() asks
        // whether the child would show along with its parent.
        EXPECT_EQ(editor.vectorEditor()->isVisibleTo(&editor), c.button == 3) << c.axis.transpose();
        EXPECT_TRUE(editor.axis().isApprox(c.axis.normalized())) << c.axis.transpose();
    }

    JointAxisWidget editor;
    editor.setAxis({0.6, 0.8, 0});
    QSignalSpy changed(&editor, &JointAxisWidget::axisChanged);
    // Leaving the custom vector must emit once and switch the result to the button's axis, with
    // 0.6, 0.8, 0 no longer read.
    editor.buttons()->button(2)->click();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_FALSE(editor.vectorEditor()->isVisibleTo(&editor));
    EXPECT_EQ(editor.axis(), Eigen::Vector3d::UnitZ()) << "whatever the vector editor holds";
}

TEST(JointLimitsWidgetTest, unitsSuffixesAndUnlimitedVelocity)
{
    rw::test::qtApplication();
    struct LimitsCase
    {
        tamsor::LengthUnit length;
        tamsor::AngleUnit angle;
        // Written as lower, upper, velocity, quantity. Quantity 2 gives angles and angular speed,
        // 1 gives lengths and linear speed.
        urdf::JointLimits limits;
        QString positionSuffix;
        QString speedSuffix;
        double shownLower;
        // The speed on display while the velocity is unlimited. It becomes the real limit when the
        // switch is turned off.
        double shownUnlimitedSpeed;
    };
    const double maxDouble = std::numeric_limits<double>::max();
    // The third case has a large finite velocity instead of the largest double and must read as
    // unlimited too. The last two cases hold the same positions in two units: -15 is shown as -15
    // mm or as -0.015 m.
    const std::vector<LimitsCase> cases{
        {tamsor::LengthUnit::Millimetre,
         tamsor::AngleUnit::Degree,
         {-M_PI / 2, M_PI, maxDouble, 2},
         "°",
         "°/s",
         -90.0,
         180.0},
        {tamsor::LengthUnit::Millimetre,
         tamsor::AngleUnit::Radian,
         {-M_PI / 2, M_PI, maxDouble, 2},
         "rad",
         "rad/s",
         -M_PI / 2,
         M_PI},
        {tamsor::LengthUnit::Millimetre,
         tamsor::AngleUnit::Degree,
         {-15.0, 40.0, 6283185.307179586, 1},
         "mm",
         "mm/s",
         -15.0,
         100.0},
        {tamsor::LengthUnit::Metre, tamsor::AngleUnit::Degree, {-15.0, 40.0, maxDouble, 1}, "m", "m/s", -0.015, 0.1},
    };
    for (const LimitsCase& c : cases) {
        // Declared before the editor, so the editor is built under these units and destroyed
        // before they are given up.
        ScopedDisplayUnits units(c.length, c.angle);
        JointLimitsWidget editor;
        editor.setLimits(c.limits);
        const std::string label = c.positionSuffix.toStdString();
        EXPECT_EQ(editor.minimumBox()->suffix(), c.positionSuffix) << label;
        EXPECT_EQ(editor.velocityBox()->suffix(), c.speedSuffix) << label;
        EXPECT_NEAR(editor.minimumBox()->value(), c.shownLower, 1e-3) << label;
        EXPECT_TRUE(editor.unlimitedBox()->isChecked()) << label;
        EXPECT_FALSE(editor.velocityBox()->isEnabled()) << label;
        EXPECT_NEAR(editor.velocityBox()->value(), c.shownUnlimitedSpeed, 1e-3) << label;
        // Compared exactly, although the boxes show converted numbers: reading back must not go
        // through the display when nothing was edited.
        EXPECT_EQ(editor.limits(), c.limits) << label << ": an untouched record comes back exactly";

        QSignalSpy changed(&editor, &JointLimitsWidget::limitsChanged);
        editor.unlimitedBox()->setChecked(false);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_TRUE(editor.velocityBox()->isEnabled());
        // Turning the switch off takes over the speed on display, converted back to stored units:
        // 180 °/s becomes pi rad/s, and 0.1 m/s becomes 100 mm/s.
        EXPECT_NEAR(
            editor.limits().velocity,
            tamsor::fromDisplay(c.limits.quantity == 2 ? tamsor::Quantity::AngularSpeed : tamsor::Quantity::LinearSpeed,
                                c.shownUnlimitedSpeed),
            1e-3)
            << label;
        // The editor's own result is loaded again, so that a limited velocity is seen to stay
        // limited and, further down, an unlimited one to stay unlimited.
        editor.setLimits(editor.limits());
        EXPECT_FALSE(editor.unlimitedBox()->isChecked()) << label;
        editor.unlimitedBox()->setChecked(true);
        EXPECT_EQ(editor.limits().velocity, JointLimitsWidget::unlimitedVelocity) << label;
        editor.setLimits(editor.limits());
        EXPECT_TRUE(editor.unlimitedBox()->isChecked()) << label;
    }
}

// A limited velocity shown in another unit is written back bit for bit while
// only a position limit changes.
TEST(JointLimitsWidgetTest, positionEditsKeepTheStoredVelocityExactly)
{
    rw::test::qtApplication();
    for (const auto angle : {tamsor::AngleUnit::Degree, tamsor::AngleUnit::Radian}) {
        ScopedDisplayUnits units(tamsor::LengthUnit::Metre, angle);
        JointLimitsWidget editor;
        // The last digit of the velocity is there to be lost: a trip to degrees and back could
        // change the final bit, and EXPECT_EQ would notice.
        const urdf::JointLimits stored{-2.8973, 2.8973, 2.1750000000000003, 2};
        editor.setLimits(stored);
        EXPECT_FALSE(editor.unlimitedBox()->isChecked());
        // The step is one display unit, so a degree in the first pass and a radian in the second;
        // the stored upper limit drops either way.
        editor.maximumBox()->setValue(editor.maximumBox()->value() - 1.0);
        EXPECT_EQ(editor.limits().velocity, stored.velocity);
        EXPECT_EQ(editor.limits().lower, stored.lower) << "nor the other limit";
        EXPECT_LT(editor.limits().upper, stored.upper);
        // An edit of the velocity box itself does replace the stored number.
        editor.velocityBox()->setValue(editor.velocityBox()->value() + 1.0);
        EXPECT_GT(editor.limits().velocity, stored.velocity);
    }
}

// The part of a spin box that its up arrow covers, as the box draws it.
QImage upArrow(QDoubleSpinBox* box)
{
    // The option is filled by hand because the box's own initStyleOption() is protected.
    // initFrom() covers the general widget state; the fields special to a spin box have to follow
    // it.
    QStyleOptionSpinBox option;
    option.initFrom(box);
    option.subControls = QStyle::SC_SpinBoxUp;
    option.buttonSymbols = box->buttonSymbols();
    option.stepEnabled = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
    const QRect rect = box->style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, box);
    const QImage image = box->grab(rect).toImage();
    // The dark strokes of the arrow only: the tint of the field may reach into the rectangle's edge.
    // Cut to the strokes: a box that the layout made a pixel taller has the same arrow.
    QRect ink;
    // First pass: unite all dark pixels into one bounding rectangle. ink starts out null, and a
    // null QRect united with another gives the other, so the first dark pixel sets it.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (QColor(image.pixel(x, y)).lightness() < 128)
                ink |= QRect(x, y, 1, 1);
    // Second pass: copy that rectangle into a one-bit image with its corner moved to 0, 0. Two
    // arrows then compare equal by shape, wherever they sat in the grabbed picture.
    QImage strokes(ink.size(), QImage::Format_Mono);
    for (int y = 0; y < ink.height(); ++y)
        for (int x = 0; x < ink.width(); ++x)
            strokes.setPixel(x, y, QColor(image.pixel(ink.x() + x, ink.y() + y)).lightness() < 128 ? 1 : 0);
    return strokes;
}

// Limits no position can meet are marked as given and while the user edits;
// equal limits are not. The mark tints the field and leaves the box's arrows as
// the style draws them (a style sheet border made them "≡").
TEST(JointLimitsWidgetTest, aMinimumAboveTheMaximumIsMarked)
{
    rw::test::qtApplication();
    JointLimitsWidget editor;
    editor.setLimits({-1.5, 1.5, 1.0, 2});
    editor.show();
    // Lets the layout and the first painting finish, since the arrow is grabbed from the box as it
    // stands now.
    QApplication::processEvents();
    const QImage arrowUnmarked = upArrow(editor.maximumBox());
    // The tint is looked for in the palette of the line edit inside the spin box, not in the box's
    // own palette.
    const auto fieldBase = [](QDoubleSpinBox* box) {
        return box->findChild<QLineEdit*>()->palette().color(QPalette::Base);
    };
    const QColor base = fieldBase(editor.maximumBox());
    // The same numbers with the signs swapped: the lower limit 1.5 now lies above the upper limit
    // -1.5.
    editor.setLimits({1.5, -1.5, 1.0, 2});
    QApplication::processEvents();
    EXPECT_TRUE(editor.limitsInverted());
    EXPECT_FALSE(editor.minimumBox()->toolTip().isEmpty());
    EXPECT_FALSE(editor.maximumBox()->toolTip().isEmpty());
    EXPECT_NE(fieldBase(editor.maximumBox()), base);
    EXPECT_TRUE(editor.maximumBox()->styleSheet().isEmpty());
    EXPECT_EQ(upArrow(editor.maximumBox()), arrowUnmarked) << "the arrows as the style draws them";
    // Raises the maximum to the minimum, which leaves one allowed position; the mark must go
    // without the limits being set anew.
    editor.maximumBox()->setValue(editor.minimumBox()->value());
    EXPECT_TRUE(editor.maximumBox()->toolTip().isEmpty()) << "equal limits hold one position";
    EXPECT_EQ(fieldBase(editor.maximumBox()), base);
    // This time the minimum is moved, yet the maximum's box has to be marked again too.
    editor.minimumBox()->setValue(editor.maximumBox()->value() + 1.0);
    EXPECT_FALSE(editor.maximumBox()->toolTip().isEmpty());
    EXPECT_NE(fieldBase(editor.maximumBox()), base);
    // Loading valid limits clears the mark, here together with a change from angles to lengths.
    editor.setLimits({-1.0, 1.0, 1.0, 1});
    EXPECT_EQ(fieldBase(editor.maximumBox()), base);
    EXPECT_TRUE(editor.minimumBox()->toolTip().isEmpty());
}

TEST(JointValueWidgetTest, zeroAndDisplayUnits)
{
    rw::test::qtApplication();
    ScopedDisplayUnits units(tamsor::LengthUnit::Metre, tamsor::AngleUnit::Degree);
    JointValueWidget editor;
    editor.setLimits({0.0, 40.0, 100.0, 1});
    EXPECT_EQ(editor.spinBox()->suffix(), "m");
    // The limit of 40 mm is shown as 0.04 m.
    EXPECT_NEAR(editor.spinBox()->maximum(), 0.04, 1e-9);
    // 15 mm is 0.015 m. Cut to two decimals it would become 0.01 or 0.02 and read back as 10 or
    // 20.
    editor.setValue(15.0);
    EXPECT_NEAR(editor.value(), 15.0, 1e-9) << "no rounding to two decimals of a metre";
    QToolButton* zero = editor.findChild<QToolButton*>();
    ASSERT_NE(zero, nullptr);
    QSignalSpy changed(&editor, &JointValueWidget::changed);
    // A click from 15 is reported twice, and a further click at 0 still once. A receiver therefore
    // has to cope with a report that brings no new value.
    zero->click();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(editor.value(), 0.0);
    zero->click();
    EXPECT_EQ(changed.count(), 3);

    // The same editor is switched from a length to an angle, so suffix and conversion have to
    // follow: pi/2 is now shown as 90.
    editor.setLimits({-M_PI, M_PI, 1.0, 2});
    editor.setValue(M_PI / 2);
    EXPECT_NEAR(editor.spinBox()->value(), 90.0, 1e-9);
    EXPECT_NEAR(editor.value(), M_PI / 2, 1e-9);
}

class JointWidgetTest : public PandaPageTest
{
protected:
    // Replaces the selection with the one joint and returns the page for it. The result can be
    // null, so the tests assert on it before use.
    JointWidget* showJoint(const std::string& name)
    {
        select({named(name)});
        return page<JointWidget>();
    }
};

// On a page as narrow as the property dock, the limit fields keep their labels: the boxes ask for
// the width of a joint's limits, not for that of the largest number they take. Before, the labels
// got no width at all.
TEST_F(JointWidgetTest, theLimitFieldsKeepTheirLabelsOnANarrowPage)
{
    panel.resize(250, 700);
    panel.show();
    JointWidget* jointPage = showJoint("panda_joint2");
    ASSERT_NE(jointPage, nullptr);
    // Widths mean nothing until the layout has run.
    QApplication::processEvents();
    auto* limits = jointPage->findChild<JointLimitsWidget*>();
    ASSERT_NE(limits, nullptr);
    for (const char* text : {"Minimum", "Maximum", "Velocity"}) {
        QLabel* label = nullptr;
        // The labels have no accessor, so they are found by their text among the children of the
        // limits editor.
        for (QLabel* candidate : limits->findChildren<QLabel*>())
            if (candidate->text() == QLatin1String(text))
                label = candidate;
        ASSERT_NE(label, nullptr) << text;
        EXPECT_TRUE(label->isVisible()) << text;
        // A label narrower than the advance of its text would be cut.
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text())) << text;
    }
    // The values still show whole.
    for (QDoubleSpinBox* box : {limits->minimumBox(), limits->maximumBox()})
        EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->text())) << box->text().toStdString();
}

// On a panel as wide as the main window gives it, in the light and the dark theme, every text of
// the joint page shows whole: "Custom" goes below the coordinate axes and the velocity's switch
// below the speed. Before, they read "Cu" and "te".
TEST_F(JointWidgetTest, nothingIsCutOnAPanelOfTheDefaultWidthInEitherTheme)
{
    panel.resize(narrowPanelWidth, 700);
    panel.show();
    for (const bool dark : {false, true}) {
        // Holds the dark palette for one pass: it is built in the dark pass alone and destroyed at
        // the end of that iteration.
        std::optional<tamsor::test::DarkPalette> palette;
        if (dark)
            palette.emplace();
        QIcon::setThemeName(dark ? tamsor::darkIconTheme : tamsor::lightIconTheme);
        // A revolute and a prismatic joint, since their limits carry different suffixes and
        // numbers of different width.
        for (const char* name : {"panda_joint2", "panda_finger_joint1"}) {
            const std::string what = std::string(name) + (dark ? ", dark" : ", light");
            JointWidget* jointPage = showJoint(name);
            ASSERT_NE(jointPage, nullptr) << what;
            QApplication::processEvents();
            // The list of cut texts goes into the message, so a failure names the words that did
            // not fit.
            EXPECT_TRUE(cutTexts(jointPage).isEmpty()) << what << ": " << cutTexts(jointPage).join(", ").toStdString();
            // A custom axis shows its vector editor, which fits as well.
            jointPage->axisEditor()->buttons()->button(3)->click();
            QApplication::processEvents();
            EXPECT_TRUE(jointPage->axisEditor()->vectorEditor()->isVisible()) << what;
            EXPECT_TRUE(cutTexts(jointPage).isEmpty()) << what << ": " << cutTexts(jointPage).join(", ").toStdString();
            // The vector editor must also end within its parent; text that is whole inside a child
            // reaching past the edge would still be out of sight.
            EXPECT_LE(jointPage->axisEditor()->vectorEditor()->geometry().right(), jointPage->axisEditor()->width())
                << what;
        }
    }
    // The icon theme name belongs to the whole application, and the last pass left the dark one
    // set.
    QIcon::setThemeName(tamsor::lightIconTheme);
}

TEST_F(JointWidgetTest, fixedAndBackBringsTheOldLimitsInTwoSteps)
{
    auto* joint = named<urdf::Joint>("panda_joint4");
    // Copies from before any edit, for an exact comparison after the way to Fixed and back.
    const urdf::JointLimits before = joint->limits();
    const Eigen::Vector3d axis = joint->axis();
    JointWidget* jointPage = showJoint("panda_joint4");
    ASSERT_NE(jointPage, nullptr);
    EXPECT_TRUE(jointPage->limitsEditor()->isVisibleTo(jointPage));

    // The entry is found by its data, so the test does not depend on the order or the wording of
    // the list.
    jointPage->typeBox()->setCurrentIndex(jointPage->typeBox()->findData(urdf::JointType::Fixed));
    EXPECT_EQ(joint->jointType(), urdf::JointType::Fixed);
    EXPECT_FALSE(jointPage->limitsEditor()->isVisibleTo(jointPage)) << "the page reloads for the new type";
    EXPECT_FALSE(jointPage->axisEditor()->isVisibleTo(jointPage));

    jointPage->typeBox()->setCurrentIndex(jointPage->typeBox()->findData(urdf::JointType::Revolute));
    EXPECT_EQ(joint->jointType(), urdf::JointType::Revolute);
    // The limits and the axis survive the time as a fixed joint, in which the page hides both
    // editors. They return through a second edit, not through undo.
    EXPECT_EQ(joint->limits(), before);
    EXPECT_EQ(joint->axis(), axis);
    EXPECT_TRUE(jointPage->limitsEditor()->isVisibleTo(jointPage));
    EXPECT_EQ(jointPage->limitsEditor()->limits(), before);
    // Two type changes in a row do not merge, unlike a run of value edits on the group state page.
    ASSERT_EQ(stack().count(), 2);
    EXPECT_EQ(stack().text(0), "Set Joint Type");
    EXPECT_EQ(stack().text(1), "Set Joint Type");
}

TEST_F(JointWidgetTest, oneTypeStepOverThreeJointsAndALink)
{
    auto* j1 = named<urdf::Joint>("panda_joint1");
    auto* j2 = named<urdf::Joint>("panda_joint2");
    auto* finger = named<urdf::Joint>("panda_finger_joint1");
    auto* link = named<urdf::Link>("panda_link3");
    // The link has no joint type; it must neither keep the page from opening nor be changed by the
    // step.
    select({j1, j2, finger, link});
    auto* jointPage = page<JointWidget>();
    ASSERT_NE(jointPage, nullptr);
    jointPage->typeBox()->setCurrentIndex(jointPage->typeBox()->findData(urdf::JointType::Prismatic));
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Set Joint Type");
    for (const urdf::Joint* joint : {j1, j2, finger})
        EXPECT_EQ(joint->jointType(), urdf::JointType::Prismatic) << joint->name();
    EXPECT_EQ(link->name(), "panda_link3");
    stack().undo();
    EXPECT_EQ(j1->jointType(), urdf::JointType::Revolute);
    EXPECT_EQ(j2->jointType(), urdf::JointType::Revolute);
    // The finger was prismatic from the start, so undo leaves it so, while the other two go back
    // to revolute.
    EXPECT_EQ(finger->jointType(), urdf::JointType::Prismatic);
}

TEST_F(JointWidgetTest, axisAndLimitsGoToEverySelectedJoint)
{
    ScopedDisplayUnits units(tamsor::LengthUnit::Millimetre, tamsor::AngleUnit::Degree);
    auto* j1 = named<urdf::Joint>("panda_joint1");
    auto* j2 = named<urdf::Joint>("panda_joint2");
    // Read from joint 1 but compared with both joints below, so the test needs the two to end up
    // with the same velocity.
    const double velocity = j1->limits().velocity;
    select({j1, j2});
    auto* jointPage = page<JointWidget>();
    ASSERT_NE(jointPage, nullptr);
    // Button 0 is the X axis; one click writes it to both joints in a single step.
    jointPage->axisEditor()->buttons()->button(0)->click();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Set Joint Axis");
    EXPECT_EQ(j1->axis(), Eigen::Vector3d::UnitX());
    EXPECT_EQ(j2->axis(), Eigen::Vector3d::UnitX());

    jointPage->limitsEditor()->minimumBox()->setValue(-100.0);
    ASSERT_EQ(stack().count(), 2);
    EXPECT_EQ(stack().text(1), "Modify Joint Limits");
    for (const urdf::Joint* joint : {j1, j2}) {
        // -100 degrees is stored as about -1.745 rad. The lower limit was edited and is compared
        // with a tolerance, the velocity was not and must match exactly.
        EXPECT_NEAR(joint->limits().lower, -100.0 * M_PI / 180.0, 1e-12);
        EXPECT_EQ(joint->limits().velocity, velocity) << "untouched velocity, no drift";
    }
}

} // namespace
} // namespace editor::testing
