/*
 * Checks what adding, removing, renaming, moving and re-parenting elements do to a document's
 * element tree, its undo stack and the robot record of its model. The tests edit through the
 * document, compare child names, step counts and record fields, then usually undo and compare
 * again. Tests that need extra elements add them as undoable steps and clear the stack before the
 * edit under test, so that the counts cover that edit alone. Raw pointers to elements are kept
 * across undo, so many checks rely on the same object coming back.
 */
#include "document_fixture.h"

#include "editor/support/isolated_settings.h"

#include "cell/group.h"
#include "cell/tree_queries.h"

#include "model/model_json.h"

#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <boost/json/serialize.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <sstream>

namespace editor::testing {
namespace {

// Makes a unit cube as a visual body without a name; childNames shows such a body as "<unnamed>".
// The result is typed as the base element because addElement takes the owning pointer by
// reference.
std::unique_ptr<urdf::Element> newBody()
{
    return std::make_unique<urdf::Body>(
        urdf::Body::Visual,
        std::make_unique<rm::Body>(std::make_unique<rm::Box>(Eigen::Vector3d(1, 1, 1)), Eigen::Isometry3d::Identity()));
}

// The document fixture with the reference policy under the test's control and
// a robot record that names the arm's links.
class EditOperationsTest : public DocumentTest
{
protected:
    EditOperationsTest()
    {
        // With no policy set, renames and removals leave the model record alone until a test
        // switches an update on.
        document->setReferenceUpdates({});
        tamsor::RobotProps robot;
        robot.name = "robot";
        robot.manipulatorGroup = "arm";
        robot.flangeLink = "lower";
        document->project()->model()->properties.robots.push_back(robot);
    }

    // Looks the record up anew on each call, so a check sees the model as it is after the latest
    // edit or undo. It needs the record that the constructor pushes, as front() on an empty list
    // is undefined.
    const tamsor::RobotProps& robot() const { return document->project()->model()->properties.robots.front(); }

    IsolatedSettings settings;
};

// A description may name a group like a link, as ROS keeps the two apart.
// Such an element, removed and brought back by undo or moved inside the
// world, is the element it was: it keeps its name, and so does the other.
TEST(SharedNames, anElementNamedLikeAnotherKindKeepsItsNameThroughUndoAndMoves)
{
    rw::test::qtApplication();
    std::istringstream urdf(R"(<robot name="r"><link name="base"/><link name="hand"/>
      <joint name="wrist" type="revolute"><parent link="base"/><child link="hand"/>
        <limit lower="-1" upper="1" effort="1" velocity="1"/></joint></robot>)");
    // The planning context is built on the raw pointer of this world. Moving both owners into
    // World::load below leaves the object where it is, so the pointer stays good; the SRDF has to
    // be loaded before that, while robot still owns the world.
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdf, {});
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    std::istringstream srdf(R"(<robot name="r"><group name="hand"><joint name="wrist"/></group>
      <group name="arm"><joint name="wrist"/></group></robot>)");
    rm::loadSrdf(srdf, *robot, *context, false);
    std::unique_ptr<urdf::Project> project = emptyProject();
    project->setWorld(urdf::World::load(std::move(robot), std::move(context)));
    Document document(std::move(project));
    urdf::World* world = document.project()->world();
    // Joins the names of the groups in child order, so one string checks both names and order.
    const auto groupNames = [world] {
        std::string text;
        for (const urdf::Group* group : world->childrenOfType<urdf::Group>())
            text += (text.empty() ? "" : ",") + group->name();
        return text;
    };
    // Taken before any edit, to show later that undo returns this very link and not a copy of it.
    urdf::Link* hand = urdf::findLinkByName(world, "hand");
    ASSERT_TRUE(hand);
    ASSERT_EQ(groupNames(), "hand,arm");

    document.removeElement(world->childrenOfType<urdf::Group>().at(0));
    EXPECT_EQ(groupNames(), "arm");
    document.undoStack()->undo();
    EXPECT_EQ(groupNames(), "hand,arm");
    // A second round trip shows that the name also survives being put back by an undo that follows
    // a redo.
    document.undoStack()->redo();
    document.undoStack()->undo();
    EXPECT_EQ(groupNames(), "hand,arm");

    // The index is the child count taken while the group is still in the world, so it means past
    // the last row and the group lands behind "arm".
    document.undoStack()->push(new MoveElement(&document, world->childrenOfType<urdf::Group>().at(0), world,
                                               static_cast<int>(world->children().size())));
    EXPECT_EQ(groupNames(), "arm,hand");
    document.undoStack()->undo();
    EXPECT_EQ(groupNames(), "hand,arm");

