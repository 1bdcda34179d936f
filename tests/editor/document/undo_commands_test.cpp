/*
 * Runs the document's undo commands through push, undo and redo and compares the element tree, the
 * values or the recorded signals after the steps. The fixture supplies a small model, and the
 * constructor below adds a link with three joints whose order shows where rows end up. Commands go
 * onto the document's stack, which keeps them until they are cleared or displaced, so elements and
 * shapes taken out of the model have to survive inside them. Several tests depend on this: they
 * compare addresses, count live elements or push after an undo. Others check which edits merge
 * into one step and which signals a step sends.
 */
#include "document_fixture.h"

#include "document/edit_run_step.h"
#include "document/toggle_command.h"
#include "document/undo_macro.h"
#include "models/bodies_model.h"

#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"

#include "rm/geometry/mesh.h"
#include "rm/model/state.h"

#include <QSignalSpy>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <sstream>

namespace editor::testing {
namespace {

using Log = std::vector<std::string>;

// An empty list gives an empty vector, which the first test uses to push an add that has nothing
// to insert.
std::vector<std::unique_ptr<urdf::Element>> newLinks(std::initializer_list<const char*> names)
{
    std::vector<std::unique_ptr<urdf::Element>> links;
    for (const char* name : names)
        links.push_back(std::make_unique<urdf::Link>(name));
    return links;
}

class UndoCommandsTest : public DocumentTest
{
protected:
    // Clearing the stack at the end leaves stand in the tree but drops the command that added it,
    // so a test that undoes its own steps cannot take stand away as well.
    UndoCommandsTest()
    {
        // A second top-level link with three children for row arithmetic.
        stand = new urdf::Link("stand");
        for (const char* name : {"a", "b", "c"})
            addJoint(stand, name);
        addUndoably(world, 1, stand);
        stack().clear();
    }

