/*
 * Checks the tree model over a document's world, the filter over its flat list, the filter's
 * acceptance rules and the signals of the bodies model. The tree tests share a fixture whose
 * document has a fake resolver registered, so a drop runs from the model through the resolver to
 * the undo stack and back to the elements. Selection and visibility go through the document's view
 * state, and the model is expected to answer from there. The last two tests need no document and
 * build a small arm of their own.
 */
#include "editor/document/document_fixture.h"

#include "document/resolver_list.h"
#include "models/bodies_model.h"
#include "models/urdf_list_filter_model.h"

#include "itemmodels/list_proxy_model.h"
#include "icons/icons.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QMimeData>

namespace editor::testing {
namespace {

using Log = std::vector<std::string>;

// Moves elements with the plain model move and accepts only links onto links.
class FakeResolver : public MoveResolver
{
public:
    void setDocument(Document* document) override { document_ = document; }
    void setRow(int row) override { row_ = row; }
    void setRetainAll(bool retainAll) override { retainAll_ = retainAll; }
    bool canMove(urdf::Element* element, urdf::Element* target) const override { return target->canAdopt(element); }
    // Pushing a command onto a QUndoStack runs its redo at once, so the element has already moved
    // when its name is logged. The row comes from the last setRow call, so the caller has to set
    // it, and the document, beforehand.
    bool removeFromGroups(urdf::Element* element, urdf::Element* target) override
    {
        document_->undoStack()->push(new MoveElement(document_, element, target, row_));
        moved.push_back(element->name());
        return true;
    }

    Document* document_ = nullptr;
    int row_ = -2;
    // Starts as true so that finding it false after a drop proves that the model called
    // setRetainAll(false).
    bool retainAll_ = true;
    std::vector<std::string> moved;
};

class WorldModelTest : public DocumentTest
{
protected:
    // The icon theme is chosen before a test asks for a decoration, since the icon tests read real
    // pixels.
    WorldModelTest()
    {
        tamsor::registerIconThemes();
        QIcon::setThemeName(tamsor::lightIconTheme);
        document->resolvers().add(&resolver);
    }
    // As in a main window: the document goes before the resolver registered with it.
    ~WorldModelTest() override { document.reset(); }

    WorldModel& model() { return *document->worldModel(); }

    // A member of the derived fixture is destroyed before those of its base, so without the reset
    // in the destructor the document would outlive the resolver whose address it was given.
    FakeResolver resolver;
};

// An icon is grey when red, green and blue are equal in each pixel that is not fully transparent:
// (90, 90, 90) passes, (90, 90, 91) does not. An image with no visible pixel also counts as grey,
// so a caller should first see the coloured icon fail this check.
bool isGrey(const QIcon& icon)
{
    // Uses the first size the icon offers, or 16 x 16 when it lists none, as scalable icons may.
    const QImage image = icon.pixmap(icon.availableSizes().value(0, QSize(16, 16))).toImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() > 0 && (c.red() != c.green() || c.green() != c.blue()))
                return false;
        }
    }
    return true;
}

TEST_F(WorldModelTest, hiddenElementsShowGreyIcons)
{
    const QModelIndex index = model().indexOf(upper);
    // Stops the test here if the icon is missing or blank, because the grey check further down
    // would then pass for the wrong reason.
    ASSERT_FALSE(isGrey(model().data(index, Qt::DecorationRole).value<QIcon>()));
    int decorationChanges = 0;
    QObject::connect(&model(), &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& a, const QModelIndex&, const QList<int>& roles) {
                         // Adds 1 only for a signal that starts at this row and names the
                         // decoration role alone; a broader role list would leave the count short.
                         decorationChanges += a == index && roles == QList<int>{Qt::DecorationRole};
                     });
    document->viewState().setVisible(upper, false);
    EXPECT_EQ(decorationChanges, 1);
    EXPECT_TRUE(isGrey(model().data(index, Qt::DecorationRole).value<QIcon>()));
    document->viewState().setVisible(upper, true);
    EXPECT_EQ(decorationChanges, 2);
    EXPECT_FALSE(isGrey(model().data(index, Qt::DecorationRole).value<QIcon>()));
}

