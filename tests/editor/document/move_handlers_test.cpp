/*
 * Moves bodies, joints, links, calibrations and measurements through Document::moveElements and
 * checks where they end up in the tree and in the world. PandaMoveTest runs on a loaded robot with
 * its arm away from zero, while the MoveTest cases use the small fixture arm and also compare the
 * questions asked and the nested undo texts. Replies are scripted in answers before a move,
 * because the questions are put while moveElements runs. World poses are likewise taken before the
 * move and compared afterwards. Several cases then undo, redo or clear the stack to see that
 * parents, origins and ownership hold.
 */
#include "move_fixture.h"

#include "document/move_handlers.h"

#include "cell/tree_queries.h"

#include "editor/cell/description_worlds.h"

#include "rm/model/joint.h"

namespace editor::testing {
namespace {

namespace td = urdf::testing;

// In the form that offered() returns: the button texts in dialog order, joined by "|". The "&" of
// the Qt mnemonics stays in, so a scripted choice has to be spelled with it too.
const std::string allChoices = "&Merge|&Replace|Add as &Fixed child|&Disable collisions|Cancel";

// The Panda as a cell (millimetres), its arm away from zero, with the
// resolver of a main window.
class PandaMoveTest : public ::testing::Test
{
protected:
    PandaMoveTest()
    {
        rw::test::qtApplication();
        auto project = emptyProject();
        project->setWorld(
            td::loadWorld(td::pandaUrdf, td::pandaSrdf, td::descriptionOptions(rm::UrdfConventions::Ros, 1000)));
        document = std::make_unique<Document>(std::move(project));
        // A plain pointer into the project that the document now owns, so it is valid only as long
        // as the document lives.
        world = document->project()->world();
        document->resolvers().add(&resolver);
        const double values[] = {0.3, -0.5, 0.7, -1.9, 0.4, 1.6, -0.8};
        rm::State state = document->state();
        // Joint names count from 1 and the array from 0: values[3], which is -1.9, goes to
        // panda_joint4. All seven values are gathered in one local state and handed over by the
        // single setState below.
        for (int i = 0; i < 7; ++i)
            state.setJointPositions(joint("panda_joint" + std::to_string(i + 1))->modelJoint(),
                                    Eigen::VectorXd::Constant(1, values[i]));
        document->setState(state);
    }
    // The document was given the address of resolver, so it is destroyed here, while that member
    // still exists.
    ~PandaMoveTest() override { document.reset(); }

    // A missing name is recorded as a failure, but the test goes on and the caller receives null.
    urdf::Link* link(const std::string& name) const
    {
        urdf::Link* found = urdf::findLinkByName(world, name);
        EXPECT_TRUE(found) << name;
        return found;
    }
    urdf::Joint* joint(const std::string& name) const
    {
        urdf::Joint* found = urdf::findJointByName(world, name);
        EXPECT_TRUE(found) << name;
        return found;
    }
    // Computed from the document's state at each call and returned by value, so a pose stored
    // before a move can serve as the expected one after it.
    Eigen::Isometry3d at(const urdf::Link* link) const { return link->transform(document->state()); }
    // Suits joints with one degree of freedom, as the position vector has a single entry.
    void setJointValue(urdf::Joint* joint, double value)
    {
        rm::State state = document->state();
        state.setJointPositions(joint->modelJoint(), Eigen::VectorXd::Constant(1, value));
        document->setState(state);
    }
    template <typename T>
    T* append(urdf::Element* parent, T* element)
    {
        // The document takes the element out of this pointer. The raw pointer returned is good
        // only if the add succeeded, since whatever is still held here is deleted on return.
        std::unique_ptr<urdf::Element> owned(element);
        EXPECT_TRUE(document->addElement(owned, parent, -1));
        return element;
    }

