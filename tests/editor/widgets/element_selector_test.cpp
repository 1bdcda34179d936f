/*
 * Tests the text field that picks an element of the cell by name: how text is matched to an
 * element, what completion offers, and when a choice is signalled. Setting text changes which
 * element is current and whether the field is valid, but selectedItemChanged comes only once
 * editing is finished, and only if the choice is valid and new. The tests therefore keep apart the
 * text shown and the last confirmed choice, to which the field returns after an invalid entry.
 * Most share a small cell from the panel fixture; the final one runs over a whole robot.
 */
#include "editor/panels/panel_fixture.h"

#include "editor/cell/description_worlds.h"

#include "cell/project.h"
#include "models/element_completion_model.h"
#include "models/urdf_model.h"
#include "widgets/element_selector.h"

#include <QAbstractItemModel>
#include <QCompleter>
#include <QDataStream>
#include <QDropEvent>
#include <QMimeData>
#include <QSet>
#include <QSignalSpy>

namespace editor::testing {
namespace {

// Compared as a whole string with the widget's style sheet, so it must match the selector's text
// for an invalid entry character for character.
const QString red = QStringLiteral("background-color: rgba(255, 127, 127, 10%);");

// Packs the names as the drop expects them: QStrings streamed one after another under the
// name-list MIME type, with no count in front, so a reader has to go on until the data ends.
std::unique_ptr<QMimeData> nameList(const QStringList& names)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    for (const QString& name : names)
        stream << name;
    auto data = std::make_unique<QMimeData>();
    data->setData(QString::fromLatin1(urdfModelDataListMimeType), bytes);
    return data;
}

// Drops the data on the widget; answers whether the drop was accepted.
bool drop(QWidget& widget, const QMimeData& data)
{
    // The event only points at the data, so the caller must keep it alive for the whole call. A
    // temporary in the argument list does, as it lasts to the end of the full expression.
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Straight to the widget: no drag is in progress for the application to route.
    static_cast<QObject&>(widget).event(&event);
    return event.isAccepted();
}

class ElementSelectorTest : public PanelTest
{
protected:
    ElementSelectorTest() : changed(&selector, &ElementSelector::selectedItemChanged)
    {
        selector.setSourceModel(document->worldModel());
    }
    // Stands in for a user who types and presses Return. setText alone doesn't emit
    // editingFinished, so the signal is sent by hand.
    void confirm(const QString& text)
    {
        selector.setText(text);
        emit selector.editingFinished();
    }