    urdf::Link* stand = nullptr;
};

TEST_F(UndoCommandsTest, addingAndRemovingRestoresRowsAndOwnership)
{
    // An add without elements must leave the three rows as they are.
    push(new AddElements(document.get(), stand, 1, newLinks({})));
    EXPECT_EQ(childNames(stand), "a,b,c");

    std::vector<std::unique_ptr<urdf::Element>> joints;
    joints.push_back(std::make_unique<urdf::Joint>("x"));
    joints.push_back(std::make_unique<urdf::Joint>("y"));
    // Both joints go in from row 1 in their given order, so a stays in front and b and c slide
    // from rows 1 and 2 to rows 3 and 4.
    push(new AddElements(document.get(), stand, 1, std::move(joints)));
    EXPECT_EQ(childNames(stand), "a,x,y,b,c");
    stack().undo();
    EXPECT_EQ(childNames(stand), "a,b,c");
    // Pushing now deletes the undone command with the two joints it holds.
    push(new RemoveElements(document.get(), stand, 1, 2));
    EXPECT_EQ(childNames(stand), "a");
    stack().undo();
    EXPECT_EQ(childNames(stand), "a,b,c");
    stack().redo();
    EXPECT_EQ(childNames(stand), "a");
    EXPECT_EQ(stand->world(), world);
}

// The elements that the random run makes, by address, while they live; a
// destructor that finds its element gone counts a second destruction.
struct LiveElements
{
    // Keyed by address, so an entry has to leave as its element is destroyed: the allocator may
    // hand the same address to a later element.
    std::set<const urdf::Element*> live;
    int destroyedTwice = 0;
};

// One function-local record is shared by all Counted types. It outlasts a single test, which is
// why the random run resets it before making its first element.
LiveElements& liveElements()
{
    static LiveElements elements;
    return elements;
}

// Wraps a concrete element kind and registers it under its base address, the same pointer type
// that a walk over the tree yields. Elements the fixture makes are plain ones and so stay out of
// the counts.
template <typename Kind>
class Counted final : public Kind
{
public:
    explicit Counted(std::string name) : Kind(std::move(name)) { liveElements().live.insert(this); }
    ~Counted() override
    {
        // Erase returns how many entries it removed, so 0 means this address had already been
        // signed off.
        if (liveElements().live.erase(this) == 0)
            ++liveElements().destroyedTwice;
    }
};

// Counts the tree's elements that are also registered. The fixture's links and joints are in the
// tree too but are filtered out, which makes the result comparable with the size of the live set.
std::size_t countedInTree(const urdf::Element* root)
{
    const std::vector<urdf::Element*> elements = urdf::descendantElements(root);
    return static_cast<std::size_t>(std::count_if(
        elements.begin(), elements.end(), [](const urdf::Element* e) { return liveElements().live.count(e) != 0; }));
}

TEST_F(UndoCommandsTest, anyOrderOfPushUndoRedoAndClearOwnsEachElementOnce)
{
    // Every element is owned by the tree or by one command: once the stack is
    // cleared only the tree's remain, and once the document goes none does.
    liveElements() = {};
    // A fixed seed with plain modulo, rather than a library distribution, repeats the same
    // sequence of operations on every run, so a failing round number can be reproduced.
    std::mt19937 engine(23);
    for (int round = 0; round < 200; ++round) {
        // Each operation gets about a fifth of the rounds. Clearing is thinned out further by one
        // in eight, about 5 times in 200 rounds, so that long histories can build up in between.
        switch (engine() % 5) {
        case 0: {
            std::vector<std::unique_ptr<urdf::Element>> joints;
            std::string number = std::to_string(round);
            auto joint = std::make_unique<Counted<urdf::Joint>>(std::string("j").append(number));
            // The joint carries a link, so one add or removal has to transfer a subtree of two
            // counted elements and not just its top.
            joint->addChild(std::make_unique<Counted<urdf::Link>>(std::string("l").append(number)));
            joints.push_back(std::move(joint));
            // The extra 1 allows the row behind the last child and keeps the modulo valid for an
            // empty link: with 3 children the row is 0 to 3.
            push(new AddElements(document.get(), stand, static_cast<int>(engine() % (stand->childCount() + 1)),
                                 std::move(joints)));
            break;
        }
        case 1:
            // Without a child there is no row to draw, and the modulo below would divide by zero.
            if (stand->childCount() > 0) {
                const int row = static_cast<int>(engine() % stand->childCount());
                // The range stays inside the children: with 5 children and row 3 the remainder is
                // 0 or 1, so the count is 1 or 2. The cast keeps the subtraction unsigned like
                // childCount.
                const int count =
                    1 + static_cast<int>(engine() % (stand->childCount() - static_cast<std::size_t>(row)));
                push(new RemoveElements(document.get(), stand, row, count));
            }
            break;
        case 2:
            // Qt ignores an undo at the bottom of the stack and a redo at its top, so neither case
            // needs a check first.
            stack().undo();
            break;
        case 3:
            stack().redo();
            break;
        case 4:
            if (engine() % 8 == 0) {
                // Deleting the commands destroys the elements they held, removed ones as well as
                // undone additions. A larger live set than the tree's count would mean a command
                // let go of an element without destroying it.
                stack().clear();
                EXPECT_EQ(liveElements().live.size(), countedInTree(world)) << "round " << round;
            }
            break;
        }
    }
    // Guards the check after the reset: had nothing been alive here, an empty set would prove
    // nothing.
    EXPECT_GT(liveElements().live.size(), 0u);
    // From here on the fixture's raw element pointers dangle, so the remaining checks read only
    // the counters.
    document.reset();
    EXPECT_TRUE(liveElements().live.empty()) << liveElements().live.size() << " elements leaked";
    EXPECT_EQ(liveElements().destroyedTwice, 0);
}

TEST_F(UndoCommandsTest, movesAlternateBetweenTwoPlaces)
{
    struct Case
    {
        const char* name;
        std::function<urdf::Element*()> element;
        std::function<urdf::Element*()> target;
        // Counted in the child list as it stands before the element is taken out. For a at row 0,
        // target row 2 means in front of c and gives b,a,c; for b at row 1, row 2 is the gap just
        // behind it and changes nothing.
        int row;
        std::string standAfter;
    };
    const std::vector<Case> cases = {
        {"third child to the top", [&] { return stand->child(2); }, [&] { return stand; }, 0, "c,a,b"},
        {"first child down", [&] { return stand->child(0); }, [&] { return stand; }, 2, "b,a,c"},
        {"onto its own place", [&] { return stand->child(1); }, [&] { return stand; }, 1, "a,b,c"},
        {"just behind itself", [&] { return stand->child(1); }, [&] { return stand; }, 2, "a,b,c"},
        {"first child to another link", [&] { return stand->child(0); }, [&] { return base; }, -1, "b,c"},
        {"past the end", [&] { return stand->child(0); }, [&] { return stand; }, 99, "b,c,a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        push(new MoveElement(document.get(), c.element(), c.target(), c.row));
        EXPECT_EQ(childNames(stand), c.standAfter);
        stack().undo();
        EXPECT_EQ(childNames(stand), "a,b,c");
        stack().redo();
        EXPECT_EQ(childNames(stand), c.standAfter);
        // The second undo starts the next case from a,b,c again and shows that a redone move can
        // be reversed as well.
        stack().undo();
        EXPECT_EQ(childNames(stand), "a,b,c");
    }
    // A row past the end also works under another parent: base already has three children, so 99
    // lands a at row 3.
    push(new MoveElement(document.get(), stand->child(0), base, 99));
    EXPECT_EQ(base->children().size(), 4u);
    EXPECT_EQ(itemName(base->child(3)), "a");
}

// Every value command: redo shows the new value, undo the old one, and each
// step reports the element changed.
TEST_F(UndoCommandsTest, valueCommandsSwapTheirValue)
{
    auto* group = new urdf::Group("arm");
    auto* mimicJoint = new urdf::Joint("follower");
    addUndoably(world, 2, group);
    // Set directly while the joint is still outside the document, so it is part of the setup and
    // not a step of its own.
    mimicJoint->setType(urdf::JointType::Revolute);
    auto* mimic = mimicJoint->addChild(std::make_unique<urdf::Mimic>());
    addUndoably(lower, 1, mimicJoint);
    stack().clear();
    struct Case
    {
        const char* name;
        std::function<QUndoCommand*()> command;
        std::function<std::string()> read;
        std::string before;
        std::string after;
        // The name or names expected behind "changed:" in the first log entry. Renaming reports
        // the new name, since the entry is written after the push, and disabling a collision
        // reports both links in one entry.
        std::string reported;
    };
    // Eigen pads the coefficients of a row to the widest one, which is why the body colour 0.5 0.5
    // 0.5 1 is expected with three spaces before its last number.
    auto vec = [](const auto& v) {
        std::ostringstream out;
        out << v.transpose();
        return out.str();
    };
    urdf::JointLimits limits;
    limits.lower = -1;
    limits.upper = 2;
    const std::vector<Case> cases = {
        {"joint axis", [&] { return new SetJointAxis(document.get(), j1, Eigen::Vector3d::UnitY()); },
         [&] { return vec(j1->axis()); }, "0 0 1", "0 1 0", "j1"},
        {"joint limits", [&] { return new SetJointLimits(document.get(), j1, limits); },
         [&] { return std::to_string(j1->limits().upper); }, std::to_string(j1->limits().upper), "2.000000", "j1"},
        {"joint origin",
         [&] { return new SetJointOrigin(document.get(), j2, Eigen::Isometry3d(Eigen::Translation3d(0, 0, 5))); },
         [&] { return vec(j2->origin().translation()); }, "0 0 0", "0 0 5", "j2"},
        {"joint type", [&] { return new SetJointType(document.get(), j2, urdf::JointType::Prismatic); },
         [&] { return std::to_string(j2->jointType()); }, "2", "4", "j2"},
        {"name", [&] { return new RenameElement(document.get(), lower, "hand"); }, [&] { return lower->name(); },
         "lower", "hand", "hand"},
        {"body colour",
         [&] {
             return new SetBodyMaterial(document.get(), baseVisual, {true, {1, 0, 0, 1}});
         },
         [&] { return std::to_string(baseVisual->hasColor()) + " " + vec(baseVisual->color()); }, "0 0.5 0.5 0.5   1",
         "1 1 0 0 1", "<unnamed>"},
        {"body origin",
         [&] {
             return new SetBodyTransform(document.get(), baseVisual, Eigen::Isometry3d(Eigen::Translation3d(7, 0, 0)));
         },
         [&] { return vec(baseVisual->origin().translation()); }, "0 0 0", "7 0 0", "<unnamed>"},
        {"body kind", [&] { return new SetBodyType(document.get(), baseVisual, urdf::Body::Collision); },
         [&] {
             // Reads the kind together with the model link's collision list, because changing the
             // kind must also move the body between the link's lists: the count goes from 0 to 1.
             return std::to_string(baseVisual->kind()) + "/" + std::to_string(base->modelLink()->collisions.size());
         },
         "1/0", "2/1", "<unnamed>"},
        {"disabled collisions", [&] { return new SetLinkDisabledCollisions(document.get(), base, {lower}); },
         [&] { return std::to_string(base->isCollisionDisabled(lower)); }, "0", "1", "lower,base"},
        {"group members",
         [&] {
             return new SetGroupElements(document.get(), group, {j1, j2});
         },
         [&] { return std::to_string(group->elements().size()); }, "0", "2", "arm"},
        {"mimic expression", [&] { return new SetMimicExpression(document.get(), mimic, "1.5"); },
         [&] { return mimic->expression(); }, "0.0", "1.5", "Mimic"},
        {"mimic variables",
         [&] {
             return new SetMimicVariables(document.get(), mimic, {{j1, "a"}});
         },
         [&] { return std::to_string(mimic->variables().size()); }, "0", "1", "Mimic"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.read(), c.before);
        // Created anew for each case, so the entries come from this case's four steps alone.
        SignalLog log(*document);
        push(c.command());
        EXPECT_EQ(c.read(), c.after);
        stack().undo();
        EXPECT_EQ(c.read(), c.before);
        stack().redo();
        EXPECT_EQ(c.read(), c.after);
        // Leaves the old value in place, which later cases rely on: several share baseVisual or j2
        // and expect the initial model in their own first read.
        stack().undo();
        const Log entries = log.take();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.front(), "changed:" + c.reported);
        // Push, undo, redo and undo make four reports. The prefix test skips the other kinds of
        // entry that a step also logs.
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [](const std::string& e) { return e.rfind("changed:", 0) == 0; }),
                  4);
    }
}