    // The link hangs below its parent joint, so removing the joint takes the link out as well, and
    // one undo must restore both beside the group that shares the link's name.
    document.removeElement(hand->parentJoint());
    document.undoStack()->undo();
    EXPECT_EQ(urdf::findLinkByName(world, "hand"), hand);
    EXPECT_EQ(hand->parentJoint()->name(), "wrist");
    EXPECT_EQ(groupNames(), "hand,arm");

    // A new element named like one of them is still told apart.
    std::unique_ptr<urdf::Element> copy = world->childrenOfType<urdf::Group>().at(0)->cloneTree();
    // The clone arrives as "hand", a name already taken by a group, and gets the suffix _2. An
    // index of -1 leaves the row to the document, which puts a group last.
    ASSERT_TRUE(document.addElement(copy, world, -1));
    EXPECT_EQ(groupNames(), "hand,arm,hand_2");
}

TEST_F(EditOperationsTest, addingPlacesBodiesFirstOthersLastAndClampsTheIndex)
{
    // One addition under base and the row where the element should end up.
    struct Case
    {
        const char* what;
        // A factory rather than an element, since a successful addition takes ownership and the
        // table itself is const.
        std::function<std::unique_ptr<urdf::Element>()> make;
        int index;
        int expectedRow;
    };
    // Base starts with two bodies and j1 in rows 0 to 2. A negative index therefore means row 0
    // for a body but row 3 for a joint, and 99 is cut back to 3.
    const std::vector<Case> cases = {
        {"body, negative index", [] { return newBody(); }, -1, 0},
        {"joint, negative index", [] { return std::make_unique<urdf::Joint>("extra"); }, -1, 3},
        {"joint, index in range", [] { return std::make_unique<urdf::Joint>("extra"); }, 1, 1},
        {"joint, index beyond the end", [] { return std::make_unique<urdf::Joint>("extra"); }, 99, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<urdf::Element> element = c.make();
        // Kept because addElement empties the owning pointer on success.
        urdf::Element* added = element.get();
        ASSERT_TRUE(document->addElement(element, base, c.index));
        EXPECT_EQ(element, nullptr);
        EXPECT_EQ(added->parent(), base);
        EXPECT_EQ(added->indexInParent(), c.expectedRow);
        // Each case counts on the three original rows, so the addition is taken back before the
        // next one.
        stack().undo();
        EXPECT_EQ(childNames(base), "<unnamed>,<unnamed>,j1");
    }
}

// A link does not take a group as its child. The refusal shows in the return value, and the
// caller's pointer must still hold the element under its old name.
TEST_F(EditOperationsTest, refusedAdditionPushesNothingAndLeavesTheElementWithTheCaller)
{
    std::unique_ptr<urdf::Element> group = std::make_unique<urdf::Group>("g");
    EXPECT_FALSE(document->addElement(group, base, -1));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->name(), "g");

    // One refused entry refuses the whole list.
    std::vector<std::unique_ptr<urdf::Element>> list;
    list.push_back(std::make_unique<urdf::Link>("fine"));
    list.push_back(newBody());
    EXPECT_FALSE(document->addElements(list, world, -1));
    // Both entries are still there, so the link ahead of the refused body was not moved out of the
    // list before the refusal.
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(EditOperationsTest, removalTakesRunsFromTheEndAndUndoesInOneStep)
{
    // The world gets rows 0..4: base, r1, r2, r3, r4.
    for (const char* name : {"r1", "r2", "r3", "r4"})
        addUndoably(world, static_cast<int>(world->childCount()), new urdf::Link(name));
    stack().clear();
    // A copy of the pointers, because the world's own child list changes with the removal.
    const std::vector<urdf::Element*> rows(world->children().begin(), world->children().end());

    // The list is out of order, holds r2 twice and includes the world. What remains is rows 1, 2
    // and 4, which form the runs r1-r2 and r4, hence two child commands in one step. Taking the
    // later run first keeps the row numbers of the earlier one valid.
    document->removeElements({rows[4], rows[1], rows[2], world, rows[2]});
    EXPECT_EQ(childNames(world), "base,r3");
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Remove URDF Elements");
    EXPECT_EQ(stack().command(0)->childCount(), 2);
    stack().undo();
    EXPECT_EQ(childNames(world), "base,r1,r2,r3,r4");
    stack().redo();
    EXPECT_EQ(childNames(world), "base,r3");
}

TEST_F(EditOperationsTest, removingALinkWithItsDescendantRemovesTheLinkOnce)
{
    // Both j2 and lowerCollision lie below upper, one listed before it and one after. They leave
    // with upper, so a single child command is enough whatever the order of the list.
    document->removeElements({lowerCollision, upper, j2});
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().command(0)->childCount(), 1);
    EXPECT_EQ(childNames(j1), "");
}

TEST_F(EditOperationsTest, theWorldAloneIsNeverRemoved)
{
    document->removeElement(world);
    EXPECT_EQ(stack().count(), 0);
    EXPECT_EQ(document->project()->world(), world);
    EXPECT_EQ(childNames(world), "base");
}

TEST_F(EditOperationsTest, removalPolicyDecidesWhetherModelReferencesAreCleared)
{
    document->removeElement(lower);
    EXPECT_EQ(robot().flangeLink, "lower");
    // One child command removes the element; under the update policy below, a second one clears
    // the reference.
    EXPECT_EQ(stack().command(0)->childCount(), 1);
    stack().undo();

    document->setReferenceUpdates(UpdateOnRemove);
    // Pushing after an undo drops the undone step, so this removal is again command 0.
    document->removeElement(lower);
    EXPECT_EQ(robot().flangeLink, "");
    EXPECT_EQ(stack().command(0)->childCount(), 2);
    stack().undo();
    EXPECT_EQ(robot().flangeLink, "lower");
    EXPECT_EQ(lower->parent(), j2);
}

// Without the policy the step touches the element alone and the record keeps the old link name.
// With it, one step changes both and carries another text, and one undo restores both.
TEST_F(EditOperationsTest, renamePolicyDecidesTheStepAndWhatUndoRestores)
{
    document->renameElement(lower, "flange");
    EXPECT_EQ(stack().text(0), "Rename Element");
    EXPECT_EQ(robot().flangeLink, "lower");
    stack().undo();

    document->setReferenceUpdates(UpdateOnRename);
    document->renameElement(lower, "flange");
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Rename Item (Updating Model)");
    EXPECT_EQ(lower->name(), "flange");
    EXPECT_EQ(robot().flangeLink, "flange");
    stack().undo();
    EXPECT_EQ(lower->name(), "lower");
    EXPECT_EQ(robot().flangeLink, "lower");
}

// A record read from a legacy file may keep stray members named like the
// current layout's; a rename goes through the current layout and keeps the robot.
TEST_F(EditOperationsTest, aRenameKeepsTheRobotOfALegacyRecordWithStrayMembers)
{
    document->setReferenceUpdates(UpdateOnRename);
    // A number and an empty array stand for the stray member, neither of which is a list of
    // robots. The undo at the end of each round gives the second round the same start.
    for (const boost::json::value& stray : {boost::json::value(7), boost::json::value(boost::json::array())}) {
        SCOPED_TRACE(boost::json::serialize(stray));
        tamsor::ModelProperties& properties = document->project()->model()->properties;
        properties.format = 1;
        properties.unknownMembers["robots"] = stray;
        ASSERT_NO_THROW(document->renameElement(lower, "flange"));
        ASSERT_EQ(robot().flangeLink, "flange");
        EXPECT_EQ(document->project()->model()->properties.robots.size(), 1u);
        stack().undo();
        EXPECT_EQ(robot().flangeLink, "lower");
        EXPECT_EQ(document->project()->model()->properties.unknownMembers.at("robots"), stray);
    }
}

// A rename the model record cannot take (the new name would replace the
// record's UUID) changes nothing and leaves nothing behind.
TEST_F(EditOperationsTest, aRenameThatFailsLeavesDocumentStackAndModelAsTheyWere)
{
    document->setReferenceUpdates(UpdateOnRename);
    const std::string uuid = boost::uuids::to_string(document->project()->model()->properties.uuid);
    // This first rename succeeds and makes the flange link's name equal to the record's UUID text.
    // Renaming it back to "flange" would then hit the UUID as well, and "flange" is no UUID.
    document->renameElement(lower, uuid);
    stack().clear();
    // A copy, compared as JSON text further down so that the check spans the serialized record and
    // not just the flange link.
    const tamsor::ModelProperties before = document->project()->model()->properties;

    EXPECT_ANY_THROW(document->renameElement(lower, "flange"));
    EXPECT_EQ(stack().count(), 0);
    EXPECT_EQ(lower->name(), uuid);
    EXPECT_EQ(tamsor::modelPropertiesToJson(document->project()->model()->properties, 2),
              tamsor::modelPropertiesToJson(before, 2));
}

// A positioner beside the arm: world - plinth -turn- table, its group "positioner".
class GroupParentTest : public EditOperationsTest
{
protected:
    GroupParentTest()
    {
        // Base holds row 0 of the world, so plinth, arm and positioner take rows 1, 2 and 3, and
        // the groups added by the tests continue from 4.
        plinth = addUndoably(world, 1, new urdf::Link("plinth"));
        turn = addUndoably(plinth, 0, new urdf::Joint("turn"));
        table = addUndoably(turn, 0, new urdf::Link("table"));
        // The name matches the manipulator group in the robot record, which is why giving this
        // group a parent also sets the record's positioner group.
        arm = addUndoably(world, 2, new urdf::Group("arm"));
        arm->setElements({j1, j2});
        positioner = addUndoably(world, 3, new urdf::Group("positioner"));
        positioner->setElements({turn});
        stack().clear();
    }

