/*
 * Tests the model that presents the element tree to Qt views and through which the tree is
 * changed. Besides the row signals of Qt it sends item signals of its own, so a recorder notes
 * both kinds in one list and the tests compare content and order. A change must show up in the
 * tree, in the model's flat list and in the log alike. The last tests cover names and icons for
 * display and the helpers that reduce a selection to its topmost elements.
 */
#include "models/element_display.h"
#include "models/element_lists.h"
#include "models/urdf_model.h"

#include "itemmodels/list_proxy_model.h"
#include "icons/icons.h"
#include "cell/body.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"

#include "editor/cell/tree_builders.h"
#include "support/qt_application.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"

#include <QAbstractItemModelTester>
#include <QMimeData>

#include <gtest/gtest.h>

namespace editor {
namespace {

using urdf::testing::add;
using urdf::testing::addJoint;
using Log = std::vector<std::string>;

std::string nameOf(const tamsor::ProjectItem* item)
{
    return item->name().empty() ? std::string("<body>") : item->name();
}

// The model's item signals and row notifications in arrival order.
class ModelLog
{
public:
    explicit ModelLog(MutableUrdfModel& model)
    {
        // Builds one recording slot per label. The slots keep the address of this object, so a
        // ModelLog must stay where it was constructed.
        auto item = [this](const char* what) {
            return [this, what](tamsor::ProjectItem* i) { entries.push_back(std::string(what) + ":" + nameOf(i)); };
        };
        QObject::connect(&model, &MutableUrdfModel::itemAboutToBeChanged, item("aboutToChange"));
        QObject::connect(&model, &MutableUrdfModel::itemAdded, item("added"));
        QObject::connect(&model, &MutableUrdfModel::itemRemoved, item("removed"));
        QObject::connect(&model, &MutableUrdfModel::itemChanged, item("changed"));
        QObject::connect(&model, &MutableUrdfModel::itemMoved, item("moved"));
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, [this](const QModelIndex&, int f, int l) {
            entries.push_back("rowsInserted:" + std::to_string(f) + "-" + std::to_string(l));
        });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, [this](const QModelIndex&, int f, int l) {
            entries.push_back("rowsRemoved:" + std::to_string(f) + "-" + std::to_string(l));
        });
        // Qt gives the target as the row before which the moved rows go, counted before they are
        // taken out. "rowsMoved:2>5" therefore ends at row 4.
        QObject::connect(&model, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex&, int f, int, const QModelIndex&, int to) {
                             entries.push_back("rowsMoved:" + std::to_string(f) + ">" + std::to_string(to));
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, [this] { entries.push_back("dataChanged"); });
    }
    // Returns the entries and leaves the list empty, so each check sees only what happened since
    // the previous take().
    Log take() { return std::exchange(entries, {}); }
    Log entries;
};

// Reads the names from the list model, which holds the whole tree in depth-first order, and not
// from the tree itself. It thereby shows whether the list kept up with a change.
std::string flat(const UrdfModel& model)
{
    std::string text;
    const auto* list = model.listModel();
    for (int row = 0; row < list->rowCount(); ++row) {
        text += text.empty() ? "" : ",";
        text += list->index(row, 0).data().toString().toStdString();
    }
    return text;
}

std::string childNames(const urdf::Element* parent)
{
    std::string text;
    for (const urdf::Element* child : parent->children()) {
        text += text.empty() ? "" : ",";
        text += nameOf(child);
    }
    return text;
}

class UrdfModelTest : public ::testing::Test
{
protected:
    UrdfModelTest()
    {
        rw::test::qtApplication();
        tamsor::registerIconThemes();
        QIcon::setThemeName(tamsor::lightIconTheme);
    }

    // Six joints below the lower link, made before the model reads the tree.
    static bool addStubs(urdf::testing::SmallArm& arm)
    {
        for (const char* name : {"s0", "s1", "s2", "s3", "s4", "s5"})
            addJoint(arm.lower, name);
        return true;
    }