// Limits that leave the joint outside bring it to the nearest one, in the same step; undoing the
// change gives back the position it took, but not over a position the joint was jogged to since.
// Limits that no position meets (a minimum above the maximum) move nothing.
TEST_F(UndoCommandsTest, jointLimitsKeepTheJointInsideAndTheirUndoGivesThePositionBack)
{
    const auto at = [&] { return document->state().jointPositions(j1->modelJoint())[0]; };
    // Changes the state directly and not through a command, so a jog adds no undo step and the
    // next undo still concerns the limits.
    const auto jog = [&](double value) {
        rm::State state = document->state();
        state.setJointPositions(j1->modelJoint(), Eigen::VectorXd::Constant(1, value));
        document->setState(state);
    };
    // Starts from the joint's present limits, so only the two bounds differ in the command.
    const auto limited = [&](double lower, double upper) {
        urdf::JointLimits limits = j1->limits();
        limits.lower = lower;
        limits.upper = upper;
        return new SetJointLimits(document.get(), j1, limits);
    };
    jog(1.0);
    // Attached after the first jog, so the count covers only the push: changed limits and the
    // position they force must share one announcement.
    QSignalSpy stateChanges(document.get(), &Document::stateChanged);
    push(limited(-0.5, 0.5));
    EXPECT_EQ(at(), 0.5);
    EXPECT_EQ(stateChanges.count(), 1) << "announced with the step";
    stack().undo();
    EXPECT_EQ(at(), 1.0);
    stack().redo();
    EXPECT_EQ(at(), 0.5);
    jog(0.2);
    // The command had moved the joint to 0.5. It now stands at 0.2, so the undo restores the
    // limits but leaves the position alone.
    stack().undo();
    EXPECT_EQ(at(), 0.2) << "the jog since the change stays";

    // Starting at 0.2, the first range pulls the joint to 0.1 and the second to 0.05. Each step
    // remembers the position it replaced, so two undos go back through 0.1 to 0.2.
    push(limited(-0.1, 0.1));
    EXPECT_EQ(at(), 0.1);
    push(limited(-0.3, 0.05));
    EXPECT_EQ(at(), 0.05);
    stack().undo();
    stack().undo();
    EXPECT_EQ(at(), 0.2) << "step by step back";

    push(limited(3.0, 2.0));
    EXPECT_EQ(at(), 0.2) << "inverted limits move nothing";
    stack().undo();
    EXPECT_EQ(at(), 0.2);
}

