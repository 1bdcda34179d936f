/*
 * Drives the mimic page of the second finger's joint as a user would: typing an expression, adding
 * variables and renaming them. The page's two editors depend on each other, since the expression
 * may use only names found in the variables table. The tests therefore watch which edits become
 * undo steps and which are held back until text and names fit together. They also check which
 * joints can be picked as variables.
 */
#include "editor/properties/panda_page_fixture.h"

#include "properties/element_value_editor.h"
#include "properties/mimic_widget.h"
#include "models/urdf_list_filter_model.h"
#include "widgets/element_selector.h"

#include "cell/mimic.h"

#include "widgets/expression_editor.h"

#include <QBrush>

namespace editor::testing {
namespace {

// The constructor selects the mimic and fetches its page, which is null if another page is
// showing. Tests assert on it before use for that reason.
class MimicWidgetTest : public PandaPageTest
{
protected:
    MimicWidgetTest()
    {
        finger1 = named<urdf::Joint>("panda_finger_joint1");
        mimic = named<urdf::Joint>("panda_finger_joint2")->mimic();
        select({mimic});
        mimicPage = page<MimicWidget>();
    }
    std::vector<std::string> stepTexts()
    {
        std::vector<std::string> result;
        for (int i = 0; i < stack().count(); ++i)
            result.push_back(stack().text(i).toStdString());
        return result;
    }
    // Sets the name of a row as the table's editor does.
    void rename(const urdf::Element* joint, const QString& name)
    {
        // Goes through the model's second column, so the page reacts as it does to typing. A joint
        // without a row changes nothing.
        ElementValueModel* model = mimicPage->variablesEditor()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->element(row) == joint)
                model->setData(model->index(row, 1), name);
    }

    urdf::Joint* finger1 = nullptr;
    urdf::Mimic* mimic = nullptr;
    MimicWidget* mimicPage = nullptr;
};

TEST_F(MimicWidgetTest, expressionStepsOnlyForPrefixesThatCompile)
{
    ASSERT_NE(mimicPage, nullptr);
    ASSERT_EQ(mimicPage->variablesEditor()->values().size(), 1);
    EXPECT_EQ(mimicPage->variablesEditor()->value(finger1).toString(), "x");
    EXPECT_EQ(mimicPage->expressionEditor()->names(), std::vector<std::string>{"x"});
    // Kept to compare with after the undos and after the refused texts.
    const std::string before = mimic->expression();

    tamsor::ExpressionEditor* editor = mimicPage->expressionEditor();
    editor->clear();
    QString typed;
    // Feeds the text one character at a time, so the editor sees "2", "2*", "2*x" and "2*x+" in
    // turn.
    for (const QChar c : QStringLiteral("2*x+")) {
        typed += c;
        editor->setText(typed);
    }
    // "2" and "2*x" compile; "2*", and "2*x+" do not; the empty text is never applied.
    EXPECT_EQ(stepTexts(), (std::vector<std::string>{"Set Mimic Expression", "Set Mimic Expression"}));
    EXPECT_EQ(mimic->expression(), "2*x");
    // Two steps were made, so the first undo returns to "2" and the second to the expression from
    // before the typing.
    stack().undo();
    stack().undo();
    EXPECT_EQ(mimic->expression(), before);

    editor->setText("\"text\"");
    editor->setText("while(true){}");
    EXPECT_EQ(mimic->expression(), before) << "strings and endless loops are refused by the evaluator";
}

TEST_F(MimicWidgetTest, variableStepsAndDuplicateNames)
{
    ASSERT_NE(mimicPage, nullptr);
    auto* joint7 = named<urdf::Joint>("panda_joint7");
    tamsor::ExpressionEditor* editor = mimicPage->expressionEditor();
    // The text stays in the editor although it can't be applied. It takes effect further down,
    // once y exists.
    editor->setText("x + y");
    EXPECT_EQ(stack().count(), 0) << "y is no variable yet";

    ElementValueEditor* variables = mimicPage->variablesEditor();
    variables->setValue(joint7, QString());
    ASSERT_EQ(stack().count(), 1) << "a row with an empty name is stored";
    EXPECT_EQ(stack().text(0), "Set Mimic Variables");
    EXPECT_EQ(mimic->variables().count(joint7), 1u);
    EXPECT_EQ(editor->names(), std::vector<std::string>{"x"}) << "but not offered to the expression";

    // finger1 already uses "x", so this makes the name repeat.
    rename(joint7, "x");
    EXPECT_TRUE(mimicPage->hasDuplicateNames());
    EXPECT_EQ(stack().count(), 1) << "nothing applied while a name repeats";
    ElementValueModel* model = variables->model();
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_EQ(model->data(model->index(row, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));

    // Ends the repetition and supplies the missing y at once. The variables are stored as the
    // second step, and the waiting "x + y" now compiles and becomes the third.
    rename(joint7, "y");
    EXPECT_FALSE(mimicPage->hasDuplicateNames());
    ASSERT_EQ(stack().count(), 3);
    EXPECT_EQ(stack().text(1), "Set Mimic Variables");
    EXPECT_EQ(stack().text(2), "Set Mimic Expression");
    EXPECT_EQ(mimic->expression(), "x + y");
    EXPECT_EQ(mimic->variables().at(joint7), "y");

    // Takes back the expression, then the name. joint7 remains a variable with the empty name that
    // the first step gave it.
    stack().undo();
    stack().undo();
    EXPECT_EQ(mimic->variables().at(joint7), "");
}

TEST_F(MimicWidgetTest, ownJointAndFixedJointsAreNotOffered)
{
    ASSERT_NE(mimicPage, nullptr);
    const UrdfListFilterModel* offered = mimicPage->variablesEditor()->selector()->listModel();
    EXPECT_EQ(offered->findByName("panda_finger_joint2"), nullptr);
    EXPECT_EQ(offered->findByName("panda_joint8"), nullptr);
    EXPECT_EQ(offered->findByName("panda_link1"), nullptr);
    // A movable joint is found, which shows that the nulls above come from filtering and not from
    // an empty list.
    EXPECT_NE(offered->findByName("panda_joint3"), nullptr);
}

} // namespace
} // namespace editor::testing
