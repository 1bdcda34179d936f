/*
 * Drives the modal dialog that edits a world's state validators, and the list model behind it, on
 * a Panda cell. The tests fill the world's list, construct a dialog on the project, make a row
 * current so that the form shows its record, and change the form's widgets directly. Edits travel
 * from the form into the record of the current row, and the tests read them back from the model or
 * from the dialog's own validators(), which stores the form first. The last test runs the editor
 * as a command instead and follows the list into the world, the undo stack and the planning
 * context.
 */
#include "properties/element_value_editor.h"
#include "properties/state_validator_dialog.h"

#include "document/document.h"
#include "models/urdf_list_filter_model.h"
#include "widgets/element_selector.h"

#include "cell/element.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"

#include "editor/cell/description_worlds.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "icons/icons.h"
#include "log/log.h"
#include "widgets/expression_editor.h"

#include "rm/model/state.h"
#include "rm/planning/planning_context.h"

#include <QGroupBox>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

namespace editor::testing {
namespace {

class StateValidatorDialogTest : public ::testing::Test
{
protected:
    // The document is made in the body because member initialisers have all run by then, so the
    // application and the isolated settings already exist.
    StateValidatorDialogTest()
    {
        tamsor::registerIconThemes();
        document = std::make_unique<Document>(urdf::testing::pandaCell());
        joint1 = named<urdf::Joint>("panda_joint1");
        joint2 = named<urdf::Joint>("panda_joint2");
        link3 = named<urdf::Link>("panda_link3");
    }

    urdf::World& world() { return *document->project()->world(); }
    QUndoStack& stack() { return *document->undoStack(); }
    template <typename T>
    T* named(const std::string& name)
    {
        // Only a missing name records a failure here, and the test goes on after it. An element of
        // another type comes back as null from the cast without a message.
        if (urdf::Element* element = urdf::findByName(&world(), name))
            return dynamic_cast<T*>(element);
        ADD_FAILURE() << "no element " << name;
        return nullptr;
    }
    // The world's list, set without an undo step.
    void setWorldValidators(std::vector<urdf::StateValidator> validators)
    {
        world().stateValidators = std::move(validators);
        world().applyStateValidators();
    }
    static urdf::StateValidator validator(const std::string& name, const std::string& expression,
                                          std::map<urdf::StateValidatorVariable, std::string> variables = {})
    {
        // The expression comes before the variables in the parameter list, unlike in the struct,
        // so that the variables can be left out.
        return urdf::StateValidator{name, std::move(variables), expression};
    }
    static urdf::StateValidatorVariable jointVariable(const urdf::Element* joint)
    {
        // Both alternatives are built from a plain element pointer, so the index has to say which
        // is meant: 0 refers to a joint, 1 to a link.
        return urdf::StateValidatorVariable(std::in_place_index<0>, joint);
    }
    static urdf::StateValidatorVariable linkVariable(const urdf::Element* link)
    {
        return urdf::StateValidatorVariable(std::in_place_index<1>, link);
    }
    // Joins the display texts in row order, as in "a|b|c", so one comparison covers the count,
    // order and labels of the rows. An empty model gives an empty string.
    static std::string labels(const StateValidatorModel& model)
    {
        std::string text;
        for (int row = 0; row < model.rowCount(); ++row) {
            text += row ? "|" : "";
            text += model.data(model.index(row)).toString().toStdString();
        }
        return text;
    }
    static void makeCurrent(StateValidatorDialog& dialog, int row)
    {
        // Goes through the view's current index, as a click would, so the dialog stores the old
        // row and loads the new one by its own handlers.
        dialog.list()->setCurrentIndex(dialog.model()->index(row));
    }
    // Names a row of the variables editor as its table's editor does.
    static void nameVariable(StateValidatorDialog& dialog, const urdf::Element* element, const QString& name)
    {
        // The element must already have a row, added with setValue(); without one the loop finds
        // no match and nothing is named. Column 1 holds the name.
        ElementValueModel* model = dialog.variablesEditor()->model();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->element(row) == element)
                model->setData(model->index(row, 1), name);
    }
    // Runs the editor modally; act gets the dialog once it is shown and closes it.
    void runEditor(const std::function<void(StateValidatorDialog&)>& act)
    {
        bool acted = false;
        // Queued before the blocking call below, the timer fires inside the dialog's own event
        // loop. If act left the dialog open, that call would not return.
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<StateValidatorDialog*>(QApplication::activeModalWidget());
            // A fatal assertion in a lambda leaves only the lambda, so the caller needs the acted
            // flag to notice that act did not run.
            ASSERT_NE(dialog, nullptr);
            acted = true;
            act(*dialog);
        });
        editStateValidators(nullptr, document.get());
        EXPECT_TRUE(acted);
    }

    // Declared first, so the application is there before the other members and outlives them:
    // members are destroyed in reverse order.
    QApplication& application = rw::test::qtApplication();
    IsolatedSettings settings;
    std::unique_ptr<Document> document;
    // These point into the document's world and are valid only as long as the document.
    urdf::Joint* joint1 = nullptr;
    urdf::Joint* joint2 = nullptr;
    urdf::Link* link3 = nullptr;
};