TEST_F(UndoCommandsTest, bodyShapeOwnershipFollowsTheSwap)
{
    // Shapes are compared by address: undo and redo must hand back the same objects, which means
    // the command keeps whichever shape is not in the body.
    const rm::Shape* first = baseVisual->shape();
    auto sphere = std::make_unique<rm::Sphere>(3.0);
    const rm::Shape* second = sphere.get();
    push(new SetBodyShape(document.get(), baseVisual, std::move(sphere)));
    EXPECT_EQ(baseVisual->shape(), second);
    stack().undo();
    EXPECT_EQ(baseVisual->shape(), first);
    stack().redo();
    EXPECT_EQ(baseVisual->shape(), second);
    // A null shape is accepted, and the body keeps its item in the world model even without one.
    push(new SetBodyShape(document.get(), baseVisual, nullptr));
    EXPECT_EQ(baseVisual->shape(), nullptr);
    EXPECT_EQ(itemName(document->worldModel()->element(document->worldModel()->indexOf(baseVisual))), "<unnamed>");
}

TEST_F(UndoCommandsTest, meshFilesAreNumberedAgainBeforeAMacroOfShapeEditsIsAnnounced)
{
    std::vector<urdf::Body*> bodies;
    for (int i = 0; i < 3; ++i) {
        bodies.push_back(addBody(upper));
        bodies.back()->setShape(std::make_unique<rm::Mesh>());
    }
    // Gives one entry per body, in order. A body whose shape is not a mesh, or is missing, shows
    // as "-", since the cast yields null for both.
    const auto stems = [&] {
        std::string text;
        for (const urdf::Body* body : bodies) {
            const auto* mesh = dynamic_cast<const rm::Mesh*>(body->shape());
            text += text.empty() ? "" : ",";
            text += mesh ? std::filesystem::path(mesh->filename()).stem().string() : std::string("-");
        }
        return text;
    };
    ASSERT_EQ(stems(), "upper_1,upper_2,upper_3");

    std::vector<std::string> announced;
    // Takes the names at the moment of the signal, so numbers corrected only after the
    // announcement would show up here as stale ones.
    QObject::connect(document.get(), &Document::itemsChanged, document.get(), [&] { announced.push_back(stems()); });
    {
        // The braces end the macro before the check. Both edits then arrive as one announcement,
        // and because a box takes no number the new mesh becomes upper_1 and the third body moves
        // up to upper_2.
        UndoMacro macro(stack(), "Set Shape Type");
        document->setBodyShape(bodies[0], std::make_unique<rm::Box>(Eigen::Vector3d(1, 1, 1)));
        document->setBodyShape(bodies[1], std::make_unique<rm::Mesh>());
    }
    EXPECT_EQ(announced, std::vector<std::string>{"-,upper_1,upper_2"});
    stack().undo();
    EXPECT_EQ(stems(), "upper_1,upper_2,upper_3");
    EXPECT_EQ(announced.back(), "upper_1,upper_2,upper_3");
}

