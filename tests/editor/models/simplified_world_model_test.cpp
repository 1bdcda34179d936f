/*
 * Tests a model that shows the element tree with fewer rows: filtered links and hidden group
 * contents are folded into the row of a joint or of the group's root link. A folded element still
 * maps to the row that took it in, and rowElements() and foldedElements() tell what a row stands
 * for. Further tests cover icons, tints and preset drops, and check that rows follow edits, undo
 * and redo made through the document.
 */
#include "editor/document/document_fixture.h"

#include "models/simplified_world_model.h"

#include "cell/group.h"
#include "constants/mime_types.h"

#include "icons/icons.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QPixmap>

namespace editor::testing {
namespace {

// The small arm with a group "arm" over j1 and j2 (root base, tip lower) and,
// below lower, a joint j3 with the link tool that the group does not cover.
class SimplifiedWorldModelTest : public DocumentTest
{
protected:
    // Extends the chain to base, j1, upper, j2, lower, j3, tool. The model is created last so that
    // it reads the finished tree, and the undo stack is cleared so that undo() in a test reverts
    // only steps of that test.
    SimplifiedWorldModelTest()
    {
        tamsor::registerIconThemes();
        QIcon::setThemeName(tamsor::lightIconTheme);
        j3 = addUndoably(lower, 1, new urdf::Joint("j3"));
        tool = addUndoably(j3, 0, new urdf::Link("tool"));
        arm = appendToWorld(new urdf::Group("arm"));
        arm->setElements({j1, j2});
        stack().clear();
        model = std::make_unique<SimplifiedWorldModel>(document->worldModel(), document->project());
    }

    template <typename T>
    T* appendToWorld(T* element)
    {
        return addUndoably(world, static_cast<int>(world->childCount()), element);
    }
    // Joins the names of the direct child rows with commas. The default parent is the invalid
    // index, which gives the top-level rows.
    std::string rowNames(const QModelIndex& parent = {}) const
    {
        std::string text;
        for (int row = 0; row < model->rowCount(parent); ++row) {
            text += text.empty() ? "" : ",";
            text += itemName(model->element(model->index(row, 0, parent)));
        }
        return text;
    }
    static std::string elementNames(const std::vector<urdf::Element*>& elements)
    {
        std::string text;
        for (const urdf::Element* element : elements) {
            text += text.empty() ? "" : ",";
            text += itemName(element);
        }
        return text;
    }
    // The types are a bit mask: the given bits are cleared and the rest of the default filter is
    // left as it is. With 0 no type is taken out.
    WorldFilter filterWith(bool showContents, std::int32_t withoutTypes = 0) const
    {
        WorldFilter filter;
        filter.showContents = showContents;
        filter.types &= ~withoutTypes;
        return filter;
    }

