#include "viewer/mesh/mesh_data_source.h"

#include "../../../rm/geometry/mesh_test_helpers.h"

#include "rm/io/mesh_import.h"

#include <Standard_OutOfRange.hxx>
#include <TColStd_Array1OfInteger.hxx>
#include <TColStd_Array1OfReal.hxx>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>

namespace {

using rm::test::makeSubMesh;

// Sub-meshes of 4 vertices / 2 triangles, none, and 3 vertices / 1 triangle.
class MeshDataSourceTest : public ::testing::Test
{
protected:
    MeshDataSourceTest()
    {
        mesh.addSubMesh(makeSubMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
        mesh.addSubMesh(rm::SubMesh());
        mesh.addSubMesh(makeSubMesh({{10, 0, 0}, {11, 0, 0}, {10, 1, 0}}, {{0, 1, 2}}));
    }

    rm::Mesh mesh;
};

TEST_F(MeshDataSourceTest, numbersNodesAndElementsConsecutivelyAcrossSubMeshes)
{
    const tamsor::MeshDataSource source(mesh);
    EXPECT_EQ(source.GetAllNodes().Extent(), 7);
    EXPECT_EQ(source.GetAllElements().Extent(), 3);

    TColStd_Array1OfReal coords(1, 9);
    Standard_Integer count = 0;
    MeshVS_EntityType type = MeshVS_ET_NONE;
    // Node 5 is vertex 0 of the last sub-mesh (the empty one takes no identifiers); node 4 is vertex 3 of the first.
    ASSERT_TRUE(source.GetGeom(5, false, coords, count, type));
    EXPECT_EQ(type, MeshVS_ET_Node);
    EXPECT_EQ(coords(1), 10.0);
    ASSERT_TRUE(source.GetGeom(4, false, coords, count, type));
    EXPECT_EQ(coords(2), 1.0);
    EXPECT_EQ(coords(1), 0.0);

    ASSERT_TRUE(source.GetGeom(3, true, coords, count, type));
    EXPECT_EQ(type, MeshVS_ET_Face);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(coords(4), 11.0); // second corner of the last triangle

    TColStd_Array1OfInteger nodes(1, 3);
    ASSERT_TRUE(source.GetNodesByElement(3, nodes, count));
    EXPECT_EQ((std::vector<int>{nodes(1), nodes(2), nodes(3)}), (std::vector<int>{5, 6, 7}));
    ASSERT_TRUE(source.GetNodesByElement(2, nodes, count));
    EXPECT_EQ((std::vector<int>{nodes(1), nodes(2), nodes(3)}), (std::vector<int>{1, 3, 4}));

    // Addresses point into the mesh's own arrays.
    EXPECT_EQ(source.GetAddr(5, false), mesh.subMeshes[2]->vertices.col(0).data());
    EXPECT_EQ(source.GetAddr(3, true), mesh.subMeshes[2]->triangles[0].data());

    EXPECT_THROW(source.GetGeom(0, false, coords, count, type), Standard_OutOfRange);
    EXPECT_FALSE(source.GetGeom(8, false, coords, count, type));
}

TEST_F(MeshDataSourceTest, edgeFacesAreShiftedByTheElementOffset)
{
    const tamsor::MeshDataSource source(mesh);
    // The first sub-mesh's diagonal is shared, its rim is a boundary.
    EXPECT_EQ(source.GetEdgeFaces(1, 3), std::make_pair(1, 2));
    EXPECT_EQ(source.GetEdgeFaces(3, 1), std::make_pair(1, 2));
    EXPECT_EQ(source.GetEdgeFaces(1, 2), std::make_pair(1, -1));
    EXPECT_EQ(source.GetEdgeFaces(6, 5), std::make_pair(3, -1));
    EXPECT_THROW(source.GetEdgeFaces(2, 4), Standard_OutOfRange);
}

TEST(SubmeshDataSource, aThirdTriangleOnAnEdgeReplacesTheSecond)
{
    rm::Mesh mesh;
    mesh.addSubMesh(
        makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {0, 1, 4}}));
    const tamsor::SubmeshDataSource source(mesh, *mesh.subMeshes[0]);
    EXPECT_EQ(source.GetEdgeFaces(1, 2), std::make_pair(1, 3));
}

