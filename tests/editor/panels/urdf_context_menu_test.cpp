/*
 * Tests the element context menu: which entries show for a selection, what its actions do to
 * document and view state, and how its keys reach it from a window. The menu is one object for the
 * whole program and works on the current document, which the base fixture sets. Tests select
 * elements, call refresh() where the state on opening matters, then trigger or toggle actions and
 * look at the tree, the view state or the undo stack. Clipboard, key bindings and dialog
 * registrations are global as well, so the fixture puts them back.
 */
#include "editor/panels/panel_fixture.h"

#include "actions/element_actions.h"
#include "actions/element_clipboard.h"
#include "models/urdf_list_filter_model.h"
#include "widgets/element_selector.h"

#include "cell/body.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/octree.h"
#include "rm/geometry/shapes.h"

#include <QApplication>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QSignalSpy>
#include <QUndoStack>

namespace editor::testing {
namespace {

class UrdfContextMenuTest : public PanelTest
{
protected:
    // Empties the clipboard before the test too, since content left by an earlier test would
    // enable Paste.
    UrdfContextMenuTest() : menu(*UrdfContextMenu::instance()) { elementClipboard().clear(); }
    ~UrdfContextMenuTest() override
    {
        elementClipboard().clear();
        // An invalid QVariant stands for no stored preferences and resolves to the default keys,
        // which undoes the rebinding a test may have made.
        menu.updateKeybinds(resolveKeybinds(QVariant()));
        registerElementDialog(ElementDialog::Slice, {});
        registerElementDialog(ElementDialog::CreateBounds, {});
    }

    // The states the menu would show now.
    void refresh() { menu.actionAboutToShow(); }
    // Joins the texts of the hidden entries in menu order, such as "Slice,Export as Preset".
    // Entries that are visible but disabled are not listed.
    std::string hiddenEntries()
    {
        refresh();
        std::string text;
        for (const QAction* action : menu.elementActions())
            if (!action->isVisible()) {
                text += text.empty() ? "" : ",";
                text += action->text().toStdString();
            }
        return text;
    }

