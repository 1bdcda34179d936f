/*
 * Plays one long session on the Panda cell in a PanelTestWindow: search, hide others, duplicate a
 * body, add a link, undo both edits and fold the group. The steps build on each other, since the
 * selection left by one is the input of the next, and the undo calls rely on the two edits being
 * the last entries on the stack. The current document and the context menu are shared by the whole
 * program, so the test resets them at its end.
 */
#include "editor/cell/description_worlds.h"
#include "editor/panels/panel_fixture.h"

#include "widgets/element_selector.h"

#include "cell/body.h"

#include <QCheckBox>

namespace editor::testing {
namespace {

// The walk-through a user would make with the Panda cell in the window.
TEST(PandaPanelsTest, searchHideDuplicateAddUndoAndFold)
{
    rw::test::qtApplication();
    tamsor::registerIconThemes();
    IsolatedSettings settings;
    Document document(urdf::testing::pandaCell());
    setCurrentDocument(&document);
    PanelTestWindow window;
    window.setDocument(&document);
    // Key clicks and shortcuts below need a window with the focus, so the test stops here if it
    // cannot become active.
    ASSERT_TRUE(window.showActive());
    ViewState& view = document.viewState();
    urdf::Link* link3 = nullptr;
    for (urdf::Element* element : urdf::descendantElements(document.project()->world()))
        if (element->name() == "panda_link3")
            link3 = static_cast<urdf::Link*>(element);
    ASSERT_NE(link3, nullptr);

    window.toolbar->searchBox->setFocus();
    QTest::keyClicks(window.toolbar->searchBox, QStringLiteral("panda_link3"));
    QTest::keyClick(window.toolbar->searchBox, Qt::Key_Return);
    ASSERT_EQ(view.selection(), QList<urdf::Element*>{link3});
    const QModelIndexList rows = window.tree->tree()->selectionModel()->selectedIndexes();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(window.tree->model()->element(rows[0]), link3);
    EXPECT_TRUE(window.tree->tree()->viewport()->rect().intersects(window.tree->tree()->visualRect(rows[0])));

    UrdfContextMenu* menu = UrdfContextMenu::instance();
    menu->hideOthersAction->toggle();
    // Toggling does the hiding; this call then recomputes the check mark from the view state, so
    // the next line tests the derived state and not the toggle itself.
    menu->actionAboutToShow();
    EXPECT_TRUE(menu->hideOthersAction->isChecked());
    EXPECT_TRUE(view.isVisible(link3));
    EXPECT_FALSE(view.isVisible(link3->parent()));

    const std::size_t bodies = link3->childrenOfType<urdf::Body>().size();
    view.setSelection({link3->childrenOfType<urdf::Body>().front()});
    window.tree->tree()->setFocus();
    QTest::keyClick(window.tree->tree(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_EQ(link3->childrenOfType<urdf::Body>().size(), bodies + 1);

    // New children are appended, so the old child count is the index of the joint that the action
    // creates.
    const std::size_t children = link3->childCount();
    view.setSelection({link3});
    window.toolbar->addLinkAction->trigger();
    ASSERT_EQ(link3->childCount(), children + 1);
    const urdf::Element* joint = link3->child(children);
    // The base of "panda_link3" is itself: its number is not behind an underscore.
    EXPECT_EQ(joint->name(), "panda_link3_joint");
    EXPECT_EQ(joint->firstChildLink()->name(), "panda_link3_link");

    // Undo runs backwards: first the added joint and link go, then the duplicated body. Hiding the
    // others left no entry between them.
    document.undoStack()->undo();
    EXPECT_EQ(link3->childCount(), children);
    document.undoStack()->undo();
    EXPECT_EQ(link3->childrenOfType<urdf::Body>().size(), bodies);

    // The change travels from the filter widget through the connection made in PanelTestWindow to
    // the tree's filter. Afterwards the index of link3 is that of its group's row.
    window.toolbar->filterWidget->findChild<QCheckBox*>(QStringLiteral("groupContents"))->setChecked(false);
    const QModelIndex root = window.tree->model()->index(0, 0);
    EXPECT_EQ(root.data().toString(), "arm (panda_link0)");
    EXPECT_EQ(window.tree->model()->indexOf(link3), root) << "the arm's links fold into the group's row";
    // The document is local, so the global pointer to it must be cleared before it is destroyed.
    setCurrentDocument(nullptr);
    menu->hideOthersAction->setChecked(false);
}

} // namespace
} // namespace editor::testing
