/*
 * Tests the three-component editor in its two modes, as a length in display units and as a
 * normalised direction. Vectors are set by code or typed into the boxes, and a spy on
 * vectorChanged counts the reports. Typed digits are held back until the edit is finished, whereas
 * a step counts at once. The remaining tests cover the layout at different widths and the tint of
 * each box under light and dark palettes.
 */
#include "widgets/vector_widget.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QBoxLayout>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

class VectorWidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }

    // The boxes are used by position throughout: 0 is x, 1 is y and 2 is z.
    QList<QDoubleSpinBox*> boxes() const { return widget.findChildren<QDoubleSpinBox*>(); }
    // Types into one box as a user does: select its number, type, leave.
    void type(int axis, const QString& text)
    {
        // Key input needs an active window, but a second call must not show the widget again.
        if (!widget.isVisible()) {
            ASSERT_TRUE(test::showActive(widget));
        }
        QDoubleSpinBox* box = boxes().at(axis);
        test::focus(box);
        // Selects the number without the suffix, so the typed text replaces the old value instead
        // of being added to it.
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
    }

    VectorWidget widget;
    QSignalSpy changed{&widget, &VectorWidget::vectorChanged};
};

TEST_F(VectorWidgetTest, anAlmostEqualVectorStoresAndEmitsNothing)
{
    widget.setVector({1, 2, 3});
    ASSERT_EQ(changed.count(), 1);
    // A relative change of 1e-13 is dropped altogether: the vector read back is the old one to the
    // last bit. At 1e-9 the change counts as real.
    widget.setVector(Eigen::Vector3d(1, 2, 3) * (1 + 1e-13));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(widget.vector(), Eigen::Vector3d(1, 2, 3));
    widget.setVector(Eigen::Vector3d(1, 2, 3) * (1 + 1e-9));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(VectorWidgetTest, directionModeNormalisesAndEmitsOncePerChange)
{
    widget.setNormalised(true);
    for (QDoubleSpinBox* box : boxes()) {
        EXPECT_EQ(box->minimum(), -1);
        EXPECT_EQ(box->maximum(), 1);
        EXPECT_TRUE(box->suffix().isEmpty());
    }
    widget.setVector({0, 0, 2});
    EXPECT_EQ(widget.vector(), Eigen::Vector3d(0, 0, 1));
    EXPECT_EQ(changed.count(), 1);
    // A zero vector has no direction and is stored as zero instead of being divided by its length.
    widget.setVector({0, 0, 0});
    EXPECT_EQ(widget.vector(), Eigen::Vector3d::Zero());
    EXPECT_EQ(changed.count(), 2);

    // A direction the boxes cannot show exactly is kept exactly, and reported once.
    const Eigen::Vector3d direction = Eigen::Vector3d(1, 2, 3).normalized();
    widget.setVector({1, 2, 3});
    EXPECT_TRUE(widget.vector().isApprox(direction, 1e-15));
    EXPECT_EQ(changed.count(), 3);
    // The x component is 1/√14 = 0.26726, which the box rounds to 0.27. The stored vector keeps
    // the full value, and the rounding in the boxes causes no further report.
    EXPECT_DOUBLE_EQ(boxes().at(0)->value(), 0.27);
}

TEST_F(VectorWidgetTest, editingAComponentInDirectionModeRenormalises)
{
    widget.setNormalised(true);
    widget.setVector({0, 1, 0});
    changed.clear();
    // The boxes now read 1, 1, 0 and the vector becomes about (0.707, 0.707, 0).
    type(0, QStringLiteral("1"));
    EXPECT_TRUE(widget.vector().isApprox(Eigen::Vector3d(1, 1, 0).normalized()));
    EXPECT_EQ(changed.count(), 1); // Return reports the box's value again, which is no new edit
    // The boxes keep what the user sees until the owner sets the vector again.
    EXPECT_EQ(boxes().at(0)->value(), 1);
    EXPECT_EQ(boxes().at(1)->value(), 1);
}

// An owner that acts on every report acts once per typed component, on the whole number.
TEST_F(VectorWidgetTest, aTypedComponentIsReportedOnceItIsFinished)
{
    widget.setVector({1, 2, 3});
    changed.clear();
    ASSERT_TRUE(test::showActive(widget));
    QDoubleSpinBox* box = boxes().at(1);
    test::focus(box);
    box->selectAll();
    for (const QChar key : QStringLiteral("250")) {
        QTest::keyClicks(box, QString(key));
        // After each of the three keys the old 2 must still stand; an owner never sees 2, 25 and
        // 250 in turn.
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(widget.vector().y(), 2.0);
    }
    // Tab moves the focus on, which finishes the edit without Return.
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(widget.vector().y(), 250.0);
    QTest::keyClick(boxes().at(2), Qt::Key_Up);
    EXPECT_EQ(changed.count(), 2) << "a step is a whole value";
    EXPECT_EQ(widget.vector().z(), 4.0);
}

TEST_F(VectorWidgetTest, lengthModeStoresMillimetresFromTheDisplayUnit)
{
    {
        // The unit applies for this block only. The widget does not follow it by itself, so
        // updateUnits() is called after the change and again after the block.
        test::DisplayUnits metres(LengthUnit::Metre);
        widget.updateUnits();
        EXPECT_EQ(boxes().at(0)->suffix(), QStringLiteral("m"));
        type(0, QStringLiteral("1.5"));
        // 1.5 m is stored as 1500 mm; updateUi() then fills the box from the stored value and must
        // arrive at 1.5 again.
        EXPECT_DOUBLE_EQ(widget.vector().x(), 1500);
        widget.updateUi();
        EXPECT_DOUBLE_EQ(boxes().at(0)->value(), 1.5);
    }
    widget.updateUnits();
    // A value with more digits than shown is kept as given.
    widget.setVector({1.234, 0, 0});
    EXPECT_EQ(widget.vector(), Eigen::Vector3d(1.234, 0, 0));
    EXPECT_EQ(boxes().at(0)->text(), QStringLiteral("1.23mm"));
}

TEST_F(VectorWidgetTest, stacksTheBoxesBelow350Pixels)
{
    ASSERT_TRUE(test::showActive(widget));
    const auto direction = [this] { return static_cast<QBoxLayout*>(widget.layout())->direction(); };
    widget.resize(400, 40);
    QApplication::processEvents();
    EXPECT_EQ(direction(), QBoxLayout::LeftToRight);
    // 349 is the widest size that stacks, and 350 already puts the boxes side by side. Coming back
    // up from 349 also shows that stacking can be reversed.
    widget.resize(349, 40);
    QApplication::processEvents();
    EXPECT_EQ(direction(), QBoxLayout::TopToBottom);
    widget.resize(350, 40);
    QApplication::processEvents();
    EXPECT_EQ(direction(), QBoxLayout::LeftToRight);
}

TEST_F(VectorWidgetTest, tintsFollowTheSpinBoxBaseAndPaletteChanges)
{
    const auto expectTints = [](const VectorWidget& vector, float lightness) {
        const QList<QDoubleSpinBox*> boxes = vector.findChildren<QDoubleSpinBox*>();
        // Red, green and blue for x, y and z. The hue and saturation stay the same in both
        // schemes, and only the lightness follows the palette.
        const int hues[] = {0, 120, 240};
        for (int axis = 0; axis < 3; ++axis) {
            const QColor tint = boxes.at(axis)->palette().color(QPalette::Base);
            EXPECT_NEAR(tint.lightnessF(), lightness, 0.01) << axis;
            EXPECT_NEAR(tint.hslSaturationF(), 0.45, 0.01) << axis;
            EXPECT_EQ(tint.hslHue(), hues[axis]);
        }
    };
    const QPalette previous = QApplication::palette();
    QPalette light = previous;
    // A nearly white base without colour, so the hue found in a box can only come from the tint.
    light.setColor(QPalette::Base, QColor::fromHslF(0, 0, 0.98f));
    QApplication::setPalette(light);
    {
        VectorWidget vector;
        expectTints(vector, 0.9f);
        // A switch to a dark scheme reaches a widget that is already open.
        test::DarkPalette dark;
        // The open widget is told of the switch by an event sent straight to it, and pending
        // events are run before the colours are read.
        QEvent themeChange(QEvent::ThemeChange);
        QApplication::sendEvent(&vector, &themeChange);
        QApplication::processEvents();
        expectTints(vector, 0.15f);
    }
    // The palette belongs to the whole application, so it is put back for the tests that follow,
    // after the block has destroyed the widget.
    QApplication::setPalette(previous);
}

} // namespace
} // namespace tamsor
