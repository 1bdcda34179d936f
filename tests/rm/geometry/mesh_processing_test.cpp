/*
 * Checks the operations that split and join meshes: exploding into connected pieces, merging by
 * material, merging close vertices and folding sub-meshes into one. Inputs are mostly single
 * triangles made by part, whose attributes can be switched on one by one, so that a test can
 * follow where a vertex and its data end up. Many expectations are about numbering, since pieces
 * and merged parts get new vertex indices and triangles must be rewritten to match. Others fix
 * what is dropped or reset on the way, and that broken input raises out_of_range.
 */
#include "rm/geometry/mesh_processing.h"

#include "mesh_test_helpers.h"

#include <gtest/gtest.h>

namespace rm {
namespace {

using test::makeSubMesh;

// Returns a plain vector instead of Eigen's column expression, so that results can be compared
// with and printed next to an Eigen::Vector3d.
Eigen::Vector3d column(const Eigen::Matrix3Xd& m, Eigen::Index i)
{
    return m.col(i);
}

// Checks the rule that joined sub-meshes must keep: an attribute is either absent or has one entry
// per vertex, and triangle corners stay below the vertex count.
void expectAttributesMatchVertices(const SubMesh& subMesh)
{
    const auto n = static_cast<Eigen::Index>(subMesh.vertexCount());
    EXPECT_TRUE(subMesh.normals.cols() == 0 || subMesh.normals.cols() == n);
    EXPECT_TRUE(subMesh.textureCoordinates.cols() == 0 || subMesh.textureCoordinates.cols() == n);
    EXPECT_TRUE(subMesh.vertexColors.empty() || static_cast<Eigen::Index>(subMesh.vertexColors.size()) == n);
    for (const Triangle& triangle : subMesh.triangles)
        for (std::uint64_t corner : triangle)
            EXPECT_LT(corner, subMesh.vertexCount());
}

// A sub-mesh of one triangle at an offset, with the given attributes.
SubMesh part(double offset, bool normals, bool colors, bool uv, std::int32_t material)
{
    SubMesh s = makeSubMesh({{offset, 0, 0}, {offset + 1, 0, 0}, {offset, 1, 0}}, {{0, 1, 2}});
    if (normals) {
        s.normals = Eigen::Matrix3Xd::Zero(3, 3);
        // The triangle winds towards +z, so a normal of -z shows later whether a given normal was
        // kept or computed anew.
        s.normals.row(2).setConstant(-1.0); // deliberately not what the geometry says
    }
    if (colors)
        s.vertexColors.assign(3, Eigen::Vector4d(0.5, 0.5, 0.5, 1.0));
    if (uv)
        s.textureCoordinates = Eigen::Matrix2Xd::Constant(2, 3, 0.25);
    s.materialIndex = material;
    return s;
}

TEST(ExplodeMeshTest, emptyInputsGiveNoPieces)
{
    EXPECT_TRUE(explodeMesh(Mesh{}).empty());
    Mesh mesh;
    // Pieces are built from triangles, so vertices without any yield nothing.
    mesh.addSubMesh(makeSubMesh({{0, 0, 0}, {1, 0, 0}}, {}));
    EXPECT_TRUE(explodeMesh(mesh).empty());
}

TEST(ExplodeMeshTest, piecesConnectThroughVertexIndicesOnly)
{
    // Triangles 0 and 1 share vertex 2; triangle 2 touches triangle 0 only at a coincident copy
    // of vertex 0 (index 6); vertex 8 is used by nothing.
    const SubMesh subMesh =
        makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {0, 0, 1}, {0, 0, 0}, {0, 1, 1}, {9, 9, 9}},
                    {{0, 1, 2}, {2, 3, 4}, {6, 5, 7}});
    const std::vector<SubMesh> pieces = explodeSubMesh(subMesh);
    // Two pieces and not three: the unused vertex 8 does not become a piece of its own.
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].triangles, (std::vector<Triangle>{{0, 1, 2}, {2, 3, 4}}));
    EXPECT_EQ(pieces[0].vertexCount(), 5u);
    EXPECT_EQ(pieces[1].triangles, (std::vector<Triangle>{{0, 1, 2}}));
    EXPECT_EQ(pieces[1].vertexCount(), 3u);
    // Triangle {6, 5, 7} becomes {0, 1, 2}, so new vertex 0 is old vertex 6 and new vertex 1 is
    // old vertex 5.
    EXPECT_EQ(column(pieces[1].vertices, 0), Eigen::Vector3d(0, 0, 0));
    EXPECT_EQ(column(pieces[1].vertices, 1), Eigen::Vector3d(0, 0, 1));
}

