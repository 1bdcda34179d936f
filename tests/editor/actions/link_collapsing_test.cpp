/*
 * Checks two ways of thinning out the cell tree: collapsing links, which brings the bodies below a
 * link up into it and drops the joints and links between, and removing branches that hold no body.
 * The plain collapse keeps the bodies apart, while the merging one also joins their meshes into a
 * single body. The tests select elements in the current document, call the action and compare tree
 * text, uuids or mesh bounds from before and after, often with an undo to check reversal. Small
 * hand-built cells cover the rules, and a Panda robot gives a larger case.
 */
#include "editor/actions/restructuring_fixture.h"

#include "rm/geometry/mesh_test_helpers.h"

#include "actions/link_collapsing.h"

#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"

#include "rm/geometry/shapes.h"
#include "rm/model/state.h"

#include <algorithm>
#include <iterator>
#include <set>

namespace editor::testing {
namespace {

// Returned as a sorted set, so snapshots from before and after a removal can be subtracted from
// each other.
std::set<std::string> uuidsBelow(const urdf::Element* element)
{
    std::set<std::string> uuids;
    for (const urdf::Element* below : urdf::descendantsOfType<urdf::Element>(element))
        uuids.insert(boost::uuids::to_string(below->uuid()));
    return uuids;
}

// The world box of every mesh body below the element, at the document's state.
Eigen::AlignedBox3d worldMeshBounds(const urdf::Element* element, const rm::State& state)
{
    // Starts empty and stays empty when no body below the element has a mesh.
    Eigen::AlignedBox3d bounds;
    for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(element)) {
        const rm::Mesh* mesh = meshOf(body);
        if (!mesh)
            continue;
        // Takes a vertex through the body's origin and then through the link's world transform.
        // The cast relies on a mesh body being a direct child of a link.
        const Eigen::Isometry3d place =
            static_cast<const urdf::Link*>(body->parent())->transform(state) * body->origin();
        for (const auto& subMesh : mesh->subMeshes) {
            for (Eigen::Index i = 0; i < subMesh->vertices.cols(); ++i)
                bounds.extend(place * subMesh->vertices.col(i));
        }
    }
    return bounds;
}

class LinkCollapsingTest : public CurrentDocumentTest
{
protected:
    // Both joints and two of the bodies get different offsets and turns, so a skipped or swapped
    // factor shows up in the resulting origins.
    LinkCollapsingTest()
    {
        j1->setOrigin(pose(0, 0, 100, 0.3));
        j2->setOrigin(pose(50, 0, 0));
        baseVisual->setOrigin(pose(5, 0, 0));
        lowerCollision->setOrigin(pose(1, 2, 3, 0.2));
        // Joint values do not count: the bodies land where they are at zero.
        rm::State state = document->state();
        state.setJointPositions(j1->modelJoint(), Eigen::VectorXd::Constant(1, 0.5));
        document->setState(state);
    }
};

TEST_F(LinkCollapsingTest, bodiesComeUpWithTheirUuidsPlacedWithTheJointsAtZero)
{
    // Hangs on a link that is about to go, to show that elements other than bodies are dropped
    // with it.
    auto* calibration = add<urdf::Calibration>(upper, "calibration");
    add<urdf::Measurement>(calibration, "measurement");
    const std::string before = treeText(world);
    // The order is the expected row order after the collapse: base's own bodies first, then the
    // one from below.
    const std::vector<urdf::Body*> originals{baseVisual, baseVisual2, lowerCollision};

    // lower is inside base's subtree, so the two selected links make a single collapse into base
    // and one undo step.
    select({base, lower});
    collapseSelectedLinks();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Collapse Links");
    EXPECT_EQ(base->parent(), world);
    EXPECT_EQ(base->name(), "base");

    // Bodies already in base keep their origins. The last one chains j1, j2 and the body's own
    // origin: about (48.1, 17.0, 103), with a turn of 0.3 + 0.2 = 0.5 about z.
    const std::vector<Eigen::Isometry3d> origins{pose(5, 0, 0), Eigen::Isometry3d::Identity(),
                                                 pose(0, 0, 100, 0.3) * pose(50, 0, 0) * pose(1, 2, 3, 0.2)};
    ASSERT_EQ(base->childCount(), 3u);
    for (std::size_t row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const auto* body = dynamic_cast<const urdf::Body*>(base->child(row));
        ASSERT_NE(body, nullptr);
        // The bodies now in base are new objects carrying the old uuids. The originals have to
        // stay alive outside the tree, since they are still read here and come back on undo.
        EXPECT_NE(body, originals[row]);
        EXPECT_EQ(body->uuid(), originals[row]->uuid());
        EXPECT_EQ(body->kind(), originals[row]->kind());
        EXPECT_TRUE(body->origin().matrix().isApprox(origins[row].matrix(), 1e-12));
    }
    // The joints, links and the calibration below are gone from the cell.
    EXPECT_EQ(world->findItem(j1->uuid()), nullptr);
    EXPECT_EQ(world->findItem(calibration->uuid()), nullptr);

    const std::string after = treeText(world);
    stack().undo();
    EXPECT_EQ(treeText(world), before);
    // Undo brings back the original objects and not copies, so pointers taken before the collapse
    // fit the tree again.
    EXPECT_EQ(lowerCollision->parent(), lower);
    stack().redo();
    EXPECT_EQ(treeText(world), after);
}

TEST_F(LinkCollapsingTest, onlyLinksAreCollapsedAndBarePartsJustGo)
{
    urdf::Joint* side = addJoint(base, "side");
    urdf::Link* sideLink = add<urdf::Link>(side, "side_link");
    struct Case
    {
        const char* what;
        QList<tamsor::ProjectItem*> selection;
        bool onlyLinks;
    };
    // The topmost selected elements decide. j2 lies below upper and does not count, while side is
    // on another branch and j1 is above lower, so either of these joints spoils the selection.
    const std::vector<Case> cases{
        {"nothing", {}, false},
        {"a link", {upper}, true},
        {"a link and a joint below it", {upper, j2}, true},
        {"a link and a joint elsewhere", {upper, side}, false},
        {"a joint above a link", {lower, j1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.selection);
        EXPECT_EQ(selectionIsOnlyLinks(), c.onlyLinks);
    }

    // Refused: nothing happens at all.
    select({upper, side});
    collapseSelectedLinks();
    collapseLinksMerging();
    EXPECT_EQ(stack().count(), 0);

    // A link without children: one empty step.
    select({sideLink});
    collapseSelectedLinks();
    EXPECT_EQ(stack().count(), 1);
    EXPECT_EQ(sideLink->parent(), side);
    EXPECT_EQ(sideLink->childCount(), 0u);
    // A subtree without bodies goes and nothing comes up.
    add<urdf::Link>(addJoint(sideLink, "deeper"), "deeper_link");
    collapseSelectedLinks();
    EXPECT_EQ(sideLink->childCount(), 0u);
    EXPECT_EQ(urdf::findLinkByName(world, "deeper_link"), nullptr);

    // Having no current document gives the same answer as having nothing selected.
    setCurrentDocument(nullptr);
    EXPECT_FALSE(selectionIsOnlyLinks());
}

TEST_F(LinkCollapsingTest, mergingPutsOneMeshBodyBeforeThePrimitives)
{
    // One mesh on each of two links below base, of different kinds, so the merge has to reach
    // across links and across kinds.
    urdf::Body* visualMesh = addShapeBody(upper, meshFrom(rm::test::makeCube()), urdf::Body::Visual);
    urdf::Body* collisionMesh =
        addShapeBody(lower, meshFrom(rm::test::makeCube()), urdf::Body::Collision, pose(0, 0, 10));
    // Measured with j1 at 0.5, for the contrast with the zero state at the end.
    const Eigen::AlignedBox3d bounds = worldMeshBounds(base, document->state());
    const std::string before = treeText(world);

    // At zero the document state places the meshes as the collapse does.
    document->setState(rm::State(&world->robot()));
    // Has to be measured before the collapse, while the meshes still hang on their own links.
    const Eigen::AlignedBox3d atZero = worldMeshBounds(base, document->state());
    select({base});
    collapseLinksMerging();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Collapse Links");

    // The merged mesh in row 0, then three boxes: the two from base and the one from lower.
    ASSERT_EQ(base->childCount(), 4u);
    const auto* merged = static_cast<const urdf::Body*>(base->child(0));
    ASSERT_NE(meshOf(merged), nullptr);
    // Visual, although one of the two sources is a collision mesh. The result stands for neither
    // source, so it has a uuid of its own.
    EXPECT_EQ(merged->kind(), urdf::Body::Visual);
    // Two cubes of 12 triangles each.
    EXPECT_EQ(meshOf(merged)->triangleCount(), 24u);
    EXPECT_NE(merged->uuid(), visualMesh->uuid());
    EXPECT_NE(merged->uuid(), collisionMesh->uuid());
    for (std::size_t row = 1; row < 4; ++row)
        EXPECT_EQ(static_cast<const urdf::Body*>(base->child(row))->shape()->type(), rm::ShapeType::Box);
    EXPECT_TRUE(worldMeshBounds(base, document->state()).isApprox(atZero, 1e-9));
    // Gives the check above its weight: the two states really place the meshes differently, so
    // matching atZero is no accident.
    EXPECT_FALSE(atZero.isApprox(bounds, 1e-9));

    stack().undo();
    EXPECT_EQ(treeText(world), before);
}

TEST_F(CurrentDocumentTest, removeEmptyItemsTakesBranchesWithoutBodies)
{
    // A bare branch two links deep below base, and a group with a state directly below the world.
    urdf::Joint* emptyJoint = addJoint(base, "empty_joint");
    urdf::Link* emptyLink = add<urdf::Link>(emptyJoint, "empty_link");
    add<urdf::Link>(addJoint(emptyLink, "empty_below"), "empty_tip");
    auto* group = add<urdf::Group>(world, "group");
    auto* state = add<urdf::GroupState>(group, "state");
    const std::string before = treeText(world);
    // Taken once; as each case is undone, it serves as the starting point for all of them.
    const std::set<std::string> all = uuidsBelow(world);
    // An element's uuid together with those of its subtree, which is what removing that element
    // must take away.
    const auto uuidsOf = [](std::initializer_list<const urdf::Element*> elements) {
        std::set<std::string> uuids;
        for (const urdf::Element* element : elements) {
            uuids.insert(boost::uuids::to_string(element->uuid()));
            uuids.merge(uuidsBelow(element));
        }
        return uuids;
    };

    struct Case
    {
        const char* what;
        QList<tamsor::ProjectItem*> selection;
        std::set<std::string> removed;
    };
    // A link is kept when a body is found anywhere below it: upper has none of its own but stays
    // because of lowerCollision. The expected sets start at the top of each removed branch, so for
    // base that is the joint and not just the link under it.
    const std::vector<Case> cases{
        {"a link with a body keeps it and loses its bare branch", {base}, uuidsOf({emptyJoint})},
        {"a body is empty itself", {baseVisual}, uuidsOf({baseVisual})},
        {"a group goes with its states", {group}, uuidsOf({group})},
        {"a bare link goes whole", {emptyLink}, uuidsOf({emptyLink})},
        {"nothing empty", {lower, j2}, {}},
        {"the world stays, its bare branches go, its groups are not looked at", {world}, uuidsOf({emptyJoint})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.selection);
        EXPECT_TRUE(canRemoveEmptyItems());
        removeEmptyItems();
        // A step is pushed even in the case where nothing is empty.
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().text(0), "Remove Empty Items");
        EXPECT_EQ(document->project()->world(), world);
        std::set<std::string> removed;
        const std::set<std::string> left = uuidsBelow(world);
        // What was there before and is gone now; the algorithm needs sorted ranges, which the sets
        // provide.
        std::set_difference(all.begin(), all.end(), left.begin(), left.end(), std::inserter(removed, removed.end()));
        EXPECT_EQ(removed, c.removed);
        // The cases hold raw pointers into this tree, so the same elements must be back before the
        // next case starts. Clearing the stack makes count 1 and text 0 refer to that case's own
        // step.
        stack().undo();
        stack().clear();
        EXPECT_EQ(treeText(world), before);
    }
    EXPECT_EQ(state->parent(), group);

    // The project itself is not a valid choice, unlike the world in the cases above.
    select({document->project()});
    EXPECT_FALSE(canRemoveEmptyItems());
    select({base});
    setCurrentDocument(nullptr);
    EXPECT_FALSE(canRemoveEmptyItems());
}

TEST(RemoveEmptyItems, aWorldWithoutAnyBodyKeepsItselfAndLosesEverythingElse)
{
    // There is no fixture here, so the application, the document and the current document are set
    // up by hand.
    rw::test::qtApplication();
    auto project = emptyProject();
    urdf::World* world = project->world();
    urdf::Link* root = add<urdf::Link>(world, "root");
    add<urdf::Link>(addJoint(root, "j"), "tip");
    add<urdf::Link>(world, "other_root");
    Document document(std::move(project));
    setCurrentDocument(&document);
    document.viewState().setSelection({world});
    // Just the tops of the empty branches are listed; the joint and the tip under root go with it.
    EXPECT_EQ(emptyItems(document.viewState().selectedElements()), (QList<urdf::Element*>{root, world->child(1)}));
    removeEmptyItems();
    EXPECT_EQ(world->childCount(), 0u);
    EXPECT_EQ(document.project()->world(), world);
    // The document is a local, so it must stop being current before it goes out of scope.
    setCurrentDocument(nullptr);
}

TEST_F(PandaDocumentTest, collapsingTheHandMergesItsMeshesWhereTheyWere)
{
    urdf::Link* hand = link("panda_hand");
    ASSERT_NE(hand, nullptr);
    const Eigen::AlignedBox3d bounds = worldMeshBounds(hand, document->state());
    // Totals over the whole subtree, taken while the source bodies are still in it. boxes counts
    // each body without a mesh.
    std::uint64_t triangles = 0;
    std::size_t boxes = 0;
    for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(hand)) {
        if (const rm::Mesh* mesh = meshOf(body))
            triangles += mesh->triangleCount();
        else
            ++boxes;
    }
    ASSERT_EQ(boxes, 8u);
    urdf::Joint* parentJoint = hand->parentJoint();

