/*
 * Drives the manipulation panel with clicks, typed keys and direct calls, and checks what arrives
 * at a recording manipulation through the helper both share. The helper stands between them: the
 * panel's choices and poses go to it, and it calls preview, commit or apply. Settings go to a
 * temporary directory and the length unit is process-wide state, so SetUp prepares both before a
 * panel is made and TearDown puts the unit back. A test clears the call list between steps to
 * check one step's calls at a time.
 */
#include "manipulation_fixture.h"

#include "units/units.h"
#include "viewer/manipulator/manipulator_helper.h"
#include "viewtools/manipulation_widget.h"
#include "widgets/transform_widget.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>

namespace tamsor::test {
namespace {

class ManipulationWidgetGl : public LargeViewFixture
{
protected:
    void SetUp() override
    {
        LargeViewFixture::SetUp();
        if (IsSkipped())
            return;
        // A default-constructed QSettings takes its format and path from these two calls, so they
        // come before the first use. They keep the tests away from the user's own settings.
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        QSettings().clear();
        // Saved before the switch to millimetres, since the expected numbers in the tests are
        // millimetres and TearDown needs the earlier unit.
        savedLength = lengthUnit();
        setLengthUnit(LengthUnit::Millimetre);
        helper = new ManipulatorHelper(view.get());
    }
    void TearDown() override
    {
        setLengthUnit(savedLength);
        LargeViewFixture::TearDown();
    }

    // The panel in an active window, its X field focused.
    QDoubleSpinBox* showWithFocusOnX(ManipulationWidget& panel)
    {
        panel.show();
        panel.activateWindow();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
        // return the field.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&panel));
        QDoubleSpinBox* x = panel.transformWidget()->findChild<QDoubleSpinBox*>(QStringLiteral("tx"));
        x->setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        // With the old number selected, the first typed key replaces it instead of being inserted
        // into it.
        x->selectAll();
        return x;
    }

    QTemporaryDir settingsDir;
    // TearDown reads this even after a skipped SetUp, so it needs a defined value from the start.
    LengthUnit savedLength{};
    ManipulatorHelper* helper = nullptr;
};

// Solves like an inverse kinematics: takes only complete values and may find no solution.
class SolvingManipulation : public RecordingManipulation
{
public:
    using RecordingManipulation::RecordingManipulation;
    bool previewsTypedPoses() const override { return false; }
    bool reachedLastPose() const override { return reachable; }
    // Takes over a pose only while reachable, so after a failed solve transform() still answers
    // the previous one. No shape is moved.
    void preview(const Eigen::Isometry3d& p) override
    {
        calls.push_back({"preview", p});
        if (reachable)
            pose = p;
    }
    // Leaves the pose as preview left it. The base version would store the requested pose and make
    // an unreachable target look reached.
    void commit(const Eigen::Isometry3d& p) override { calls.push_back({"commit", p}); }