TEST_F(WorldModelTest, rowsAreEditableDraggableAndTheWorldTakesDrops)
{
    const Qt::ItemFlags row = model().flags(model().indexOf(j2));
    // Passes only if all the listed flags are set, but tolerates more. The check for the empty
    // index below is exact, so there an extra editable or draggable flag would fail.
    EXPECT_TRUE(row.testFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled
                              | Qt::ItemIsDropEnabled));
    // The empty space below the rows stands for the world, which takes drops.
    EXPECT_EQ(model().flags(QModelIndex()), Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled);
    EXPECT_EQ(model().supportedDropActions(), Qt::CopyAction | Qt::MoveAction);
}

TEST_F(WorldModelTest, renamingInPlaceIsOneUndoStepOrRefused)
{
    // Each of these names is refused, "lower" being that of another link. A refusal must leave
    // both the name and the undo stack untouched, so no empty step remains to be undone.
    for (const char* taken : {"world", "cell", "lower"}) {
        SCOPED_TRACE(taken);
        EXPECT_FALSE(model().setData(model().indexOf(upper), QString::fromLatin1(taken)));
        EXPECT_EQ(upper->name(), "upper");
        EXPECT_EQ(stack().count(), 0);
    }
    EXPECT_TRUE(model().setData(model().indexOf(upper), QStringLiteral("forearm")));
    EXPECT_EQ(upper->name(), "forearm");
    // One edit makes one step, and a single undo brings the old name back.
    EXPECT_EQ(stack().count(), 1);
    stack().undo();
    EXPECT_EQ(upper->name(), "upper");
}

TEST_F(WorldModelTest, dropsMoveTheTopMostSelectedElements)
{
    // The mime data stays empty throughout: what is dragged is taken from the view state's
    // selection. With nothing selected the first drop is refused, even though its target is a
    // link.
    QMimeData data;
    EXPECT_FALSE(model().canDropMimeData(&data, Qt::MoveAction, -1, 0, model().indexOf(base)));
    document->viewState().setSelection({upper});
    // An element cannot be dropped onto itself.
    EXPECT_FALSE(model().canDropMimeData(&data, Qt::MoveAction, -1, 0, model().indexOf(upper)));
    // Onto empty space: the world.
    EXPECT_TRUE(model().canDropMimeData(&data, Qt::MoveAction, -1, 0, QModelIndex()));

    // Both elements are selected, yet only upper may reach the resolver. Moving lowerCollision as
    // well would tear it from its link, so its parent is checked afterwards.
    document->viewState().setSelection({upper, lowerCollision});
    EXPECT_TRUE(model().dropMimeData(&data, Qt::MoveAction, -1, 0, QModelIndex()));
    EXPECT_EQ(resolver.moved, std::vector<std::string>{"upper"});
    EXPECT_FALSE(resolver.retainAll_);
    EXPECT_EQ(upper->parent(), world);
    EXPECT_EQ(lowerCollision->parent(), lower);
    // The resolver pushes a command of its own during the drop, but the user must see a single
    // step under the model's text.
    EXPECT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Move Elements");
}

TEST_F(WorldModelTest, theFlatListFiltersByWorldFilter)
{
    UrdfListFilterModel filter;
    filter.setSourceModel(model().listModel());
    WorldFilter links;
    // The masks work together: a body needs the Body bit here and its own kind in bodyTypes.
    // Joints drop out for want of their type bit, visual bodies for want of their kind.
    links.types = urdf::ElementType::Link | urdf::ElementType::Body;
    links.bodyTypes = urdf::Body::Collision;
    filter.setFilter(links);
    QStringList shown;
    for (int row = 0; row < filter.rowCount(); ++row)
        shown << filter.index(row, 0).data().toString();
    EXPECT_EQ(shown, (QStringList{"base", "upper", "lower", "Box"}));
    // Row 3 is "Box" in the list above, so this ties a filtered row back to its element.
    EXPECT_EQ(filter.element(filter.index(3, 0)), lowerCollision);
    EXPECT_EQ(filter.findByName("upper"), upper);
    // The lookup wants the whole name; a prefix finds nothing.
    EXPECT_EQ(filter.findByName("upp"), nullptr);

    // An exception wins over the masks: upper still matches the link bit but is left out.
    links.exceptElements = QSet<const urdf::Element*>{upper};
    filter.setFilter(links);
    EXPECT_EQ(filter.findByName("upper"), nullptr);

    // Rows added through an undo step show up in the filtered list.
    addUndoably(world, 1, new urdf::Link("stand"));
    // The new link passes the masks set earlier, so it must appear without another call to
    // setFilter.
    EXPECT_NE(filter.findByName("stand"), nullptr);
}

