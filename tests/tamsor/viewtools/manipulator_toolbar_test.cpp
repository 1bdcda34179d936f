/*
 * Checks the toolbar that sets the snap steps and chooses the manipulator handles. Its inputs show
 * values in the current display units, while snapSettings and the saved JSON keep millimetres and
 * radians. The units are global, so the fixture sets them before each test and restores them
 * afterwards; an existing toolbar follows a change only when changeUnits is called. The other
 * tests cover saving and restoring, the handle bits, the tooltips and finding the toolbar from a
 * widget.
 */
#include "viewtools/manipulator_toolbar.h"

#include "units/units.h"

#include <QAction>
#include <QDoubleSpinBox>
#include <QMainWindow>
#include <QSignalSpy>

#include "tamsor/widgets/widget_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamsor {
namespace {

class ManipulatorToolbarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The application has to exist before a widget is created, and the C locale fixes the
        // decimal point in the texts compared below.
        test::qtApplicationInCLocale();
        // The units outlive a single test, so the old ones are saved before being replaced, and
        // TearDown puts them back.
        savedLength = lengthUnit();
        savedAngle = angleUnit();
        setLengthUnit(LengthUnit::Millimetre);
        setAngleUnit(AngleUnit::Degree);
    }
    void TearDown() override
    {
        setLengthUnit(savedLength);
        setAngleUnit(savedAngle);
    }

    LengthUnit savedLength{};
    AngleUnit savedAngle{};
};

TEST_F(ManipulatorToolbarTest, showsStepsInDisplayUnitsAndReportsThemInternally)
{
    struct Case
    {
        LengthUnit length;
        AngleUnit angle;
        QString distanceText;
        QString angleText;
    };
    // 100 mm is 0.10 m, and 45 degrees is about 0.785 rad, shown as 0.79.
    const Case cases[] = {
        {LengthUnit::Millimetre, AngleUnit::Degree, QStringLiteral("100.00"), QStringLiteral("45.00")},
        {LengthUnit::Metre, AngleUnit::Radian, QStringLiteral("0.10"), QStringLiteral("0.79")},
    };
    for (const Case& c : cases) {
        setLengthUnit(c.length);
        setAngleUnit(c.angle);
        // Built after the units are set, so this covers the initial display without a call to
        // changeUnits.
        ManipulatorToolbar toolbar;
        SCOPED_TRACE(c.distanceText.toStdString());
        EXPECT_EQ(toolbar.windowTitle(), QStringLiteral("Transform Controls"));
        EXPECT_EQ(toolbar.distanceInput()->cleanText(), c.distanceText);
        EXPECT_EQ(toolbar.angleInput()->cleanText(), c.angleText);
        EXPECT_EQ(toolbar.distanceInput()->suffix(), unitSuffix(Quantity::Length));
        const SnapSettings snap = toolbar.snapSettings();
        EXPECT_NEAR(snap.distance, 100.0, 1e-9);
        // The rounded text must not feed back into the value: 0.79 rad would be about 45.26
        // degrees, far outside this tolerance.
        EXPECT_NEAR(snap.angle, M_PI / 4, 1e-9);
        EXPECT_TRUE(snap.enabled);
        // The handles form a bit mask. Unchecking the planar action leaves 3 and unchecking move
        // leaves 5, so those two are worth 4 and 2, and 1 remains for rotation.
        EXPECT_EQ(toolbar.enabledHandles(), 7);
    }
}

TEST_F(ManipulatorToolbarTest, aUnitChangeShowsTheSameDistanceInTheNewUnit)
{
    ManipulatorToolbar toolbar;
    QSignalSpy changed(&toolbar, &ManipulatorToolbar::settingsChanged);
    setLengthUnit(LengthUnit::Metre);
    setAngleUnit(AngleUnit::Radian);
    toolbar.changeUnits();
    EXPECT_EQ(toolbar.distanceInput()->cleanText(), QStringLiteral("0.10"));
    EXPECT_EQ(toolbar.angleInput()->cleanText(), QStringLiteral("0.79"));
    EXPECT_NEAR(toolbar.snapSettings().distance, 100.0, 1e-9);
    EXPECT_NEAR(toolbar.snapSettings().angle, M_PI / 4, 1e-9);
    // Only the display changed, so listeners must not be told of new settings.
    EXPECT_EQ(changed.count(), 0);

    // Back again: still 100 mm, never 100 m.
    setLengthUnit(LengthUnit::Millimetre);
    setAngleUnit(AngleUnit::Degree);
    toolbar.changeUnits();
    EXPECT_EQ(toolbar.distanceInput()->cleanText(), QStringLiteral("100.00"));
    EXPECT_EQ(toolbar.angleInput()->cleanText(), QStringLiteral("45.00"));
}