TEST_F(UndoCommandsTest, groupStateValuesMergeIntoOneStep)
{
    auto* group = addUndoably(world, 2, new urdf::Group("arm"));
    auto* state = addUndoably(group, 0, new urdf::GroupState("home"));
    push(new SetGroupElements(document.get(), group, {j1, j2}));
    // Taken after the setup steps, so the count below concerns only the value commands.
    const int steps = stack().count();

    push(new SetGroupStateValue(document.get(), state, j1, 0.5, true));
    push(new SetGroupStateValue(document.get(), state, j1, 0.7, true));
    push(new SetGroupStateValue(document.get(), state, j2, 0.1, true));
    // Three pushes leave two steps: the two values for j1 merge, while j2 is another joint and
    // starts its own.
    EXPECT_EQ(stack().count(), steps + 2);
    EXPECT_EQ(state->value(j1), 0.7);
    stack().undo();
    EXPECT_EQ(state->values().count(j2), 0u);
    stack().undo();
    // One undo passes over both 0.7 and 0.5 and removes the entry, because j1 had no value before
    // the first edit.
    EXPECT_EQ(state->values().count(j1), 0u);

    // A clearing change, not merged because another command lies between.
    push(new SetGroupStateValue(document.get(), state, j1, 0.4, true));
    push(new RenameElement(document.get(), base, "plinth"));
    // With false as last argument the command drops the joint's entry instead of storing a value,
    // and its undo has to bring back both the entry and 0.4.
    push(new SetGroupStateValue(document.get(), state, j1, 0.0, false));
    EXPECT_EQ(state->values().count(j1), 0u);
    stack().undo();
    EXPECT_EQ(state->value(j1), 0.4);
    EXPECT_EQ(state->values().count(j1), 1u);
}

