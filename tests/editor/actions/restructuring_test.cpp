/*
 * Tests the actions that restructure bodies: converting primitive shapes to meshes, exploding
 * meshes into pieces and merging bodies into one. The tests select bodies in the current document,
 * run an action and check the resulting children, their geometry and the undo steps; several
 * compare the text of the whole tree before the action and after undo. Small cubes of 12 triangles
 * and grids make counts and bounds easy to predict. Merging across links also needs a resolver
 * registered with the document. The last test repeats exploding and converting on the Panda's hand
 * and finger.
 */
#include "editor/actions/restructuring_fixture.h"

#include "rm/geometry/mesh_test_helpers.h"

#include "actions/restructuring.h"
#include "document/resolver_list.h"
#include "document/urdf_resolver.h"

#include "rm/geometry/shapes.h"
#include "rm/model/state.h"

#include <QRegularExpression>

namespace editor::testing {
namespace {

using rm::test::coloredMaterial;
using rm::test::makeCube;
using rm::test::makeGrid;

Eigen::Isometry3d translation(double x, double y, double z)
{
    // A translation is a type of its own in Eigen; the conversion gives the isometry that origins
    // and mesh transforms are written with here.
    return Eigen::Isometry3d(Eigen::Translation3d(x, y, z));
}

// A cube at x, y, z as a sub-mesh of the given material.
rm::SubMesh cubeAt(double x, double y, double z, std::int32_t material = -1)
{
    rm::SubMesh cube = makeCube();
    cube.transform(translation(x, y, z));
    // An index into the materials of the mesh that will take the cube; the default -1 is used here
    // for meshes without materials.
    cube.materialIndex = material;
    return cube;
}

// Three separate cubes in one sub-mesh.
rm::SubMesh threeIslands()
{
    rm::SubMesh islands = cubeAt(0, 0, 0);
    for (int i = 1; i < 3; ++i) {
        // The cubes start at x = 0, 3 and 6 and are one unit wide, so gaps of two units keep them
        // apart.
        const rm::SubMesh next = cubeAt(3.0 * i, 0, 0);
        // Taken before the resize: the number of vertices so far is what the next cube's indices
        // must be raised by to point at its own vertices.
        const auto shift = static_cast<std::uint64_t>(islands.vertices.cols());
        // The conservative form keeps the columns already filled; a plain resize could lose the
        // earlier cubes.
        islands.vertices.conservativeResize(3, islands.vertices.cols() + next.vertices.cols());
        islands.vertices.rightCols(next.vertices.cols()) = next.vertices;
        for (const rm::Triangle& t : next.triangles)
            islands.triangles.push_back({t[0] + shift, t[1] + shift, t[2] + shift});
    }
    return islands;
}

class RestructuringTest : public CurrentDocumentTest
{
protected:
    // Two cubes in two materials on upper, at an offset origin.
    urdf::Body* addTwoMaterialBody(urdf::Link* link, const Eigen::Isometry3d& origin)
    {
        auto mesh = std::make_unique<rm::Mesh>();
        // addMaterial returns the index that the cube stores, so the material is in the mesh
        // before the sub-mesh that refers to it.
        mesh->addSubMesh(cubeAt(0, 0, 0, mesh->addMaterial(coloredMaterial(1, 0, 0))));
        mesh->addSubMesh(cubeAt(5, 0, 0, mesh->addMaterial(coloredMaterial(0, 1, 0))));
        return addShapeBody(link, std::move(mesh), urdf::Body::Collision, origin);
    }
};

TEST_F(RestructuringTest, predicatesLookAtTheTopMostSelectedElements)
{
    urdf::Body* mesh = addShapeBody(upper, meshFrom(makeCube()));
    // Neither a primitive nor a mesh, so it must not pass for either.
    urdf::Body* shapeless = addShapeBody(upper, nullptr);
    struct Case
    {
        const char* what;
        QList<tamsor::ProjectItem*> selection;
        bool convert;
        bool explode;
        bool merge;
    };
    // As the cases show, convert wants every selected element to be a body with a primitive shape,
    // and explode wants every one to be a body with a mesh. Both therefore hold for an empty
    // selection. Merge wants two different bodies, whatever mix of mesh and box they are.
    const std::vector<Case> cases{
        {"nothing", {}, true, true, false},
        {"a link and its body reduce to the link", {base, baseVisual}, false, false, false},
        {"one box", {baseVisual}, true, false, false},
        {"two boxes", {baseVisual, baseVisual2}, true, false, true},
        {"one mesh", {mesh}, false, true, false},
        {"a mesh and a box", {mesh, baseVisual}, false, false, true},
        {"a body without shape", {shapeless}, false, false, false},
        {"one body twice is one body", {baseVisual, baseVisual}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.selection);
        EXPECT_EQ(canConvertShapesToMeshes(), c.convert);
        EXPECT_EQ(canExplodeMeshes(), c.explode);
        EXPECT_EQ(canMergeBodies(), c.merge);
    }
    setCurrentDocument(nullptr);
    // An empty selection passes convert and explode while a document is current, so the refusals
    // below come from the absent document.
    select({});
    EXPECT_FALSE(canConvertShapesToMeshes());
    EXPECT_FALSE(canExplodeMeshes());
    EXPECT_FALSE(canMergeBodies());
}

TEST_F(RestructuringTest, actionsWhosePredicateFailsPushNothing)
{
    // A link fails all three predicates, and each action checks its own before it pushes a step.
    select({base});
    convertShapesToMeshes();
    explodeMeshes();
    mergeBodies();
    EXPECT_EQ(stack().count(), 0);

    // An empty selection is fine for convert and explode: one empty step each.
    select({});
    convertShapesToMeshes();
    explodeMeshes();
    ASSERT_EQ(stack().count(), 2);
    EXPECT_EQ(stack().text(0), "Convert shapes to meshes");
    EXPECT_EQ(stack().text(1), "Explode Meshes");
}

TEST_F(RestructuringTest, convertingKeepsTheBodyAndUndoGivesThePrimitiveBack)
{
    baseVisual->setOrigin(translation(1, 2, 3));
    baseVisual->setMaterial(true, Eigen::Vector4d(1, 0, 0, 1));
    urdf::Body* ball = addShapeBody(upper, std::make_unique<rm::Sphere>(4.0));
    // Taken after the direct changes above, since undo takes back the conversion and not those.
    const std::string before = treeText(world);
    const tamsor::Uuid uuid = baseVisual->uuid();

    select({baseVisual, ball});
    convertShapesToMeshes();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Convert shapes to meshes");
    // The same element has to carry the mesh: identity, parent and row stay, so pointers and
    // references to the body remain good.
    EXPECT_EQ(baseVisual->uuid(), uuid);
    EXPECT_EQ(baseVisual->parent(), base);
    EXPECT_EQ(baseVisual->indexInParent(), 0);
    // The offset stays in the origin, so it must not go into the vertices as well, or the box
    // would be shifted twice.
    EXPECT_TRUE(baseVisual->origin().isApprox(translation(1, 2, 3), 1e-12));
    EXPECT_TRUE(baseVisual->hasColor());
    for (const urdf::Body* body : {baseVisual, ball}) {
        const rm::Mesh* mesh = meshOf(body);
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->subMeshes.size(), 1u);
        // The colour remains a property of the body, so the mesh gets no material.
        EXPECT_TRUE(mesh->materials.empty());
    }
    // The vertices stay in the body's frame: the box's own bounds.
    EXPECT_TRUE(meshOf(baseVisual)->boundingBox().isApprox(rm::Box(Eigen::Vector3d(1, 2, 3)).boundingBox()));
    // Fixes how finely a sphere is divided; a change of that division shows here.
    EXPECT_EQ(meshOf(ball)->triangleCount(), 480u);

