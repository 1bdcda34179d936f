// The document's robot state across edits that change which joints the robot model holds, or
// their types: every joint keeps its value by joint, whatever its variable index becomes, and undo
// and redo give back the pose as it was.

#include "document_fixture.h"

#include "actions/current_document.h"
#include "actions/element_clipboard.h"
#include "actions/link_collapsing.h"
#include "actions/restructuring.h"
#include "document/undo_macro.h"
#include "cell/mimic.h"
#include "cell/preset.h"
#include "cell/tree_queries.h"

#include "rm/model/joint.h"
#include "rm/model/state.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace editor::testing {
namespace {

using Pose = std::map<std::string, double>;

// world - base -j1- upper -j2- fore -j3 (prismatic)- slide -j4 (continuous)- wrist -jt (fixed)- tool
//              \-j5- side -j6 (2 * j5)- finger
// standing at j1 0.7, j2 -1.1, j3 25 mm, j4 7 rad (beyond a turn) and j5 0.4.
class PosedArm
{
public:
    // Builds the tree first, hands it to the document, and only then sets the joint values, since
    // they go into the document's state and not into the project. The pose is read back into start
    // at the end, so it already holds the value that j6 gets from its mimic.
    PosedArm()
    {
        rw::test::qtApplication();
        auto project = emptyProject();
        urdf::World* w = project->world();
        base = add<urdf::Link>(w, "base");
        baseBody = addBody(base);
        j1 = addJoint(base, "j1", urdf::JointType::Revolute);
        upper = add<urdf::Link>(j1, "upper");
        j2 = addJoint(upper, "j2", urdf::JointType::Revolute);
        fore = add<urdf::Link>(j2, "fore");
        j3 = addJoint(fore, "j3", urdf::JointType::Prismatic);
        // The first two numbers are the lower and upper limit. They leave room for the 25 set
        // below and for the -40 a later test jogs to.
        j3->setLimits({-100.0, 100.0, 50.0, 1});
        auto* slide = add<urdf::Link>(j3, "slide");
        j4 = addJoint(slide, "j4", urdf::JointType::Revolute);
        // A continuous joint may stand beyond a full turn, which the 7 rad below rely on. The cast
        // to a reference throws if the model joint is not a revolute one.
        dynamic_cast<rm::RevoluteJoint&>(*j4->modelJoint()).setContinuous(true);
        wrist = add<urdf::Link>(j4, "wrist");
        jt = addJoint(wrist, "jt");
        // The range 0.2 to 1.0 leaves out zero on purpose of the case that makes this joint
        // revolute: it must then start at 0.2. While the joint is fixed it has no value in the
        // pose.
        jt->setLimits({0.2, 1.0, 1.0, 2});
        tool = add<urdf::Link>(jt, "tool");
        j5 = addJoint(base, "j5", urdf::JointType::Revolute);
        side = add<urdf::Link>(j5, "side");
        sideBody = addBody(side);
        j6 = addJoint(side, "j6", urdf::JointType::Revolute);
        add<urdf::Link>(j6, "finger");
        mimic = add<urdf::Mimic>(j6);
        // The expression's a stands for j5, so j6 follows at 2 * 0.4 = 0.8.
        mimic->setVariables({{j5, "a"}});
        mimic->setExpression("2*a");
        w->updateMimics();
        document = std::make_unique<Document>(std::move(project));
        world = document->project()->world();
        // The cut, paste, duplicate, collapse and merge actions take no document as argument, so
        // the arm's document has to be the current one before a case runs them.
        setCurrentDocument(document.get());
        // The clipboard is shared by all arms of the process, so it is emptied here and again in
        // the destructor to keep one case's elements out of the next.
        elementClipboard().clear();

        // Works on a copy and installs it in one go. The loop leaves out j6, because its value
        // comes from the mimic.
        rm::State state = document->state();
        for (const auto& [joint, value] :
             std::vector<std::pair<urdf::Joint*, double>>{{j1, 0.7}, {j2, -1.1}, {j3, 25.0}, {j4, 7.0}, {j5, 0.4}})
            state.setJointPositions(joint->modelJoint(), Eigen::VectorXd::Constant(1, value));
        document->setState(state);
        start = pose();
    }
    // This body runs before the members are destroyed, so the current document is reset while the
    // document still exists and does not dangle afterwards.
    ~PosedArm()
    {
        setCurrentDocument(nullptr);
        elementClipboard().clear();
    }