    urdf::Joint* j3 = nullptr;
    urdf::Link* tool = nullptr;
    urdf::Group* arm = nullptr;
    std::unique_ptr<SimplifiedWorldModel> model;
};

TEST_F(SimplifiedWorldModelTest, aGroupRootShowsTheGroupAndTheIconOfWhatIsBoundToIt)
{
    const QModelIndex baseRow = model->indexOf(base);
    EXPECT_EQ(baseRow.data().toString(), "arm (base)");
    EXPECT_EQ(baseRow.data(Qt::DecorationRole).value<QIcon>().name(), tamsor::iconName(tamsor::Icon::GroupRootLink));
    EXPECT_EQ(model->indexOf(upper).data().toString(), "upper");

    tamsor::RobotProps robot;
    robot.name = "panda";
    robot.manipulatorGroup = "arm";
    // The robot is put straight into the properties, without a call on the model. The kept index
    // must still give the robot icon, so the icon has to follow the current properties.
    document->project()->model()->properties.robots.push_back(robot);
    EXPECT_EQ(baseRow.data(Qt::DecorationRole).value<QIcon>().name(), tamsor::iconName(tamsor::Icon::Robot));

    // A second group on the same root: the first in child order names the row.
    auto* second = appendToWorld(new urdf::Group("second"));
    second->setElements({j1});
    // setElements() was called on the group itself and not through the document, so the filter is
    // set again to make the model work out its rows anew.
    model->setFilter(model->filter());
    EXPECT_EQ(model->indexOf(base).data().toString(), "arm (base)");
}

TEST_F(SimplifiedWorldModelTest, filteredLinksFoldIntoTheirJointButAGroupRootStays)
{
    model->setFilter(filterWith(true, urdf::ElementType::Link));
    // In Fatal mode the tester aborts on a broken model rule. It is attached after the filter is
    // set and watches the calls that follow.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // base is a link and would be filtered out, but it stays because it is the root of the group.
    // upper and lower have no such role and fold into j1 and j2.
    EXPECT_EQ(rowNames(), "base,arm");
    const QModelIndex j1Row = model->indexOf(j1);
    EXPECT_EQ(model->element(j1Row), j1);
    EXPECT_EQ(rowNames(j1Row), "j2");
    // rowElements() starts with the row's own element, followed by what was folded into it.
    EXPECT_EQ(elementNames(model->rowElements(j1Row)), "j1,upper");
    EXPECT_EQ(model->indexOf(upper), j1Row) << "a folded element maps to its row";
    // Two elements in the row give two icons of 16 pixels side by side.
    EXPECT_EQ(j1Row.data(Qt::DecorationRole).value<QPixmap>().width(), 32);
}

TEST_F(SimplifiedWorldModelTest, hiddenGroupContentsFoldIntoTheRootRowWithoutBodies)
{
    model->setFilter(filterWith(false));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex baseRow = model->indexOf(base);
    EXPECT_EQ(rowNames(baseRow), "j3") << "what the group does not cover stays a row";
    // foldedElements() leaves out base itself, the element of the row. Together with it the row
    // stands for five elements, hence the five icons below.
    EXPECT_EQ(elementNames(model->foldedElements(baseRow)), "j1,upper,j2,lower");
    EXPECT_EQ(baseRow.data(Qt::DecorationRole).value<QPixmap>().width(), 16 * 5);
    // Bodies are not listed or drawn in the row, but a body of the root link still maps to it.
    EXPECT_EQ(model->indexOf(baseVisual), baseRow);
}

TEST_F(SimplifiedWorldModelTest, membersAndContentsAreTinted)
{
    struct Case
    {
        const urdf::Element* element;
        QVariant background;
    };
    // j1 is an element of the group and gets the stronger tint with alpha 64. upper and the
    // collision body lie within the group and get alpha 16. tool is outside, so its background is
    // an invalid QVariant.
    for (const Case& c : {Case{j1, QColor(255, 0, 0, 64)}, Case{upper, QColor(255, 64, 64, 16)},
                          Case{lowerCollision, QColor(255, 64, 64, 16)}, Case{tool, QVariant()}}) {
        SCOPED_TRACE(c.element->name());
        EXPECT_EQ(model->indexOf(c.element).data(Qt::BackgroundRole), c.background);
    }
}

TEST_F(SimplifiedWorldModelTest, presetDropsAreAcceptedOrRefusedByTarget)
{
    auto* preset = appendToWorld(new urdf::PresetGroup("preset"));
    preset->setElements({j3});
    // A joint without a child link, as the counterpart to j1, which already has one.
    auto* bare = addUndoably(tool, 0, new urdf::Joint("bare"));
    model->setFilter(model->filter());
    std::vector<std::pair<std::string, urdf::Element*>> imports;
    // The callback only records the call and leaves the tree alone, so the indexes stored in the
    // cases below stay valid for the whole loop.
    model->setPresetImport([&](const std::string& id, urdf::Element* destination, const Eigen::Isometry3d& origin) {
        EXPECT_TRUE(origin.isApprox(Eigen::Isometry3d::Identity()));
        imports.emplace_back(id, destination);
    });
    QMimeData data;
    data.setData(presetMimeType, "preset-7");

    struct Case
    {
        const char* what;
        QModelIndex parent;
        bool accepted;
        urdf::Element* destination;
    };
    // The row of the group and the row of its root both lead to lower, the tip of the group, so
    // that the preset lands at the end of the arm. Empty space is accepted with a null
    // destination.
    for (const Case& c : {Case{"empty space", {}, true, nullptr}, Case{"a link", model->indexOf(upper), true, upper},
                          Case{"a joint without link", model->indexOf(bare), true, bare},
                          Case{"a group root row", model->indexOf(base), true, lower},
                          Case{"a group row", model->indexOf(arm), true, lower},
                          Case{"a joint with a link", model->indexOf(j1), false, nullptr},
                          Case{"a preset group", model->indexOf(preset), false, nullptr}}) {
        SCOPED_TRACE(c.what);
        imports.clear();
        // Row -1 means a drop on the parent itself, not between its children. Both functions must
        // give the same answer, or the view would offer a drop that then fails.
        EXPECT_EQ(model->canDropMimeData(&data, Qt::CopyAction, -1, 0, c.parent), c.accepted);
        EXPECT_EQ(model->dropMimeData(&data, Qt::CopyAction, -1, 0, c.parent), c.accepted);
        if (c.accepted) {
            ASSERT_EQ(imports.size(), 1u);
            EXPECT_EQ(imports[0].first, "preset-7");
            EXPECT_EQ(imports[0].second, c.destination);
        } else {
            EXPECT_TRUE(imports.empty());
        }
    }
    EXPECT_EQ(model->mimeTypes().value(0), presetMimeType);
    EXPECT_TRUE(model->mimeTypes().contains(urdfModelDataListMimeType));
}

TEST_F(SimplifiedWorldModelTest, followsAdditionsRemovalsAndMovesWithoutStaleIndexes)
{
    model->setFilter(filterWith(true, urdf::ElementType::Link));
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    auto* extra = addUndoably(lower, static_cast<int>(lower->childCount()), new urdf::Joint("extra"));
    EXPECT_EQ(model->element(model->indexOf(extra)), extra);
    // upper has no row of its own under this filter, so its new child must appear below j1, into
    // which upper is folded.
    document->moveElement(extra, upper, -1);
    EXPECT_EQ(model->indexOf(extra).parent(), model->indexOf(j1));
    document->removeElement(j2);
    EXPECT_EQ(rowNames(model->indexOf(j1)), "extra");
    // Undoes the removal, the move and the addition, which are one step each, and so returns to
    // the starting tree.
    for (int i = 0; i < 3; ++i)
        stack().undo();
    EXPECT_EQ(rowNames(model->indexOf(j1)), "j2");
    // Two steps forward repeat the addition and the move but not the removal.
    stack().redo();
    stack().redo();
    EXPECT_EQ(model->indexOf(extra).parent(), model->indexOf(j1));
}

} // namespace
} // namespace editor::testing