    bool reachable = true;
};

TEST_F(ManipulationWidgetGl, withoutAManipulationThePanelIsDisabledAndEmpty)
{
    ManipulationWidget panel(helper);
    EXPECT_FALSE(panel.transformWidget()->isEnabled());
    EXPECT_EQ(panel.frameChoice()->count(), 0);
    EXPECT_TRUE(panel.localButton()->isChecked());

    // The empty first argument is a null handle: no shape is involved, only the pose and the two
    // frame names.
    auto* manipulation =
        new RecordingManipulation({}, Eigen::Isometry3d(Eigen::Translation3d(10, 20, 30)), {"Transform", "Origin"});
    helper->setManipulation(manipulation);
    EXPECT_TRUE(panel.transformWidget()->isEnabled());
    EXPECT_EQ(panel.frameChoice()->count(), 2);
    EXPECT_EQ(panel.frameChoice()->itemText(1), QStringLiteral("Origin"));
    EXPECT_TRUE(panel.transformWidget()->transform().isApprox(manipulation->pose));

    helper->detach();
    EXPECT_FALSE(panel.transformWidget()->isEnabled());
    EXPECT_EQ(panel.frameChoice()->count(), 0);
}

TEST_F(ManipulationWidgetGl, theFrameChoicesPersistAcrossPanels)
{
    {
        ManipulationWidget panel(helper);
        helper->setManipulation(new RecordingManipulation({}, Eigen::Isometry3d::Identity(), {"Transform", "Origin"}));
        panel.globalButton()->click();
        EXPECT_TRUE(helper->isGlobal());
        panel.frameChoice()->setCurrentIndex(1);
        EXPECT_EQ(helper->frame(), 1);
    }
    // The first panel is gone by now, so the values come from the settings. The transformFrame key
    // holds the global choice as a bool, and transformType holds the index of the chosen frame.
    EXPECT_TRUE(QSettings().value(QStringLiteral("ManipulationWidget/transformFrame")).toBool());
    EXPECT_EQ(QSettings().value(QStringLiteral("ManipulationWidget/transformType")).toInt(), 1);

    auto* otherHelper = new ManipulatorHelper(view.get());
    ManipulationWidget next(otherHelper);
    EXPECT_TRUE(next.globalButton()->isChecked());
    EXPECT_TRUE(otherHelper->isGlobal());
    // This helper has no manipulation and so no frame list to choose from; the restored index
    // shows in requestedFrame().
    EXPECT_EQ(otherHelper->requestedFrame(), 1);
}

TEST_F(ManipulationWidgetGl, typedNumbersReachTheManipulationAndUnitChangesOnlyRedisplay)
{
    ManipulationWidget panel(helper);
    auto* manipulation = new RecordingManipulation({}, Eigen::Isometry3d::Identity());
    // With the global choice a typed pose arrives as preview and commit; with the local one it
    // would arrive as a single apply.
    helper->setGlobal(true);
    helper->setManipulation(manipulation);
    panel.transformWidget()->setTransform(Eigen::Isometry3d(Eigen::Translation3d(0, 0, 50)));
    EXPECT_EQ(manipulation->names(), (std::vector<std::string>{"preview", "commit"}));
    EXPECT_NEAR(manipulation->pose.translation().z(), 50, 1e-9);

    manipulation->calls.clear();
    setLengthUnit(LengthUnit::Metre);
    panel.changeUnits();
    EXPECT_TRUE(manipulation->calls.empty());
    const QList<QDoubleSpinBox*> fields = panel.transformWidget()->findChildren<QDoubleSpinBox*>();
    bool showsMetres = false;
    // 50 mm is 0.05 m. All spin boxes are searched, so the check does not depend on the name of
    // the Z field.
    for (const QDoubleSpinBox* field : fields)
        showsMetres = showsMetres || std::abs(field->value() - 0.05) < 1e-9;
    EXPECT_TRUE(showsMetres);

    // A world pose given to the panel is applied globally, then the choice is put back.
    panel.localButton()->click();
    manipulation->calls.clear();
    panel.setGlobalTransform(Eigen::Isometry3d(Eigen::Translation3d(1, 2, 3)));
    EXPECT_EQ(manipulation->names(), (std::vector<std::string>{"preview", "commit"}));
    // Getting preview and commit rather than apply shows that the pose went the global way,
    // although the local choice was set before and still is.
    EXPECT_FALSE(helper->isGlobal());
}

// A value being typed is only shown: Return applies it once, and finishing an edit that changed
// nothing (Return again, leaving the field) applies nothing, so no older value comes back either.
TEST_F(ManipulationWidgetGl, typedValuesArePreviewedAndAppliedOnceWhenComplete)
{
    ManipulationWidget panel(helper);
    auto* manipulation = new RecordingManipulation({}, Eigen::Isometry3d(Eigen::Translation3d(150, 0, 0)));
    helper->setGlobal(true);
    helper->setManipulation(manipulation);
    QDoubleSpinBox* x = showWithFocusOnX(panel);
    QTest::keyClicks(x, QStringLiteral("275"));
    // One preview per key, for 2, 27 and 275. The recorded pose stays at 150 until the commit.
    EXPECT_EQ(manipulation->names(), (std::vector<std::string>{"preview", "preview", "preview"}));
    EXPECT_NEAR(manipulation->calls.back().pose.translation().x(), 275, 1e-9);
    EXPECT_NEAR(manipulation->pose.translation().x(), 150, 1e-9);

    manipulation->calls.clear();
    QTest::keyClick(x, Qt::Key_Return);
    EXPECT_EQ(manipulation->names(), (std::vector<std::string>{"preview", "commit"}));
    EXPECT_NEAR(manipulation->pose.translation().x(), 275, 1e-9);
    manipulation->calls.clear();
    QTest::keyClick(x, Qt::Key_Return);
    panel.frameChoice()->setFocus(Qt::OtherFocusReason);
    QCoreApplication::processEvents();
    EXPECT_TRUE(manipulation->calls.empty());
    panel.hide();
}

// A manipulation that solves gets no value before it is complete; one it cannot reach says so and
// the numbers go back to where the manipulated frame is.
TEST_F(ManipulationWidgetGl, aSolvingManipulationGetsCompleteValuesAndAnUnreachableOneSaysSo)
{
    ManipulationWidget panel(helper);
    const Eigen::Isometry3d start(Eigen::Translation3d(150, 0, 0));
    auto* manipulation = new SolvingManipulation({}, start);
    helper->setGlobal(true);
    helper->setManipulation(manipulation);
    QDoubleSpinBox* x = showWithFocusOnX(panel);
    QTest::keyClicks(x, QStringLiteral("5000"));
    EXPECT_TRUE(manipulation->calls.empty());
    // Switched after the typing and before Return, so the failure falls on the completed value.
    manipulation->reachable = false;
    QTest::keyClick(x, Qt::Key_Return);
    EXPECT_EQ(manipulation->names(), (std::vector<std::string>{"preview", "commit"}));
    EXPECT_TRUE(panel.unreachableLabel()->isVisible());
    EXPECT_EQ(panel.unreachableLabel()->text(), QStringLiteral("No solution for this pose"));
    // The failed preview left the pose at x = 150, and the fields return to it from the typed
    // 5000.
    EXPECT_TRUE(panel.transformWidget()->shows(start));

    // Moved some other way (the robot was jogged): the numbers follow and the message goes.
    manipulation->pose = Eigen::Isometry3d(Eigen::Translation3d(-125.53, -95.32, 130.98));
    // Assigning the pose directly notifies nobody, so the helper has to be told to read it again.
    helper->refresh();
    EXPECT_TRUE(panel.transformWidget()->shows(manipulation->pose));
    EXPECT_FALSE(panel.unreachableLabel()->isVisible());

    manipulation->reachable = true;
    manipulation->calls.clear();
    x->selectAll();
    QTest::keyClicks(x, QStringLiteral("100"));
    QTest::keyClick(x, Qt::Key_Return);
    EXPECT_EQ(manipulation->names(), (std::vector<std::string>{"preview", "commit"}));
    EXPECT_FALSE(panel.unreachableLabel()->isVisible());
    EXPECT_NEAR(manipulation->pose.translation().x(), 100, 1e-9);
    panel.hide();
}

} // namespace
} // namespace tamsor::test