    // A group over j2 alone, rooted at upper.
    urdf::Group* addWrist()
    {
        auto* wrist = addUndoably(world, 4, new urdf::Group("wrist"));
        wrist->setElements({j2});
        return wrist;
    }

    urdf::Link* plinth = nullptr;
    urdf::Joint* turn = nullptr;
    urdf::Link* table = nullptr;
    urdf::Group* arm = nullptr;
    urdf::Group* positioner = nullptr;
};

TEST_F(GroupParentTest, withoutAFreeJointAJointNamedAfterTheGroupIsAddedUnderTheTip)
{
    // The tip of the positioner is table, which has no joint below it. The edit therefore adds
    // arm_joint, moves base under it and notes the positioner in the record, all as one step that
    // a single undo reverses.
    document->changeGroupParent(arm, positioner);
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Change Group Parent");
    EXPECT_EQ(childNames(table), "arm_joint");
    EXPECT_EQ(base->parent(), table->child(0));
    EXPECT_EQ(robot().positionerGroup, std::optional<std::string>("positioner"));

    stack().undo();
    EXPECT_EQ(childNames(table), "");
    EXPECT_EQ(base->parent(), world);
    EXPECT_EQ(robot().positionerGroup, std::nullopt);
}

TEST_F(GroupParentTest, theShallowestFreeJointBelowTheTipTakesTheRoot)
{
    // Below table there are now carrier, which already holds slide, then deep under slide, and
    // mount. Carrier comes first but is occupied, and deep is free but two levels further down, so
    // mount is chosen and no joint is added.
    auto* carrier = addUndoably(table, 0, new urdf::Joint("carrier"));
    auto* slide = addUndoably(carrier, 0, new urdf::Link("slide"));
    addUndoably(slide, 0, new urdf::Joint("deep"));
    auto* mount = addUndoably(table, 1, new urdf::Joint("mount"));
    stack().clear();
    EXPECT_EQ(urdf::nearestFreeJoint(table), mount);

    document->changeGroupParent(arm, positioner);
    EXPECT_EQ(base->parent(), mount);
    EXPECT_EQ(childNames(table), "carrier,mount");
}

TEST_F(GroupParentTest, nullParentMovesTheRootUnderTheWorld)
{
    urdf::Group* wrist = addWrist();
    stack().clear();
    document->changeGroupParent(wrist, nullptr);
    // The wrist group is rooted at upper, so upper leaves j1 and j1 stays behind without a child.
    EXPECT_EQ(upper->parent(), world);
    EXPECT_EQ(childNames(j1), "");
}

TEST_F(GroupParentTest, refusedChangesPushNothing)
{
    // The tip of a group inside the arm lies below the arm's root: a cycle.
    urdf::Group* wrist = addWrist();
    auto* empty = addUndoably(world, 5, new urdf::Group("empty"));
    stack().clear();

    // Three reasons to refuse: a parent whose tip lies below the arm's own root, a group as its
    // own parent, and a group without elements, which has no root to move.
    document->changeGroupParent(arm, wrist);
    document->changeGroupParent(arm, arm);
    document->changeGroupParent(empty, positioner);
    EXPECT_EQ(stack().count(), 0);
    EXPECT_EQ(base->parent(), world);
    EXPECT_EQ(childNames(lower), "<unnamed>");

    // No macro was left open: the next step is a step of its own.
    document->renameElement(base, "foot");
    EXPECT_EQ(stack().count(), 1);
    // Inside an open macro a pushed command becomes a child and the index stays put, so index 1
    // shows that the rename was completed as a top-level step.
    EXPECT_EQ(stack().index(), 1);
}

} // namespace
} // namespace editor::testing
