/*
 * Exercises the element list that users fill by name, by code or by drop, together with the
 * WorldFilter that decides what it offers and shows. Elements come from the document's world
 * model: the search field offers candidates, the selector keeps the chosen ones, and a list model
 * presents them to the view. The chosen elements and the visible rows can differ, since the filter
 * hides rows without removing elements and read-only elements add rows without being chosen. The
 * tests therefore compare names() and shown() separately and count itemsChanged to pin which
 * changes are announced.
 */
#include "editor/properties/panda_page_fixture.h"

#include "models/urdf_list_filter_model.h"
#include "models/urdf_model.h"
#include "models/world_filter.h"
#include "widgets/element_selector.h"
#include "widgets/multiple_element_selector.h"

#include <QDataStream>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>

namespace editor::testing {
namespace {

class MultipleSelectorTest : public PandaPageTest
{
protected:
    MultipleSelectorTest()
    {
        list.setSourceModel(document->worldModel());
        WorldFilter filter;
        // Group states are left out of the mask, which the tests use as an example of an element
        // that is not offered.
        filter.types = urdf::ElementType::Joint | urdf::ElementType::Link | urdf::ElementType::Group;
        list.setFilter(filter);
    }
    bool offered(const std::string& name)
    {
        // Looks in the search field's own model, which holds the candidates for adding, not in the
        // list of chosen elements.
        return list.searchField()->listModel()->findByName(QString::fromStdString(name)) != nullptr;
    }
    // The names the list view shows, in its order.
    std::vector<std::string> shown()
    {
        std::vector<std::string> result;
        const auto* model = list.listModel();
        for (int row = 0; row < model->rowCount(); ++row)
            result.push_back(model->element(model->index(row, 0))->name());
        return result;
    }
    void drop(const QStringList& names)
    {
        // The payload is a plain run of serialized QStrings with no count in front, so an empty
        // byte array means no names.
        QByteArray data;
        QDataStream stream(&data, QIODevice::WriteOnly);
        for (const QString& name : names)
            stream << name;
        QMimeData mime;
        mime.setData(QString::fromLatin1(urdfModelDataListMimeType), data);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        // QWidget declares event() as protected while QObject has it public, so the call goes
        // through the base class and still reaches the widget's override. The event does not own
        // the mime data, which has to outlive the call.
        static_cast<QObject&>(list).event(&event);
    }

