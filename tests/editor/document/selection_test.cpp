/*
 * Exercises the view state of a document: the selection, the mesh selection, and which elements
 * are visible or expanded. The selection is an ordered list whose first item counts as the current
 * element, so the tests compare order as well as content. SignalLog records the announcements as
 * text, and its take() hands over the entries and starts afresh, which lets a test check one
 * stretch of calls after another.
 */
#include "document_fixture.h"

namespace editor::testing {
namespace {

using Log = std::vector<std::string>;
using Items = QList<tamsor::ProjectItem*>;

class SelectionTest : public DocumentTest
{
protected:
    std::string selectedNames() { return names(document->viewState().selectedItems()); }
};

TEST_F(SelectionTest, theCurrentElementMovesToTheFrontBySwapping)
{
    struct Case
    {
        const char* name;
        Items before;
        std::function<void(Document&)> change;
        std::string after;
    };
    // base, upper, lower stand for A, B, C.
    const std::vector<Case> cases = {
        {"setCurrentElement swaps with the first",
         {base, upper, lower},
         [&](Document& d) { d.viewState().setCurrentElement(lower); },
         "lower,upper,base"},
        {"assignSelection keeps the current first by a swap",
         {base},
         [&](Document& d) {
             d.viewState().assignSelection({upper, lower, base});
         },
         "base,lower,upper"},
        {"assignSelection without the current keeps the order",
         {base},
         [&](Document& d) {
             d.viewState().assignSelection({upper, lower});
         },
         "upper,lower"},
        {"a new element goes in front, the rest keep their order",
         {base, upper},
         [&](Document& d) { d.viewState().setCurrentElement(lower); },
         "lower,base,upper"},
        {"the first element stays",
         {base, upper},
         [&](Document& d) { d.viewState().setCurrentElement(base); },
         "base,upper"},
        {"null clears", {base, upper}, [&](Document& d) { d.viewState().setCurrentElement(nullptr); }, ""},
        {"only the first occurrence is swapped",
         {base, upper, base},
         [&](Document& d) {
             d.viewState().assignSelection({upper, base, lower, base});
         },
         "base,upper,lower,base"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With the list emptied there is no current element, so the next line takes over the order
        // of c.before as it is. Otherwise the current element left by the previous case could be
        // swapped to the front.
        document->viewState().assignSelection({});
        document->viewState().assignSelection(c.before);
        c.change(*document);
        EXPECT_EQ(selectedNames(), c.after);
    }
}

TEST_F(SelectionTest, everySelectionCallAnnouncesAChange)
{
    SignalLog log(*document);
    // Nothing is selected at this point, yet the call is announced. The eight calls give eight
    // entries, the silent one under a text of its own.
    document->viewState().setCurrentElement(nullptr);
    document->viewState().setSelection({base});
    document->viewState().setSelection({base});
    document->viewState().setCurrentElement(base);
    document->viewState().setSelection({});
    document->viewState().setSelectionSilently({upper});
    document->viewState().setMeshSelection({{baseVisual, MeshSelection{{}, {{0, 1, 2}}}}});
    // Hands the view state its own present value. The checks at the end make sure that the entry
    // and its one face survive this.
    document->viewState().setMeshSelection(document->viewState().meshSelection());
    EXPECT_EQ(log.take(), (Log{"selection", "selection", "selection", "selection", "selection", "selection:silent",
                               "selection", "selection"}));
    EXPECT_EQ(document->viewState().meshSelection().size(), 1u);
    EXPECT_EQ(document->viewState().meshSelection().at(baseVisual).faces.size(), 1u);
}

TEST_F(SelectionTest, readersDropItemsThatAreNoElements)
{
    // The project is a ProjectItem but no urdf::Element, so it can stand in the list without being
    // returned as an element.
    tamsor::ProjectItem* notAnElement = document->project();
    document->viewState().assignSelection({notAnElement, upper, baseVisual, upper});
    // The current element is read from the first place only: the reader does not move on to upper
    // when that place holds something else. selection() merely filters, and so keeps both the
    // order and the second upper.
    EXPECT_EQ(document->viewState().currentElement(), nullptr);
    EXPECT_EQ(document->viewState().selection(), (QList<urdf::Element*>{upper, baseVisual, upper}));

    document->viewState().assignSelection({});
    EXPECT_EQ(document->viewState().currentElement(), nullptr);
}

TEST_F(SelectionTest, selectedElementsAreTheTopMostOnceInTreeOrder)
{
    struct Case
    {
        const char* name;
        Items selection;
        QList<urdf::Element*> expected;
    };
    // In the third case lowerCollision drops out because it lies below j1, which is selected too.
    // The other three come back in the order of the tree, with the bodies of base ahead of its
    // joint.
    const std::vector<Case> cases = {
        {"a link and a body below it", {baseVisual, base}, {base}},
        {"the same element twice", {upper, upper}, {upper}},
        {"tree order, not selection order",
         {lowerCollision, j1, baseVisual2, baseVisual},
         {baseVisual, baseVisual2, j1}},
        {"nested three deep", {lowerCollision, lower, j2, upper}, {upper}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document->viewState().assignSelection(c.selection);
        EXPECT_EQ(document->viewState().selectedElements(), c.expected);
    }
}

TEST_F(SelectionTest, visibilityAndExpansionSignalOnlyRealChanges)
{
    SignalLog log(*document);
    // Elements start out visible and collapsed, so this call and the first setExpanded below
    // change nothing. Of the seven calls, three alter a flag and leave an entry.
    document->viewState().setVisible(base, true);
    document->viewState().setVisible(base, false);
    document->viewState().setVisible(base, false);
    document->viewState().setExpanded(upper, false);
    document->viewState().setExpanded(upper, true);
    document->viewState().setExpanded(upper, true);
    document->viewState().setExpanded(upper, false);
    EXPECT_EQ(log.take(), (Log{"visibility:base", "expanded:upper", "expanded:upper"}));
    EXPECT_FALSE(document->viewState().isVisible(base));

    document->viewState().showAll();
    // Only base was hidden, so it alone is announced; the second showAll finds nothing hidden and
    // stays silent.
    EXPECT_EQ(log.take(), Log{"visibility:base"});
    document->viewState().showAll();
    EXPECT_TRUE(log.take().empty());
}

TEST_F(SelectionTest, showAllHasEmptiedTheHiddenSetBeforeTheFirstSignal)
{
    document->viewState().setVisible(base, false);
    document->viewState().setVisible(upper, false);
    int stillHidden = 0;
    int received = 0;
    // The slot runs inside showAll, once for each element shown again, and asks about both
    // elements each time. If they were released one by one, the first signal would still find the
    // other one hidden and the sum would not be 0.
    QObject::connect(&document->viewState(), &ViewState::visibilityChanged, [&] {
        ++received;
        stillHidden += !document->viewState().isVisible(base) + !document->viewState().isVisible(upper);
    });
    document->viewState().showAll();
    EXPECT_EQ(received, 2);
    EXPECT_EQ(stillHidden, 0);
}

TEST_F(SelectionTest, visibilitySignalsAreNotHeldBackDuringAStep)
{
    SignalLog log(*document);
    stack().beginMacro("hide inside");
    push(new RenameElement(document.get(), upper, "forearm"));
    document->viewState().setVisible(lower, false);
    document->viewState().setExpanded(lower, true);
    // Read while the macro is still open, since the point is what arrives before the step ends.
    // The rename has left no entry at this moment, whereas the two view changes are already there.
    EXPECT_EQ(log.take(), (Log{"visibility:lower", "expanded:lower"}));
    stack().endMacro();
}

} // namespace
} // namespace editor::testing