// A run of one field's edits is one step: undo goes back to before the first edit, redo to the
// last. Another run, other elements, another frame or run 0 make a step of their own.
TEST_F(UndoCommandsTest, editRunStepsOfOneRunMergeIntoOneStep)
{
    const auto origin = [](double x) { return Eigen::Isometry3d(Eigen::Translation3d(x, 0, 0)); };
    // Pushes one edit holding a transform command for each body. The run number, the body
    // addresses and the frame are what decide whether it merges with the step before.
    const auto step = [&](std::uint64_t run, std::vector<urdf::Body*> bodies, double x, int frame = 0) {
        auto edit = std::make_unique<EditRunStep>(QStringLiteral("Transform Bodies"), run,
                                                  std::vector<const void*>(bodies.begin(), bodies.end()), frame);
        for (urdf::Body* body : bodies)
            edit->add(std::make_unique<SetBodyTransform>(document.get(), body, origin(x)));
        push(edit.release());
    };
    // A copy, as the body's own origin changes with the pushes that follow.
    const Eigen::Isometry3d before = lowerCollision->origin();
    const int steps = stack().count();
    QSignalSpy announced(document.get(), &Document::itemsChanged);
    for (double x : {2.0, 27.0, 275.0})
        step(7, {lowerCollision}, x);
    EXPECT_EQ(stack().count(), steps + 1);
    EXPECT_EQ(announced.count(), 3) << "every edit of the run is shown";
    EXPECT_TRUE(lowerCollision->origin().isApprox(origin(275)));
    stack().undo();
    EXPECT_TRUE(lowerCollision->origin().isApprox(before));
    stack().redo();
    EXPECT_TRUE(lowerCollision->origin().isApprox(origin(275)));

    step(8, {lowerCollision}, 1);                // another run
    step(8, {lowerCollision, baseVisual}, 2);    // other elements
    step(8, {lowerCollision, baseVisual}, 3, 1); // another frame
    step(0, {lowerCollision}, 4);                // no run: a drag
    step(0, {lowerCollision}, 5);
    // The merged run counts as one and the five edits above add one each. The last two show that
    // equal run numbers do not merge when they are 0.
    EXPECT_EQ(stack().count(), steps + 6);
    // The current x is 5, so each undo uncovers the edit before it, down to 275, the final value
    // of the merged run.
    for (double x : {4.0, 3.0, 2.0, 1.0, 275.0}) {
        stack().undo();
        EXPECT_TRUE(lowerCollision->origin().isApprox(origin(x))) << x;
    }
}

TEST_F(UndoCommandsTest, modelPropertiesReportTheGroupsTheyBind)
{
    // Only robot is named by the properties below; loose is there to show that a group they don't
    // name goes unreported.
    for (const char* name : {"robot", "loose"})
        addUndoably(world, 2, new urdf::Group(name));
    // Edited as a copy, so the model still holds the old properties when the command is pushed.
    tamsor::ModelProperties properties = document->project()->model()->properties;
    properties.robots.emplace_back();
    properties.robots.back().manipulatorGroup = "robot";
    SignalLog log(*document);
    push(new SetModelProperties(document.get(), properties));
    EXPECT_EQ(document->project()->model()->properties.robots.size(), 1u);
    stack().undo();
    EXPECT_TRUE(document->project()->model()->properties.robots.empty());
    // Undo reports robot as well, although the restored properties name no group: a step has to
    // cover the groups bound before it and those bound after it.
    EXPECT_EQ(log.take(), (Log{"changed:robot", "haveChanged", "state", "modified", "changed:robot", "haveChanged",
                               "state", "modified"}));
}

