/*
 * Checks which entries the add menu enables for a selection, which of them the add button shows,
 * what each entry builds, and how the search box selects elements. The tests change the selection
 * of the document's view, trigger an action, then read the result back from that same selection,
 * the element tree and the undo stack. The fixture gives the toolbar its document only after the
 * group is in place and the undo stack is empty. Where a test runs several cases on one document,
 * later cases see what earlier ones made, so their order matters.
 */
#include "editor/panels/panel_fixture.h"

#include "widgets/element_selector.h"

#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"
#include "cell/tree_queries.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QMenu>
#include <QUndoStack>

namespace editor::testing {
namespace {

TEST(ElementBaseNameTest, cutsNumbersAndKindSuffixes)
{
    // A number is cut first, then a kind suffix: "arm_link_2" becomes "arm_link", then "arm". The
    // number must fit 32 unsigned bits, so 4294967295 is cut and 99999999999 stays. It is read
    // leniently: in "j_ -3x" the space, the sign and the trailing "x" do not stop the cut. An
    // underscore with nothing behind it stays, while "_link" leaves an empty base.
    const std::pair<const char*, const char*> cases[] = {
        {"arm_link_2", "arm"}, {"base_group", "base"},
        {"tool_0", "tool"},    {"my_robot", "my_robot"},
        {"a_", "a_"},          {"x_99999999999", "x_99999999999"},
        {"_link", ""},         {"j_ -3x", "j"},
        {"x_4294967295", "x"},
    };
    for (const auto& [name, base] : cases)
        EXPECT_EQ(elementBaseName(name), base) << name;
}

class UrdfToolbarTest : public PanelTest
{
protected:
    UrdfToolbarTest()
    {
        // The base name of "base_group" is "base", which is where the expected names "base_joint"
        // and "base_state" come from.
        group = append(world, new urdf::Group("base_group"));
        group->setElements({j1, j2});
        // Tests compare step counts and texts, so nothing from the setup may remain on the stack.
        stack().clear();
        toolbar.setDocument(document.get());
    }

    // Texts come in menu order and keep the "&" that marks the shortcut key, so expected strings
    // must contain it too.
    QStringList enabledEntries() const
    {
        QStringList texts;
        for (const QAction* action : toolbar.addMenu->actions())
            if (!action->isSeparator() && action->isEnabled())
                texts << action->text();
        return texts;
    }
    // Names of the elements below parent, in tree order.
    static std::string under(const urdf::Element* parent)
    {
        std::string text;
        // Only names and their order are compared with this text; a changed property of an element
        // would not show in it.
        for (const urdf::Element* element : urdf::descendantElements(parent)) {
            text += text.empty() ? "" : ",";
            text += itemName(element);
        }
        return text;
    }