TEST(ExplodeMeshTest, piecesComeInOrderOfTheirSmallestVertex)
{
    // The first triangle belongs to the piece whose smallest vertex index is larger.
    const SubMesh subMesh =
        makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{3, 4, 5}, {0, 1, 2}});
    // Repeated runs must agree, so the order of pieces may not depend on anything that varies
    // between calls.
    for (int run = 0; run < 3; ++run) {
        const std::vector<SubMesh> pieces = explodeSubMesh(subMesh);
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(column(pieces[0].vertices, 0), Eigen::Vector3d(0, 0, 0));
        EXPECT_EQ(column(pieces[1].vertices, 0), Eigen::Vector3d(5, 0, 0));
    }
}

TEST(ExplodeMeshTest, verticesAreRenumberedInOrderOfFirstUse)
{
    const SubMesh subMesh = makeSubMesh({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{3, 1, 2}, {2, 1, 0}});
    const std::vector<SubMesh> pieces = explodeSubMesh(subMesh);
    ASSERT_EQ(pieces.size(), 1u);
    // Corners are visited as 3, 1, 2, 2, 1, 0, so old vertex 3 becomes 0, vertices 1 and 2 keep
    // their numbers and old vertex 0 becomes 3.
    EXPECT_EQ(pieces[0].triangles, (std::vector<Triangle>{{0, 1, 2}, {2, 1, 3}}));
    EXPECT_EQ(column(pieces[0].vertices, 0), Eigen::Vector3d(3, 0, 0));
    EXPECT_EQ(column(pieces[0].vertices, 3), Eigen::Vector3d(0, 0, 0));
}

TEST(ExplodeMeshTest, piecesCarryTheMaterialNormalsAndColoursButNoTextureCoordinates)
{
    Mesh mesh;
    mesh.setFilename("source.stl");
    mesh.addMaterial(test::coloredMaterial(0, 1, 0, "first"));
    mesh.addMaterial(test::coloredMaterial(1, 0, 0, "second"));
    SubMesh withMaterial = part(0, true, true, true, 1);
    // The edge length limit and the half-edges are set here so that the checks below can show that
    // a piece does not inherit them.
    withMaterial.edgeLengthLimit = 3.0;
    withMaterial.calculateHalfEdges();
    mesh.addSubMesh(withMaterial);
    mesh.addSubMesh(part(5, false, false, false, -1));
    mesh.scale(2.0);

    const std::vector<Mesh> meshes = explodeMesh(mesh);
    ASSERT_EQ(meshes.size(), 2u);
    const Mesh& first = meshes[0];
    // A piece's mesh takes along just the material it uses, so index 1 in the source becomes index
    // 0 here.
    ASSERT_EQ(first.materials.size(), 1u);
    EXPECT_EQ(first.materials[0].name, "second");
    ASSERT_EQ(first.subMeshes.size(), 1u);
    const SubMesh& piece = *first.subMeshes[0];
    EXPECT_EQ(piece.materialIndex, 0);
    EXPECT_EQ(piece.normals.cols(), 3);
    EXPECT_EQ(piece.vertexColors.size(), 3u);
    EXPECT_FALSE(piece.hasTextureCoordinates());
    EXPECT_EQ(piece.edgeLengthLimit, SubMesh::defaultEdgeLengthLimit);
    EXPECT_FALSE(piece.halfEdgeConnectivity);
    EXPECT_TRUE(first.filename().empty());
    // The pieces start with a scale of one although the source was scaled by 2.
    EXPECT_EQ(first.scale(), Eigen::Vector3d::Ones());

    // Without a material the index stays -1 and no default material is added.
    EXPECT_TRUE(meshes[1].materials.empty());
    EXPECT_EQ(meshes[1].subMeshes[0]->materialIndex, -1);
}