TEST(SubmeshDataSource, cornersCopiedPerTriangleStillShareTheirEdge)
{
    // Two triangles with their own copies of the diagonal's corners, as mesh imports give them.
    rm::Mesh mesh;
    mesh.addSubMesh(
        makeSubMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {3, 4, 5}}));
    const tamsor::SubmeshDataSource source(mesh, *mesh.subMeshes[0]);
    EXPECT_EQ(source.GetEdgeFaces(1, 3), std::make_pair(1, 2));
    EXPECT_EQ(source.GetEdgeFaces(4, 5), std::make_pair(1, 2));
    EXPECT_EQ(source.GetEdgeFaces(5, 6), std::make_pair(2, -1));
}

TEST(SubmeshDataSource, cornersMeetByEqualPositionsOnly)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        const char* name;
        // The second triangle's copies of the first one's corners 0 and 1.
        Eigen::Vector3d copy0, copy1;
        std::pair<std::int32_t, std::int32_t> diagonal;
    };
    const Case cases[] = {
        {"equal copies", {0, 0, 0}, {1, 1, 0}, {1, 2}},
        {"signed zeros are equal", {-0.0, 0, -0.0}, {1, 1, -0.0}, {1, 2}},
        {"a NaN corner meets nothing", {nan, 0, 0}, {1, 1, 0}, {1, -1}},
        {"a copy one unit in the last place away", {0, 0, 0}, {1, std::nextafter(1.0, 2.0), 0}, {1, -1}},
    };
    for (const Case& c : cases) {
        rm::Mesh mesh;
        mesh.addSubMesh(
            makeSubMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, c.copy0, c.copy1, {0, 1, 0}}, {{0, 1, 2}, {3, 4, 5}}));
        const tamsor::SubmeshDataSource source(mesh, *mesh.subMeshes[0]);
        EXPECT_EQ(source.GetEdgeFaces(1, 3), c.diagonal) << c.name;
        tamsor::AbstractDataSource::ElementEdgeFaces faces;
        ASSERT_TRUE(source.GetElementEdgeFaces(1, faces)) << c.name;
        EXPECT_EQ(faces[2], c.diagonal) << c.name; // the edge from corner 2 back to corner 0
    }
}

// A reader splits a large mesh into parts of at most a million triangles; where two parts meet,
// the surface goes on. Before, the edge along the seam had a face on one side only in each part,
// and a large mesh was drawn outlined along its seams.
TEST(MeshDataSource, subMeshesMeetingAlongAnEdgeHaveTheirFacesOnItsTwoSides)
{
    rm::Mesh mesh;
    // A square cut along its diagonal into two parts, each with its own copies of the diagonal's
    // corners, and a third part apart.
    mesh.addSubMesh(makeSubMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}}));
    mesh.addSubMesh(makeSubMesh({{1, 1, 0}, {0, 1, 0}, {0, 0, 0}}, {{0, 1, 2}}));
    mesh.addSubMesh(makeSubMesh({{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}, {{0, 1, 2}}));
    const tamsor::MeshDataSource source(mesh);
    EXPECT_EQ(source.GetEdgeFaces(1, 3), std::make_pair(1, 2));
    EXPECT_EQ(source.GetEdgeFaces(4, 6), std::make_pair(1, 2));
    tamsor::AbstractDataSource::ElementEdgeFaces faces;
    ASSERT_TRUE(source.GetElementEdgeFaces(2, faces));
    // The second part's edges: its rim, the diagonal (from corner 2 back to corner 0), its rim.
    EXPECT_EQ(faces[0], std::make_pair(2, -1));
    EXPECT_EQ(faces[2], std::make_pair(1, 2));
    ASSERT_TRUE(source.GetElementEdgeFaces(3, faces));
    for (const auto& side : faces)
        EXPECT_EQ(side, std::make_pair(3, -1));
    // Each part on its own still has the diagonal as its boundary.
    const tamsor::SubmeshDataSource first(mesh, *mesh.subMeshes[0]);
    EXPECT_EQ(first.GetEdgeFaces(1, 3), std::make_pair(1, -1));
}

