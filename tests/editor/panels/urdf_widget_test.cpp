#include "editor/panels/panel_fixture.h"

#include "cell/group.h"
#include "constants/mime_types.h"

#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

namespace editor::testing {
namespace {

class UrdfWidgetTest : public PanelTest
{
protected:
    UrdfWidgetTest()
    {
        arm = append(world, new urdf::Group("arm"));
        arm->setElements({j1, j2});
        panel.setDocument(document.get());
    }

    QModelIndex row(const urdf::Element* element) const { return panel.model()->indexOf(element); }
    QItemSelectionModel* treeSelection() const { return panel.tree()->selectionModel(); }
    std::string treeSelectionNames() const
    {
        std::string text;
        for (const QModelIndex& index : treeSelection()->selectedIndexes()) {
            text += text.empty() ? "" : ",";
            text += itemName(panel.model()->element(index));
        }
        return text;
    }

    urdf::Group* arm = nullptr;
    UrdfWidget panel;
};

TEST_F(UrdfWidgetTest, aRowSelectionReachesTheDocumentOnceAndIsNotEchoed)
{
    QSignalSpy changes(&view(), &ViewState::selectionChanged);
    treeSelection()->select(row(upper), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(selectionNames(), "upper");
    EXPECT_EQ(view().currentElement(), upper);
    // One change from setSelection, one from setCurrentElement at most; the tree keeps its row.
    EXPECT_LE(changes.count(), 2);
    EXPECT_EQ(treeSelectionNames(), "upper");
    EXPECT_TRUE(panel.expandAction()->isEnabled());
}

TEST_F(UrdfWidgetTest, foldedElementsAreSelectedAndExpandedWithTheirRow)
{
    WorldFilter filter;
    filter.showContents = false;
    panel.setWorldFilter(filter);
    EXPECT_EQ(row(base).data().toString(), "arm (base)");
    treeSelection()->select(row(base), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(selectionNames(), "base,j1,upper,j2,lower");

    panel.tree()->expand(row(base));
    for (const urdf::Element* element : {static_cast<urdf::Element*>(base), static_cast<urdf::Element*>(j2)})
        EXPECT_TRUE(view().isExpanded(element)) << element->name();
    panel.tree()->collapse(row(base));
    EXPECT_FALSE(view().isExpanded(lower));
}

TEST_F(UrdfWidgetTest, consecutiveSiblingsBecomeOneRange)
{
    panel.tree()->expandAll();
    struct Case
    {
        QList<tamsor::ProjectItem*> selection;
        qsizetype ranges;
    };
    for (const Case& c : {Case{{baseVisual, baseVisual2, j1}, 1}, Case{{baseVisual, j1}, 2}, Case{{j1, base}, 2}}) {
        select(c.selection);
        SCOPED_TRACE(names(c.selection));
        EXPECT_EQ(treeSelection()->selection().size(), c.ranges);
        EXPECT_EQ(treeSelection()->selectedIndexes().size(), c.selection.size());
    }
}

// A body picked in the view comes with its link, joint and groups (the combined selection mode):
// the tree opens every row above the body, the one the pick is about, and brings it into view.
// Before, the tree scrolled to whichever selected row it met first (the group, at the top) and
// left the body's rows shut.
TEST_F(UrdfWidgetTest, aLoudSelectionOpensTheRowsAboveItsCurrentElement)
{
    panel.resize(250, 400);
    panel.show();
    panel.tree()->collapseAll();
    QApplication::processEvents();
    view().setSelection({lowerCollision, lower, j2, arm});
    QApplication::processEvents();
    const QModelIndex body = row(lowerCollision);
    ASSERT_TRUE(body.isValid());
    for (const urdf::Element* above = lowerCollision->parent(); above && above != world; above = above->parent()) {
        EXPECT_TRUE(panel.tree()->isExpanded(row(above))) << above->name();
        EXPECT_TRUE(view().isExpanded(above)) << above->name();
    }
    EXPECT_TRUE(treeSelection()->isSelected(body));
    const QRect shown = panel.tree()->visualRect(body);
    EXPECT_TRUE(shown.isValid());
    EXPECT_TRUE(panel.tree()->viewport()->rect().intersects(shown));
}

TEST_F(UrdfWidgetTest, onlyLoudSelectionChangesScroll)
{
    panel.resize(200, 90);
    panel.show();
    panel.tree()->expandAll();
    QScrollBar* scroll = panel.tree()->verticalScrollBar();
    ASSERT_GT(scroll->maximum(), 0);
    view().setSelectionSilently({m1});
    EXPECT_EQ(scroll->value(), 0) << "a silent change keeps the scroll position";
    view().setSelection({m1});
    EXPECT_GT(scroll->value(), 0);
}

// A loud selection brings its row into view: sideways only as far as its label needs, so the
// labels of the rows around stay readable from their start.
TEST_F(UrdfWidgetTest, aLoudSelectionScrollsSidewaysOnlyForALabelOutOfView)
{
    urdf::Element* parent = upper;
    urdf::Link* deepest = nullptr;
    for (int level = 0; level < 12; ++level) {
        urdf::Joint* joint = appendJoint(parent, "chain_joint_" + std::to_string(level));
        deepest = append(joint, new urdf::Link("chain_link_" + std::to_string(level)));
        parent = deepest;
    }
    panel.resize(160, 300);
    panel.show();
    panel.tree()->expandAll();
    QApplication::processEvents();
    QScrollBar* sideways = panel.tree()->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0);
    const auto labelStart = [this](const urdf::Element* element) {
        return panel.tree()->visualRect(row(element)).left();
    };
    // The label starts in view and ends in it, unless it is longer than the view beside its branch
    // line or the tree cannot scroll further.
    const auto shownWhole = [&](const urdf::Element* element) {
        const int start = labelStart(element);
        const int end = start + panel.tree()->sizeHintForIndex(row(element)).width();
        return start >= 0
               && (end <= panel.tree()->viewport()->width() || start == panel.tree()->indentation()
                   || sideways->value() == sideways->maximum());
    };

    // The label is placed once the rows that scrolling expanded are laid out.
    const auto select = [&](urdf::Element* element) {
        view().setSelection({element});
        QApplication::processEvents();
    };
    select(deepest);
    EXPECT_GT(sideways->value(), 0);
    EXPECT_TRUE(shownWhole(deepest));
    EXPECT_LT(labelStart(deepest), panel.tree()->viewport()->width() / 2);
    // Scrolled to the deep row, a row whose label shows whole leaves the tree where it is.
    const int scrolled = sideways->value();
    urdf::Element* near = deepest->parent();
    while (near && !shownWhole(near))
        near = near->parent();
    ASSERT_NE(near, nullptr);
    select(near);
    EXPECT_EQ(sideways->value(), scrolled);
    // A top-level row out of view to the left brings the tree back to its labels.
    select(base);
    EXPECT_GE(labelStart(base), 0);
    EXPECT_EQ(sideways->value(), 0);
}

TEST_F(UrdfWidgetTest, expansionAndSelectionSurviveUndoSteps)
{
    panel.tree()->expand(row(base));
    panel.tree()->expand(row(j1));
    select({upper});
    appendJoint(lower, "extra");
    stack().undo();
    stack().redo();
    document->renameElement(j2, "elbow");
    stack().undo();
    EXPECT_TRUE(panel.tree()->isExpanded(row(base)));
    EXPECT_TRUE(panel.tree()->isExpanded(row(j1)));
    EXPECT_FALSE(panel.tree()->isExpanded(row(upper)));
    EXPECT_EQ(treeSelectionNames(), "upper");
}

TEST_F(UrdfWidgetTest, buttonsAndMenuNeedADocumentAndASelection)
{
    EXPECT_FALSE(panel.expandAction()->isEnabled());
    EXPECT_FALSE(panel.collapseAction()->isEnabled());
    panel.expandSelected(); // nothing selected: nothing happens
    EXPECT_TRUE(view().expandedElements().isEmpty());
    select({j1});
    EXPECT_TRUE(panel.collapseAction()->isEnabled());

    panel.expandAction()->trigger();
    EXPECT_TRUE(view().isExpanded(j1));
    EXPECT_TRUE(view().isExpanded(j2)) << "everything below is expanded";
    panel.collapseAction()->trigger();
    EXPECT_FALSE(view().isExpanded(j2));

    QMenu menu;
    menu.addAction(QStringLiteral("entry"));
    panel.setContextMenu(&menu);
    int shown = 0;
    QObject::connect(&menu, &QMenu::aboutToShow, [&] {
        ++shown;
        QTimer::singleShot(0, &menu, &QMenu::close);
    });
    panel.actionShowContext({5, 5});
    EXPECT_EQ(shown, 1);
    panel.setDocument(nullptr);
    EXPECT_EQ(panel.tree()->model(), nullptr);
    EXPECT_FALSE(panel.expandAction()->isEnabled());
    panel.actionShowContext({5, 5});
    EXPECT_EQ(shown, 1) << "no menu without a document";
}

TEST_F(UrdfWidgetTest, aFilterSetWithoutADocumentIsKeptForTheNextOne)
{
    UrdfWidget other;
    WorldFilter filter;
    filter.types &= ~urdf::ElementType::Link;
    other.setWorldFilter(filter);
    other.setDocument(document.get());
    EXPECT_EQ(other.model()->filter(), filter);
    EXPECT_EQ(other.model()->indexOf(upper), other.model()->indexOf(j1));
}

TEST_F(UrdfWidgetTest, aPresetDropGoesToTheHookOfTheWindow)
{
    std::vector<urdf::Element*> destinations;
    panel.setPresetImport([&](const std::string&, urdf::Element* destination, const Eigen::Isometry3d&) {
        destinations.push_back(destination);
    });
    QMimeData data;
    data.setData(presetMimeType, "p");
    EXPECT_TRUE(panel.model()->dropMimeData(&data, Qt::CopyAction, -1, 0, row(upper)));
    ASSERT_EQ(destinations.size(), 1u);
    EXPECT_EQ(destinations[0], upper);
}

} // namespace
} // namespace editor::testing
