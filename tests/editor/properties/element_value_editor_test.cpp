/*
 * Tests a table of elements and values that is filled through a name field, by dropping names or
 * by direct calls. The owner of the editor supplies functions that turn a stored value into the
 * one shown or edited and back, and the tests follow values through them. The other side checked
 * is the change signal, which a spy counts after each action, including actions that must not send
 * it.
 */
#include "editor/panels/panel_fixture.h"

#include "models/urdf_model.h"
#include "properties/element_value_editor.h"
#include "widgets/element_selector.h"

#include <QDataStream>
#include <QDropEvent>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeData>
#include <QSignalSpy>
#include <QTableView>
#include <QToolButton>

namespace editor::testing {
namespace {

// The spy is declared after the editor because members are built in that order and it connects to
// the editor in its constructor.
class ElementValueEditorTest : public PanelTest
{
protected:
    ElementValueEditorTest() : changed(&editor, &ElementValueEditor::itemValuesChanged)
    {
        editor.setSourceModel(document->worldModel());
    }

    bool dropNames(const QStringList& names)
    {
        QByteArray bytes;
        // The names are written one after the other as QStrings without a count, so a reader goes
        // on until the data ends.
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        for (const QString& name : names)
            stream << name;
        QMimeData data;
        data.setData(QString::fromLatin1(urdfModelDataListMimeType), bytes);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // QWidget makes event() protected while QObject has it public. The cast allows the call,
        // and as the function is virtual it still reaches the editor's own handling.
        static_cast<QObject&>(editor).event(&event);
        return event.isAccepted();
    }
    QString rows() const
    {
        QStringList texts;
        // Gives each row as "name=value" in table order, so one comparison checks the content, the
        // order and the shown text.
        for (int row = 0; row < editor.model()->rowCount(); ++row)
            texts << editor.model()->index(row, 0).data().toString() + "="
                         + editor.model()->index(row, 1).data().toString();
        return texts.join(',');
    }