// Every element edge of the Panda's visual meshes, found from the element, is the one its nodes
// name; identifiers beyond the elements have none.
TEST(MeshDataSource, elementEdgesAgreeWithTheirNodesOnThePandasMeshes)
{
    const std::filesystem::path folder =
        std::filesystem::path(RIGWRIGHT_TESTDATA_DIR) / "example-robot-data/robots/panda_description/meshes/visual";
    int meshes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".dae")
            continue;
        ++meshes;
        const std::unique_ptr<rm::Mesh> mesh = rm::loadMesh(entry.path().string());
        const tamsor::MeshDataSource source(*mesh);
        TColStd_Array1OfInteger nodes(1, 3);
        Standard_Integer count = 0;
        tamsor::AbstractDataSource::ElementEdgeFaces faces;
        int shared = 0;
        const int elements = source.GetAllElements().Extent();
        for (int element = 1; element <= elements; ++element) {
            ASSERT_TRUE(source.GetNodesByElement(element, nodes, count));
            ASSERT_TRUE(source.GetElementEdgeFaces(element, faces));
            for (int corner = 0; corner < 3; ++corner) {
                const auto expected = source.GetEdgeFaces(nodes(1 + corner), nodes(1 + (corner + 1) % 3));
                ASSERT_EQ(faces[std::size_t(corner)], expected) << entry.path() << " element " << element;
                shared += expected.second != -1 ? 1 : 0;
            }
        }
        EXPECT_GT(shared, 0) << entry.path();
        EXPECT_FALSE(source.GetElementEdgeFaces(elements + 1, faces));
    }
    EXPECT_GT(meshes, 5);
}

TEST(SubmeshDataSource, normalsColoursAndTextureCoordinates)
{
    rm::Mesh mesh;
    rm::SubMesh subMesh = makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    subMesh.normals = Eigen::Matrix3Xd::Zero(3, 3);
    subMesh.normals.col(2) = Eigen::Vector3d(0, 0, 2); // stored, not renormalised
    subMesh.textureCoordinates = Eigen::Matrix2Xd::Zero(2, 3);
    subMesh.textureCoordinates.col(1) = Eigen::Vector2d(0.25, 0.75);
    subMesh.vertexColors = {Eigen::Vector4d(1.5, -0.2, 0.5, 1.0)}; // shorter than the vertices
    subMesh.materialIndex = mesh.addMaterial(rm::test::coloredMaterial(0.1f, 0.2f, 0.3f));
    mesh.addSubMesh(subMesh);
    const tamsor::MeshDataSource source(mesh);

    double nx = 0, ny = 0, nz = 0;
    ASSERT_TRUE(source.GetNodeNormal(3, 1, nx, ny, nz));
    EXPECT_EQ(nz, 2.0);
    EXPECT_FALSE(source.GetNodeNormal(0, 1, nx, ny, nz));
    EXPECT_FALSE(source.GetNodeNormal(4, 1, nx, ny, nz));

    double u = 0, v = 0;
    ASSERT_TRUE(source.GetNodeTexCoord(2, u, v));
    EXPECT_EQ(u, 0.25);
    EXPECT_EQ(v, 0.75);

    std::array<double, 4> colour{};
    ASSERT_TRUE(source.GetNodeColor(1, colour));
    EXPECT_EQ(colour, (std::array<double, 4>{1.0, 0.0, 0.5, 1.0}));
    ASSERT_TRUE(source.GetNodeColor(2, colour)); // beyond the colours: the material's diffuse colour
    EXPECT_EQ(colour[1], double(0.2f));

    rm::Mesh plain;
    plain.addSubMesh(makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}));
    const tamsor::MeshDataSource plainSource(plain);
    EXPECT_FALSE(plainSource.GetNodeColor(1, colour));
    EXPECT_FALSE(plainSource.GetNodeTexCoord(1, u, v));

    TColStd_Array1OfInteger nodes(1, 3);
    Standard_Integer count = 0;
    EXPECT_FALSE(tamsor::SubmeshDataSource(plain, *plain.subMeshes[0]).GetNodesByElement(2, nodes, count));
    EXPECT_EQ(count, 3);
}

TEST(MeshDataSource, aMeshWithoutSubMeshesHasNoIdentifiers)
{
    const rm::Mesh mesh;
    const tamsor::MeshDataSource source(mesh);
    EXPECT_TRUE(source.GetAllNodes().IsEmpty());
    EXPECT_TRUE(source.GetAllElements().IsEmpty());
}

} // namespace