    QUndoStack& stack() { return *document->undoStack(); }
    void select(const QList<tamsor::ProjectItem*>& items) { document->viewState().setSelection(items); }

    // Every movable joint of the cell by name, as the document's state has it.
    Pose pose()
    {
        // Every reading also checks that the state reports itself current, so the check covers the
        // pose after an edit, an undo and a redo alike.
        EXPECT_TRUE(document->state().isCurrent());
        Pose values;
        for (const urdf::Joint* joint : urdf::descendantsOfType<urdf::Joint>(world)) {
            // A fixed joint has no variable and is left out. That is why a joint made fixed counts
            // as gone in the cases, just like a removed one.
            if (joint->modelJoint()->variableCount() == 1)
                values[joint->name()] = document->state().jointPositions(joint->modelJoint())[0];
        }
        return values;
    }

    std::unique_ptr<Document> document;
    urdf::World* world = nullptr;
    urdf::Link* base = nullptr;
    urdf::Body* baseBody = nullptr;
    urdf::Joint* j1 = nullptr;
    urdf::Link* upper = nullptr;
    urdf::Joint* j2 = nullptr;
    urdf::Link* fore = nullptr;
    urdf::Joint* j3 = nullptr;
    urdf::Joint* j4 = nullptr;
    urdf::Link* wrist = nullptr;
    urdf::Joint* jt = nullptr;
    urdf::Link* tool = nullptr;
    urdf::Joint* j5 = nullptr;
    urdf::Link* side = nullptr;
    urdf::Body* sideBody = nullptr;
    urdf::Joint* j6 = nullptr;
    urdf::Mimic* mimic = nullptr;
    Pose start;
};

// Each case runs its edit on an arm of its own and is compared three times: after the edit, after
// undoing all its steps and after redoing them. The expected pose is the start pose with the
// listed changes applied, so a joint that a case does not list must keep its value exactly.
TEST(RobotState, structuralEditsKeepEveryJointsValueAndUndoAndRedoGiveThePoseBack)
{
    struct Case
    {
        const char* edit;
        std::function<void(PosedArm&)> run;
        // What the edit changes in the pose: a new value, or none for a joint that is gone.
        std::map<std::string, std::optional<double>> changes;
    };
    // An empty optional stands for a joint that must be missing from the pose, as opposed to one
    // that must read 0.0.
    const std::optional<double> gone;
    const std::vector<Case> cases = {
        {"a revolute joint made fixed",
         [](PosedArm& t) { t.document->setJointType(t.j1, urdf::JointType::Fixed); },
         {{"j1", gone}}},
        {"a revolute joint made prismatic",
         [](PosedArm& t) { t.document->setJointType(t.j2, urdf::JointType::Prismatic); },
         {{"j2", 0.0}}},
        {"a prismatic joint made revolute",
         [](PosedArm& t) { t.document->setJointType(t.j3, urdf::JointType::Revolute); },
         {{"j3", 0.0}}},
        {"a continuous joint made fixed",
         [](PosedArm& t) { t.document->setJointType(t.j4, urdf::JointType::Fixed); },
         {{"j4", gone}}},
        {"a fixed joint made revolute starts at the limit nearest zero",
         [](PosedArm& t) { t.document->setJointType(t.jt, urdf::JointType::Revolute); },
         {{"jt", 0.2}}},
        {"a joint given the type it has",
         [](PosedArm& t) { t.document->setJointType(t.j1, urdf::JointType::Revolute); },
         {}},
        {"a fixed joint made revolute again starts afresh",
         [](PosedArm& t) {
             // The first step drops the 0.7 and the second does not bring it back: j1 starts at 0.
             // Only undoing both steps returns it to 0.7.
             t.document->setJointType(t.j1, urdf::JointType::Fixed);
             t.document->setJointType(t.j1, urdf::JointType::Revolute);
         },
         {{"j1", 0.0}}},
        {"the mimicked joint made prismatic",
         [](PosedArm& t) { t.document->setJointType(t.j5, urdf::JointType::Prismatic); },
         {{"j5", 0.0}, {"j6", 0.0}}},
        {"two joints made prismatic in one step, the mimicked one second",
         [](PosedArm& t) {
             // Groups both type changes into one undo step. With j5 at 0 the mimic gives j6 2 * 0
             // = 0.
             UndoMacro macro(t.stack(), "both");
             t.document->setJointType(t.j1, urdf::JointType::Prismatic);
             t.document->setJointType(t.j5, urdf::JointType::Prismatic);
         },
         {{"j1", 0.0}, {"j5", 0.0}, {"j6", 0.0}}},
        {"limits that clamp a joint, then a joint before it made fixed",
         [](PosedArm& t) {
             // The new upper limit takes j5 from 0.4 to 0.3, so j6 follows to 0.6. Fixing j1 then
             // takes a variable out ahead of j5, and the clamped value has to stay with its joint.
             t.document->setJointLimits(t.j5, {-0.3, 0.3, 1.0, 2});
             t.document->setJointType(t.j1, urdf::JointType::Fixed);
         },
         {{"j5", 0.3}, {"j6", 0.6}, {"j1", gone}}},
        {"a joint removed with the joints below it",
         [](PosedArm& t) { t.document->removeElement(t.j2); },
         {{"j2", gone}, {"j3", gone}, {"j4", gone}}},
        {"a link removed with the joints below it",
         [](PosedArm& t) { t.document->removeElement(t.fore); },
         {{"j3", gone}, {"j4", gone}}},
        {"a joint added within its limits",
         [](PosedArm& t) {
             // addElement takes a pointer to the base type, so type and limits are set through a
             // second, plain pointer before the joint is handed over. Zero lies outside 0.5 to
             // 1.0, so the joint starts at 0.5.
             std::unique_ptr<urdf::Element> joint = std::make_unique<urdf::Joint>("extra");
             auto* added = static_cast<urdf::Joint*>(joint.get());
             added->setType(urdf::JointType::Revolute);
             added->setLimits({0.5, 1.0, 1.0, 2});
             t.document->addElement(joint, t.tool, -1);
         },
         {{"extra", 0.5}}},
        {"a joint renamed",
         [](PosedArm& t) { t.document->renameElement(t.j2, "elbow"); },
         {{"j2", gone}, {"elbow", -1.1}}},
        {"a joint moved under another link", [](PosedArm& t) { t.document->moveElement(t.j3, t.side, -1); }, {}},
        {"joints cut and pasted elsewhere",
         [](PosedArm& t) {
             // Pasted joints start afresh: j3 and j4 come back at 0, not at 25 and 7. Undoing the
             // paste and the cut must still return the old values.
             t.select({t.j3});
             cutElements();
             t.select({t.side});
             pasteElements();
         },
         {{"j3", 0.0}, {"j4", 0.0}}},
        {"a joint with a mimic below it duplicated",
         [](PosedArm& t) {
             // The originals keep 0.4 and 0.8. The 0.0 expected for j6_2 also shows that the
             // copied mimic does not follow the original j5, which would give 0.8.
             t.select({t.j5});
             duplicateElements();
         },
         {{"j5_2", 0.0}, {"j6_2", 0.0}}},
        {"a preset with a joint inserted",
         [](PosedArm& t) {
             // The preset is local and is destroyed when the edit returns, so the undo and redo
             // that follow have to do without it.
             urdf::Preset preset("kit");
             auto* presetBase = add<urdf::Link>(preset.world.get(), "kit_base");
             add<urdf::Link>(addJoint(presetBase, "kit_j", urdf::JointType::Revolute), "kit_tip");
             t.document->loadPreset(preset, t.world, Eigen::Isometry3d::Identity());
         },
         {{"kit_j", 0.0}}},
        {"links collapsed into one",
         [](PosedArm& t) {
             // The joints below upper disappear with the collapse, while j1 above it keeps its
             // 0.7.
             t.select({t.upper});
             collapseLinks(false);
         },
         {{"j2", gone}, {"j3", gone}, {"j4", gone}}},
        {"bodies of two links merged",
         [](PosedArm& t) {
             t.select({t.sideBody, t.baseBody});
             mergeBodies();
         },
         {}},
        {"the mimic's expression changed",
         [](PosedArm& t) { t.document->setMimicExpression(t.mimic, "3*a"); },
         {{"j6", 3 * 0.4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        // A fresh arm for each case, so that neither the pose nor the undo stack carries over.
        PosedArm t;
        const Pose& start = t.start;
        ASSERT_EQ(start, (Pose{{"j1", 0.7}, {"j2", -1.1}, {"j3", 25.0}, {"j4", 7.0}, {"j5", 0.4}, {"j6", 0.8}}));
        // Cases push different numbers of steps, so the number is measured and not assumed.
        const int before = t.stack().index();
        c.run(t);
        const int steps = t.stack().index() - before;
        // Without a step the undo and redo checks below would prove nothing. Even giving a joint
        // the type it has must push one.
        ASSERT_GT(steps, 0);
        // A rename shows both branches: j2 is erased and elbow is entered with -1.1. The maps are
        // compared with exact doubles, which is why the 3*a case expects 3 * 0.4 and not 1.2, a
        // slightly different double.
        Pose expected = start;
        for (const auto& [name, value] : c.changes) {
            if (value)
                expected[name] = *value;
            else
                expected.erase(name);
        }
        EXPECT_EQ(t.pose(), expected) << "after the edit";
        for (int i = 0; i < steps; ++i)
            t.stack().undo();
        EXPECT_EQ(t.pose(), start) << "after undo";
        for (int i = 0; i < steps; ++i)
            t.stack().redo();
        EXPECT_EQ(t.pose(), expected) << "after redo";
    }
}

// Undo gives back what the edit took, not what was jogged since: a joint moved after the edit keeps
// where it was moved to, and a joint that an undo brought back and that was moved then comes back
// from the next redo and undo where it was moved to.
TEST(RobotState, undoGivesBackWhatTheEditTookAndKeepsLaterJogs)
{
    PosedArm t;
    // Sets one joint through a copy of the state. This pushes no undo step, so the next undo takes
    // back the edit before the jog and not the jog itself.
    const auto jog = [&t](urdf::Joint* joint, double value) {
        rm::State state = t.document->state();
        state.setJointPositions(joint->modelJoint(), Eigen::VectorXd::Constant(1, value));
        t.document->setState(state);
    };
    // Fixing j1 takes its 0.7, and the undo returns just that. The 0.5 given to j2 in between
    // stays.
    t.document->setJointType(t.j1, urdf::JointType::Fixed);
    jog(t.j2, 0.5);
    t.stack().undo();
    Pose expected = t.start;
    expected["j2"] = 0.5;
    EXPECT_EQ(t.pose(), expected);

    // Removing fore takes j3 at 25 and j4 at 7. After the undo j3 is jogged to -40, so the redo
    // has to take the values anew: putting back those of the first removal would return j3 to 25.
    t.document->removeElement(t.fore);
    t.stack().undo();
    jog(t.j3, -40.0);
    t.stack().redo();
    t.stack().undo();
    expected["j3"] = -40.0;
    EXPECT_EQ(t.pose(), expected);
}

// A jump through several steps at once (the undo history view) lands on the pose of that step, and
// a new edit over undone steps leaves the steps before it as they were.
TEST(RobotState, jumpsThroughTheHistoryAndNewEditsOverUndoneStepsKeepThePose)
{
    PosedArm t;
    t.document->removeElement(t.j2);
    t.document->setJointType(t.j1, urdf::JointType::Fixed);
    t.document->setJointType(t.j5, urdf::JointType::Prismatic);
    // The first step took j2, j3 and j4, the second made j1 fixed, and the third put j5 to 0 and
    // with it j6.
    const Pose last{{"j5", 0.0}, {"j6", 0.0}};
    EXPECT_EQ(t.pose(), last);
    // Index 0 undoes all three steps in one call and index 3 redoes them, with no pose checked in
    // between.
    t.stack().setIndex(0);
    EXPECT_EQ(t.pose(), t.start);
    t.stack().setIndex(3);
    EXPECT_EQ(t.pose(), last);
    // At index 1 only the removal is in effect, so j1 and j5 have their start values again.
    t.stack().setIndex(1);
    EXPECT_EQ(t.pose(), (Pose{{"j1", 0.7}, {"j5", 0.4}, {"j6", 0.8}}));

    // Pushing at index 1 deletes the two undone steps, so the stack holds the removal and the
    // rename: two in all.
    t.document->renameElement(t.j1, "first");
    ASSERT_EQ(t.stack().count(), 2);
    EXPECT_EQ(t.pose(), (Pose{{"first", 0.7}, {"j5", 0.4}, {"j6", 0.8}}));
    t.stack().undo();
    t.stack().undo();
    EXPECT_EQ(t.pose(), t.start);
    // Clearing drops the steps without undoing them, so the pose must not move. The step pushed
    // afterwards must undo as usual.
    t.stack().clear();
    EXPECT_EQ(t.pose(), t.start);
    t.document->setJointType(t.j1, urdf::JointType::Fixed);
    t.stack().undo();
    EXPECT_EQ(t.pose(), t.start);
}

} // namespace
} // namespace editor::testing