    urdf::Group* group = nullptr;
    // Being a member of the derived fixture, the toolbar is destroyed before the members of
    // PanelTest.
    UrdfToolbar toolbar;
};

TEST_F(UrdfToolbarTest, theAddButtonShowsThePreferredEnabledEntry)
{
    struct Case
    {
        const char* what;
        QList<tamsor::ProjectItem*> selection;
        // The entry used last, or null for none. It wins in the case of two groups when it is
        // enabled, but not in the case of three groups, although it is enabled there as well.
        QAction* last;
        const char* enabled;
        const char* add;
    };
    auto* group2 = append(world, new urdf::Group("g2"));
    auto* group3 = append(world, new urdf::Group("g3"));
    const Case cases[] = {
        {"nothing", {}, nullptr, "Add a &Link,Add a &Group", "Add a &Link"},
        {"one group", {group}, toolbar.addLinkAction, "Add a &Group,Add a Group &State", "Add a Group &State"},
        {"two joints", {j1, j2}, nullptr, "Add a &Link,Add a &Group,Add Joint &Mimic", "Add a &Group"},
        {"two groups, last enabled",
         {group, group2},
         toolbar.addGroupStateAction,
         "Add a &Group,Add a Group &State",
         "Add a Group &State"},
        {"two groups, last disabled",
         {group, group2},
         toolbar.addLinkAction,
         "Add a &Group,Add a Group &State",
         "Add a &Group"},
        {"three groups",
         {group, group2, group3},
         toolbar.addGroupStateAction,
         "Add a &Group,Add a Group &State",
         "Add a &Group"},
        {"a link after a mimic",
         {upper},
         toolbar.addMimicAction,
         "Add a &Link,Add a &Joint,Add a &Body,Add a &Group,Add a Cell Calibration",
         "Add a &Joint"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the selection changes, so that the choice made for the new selection can take
        // it into account.
        toolbar.lastAddAction = c.last;
        select(c.selection);
        EXPECT_EQ(enabledEntries().join(',').toStdString(), c.enabled);
        EXPECT_TRUE(toolbar.addAction->isEnabled());
        EXPECT_EQ(toolbar.addAction->text().toStdString(), c.add);
    }
    // The button triggers what it shows, and remembers it.
    toolbar.lastAddAction = nullptr;
    select({});
    toolbar.addAction->trigger();
    // What is remembered is the menu entry behind the button, not the button's own action.
    EXPECT_EQ(toolbar.lastAddAction, toolbar.addLinkAction);
    EXPECT_EQ(selectionNames(), "link");
}

TEST_F(UrdfToolbarTest, eachRunIsOneUndoStepThatSelectsWhatItMade)
{
    auto* arm2 = append(world, new urdf::Link("arm_link_2"));
    auto* elbow = appendJoint(arm2, "elbow");
    auto* calibration = append(lower, new urdf::Calibration("tool_calibration"));
    append(j2, new urdf::Mimic());
    stack().clear();

    struct Case
    {
        const char* what;
        QAction* entry;
        QList<tamsor::ProjectItem*> selection;
        std::string selected;
        std::string parent; // of the first selected element
    };
    // A link on a link brings a joint to hang it on, while the bare elbow takes the link directly.
    // j2 already leads to a link, so the new one gets a joint of its own, named after upper.
    // Joints are made per selected item, so a body and its link give two on lower, the second
    // numbered to keep names apart.
    const Case cases[] = {
        {"link on nothing", toolbar.addLinkAction, {}, "link", "cell"},
        {"link on a link", toolbar.addLinkAction, {arm2}, "arm_link", "arm_joint"},
        {"link on a bare joint", toolbar.addLinkAction, {elbow}, "elbow_link", "elbow"},
        {"link on a joint with a link", toolbar.addLinkAction, {j2}, "upper_link", "upper_joint"},
        {"joint on a link and a group", toolbar.addJointAction, {stand, group}, "stand_joint,base_joint", "stand"},
        {"joint on a body and its link",
         toolbar.addJointAction,
         {lowerCollision, lower},
         "lower_joint,lower_joint_2",
         "lower"},
        {"body on a link", toolbar.addBodyAction, {upper}, "<unnamed>", "upper"},
        {"group of a body and its link", toolbar.addGroupAction, {lowerCollision, lower}, "group", "cell"},
        {"state of a group", toolbar.addGroupStateAction, {group}, "base_state", "base_group"},
        {"calibration on a link", toolbar.addCalibrationAction, {upper}, "upper_calibration", "upper"},
        {"measurement", toolbar.addMeasurementAction, {calibration}, "tool_calibration_sample", "tool_calibration"},
        {"second mimic", toolbar.addMimicAction, {j2}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = under(world);
        const int steps = stack().count();
        select(c.selection);
        c.entry->trigger();
        EXPECT_EQ(selectionNames(), c.selected);
        // j2 already has the mimic appended above, so the run makes nothing and leaves the
        // selection empty instead of on j2.
        if (c.selected.empty()) {
            EXPECT_EQ(stack().count(), steps) << "nothing made, no step";
            continue;
        }
        EXPECT_EQ(view().currentElement()->parent()->name(), c.parent);
        ASSERT_EQ(stack().count(), steps + 1);
        // The count before the run is also the index of the step it added.
        EXPECT_EQ(stack().text(steps), "Batch URDF Operation");
        stack().undo();
        EXPECT_EQ(under(world), before);
        // Later cases and the checks after the loop need the result. Without the redo, the next
        // push would also drop the undone step, and the count would not grow by one.
        stack().redo();
    }
    // The group is still the last child of the world because the cases after it add only below
    // other elements. A new case that adds to the world belongs before it.
    const auto* made = urdf::elementAs<urdf::Group>(world->children()[world->childCount() - 1]);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->elements(), std::vector<urdf::Element*>{lower}) << "a link reached twice is a member once";
    auto* body = urdf::elementAs<urdf::Body>(upper->children()[0]);
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->kind(), urdf::Body::Collision);
    EXPECT_EQ(body->shape(), nullptr);
}

TEST_F(UrdfToolbarTest, nestedStepsForGroupsAndWhatTheyHold)
{
    // A group alone does not enable "Add a Joint"; with a link it does.
    select({group, stand});
    toolbar.addJointAction->trigger();
    // The cast is unchecked: it relies on the current element being the first one made, here the
    // joint for the group, which was selected before stand.
    auto* joint = static_cast<urdf::Joint*>(view().currentElement());
    EXPECT_EQ(joint->name(), "base_joint");
    // The group's joint goes to the end of its chain, on the link that j2 leads to, and joins j1
    // and j2 as third member.
    EXPECT_EQ(joint->parent(), lower);
    EXPECT_EQ(group->elements().size(), 3u);
    EXPECT_EQ(lastStep(), "Batch URDF Operation [Add new joint to joint group [Add URDF Element, Change elements in "
                          "group], Add URDF Element]");

    select({group});
    toolbar.addGroupStateAction->trigger();
    auto* state = static_cast<urdf::GroupState*>(view().currentElement());
    EXPECT_EQ(state->name(), "base_state");
    const std::map<const urdf::Joint*, double> values = state->values();
    EXPECT_EQ(values.size(), 2u) << "the new fixed joint gets no value";
    EXPECT_EQ(values.at(j1), 0.0);
    EXPECT_EQ(values.at(j2), 0.0);
    // One value step for each of j1 and j2, all nested in a single undo step.
    EXPECT_EQ(lastStep(), "Batch URDF Operation [Add State to Group [Add URDF Element, Set Group State Joint Value, "
                          "Set Group State Joint Value]]");

    auto* calibration = append(lower, new urdf::Calibration("tool_calibration"));
    select({calibration});
    toolbar.addMeasurementAction->trigger();
    auto* sample = static_cast<urdf::Measurement*>(view().currentElement());
    EXPECT_EQ(sample->name(), "tool_calibration_sample");
    EXPECT_EQ(sample->radius, 10.0);
    EXPECT_TRUE(sample->pose.isApprox(Eigen::Isometry3d::Identity()));
    std::map<std::string, double> joints;
    // The sample stores references to joints; resolving them from the sample gives names to
    // compare. The fixed joints made above must not appear.
    for (const auto& [reference, value] : sample->jointValues)
        joints[urdf::ref::followJoint(sample, reference)->name()] = value;
    EXPECT_EQ(joints, (std::map<std::string, double>{{"j1", 0.7}, {"j2", -1.1}}));
}

TEST_F(UrdfToolbarTest, searchBoxPicksSelectAndWithoutADocumentTheToolbarIsOff)
{
    toolbar.searchBox->setText(QStringLiteral("upper"));
    toolbar.searchBox->confirmCurrentText();
    EXPECT_EQ(selectionNames(), "upper");
    EXPECT_TRUE(toolbar.searchBox->text().isEmpty());

    toolbar.searchBox->setText(QStringLiteral("UPPER"));
    EXPECT_EQ(toolbar.searchBox->currentElement(), nullptr) << "names compare case-sensitively";

    // A replaced document no longer reaches the toolbar.
    Document other(emptyProject());
    toolbar.setDocument(&other);
    // This selects in the first document. Had the toolbar still listened to it, the button would
    // not offer a link, which is disabled for a lone group.
    select({group});
    EXPECT_EQ(toolbar.addAction->text(), "Add a &Link");
    // The local document ends with this test body, before the fixture's toolbar does, so the
    // toolbar has to let go of it here.
    toolbar.setDocument(nullptr);
    EXPECT_FALSE(toolbar.isEnabled());
}

// As the user searches: typing "Box" lists the boxes, each with where it is; picking one from the
// list, with the keys or the mouse, selects that very box.
TEST_F(UrdfToolbarTest, searchingARepeatedNameListsEachElementAndSelectsThePickedOne)
{
    PanelTestWindow window;
    window.setDocument(document.get());
    ElementSelector* search = window.toolbar->searchBox;
    ASSERT_TRUE(window.showActive());
    // In the order the list is expected to show them, so that pick serves as row and as index.
    const urdf::Body* boxes[] = {baseVisual, baseVisual2, lowerCollision};
    for (int pick = 0; pick < 3; ++pick) {
        search->setFocus();
        // Typed as key events so that the list opens as it does for a user. The box must be empty
        // by now, or the second round would search for "BoxBox".
        QTest::keyClicks(search, QStringLiteral("Box"));
        QAbstractItemView* list = search->elementCompleter()->popup();
        ASSERT_TRUE(list->isVisible()) << pick;
        ASSERT_EQ(list->model()->rowCount(), 3);
        // The list is as wide as its entries, whose ends tell them apart.
        EXPECT_GT(list->viewport()->width(),
                  list->fontMetrics().horizontalAdvance(QStringLiteral("Box (lower, collision)")));
        if (pick == 0) {
            QTest::keyClick(list, Qt::Key_Down);
            QTest::keyClick(list, Qt::Key_Return);
        } else {
            const QRect entry = list->visualRect(list->model()->index(pick, 0));
            // visualRect gives viewport coordinates, so the click goes to the viewport and not to
            // the list itself.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(selectionNames(), "<unnamed>") << pick;
        ASSERT_EQ(view().selection().size(), 1);
        // All three boxes are unnamed, so only the pointer tells whether the right one was picked.
        EXPECT_EQ(view().selection().front(), boxes[pick]) << pick;
        EXPECT_TRUE(search->text().isEmpty()) << search->text().toStdString();
        EXPECT_FALSE(list->isVisible());
    }
    window.setDocument(nullptr);
}

} // namespace
} // namespace editor::testing