TEST_F(ManipulatorToolbarTest, saveAndRestoreReproduceTheToolbar)
{
    ManipulatorToolbar source;
    // Typed in the fixture's units, millimetres and degrees; the 30 degrees are saved as pi / 6
    // radians.
    source.distanceInput()->setValue(250);
    source.angleInput()->setValue(30);
    source.snapAction()->setChecked(false);
    source.planarAction()->setChecked(false);
    const QJsonObject saved = source.saveSettings();
    const QJsonObject snap = saved.value(QLatin1String("snap")).toObject();
    EXPECT_DOUBLE_EQ(snap.value(QLatin1String("distance")).toDouble(), 250.0);
    EXPECT_NEAR(snap.value(QLatin1String("angle")).toDouble(), M_PI / 6, 1e-12);
    EXPECT_EQ(snap.value(QLatin1String("enabled")), QJsonValue(false));
    EXPECT_EQ(saved.value(QLatin1String("manipulator")).toObject(),
              (QJsonObject{{"planar", false}, {"rotation", true}, {"translation", true}}));

    ManipulatorToolbar restored;
    QSignalSpy changed(&restored, &ManipulatorToolbar::settingsChanged);
    restored.restoreSettings(saved);
    // Only some notification is required, because restoring several controls may emit more than
    // one signal.
    EXPECT_GT(changed.count(), 0);
    EXPECT_EQ(restored.saveSettings(), saved);
    EXPECT_EQ(restored.enabledHandles(), 3);

    // Missing members: no steps, no snapping, every handle.
    ManipulatorToolbar empty;
    empty.restoreSettings(QJsonObject{});
    // A missing number reads as 0 and missing snapping as off, whereas missing handle flags read
    // as on. Restoring an empty object therefore differs from the defaults of a new toolbar, 100
    // mm and 45 degrees.
    EXPECT_EQ(empty.snapSettings(), (SnapSettings{false, 0.0, 0.0}));
    EXPECT_EQ(empty.enabledHandles(), 7);
}

TEST_F(ManipulatorToolbarTest, uncheckingMoveDropsItsBitAndOffersToEnableIt)
{
    ManipulatorToolbar toolbar;
    // The tooltip names what the next click will do, so it flips with the checked state.
    EXPECT_EQ(toolbar.moveAction()->toolTip(), QStringLiteral("Disable move handles"));
    QSignalSpy changed(&toolbar, &ManipulatorToolbar::settingsChanged);
    toolbar.moveAction()->setChecked(false);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(toolbar.enabledHandles(), 5);
    EXPECT_EQ(toolbar.moveAction()->toolTip(), QStringLiteral("Enable move handles"));
    toolbar.snapAction()->setChecked(false);
    EXPECT_EQ(toolbar.snapAction()->toolTip(), QStringLiteral("Enable snap"));
}

TEST_F(ManipulatorToolbarTest, findLooksThroughTheWholeWindow)
{
    QMainWindow window;
    auto* toolbar = new ManipulatorToolbar(&window);
    window.addToolBar(toolbar);
    auto* central = new QWidget(&window);
    auto* deep = new QWidget(central);
    window.setCentralWidget(central);
    // The toolbar is not an ancestor of this widget; both only share the main window, so the
    // search has to cover the whole window.
    EXPECT_EQ(ManipulatorToolbar::find(deep), toolbar);
    // A widget without a parent is its own window and holds no toolbar, so the result is null, as
    // it is for a null widget.
    QWidget lonely;
    EXPECT_EQ(ManipulatorToolbar::find(&lonely), nullptr);
    EXPECT_EQ(ManipulatorToolbar::find(nullptr), nullptr);
}

} // namespace
} // namespace tamsor
