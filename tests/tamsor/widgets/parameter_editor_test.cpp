/*
 * Builds a form from a list of parameter descriptions written as JSON and reads its values back as
 * a JSON object. The tests call setParameters() to create the rows, inspect the widgets by row,
 * change them through setValues() or simulated keys, and compare the serialized result. The
 * changed signal is counted to see which of these steps really altered something. Special cases
 * are defaults the widgets cannot show, values of the wrong type, duplicate ids and replacing one
 * form with another.
 */
#include "widgets/parameter_editor.h"

#include "tamsor/widgets/widget_test_support.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value_to.hpp>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// Parameters as the preset reader makes them from the "parameters" of a "preset.json".
std::vector<jsp::Parameter> parameters(const char* json)
{
    // Malformed JSON or an entry that does not convert throws, which fails the test at once.
    return boost::json::value_to<std::vector<jsp::Parameter>>(boost::json::parse(json));
}

std::string text(const boost::json::object& values)
{
    // Serializing keeps the object's order and writes reals with an exponent, as in 2.5E0.
    // Comparing the text therefore checks key order and the difference between integer and real as
    // well as the values.
    return boost::json::serialize(values);
}

class ParameterEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { test::qtApplicationInCLocale(); }

    // Looked up on each call because setParameters() replaces the layout; a stored pointer would
    // dangle.
    QFormLayout* form() const { return qobject_cast<QFormLayout*>(editor.layout()); }
    // The field widget of a form row (the check box of a boolean row).
    QWidget* field(int row) const
    {
        // A widget that spans the row is looked for under the spanning role. A row with neither
        // item gives null, which qobject_cast passes on, so the callers' null checks cover a
        // missing row and a wrong widget type alike.
        QLayoutItem* item = form()->itemAt(row, QFormLayout::FieldRole);
        if (!item)
            item = form()->itemAt(row, QFormLayout::SpanningRole);
        return item ? item->widget() : nullptr;
    }
    QString label(int row) const
    {
        QLayoutItem* item = form()->itemAt(row, QFormLayout::LabelRole);
        // A check box row has no label item and gives an empty string. The cast relies on label
        // widgets being QLabel objects.
        return item && item->widget() ? static_cast<QLabel*>(item->widget())->text() : QString();
    }

    ParameterEditor editor;
};

TEST_F(ParameterEditorTest, anEmptyListGivesAnEmptyForm)
{
    editor.setParameters({});
    // Even without parameters there is a layout, so form() can be used after any setParameters()
    // call.
    ASSERT_NE(form(), nullptr);
    EXPECT_EQ(form()->rowCount(), 0);
    EXPECT_TRUE(editor.values().empty());
}

TEST_F(ParameterEditorTest, buildsOneRowPerParameterWithTheWidgetItsKindCallsFor)
{
    // "size" has choices as well as a range of 0 to 0. Its default of 2 must survive, so the
    // choices decide which values are possible and the range is not applied.
    editor.setParameters(parameters(R"([
        {"id": "count", "label": "Count", "type": "integer", "default": 3, "min": 1, "max": 8},
        {"id": "gap", "label": "Gap", "type": "real", "default": 2.5, "min": 0, "max": 10},
        {"id": "mirror", "label": "Mirror", "type": "boolean", "default": true},
        {"id": "name", "label": "Name", "type": "string", "default": "cell"},
        {"id": "notes", "label": "Notes", "type": "string", "default": "a\nb", "multiLine": true},
        {"id": "size", "label": "Size", "type": "integer", "default": 2, "min": 0, "max": 0,
         "choices": [{"value": 1, "label": "Small"}, {"value": 2, "label": "Large"}]}
    ])"));
    ASSERT_EQ(form()->rowCount(), 6);

    auto* count = qobject_cast<QSpinBox*>(field(0));
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(label(0), QStringLiteral("Count"));
    EXPECT_EQ(count->minimum(), 1);
    EXPECT_EQ(count->maximum(), 8);
    auto* gap = qobject_cast<QDoubleSpinBox*>(field(1));
    ASSERT_NE(gap, nullptr);
    EXPECT_EQ(gap->maximum(), 10);
    auto* mirror = qobject_cast<QCheckBox*>(field(2));
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->text(), QStringLiteral("Mirror"));
    EXPECT_TRUE(label(2).isEmpty()); // the check box spans the row
    EXPECT_NE(qobject_cast<QLineEdit*>(field(3)), nullptr);
    EXPECT_NE(qobject_cast<QPlainTextEdit*>(field(4)), nullptr);
    auto* size = qobject_cast<QComboBox*>(field(5));
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->count(), 2);
    EXPECT_EQ(size->itemText(1), QStringLiteral("Large"));
    // The item data keeps the type of the choice, so the value reads back as the number 2 and not
    // as a string.
    EXPECT_EQ(size->itemData(1).typeId(), QMetaType::Int);

    // Defaults shown, values read back in ascending id order, line breaks kept.
    EXPECT_EQ(text(editor.values()), R"({"count":3,"gap":2.5E0,"mirror":true,"name":"cell","notes":"a\nb","size":2})");
}