TEST(WorldFilterTest, acceptsByMasksAndSets)
{
    urdf::testing::SmallArm arm;
    auto* body = add<urdf::Body>(arm.base, urdf::Body::Visual,
                                 std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity()));
    struct Case
    {
        const char* name;
        // Changes one field of a fresh default filter, so a rejection can come from that field
        // alone.
        std::function<void(WorldFilter&)> set;
        const urdf::Element* element;
        bool accepted;
    };
    // The rejected elements differ from the filter in just the field under test. With onlyElements
    // holding j1, for example, j2 is turned away and j1 let through, although the type masks still
    // have their defaults.
    const std::vector<Case> cases = {
        {"default takes all", [](WorldFilter&) {}, body, true},
        {"type bit missing", [](WorldFilter& f) { f.types = urdf::ElementType::Joint; }, arm.base, false},
        {"joint type missing", [](WorldFilter& f) { f.jointTypes = urdf::JointType::Fixed; }, arm.j1, false},
        {"body kind missing", [](WorldFilter& f) { f.bodyTypes = urdf::Body::Collision; }, body, false},
        {"not among the only elements", [&](WorldFilter& f) { f.onlyElements = QSet<const urdf::Element*>{arm.j1}; },
         arm.j2, false},
        {"among the only elements", [&](WorldFilter& f) { f.onlyElements = QSet<const urdf::Element*>{arm.j1}; },
         arm.j1, true},
        {"excepted", [&](WorldFilter& f) { f.exceptElements = QSet<const urdf::Element*>{arm.j1}; }, arm.j1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldFilter filter;
        c.set(filter);
        EXPECT_EQ(filter.accepts(c.element), c.accepted);
    }
}

TEST(BodiesModelTest, everySetterReportsTheBodyOnceAfterTheChange)
{
    urdf::testing::SmallArm arm;
    auto* body = add<urdf::Body>(arm.base, urdf::Body::Visual,
                                 std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity()));
    BodiesModel model(&arm.world);
    std::vector<std::string> seen;
    QObject::connect(&model, &BodiesModel::itemChanged, [&](tamsor::ProjectItem* item) {
        EXPECT_EQ(item, body);
        // The state is read inside the slot, so a signal sent before the change would record the
        // old values. An entry reads kind/x/has colour/shape: "1/2.000000/0/none" is a visual body
        // at x = 2 without colour or shape.
        seen.push_back(std::to_string(body->kind()) + "/" + std::to_string(body->origin().translation().x()) + "/"
                       + std::to_string(body->hasColor()) + "/" + (body->shape() ? "shape" : "none"));
    });
    // The body is visual already, and the call is still expected to report it once.
    model.setKind(body, urdf::Body::Visual);
    model.setOrigin(body, Eigen::Isometry3d(Eigen::Translation3d(2, 0, 0)));
    model.setMaterial(body, {true, {0, 1, 0, 1}});
    model.setShape(body, std::make_unique<rm::Sphere>(1.0));
    model.setKind(body, urdf::Body::Collision);
    EXPECT_EQ(seen, (std::vector<std::string>{"1/0.000000/0/none", "1/2.000000/0/none", "1/2.000000/1/none",
                                              "1/2.000000/1/shape", "2/2.000000/1/shape"}));
    // Changing the kind must also carry the body from the visuals to the collisions of the
    // underlying model link, not just alter the value that kind() returns.
    EXPECT_EQ(arm.base->modelLink()->collisions.size(), 1u);
    EXPECT_TRUE(arm.base->modelLink()->visuals.empty());
}

} // namespace
} // namespace editor::testing