    IsolatedSettings settings;
    ScriptedAnswers answers;
    UrdfResolver resolver;
    std::unique_ptr<Document> document;
    urdf::World* world = nullptr;
};

TEST_F(PandaMoveTest, poseTestsReadTheJointMotionAtTheCurrentValues)
{
    const rm::State& state = document->state();
    urdf::Joint* j4 = joint("panda_joint4");
    struct Case
    {
        const char* link;
        bool atFrame;
    };
    // panda_link3 is j4's parent, panda_link4 sits at its child frame (joint at -1.9).
    for (const Case& c :
         {Case{"panda_link3", true}, Case{"panda_link4", true}, Case{"panda_link5", false}, Case{"panda_link2", false}})
        EXPECT_EQ(linkAtJointFrame(state, link(c.link), j4), c.atFrame) << c.link;
    // The same test without the motion would be wrong: at zero the child frame lies elsewhere.
    EXPECT_FALSE(samePose(at(link("panda_link3")) * j4->origin(), at(link("panda_link4"))));

    // A body's own link trivially leaves its pose unchanged, which gives the positive case;
    // panda_link6 lies elsewhere and gives the negative one. parentLink is checked for a body, for
    // a joint and for the world, which has no link above it and yields null.
    const auto bodies = link("panda_link5")->childrenOfType<urdf::Body>();
    ASSERT_FALSE(bodies.empty());
    urdf::Body* body = bodies.front();
    EXPECT_TRUE(bodyPoseUnchanged(state, body, link("panda_link5")));
    EXPECT_FALSE(bodyPoseUnchanged(state, body, link("panda_link6")));
    EXPECT_EQ(urdf::parentLink(body), link("panda_link5"));
    EXPECT_EQ(urdf::parentLink(j4), link("panda_link3"));
    EXPECT_EQ(urdf::parentLink(world), nullptr);
}

// Makes three moves in a row on the same document, each with its reference pose taken just before
// it. Yes is the standing reply, and the count of three at the end shows that every move asked
// exactly once.
TEST_F(PandaMoveTest, retainingKeepsEveryKindOfMovedElementWhereItWas)
{
    answers.log.reply = true;

    // A body to another link.
    const auto bodies = link("panda_link3")->childrenOfType<urdf::Body>();
    ASSERT_FALSE(bodies.empty());
    urdf::Body* body = bodies.front();
    const Eigen::Isometry3d bodyPose = at(link("panda_link3")) * body->origin();
    EXPECT_TRUE(document->moveElements({body}, link("panda_link6"), -1, true));
    // With row -1 the moved body lands in front of the children that the link already had.
    EXPECT_EQ(link("panda_link6")->child(0), body);
    EXPECT_TRUE(samePose(bodyPose, at(link("panda_link6")) * body->origin()));

    // A fixed joint with the hand below it to a link further up.
    const Eigen::Isometry3d hand = at(link("panda_hand"));
    EXPECT_TRUE(document->moveElements({joint("panda_hand_joint")}, link("panda_link5"), -1, true));
    EXPECT_EQ(joint("panda_hand_joint")->parent(), link("panda_link5"));
    EXPECT_TRUE(samePose(hand, at(link("panda_hand"))));

    // A link onto a free revolute joint turned away from zero.
    auto* spin = new urdf::Joint("spin");
    spin->setType(urdf::JointType::Revolute);
    append(link("panda_link2"), spin);
    setJointValue(spin, 0.9);
    const Eigen::Isometry3d tcp = at(link("panda_hand_tcp"));
    EXPECT_TRUE(document->moveElements({link("panda_hand_tcp")}, spin, -1, true));
    EXPECT_EQ(link("panda_hand_tcp")->parent(), spin);
    // The joint must keep its 0.9 exactly. The link's pose therefore may not be retained by
    // turning the joint back, which would disturb the state the user had set.
    EXPECT_EQ(document->state().jointPositions(spin->modelJoint())[0], 0.9);
    EXPECT_TRUE(samePose(tcp, at(link("panda_hand_tcp"))));
    EXPECT_EQ(answers.log.questions.size(), 3);
}

TEST_F(PandaMoveTest, retainedMeasurementsAreReExpressedInTheirNewLink)
{
    answers.log.reply = true;
    auto* near = append(link("panda_link7"), new urdf::Calibration("near"));
    auto* far = append(link("panda_link2"), new urdf::Calibration("far"));
    auto* m = new urdf::Measurement("m");
    m->pose = pose({30, -20, 50}, 0.6, {1, 2, 3});
    append(near, m);
    auto* n = new urdf::Measurement("n");
    n->pose = pose({-5, 8, 120}, -1.2, {0, 1, 1});
    append(near, n);
    // A measurement's pose is relative to the link that holds its calibration, so its world pose
    // is that link's pose times its own. The same product with the new link is compared after each
    // move.
    const Eigen::Isometry3d mAt = at(link("panda_link7")) * m->pose;
    const Eigen::Isometry3d nAt = at(link("panda_link7")) * n->pose;
    const Eigen::Isometry3d mLocal = m->pose;
    // Taken after the setup steps, so that the move can be counted on its own further down.
    const int steps = document->undoStack()->count();

    EXPECT_TRUE(document->moveElements({m}, far, -1, true));
    EXPECT_EQ(m->parent(), far);
    EXPECT_TRUE(samePose(mAt, at(link("panda_link2")) * m->pose));
    document->undoStack()->undo();
    EXPECT_EQ(m->parent(), near);
    // Compared without tolerance: undo has to put back the stored numbers, not calculate them
    // again from the world pose.
    EXPECT_EQ(m->pose.matrix(), mLocal.matrix());
    // Undoing moves the stack's index but keeps the step in the count, so steps + 1 shows that the
    // change of parent and the new pose were recorded as a single step.
    EXPECT_EQ(document->undoStack()->count(), steps + 1);

    // The whole calibration, both measurements with it.
    EXPECT_TRUE(document->moveElements({near}, link("panda_link1"), -1, true));
    EXPECT_EQ(link("panda_link1")->child(0), near);
    EXPECT_TRUE(samePose(mAt, at(link("panda_link1")) * m->pose));
    EXPECT_TRUE(samePose(nAt, at(link("panda_link1")) * n->pose));
    // The undo took m out of far again, so far holds no measurement. With no pose to change, the
    // answer is true even for a link that lies elsewhere.
    EXPECT_TRUE(calibrationPosesUnchanged(document->state(), far, link("panda_link5")));
}

TEST_F(MoveTest, aBodyMovesWithoutQuestionWhenItsNewLinkLiesWhereTheOldOneDoes)
{
    // base and stand are both at the world origin.
    const Eigen::Isometry3d origin = baseVisual->origin();
    EXPECT_TRUE(move(baseVisual, stand));
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(stand->child(0), baseVisual);
    EXPECT_EQ(baseVisual->origin().matrix(), origin.matrix());
    // No "Move Body" step is nested here, in contrast to the merge test below, because the origin
    // needs no new value.
    EXPECT_EQ(lastStep(), "Move Elements [Move Body to Link [Move URDF Element]]");
    // Onto its own link: nothing at all.
    EXPECT_TRUE(move(baseVisual, stand));
    // The second drop still adds a step, one with nothing nested in it. The fixture cleared the
    // stack, so the two moves make a count of 2.
    EXPECT_EQ(stack().count(), 2);
    EXPECT_EQ(lastStep(), "Move Elements");
}

// Runs the same move twice, once for each reply. The undo at the end of a pass gives the next one
// the same start, and the two questions counted at the end show that undoing asks nothing.
TEST_F(MoveTest, theRetainAnswerDecidesWhetherABodyKeepsItsWorldPoseOrItsOrigin)
{
    for (const bool yes : {true, false}) {
        answers.log.reply = yes;
        const Eigen::Isometry3d origin = baseVisual->origin();
        // at() goes through the body's present parent: base now, lower after the move. Equal
        // results therefore mean that the origin was rewritten to make up for the different link.
        const Eigen::Isometry3d global = at(baseVisual);
        EXPECT_TRUE(move(baseVisual, lower));
        EXPECT_EQ(lower->child(0), baseVisual);
        if (yes)
            EXPECT_TRUE(samePose(global, at(baseVisual)));
        else
            EXPECT_EQ(baseVisual->origin().matrix(), origin.matrix());
        stack().undo();
        EXPECT_EQ(baseVisual->parent(), base);
        EXPECT_EQ(baseVisual->origin().matrix(), origin.matrix());
    }
    EXPECT_EQ(answers.log.questions.size(), 2);
}

TEST_F(MoveTest, aCalibrationWithoutMeasurementsMovesWithoutQuestion)
{
    auto* empty = append(stand, new urdf::Calibration("empty"));
    EXPECT_TRUE(move(empty, lower));
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(lower->child(0), empty);
    EXPECT_EQ(lastStep(), "Move Elements [Move Calibrations [Move URDF Element]]");

    // Measurements ask; No keeps their local poses.
    const Eigen::Isometry3d local = m1->pose;
    // The reply is left at its default here, which counts as No.
    EXPECT_TRUE(move(cal, lower));
    EXPECT_EQ(answers.log.questions.size(), 1);
    EXPECT_EQ(m1->pose.matrix(), local.matrix());
}

TEST_F(MoveTest, aJointDroppedOnItsOwnLinkIsOnlyReordered)
{
    auto* sibling = appendJoint(upper, "sibling");
    const Eigen::Isometry3d origin = j2->origin();
    // The row counts the children as they are before the move. With j2 at 0 and sibling at 1, row
    // 2 means behind sibling, and j2 ends up at index 1 once its old place has closed.
    EXPECT_TRUE(move(j2, upper, 2));
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(childNames(upper), "sibling,j2");
    EXPECT_EQ(j2->origin().matrix(), origin.matrix());
    // The origin is written as a nested step even though its value stays the same, so the text
    // differs from that of a body that needs no new origin.
    EXPECT_EQ(lastStep(), "Move Elements [Move Joint to Link [Set Joint Origin, Move URDF Element]]");
    EXPECT_EQ(sibling->parent(), upper);
}

TEST_F(MoveTest, jointsAndLinksThatTheTargetRefusesDoNotMove)
{
    // j1 holds upper already; a link never goes below itself.
    EXPECT_FALSE(move(stand, j1));
    // lower hangs below j1 by way of upper and j2, so this move would close a loop in the tree.
    EXPECT_FALSE(move(j1, lower));
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(stand->parent(), world);
    EXPECT_EQ(j1->parent(), base);
}

TEST_F(MoveTest, theLinkDialogOffersOnlyWhatTheTreeAllows)
{
    struct Case
    {
        const char* what;
        urdf::Link* dropped;
        urdf::Link* target;
        std::string offered;
    };
    // Chain in the fixture: base, j1, upper, j2, lower. Hanging upper below lower would close a
    // loop, and a merge removes the dropped link with what is left below it, which here would
    // include the target itself. Disabling collisions changes no parent and so remains on offer in
    // each case.
    const std::vector<Case> cases = {
        {"unrelated", lower, stand, allChoices},
        {"onto a descendant", upper, lower, "&Disable collisions|Cancel"},
        // Replacing an ancestor would take the dropped link out with it.
        {"onto an ancestor", lower, base, "&Merge|Add as &Fixed child|&Disable collisions|Cancel"},
    };
    // No choice is scripted, so each drop opens one dialog, returns false and leaves the tree as
    // it was for the next case.
    for (const Case& c : cases) {
        const auto shown = answers.log.offered.size();
        EXPECT_FALSE(move(c.dropped, c.target)) << c.what;
        EXPECT_EQ(answers.log.offered.size(), shown + 1) << c.what;
        EXPECT_EQ(offered(), c.offered) << c.what;
    }
    EXPECT_EQ(lower->parent(), j2);
}

TEST_F(MoveTest, addAsFixedChildHangsTheLinkBelowANewJointAtTheTargetsFrame)
{
    // Serves only to occupy the name that the new joint would get. It is a link, so links and
    // joints evidently share one set of names.
    append(world, new urdf::Link("lower_fixed"));
    answers.log.choices = {"Add as &Fixed child"};
    EXPECT_TRUE(move(lower, stand));
    // The new joint is appended, so it is found behind cal as the last child of stand.
    auto* joint = dynamic_cast<urdf::Joint*>(stand->child(stand->childCount() - 1));
    ASSERT_TRUE(joint);
    // The name was taken, so the world gave the joint a free one.
    EXPECT_EQ(joint->name(), "lower_fixed_2");
    EXPECT_EQ(joint->jointType(), urdf::JointType::Fixed);
    EXPECT_EQ(lower->parent(), joint);
    // The link takes over the frame of the target instead of keeping its old world pose, and no
    // retain reply is scripted.
    EXPECT_TRUE(samePose(at(stand), at(lower)));
    // The joint has to be in the tree before the link can move below it, hence the order of the
    // nested steps. A single undo takes both back.
    EXPECT_EQ(lastStep(), "Move Elements [Drop Link onto Link [Add URDF Element, Move URDF Element]]");
    stack().undo();
    EXPECT_EQ(lower->parent(), j2);
    EXPECT_EQ(childNames(stand), "cal");
}

TEST_F(MoveTest, disableCollisionsListsTheDroppedLinkOnceAndMovesNothing)
{
    const std::string steps[] = {"Move Elements [Drop Link onto Link [Set disabled collisions]]",
                                 // Already listed: nothing to record.
                                 "Move Elements [Drop Link onto Link]"};
    for (const std::string& step : steps) {
        // Scripted anew in each pass, as each pass opens a dialog of its own.
        answers.log.choices = {"&Disable collisions"};
        EXPECT_TRUE(move(lower, stand));
        EXPECT_EQ(stand->disabledCollisions(), std::vector<urdf::Link*>{lower});
        EXPECT_EQ(lower->parent(), j2);
        EXPECT_EQ(lastStep(), step);
    }
    // The first undo takes back only the second, empty step, so lower is still listed. The list
    // empties with the next undo.
    stack().undo();
    EXPECT_EQ(stand->disabledCollisions(), std::vector<urdf::Link*>{lower});
    stack().undo();
    EXPECT_TRUE(stand->disabledCollisions().empty());
}

TEST_F(MoveTest, mergeMovesEveryBodyBelowTheLinkAndRemovesTheRest)
{
    // Puts a second body two levels below lower, so that the merge has to collect bodies from the
    // whole subtree and not just from the dropped link.
    auto* j3 = new urdf::Joint("j3");
    auto* tip = add<urdf::Link>(j3, "tip");
    urdf::Body* tipBody = addBody(tip);
    append(lower, j3);
    stack().clear();
    const Eigen::Isometry3d collision = at(lowerCollision);
    const Eigen::Isometry3d tipPose = at(tipBody);
    answers.log.choices = {"&Merge"};
    answers.log.retainReplies = {Asker::Answer::Yes, Asker::Answer::Yes};

    EXPECT_TRUE(move(lower, stand));
    // One question for the link dialog and one retain question for each of the two bodies.
    EXPECT_EQ(answers.log.questions.size(), 3);
    EXPECT_EQ(childNames(stand), "<unnamed>,<unnamed>,cal");
    EXPECT_TRUE(samePose(collision, at(lowerCollision)));
    EXPECT_TRUE(samePose(tipPose, at(tipBody)));
    EXPECT_EQ(j2->childCount(), 0u);
    EXPECT_EQ(stack().count(), 1);
    // The bodies leave before the removal step. In the reverse order they would go out of the tree
    // together with lower.
    EXPECT_EQ(lastStep(), "Move Elements [Drop Link onto Link [Move Body to Link [Move Body, Move URDF Element], "
                          "Move Body to Link [Move Body, Move URDF Element], Remove URDF Elements [Remove URDF "
                          "Element]]]");

    stack().undo();
    EXPECT_EQ(lower->parent(), j2);
    EXPECT_EQ(lowerCollision->parent(), lower);
    EXPECT_EQ(tipBody->parent(), tip);
    EXPECT_TRUE(samePose(collision, at(lowerCollision)));
}

TEST_F(MoveTest, replaceSwapsTheLinksAndSurvivesUndoRedoAndClearing)
{
    SignalLog log(*document);
    answers.log.choices = {"&Replace"};
    EXPECT_TRUE(move(lower, stand));
    // Taken out and put back, not removed and copied.
    EXPECT_EQ(lastStep(),
              "Move Elements [Drop Link onto Link [Remove URDF Element, Move URDF Element, Add URDF Element]]");
    const auto swapped = [&] {
        EXPECT_EQ(childNames(world), "base,lower");
        EXPECT_EQ(stand->parent(), j2);
        EXPECT_EQ(childNames(stand), "cal");
    };
    const auto restored = [&] {
        EXPECT_EQ(childNames(world), "base,stand");
        EXPECT_EQ(lower->parent(), j2);
        EXPECT_EQ(childNames(j2), "lower");
    };
    swapped();
    // The replaced link is back in the tree, so it is announced as added too.
    const auto entries = log.take();
    EXPECT_NE(std::find(entries.begin(), entries.end(), "added:stand"), entries.end());
    // Each cycle passes the links back and forth between the tree and the undo step, which would
    // bring out a link that is deleted or inserted twice.
    for (int cycle = 0; cycle < 3; ++cycle) {
        stack().undo();
        restored();
        stack().redo();
        swapped();
    }
    // Clears the stack while the replace is undone. The discarded step must not take stand with
    // it, since stand is in the tree again; the checks that follow read both links and the
    // measurement below stand.
    stack().undo();
    stack().clear();
    restored();
    EXPECT_EQ(m1->parent(), cal);
}

TEST_F(MoveTest, clearingTheStackAfterAReplaceLeavesTheTreeTheOnlyOwner)
{
    answers.log.choices = {"&Replace"};
    EXPECT_TRUE(move(lower, stand));
    // The opposite case to the test above: the step is discarded while the replace is in force,
    // with stand now below j2.
    stack().clear();
    EXPECT_EQ(stand->parent(), j2);
    // Now below base, stand cannot replace base.
    answers.log.choices = {"&Replace"};
    // The scripted button is not among those offered for an ancestor, and the move comes back as
    // false.
    EXPECT_FALSE(move(stand, base));
    EXPECT_EQ(offered(), "&Merge|Add as &Fixed child|&Disable collisions|Cancel");
    // Destroys the tree within the test, so that a link with a second owner would show up here.
    document.reset();
}

TEST_F(MoveTest, aLinkGoesToTheRootOnlyWhenItLosesNoLocationOrTheUserAgrees)
{
    // Already at the root: only re-ordered.
    EXPECT_TRUE(move(stand, world, 0));
    EXPECT_EQ(childNames(world), "stand,base");
    // At the world origin below a joint.
    auto* zero = appendJoint(stand, "zero");
    auto* k = append(zero, new urdf::Link("k"));
    EXPECT_TRUE(move(k, world));
    EXPECT_EQ(k->parent(), world);
    EXPECT_EQ(asked(), "");

    const std::string clearing = "Clearing Transformation: The link you have moved will be placed at the root of the "
                                 "world. This means it can no longer have a location. Would you like to continue?";
    // The default reply is No, which cancels the move altogether: it returns false and lower stays
    // below j2.
    EXPECT_FALSE(move(lower, world));
    EXPECT_EQ(asked(), clearing);
    EXPECT_EQ(lower->parent(), j2);
    answers.log.reply = true;
    EXPECT_TRUE(move(lower, world, 1));
    EXPECT_EQ(world->child(1), lower);
    // After a Yes the link sits at the identity, as a link directly below the world has no joint
    // that could place it.
    EXPECT_TRUE(samePose(Eigen::Isometry3d::Identity(), at(lower)));
}

} // namespace
} // namespace editor::testing