TEST_F(ParameterEditorTest, defaultsAreHeldToWhatTheWidgetsCanShow)
{
    // Each entry has a default that tests a limit: 50 is above the maximum of 10, 1.2345 has more
    // decimals than the spin box keeps, false must be found among the choices, and "fast" is not
    // among them.
    editor.setParameters(parameters(R"([
        {"id": "n", "label": "N", "type": "integer", "default": 50, "min": 0, "max": 10},
        {"id": "r", "label": "R", "type": "real", "default": 1.2345, "min": 0, "max": 10},
        {"id": "flag", "label": "Flag", "type": "boolean", "default": false,
         "choices": [{"value": true, "label": "On"}, {"value": false, "label": "Off"}]},
        {"id": "mode", "label": "Mode", "type": "string", "default": "fast",
         "choices": [{"value": "slow", "label": "Slow"}, {"value": "safe", "label": "Safe"}]}
    ])"));
    // 50 is held to 10, 1.2345 is rounded to 1.23, and the mode reads as null because no item is
    // current.
    EXPECT_EQ(text(editor.values()), R"({"flag":false,"mode":null,"n":10,"r":1.23E0})");
    auto* flag = qobject_cast<QComboBox*>(field(2));
    ASSERT_NE(flag, nullptr); // a boolean with choices is a combo box, not a check box
    EXPECT_EQ(flag->currentText(), QStringLiteral("Off"));
    // Until the user picks an item, a default outside the choices reads as null.
    auto* mode = qobject_cast<QComboBox*>(field(3));
    EXPECT_EQ(mode->currentIndex(), -1);
    mode->setCurrentIndex(1);
    EXPECT_EQ(editor.values().at("mode"), "safe");
}

TEST_F(ParameterEditorTest, valuesOfTheWrongTypeAreSkippedOneByOne)
{
    editor.setParameters(parameters(R"([
        {"id": "n", "label": "N", "type": "integer", "default": 4, "min": 0, "max": 10},
        {"id": "s", "label": "S", "type": "string", "default": "x"},
        {"id": "r", "label": "R", "type": "real", "default": 1, "min": 0, "max": 10}
    ])"));
    QSignalSpy changed(&editor, &ParameterEditor::changed);
    // "abc" does not fit an integer, so "n" keeps 4 while the entries after it are still applied.
    // The integer 7 is accepted for the real parameter and reads back as 7E0.
    editor.setValues(boost::json::parse(R"({"n": "abc", "s": "y", "r": 7})").as_object());
    EXPECT_EQ(text(editor.values()), R"({"n":4,"r":7E0,"s":"y"})");
    // One signal for "s" and one for "r"; the skipped value causes none.
    EXPECT_EQ(changed.count(), 2);
    // An integer reads an integral real; values not given go back to their defaults.
    editor.setValues(boost::json::parse(R"({"n": 6.0})").as_object());
    EXPECT_EQ(text(editor.values()), R"({"n":6,"r":1E0,"s":"x"})");
}

