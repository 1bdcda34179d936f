/*
 * Checks what a Document tells its listeners and what it keeps in step with an edit: its display
 * name, saving, the robot state, the view state and the order of its signals. Most tests push
 * commands on the fixture's undo stack and compare the SignalLog with the exact list expected.
 * Reports of single items are collected during a step or macro and announced as one batch when the
 * stack's index changes. View state of removed elements is purged between the removal signal and
 * the state signal, so listeners of the first can still read it.
 */
#include "document_fixture.h"

#include "document/resolver_list.h"
#include "models/bodies_model.h"
#include "cell/project_serialiser.h"

#include "rm/model/state.h"

#include <stdexcept>

namespace editor::testing {
namespace {

using Log = std::vector<std::string>;

// Serialiser without any storage: loading gives null, and saving either remembers the project or
// throws, as chosen in the constructor.
class NamedSerialiser : public urdf::ProjectSerialiser
{
public:
    explicit NamedSerialiser(std::string name, bool fail = false) : name_(std::move(name)), fail_(fail) {}
    std::unique_ptr<urdf::Model> loadModel() override { return nullptr; }
    std::unique_ptr<urdf::World> loadWorld() override { return nullptr; }
    std::string name() const override { return name_; }
    const char* typeName() const override { return "Test Cell"; }
    void save(urdf::Project& project) override
    {
        // Throws before saved is set, so a failed save leaves it as it was. The text ends in a
        // two-byte UTF-8 character, which shows whether the document decodes it as UTF-8.
        if (fail_)
            throw std::runtime_error("Disk full: \xc3\xa4");
        saved = &project;
    }
    // Only compared with the document's project, not owned.
    urdf::Project* saved = nullptr;

private:
    std::string name_;
    bool fail_;
};

TEST_F(DocumentTest, aNewDocumentIsUnsavedAndHasNoViewState)
{
    EXPECT_EQ(document->displayName(), "Unsaved");
    EXPECT_EQ(document->serialiser(), nullptr);
    EXPECT_TRUE(document->viewState().selectedItems().isEmpty());
    EXPECT_EQ(document->viewState().currentElement(), nullptr);
    EXPECT_TRUE(document->viewState().meshSelection().empty());
    EXPECT_TRUE(document->viewState().isVisible(base));
    EXPECT_FALSE(document->viewState().isExpanded(base));
    EXPECT_EQ(document->viewState().currentType, 0);
    // The cast picks QObject's parent(), which an item model's own parent(index) would hide.
    EXPECT_EQ(static_cast<QObject*>(document->worldModel())->parent(), document.get());
    EXPECT_EQ(document->undoStack()->parent(), document.get());
    EXPECT_EQ(document->bodiesModel()->world(), world);
}

// Setting the same serialiser again is announced as well: the signal does not depend on the name
// having changed. A null serialiser brings back "Unsaved".
TEST_F(DocumentTest, setSerialiserAnnouncesTheDisplayNameEveryTime)
{
    SignalLog log(*document);
    auto serialiser = std::make_shared<NamedSerialiser>("Werkzelle \xc3\xbc");
    document->setSerialiser(serialiser);
    EXPECT_EQ(document->displayName(), QString::fromUtf8("Werkzelle \xc3\xbc"));
    document->setSerialiser(serialiser);
    EXPECT_EQ(log.take(), (Log{"displayName", "displayName"}));
    document->setSerialiser(nullptr);
    EXPECT_EQ(document->displayName(), "Unsaved");
    EXPECT_EQ(log.take(), Log{"displayName"});
}

// Saving through another serialiser does not make it the document's own and emits none of the
// logged signals, whether it succeeds or fails.
TEST_F(DocumentTest, saveHandsBackTheSerialisersErrorText)
{
    auto stored = std::make_shared<NamedSerialiser>("stored");
    document->setSerialiser(stored);
    SignalLog log(*document);

    // Starts with a recognisable text, because a successful save must leave the argument alone and
    // not clear it.
    QString error = "untouched";
    auto good = std::make_shared<NamedSerialiser>("good");
    EXPECT_TRUE(document->save(good, error));
    EXPECT_EQ(good->saved, document->project());
    EXPECT_EQ(error, "untouched");

    EXPECT_FALSE(document->save(std::make_shared<NamedSerialiser>("bad", true), error));
    EXPECT_EQ(error, QString::fromUtf8("Disk full: \xc3\xa4"));
    EXPECT_EQ(document->serialiser(), stored);
    EXPECT_TRUE(log.take().empty());
}

TEST_F(DocumentTest, setStateInstallsACopyWithoutModifyingTheCell)
{
    // Kept only to compare addresses. setState installs another object, so a reference taken from
    // state() earlier does not show the new values.
    const rm::State* before = &document->state();
    rm::State mine = document->state();
    Eigen::VectorXd value(1);
    value << 0.5;
    mine.setJointPositions(j1->modelJoint(), value);
    SignalLog log(*document);

    document->setState(mine);
    EXPECT_NE(&document->state(), before);
    EXPECT_EQ(document->state().jointPositions(j1->modelJoint())[0], 0.5);
    // Changing the caller's state after the call must not reach the document, which holds a copy
    // and still reads 0.5.
    value << -1.0;
    mine.setJointPositions(j1->modelJoint(), value);
    EXPECT_EQ(document->state().jointPositions(j1->modelJoint())[0], 0.5);
    // Posing the robot is no edit: listeners get the state signal but not modified, and the undo
    // stack stays clean at index 0.
    EXPECT_EQ(log.take(), Log{"state"});
    EXPECT_EQ(stack().index(), 0);
    EXPECT_TRUE(stack().isClean());
}

TEST_F(DocumentTest, theRobotStateFollowsAnAddedJointBeforeTheBatchIsAnnounced)
{
    const auto before = document->state().positions.size();
    // Starts at a size that cannot occur, so the test also fails if the signal never comes.
    Eigen::Index seen = -1;
    QObject::connect(document.get(), &Document::itemsAdded, [&] { seen = document->state().positions.size(); });
    auto* joint = new urdf::Joint("j3");
    joint->setType(urdf::JointType::Revolute);
    // Row 1 puts the joint behind lower's collision body. A revolute joint has one variable, so a
    // listener of itemsAdded must already see one position more.
    addUndoably(lower, 1, joint);
    EXPECT_EQ(seen, before + 1);
}

// Removed comes first, then added, moved and changed, whatever the order of the commands, then
// haveChanged, state and modified, with the selection last. A batch without item reports, like the
// preview image, leaves out haveChanged as well.
TEST_F(DocumentTest, aBatchIsAnnouncedInItsFixedOrder)
{
    struct Case
    {
        const char* name;
        std::function<void(DocumentTest&)> step;
        Log expected;
    };
    const std::vector<Case> cases = {
        {"add then remove in one macro",
         [](DocumentTest& t) {
             // The link is added and gone again by the end of the macro, so it is announced as
             // removed only. The selection is announced after a removal even though nothing was
             // selected.
             t.stack().beginMacro("both");
             t.addUndoably(t.world, 1, new urdf::Link("extra"));
             t.push(new RemoveElements(t.document.get(), t.world, 1, 1));
             t.stack().endMacro();
         },
         {"removed:extra", "haveChanged", "state", "modified", "selection"}},
        {"rename only",
         [](DocumentTest& t) { t.push(new RenameElement(t.document.get(), t.upper, "forearm")); },
         {"changed:forearm", "haveChanged", "state", "modified"}},
        {"changed twice in one macro",
         [](DocumentTest& t) {
             // Reports of the same item are not merged: upper is listed twice, around j1. Both
             // entries read b, because names are taken when the batch is announced.
             t.stack().beginMacro("twice");
             t.push(new RenameElement(t.document.get(), t.upper, "a"));
             t.push(new SetJointAxis(t.document.get(), t.j1, Eigen::Vector3d::UnitX()));
             t.push(new RenameElement(t.document.get(), t.upper, "b"));
             t.stack().endMacro();
         },
         {"changed:b,j1,b", "haveChanged", "state", "modified"}},
        {"no item report",
         [](DocumentTest& t) { t.push(new SetModelPreviewImage(t.document.get(), urdf::PreviewImage::Zero(2, 3))); },
         {"state", "modified"}},
        {"move, change and add together",
         [](DocumentTest& t) {
             // Pushed as move, change and add, but announced as added, moved and changed.
             t.stack().beginMacro("mixed");
             t.push(new MoveElement(t.document.get(), t.baseVisual2, t.base, 0));
             t.push(new SetBodyTransform(t.document.get(), t.lowerCollision,
                                         Eigen::Isometry3d(Eigen::Translation3d(1, 0, 0))));
             t.addUndoably(t.world, 1, new urdf::Link("extra"));
             t.stack().endMacro();
         },
         {"added:extra", "moved:<unnamed>", "changed:<unnamed>", "haveChanged", "state", "modified"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DocumentTest* self = this;
        SignalLog log(*document);
        c.step(*self);
        EXPECT_EQ(log.take(), c.expected);
        // Restores the tree for the next case, whose rows assume that the world holds only base.
        // The signals of this undo go to the log of this round, which ends here.
        stack().undo();
    }
}

TEST_F(DocumentTest, removalPurgesTheSubtreeFromViewStateAfterItsListenersRan)
{
    // Everything but base lies below j1, which is removed later, so each kind of view state has an
    // entry that must go and one that must stay.
    document->viewState().setSelection({lower, base, lowerCollision, upper});
    document->viewState().setVisible(lowerCollision, false);
    document->viewState().setVisible(base, false);
    document->viewState().setExpanded(j2, true);
    document->viewState().setExpanded(base, true);
    document->viewState().setMeshSelection(
        {{lowerCollision, MeshSelection{{{1, 2, 3}}, {}}}, {baseVisual, MeshSelection{}}});

    // Both flags start at the value that fails, so a listener that is never called does not pass
    // unnoticed.
    bool seenDuringRemoval = false;
    bool seenAfterwards = true;
    // A listener of the removal can still look up selection, visibility, expansion and mesh
    // selection of the elements that are going.
    QObject::connect(document.get(), &Document::itemsRemoved, [&] {
        seenDuringRemoval = document->viewState().selectedItems().contains(lower)
                            && !document->viewState().isVisible(lowerCollision) && document->viewState().isExpanded(j2)
                            && document->viewState().meshSelection().count(lowerCollision);
    });
    // By the next signals the entries are purged: lowerCollision counts as visible again and j2 as
    // not expanded, the defaults for elements without an entry.
    QObject::connect(document.get(), &Document::stateChanged, [&] {
        seenAfterwards = document->viewState().selectedItems().contains(lower)
                         || document->viewState().selectedItems().contains(upper)
                         || !document->viewState().isVisible(lowerCollision) || document->viewState().isExpanded(j2)
                         || document->viewState().meshSelection().count(lowerCollision);
    });
    SignalLog log(*document);
    removeChild(j1);
    EXPECT_TRUE(seenDuringRemoval);
    EXPECT_FALSE(seenAfterwards);
    EXPECT_EQ(log.take(), (Log{"removed:j1", "haveChanged", "state", "modified", "selection"}));
    // What was not below the removed joint stays.
    EXPECT_EQ(document->viewState().selectedItems(), (QList<tamsor::ProjectItem*>{base}));
    EXPECT_FALSE(document->viewState().isVisible(base));
    EXPECT_TRUE(document->viewState().isExpanded(base));
    // The entry of baseVisual is left, although its mesh selection is empty.
    EXPECT_EQ(document->viewState().meshSelection().size(), 1u);
    EXPECT_EQ(document->viewState().currentElement(), base);
}

TEST_F(DocumentTest, removingTheCurrentElementMakesTheNextOneCurrent)
{
    // The first element of the selection is the current one. Removing an unselected body leaves
    // upper current. Removing upper then takes lower along, and base is the only one left.
    document->viewState().setSelection({upper, base, lower});
    removeChild(baseVisual);
    EXPECT_EQ(document->viewState().currentElement(), upper);
    push(new RemoveElements(document.get(), j1, 0, 1));
    EXPECT_EQ(document->viewState().currentElement(), base);
    EXPECT_EQ(document->viewState().selectedItems().size(), 1);
}

// The project is an item but no element, so it cannot have view state to purge, and the removal is
// still announced under its name.
TEST_F(DocumentTest, aRemovedItemThatIsNoElementIsAnnouncedAndPurgesNothing)
{
    document->viewState().setSelection({base});
    SignalLog log(*document);
    // A report without a step stays collected until the next index change.
    emit document->worldModel()->itemRemoved(document->project());
    // This command reports no item itself. It only moves the stack's index, which releases the
    // report collected above.
    push(new SetModelPreviewImage(document.get(), urdf::PreviewImage()));
    EXPECT_EQ(log.take(), (Log{"removed:cell", "haveChanged", "state", "modified", "selection"}));
    EXPECT_EQ(document->viewState().currentElement(), base);
}

// Inside a macro even a silent selection change waits, and it is then announced as an ordinary one
// at the end of the batch. Outside a step it is announced at once and keeps its silent mark.
TEST_F(DocumentTest, selectionChangesDuringAStepWaitForItsEnd)
{
    SignalLog log(*document);
    stack().beginMacro("select inside");
    push(new RenameElement(document.get(), upper, "forearm"));
    document->viewState().setSelectionSilently({upper});
    EXPECT_TRUE(log.take().empty());
    stack().endMacro();
    EXPECT_EQ(log.take(), (Log{"changed:forearm", "haveChanged", "state", "modified", "selection"}));

    document->viewState().setSelectionSilently({base});
    EXPECT_EQ(log.take(), Log{"selection:silent"});
}

TEST_F(DocumentTest, aSelectionChangedByAListenerIsAnnouncedOnceMore)
{
    // While the batch is announced the in-operation flag holds changes back;
    // they must not be lost.
    int reselect = 1;
    // A rename alone announces no selection, so the entry expected below comes from this listener.
    // The counter lets it reselect once, so later batches are not disturbed.
    QObject::connect(document.get(), &Document::modified, [&] {
        if (reselect-- > 0)
            document->viewState().setSelection({lower});
    });
    SignalLog log(*document);
    push(new RenameElement(document.get(), upper, "forearm"));
    EXPECT_EQ(log.take(), (Log{"changed:forearm", "haveChanged", "state", "modified", "selection"}));
    EXPECT_EQ(document->viewState().currentElement(), lower);

    // A listener of the announced selection change reselects: one more, no loop.
    int again = 1;
    QObject::connect(&document->viewState(), &ViewState::selectionChanged, [&] {
        if (again-- > 0)
            document->viewState().setSelection({base});
    });
    // The removal announces the selection by itself. The listener above answers by selecting base,
    // which gives the second entry, and its used-up counter ends it there.
    removeChild(baseVisual);
    EXPECT_EQ(log.take(), (Log{"removed:<unnamed>", "haveChanged", "state", "modified", "selection", "selection"}));
    EXPECT_EQ(document->viewState().currentElement(), base);
}

// The check goes upwards from the item: a listed ancestor affects it, a sibling or an element
// below it does not. An ancestor and the item listed together still give a single call.
TEST(CallIfAffected, callsOnceWhenTheItemOrAnAncestorIsListed)
{
    urdf::testing::SmallArm arm;
    auto* item = add<urdf::Link>(addJoint(arm.lower, "j3"), "tip");
    auto* sibling = add<urdf::Link>(addJoint(arm.lower, "j4"), "sibling");
    auto* below = addJoint(item, "j5");
    struct Case
    {
        const char* name;
        QList<tamsor::ProjectItem*> items;
        int calls;
    };
    const std::vector<Case> cases = {
        {"the item itself", {item}, 1},
        {"the link above it", {arm.lower}, 1},
        {"an ancestor and the item", {arm.j2, item}, 1},
        {"the world", {&arm.world}, 1},
        {"a sibling", {sibling}, 0},
        {"an element below it", {below}, 0},
        {"nothing", {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int calls = 0;
        callIfAffected(
            item, [&] { ++calls; }, c.items);
        EXPECT_EQ(calls, c.calls);
    }
}

TEST(DocumentLifetime, destroyingTheDocumentFreesElementsHeldByCommands)
{
    rw::test::qtApplication();
    auto project = emptyProject();
    auto* link = add<urdf::Link>(project->world(), "base");
    addBody(link);
    auto document = std::make_unique<Document>(std::move(project));
    std::vector<std::unique_ptr<urdf::Element>> elements;
    elements.push_back(std::make_unique<urdf::Link>("added"));
    // The new link goes to row 1, behind base, so the removal of row 0 below takes base with its
    // body.
    document->undoStack()->push(new AddElements(document.get(), document->project()->world(), 1, std::move(elements)));
    document->undoStack()->push(new RemoveElements(document.get(), document->project()->world(), 0, 1));
    document->undoStack()->undo();
    document->undoStack()->undo();
    // One command holds its added link, none the removed one; then a command
    // holding a removed subtree is left at the top of the stack.
    document->undoStack()->redo();
    document->undoStack()->redo();
    int announced = 0;
    QObject::connect(document.get(), &Document::modified, [&] { ++announced; });
    // The stack still reports its clearing while it is destroyed, after the
    // project has gone; the document must not be listening by then.
    QObject observer;
    int clearedOnTeardown = 0;
    // The observer is the receiver, not the document, so this connection lasts while the document
    // is torn down. It proves that the stack did report, which gives the zero count of modified
    // its meaning.
    QObject::connect(document->undoStack(), &QUndoStack::indexChanged, &observer, [&] { ++clearedOnTeardown; });
    document.reset();
    EXPECT_EQ(clearedOnTeardown, 1);
    EXPECT_EQ(announced, 0);
}

} // namespace
} // namespace editor::testing