    // The order of the members matters. The tree comes first, then the flag whose initializer adds
    // the stubs, and then the model that reads the tree. The testers and the log need the finished
    // model.
    urdf::testing::SmallArm arm;
    // The value is not used; a member initializer is the way to run addStubs() between arm and
    // model.
    bool stubs = addStubs(arm);
    MutableUrdfModel model{&arm.world};
    // Checks the model rules after each change. In Warning mode a violation is logged and the test
    // goes on.
    QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Warning};
    QAbstractItemModelTester listTester{model.listModel(), QAbstractItemModelTester::FailureReportingMode::Warning};
    ModelLog log{model};
};

TEST_F(UrdfModelTest, indexesFollowTheTree)
{
    EXPECT_EQ(model.rowCount(), 1);
    const QModelIndex base = model.index(0, 0);
    EXPECT_EQ(model.element(base), arm.base);
    // The invalid index stands for the world, which is the invisible root; in return the world has
    // no valid index.
    EXPECT_EQ(model.element(QModelIndex()), &arm.world);
    EXPECT_EQ(model.indexOf(arm.lower).parent(), model.indexOf(arm.j2));
    EXPECT_EQ(model.element(model.indexOf(arm.j2)), arm.j2);
    EXPECT_FALSE(model.indexOf(&arm.world).isValid());
    EXPECT_EQ(flat(model), "base,j1,upper,j2,lower,s0,s1,s2,s3,s4,s5");
    EXPECT_EQ(model.columnCount(), 1);
}

TEST_F(UrdfModelTest, insertingAndRemovingAnnounceRowsThenItems)
{
    std::vector<std::unique_ptr<urdf::Element>> elements;
    // Inserting nothing returns false and removing nothing returns an empty list, both without a
    // signal.
    EXPECT_FALSE(model.insertChildren(arm.upper, 0, elements));
    EXPECT_TRUE(model.removeChildren(arm.upper, 0, 0).empty());
    EXPECT_TRUE(log.take().empty());

    auto side = std::make_unique<urdf::Joint>("side");
    // The joint brings a link along. Only the inserted rows themselves are announced, so "tool" is
    // missing from the log, yet it must appear in the flat list.
    side->addChild(std::make_unique<urdf::Link>("tool"));
    urdf::Joint* j = side.get();
    elements.push_back(std::move(side));
    elements.push_back(std::make_unique<urdf::Joint>("other"));
    EXPECT_TRUE(model.insertChildren(arm.lower, 2, elements));
    // On success the model's tree takes over the elements and the caller's vector is left empty.
    EXPECT_TRUE(elements.empty());
    EXPECT_EQ(log.take(), (Log{"rowsInserted:2-3", "added:side", "added:other"}));
    EXPECT_EQ(childNames(arm.lower), "s0,s1,side,other,s2,s3,s4,s5");
    EXPECT_EQ(flat(model), "base,j1,upper,j2,lower,s0,s1,side,tool,other,s2,s3,s4,s5");

    // A refused element leaves everything as it was and stays with the caller.
    std::unique_ptr<urdf::Element> refused = std::make_unique<urdf::Link>("nope");
    // upper is a link itself and does not take another link as a direct child.
    EXPECT_FALSE(model.insertChild(arm.upper, 0, refused));
    EXPECT_NE(refused, nullptr);
    EXPECT_TRUE(log.take().empty());

    auto removed = model.removeChildren(arm.lower, 2, 2);
    // The caller owns what was removed. These are the same objects as before, now without a world,
    // and they come in their former row order.
    ASSERT_EQ(removed.size(), 2u);
    EXPECT_EQ(removed[0].get(), j);
    EXPECT_EQ(removed[0]->world(), nullptr);
    EXPECT_EQ(log.take(), (Log{"rowsRemoved:2-3", "removed:side", "removed:other"}));
    EXPECT_EQ(flat(model), "base,j1,upper,j2,lower,s0,s1,s2,s3,s4,s5");
}

