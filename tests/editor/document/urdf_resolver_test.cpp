/*
 * Checks which elements may be dropped onto which, and what a drop through moveElements asks,
 * moves and records as undo steps. The fixture scripts the answers to dialogs and logs the
 * questions, so a test sets its replies, moves elements and then compares the questions, the tree
 * and the text of the last step. Pair checks run first, then the move with its pose question, and
 * the question about leaving groups comes after a move that went through. A spy resolver shows
 * what is handed over for each drop.
 */
#include "move_fixture.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"

#include <set>

namespace editor::testing {
namespace {

const std::string retainTitle = "Retain Global Transform: ";

// Records what the resolver list hands it and moves nothing.
class SpyResolver : public MoveResolver
{
public:
    void setDocument(Document* document) override { document_ = document; }
    // Appends instead of overwriting, so a test sees how often the call came as well as its
    // values.
    void setRow(int row) override { rows.push_back(row); }
    void setRetainAll(bool retainAll) override { retainAlls.push_back(retainAll); }
    bool canMove(urdf::Element*, urdf::Element*) const override { return true; }
    bool removeFromGroups(urdf::Element*, urdf::Element*) override { return true; }

    // Kept so that a test can see the pointer being set on adding and cleared when the document
    // goes.
    Document* document_ = nullptr;
    std::vector<int> rows;
    std::vector<bool> retainAlls;
};

TEST(UrdfResolverTableTest, onlyTheEightPairsOfExactKindsCanMove)
{
    rw::test::qtApplication();
    // One detached element of every kind, by name.
    const auto make = [](const std::string& kind) -> std::unique_ptr<urdf::Element> {
        if (kind == "world")
            return std::make_unique<urdf::World>("w");
        if (kind == "link")
            return std::make_unique<urdf::Link>("l");
        if (kind == "joint")
            return std::make_unique<urdf::Joint>("j");
        if (kind == "body")
            return std::make_unique<urdf::Body>(
                urdf::Body::Visual, std::make_unique<rm::Body>(std::make_unique<rm::Box>(Eigen::Vector3d(1, 1, 1)),
                                                               Eigen::Isometry3d::Identity()));
        if (kind == "group")
            return std::make_unique<urdf::Group>("g");
        if (kind == "presetGroup")
            return std::make_unique<urdf::PresetGroup>("p");
        if (kind == "groupState")
            return std::make_unique<urdf::GroupState>("s");
        if (kind == "mimic")
            return std::make_unique<urdf::Mimic>();
        if (kind == "measurement")
            return std::make_unique<urdf::Measurement>("m");
        // Any name not matched above, in practice "calibration", ends here, so a new entry in
        // kinds needs its own branch before this line.
        return std::make_unique<urdf::Calibration>("c");
    };
    const std::vector<std::string> kinds = {"world",       "link",       "joint", "body",        "group",
                                            "presetGroup", "groupState", "mimic", "measurement", "calibration"};
    // Written as moved kind, then target kind. Group onto world is listed but presetGroup onto
    // world is not: kinds must match exactly.
    const std::set<std::string> movable = {"link>joint",
                                           "joint>link",
                                           "link>link",
                                           "body>link",
                                           "link>world",
                                           "group>world",
                                           "measurement>calibration",
                                           "calibration>link"};

    UrdfResolver resolver;
    std::set<std::string> found;
    for (const std::string& movedKind : kinds) {
        for (const std::string& targetKind : kinds) {
            // Both elements are made afresh for each of the 100 pairs and live until the call has
            // returned, so link onto link is tested with two separate links.
            if (resolver.canMove(make(movedKind).get(), make(targetKind).get()))
                found.insert(movedKind + ">" + targetKind);
        }
    }
    // Comparing whole sets catches a pair that is wrongly accepted as well as one that is missing.
    EXPECT_EQ(found, movable);

    // Never onto itself, although link onto link has a handler.
    urdf::Link link("l");
    EXPECT_FALSE(resolver.canMove(&link, &link));
    // Without a document every element stays where it is.
    urdf::Link other("o");
    EXPECT_FALSE(resolver.removeFromGroups(&link, &other));
}

TEST_F(MoveTest, anElementDroppedOntoItselfIsRefusedWithoutQuestionOrUndoStep)
{
    const int steps = stack().count();
    EXPECT_FALSE(move(upper, upper));
    // Even a list that names the element twice leaves nothing to move, and no empty macro may
    // remain on the stack.
    EXPECT_FALSE(document->moveElements({upper, upper}, upper, 0, true));
    EXPECT_FALSE(document->resolvers().canMove(upper, upper));
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(offered(), "<none>");
    EXPECT_EQ(stack().count(), steps);
    EXPECT_EQ(upper->parent(), j1);
}

TEST_F(MoveTest, refusedPairsAreSkippedWhileTheRestOfTheDropMoves)
{
    auto* group = append(world, new urdf::Group("g"));
    auto* preset = append(world, new urdf::PresetGroup("p"));
    // A preset group has no row of its own in the table; nothing goes onto a body.
    EXPECT_FALSE(document->resolvers().canMove(preset, world));
    EXPECT_FALSE(document->resolvers().canMove(upper, lowerCollision));
    EXPECT_FALSE(document->resolvers().canMove(baseVisual, j1));

    // The refused preset comes first and must not stop the group behind it. The drop counts as
    // done because one element moved, and its macro holds only that move.
    EXPECT_TRUE(document->moveElements({preset, group}, world, 0, true));
    EXPECT_EQ(world->child(0), group);
    EXPECT_EQ(preset->parent(), world);
    EXPECT_EQ(lastStep(), "Move Elements [Move URDF Element]");
    stack().undo();
    EXPECT_EQ(childNames(world), "base,stand,g,p");
}

TEST_F(MoveTest, rowAndRetainFlagAreHandedToEveryResolverPerDrop)
{
    SpyResolver spy;
    // The list gets a pointer to a local object, which here outlives the document and can still be
    // read after the reset.
    document->resolvers().add(&spy);
    const int children = static_cast<int>(world->childCount());
    auto* a = append(world, new urdf::Group("a"));
    auto* b = append(world, new urdf::Group("b"));
    auto* c = append(world, new urdf::Group("c"));
    document->moveElements({a, b, c}, world, -1, true);
    // The child count before the first of them moved, for every element.
    EXPECT_EQ(spy.rows, (std::vector<int>{children + 3, children + 3, children + 3}));
    // The flag comes once per drop, the row once per element. It is the opposite of the last
    // argument: asking the user means not retaining everything from the start.
    EXPECT_EQ(spy.retainAlls, std::vector<bool>{false});
    // Row -1 became 5, the count with base and stand. Moving a, b and c to the end in turn gives
    // b,c,a, then c,a,b, then a,b,c, so the dropped elements keep their order.
    EXPECT_EQ(childNames(world), "base,stand,a,b,c");

    document->moveElements({upper}, stand, 1, false);
    EXPECT_EQ(spy.rows.back(), 1);
    EXPECT_EQ(spy.retainAlls.back(), true);
    EXPECT_EQ(spy.document_, document.get());
    document.reset();
    EXPECT_EQ(spy.document_, nullptr);
    EXPECT_EQ(resolver.document(), nullptr);
}

TEST_F(MoveTest, yesToAllKeepsTheWorldPosesOfTheRestOfTheDropAndTheNextDropAsksAgain)
{
    const Eigen::Isometry3d first = at(baseVisual);
    const Eigen::Isometry3d second = at(baseVisual2);
    // A single reply is scripted for two bodies; the second has to follow it without another
    // question.
    answers.log.retainReplies = {Asker::Answer::YesToAll};

    EXPECT_TRUE(document->moveElements({baseVisual, baseVisual2}, lower, -1, true));
    EXPECT_EQ(asked(), retainTitle + "Would you like to retain the global position of this item?");
    EXPECT_TRUE(samePose(first, at(baseVisual)));
    EXPECT_TRUE(samePose(second, at(baseVisual2)));
    EXPECT_EQ(lastStep(), "Move Elements [Move Body to Link [Move Body, Move URDF Element], "
                          "Move Body to Link [Move Body, Move URDF Element]]");

    answers.log.questions.clear();
    EXPECT_TRUE(move(baseVisual, stand));
    // The log was emptied before this drop, so the one question shows that the earlier answer for
    // all did not carry over.
    EXPECT_EQ(answers.log.questions.size(), 1);
    // No (the scripted default) keeps the origin: the body jumps with its new link.
    EXPECT_EQ(stand->child(0), baseVisual);
}

TEST_F(MoveTest, withoutAskingEveryMovedElementKeepsItsWorldPose)
{
    const Eigen::Isometry3d body = at(baseVisual);
    const Eigen::Isometry3d link = at(lower);
    EXPECT_TRUE(document->moveElements({baseVisual}, stand, -1, false));
    // j1 holds upper already.
    EXPECT_FALSE(document->moveElements({lower}, j1, -1, false));
    // A joint that already has a link refuses another, so the link needs an empty joint to move
    // to.
    auto* free = appendJoint(stand, "free");
    EXPECT_TRUE(document->moveElements({lower}, free, -1, false));
    EXPECT_EQ(asked(), "");
    EXPECT_TRUE(samePose(body, at(baseVisual)));
    EXPECT_TRUE(samePose(link, at(lower)));
}

// Sets up three overlapping groups, so that moving an element can take it out of two groups, one
// or none. The tree owns the groups, and the stack is cleared so that the tests see only their own
// steps.
class GroupLeaveTest : public MoveTest
{
protected:
    GroupLeaveTest()
    {
        a = new urdf::Group("A");
        b = new urdf::Group("B");
        covering = new urdf::Group("Covering");
        append(world, a)->setElements({j1, j2, lower});
        append(world, b)->setElements({j2});
        // Covers base (the root of its joints), j1 and upper.
        append(world, covering)->setElements({j1});
        stack().clear();
    }

