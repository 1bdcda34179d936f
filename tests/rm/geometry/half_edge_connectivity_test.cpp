/*
 * Checks how a triangle list becomes half-edges: triangle f owns half-edges 3f to 3f+2, and a
 * half-edge starts at its triangle's matching corner. The cases go from no triangles, through one
 * clean pair, to edges that are wound alike or shared three times. The tests call either build,
 * which returns the connectivity, or calculateHalfEdges, which stores it in the sub-mesh.
 */
#include "rm/geometry/half_edge_connectivity.h"

#include "rm/geometry/sub_mesh.h"
#include "rm/util/profiler.h"

#include "mesh_test_helpers.h"

#include <gtest/gtest.h>

namespace rm {
namespace {

using test::makeSubMesh;

TEST(HalfEdgeConnectivityTest, subMeshWithoutTrianglesHasOnlyVertexEntries)
{
    SubMesh subMesh = makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
    subMesh.calculateHalfEdges();
    ASSERT_TRUE(subMesh.halfEdgeConnectivity);
    EXPECT_TRUE(subMesh.halfEdgeConnectivity->halfEdges.empty());
    EXPECT_TRUE(subMesh.halfEdgeConnectivity->faceHalfEdges.empty());
    // The filler 0 is also a real half-edge index, so this array alone cannot tell an unused
    // vertex from one that starts half-edge 0.
    EXPECT_EQ(subMesh.halfEdgeConnectivity->vertexHalfEdges, std::vector<std::int64_t>(3, 0));
}

TEST(HalfEdgeConnectivityTest, twoTrianglesSharingAnEdgeAreTwins)
{
    const SubMesh subMesh = makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}});
    const HalfEdgeConnectivity c = HalfEdgeConnectivity::build(subMesh);
    ASSERT_EQ(c.halfEdges.size(), 6u);
    EXPECT_EQ(c.faceHalfEdges, (std::vector<std::int64_t>{0, 3}));
    // The last half-edge leaving a vertex wins: vertex 1 starts half-edges 1 and 4 and keeps 4.
    EXPECT_EQ(c.vertexHalfEdges, (std::vector<std::int64_t>{0, 4, 3, 5}));
    const std::int32_t twins[] = {-1, 3, -1, 1, -1, -1};
    for (int h = 0; h < 6; ++h) {
        EXPECT_EQ(c.halfEdges[h].twin, twins[h]) << h;
        EXPECT_EQ(c.halfEdges[h].face, h / 3) << h;
        EXPECT_EQ(c.halfEdges[h].next, 3 * (h / 3) + (h + 1) % 3) << h;
    }
    EXPECT_EQ(c.halfEdges[0].vertex, 0);
    EXPECT_EQ(c.halfEdges[0].oppositeVertex, 2);
    EXPECT_EQ(c.halfEdges[3].vertex, 2);
    EXPECT_EQ(c.halfEdges[3].oppositeVertex, 3);
}

TEST(HalfEdgeConnectivityTest, inconsistentWindingIsNotPaired)
{
    // Both triangles run from 1 to 2, while twins must run in opposite directions.
    const SubMesh subMesh = makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 2, 3}});
    const HalfEdgeConnectivity c = HalfEdgeConnectivity::build(subMesh);
    for (const HalfEdge& edge : c.halfEdges)
        EXPECT_EQ(edge.twin, -1);
}

TEST(HalfEdgeConnectivityTest, aThirdTriangleOnAnEdgePairsWithTheLatest)
{
    // Edge 1-2 is shared by three triangles: the last one pairs with the second.
    const SubMesh subMesh =
        makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 1, 2}, {2, 1, 3}, {1, 2, 4}});
    const HalfEdgeConnectivity c = HalfEdgeConnectivity::build(subMesh);
    EXPECT_EQ(c.halfEdges[6].twin, 3);
    EXPECT_EQ(c.halfEdges[3].twin, 6);
    EXPECT_EQ(c.halfEdges[1].twin, 3); // no longer points back
}

TEST(HalfEdgeConnectivityTest, calculatingIsTimedByTheProfiler)
{
    const std::string name = "rm::SubMesh::calculateHalfEdges";
    // The profiler outlives a single test, so the count is compared with its earlier value, not
    // with 1.
    const std::uint64_t before = Profiler::instance().timing(name).count;
    SubMesh subMesh = test::makeCube();
    subMesh.calculateHalfEdges();
    EXPECT_EQ(Profiler::instance().timing(name).count, before + 1);
    for (const HalfEdge& edge : subMesh.halfEdgeConnectivity->halfEdges)
        EXPECT_NE(edge.twin, -1); // closed cube
}

} // namespace
} // namespace rm
