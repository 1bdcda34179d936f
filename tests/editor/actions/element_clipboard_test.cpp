/*
 * Checks copying, cutting, pasting and duplicating of elements in the cell tree. The actions are
 * free functions that work on the current document's selection, so a test selects the sources,
 * copies or cuts, selects the target and then pastes. An empty selection makes the world the
 * target. The clipboard is shared state outside any document, which is why the fixture empties it
 * around each test. Results are read back as child names, uuids and undo steps.
 */
#include "editor/document/document_fixture.h"

#include "actions/current_document.h"
#include "actions/element_clipboard.h"

#include "cell/tree_queries.h"

namespace editor::testing {
namespace {

// The document fixture as the current document, with an empty clipboard.
class ElementClipboardTest : public DocumentTest
{
protected:
    // The clipboard belongs to no document, so entries left by an earlier test would otherwise
    // still be in it.
    ElementClipboardTest()
    {
        elementClipboard().clear();
        setCurrentDocument(document.get());
    }
    // Runs before the base fixture's members are destroyed, so the current document is unset
    // before the fixture's document goes.
    ~ElementClipboardTest() override
    {
        setCurrentDocument(nullptr);
        elementClipboard().clear();
    }

    void select(const QList<tamsor::ProjectItem*>& items) { document->viewState().setSelection(items); }
    // Names come in clipboard order, joined by commas; an empty clipboard gives an empty string.
    std::string clipboardNames() const
    {
        std::string text;
        for (const auto& entry : elementClipboard()) {
            text += text.empty() ? "" : ",";
            text += itemName(entry.get());
        }
        return text;
    }
    // Tells three outcomes apart: ok, the reason written by the predicate, or unchanged when it
    // refused without touching the text.
    QString pasteReason()
    {
        QString reason = "unchanged";
        return canPasteElements(reason) ? "ok" : reason;
    }
};

TEST_F(ElementClipboardTest, copyStoresTheTopMostTreesAsTheyWereAtCopyTime)
{
    // lower and lowerCollision sit below j2, so the three selected items make one entry.
    select({lower, lowerCollision, j2});
    copyElements();
    EXPECT_EQ(clipboardNames(), "j2");
    ASSERT_EQ(elementClipboard().front()->childCount(), 1u);
    EXPECT_EQ(elementClipboard().front()->parent(), nullptr);

    // Later edits of the source do not reach the stored copy.
    document->renameElement(lower, "changed");
    document->removeElement(lowerCollision);
    EXPECT_EQ(childNames(elementClipboard().front()->child(0)), "<unnamed>");
    EXPECT_EQ(elementClipboard().front()->child(0)->name(), "lower");

    // Nothing selected: the clipboard keeps its entries.
    select({});
    copyElements();
    EXPECT_EQ(clipboardNames(), "j2");
}

TEST_F(ElementClipboardTest, pastePredicateNamesWhatTheTargetRefuses)
{
    struct Case
    {
        const char* what;
        QList<tamsor::ProjectItem*> copied;
        QList<tamsor::ProjectItem*> target;
        QString expected;
    };
    // An empty target list stands for the world. In the last case baseVisual comes before j1 in
    // the tree, so the reason speaks of a Body although j1 was selected first.
    const std::vector<Case> cases = {
        {"body onto the world", {baseVisual}, {}, "Can't paste a Body onto a World"},
        {"link onto a joint with a link", {lower}, {j1}, "Joint already has a child Link"},
        {"link onto a link", {lower}, {upper}, "Can't paste a Link onto a Link"},
        {"joint and body onto a link", {j2, baseVisual}, {base}, "ok"},
        {"link onto the world", {lower}, {}, "ok"},
        {"first target in tree order, not the current element",
         {lowerCollision},
         {j1, baseVisual},
         "Can't paste a Body onto a Body"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.copied);
        // A copy replaces the previous entries, so each case sees just its own.
        copyElements();
        select(c.target);
        EXPECT_EQ(pasteReason(), c.expected);
    }

    // Nothing to paste, or no document: false without a reason.
    elementClipboard().clear();
    EXPECT_EQ(pasteReason(), "unchanged");
    select({lower});
    copyElements();
    setCurrentDocument(nullptr);
    EXPECT_EQ(pasteReason(), "unchanged");
}

TEST_F(ElementClipboardTest, pastingTwiceNumbersTheCopiesAndGivesThemFreshUuids)
{
    auto* link = addUndoably(world, 1, new urdf::Link("Link"));
    select({link});
    copyElements();
    // With nothing selected the copies go to the world, and one copy serves both pastes.
    select({});
    pasteElements();
    pasteElements();
    EXPECT_EQ(childNames(world), "base,Link,Link_2,Link_3");
    EXPECT_EQ(stack().text(stack().count() - 1), "Paste Elements");
    // The source is still in the cell, so the copy cannot share its uuid; the second copy must
    // differ from the first as well.
    EXPECT_NE(world->child(2)->uuid(), link->uuid());
    EXPECT_NE(world->child(3)->uuid(), world->child(2)->uuid());
}

TEST_F(ElementClipboardTest, cutAndPasteKeepNamesAndUuidsAndUndoLeavesTheClipboard)
{
    // The world never leaves the cell.
    select({world});
    cutElements();
    EXPECT_EQ(stack().count(), 0);
    EXPECT_EQ(clipboardNames(), "");

    // Taken before the cut: with the original gone from the cell, the pasted tree can keep its
    // uuid and its names, without a _2.
    const tamsor::Uuid upperId = upper->uuid();
    const std::vector<std::string> namesBefore = urdf::sortedNames(world);
    select({upper});
    cutElements();
    EXPECT_EQ(stack().text(0), "Cut Elements");
    EXPECT_EQ(childNames(j1), "");
    EXPECT_EQ(clipboardNames(), "upper");
    EXPECT_EQ(document->project()->world(), world);

    select({});
    pasteElements();
    ASSERT_EQ(childNames(world), "base,upper");
    EXPECT_EQ(world->child(1)->uuid(), upperId);
    EXPECT_EQ(urdf::sortedNames(world), namesBefore);

    // The first undo takes back the paste, the second the cut; neither touches the clipboard.
    stack().undo();
    EXPECT_EQ(childNames(world), "base");
    stack().undo();
    EXPECT_EQ(childNames(j1), "upper");
    EXPECT_EQ(clipboardNames(), "upper");
}

TEST_F(ElementClipboardTest, aJointKeepsTheFirstOfTwoPastedLinksAndOneUndoRemovesIt)
{
    // free hangs deep below base, so base is later pasted under its own descendant. That works
    // because the clipboard holds a detached copy.
    auto* free = addUndoably(lower, 1, new urdf::Joint("free"));
    auto* spare = addUndoably(world, 1, new urdf::Link("spare"));
    select({spare, base});
    copyElements();
    ASSERT_EQ(clipboardNames(), "base,spare");
    select({free});
    // Two links for one joint still pass the predicate, since the joint has room for the first;
    // the second is left out.
    EXPECT_EQ(pasteReason(), "ok");
    pasteElements();
    EXPECT_EQ(childNames(free), "base_2");
    stack().undo();
    EXPECT_EQ(childNames(free), "");
}

TEST_F(ElementClipboardTest, pastedBodiesGoFirstSoTheLastEntryEndsUpOnTop)
{
    select({baseVisual, lowerCollision});
    copyElements();
    select({upper});
    pasteElements();
    ASSERT_EQ(upper->childCount(), 3u);
    // The entries are in tree order, visual then collision, and each goes in at row 0. The visual
    // lands first and the collision then pushes it to row 1, with j2 last.
    EXPECT_EQ(static_cast<urdf::Body*>(upper->child(0))->kind(), urdf::Body::Collision);
    EXPECT_EQ(static_cast<urdf::Body*>(upper->child(1))->kind(), urdf::Body::Visual);
}

TEST_F(ElementClipboardTest, duplicatePlacesCopiesBesideTheirSources)
{
    select({j2, baseVisual});
    EXPECT_TRUE(canDuplicateElements());
    duplicateElements();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Duplicate Elements");
    // The joint's copy follows its source and brings the link below with it. The body's copy goes
    // before its source, which moves baseVisual from row 0 to row 1.
    EXPECT_EQ(childNames(upper), "j2,j2_2");
    EXPECT_EQ(childNames(upper->child(1)), "lower_2");
    ASSERT_EQ(base->childCount(), 4u);
    EXPECT_EQ(base->child(1), baseVisual);
    stack().undo();

    // A joint's child link cannot be doubled; a body beside it still is.
    select({lower});
    EXPECT_FALSE(canDuplicateElements());
    duplicateElements();
    // The undone step is still on the stack, so the index and not the count shows that nothing was
    // pushed.
    EXPECT_EQ(stack().index(), 0);
    select({lower, baseVisual});
    duplicateElements();
    // Three children plus the one copy of baseVisual; lower is skipped without stopping the rest.
    EXPECT_EQ(base->childCount(), 4u);
    EXPECT_EQ(childNames(j2), "lower");

    select({world});
    EXPECT_FALSE(canDuplicateElements());
}

TEST_F(ElementClipboardTest, theClipboardOutlivesItsDocumentAndServesAnother)
{
    select({upper});
    copyElements();
    Document other(emptyProject("other"));
    // Switched before the first document is destroyed, so the paste goes to the other world. The
    // stored trees do not depend on the document they came from.
    setCurrentDocument(&other);
    document.reset();
    pasteElements();
    ASSERT_EQ(childNames(other.project()->world()), "upper");
    EXPECT_EQ(childNames(other.project()->world()->child(0)), "j2");
}

} // namespace
} // namespace editor::testing