    // Must stay declared before the spy: members are constructed in this order, and the spy's
    // constructor connects to the selector.
    ElementSelector selector;
    QSignalSpy changed;
};

TEST(ElementSelectorWithoutCell, isValidWhileEmptyUnlessRequired)
{
    rw::test::qtApplication();
    ElementSelector selector;
    EXPECT_TRUE(selector.isValid());
    EXPECT_EQ(selector.placeholderText(), "Search");
    EXPECT_TRUE(selector.styleSheet().isEmpty());
    // No text is edited here; requiring an item must by itself refresh the placeholder, the
    // validity and the colour.
    selector.setRequired(true);
    EXPECT_EQ(selector.placeholderText(), "This item is required.");
    EXPECT_FALSE(selector.isValid());
    EXPECT_EQ(selector.styleSheet(), red);
}

TEST_F(ElementSelectorTest, namesMatchExactlyAndCompletionByContainedText)
{
    // The selector already has its model, so these renames also show that it follows later changes
    // to the cell. LINK_3 differs in case on purpose, to be left out of the completions below.
    document->renameElement(upper, "link_1");
    document->renameElement(lower, "link_2");
    document->renameElement(base, "LINK_3");
    selector.setText(QStringLiteral("Link_1"));
    EXPECT_FALSE(selector.isValid());
    EXPECT_EQ(selector.styleSheet(), red);
    selector.setText(QStringLiteral("link_1"));
    EXPECT_EQ(selector.currentElement(), upper);
    EXPECT_TRUE(selector.styleSheet().isEmpty());

    QCompleter* completer = selector.elementCompleter();
    // "nk_" lies in the middle of link_1 and link_2, so it is found by containment and not as a
    // prefix; LINK_3 holds only "NK_" and isn't offered.
    completer->setCompletionPrefix(QStringLiteral("nk_"));
    QStringList offered;
    for (int row = 0; row < completer->completionModel()->rowCount(); ++row)
        offered << completer->completionModel()->index(row, 0).data().toString();
    EXPECT_EQ(offered.join(','), "link_1,link_2");
}

TEST_F(ElementSelectorTest, aConfirmationSignalsOnlyANewValidChoice)
{
    confirm(QStringLiteral("upper"));
    EXPECT_EQ(changed.count(), 1);
    confirm(QStringLiteral("upper"));
    EXPECT_EQ(changed.count(), 1);
    // No element has this name, so the confirmation sends nothing and puts the last confirmed text
    // back, which also clears the red.
    confirm(QStringLiteral("nothing"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(selector.text(), "upper") << "the confirmed name comes back";
    EXPECT_TRUE(selector.styleSheet().isEmpty());

    // Null empties the text but keeps the confirmed name: the empty text is a new choice.
    selector.setElement(nullptr);
    EXPECT_TRUE(selector.text().isEmpty());
    // Emitted directly, since the text to confirm is the empty one that setElement left.
    emit selector.editingFinished();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(selector.currentElement(), nullptr);

    // Required, the empty text is no choice.
    selector.setRequired(true);
    confirm(QStringLiteral("lower"));
    confirm(QString());
    // Only "lower" added a signal, taking the count from 2 to 3; the empty text was refused and
    // "lower" came back.
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(selector.text(), "lower");
}

TEST_F(ElementSelectorTest, aDropShowsTheFirstNameWithoutSignal)
{
    EXPECT_TRUE(drop(selector, *nameList({"lower", "upper", "base"})));
    EXPECT_EQ(selector.text(), "lower");
    EXPECT_EQ(changed.count(), 0);
    confirm(QStringLiteral("lower"));
    EXPECT_EQ(changed.count(), 0) << "the dropped name is the confirmed one";
    // Holds a valid element name but as plain text, without the name-list type, so the drop is
    // refused and the text stays.
    QMimeData other;
    other.setText(QStringLiteral("upper"));
    EXPECT_FALSE(drop(selector, other));
    EXPECT_EQ(selector.text(), "lower");
}

TEST_F(ElementSelectorTest, escapeSignalsDismissedAndTheKindMaskShowsIcons)
{
    QSignalSpy dismissed(&selector, &ElementSelector::dismissed);
    QTest::keyClick(&selector, Qt::Key_Escape);
    EXPECT_EQ(dismissed.count(), 1);

    WorldFilter filter;
    // A mask of one kind, links, gives one icon in the field. World alone and All, tried below,
    // give none.
    filter.types = urdf::ElementType::Link;
    selector.setFilter(filter);
    EXPECT_EQ(selector.actions().size(), 1);
    selector.setText(QStringLiteral("j1"));
    EXPECT_FALSE(selector.isValid()) << "a joint is filtered out";
    filter.types = urdf::ElementType::World;
    selector.setFilter(filter);
    EXPECT_TRUE(selector.actions().isEmpty());
    filter.types = urdf::ElementType::All;
    selector.setFilter(filter);
    EXPECT_TRUE(selector.actions().isEmpty());
}

// Every box shows as "Box": the completion tells them apart by where they are, and an entry
// picked or typed names its own body.
TEST_F(ElementSelectorTest, repeatedDisplayTextsAreToldApartAndEachEntryNamesItsElement)
{
    QCompleter* completer = selector.elementCompleter();
    completer->setCompletionPrefix(QStringLiteral("Box"));
    QStringList offered;
    for (int row = 0; row < completer->completionModel()->rowCount(); ++row)
        offered << completer->completionModel()->index(row, 0).data().toString();
    // A number is added only where owner and role leave a tie: base has two visual boxes, numbered
    // 1 and 2, while lower's single collision box needs none.
    EXPECT_EQ(offered.join('|'), "Box (base, visual, 1)|Box (base, visual, 2)|Box (lower, collision)");

    const std::pair<const char*, const urdf::Element*> entries[] = {
        {"Box (base, visual, 1)", baseVisual},
        {"Box (base, visual, 2)", baseVisual2},
        {"Box (lower, collision)", lowerCollision},
    };
    for (const auto& [entry, body] : entries) {
        // Cleared so that each entry is expected to signal exactly once, whatever came before it.
        changed.clear();
        confirm(QString::fromLatin1(entry));
        EXPECT_EQ(selector.currentElement(), body) << entry;
        EXPECT_TRUE(selector.isValid()) << entry;
        EXPECT_EQ(changed.count(), 1) << entry << ": another body, though all have no name";
    }
    // The plain text still finds the first of them; a name of its own is shown as it is.
    confirm(QStringLiteral("Box"));
    EXPECT_EQ(selector.currentElement(), baseVisual);
    completer->setCompletionPrefix(QStringLiteral("upp"));
    EXPECT_EQ(completer->completionModel()->index(0, 0).data().toString(), "upper");

    // An entry follows the cell: with one base box gone the other needs no number.
    removeChild(baseVisual2);
    // The prefix was last "upp", so it has to be set again before the box entries can be read.
    completer->setCompletionPrefix(QStringLiteral("Box"));
    EXPECT_EQ(completer->completionModel()->index(0, 0).data().toString(), "Box (base, visual)");
}

// The Panda's visual bodies are all meshes; each has an entry of its own that names it.
TEST(ElementSelectorOnThePanda, everyMeshHasAnEntryOfItsOwn)
{
    // This test has no fixture to create the application, so it does so itself before making the
    // widget.
    rw::test::qtApplication();
    Document document(urdf::testing::pandaCell());
    ElementSelector selector;
    selector.setSourceModel(document.worldModel());
    const ElementCompletionModel* entries = selector.completionModel();
    QSet<QString> seen;
    int meshes = 0;
    for (int row = 0; row < entries->rowCount(); ++row) {
        const QModelIndex index = entries->index(row, 0);
        const QString entry = index.data().toString();
        EXPECT_FALSE(seen.contains(entry)) << entry.toStdString();
        seen.insert(entry);
        // Round trip: the text an entry shows, put into the field, must lead back to the element
        // that entry stands for.
        selector.setText(entry);
        EXPECT_EQ(selector.currentElement(), entries->element(index)) << entry.toStdString();
        // The comparison's bool adds 1 for each mesh entry and 0 for the others.
        meshes += entry.startsWith(QStringLiteral("Mesh ("));
    }
    // Keeps the test from passing on an empty or nearly empty list, where the loop would check
    // little or nothing.
    EXPECT_GT(meshes, 9);
}

} // namespace
} // namespace editor::testing