    stack().undo();
    EXPECT_EQ(treeText(world), before);
    ASSERT_NE(baseVisual->shape(), nullptr);
    EXPECT_EQ(baseVisual->shape()->type(), rm::ShapeType::Box);
}

TEST_F(RestructuringTest, explodingGivesOneBodyPerPiecePutFirstUnderEachLink)
{
    urdf::Body* twoParts = addTwoMaterialBody(upper, translation(0, 0, 7));
    // A colour of the body's own, beside the materials of its mesh, to see which of the two the
    // pieces take over.
    twoParts->setMaterial(true, Eigen::Vector4d(0, 0, 1, 1));
    urdf::Body* islands = addShapeBody(lower, meshFrom(threeIslands()));
    // A mesh without sub-meshes has no pieces, so exploding removes this body and puts nothing in
    // its place.
    urdf::Body* empty = addShapeBody(lower, std::make_unique<rm::Mesh>());
    const std::string before = treeText(world);

    select({twoParts, islands, empty});
    explodeMeshes();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Explode Meshes");

    // upper: the two pieces, then its joint.
    ASSERT_EQ(upper->childCount(), 3u);
    EXPECT_EQ(upper->child(2), j2);
    for (std::size_t row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        const auto* piece = dynamic_cast<const urdf::Body*>(upper->child(row));
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(piece->kind(), urdf::Body::Collision);
        EXPECT_TRUE(piece->origin().isApprox(translation(0, 0, 7), 1e-12));
        // The body's own colour stays behind; the pieces keep their materials.
        EXPECT_FALSE(piece->hasColor());
        const rm::Mesh* mesh = meshOf(piece);
        ASSERT_NE(mesh, nullptr);
        // The source mesh had two materials; each piece carries just the one it uses.
        ASSERT_EQ(mesh->materials.size(), 1u);
        // Row 0 is red and row 1 green, so the pieces keep the order of the sub-meshes.
        EXPECT_EQ(mesh->materials[0], coloredMaterial(row == 0 ? 1 : 0, row == 0 ? 0 : 1, 0));
        EXPECT_EQ(mesh->triangleCount(), 12u);
    }
    // lower: three islands first, the body it had, nothing for the empty mesh.
    ASSERT_EQ(lower->childCount(), 4u);
    // One sub-mesh gave three bodies: geometry that does not touch is separated even inside a
    // sub-mesh. With the islands body gone, three pieces and the old collision body make four
    // children.
    EXPECT_EQ(lower->child(3), lowerCollision);
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(meshOf(static_cast<const urdf::Body*>(lower->child(row)))->triangleCount(), 12u);

    stack().undo();
    EXPECT_EQ(treeText(world), before);
}

TEST_F(RestructuringTest, mergingBakesTheOriginsIntoOneBodyFirstUnderTheLink)
{
    urdf::Body* twoParts = addTwoMaterialBody(upper, translation(0, 0, 7));
    urdf::Body* sameRed = addShapeBody(upper, nullptr, urdf::Body::Visual, translation(0, 10, 0));
    {
        auto mesh = std::make_unique<rm::Mesh>();
        // The same red as in the other body, but held by a mesh of its own; the merge has to bring
        // the two together.
        mesh->addSubMesh(cubeAt(0, 0, 0, mesh->addMaterial(coloredMaterial(1, 0, 0))));
        sameRed->setShape(std::move(mesh));
    }
    // A box may be selected for a merge, but only bodies with a mesh are merged, so this one
    // stays.
    urdf::Body* box = addShapeBody(upper, std::make_unique<rm::Box>(Eigen::Vector3d::Ones()));
    const std::string before = treeText(world);

    // Repeated entries must not repeat their geometry.
    select({twoParts, sameRed, twoParts, box});
    mergeBodies();
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Merge Bodies");

    // The merged body first, then the joint and the untouched box.
    ASSERT_EQ(upper->childCount(), 3u);
    EXPECT_EQ(upper->child(1), j2);
    EXPECT_EQ(upper->child(2), box);
    const auto* merged = dynamic_cast<const urdf::Body*>(upper->child(0));
    ASSERT_NE(merged, nullptr);
    // The offsets now sit in the vertices, so the merged body needs no origin.
    EXPECT_TRUE(merged->origin().isApprox(Eigen::Isometry3d::Identity()));
    EXPECT_FALSE(merged->hasColor());
    // The merged bodies differ in kind; the result takes that of the first, twoParts, and not the
    // visual kind of sameRed.
    EXPECT_EQ(merged->kind(), urdf::Body::Collision);
    const rm::Mesh* mesh = meshOf(merged);
    ASSERT_NE(mesh, nullptr);
    // Three cubes of 12 triangles. Counting twoParts twice would give 60, and taking the box in as
    // well would add to the count.
    EXPECT_EQ(mesh->triangleCount(), 36u);
    // Red from both bodies in one sub-mesh, green in another.
    EXPECT_EQ(mesh->subMeshes.size(), 2u);
    const Eigen::AlignedBox3d bounds = mesh->boundingBox();
    EXPECT_TRUE(bounds.min().isApprox(Eigen::Vector3d(0, 0, 0)));
    // Each limit is an offset plus the cube's edge of 1: x from the green cube at 5, y from
    // sameRed at 10, z from twoParts raised by 7.
    EXPECT_TRUE(bounds.max().isApprox(Eigen::Vector3d(6, 11, 8)));

    stack().undo();
    EXPECT_EQ(treeText(world), before);
}

TEST_F(RestructuringTest, mergingBoxesOnlyChangesNothing)
{
    const std::string before = treeText(world);
    // Two boxes pass the predicate, yet there is no mesh among them to merge, so the tree must
    // stay as it is.
    select({baseVisual, baseVisual2});
    mergeBodies();
    EXPECT_EQ(treeText(world), before);
}

// Without a resolver that moves it, a body of another link stays where it is
// rather than being merged in the wrong frame.
TEST_F(RestructuringTest, aBodyLeftOnAnotherLinkIsNotMerged)
{
    urdf::Body* first = addShapeBody(upper, meshFrom(makeCube()));
    urdf::Body* second = addShapeBody(upper, meshFrom(makeCube()), urdf::Body::Visual, translation(2, 0, 0));
    urdf::Body* elsewhere = addShapeBody(lower, meshFrom(makeGrid(2)));
    select({first, second, elsewhere});
    mergeBodies();
    EXPECT_EQ(elsewhere->parent(), lower);
    EXPECT_EQ(meshOf(elsewhere)->triangleCount(), 8u);
    // The merged body and the joint j2.
    ASSERT_EQ(upper->childCount(), 2u);
    // Two cubes of 12 triangles; the 8 of the grid on lower must not be among them.
    EXPECT_EQ(meshOf(static_cast<const urdf::Body*>(upper->child(0)))->triangleCount(), 24u);
}

TEST_F(RestructuringTest, bodiesOfOtherLinksAreMovedOverBeforeTheMerge)
{
    // Outlives the document, which tells its resolvers when it goes.
    static UrdfResolver resolver;
    // This makes the difference to the test before: with the resolver, the body on lower is moved
    // to upper and can be merged there.
    document->resolvers().add(&resolver);
    j1->setOrigin(translation(0, 0, 100));
    j2->setOrigin(translation(50, 0, 0));
    // A changed copy is set back as a whole. With both joints away from zero and offset origins, a
    // body moved without correcting its origin would land elsewhere.
    rm::State turned = document->state();
    turned.setJointPositions(j1->modelJoint(), Eigen::VectorXd::Constant(1, 0.7));
    turned.setJointPositions(j2->modelJoint(), Eigen::VectorXd::Constant(1, -0.4));
    document->setState(turned);

    urdf::Body* onUpper = addShapeBody(upper, meshFrom(makeCube()), urdf::Body::Visual, translation(1, 2, 3));
    urdf::Body* onLower = addShapeBody(lower, meshFrom(makeGrid(3)), urdf::Body::Visual, translation(-4, 0, 2));
    const auto worldBounds = [&](const urdf::Body* body) {
        // From mesh coordinates to the world: the body's origin applies first, then the link's
        // place in the present state.
        const Eigen::Isometry3d place =
            static_cast<const urdf::Link*>(body->parent())->transform(document->state()) * body->origin();
        Eigen::AlignedBox3d bounds;
        // Extends by each vertex rather than by a turned bounding box, whose corners would give
        // limits that are too wide.
        for (const auto& subMesh : meshOf(body)->subMeshes)
            for (Eigen::Index i = 0; i < subMesh->vertices.cols(); ++i)
                bounds.extend(place * subMesh->vertices.col(i));
        return bounds;
    };
    Eigen::AlignedBox3d before = worldBounds(onUpper);
    before.extend(worldBounds(onLower));

    // onUpper comes first, and upper is the link that receives the merged body.
    select({onUpper, onLower});
    mergeBodies();
    ASSERT_EQ(stack().count(), 1);
    // Only the collision body that lower had from the start is left.
    EXPECT_EQ(lower->childCount(), 1u);
    const auto* merged = dynamic_cast<const urdf::Body*>(upper->child(0));
    ASSERT_NE(merged, nullptr);
    // 12 triangles of the cube and 18 of the grid, which has two for each of its 3 by 3 cells.
    EXPECT_EQ(meshOf(merged)->triangleCount(), 12u + 18u);
    EXPECT_TRUE(worldBounds(merged).isApprox(before, 1e-9));
}

// Exploding keeps every triangle where it was; converting the fingers' boxes
// gives meshes that fill the same boxes.
TEST_F(PandaDocumentTest, explodingAndConvertingKeepThePandasGeometry)
{
    urdf::Link* hand = link("panda_hand");
    urdf::Link* finger = link("panda_leftfinger");
    ASSERT_NE(hand, nullptr);
    ASSERT_NE(finger, nullptr);
    std::vector<urdf::Body*> meshes;
    for (urdf::Body* body : urdf::descendantsOfType<urdf::Body>(hand)) {
        // The search also reaches links below the hand, so bodies of the fingers have to be left
        // out.
        if (body->parent() == hand && meshOf(body))
            meshes.push_back(body);
    }
    ASSERT_EQ(meshes.size(), 2u);
    // Added up before the explosion, which replaces these bodies.
    std::uint64_t triangles = 0;
    Eigen::AlignedBox3d bounds;
    for (const urdf::Body* body : meshes) {
        triangles += meshOf(body)->triangleCount();
        bounds.extend(meshOf(body)->boundingBox());
    }
    // The children that are not exploded; their number stays the same, so whatever the hand has
    // beyond it afterwards is a piece.
    const std::size_t others = hand->childCount() - meshes.size();

    document->viewState().setSelection(QList<tamsor::ProjectItem*>(meshes.begin(), meshes.end()));
    explodeMeshes();
    const std::size_t pieces = hand->childCount() - others;
    EXPECT_GT(pieces, meshes.size());
    std::uint64_t exploded = 0;
    Eigen::AlignedBox3d explodedBounds;
    // Relies on the pieces standing first under their link, as the explode test above checks.
    for (std::size_t row = 0; row < pieces; ++row) {
        const rm::Mesh* mesh = meshOf(static_cast<const urdf::Body*>(hand->child(row)));
        ASSERT_NE(mesh, nullptr);
        ASSERT_EQ(mesh->subMeshes.size(), 1u);
        EXPECT_GT(mesh->triangleCount(), 0u);
        exploded += mesh->triangleCount();
        explodedBounds.extend(mesh->boundingBox());
    }
    // Equal sums mean that no triangle was lost or doubled on the way.
    EXPECT_EQ(exploded, triangles);
    // Both bounds are in mesh coordinates without the origins, so they agree only if the pieces'
    // vertices were not moved.
    EXPECT_TRUE(explodedBounds.isApprox(bounds, 1e-12));

    std::vector<urdf::Body*> boxes;
    for (urdf::Element* child : finger->children()) {
        auto* body = urdf::elementAs<urdf::Body>(child);
        if (body && body->shape()->type() == rm::ShapeType::Box)
            boxes.push_back(body);
    }
    ASSERT_EQ(boxes.size(), 4u);
    // Saved now, because the conversion replaces the box shapes.
    std::vector<Eigen::AlignedBox3d> boxBounds;
    for (const urdf::Body* body : boxes)
        boxBounds.push_back(body->shape()->boundingBox());
    document->viewState().setSelection(QList<tamsor::ProjectItem*>(boxes.begin(), boxes.end()));
    convertShapesToMeshes();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        // The pointers collected before still hold, since converting changes the shape of a body
        // and keeps the body itself.
        ASSERT_NE(meshOf(boxes[i]), nullptr);
        EXPECT_TRUE(meshOf(boxes[i])->boundingBox().isApprox(boxBounds[i], 1e-12));
    }
    // One step for the explosion and one for the conversion, however many bodies each of them
    // touched.
    EXPECT_EQ(document->undoStack()->count(), 2);
}

} // namespace
} // namespace editor::testing