TEST(ExplodeMeshTest, pieceNeverSpansTwoSubMeshes)
{
    Mesh mesh;
    // Both parts have identical coordinates, yet sub-meshes are exploded separately and nothing
    // joins them.
    mesh.addSubMesh(part(0, false, false, false, -1));
    mesh.addSubMesh(part(0, false, false, false, -1));
    EXPECT_EQ(explodeMesh(mesh).size(), 2u);
}

TEST(ExplodeMeshTest, largeConnectedGridNeedsNoDeepRecursion)
{
    // 500 x 500 quads: 500,000 triangles in one piece.
    Mesh mesh;
    // A piece this large would exhaust the call stack if neighbours were visited by a recursive
    // walk.
    mesh.addSubMesh(test::makeGrid(500, 0.01));
    const std::vector<Mesh> meshes = explodeMesh(mesh);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(meshes[0].triangleCount(), 500000u);
    EXPECT_EQ(meshes[0].vertexCount(), 501u * 501u);
}

TEST(ExplodeMeshTest, shortColourListRaisesOutOfRange)
{
    SubMesh broken = part(0, false, false, false, -1);
    // One colour for three vertices: an empty list means no colours, but a list that is too short
    // is an error.
    broken.vertexColors.assign(1, Eigen::Vector4d::Ones());
    Mesh mesh;
    mesh.addSubMesh(broken);
    EXPECT_THROW(explodeMesh(mesh), std::out_of_range);
}

TEST(ExplodeMeshTest, aTriangleBeyondTheVerticesRaisesOutOfRange)
{
    Mesh mesh;
    // The second triangle uses index 3 while the valid indices are 0 to 2.
    mesh.addSubMesh(makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}, {2, 1, 3}}));
    EXPECT_THROW(explodeMesh(mesh), std::out_of_range);
}

TEST(MergedByMaterialTest, equalMaterialsShareOneSubMeshWithTheFirstMaterial)
{
    Mesh mesh;
    mesh.setFilename("kept.glb");
    mesh.addMaterial(test::coloredMaterial(1, 0, 0, "red"));
    // The names differ but the colours are equal, so the name does not keep two materials apart,
    // and the first one is kept.
    mesh.addMaterial(test::coloredMaterial(1, 0, 0, "also red"));
    mesh.addSubMesh(part(0, true, false, false, 0));
    mesh.addSubMesh(part(2, true, false, false, 1));
    mesh.scale(3.0);
    mesh.mergedByMaterial();

    ASSERT_EQ(mesh.subMeshes.size(), 1u);
    ASSERT_EQ(mesh.materials.size(), 1u);
    EXPECT_EQ(mesh.materials[0].name, "red");
    const SubMesh& merged = *mesh.subMeshes[0];
    EXPECT_EQ(merged.materialIndex, 0);
    EXPECT_EQ(merged.vertexCount(), 6u);
    // The second part's corners move up by 3, the number of vertices already in the merged
    // sub-mesh.
    EXPECT_EQ(merged.triangles, (std::vector<Triangle>{{0, 1, 2}, {3, 4, 5}}));
    // Vertex 3 is the first corner of the second part, at x = 2 before scaling and 6 after the
    // factor 3. The merged vertices hold the scaled positions, so the scale must go back to one or
    // it would count twice.
    EXPECT_EQ(column(merged.vertices, 3), Eigen::Vector3d(6, 0, 0));
    EXPECT_EQ(mesh.filename(), "kept.glb");
    EXPECT_EQ(mesh.scale(), Eigen::Vector3d::Ones());
    expectAttributesMatchVertices(merged);
}

