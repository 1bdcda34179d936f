/*
 * Runs a list editor that keeps numbers in internal units while its rows and spin box show them in
 * display units. Values enter through the spin box and the Add button or through setValues(), and
 * the tests compare values() with the row texts. The display units and the default locale are
 * global settings, and calling setQuantity() makes the editor show its rows again under the
 * current ones.
 */
#include "widgets/numeric_list_editor.h"

#include "tamsor/widgets/widget_test_support.h"

#include <QDoubleSpinBox>
#include <QListWidget>
#include <QLocale>
#include <QPushButton>

#include <gtest/gtest.h>

#include <numbers>

namespace tamsor {
namespace {

class NumericListEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }
    // One test switches the default locale to German; as that setting is process-wide, it is put
    // back for the tests that follow.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    QDoubleSpinBox* spinBox() const { return editor.findChild<QDoubleSpinBox*>(); }
    QListWidget* list() const { return editor.findChild<QListWidget*>(); }
    QPushButton* button(const QString& text) const
    {
        // Buttons are found by their text; an unknown text gives null, which the callers do not
        // check.
        for (QPushButton* candidate : editor.findChildren<QPushButton*>()) {
            if (candidate->text() == text)
                return candidate;
        }
        return nullptr;
    }
    void add(double displayValue)
    {
        // The number is given in display units, as a user would type it, and the editor converts
        // it on Add.
        spinBox()->setValue(displayValue);
        QTest::mouseClick(button(QStringLiteral("Add")), Qt::LeftButton);
    }
    QStringList rows() const
    {
        QStringList texts;
        for (int row = 0; row < list()->count(); ++row)
            texts.append(list()->item(row)->text());
        return texts;
    }

    NumericListEditor editor;
};

TEST_F(NumericListEditorTest, storesInternalUnitsAndShowsDisplayUnits)
{
    test::DisplayUnits degrees(LengthUnit::Millimetre, AngleUnit::Degree);
    editor.setQuantity(Quantity::Angle);
    EXPECT_EQ(spinBox()->suffix(), QStringLiteral("°"));
    add(90);
    add(90); // the same value twice, in order
    ASSERT_EQ(editor.values().size(), 2);
    // 90 degrees is stored as pi / 2 radians.
    EXPECT_DOUBLE_EQ(editor.values().at(0), std::numbers::pi / 2);
    EXPECT_EQ(rows(), QStringList({"90°", "90°"}));

    // Another quantity shows the same numbers with its conversion and suffix.
    editor.setQuantity(Quantity::Length);
    // Only the presentation changes: pi / 2 is 1.570796..., which is 1.57080 to six significant
    // digits and loses its trailing zero.
    EXPECT_EQ(rows(), QStringList({"1.5708mm", "1.5708mm"}));
    EXPECT_EQ(spinBox()->suffix(), QStringLiteral("mm"));
    EXPECT_DOUBLE_EQ(editor.values().at(0), std::numbers::pi / 2);
}

TEST_F(NumericListEditorTest, showsSixSignificantDigitsInTheLocalesNotation)
{
    editor.setValues({123.456789, 2540});
    EXPECT_EQ(rows(), QStringList({"123.457mm", "2540mm"}));
    {
        test::DisplayUnits inches(LengthUnit::Inch);
        editor.setQuantity(Quantity::Length);
        // 123.456789 / 25.4 is 4.860503..., shown as 4.8605, and 2540 / 25.4 is 100.
        EXPECT_EQ(rows(), QStringList({"4.8605″", "100″"}));
    }
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    editor.setQuantity(Quantity::Length);
    // German notation uses a comma for decimals and a dot between thousands, so "2.540mm" is still
    // 2540.
    EXPECT_EQ(rows(), QStringList({"123,457mm", "2.540mm"}));
    editor.setValues({});
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(editor.values().isEmpty());
}

TEST_F(NumericListEditorTest, removeTakesOnlyTheCurrentRow)
{
    editor.setValues({1, 2, 3});
    // Row -1 means no current row, and Remove must then leave the list alone.
    list()->setCurrentRow(-1);
    QTest::mouseClick(button(QStringLiteral("Remove")), Qt::LeftButton);
    EXPECT_EQ(editor.values(), QList<double>({1, 2, 3}));
    list()->setCurrentRow(1);
    QTest::mouseClick(button(QStringLiteral("Remove")), Qt::LeftButton);
    EXPECT_EQ(editor.values(), QList<double>({1, 3}));
    EXPECT_EQ(rows(), QStringList({"1mm", "3mm"}));
}

} // namespace
} // namespace tamsor