    UrdfContextMenu& menu;
};

TEST_F(UrdfContextMenuTest, withoutADocumentEveryEntryIsHiddenOrDisabled)
{
    setCurrentDocument(nullptr);
    refresh();
    // An entry may stay visible without a document as long as it is disabled; what must not happen
    // is both visible and enabled.
    for (const QAction* action : menu.elementActions())
        EXPECT_FALSE(action->isVisible() && action->isEnabled()) << action->text().toStdString();
    EXPECT_EQ(menu.elementActions().size(), 22);
}

TEST_F(UrdfContextMenuTest, entriesForKindsShowOnlyForTheirKinds)
{
    // Empty handlers are enough: these entries need a registered dialog to show at all, and the
    // test does not open one.
    registerElementDialog(ElementDialog::Slice, [](QWidget*, Document*) {});
    registerElementDialog(ElementDialog::CreateBounds, [](QWidget*, Document*) {});
    // A body with a mesh shape, to set against baseVisual, which is offered Convert to Mesh but
    // not the mesh entries. For this one Explode Meshes, Edit and Slice show, and Convert to Mesh
    // is hidden.
    auto* meshBody =
        add<urdf::Body>(lower, urdf::Body::Visual,
                        std::make_unique<rm::Body>(std::make_unique<rm::Mesh>(), Eigen::Isometry3d::Identity()));
    struct Case
    {
        QList<tamsor::ProjectItem*> selection;
        std::string hidden;
    };
    // Each row lists what is hidden. Adding a body to two links hides the Collapse entries but
    // keeps "Select all children", so one entry wants links throughout while the other is content
    // with some.
    const Case cases[] = {
        // Nothing selected: the entries for bodies stay hidden; Create Bounds shows.
        {{},
         "Select all children,Collapse,Collapse and Merge,Explode Meshes,Merge Meshes,&Edit...,Convert to Mesh,Slice,"
         "Average Measurements,Export as Preset"},
        {{upper, lower},
         "Explode Meshes,Merge Meshes,&Edit...,Convert to Mesh,Slice,Average Measurements,Export as Preset"},
        {{upper, lower, baseVisual},
         "Collapse,Collapse and Merge,Explode Meshes,Merge Meshes,&Edit...,Convert to Mesh,Slice,Average Measurements,"
         "Export as Preset"},
        {{meshBody},
         "Select all children,Collapse,Collapse and Merge,Merge Meshes,Convert to Mesh,Average Measurements,"
         "Export as Preset"},
        {{baseVisual},
         "Select all children,Collapse,Collapse and Merge,Explode Meshes,Merge Meshes,&Edit...,Slice,"
         "Average Measurements,Export as Preset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(names(c.selection));
        select(c.selection);
        EXPECT_EQ(hiddenEntries(), c.hidden);
    }
    registerElementDialog(ElementDialog::CreateBounds, {});
    select({});
    EXPECT_NE(hiddenEntries().find("Create Bounds"), std::string::npos) << "no dialog, no entry";
}

TEST_F(UrdfContextMenuTest, pasteNamesWhyItIsRefused)
{
    // The clipboard is empty here, so Paste is disabled with its plain text. A reason is added
    // when there is content that does not fit the selected target.
    select({upper});
    refresh();
    EXPECT_FALSE(menu.pasteAction->isEnabled());
    EXPECT_EQ(menu.pasteAction->text(), "Paste");
    menu.copyAction->trigger();
    select({j1});
    refresh();
    EXPECT_FALSE(menu.pasteAction->isEnabled());
    EXPECT_EQ(menu.pasteAction->text(), "Paste (Joint already has a child Link)");
    // A new joint without a child link accepts the copied link, so the text must also lose the
    // reason shown for j1.
    select({appendJoint(lower, "free")});
    refresh();
    EXPECT_TRUE(menu.pasteAction->isEnabled());
    EXPECT_EQ(menu.pasteAction->text(), "Paste");
}

TEST_F(UrdfContextMenuTest, aTreeHoldingAnOctreeBodyIsNeitherCopiedCutNorDuplicated)
{
    lowerCollision->setShape(
        std::make_unique<rm::OcTree>(rm::PointCloud({rm::PointCloud::Point(1.0f, 0.0f, 0.0f)}), 0.1));
    // The first selection is the octree body itself. The second holds it deeper down, below j2,
    // together with a harmless body: one such body anywhere in the selected trees refuses the
    // whole selection.
    for (const QList<tamsor::ProjectItem*>& selection :
         {QList<tamsor::ProjectItem*>{lowerCollision}, QList<tamsor::ProjectItem*>{j2, baseVisual}}) {
        // The menu follows the selection: selecting must not copy the octree.
        ASSERT_NO_THROW(select(selection));
        EXPECT_FALSE(menu.copyAction->isEnabled());
        EXPECT_FALSE(menu.cutAction->isEnabled());
        EXPECT_FALSE(menu.duplicateAction->isEnabled());
        // Calls the functions directly, past the disabled actions, because they have to refuse by
        // themselves and leave clipboard, undo stack and tree untouched.
        EXPECT_NO_THROW(copyElements());
        EXPECT_NO_THROW(cutElements());
        EXPECT_NO_THROW(duplicateElements());
        EXPECT_TRUE(elementClipboard().empty());
        EXPECT_EQ(document->undoStack()->count(), 0);
        EXPECT_EQ(lowerCollision->parent(), lower);
    }
    select({baseVisual});
    EXPECT_TRUE(menu.copyAction->isEnabled());
}

TEST_F(UrdfContextMenuTest, hideEverythingElseAndVisibleFollowEachOther)
{
    // Kept to show at the end that none of the showing and hiding reached the undo stack.
    const int steps = stack().count();
    select({lowerCollision});
    refresh();
    EXPECT_TRUE(menu.visibleAction->isChecked());
    EXPECT_FALSE(menu.hideOthersAction->isChecked());

    QSignalSpy visibility(&view(), &ViewState::visibilityChanged);
    menu.hideOthersAction->toggle();
    EXPECT_TRUE(view().isVisible(lowerCollision));
    EXPECT_FALSE(view().isVisible(lower)) << "ancestors are hidden too";
    EXPECT_FALSE(view().isVisible(stand));
    EXPECT_GE(visibility.count(), 10) << "one signal per element";
    refresh();
    // Both marks are derived from the view state. With the parent link hidden, the selected body
    // cannot be seen or toggled by itself, so Visible is unchecked and disabled although
    // isVisible() is true for the body.
    EXPECT_TRUE(menu.hideOthersAction->isChecked());
    EXPECT_FALSE(menu.visibleAction->isEnabled());
    EXPECT_FALSE(menu.visibleAction->isChecked());

    // The second toggle has to show everything again, including the ancestors and the unrelated
    // stand.
    menu.hideOthersAction->toggle();
    for (const urdf::Element* element : urdf::descendantElements(world))
        EXPECT_TRUE(view().isVisible(element)) << element->name();

    // Visible hides the selection; a hidden selected element unchecks it.
    refresh();
    menu.visibleAction->toggle();
    EXPECT_FALSE(view().isVisible(lowerCollision));
    refresh();
    EXPECT_FALSE(menu.visibleAction->isChecked());
    EXPECT_EQ(stack().count(), steps) << "showing and hiding are no undo steps";

    // With everything selected nothing else can be hidden.
    QList<tamsor::ProjectItem*> everything;
    for (urdf::Element* element : urdf::descendantElements(world))
        everything.append(element);
    select(everything);
    // There is nothing left to hide, so the mark set by the toggle must fall back at the next
    // refresh.
    menu.hideOthersAction->toggle();
    refresh();
    EXPECT_FALSE(menu.hideOthersAction->isChecked());
}

TEST_F(UrdfContextMenuTest, bindingsFollowThePreferencesAndCutHasNoKey)
{
    EXPECT_EQ(menu.copyAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    EXPECT_TRUE(menu.cutAction->shortcut().isEmpty());
    EXPECT_TRUE(menu.copyAction->isShortcutVisibleInContextMenu());
    auto keybinds = resolveKeybinds(QVariant());
    keybinds[ShortcutAction::Copy] = QStringLiteral("Ctrl+Shift+C");
    // An empty string means no key. Visible has a separate shortcut object besides its action, and
    // both must lose their key, or the old one would still work.
    keybinds[ShortcutAction::ToggleVisible] = QString();
    menu.updateKeybinds(keybinds);
    EXPECT_EQ(menu.copyAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+C")));
    EXPECT_TRUE(menu.visibleAction->shortcut().isEmpty());
    EXPECT_TRUE(menu.visibleShortcut->key().isEmpty());
}

// Uses no fixture, because UrdfContextMenuTest holds a reference to the menu that would dangle
// after destroyInstance(). Later fixtures fetch the new instance for themselves.
TEST(UrdfContextMenuLifetimeTest, theMenuGoesBeforeTheApplication)
{
    rw::test::qtApplication();
    // A QPointer turns null when its object is deleted, so it can be asked after the menu is gone.
    QPointer<UrdfContextMenu> first(UrdfContextMenu::instance());
    EXPECT_EQ(first, UrdfContextMenu::instance()) << "one menu for the program";
    UrdfContextMenu::destroyInstance();
    EXPECT_TRUE(first.isNull());
    EXPECT_NE(UrdfContextMenu::instance(), nullptr) << "made again on next use";
}

TEST_F(UrdfContextMenuTest, moveToParentOffersTheCandidatesAndMovesInOneStep)
{
    auto* free = appendJoint(stand, "free");
    select({lower});
    menu.moveToParentAction->trigger();
    ElementSelector* list = nullptr;
    // The action gives no handle to the list it opens, so the test looks for it among the
    // application's top-level widgets.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* selector = qobject_cast<ElementSelector*>(widget))
            list = selector;
    ASSERT_NE(list, nullptr);
    QStringList offered;
    for (int row = 0; row < list->listModel()->rowCount(); ++row)
        offered << list->listModel()->index(row, 0).data().toString();
    // Sorted, so the check does not depend on the order in which the tree was searched.
    offered.sort();
    // Joints without a child link outside the link's subtree, its own joint, and the world is no row.
    EXPECT_EQ(offered.join(','), "free,j2");
    EXPECT_EQ(list->width(), 350);

    // The reply is put in place before the move starts, so that a question asked on the way does
    // not find the fixture without an answer.
    answers.log.retainReplies = {Asker::Answer::Yes};
    const int steps = stack().count();
    list->setText(QStringLiteral("free"));
    list->confirmCurrentText();
    EXPECT_EQ(lower->parent(), free);
    EXPECT_EQ(stack().count(), steps + 1);
    EXPECT_EQ(stack().text(stack().count() - 1), "Move Elements");
    // Deletes the closed list now; otherwise the second search below could find it instead of the
    // new one.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    // Escape closes the list without a move.
    menu.moveToParentAction->trigger();
    list = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* selector = qobject_cast<ElementSelector*>(widget))
            list = selector;
    ASSERT_NE(list, nullptr);
    // Watches the list from before the key press, as the plain pointer may not be used once the
    // list has been deleted.
    QPointer<ElementSelector> guard(list);
    QTest::keyClick(list, Qt::Key_Escape);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    EXPECT_EQ(stack().count(), steps + 1);
}

TEST_F(UrdfContextMenuTest, windowKeysWorkWithTheFocusInTheTreeAndThePropertyPanel)
{
    PanelTestWindow window;
    window.setDocument(document.get());
    // Shortcuts are delivered to the active window, so without activation the key clicks below
    // would prove nothing.
    ASSERT_TRUE(window.showActive());
    window.tree->tree()->expandAll();
    // Starts at the top so that a scroll caused by the key can be noticed below.
    window.tree->tree()->verticalScrollBar()->setValue(0);

    // The menu follows the selection: no showing is needed for the keys.
    menu.duplicateAction->setEnabled(false);
    select({upper});
    window.tree->tree()->setFocus();
    // Ctrl+Down must reach the menu's action and add the elements below upper to the selection. A
    // scroll area would use the same key to scroll, so the bar still at 0 shows that the tree view
    // did not take it.
    QTest::keyClick(window.tree->tree(), Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(selectionNames(), "upper,j2,lower,<unnamed>");
    EXPECT_EQ(window.tree->tree()->verticalScrollBar()->value(), 0);

    select({stand});
    QTest::keyClick(window.tree->tree(), Qt::Key_Delete);
    EXPECT_EQ(stand->parent(), nullptr) << "Delete in the tree";
    select({base});
    // Moves the focus out of the tree to a button of the property panel. The actions belong to the
    // window, so Delete must work from there as well.
    window.properties->pinButton()->setFocus();
    QTest::keyClick(window.properties->pinButton(), Qt::Key_Delete);
    EXPECT_EQ(base->parent(), nullptr) << "Delete in the property panel";
}

} // namespace
} // namespace editor::testing
