#include "manipulation_fixture.h"

#include "units/units.h"
#include "viewer/manipulator/manipulator_helper.h"
#include "viewtools/manipulation_widget.h"
#include "widgets/transform_widget.h"

#include <QComboBox>
#include <QDoubleSpinBox>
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
        QSettings::setDefaultFormat(QSettings::IniFormat);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
        QSettings().clear();
        savedLength = lengthUnit();
        setLengthUnit(LengthUnit::Millimetre);
        helper = new ManipulatorHelper(view.get());
    }
    void TearDown() override
    {
        setLengthUnit(savedLength);
        LargeViewFixture::TearDown();
    }

    QTemporaryDir settingsDir;
    LengthUnit savedLength{};
    ManipulatorHelper* helper = nullptr;
};

TEST_F(ManipulationWidgetGl, withoutAManipulationThePanelIsDisabledAndEmpty)
{
    ManipulationWidget panel(helper);
    EXPECT_FALSE(panel.transformWidget()->isEnabled());
    EXPECT_EQ(panel.frameChoice()->count(), 0);
    EXPECT_TRUE(panel.localButton()->isChecked());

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
    EXPECT_TRUE(QSettings().value(QStringLiteral("ManipulationWidget/transformFrame")).toBool());
    EXPECT_EQ(QSettings().value(QStringLiteral("ManipulationWidget/transformType")).toInt(), 1);

    auto* otherHelper = new ManipulatorHelper(view.get());
    ManipulationWidget next(otherHelper);
    EXPECT_TRUE(next.globalButton()->isChecked());
    EXPECT_TRUE(otherHelper->isGlobal());
    EXPECT_EQ(otherHelper->requestedFrame(), 1);
}

TEST_F(ManipulationWidgetGl, typedNumbersReachTheManipulationAndUnitChangesOnlyRedisplay)
{
    ManipulationWidget panel(helper);
    auto* manipulation = new RecordingManipulation({}, Eigen::Isometry3d::Identity());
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
    for (const QDoubleSpinBox* field : fields)
        showsMetres = showsMetres || std::abs(field->value() - 0.05) < 1e-9;
    EXPECT_TRUE(showsMetres);

    // A world pose given to the panel is applied globally, then the choice is put back.
    panel.localButton()->click();
    manipulation->calls.clear();
    panel.setGlobalTransform(Eigen::Isometry3d(Eigen::Translation3d(1, 2, 3)));
    EXPECT_EQ(manipulation->names(), (std::vector<std::string>{"preview", "commit"}));
    EXPECT_FALSE(helper->isGlobal());
}

} // namespace
} // namespace tamsor::test