TEST(MergedByMaterialTest, partsWithoutMaterialGoLastAndOnlyWhenTheyHoldTriangles)
{
    Mesh mesh;
    mesh.addMaterial(test::coloredMaterial(0, 0, 1));
    mesh.addSubMesh(part(0, false, false, false, -1));
    mesh.addSubMesh(makeSubMesh({}, {}));
    // The index is set after adding, on the mesh's own sub-mesh. The part has a material but no
    // triangles, the opposite of the part before it.
    mesh.editSubMesh(mesh.subMeshes.size() - 1).materialIndex = 0;
    mesh.mergedByMaterial();
    ASSERT_EQ(mesh.subMeshes.size(), 2u);
    EXPECT_EQ(mesh.subMeshes[0]->materialIndex, 0);
    // A material keeps its sub-mesh even when that holds no triangles, and it comes first although
    // the part without material was added earlier.
    EXPECT_TRUE(mesh.subMeshes[0]->triangles.empty());
    EXPECT_EQ(mesh.subMeshes[1]->materialIndex, -1);

    Mesh onlyMaterial;
    onlyMaterial.addMaterial(test::coloredMaterial(0, 0, 1));
    onlyMaterial.addSubMesh(part(0, false, false, false, 0));
    // This part has a vertex but neither triangles nor material, so no second sub-mesh is made for
    // it.
    onlyMaterial.addSubMesh(makeSubMesh({{1, 1, 1}}, {}));
    onlyMaterial.mergedByMaterial();
    EXPECT_EQ(onlyMaterial.subMeshes.size(), 1u);

    Mesh empty;
    empty.mergedByMaterial();
    EXPECT_TRUE(empty.subMeshes.empty());
    EXPECT_TRUE(empty.materials.empty());
}

TEST(MergedByMaterialTest, colourPresenceSplitsAMaterial)
{
    Mesh mesh;
    mesh.addMaterial(test::coloredMaterial(0, 1, 0));
    mesh.addSubMesh(part(0, false, true, false, 0));
    mesh.addSubMesh(part(2, false, false, false, 0));
    mesh.addSubMesh(part(4, false, false, false, 0));
    mesh.mergedByMaterial();
    ASSERT_EQ(mesh.subMeshes.size(), 2u);
    // The split needs one material entry per merged sub-mesh, so the single material appears twice
    // and the uncoloured sub-mesh uses index 1.
    EXPECT_EQ(mesh.materials.size(), 2u);
    EXPECT_EQ(mesh.subMeshes[0]->vertexCount(), 3u);
    EXPECT_EQ(mesh.subMeshes[0]->vertexColors.size(), 3u);
    // The two uncoloured parts still share a sub-mesh, which gives 3 + 3 vertices.
    EXPECT_EQ(mesh.subMeshes[1]->vertexCount(), 6u);
    EXPECT_TRUE(mesh.subMeshes[1]->vertexColors.empty());
    EXPECT_EQ(mesh.subMeshes[1]->materialIndex, 1);
}