TEST_F(ParameterEditorTest, duplicateIdsShowBothRowsAndUseOnlyTheLater)
{
    // Each case holds the parameter list, the values passed to setValues() and the expected result
    // of values().
    const std::tuple<const char*, const char*, const char*> cases[] = {
        // Same widget type.
        {R"([{"id": "n", "label": "First", "type": "integer", "default": 1, "min": 0, "max": 5},
             {"id": "n", "label": "Second", "type": "integer", "default": 3, "min": 0, "max": 5}])",
         R"({"n": 4})", R"({"n":4})"},
        // Another widget type: the integer is never written into the line edit.
        {R"([{"id": "n", "label": "First", "type": "integer", "default": 1, "min": 0, "max": 5},
             {"id": "n", "label": "Second", "type": "string", "default": "text"}])",
         R"({"n": 4})", R"({"n":"text"})"},
        // Combo boxes of other value types: the earlier one's value never clears the later.
        {R"([{"id": "n", "label": "First", "type": "integer", "default": 1, "min": 0, "max": 5,
              "choices": [{"value": 1, "label": "One"}]},
             {"id": "n", "label": "Second", "type": "string", "default": "b",
              "choices": [{"value": "a", "label": "A"}, {"value": "b", "label": "B"}]}])",
         R"({"n": 1})", R"({"n":"b"})"},
    };
    // In the first case 4 reaches the later row. In the others the number does not fit the later
    // row's string type, so its default stays, and the earlier row's integer type must not let the
    // number through to the result.
    for (const auto& [list, given, expected] : cases) {
        editor.setParameters(parameters(list));
        // Both rows are visible although they share a single key in values().
        EXPECT_EQ(form()->rowCount(), 2);
        EXPECT_EQ(label(1), QStringLiteral("Second"));
        editor.setValues(boost::json::parse(given).as_object());
        EXPECT_EQ(text(editor.values()), expected) << list;
    }
    // The earlier row keeps the state of a fresh widget.
    EXPECT_EQ(qobject_cast<QComboBox*>(field(0))->currentIndex(), 0);
}

TEST_F(ParameterEditorTest, aNewFormLeavesNothingOfTheOldOneBehind)
{
    editor.setParameters(parameters(R"([
        {"id": "n", "label": "N", "type": "integer", "default": 4, "min": 0, "max": 10},
        {"id": "b", "label": "B", "type": "boolean", "default": true}
    ])"));
    // QPointer becomes null when its object is destroyed. No events are processed before the
    // checks, so the old widgets and layout must be deleted within setParameters() itself and not
    // by a deferred delete.
    const QPointer<QWidget> oldSpin = field(0);
    const QPointer<QLayout> oldForm = form();
    editor.setParameters(parameters(R"([{"id": "s", "label": "S", "type": "string", "default": "x"}])"));
    EXPECT_TRUE(oldSpin.isNull());
    EXPECT_TRUE(oldForm.isNull());
    EXPECT_TRUE(editor.findChildren<QSpinBox*>().isEmpty());
    EXPECT_TRUE(editor.findChildren<QCheckBox*>().isEmpty());
    // The one label left belongs to "S"; a second would be the old "N".
    EXPECT_EQ(editor.findChildren<QLabel*>().size(), 1);
    EXPECT_EQ(text(editor.values()), R"({"s":"x"})");

    // Handing the editor its own list rebuilds the same form.
    editor.setParameters(editor.parameters());
    // The list comes from the editor it is handed to, so clearing the old state must not lose the
    // entries before the new rows are built.
    EXPECT_EQ(form()->rowCount(), 1);
}

TEST_F(ParameterEditorTest, reportsEveryChangeTheUserMakes)
{
    editor.setParameters(parameters(R"([
        {"id": "n", "label": "N", "type": "integer", "default": 4, "min": 0, "max": 10},
        {"id": "t", "label": "T", "type": "string", "default": "", "multiLine": true}
    ])"));
    // The editor is shown and active so that its fields can take the focus before keys are sent.
    ASSERT_TRUE(test::showActive(editor));
    QSignalSpy changed(&editor, &ParameterEditor::changed);
    auto* n = qobject_cast<QSpinBox*>(field(0));
    test::focus(n);
    // The Up key steps the spin box from 4 to 5, which is a single change.
    QTest::keyClick(n, Qt::Key_Up);
    EXPECT_EQ(changed.count(), 1);
    auto* t = qobject_cast<QPlainTextEdit*>(field(1));
    test::focus(t);
    QTest::keyClicks(t, QStringLiteral("a"));
    QTest::keyClick(t, Qt::Key_Return);
    QTest::keyClicks(t, QStringLiteral("b"));
    // The letter, the line break and the second letter are three edits, reported one by one on top
    // of the spin box's signal: 1 + 3 = 4.
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(text(editor.values()), R"({"n":5,"t":"a\nb"})");
}

} // namespace
} // namespace tamsor