    MultipleElementSelector list;
};

TEST_F(MultipleSelectorTest, worldFilterMasksAndSets)
{
    const urdf::Element* revolute = named("panda_joint1");
    const urdf::Element* prismatic = named("panda_finger_joint1");
    const urdf::Element* link = named("panda_link1");
    struct FilterCase
    {
        std::string label;
        WorldFilter filter;
        std::vector<bool> passes; // revolute, prismatic, link
    };
    WorldFilter revoluteOnly;
    // Bit 2 stands for revolute joints. The link still passes, because this mask applies to joints
    // alone.
    revoluteOnly.jointTypes = 2;
    WorldFilter emptyIncluded;
    // A set that is present but empty lets nothing through, unlike the default, where no set is
    // given and there is no such limit.
    emptyIncluded.onlyElements = QSet<const urdf::Element*>();
    WorldFilter someIncluded;
    someIncluded.onlyElements = QSet<const urdf::Element*>{link, prismatic};
    // The prismatic joint is in both sets, and exclusion wins.
    someIncluded.exceptElements = QSet<const urdf::Element*>{prismatic};
    WorldFilter jointsOnly;
    jointsOnly.types = urdf::ElementType::Joint;
    const std::vector<FilterCase> cases{{"defaults", WorldFilter(), {true, true, true}},
                                        {"joint types 2", revoluteOnly, {true, false, true}},
                                        {"empty included set", emptyIncluded, {false, false, false}},
                                        {"included minus excluded", someIncluded, {false, false, true}},
                                        {"type mask", jointsOnly, {true, true, false}}};
    for (const FilterCase& c : cases) {
        EXPECT_EQ(c.filter.accepts(revolute), c.passes[0]) << c.label;
        EXPECT_EQ(c.filter.accepts(prismatic), c.passes[1]) << c.label;
        EXPECT_EQ(c.filter.accepts(link), c.passes[2]) << c.label;
    }
    EXPECT_STREQ(QMetaType::fromType<WorldFilter>().name(), "editor::WorldFilter");
}

TEST_F(MultipleSelectorTest, addRemoveAndSetNames)
{
    QSignalSpy changed(&list, &MultipleElementSelector::itemsChanged);
    ASSERT_TRUE(offered("panda_link1"));
    EXPECT_FALSE(offered("default")) << "group states are not offered";
    list.searchField()->setText("panda_link1");
    list.addItem();
    EXPECT_EQ(list.names(), std::vector<std::string>{"panda_link1"});
    EXPECT_EQ(changed.count(), 1);
    // A chosen element leaves the candidates and returns to them once it is removed.
    EXPECT_FALSE(offered("panda_link1"));

    list.listView()->selectAll();
    list.removeItems();
    EXPECT_TRUE(list.names().empty());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(offered("panda_link1"));
    list.removeItems();
    EXPECT_EQ(changed.count(), 2) << "no selection, no change";

    // The unknown name and the repeated one are dropped, so four names give two elements in the
    // order given, with a single signal.
    list.setNames({"panda_link1", "panda_joint2", "no such element", "panda_link1"});
    EXPECT_EQ(list.names(), (std::vector<std::string>{"panda_link1", "panda_joint2"}));
    EXPECT_EQ(changed.count(), 3);

    // Even setting the same model again clears the list, so a caller has to set its elements after
    // the model.
    list.setSourceModel(document->worldModel());
    EXPECT_TRUE(list.names().empty());
    EXPECT_EQ(changed.count(), 3) << "setSourceModel empties silently";
}

TEST_F(MultipleSelectorTest, hiddenJointsReadOnlyRowsAndDrops)
{
    WorldFilter links;
    links.types = urdf::ElementType::Link;
    list.setFilter(links);
    list.setItems({named("panda_joint1"), named("panda_link2")});
    EXPECT_EQ(list.names(), (std::vector<std::string>{"panda_joint1", "panda_link2"}));
    EXPECT_EQ(shown(), std::vector<std::string>{"panda_link2"}) << "the joint is listed, not shown";

    list.setItems({named("panda_link2")});
    // panda_link2 is both chosen and read-only, and it gets one row, not two. Its row stays
    // enabled, while panda_link3, which is read-only alone, is disabled.
    list.setReadOnlyItems({named("panda_link3"), named("panda_link2")});
    ASSERT_EQ(shown(), (std::vector<std::string>{"panda_link2", "panda_link3"}));
    const auto* model = list.listModel();
    EXPECT_TRUE(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsEnabled)) << "listed and read-only";
    EXPECT_FALSE(model->flags(model->index(1, 0)).testFlag(Qt::ItemIsEnabled)) << "read-only only";

    QSignalSpy changed(&list, &MultipleElementSelector::itemsChanged);
    // One name is already listed and one is new, so the drop adds a single element and signals
    // once. The new row comes after the read-only panda_link3, although names() leaves that one
    // out.
    drop({"panda_link2", "panda_link4"});
    EXPECT_EQ(list.names(), (std::vector<std::string>{"panda_link2", "panda_link4"})) << "each element once";
    EXPECT_EQ(shown(), (std::vector<std::string>{"panda_link2", "panda_link3", "panda_link4"}));
    EXPECT_EQ(changed.count(), 1);

    MultipleElementSelector empty;
    empty.setSourceModel(document->worldModel());
    QSignalSpy emptyChanged(&empty, &MultipleElementSelector::itemsChanged);
    QMimeData mime;
    // The format is present but carries no names; such a drop must neither change the list nor
    // signal.
    mime.setData(QString::fromLatin1(urdfModelDataListMimeType), QByteArray());
    QDropEvent event(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject&>(empty).event(&event);
    EXPECT_EQ(emptyChanged.count(), 0);
    EXPECT_TRUE(empty.names().empty());
}

} // namespace
} // namespace editor::testing