TEST_F(UndoCommandsTest, modelRecordCommandsSwapWithoutReports)
{
    urdf::PreviewImage image = urdf::PreviewImage::Constant(2, 3, 0xff0000ffu);
    push(new SetModelPreviewImage(document.get(), image));
    EXPECT_EQ(document->project()->model()->preview, image);
    stack().undo();
    EXPECT_EQ(document->project()->model()->preview.size(), 0);

    // Starts after the preview image commands, so only the validator steps are logged. Neither
    // direction yields a "changed:" entry.
    SignalLog log(*document);
    std::vector<urdf::StateValidator> validators(1);
    validators.front().name = "never";
    validators.front().expression = "0";
    push(new SetStateValidators(document.get(), std::move(validators)));
    ASSERT_EQ(world->stateValidators.size(), 1u);
    EXPECT_EQ(world->stateValidators.front().name, "never");
    stack().undo();
    EXPECT_TRUE(world->stateValidators.empty());
    EXPECT_EQ(log.take(), (Log{"state", "modified", "state", "modified"}));
}

TEST_F(UndoCommandsTest, commandTextsAndMergeIds)
{
    // These commands are temporaries that are not pushed, so their text and id have to be ready
    // once they are constructed.
    EXPECT_EQ(RenameElement(document.get(), base, "x").text(), "Rename Element");
    EXPECT_EQ(RemoveElements(document.get(), world, 0, 0).text(), "Remove URDF Element");
    EXPECT_EQ(MoveElement(document.get(), base, world, 0).text(), "Move URDF Element");
    EXPECT_EQ(SetBodyShape(document.get(), baseVisual, nullptr).text(), "Change Body Shape");
    // In Qt an id of -1 means that a command does not merge. Any other id makes the stack offer a
    // new command to the top one if their ids are equal.
    EXPECT_EQ(SetJointAxis(document.get(), j1, Eigen::Vector3d::UnitZ()).id(), -1);
    EXPECT_EQ(SetGroupStateValue(document.get(), nullptr, j1, 0, true).id(), 69);
}

TEST_F(UndoCommandsTest, toggleCommandSwapsAMemberInsideAMacro)
{
    auto* calibration = new urdf::Calibration("calibration");
    auto* measurement = calibration->addChild(std::make_unique<urdf::Measurement>("m1"));
    addUndoably(upper, 0, calibration);
    const Eigen::Isometry3d moved(Eigen::Translation3d(0, 40, 0));

    SignalLog log(*document);
    // The macro joins a move and a member swap into one step, so a single undo must reverse both
    // the parent and the pose.
    stack().beginMacro("move calibration");
    push(new MoveElement(document.get(), calibration, lower, 0));
    push(new ToggleCommand<urdf::Measurement, Eigen::Isometry3d>(document.get(), measurement, &urdf::Measurement::pose,
                                                                 moved));
    stack().endMacro();
    EXPECT_TRUE(measurement->pose.isApprox(moved));
    EXPECT_EQ(calibration->parent(), lower);
    stack().undo();
    EXPECT_TRUE(measurement->pose.isApprox(Eigen::Isometry3d::Identity()));
    EXPECT_EQ(calibration->parent(), upper);
    stack().redo();
    EXPECT_TRUE(measurement->pose.isApprox(moved));
    const Log step = {"moved:calibration", "changed:m1", "haveChanged", "state", "modified"};
    Log expected;
    // Three rounds stand for the macro itself, its undo and its redo. The entries keep their order
    // in the undo as well, although Qt undoes the commands of a macro from last to first.
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), step.begin(), step.end());
    EXPECT_EQ(log.take(), expected);
    using RadiusToggle = ToggleCommand<urdf::Measurement, double>;
    // The same template works for a member of another type. It carries no text of its own and does
    // not merge.
    const RadiusToggle radius(document.get(), measurement, &urdf::Measurement::radius, 1.0);
    EXPECT_TRUE(radius.text().isEmpty());
    EXPECT_EQ(radius.id(), -1);
}

} // namespace
} // namespace editor::testing