TEST_F(UrdfModelTest, removingAMimicReportsItsJointChanged)
{
    // The mimic is added on the tree directly, so a fresh model is built afterwards to read the
    // tree with it. It sits at row 1, behind the link lower.
    ASSERT_TRUE(arm.j2->insertChild(1, std::make_unique<urdf::Mimic>()));
    MutableUrdfModel fresh(&arm.world);
    ModelLog freshLog(fresh);
    auto removed = fresh.removeChildren(arm.j2, 0, 2);
    // The mimic belongs to its joint, so losing it changes j2 as well. That is reported once,
    // after the removals.
    EXPECT_EQ(freshLog.take(), (Log{"rowsRemoved:0-1", "removed:lower", "removed:Mimic", "changed:j2"}));
}

TEST_F(UrdfModelTest, movesFollowTheDestinationRowConvention)
{
    struct Case
    {
        const char* name;
        int from;
        int row;
        std::string after;
        Log reported;
    };
    // The row names a gap counted before the element is taken out, so for an element at row 2 both
    // 2 and 3 mean no move and stay silent. From 2 to 5 it ends at index 4, behind s4. Rows out of
    // range are clamped: -4 becomes 0 and 60 becomes 6, the end of the six stubs.
    const std::vector<Case> cases = {
        {"onto its own row", 2, 2, "s0,s1,s2,s3,s4,s5", {}},
        {"to the row after it", 2, 3, "s0,s1,s2,s3,s4,s5", {}},
        {"row 2 to row 5", 2, 5, "s0,s1,s3,s4,s2,s5", {"rowsMoved:2>5", "moved:s2"}},
        {"negative row", 3, -4, "s3,s0,s1,s2,s4,s5", {"rowsMoved:3>0", "moved:s3"}},
        {"beyond the end", 1, 60, "s0,s2,s3,s4,s5,s1", {"rowsMoved:1>6", "moved:s1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        urdf::Element* element = arm.lower->child(static_cast<std::size_t>(c.from));
        model.moveElement(arm.lower, c.row, element);
        EXPECT_EQ(childNames(arm.lower), c.after);
        EXPECT_EQ(log.take(), c.reported);
        EXPECT_EQ(flat(model), "base,j1,upper,j2,lower," + c.after);
        // Back to the start for the next case.
        model.moveElement(arm.lower, c.from > element->indexInParent() ? c.from + 1 : c.from, element);
        // Drops the signals of the way back. That move needs one row more when the element has to
        // go down again: s3, now at 0, is sent to row 4 to end at index 3, while s2, now at 4, is
        // sent to row 2.
        log.take();
        ASSERT_EQ(childNames(arm.lower), "s0,s1,s2,s3,s4,s5");
    }

    // To another parent: the subtree goes along in the flat list too.
    model.moveElement(arm.base, 0, arm.j2);
    // Both rows are 0 but the parents differ, from upper to base, so this is a real move and must
    // be reported.
    EXPECT_EQ(log.take(), (Log{"rowsMoved:0>0", "moved:j2"}));
    EXPECT_EQ(flat(model), "base,j2,lower,s0,s1,s2,s3,s4,s5,j1,upper");
}

TEST_F(UrdfModelTest, movingADetachedElementInsertsIt)
{
    // Detached from the world: the element comes from a tree of its own.
    urdf::Link holder("holder");
    // loose belongs to a tree outside the model, so for the model it is new and must be announced
    // as inserted, not as moved.
    auto* loose = add<urdf::Joint>(&holder, "loose");
    model.moveElement(arm.lower, 1, loose);
    EXPECT_EQ(log.take(), (Log{"rowsInserted:1-1", "added:loose"}));
    EXPECT_EQ(arm.lower->child(1), loose);
    // Ownership went over to lower; if holder kept it too, both would delete the joint.
    EXPECT_EQ(holder.childCount(), 0u);

    // An element without any parent is adopted through insertChild, never moved.
    urdf::Joint parentless("parentless");
    // This joint lives on the stack, so the tree must not take ownership of it.
    model.moveElement(arm.lower, 1, &parentless);
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(parentless.parent(), nullptr);
}

TEST_F(UrdfModelTest, valueMutatorsBracketTheirChange)
{
    auto* group = add<urdf::Group>(&arm.world, "arm");
    auto* first = add<urdf::GroupState>(group, "first");
    add<urdf::GroupState>(group, "second");
    auto* other = add<urdf::Link>(addJoint(arm.lower, "tj"), "tool");
    // The group, its states and the tool were added on the tree directly, so the test uses a model
    // built after them.
    MutableUrdfModel fresh(&arm.world);
    ModelLog freshLog(fresh);

    fresh.setGroupElements(group, {arm.j1, arm.j2});
    // The states of a group depend on its elements, so they are announced along with it. The
    // brackets are nested: the states come first before the change and last after it.
    EXPECT_EQ(freshLog.take(), (Log{"aboutToChange:first", "aboutToChange:second", "aboutToChange:arm", "changed:arm",
                                    "changed:first", "changed:second"}));
    EXPECT_EQ(group->elements().size(), 2u);

    // Sets the starting point, and its signals are dropped. The next call replaces upper by tool,
    // so both the old and the new partner have to be reported as well as base.
    fresh.setDisabledCollisions(arm.base, {arm.upper});
    freshLog.take();
    fresh.setDisabledCollisions(arm.base, {other});
    EXPECT_EQ(freshLog.take(), (Log{"aboutToChange:upper", "aboutToChange:tool", "aboutToChange:base", "changed:upper",
                                    "changed:tool", "changed:base"}));

    fresh.setJointType(arm.j1, urdf::JointType::Prismatic);
    EXPECT_EQ(freshLog.take(), (Log{"aboutToChange:j1", "changed:j1", "dataChanged"}));
    EXPECT_EQ(arm.j1->jointType(), urdf::JointType::Prismatic);

    // The name is already taken by a link, so setName() returns false, but the signals are sent
    // all the same. dataChanged comes before changed here, the other way round from
    // setJointType().
    EXPECT_FALSE(fresh.setName(arm.j1, "upper"));
    EXPECT_EQ(freshLog.take(), (Log{"aboutToChange:j1", "dataChanged", "changed:j1"}));
    // Without a role argument setData() uses the edit role, which renames the joint. The display
    // role and an invalid index are refused, so "shoulder" stays.
    EXPECT_TRUE(fresh.setData(fresh.indexOf(arm.j1), QStringLiteral("shoulder")));
    EXPECT_EQ(arm.j1->name(), "shoulder");
    EXPECT_FALSE(fresh.setData(fresh.indexOf(arm.j1), QStringLiteral("elbow"), Qt::DisplayRole));
    EXPECT_FALSE(fresh.setData(QModelIndex(), QStringLiteral("elbow")));
    EXPECT_EQ(arm.j1->name(), "shoulder");

    fresh.setGroupStateValue(first, arm.j2, 0.25);
    // Clearing must remove the entry for j2 altogether, not reset it to zero.
    fresh.clearGroupStateValue(first, arm.j2);
    EXPECT_TRUE(first->values().empty());
}

TEST_F(UrdfModelTest, dragDataNamesEachElementOnce)
{
    const QModelIndexList indexes = {model.indexOf(arm.upper), model.indexOf(arm.lower), model.indexOf(arm.upper)};
    // mimeData() hands the object over to the caller, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model.mimeData(indexes));
    ASSERT_TRUE(data);
    EXPECT_EQ(model.mimeTypes(), QStringList{"application/x-urdfmodeldatalist"});
    EXPECT_EQ(readElementNames(data->data("application/x-urdfmodeldatalist")), (QStringList{"upper", "lower"}));
    // Big-endian length in bytes, then UTF-16 big-endian.
    const QByteArray bytes = data->data("application/x-urdfmodeldatalist");
    // "upper" has 5 characters of 2 bytes each, so the length is 10, or 0x0a, followed by 0x00 and
    // 'u'. The size 6 is passed because the literal contains zero bytes, at which the text would
    // otherwise end.
    EXPECT_EQ(bytes.left(6), QByteArray("\x00\x00\x00\x0a\x00u", 6));
    EXPECT_EQ(model.mimeData({}), nullptr);
}

TEST_F(UrdfModelTest, displayTextsAndKindNames)
{
    // These bodies have no name of their own. The display name falls back to the kind of shape,
    // and to "Body" when there is no shape.
    auto* boxed = add<urdf::Body>(
        arm.base, urdf::Body::Visual,
        std::make_unique<rm::Body>(std::make_unique<rm::Cylinder>(1.0, 2.0), Eigen::Isometry3d::Identity()));
    auto* bare = add<urdf::Body>(arm.base, urdf::Body::Collision,
                                 std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity()));
    EXPECT_EQ(elementDisplayName(boxed), "Cylinder");
    EXPECT_EQ(elementDisplayName(bare), "Body");
    EXPECT_EQ(elementDisplayName(arm.j1), "j1");
    EXPECT_FALSE(elementIcon(boxed).isNull());
    EXPECT_FALSE(elementIcon(arm.j1).isNull());
    EXPECT_TRUE(elementTypeIcon(urdf::ElementType::World).isNull());

    // Each kind is a single bit. A mix such as 3 (joint and link), 0 and the first bit beyond the
    // known ones, 1024, are no kind and give "Undefined".
    const std::vector<std::pair<std::int32_t, QString>> kinds = {
        {1, "Joint"},     {2, "Link"},         {4, "Group"},          {8, "Group State"},   {16, "World"},
        {32, "Body"},     {64, "Joint Mimic"}, {128, "Preset Group"}, {256, "Measurement"}, {512, "Calibration"},
        {3, "Undefined"}, {0, "Undefined"},    {1024, "Undefined"}};
    for (const auto& [bit, name] : kinds)
        EXPECT_EQ(typeName(bit), name) << bit;
    EXPECT_EQ(shapeTypeName(6), "Sphere");
    EXPECT_EQ(shapeTypeName(7), "None");
}

TEST(ElementLists, uniqueElementsKeepsTopMostOnceInTreeOrder)
{
    urdf::testing::SmallArm arm;
    auto* body = add<urdf::Body>(arm.base, urdf::Body::Visual,
                                 std::make_unique<rm::Body>(nullptr, Eigen::Isometry3d::Identity()));
    auto* other = add<urdf::Link>(&arm.world, "other");
    // A second world, so that far and the arm have no common root and tree order alone cannot rank
    // them.
    urdf::World detached("elsewhere");
    auto* far = add<urdf::Link>(&detached, "far");
    using Items = QList<tamsor::ProjectItem*>;
    struct Case
    {
        const char* name;
        Items items;
        Items expected;
    };
    // An element goes out if it is a repeat or lies below another listed one: body is below base,
    // lower is below j1 and below upper. What is left follows tree order, so j1 comes before other
    // although it was listed last.
    const std::vector<Case> cases = {
        {"link, its body, another link, the link again", {arm.base, body, other, arm.base}, {arm.base, other}},
        {"pre-order, not list order", {other, arm.lower, arm.j1}, {arm.j1, other}},
        {"a second tree follows the first one listed", {far, arm.lower, arm.upper}, {far, arm.upper}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(uniqueElements(c.items), c.expected);
    }
    // Applies the same reduction: lower, listed twice, and j2 are below base, so just base and
    // other remain.
    EXPECT_EQ(urdf::sortByTreeOrder({arm.lower, other, arm.base, arm.lower, arm.j2}),
              (std::vector<urdf::Element*>{arm.base, other}));
    EXPECT_EQ(toElements({}), QList<urdf::Element*>());
    // The world counts as an element too, and the order of the list is kept.
    EXPECT_EQ(toElements({&arm.world, body}), (QList<urdf::Element*>{&arm.world, body}));
}

} // namespace
} // namespace editor