TEST(MergedByMaterialTest, missingAttributesAreFilledToTheVertexCount)
{
    // Every combination of present and missing attributes in one target (without material),
    // in both orders.
    Mesh mesh;
    mesh.addSubMesh(part(0, true, true, true, -1));
    mesh.addSubMesh(part(2, false, false, false, -1));
    mesh.addSubMesh(part(4, true, false, true, -1));
    mesh.addSubMesh(part(6, false, true, false, -1));
    mesh.mergedByMaterial();
    ASSERT_EQ(mesh.subMeshes.size(), 1u);
    const SubMesh& merged = *mesh.subMeshes[0];
    // Four parts of three vertices, so the parts start at vertices 0, 3, 6 and 9. The checks below
    // look at these first vertices.
    ASSERT_EQ(merged.vertexCount(), 12u);
    ASSERT_EQ(merged.normals.cols(), 12);
    ASSERT_EQ(merged.textureCoordinates.cols(), 12);
    ASSERT_EQ(merged.vertexColors.size(), 12u);
    expectAttributesMatchVertices(merged);
    EXPECT_TRUE(merged.normals.allFinite());

    // Given values are kept; missing normals come from the triangles, colours are white and
    // texture coordinates zero.
    EXPECT_EQ(column(merged.normals, 0), Eigen::Vector3d(0, 0, -1));
    // The second part came without normals, and its triangle gives +z, while the given normals are
    // -z. The sign tells a filled normal from a kept one.
    EXPECT_TRUE(column(merged.normals, 3).isApprox(Eigen::Vector3d(0, 0, 1)));
    EXPECT_EQ(column(merged.normals, 6), Eigen::Vector3d(0, 0, -1));
    EXPECT_TRUE(column(merged.normals, 9).isApprox(Eigen::Vector3d(0, 0, 1)));
    EXPECT_EQ(merged.vertexColors[0], Eigen::Vector4d(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(merged.vertexColors[3], Eigen::Vector4d::Ones());
    EXPECT_EQ(merged.vertexColors[9], Eigen::Vector4d(0.5, 0.5, 0.5, 1));
    EXPECT_EQ(merged.textureCoordinates(0, 6), 0.25);
    // Vertex 3 belongs to a part without texture coordinates and gets zero, while vertex 6 above
    // keeps its given 0.25.
    EXPECT_EQ(merged.textureCoordinates(0, 3), 0.0);
}

TEST(MergedByMaterialTest, failureLeavesTheMeshUnchanged)
{
    Mesh mesh;
    mesh.addSubMesh(part(0, false, false, false, -1));
    SubMesh broken = part(2, false, false, false, -1);
    // Two colours for three vertices make the second part fail, after a valid first part. A merge
    // that changed the mesh as it went along would leave it half done.
    broken.vertexColors.assign(2, Eigen::Vector4d::Ones());
    mesh.addSubMesh(broken);
    mesh.scale(2.0);
    EXPECT_THROW(mesh.mergedByMaterial(), std::out_of_range);
    EXPECT_EQ(mesh.subMeshes.size(), 2u);
    // The scale is checked too, because a successful merge resets it to one.
    EXPECT_EQ(mesh.scale(), Eigen::Vector3d::Constant(2.0));
}

TEST(MergeCloseVerticesTest, closenessIsRelativeToTheDistanceFromTheOrigin)
{
    struct Case
    {
        Eigen::Vector3d p;
        Eigen::Vector3d q;
        bool merged;
    };
    // The same gap of 0.005 is within the limit of about 0.01 at distance 1 but beyond the limit
    // of about 0.001 at distance 0.1. At the origin the limit shrinks to nothing, so exact
    // duplicates merge there and even a gap of 1e-9 does not.
    const Case cases[] = {
        {{1, 0, 0}, {1.005, 0, 0}, true},
        {{0.1, 0, 0}, {0.105, 0, 0}, false},
        {{0, 0, 0}, {0, 0, 0}, true},
        {{0, 0, 0}, {1e-9, 0, 0}, false},
    };
    for (const Case& c : cases) {
        const SubMesh result = mergeCloseVertices(makeSubMesh({c.p, c.q}, {}), 0.01);
        EXPECT_EQ(result.vertexCount(), c.merged ? 1u : 2u) << c.p.transpose() << " / " << c.q.transpose();
    }
}

TEST(MergeCloseVerticesTest, mergedVerticesAreNotComparedAgain)
{
    const SubMesh chain = makeSubMesh({{1, 0, 0}, {1.008, 0, 0}, {1.016, 0, 0}}, {{0, 1, 2}});
    const SubMesh result = mergeCloseVertices(chain, 0.01);
    // Vertex 0 absorbs the one at 1.008. The vertex at 1.016 is close to that absorbed vertex but
    // 0.016 away from vertex 0, so it survives and merging does not creep along the chain.
    ASSERT_EQ(result.vertexCount(), 2u);
    EXPECT_EQ(column(result.vertices, 1), Eigen::Vector3d(1.016, 0, 0));
    // The triangle now has a repeated corner but is kept, so callers must expect triangles without
    // area.
    EXPECT_EQ(result.triangles, (std::vector<Triangle>{{0, 0, 1}}));
}

TEST(MergeCloseVerticesTest, aVertexCloseToTwoSurvivorsTakesTheLast)
{
    SubMesh subMesh =
        makeSubMesh({{1, 0, 0}, {1.016, 0, 0}, {1.008, 0, 0}, {5, 0, 0}, {9, 0, 0}}, {{0, 1, 2}, {2, 3, 4}, {2, 2, 2}});
    subMesh.normals = Eigen::Matrix3Xd::Zero(3, 5);
    // The x value of each normal is its old vertex index, which makes the survivors readable in
    // the result.
    subMesh.normals.row(0) << 0, 1, 2, 3, 4;
    subMesh.textureCoordinates = Eigen::Matrix2Xd::Zero(2, 5);
    subMesh.vertexColors.assign(5, Eigen::Vector4d::Ones());
    subMesh.materialIndex = 4;
    subMesh.edgeLengthLimit = 1.0;
    const SubMesh result = mergeCloseVertices(subMesh, 0.01);
    ASSERT_EQ(result.vertexCount(), 4u);
    // Vertices 0 and 1 are 0.016 apart and both survive. Vertex 2 is 0.008 from either and goes to
    // vertex 1, the later one; old vertices 3 and 4 then move down to 2 and 3.
    EXPECT_EQ(result.triangles, (std::vector<Triangle>{{0, 1, 1}, {1, 2, 3}, {1, 1, 1}}));
    // Survivors keep their own attributes.
    EXPECT_EQ(result.normals.row(0), Eigen::RowVector4d(0, 1, 3, 4));
    EXPECT_EQ(result.textureCoordinates.cols(), 4);
    EXPECT_EQ(result.vertexColors.size(), 4u);
    // The material and the edge length limit are not carried over, unlike the attributes of the
    // vertices.
    EXPECT_EQ(result.materialIndex, -1);
    EXPECT_EQ(result.edgeLengthLimit, SubMesh::defaultEdgeLengthLimit);
    EXPECT_EQ(mergeCloseVertices(SubMesh{}, 0.01).vertexCount(), 0u);
}

TEST(MergeSubMeshesTest, foldsEverythingAndKeepsNormalsOnlyWhenAllHaveThem)
{
    Mesh mesh;
    mesh.addSubMesh(part(0, true, true, true, 0));
    mesh.addSubMesh(part(2, true, false, false, -1));
    SubMesh folded = mergeSubMeshes(mesh);
    EXPECT_EQ(folded.vertexCount(), 6u);
    EXPECT_EQ(folded.normals.cols(), 6);
    EXPECT_EQ(folded.triangles, (std::vector<Triangle>{{0, 1, 2}, {3, 4, 5}}));
    // Texture coordinates and colours are dropped even though the first part has them, and so is
    // its material index.
    EXPECT_FALSE(folded.hasTextureCoordinates());
    EXPECT_TRUE(folded.vertexColors.empty());
    EXPECT_EQ(folded.materialIndex, -1);

    mesh.addSubMesh(part(4, false, false, false, -1));
    folded = mergeSubMeshes(mesh);
    EXPECT_EQ(folded.vertexCount(), 9u);
    // One part without normals is enough to drop them for the whole result; they are not filled in
    // as mergedByMaterial does.
    EXPECT_FALSE(folded.hasNormals());
}

} // namespace
} // namespace rm