    document->viewState().setSelection({hand});
    collapseLinksMerging();
    EXPECT_EQ(hand->parentJoint(), parentJoint);
    EXPECT_EQ(link("panda_leftfinger"), nullptr);
    EXPECT_EQ(link("panda_hand_tcp"), nullptr);
    // One merged mesh plus the 8 bodies without one makes 9 children; no joint is left below the
    // hand.
    ASSERT_EQ(hand->childCount(), 1u + boxes);
    const auto* merged = static_cast<const urdf::Body*>(hand->child(0));
    ASSERT_NE(meshOf(merged), nullptr);
    EXPECT_EQ(merged->kind(), urdf::Body::Visual);
    // The sum over the source meshes, so none may be lost or taken twice.
    EXPECT_EQ(meshOf(merged)->triangleCount(), triangles);
    // The collapse places bodies with the joints at zero, so this match needs a document state
    // that has the joints below the hand at zero too.
    EXPECT_TRUE(worldMeshBounds(hand, document->state()).isApprox(bounds, 1e-9));

    document->undoStack()->undo();
    EXPECT_NE(link("panda_leftfinger"), nullptr);
    EXPECT_TRUE(worldMeshBounds(hand, document->state()).isApprox(bounds, 1e-9));
}

TEST_F(PandaDocumentTest, theOnlyEmptyBranchIsTheToolCentreFrame)
{
    urdf::Link* tcp = link("panda_hand_tcp");
    ASSERT_NE(tcp, nullptr);
    document->viewState().setSelection({world});
    // The joint is listed and not the link, because the joint has no body below it either and is
    // the top of the bare branch.
    EXPECT_EQ(emptyItems(document->viewState().selectedElements()), QList<urdf::Element*>{tcp->parentJoint()});
    removeEmptyItems();
    EXPECT_EQ(link("panda_hand_tcp"), nullptr);
    EXPECT_NE(link("panda_link8"), nullptr);
}

} // namespace
} // namespace editor::testing