TEST_F(StateValidatorDialogTest, emptyWorldOpensDisabledAndAddDoesNotSelect)
{
    StateValidatorDialog dialog(document->project());
    EXPECT_EQ(dialog.windowTitle(), "Edit State Validators");
    EXPECT_EQ(dialog.model()->rowCount(), 0);
    EXPECT_FALSE(dialog.settingsBox()->isEnabled());
    EXPECT_FALSE(dialog.removeButton()->isEnabled());
    EXPECT_EQ(dialog.addButton()->text(), "Add");
    EXPECT_EQ(dialog.removeButton()->text(), "Remove");

    // With no current row the new record is not selected either, so the form stays disabled until
    // a row is chosen.
    dialog.addButton()->click();
    EXPECT_EQ(labels(*dialog.model()), "State Validator 0");
    EXPECT_FALSE(dialog.list()->currentIndex().isValid());
    EXPECT_FALSE(dialog.settingsBox()->isEnabled());
    dialog.addButton()->click();
    // The number is the record's row, not a counter, so this comparison cannot tell at which end
    // the second record went in.
    EXPECT_EQ(labels(*dialog.model()), "State Validator 0|State Validator 1");
}

TEST_F(StateValidatorDialogTest, modelLabelsAndRowOperations)
{
    StateValidatorModel model;
    // One record for each step of the label's fallback: the name, then the expression, then the
    // row number.
    model.setValidators({validator("named", "j > 0"), validator("", "j < 1"), validator("", "")});
    EXPECT_EQ(labels(model), "named|j < 1|State Validator 2");
    EXPECT_EQ(model.data(model.index(0), Qt::EditRole).toString(), "named");
    EXPECT_FALSE(model.data(model.index(0), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(model.flags(model.index(0)).testFlag(Qt::ItemIsEditable));

    // Row -1 inserts at the front. The unnamed record moves from row 2 to row 3 and its label
    // changes with it.
    EXPECT_TRUE(model.insertRows(-1, 3));
    EXPECT_EQ(labels(model), "State Validator 0|named|j < 1|State Validator 3") << "one row, whatever the count";
    EXPECT_FALSE(model.removeRows(-1, 1));
    // Four rows are numbered 0 to 3, so 4 is the first row past the end.
    EXPECT_FALSE(model.removeRows(4, 1));
    // The count is ignored here too: only "named" at row 1 goes, and "j < 1" stays although the
    // call asks for two rows.
    EXPECT_TRUE(model.removeRows(1, 2));
    EXPECT_EQ(labels(model), "State Validator 0|j < 1|State Validator 2");
}

TEST_F(StateValidatorDialogTest, addKeepsTheCurrentRecordAndTheFormOnIt)
{
    setWorldValidators(
        {validator("a", "1"), validator("b", "1"), validator("c", "x > 0", {{jointVariable(joint1), "x"}})});
    StateValidatorDialog dialog(document->project());
    makeCurrent(dialog, 2);
    EXPECT_TRUE(dialog.settingsBox()->isEnabled());
    EXPECT_TRUE(dialog.removeButton()->isEnabled());
    EXPECT_EQ(dialog.nameEdit()->text(), "c");

    // The new record goes in before the current one, so "c" moves from row 2 to row 3 and the
    // current index has to move with it.
    dialog.addButton()->click();
    EXPECT_EQ(labels(*dialog.model()), "a|b|State Validator 2|c");
    EXPECT_EQ(dialog.list()->currentIndex().row(), 3);
    EXPECT_EQ(dialog.nameEdit()->text(), "c");
    EXPECT_EQ(dialog.variablesEditor()->value(joint1).toString(), "x");

    // A form that remembered row 2 from before the insertion would rename the new record instead.
    dialog.nameEdit()->setText("c2");
    EXPECT_EQ(labels(*dialog.model()), "a|b|State Validator 2|c2") << "edits still go to the record shown";

    // The current row 3 is the last, so the selection falls back to row 2, whose record has no
    // name.
    dialog.removeButton()->click();
    EXPECT_EQ(labels(*dialog.model()), "a|b|State Validator 2");
    EXPECT_EQ(dialog.list()->currentIndex().row(), 2);
    EXPECT_EQ(dialog.nameEdit()->text(), "") << "the row that took its place is shown";
}

TEST_F(StateValidatorDialogTest, labelFollowsNameThenExpression)
{
    setWorldValidators({validator("", "")});
    StateValidatorDialog dialog(document->project());
    makeCurrent(dialog, 0);
    QString typed;
    for (const QChar c : QStringLiteral("lim")) {
        typed += c;
        // setText() emits textChanged but not textEdited, so the label has to follow the former,
        // at "l", "li" and "lim" alike.
        dialog.nameEdit()->setText(typed);
        EXPECT_EQ(labels(*dialog.model()), typed.toStdString());
    }
    dialog.expressionEditor()->setText("1 + 1");
    EXPECT_EQ(labels(*dialog.model()), "lim");
    dialog.nameEdit()->clear();
    EXPECT_EQ(labels(*dialog.model()), "1 + 1");
    dialog.expressionEditor()->clear();
    // A name edit stores the whole form, which carries the cleared expression into the record even
    // if clearing alone does not store it.
    dialog.nameEdit()->setText("x");
    dialog.nameEdit()->clear();
    EXPECT_EQ(labels(*dialog.model()), "State Validator 0");
}

TEST_F(StateValidatorDialogTest, invalidExpressionIsStoredOnlyWithTheNextStore)
{
    setWorldValidators({validator("v", "x > 0", {{jointVariable(joint1), "x"}}), validator("w", "1")});
    StateValidatorDialog dialog(document->project());
    makeCurrent(dialog, 0);
    // Typing an invalid text leaves the last valid expression in the record. The three steps below
    // each trigger a store that takes the text as it stands, valid or not.
    dialog.expressionEditor()->setText("x >");
    EXPECT_FALSE(dialog.expressionEditor()->isValid());
    EXPECT_EQ(dialog.model()->validators()[0].expression, "x > 0");

    dialog.nameEdit()->setText("v2");
    EXPECT_EQ(dialog.model()->validators()[0].expression, "x >");
    dialog.expressionEditor()->setText("x >>");
    makeCurrent(dialog, 1);
    EXPECT_EQ(dialog.model()->validators()[0].expression, "x >>") << "leaving the row stores it";
    makeCurrent(dialog, 0);
    dialog.expressionEditor()->setText("(");
    // Called on the dialog, not on its model: the dialog's validators() writes the form back
    // before returning the list.
    EXPECT_EQ(dialog.validators()[0].expression, "(") << "collecting the list stores it";
}

TEST_F(StateValidatorDialogTest, switchingRowsStoresFirstAndJudgesAgainstTheNewNames)
{
    setWorldValidators({validator("a", "x > 0", {{jointVariable(joint1), "x"}}),
                        validator("b", "y + l > 0", {{jointVariable(joint2), "y"}, {linkVariable(link3), "l"}})});
    StateValidatorDialog dialog(document->project());
    makeCurrent(dialog, 0);
    EXPECT_EQ(dialog.expressionEditor()->names(), std::vector<std::string>{"x"});
    EXPECT_TRUE(dialog.expressionEditor()->isValid());
    // An empty name adds the row for the link; the name then arrives through the table's model,
    // the way a user enters it.
    dialog.variablesEditor()->setValue(link3, QString());
    nameVariable(dialog, link3, "z");
    dialog.expressionEditor()->setText("x + z");

    // The order matters: the form must be stored into "a" before the variables of "b" replace it,
    // and "y + l > 0" must be checked only once those names are in place.
    makeCurrent(dialog, 1);
    const urdf::StateValidator& a = dialog.model()->validators()[0];
    EXPECT_EQ(a.expression, "x + z");
    ASSERT_EQ(a.variables.size(), 2u);
    EXPECT_EQ(a.variables.at(linkVariable(link3)), "z");
    // Variants compare by index before value, so in the map the joint keys (0) sort ahead of the
    // link keys (1).
    EXPECT_EQ(a.variables.begin()->first.index(), 0u) << "joint variables come first";

    std::vector<std::string> names = dialog.expressionEditor()->names();
    // Sorted first, so that the test does not depend on the order in which the editor lists the
    // names.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"l", "y"}));
    EXPECT_TRUE(dialog.expressionEditor()->isValid());
    EXPECT_EQ(dialog.variablesEditor()->values().size(), 2);
    dialog.expressionEditor()->setText("x + y");
    EXPECT_FALSE(dialog.expressionEditor()->isValid()) << "x belongs to the other record";
}

TEST_F(StateValidatorDialogTest, recordsReferToTheirTargetsByUuid)
{
    StateValidatorDialog dialog(document->project());
    dialog.addButton()->click();
    makeCurrent(dialog, 0);
    dialog.variablesEditor()->setValue(joint1, QString());
    // The link stays unnamed on purpose: its variable is kept in the record with an empty name,
    // but the expression editor does not offer it.
    dialog.variablesEditor()->setValue(link3, QString());
    nameVariable(dialog, joint1, "q");
    dialog.expressionEditor()->setText("q < 1");
    EXPECT_EQ(dialog.expressionEditor()->names(), std::vector<std::string>{"q"}) << "empty names are not offered";

    const std::vector<urdf::StateValidator> result = dialog.validators();
    ASSERT_EQ(result.size(), 1u);
    ASSERT_EQ(result[0].variables.size(), 2u);
    for (const auto& [target, name] : result[0].variables) {
        // The cast gives both branches the common base type, so the reference binds to the stored
        // target whichever kind it is.
        const urdf::ref::Base& reference =
            target.index() == 0 ? static_cast<const urdf::ref::Base&>(std::get<0>(target)) : std::get<1>(target);
        EXPECT_TRUE(reference.isUuid());
        EXPECT_EQ(target.index() == 0 ? "q" : "", name);
    }
    // The first entry is the joint because index 0 sorts first, so std::get<0> cannot throw here.
    EXPECT_EQ(urdf::ref::followJoint(&world(), std::get<0>(result[0].variables.begin()->first)), joint1);
    EXPECT_EQ(result[0].expression, "q < 1");
}

TEST_F(StateValidatorDialogTest, onlyLinksAndMovingJointsAreOffered)
{
    StateValidatorDialog dialog(document->project());
    const UrdfListFilterModel* offered = dialog.variablesEditor()->selector()->listModel();
    EXPECT_NE(offered->findByName("panda_joint3"), nullptr);
    EXPECT_NE(offered->findByName("panda_finger_joint1"), nullptr) << "prismatic";
    EXPECT_NE(offered->findByName("panda_link3"), nullptr);
    EXPECT_EQ(offered->findByName("panda_joint8"), nullptr) << "fixed";
    EXPECT_EQ(offered->findByName("arm"), nullptr) << "group";
    // This loop checks only the kind of each row; that fixed joints are left out rests on the
    // named check above.
    for (int row = 0; row < offered->rowCount(); ++row) {
        const urdf::Element* element = offered->element(offered->index(row, 0));
        ASSERT_NE(element, nullptr);
        EXPECT_TRUE(element->type() == urdf::ElementType::Joint || element->type() == urdf::ElementType::Link)
            << element->name();
    }
}

TEST_F(StateValidatorDialogTest, unresolvedTargetsAndOtherElementsAreDropped)
{
    // A target that names no element of the world.
    urdf::StateValidatorVariable lost(std::in_place_index<0>, tamsor::Uuid());
    // Both records carry the lost target, but only "a" is shown, which separates what loading the
    // form drops from what an untouched record keeps.
    setWorldValidators({validator("a", "x > 0", {{lost, "x"}}), validator("b", "1", {{lost, "x"}})});
    StateValidatorDialog dialog(document->project());
    makeCurrent(dialog, 0);
    EXPECT_EQ(dialog.variablesEditor()->values().size(), 0);

    std::vector<std::string> logged;
    std::mutex loggedMutex;
    // Declared after the list and the mutex, so the handler is removed before the objects it
    // writes to are destroyed.
    tamsor::ScopedLogHandler capture([&](tamsor::severity level, const std::string& message) {
        std::lock_guard lock(loggedMutex);
        if (level == tamsor::error)
            logged.push_back(message);
    });
    // Only the dialog's own filter keeps other kinds out; the record does too.
    dialog.variablesEditor()->setValue(named<urdf::Element>("arm"), QStringLiteral("g"));
    const std::vector<urdf::StateValidator> result = dialog.validators();
    EXPECT_TRUE(result[0].variables.empty());
    EXPECT_EQ(result[1].variables.size(), 1u) << "a record never made current keeps its variables";
    // Taken only after validators() has returned: the handler locks the same mutex, which is not
    // recursive, so logging while it is held here would block.
    std::lock_guard lock(loggedMutex);
    EXPECT_NE(
        std::find(logged.begin(), logged.end(), "Invalid reference encountered when creating validator variables"),
        logged.end());
}

TEST_F(StateValidatorDialogTest, okPushesOneStepAlsoUnchangedAndCancelNone)
{
    setWorldValidators({validator("keep", "1")});
    // Accepting without a change still pushes a step, so the stack counts below start from one.
    runEditor([](StateValidatorDialog& dialog) { dialog.accept(); });
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Set world state validators");
    ASSERT_EQ(world().stateValidators.size(), 1u);
    EXPECT_EQ(world().stateValidators[0].name, "keep");

    // The dialog works on its own copy of the list: after a rename and an added record, rejecting
    // leaves the world and the stack untouched.
    runEditor([](StateValidatorDialog& dialog) {
        makeCurrent(dialog, 0);
        dialog.nameEdit()->setText("changed");
        dialog.addButton()->click();
        dialog.reject();
    });
    EXPECT_EQ(stack().count(), 1);
    EXPECT_EQ(world().stateValidators[0].name, "keep");
    EXPECT_EQ(world().stateValidators.size(), 1u);

    runEditor([](StateValidatorDialog& dialog) {
        makeCurrent(dialog, 0);
        dialog.nameEdit()->setText("never");
        dialog.expressionEditor()->setText("0");
        dialog.accept();
    });
    ASSERT_EQ(stack().count(), 2);
    EXPECT_EQ(world().stateValidators[0].name, "never");
    // Held by reference, so the checks after the undo read the context's current list and show
    // that undo registers the old validators again.
    const auto& registered = world().planningContext().stateValidators;
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].first, "never") << "registered with the context";
    stack().undo();
    EXPECT_EQ(world().stateValidators[0].name, "keep");
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered[0].first, "keep");
}

} // namespace
} // namespace editor::testing
