/*
 * Checks an editable combo box that offers preset numbers, kept in millimetres or radians and
 * written in the display unit. The fixture loads three length presets and then empties the spy, so
 * a test counts just its own reports. Values come in through setValue, setEditText or real key
 * presses, and a text equal to a preset's selects that preset.
 */
#include "widgets/preset_numeric_input.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDoubleValidator>
#include <QLineEdit>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

using std::numbers::pi;

class PresetNumericInputTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    void SetUp() override
    {
        input.setQuantity(Quantity::Length);
        input.setPresets({0.1, 1, 5});
        changed.clear();
    }

    QStringList itemTexts() const
    {
        QStringList texts;
        for (int i = 0; i < input.count(); ++i)
            texts << input.itemText(i);
        return texts;
    }

    PresetNumericInput input;
    QSignalSpy changed{&input, &PresetNumericInput::valueChanged};
};

TEST_F(PresetNumericInputTest, presetsKeepTheirValuesWhenTheQuantityChanges)
{
    EXPECT_EQ(itemTexts(), (QStringList{"0.1mm", "1mm", "5mm"}));
    input.setQuantity(Quantity::Angle);
    EXPECT_EQ(input.presets(), (QList<double>{0.1, 1, 5}));
    // The numbers are now read as radians and written in degrees with six significant digits: 0.1
    // * 180 / pi = 5.72958.
    EXPECT_EQ(itemTexts(), (QStringList{"5.72958°", "57.2958°", "286.479°"}));

    input.setPresets({});
    EXPECT_EQ(input.count(), 0);
    EXPECT_TRUE(input.presets().isEmpty());
}

TEST_F(PresetNumericInputTest, aValueEqualToAPresetSelectsItAndAnyOtherIsShownAsText)
{
    input.setValue(5);
    EXPECT_EQ(input.currentIndex(), 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.last().at(0).toDouble(), 5.0);

    // Texts decide: a value that formats like a preset selects it.
    input.setValue(1.0000001);
    EXPECT_EQ(input.currentIndex(), 1);

    changed.clear();
    input.setValue(2.5);
    // No preset reads "2.5mm", so the index is -1 and the text stands alone; the list keeps its
    // three items.
    EXPECT_EQ(input.currentIndex(), -1);
    EXPECT_EQ(input.currentText(), "2.5mm");
    EXPECT_DOUBLE_EQ(input.value(), 2.5);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), 2.5);
    EXPECT_EQ(input.count(), 3);
}

TEST_F(PresetNumericInputTest, typedNumbersReportEachKeystrokeAndTakeTheirSuffixSilently)
{
    QWidget window;
    input.setParent(&window);
    ASSERT_TRUE(test::showActive(window));
    test::focus(&input);
    // Emptying the text may itself report a change, so the spy is cleared after it and before the
    // keys.
    input.lineEdit()->clear();
    changed.clear();
    QTest::keyClicks(input.lineEdit(), "12");
    ASSERT_EQ(changed.count(), 2);
    EXPECT_EQ(changed.at(0).at(0).toDouble(), 1.0);
    EXPECT_EQ(changed.at(1).at(0).toDouble(), 12.0);

    QTest::keyClick(input.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(input.currentText(), "12mm");
    // Return adds the suffix but the number stays 12, so there is no third report.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(input.count(), 3);

    // Typing a preset's number picks the preset.
    input.lineEdit()->clear();
    QTest::keyClicks(input.lineEdit(), "5");
    QTest::keyClick(input.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(input.currentIndex(), 2);
    EXPECT_EQ(input.currentText(), "5mm");
    // The window is destroyed before the fixture and would delete its child, so the input is taken
    // out first.
    input.setParent(nullptr);
}

TEST_F(PresetNumericInputTest, textsThatAreNoNumberReadAsZero)
{
    for (const char* text : {"mm", "", "abc"}) {
        input.setEditText(text);
        EXPECT_EQ(input.value(), 0.0) << text;
    }
}

TEST_F(PresetNumericInputTest, readsAndShowsInTheDisplayUnit)
{
    test::DisplayUnits units(LengthUnit::Metre, AngleUnit::Radian);
    input.setQuantity(Quantity::Length);
    // 0.1 mm is 0.0001 m. The reverse holds for reading: "0.25m" gives 250.
    EXPECT_EQ(itemTexts(), (QStringList{"0.0001m", "0.001m", "0.005m"}));
    input.setEditText("0.25m");
    EXPECT_DOUBLE_EQ(input.value(), 250.0);

    // Without a quantity there is neither factor nor suffix, so 0.25 stays 0.25 even with metres
    // set.
    input.setQuantity(Quantity::None);
    input.setEditText("0.25");
    EXPECT_DOUBLE_EQ(input.value(), 0.25);
    input.setValue(pi);
    EXPECT_EQ(input.currentText(), "3.14159");
}

} // namespace
} // namespace tamsor