    ElementValueEditor editor;
    QSignalSpy changed;
};

TEST_F(ElementValueEditorTest, theOwnersFunctionsDecideEveryValue)
{
    QStringList calls;
    // The default 3 goes through the initial function to become 4, which is stored, and the
    // display function shows it as "v4".
    editor.defaultValue = 3;
    editor.initialValueFunction = [&](const urdf::Element* e, const QVariant& v) {
        calls << "initial " + QString::fromStdString(e->name());
        return QVariant(v.toInt() + 1);
    };
    editor.displayFunction = [](const urdf::Element*, const QVariant& v) { return QVariant("v" + v.toString()); };
    editor.editFunction = [](const urdf::Element*, const QVariant& v) { return QVariant(v.toInt() * 10); };
    editor.storeFunction = [](const urdf::Element*, const QVariant& v) { return QVariant(v.toInt() / 10); };
    editor.configureEditorFunction = [&](const urdf::Element* e, QWidget*) {
        calls << "configure " + QString::fromStdString(e->name());
    };

    editor.selector()->setText(QStringLiteral("upper"));
    // setText does not send editingFinished, so the test sends it as pressing Enter would.
    emit editor.selector()->editingFinished();
    EXPECT_EQ(rows(), "upper=v4");
    EXPECT_TRUE(editor.selector()->text().isEmpty());
    EXPECT_EQ(changed.count(), 1);
    // The same name again: still the selector's confirmed name.
    editor.selector()->setText(QStringLiteral("upper"));
    emit editor.selector()->editingFinished();
    // Enter in the empty field adds nothing and asks for no value.
    emit editor.selector()->editingFinished();
    EXPECT_EQ(changed.count(), 1);
    // The initial function ran once in all, so neither the repeated name nor the empty field asked
    // for a value.
    EXPECT_EQ(calls.join(';'), "initial upper");

    const QModelIndex value = editor.model()->index(0, 1);
    // The stored 4 is multiplied by 10 for editing. On the way back the 70 written below is
    // divided by 10, so 7 is stored and "v7" is shown.
    EXPECT_EQ(value.data(Qt::EditRole).toInt(), 40);
    QLineEdit cellEditor;
    // The delegate is called directly with a plain line edit, which is enough to see that it
    // passes the element to the configure function.
    editor.table()->itemDelegate()->setEditorData(&cellEditor, value);
    EXPECT_EQ(calls.last(), "configure upper");
    EXPECT_TRUE(editor.model()->setData(value, 70));
    EXPECT_EQ(editor.value(upper).toInt(), 7);
    EXPECT_EQ(value.data().toString(), "v7");
    EXPECT_EQ(changed.count(), 2);

    EXPECT_FALSE(editor.model()->flags(editor.model()->index(0, 0)) & Qt::ItemIsEditable);
    editor.setValue(upper, 99);
    EXPECT_EQ(editor.value(upper).toInt(), 7) << "a listed element keeps its value";
    EXPECT_EQ(changed.count(), 2);
    // A body shows its (empty) name, not its shape's name.
    editor.setValue(lowerCollision, 1);
    EXPECT_EQ(editor.model()->index(1, 0).data().toString(), "");
}

TEST_F(ElementValueEditorTest, aDropAddsTheElementsOfExactlyTheDroppedNames)
{
    // "link1" is the beginning of "link10", so a search by part of a name would add the wrong link
    // as well.
    document->renameElement(upper, "link10");
    document->renameElement(lower, "link1");
    editor.setValue(j1, 0);
    changed.clear();
    // Of the three names, link1 is new, j1 is already listed and keeps its 0, and the last belongs
    // to no element. The drop is accepted and counts as one change. No default is set, so link1
    // has an empty value.
    EXPECT_TRUE(dropNames({"link1", "j1", "nothing"}));
    EXPECT_EQ(rows(), "j1=0,link1=");
    EXPECT_EQ(changed.count(), 1);
    // "link" begins both link names but equals neither, so nothing is added and the drop is
    // refused.
    EXPECT_FALSE(dropNames({"nothing", "link"}));
    EXPECT_EQ(changed.count(), 1);

    // Only what the filter offers can be dropped.
    WorldFilter joints;
    joints.types = urdf::ElementType::Joint;
    editor.setFilter(joints);
    EXPECT_FALSE(dropNames({"link10"}));
    EXPECT_TRUE(dropNames({"j2"}));
    // The filter limits what can be added; the link listed earlier stays in the table.
    EXPECT_EQ(rows(), "j1=0,link1=,j2=");
}

TEST_F(ElementValueEditorTest, removeTakesTheCurrentRowOnly)
{
    for (urdf::Element* element :
         {static_cast<urdf::Element*>(j1), static_cast<urdf::Element*>(j2), static_cast<urdf::Element*>(upper)})
        editor.setValue(element, 1);
    changed.clear();
    // Rows exist but none is current yet, so the button removes nothing and sends no signal.
    editor.removeButton()->click();
    EXPECT_EQ(editor.model()->rowCount(), 3);
    EXPECT_EQ(changed.count(), 0);

    QItemSelectionModel* selection = editor.table()->selectionModel();
    selection->select(editor.model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Rows 0 and 1 are now both selected and row 1 is current. Just j2 in row 1 may go, which
    // shows that the selection does not count.
    selection->setCurrentIndex(editor.model()->index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    editor.removeButton()->click();
    EXPECT_EQ(rows(), "j1=1,upper=1");
    EXPECT_EQ(changed.count(), 1);

    // The removal made one change and each of the two calls adds one more, giving 3, although the
    // second finds an empty table.
    editor.clearValues();
    editor.clearValues();
    EXPECT_EQ(editor.model()->rowCount(), 0);
    EXPECT_EQ(changed.count(), 3) << "also when there was nothing to clear";
}

} // namespace
} // namespace editor::testing