    static std::string memberNames(const urdf::Group* group)
    {
        std::string text;
        for (const urdf::Element* member : group->elements())
            text += (text.empty() ? "" : ",") + member->name();
        return text;
    }

    urdf::Group* a = nullptr;
    urdf::Group* b = nullptr;
    urdf::Group* covering = nullptr;
};

TEST_F(GroupLeaveTest, leavingTwoGroupsAsksInThePluralAndYesTakesTheSubtreeOutOfBoth)
{
    answers.log.replies = {true};
    EXPECT_TRUE(move(j2, stand, -1, false));
    EXPECT_EQ(asked(), "Moving out of group: The item you are moving is in the groups A, B. Remove it from groups?");
    // lower hangs below j2 and leaves with it, so A keeps only j1 and B ends up empty. Covering
    // does not list j2 and is not named in the question.
    EXPECT_EQ(memberNames(a), "j1");
    EXPECT_EQ(memberNames(b), "");
    // The group changes follow the move inside the same outer macro, one for each group, so the
    // single undo below restores the parent and the members of both.
    EXPECT_EQ(lastStep(), "Move Elements [Move Joint to Link [Set Joint Origin, Move URDF Element], "
                          "Remove item from groups [Change elements in group, Change elements in group]]");

    stack().undo();
    EXPECT_EQ(j2->parent(), upper);
    EXPECT_EQ(memberNames(b), "j2");
    EXPECT_EQ(a->elements().size(), 3u);
}

TEST_F(GroupLeaveTest, noLeavesTheGroupsAndTheMoveStaysDone)
{
    auto* free = appendJoint(stand, "free");
    answers.log.replies = {false};
    EXPECT_TRUE(move(lower, free, -1, false));
    // B lists j2 above lower but not lower itself, so only A is named and the question is in the
    // singular.
    EXPECT_EQ(asked(), "Moving out of group: The item you are moving is in the group A. Remove it from group?");
    EXPECT_EQ(lower->parent(), free);
    EXPECT_EQ(a->elements().size(), 3u);
}

TEST_F(GroupLeaveTest, noQuestionWhenAGroupCoversTheTargetOrListsOnlyAnAncestor)
{
    // A and Covering list j1 and both cover base.
    EXPECT_TRUE(move(j1, base, 0, false));
    EXPECT_EQ(base->child(0), j1);
    // upper belongs to A and Covering only through j1 above it.
    auto* spare = appendJoint(stand, "spare");
    // Being listed is what counts: a group that reaches the moved element only through an ancestor
    // has no entry to remove.
    EXPECT_TRUE(move(upper, spare, -1, false));
    EXPECT_EQ(asked(), "");
    EXPECT_EQ(upper->parent(), spare);
}

TEST_F(GroupLeaveTest, aRefusedMoveAsksNoGroupQuestion)
{
    // Cancel in the link dialog (the scripted default).
    EXPECT_FALSE(move(lower, stand));
    // A lists lower, so a completed move would have led to the group question. The link dialog
    // being the only one logged shows that a cancelled move ends before it.
    EXPECT_EQ(asked(), "Drop Link onto Link: How would you like to combine these links?");
    EXPECT_EQ(lower->parent(), j2);
}

} // namespace
} // namespace editor::testing
