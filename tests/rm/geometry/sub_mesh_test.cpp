/*
 * Builds small triangle meshes with known angles and edge lengths and checks how SubMesh bounds,
 * scales, classifies and colours them. The classification and colouring cases follow one path:
 * calculateHalfEdges links the triangles, classifyEdges gives one flag per triangle, and
 * colorByClassification paints the vertices by flag and separates neighbours whose flags differ.
 * The half-edges have to come first: without them a mesh with triangles is flagged throughout, and
 * colouring throws.
 */
#include "rm/geometry/sub_mesh.h"

#include "mesh_test_helpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <iostream>
#include <optional>

namespace rm {
namespace {

using test::makeSubMesh;

// Expected paint: red for triangles flagged 1, blue for those flagged 0. The tests compare with
// ==, so the values must match exactly.
const Eigen::Vector4d red(1, 0, 0, 1);
const Eigen::Vector4d blue(0, 0, 1, 1);

// The side of a cylinder without caps: quads of two triangles around the z axis.
SubMesh makeCylinderSide(int segments, double radius, double height)
{
    SubMesh side;
    // Columns 0 to segments - 1 hold the bottom ring, the rest the top ring, so a bottom vertex i
    // has its upper partner at segments + i.
    side.vertices.resize(3, 2 * segments);
    for (int i = 0; i < segments; ++i) {
        const double angle = 2.0 * M_PI * i / segments;
        side.vertices.col(i) = Eigen::Vector3d(radius * std::cos(angle), radius * std::sin(angle), 0.0);
        side.vertices.col(segments + i) = Eigen::Vector3d(radius * std::cos(angle), radius * std::sin(angle), height);
    }
    for (int i = 0; i < segments; ++i) {
        const auto b0 = static_cast<std::uint64_t>(i);
        // The modulo closes the ring: with 36 segments, the last quad (i = 35) gets b1 = 0 and t1
        // = 36.
        const auto b1 = static_cast<std::uint64_t>((i + 1) % segments);
        const auto t0 = b0 + static_cast<std::uint64_t>(segments);
        const auto t1 = b1 + static_cast<std::uint64_t>(segments);
        // Both triangles run anticlockwise seen from outside, so they cross the diagonal b0-t1 in
        // opposite directions, as twin half-edges do.
        side.triangles.push_back({b0, b1, t1});
        side.triangles.push_back({b0, t1, t0});
    }
    return side;
}

// A small triangle (0, 1, 2) and a large one (1, 0, 3) on a common 30-long edge, folded 30 degrees.
SubMesh makeFold()
{
    // Vertex 3 lies 40 from the common edge, at (15, -34.6, 20). The normals are (0, 0, 1) and (0,
    // 0.5, 0.87), 30 degrees apart.
    const double angle = 30.0 * M_PI / 180.0;
    return makeSubMesh({{0, 0, 0}, {30, 0, 0}, {29.5, 0.5, 0}, {15, -40 * std::cos(angle), 40 * std::sin(angle)}},
                       {{0, 1, 2}, {1, 0, 3}});
}

// Half-edge 3t + k starts at corner k of triangle t, and colouring has to keep this numbering when
// it moves triangles to new vertices. A failed ASSERT leaves only this helper, not the test that
// called it.
void expectConnectivityMatchesTriangles(const SubMesh& subMesh)
{
    ASSERT_TRUE(subMesh.halfEdgeConnectivity);
    const HalfEdgeConnectivity& c = *subMesh.halfEdgeConnectivity;
    ASSERT_EQ(c.halfEdges.size(), 3 * subMesh.triangles.size());
    ASSERT_EQ(c.vertexHalfEdges.size(), subMesh.vertexCount());
    for (std::size_t t = 0; t < subMesh.triangles.size(); ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const HalfEdge& edge = c.halfEdges[3 * t + k];
            EXPECT_EQ(static_cast<std::uint64_t>(edge.vertex), subMesh.triangles[t][k]);
            EXPECT_EQ(static_cast<std::uint64_t>(edge.oppositeVertex), subMesh.triangles[t][(k + 2) % 3]);
            // A twin of -1 marks an edge without a neighbour. Otherwise the twin runs the opposite
            // way, so it starts where this half-edge ends, which is the start of the next one.
            if (edge.twin != -1) {
                const HalfEdge& twin = c.halfEdges[static_cast<std::size_t>(edge.twin)];
                EXPECT_EQ(twin.vertex, c.halfEdges[static_cast<std::size_t>(edge.next)].vertex);
            }
        }
    }
}

TEST(SubMeshTest, boundingBoxOfVertices)
{
    const SubMesh subMesh = makeSubMesh({{1, 2, 3}, {-1, 5, 0}}, {});
    EXPECT_EQ(subMesh.boundingBox().min(), Eigen::Vector3d(-1, 2, 0));
    EXPECT_EQ(subMesh.boundingBox().max(), Eigen::Vector3d(1, 5, 3));
    EXPECT_TRUE(SubMesh{}.boundingBox().isEmpty());
}

TEST(SubMeshTest, scalingKeepsTrianglesFacingOutwardsEvenWhenItMirrors)
{
    // The winding must flip when the product of the factors is negative, not whenever a factor is:
    // (1, -1, 1) and (-2, -1, -1) mirror, while (-1, -1, 1) is only a half turn.
    for (const Eigen::Vector3d& factors : {Eigen::Vector3d(2, 3, 4), Eigen::Vector3d(1, -1, 1),
                                           Eigen::Vector3d(-2, -1, -1), Eigen::Vector3d(-1, -1, 1)}) {
        SubMesh cube = test::makeCube();
        cube.scale(factors);
        const Eigen::Vector3d centre = cube.boundingBox().center();
        for (std::size_t t = 0; t < cube.triangles.size(); ++t) {
            // On a convex body, a vector from the centre to any corner of a face has a positive
            // dot product with that face's outward normal, so one corner is enough.
            const Eigen::Vector3d face = cube.vertices.col(static_cast<Eigen::Index>(cube.triangles[t][0])) - centre;
            EXPECT_GT(cube.triangleNormal(static_cast<std::int32_t>(t)).dot(face), 0.0)
                << "scale " << factors.transpose() << ", triangle " << t;
        }
    }
}

TEST(SubMeshTest, triangleNormalIsUnitOrZero)
{
    // The second triangle has its corners at x = 0, 2 and 4 on one line. Its cross product is
    // zero, and normalising must give zero rather than NaN.
    const SubMesh subMesh = makeSubMesh({{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {4, 0, 0}}, {{0, 1, 2}, {0, 1, 3}});
    EXPECT_EQ(subMesh.triangleNormal(0), Eigen::Vector3d(0, 0, 1));
    EXPECT_EQ(subMesh.triangleNormal(1), Eigen::Vector3d::Zero());
}

TEST(SubMeshTest, withoutConnectivityEveryTriangleIsFlagged)
{
    SubMesh subMesh = test::makeGrid(1);
    subMesh.triangles.insert(subMesh.triangles.end(), {{0, 1, 2}, {0, 1, 2}, {0, 1, 2}});
    // The grid's two triangles and the three added ones make five flags, all 1 because
    // calculateHalfEdges was not called.
    EXPECT_EQ(subMesh.classifyEdges(), std::vector<std::uint8_t>(5, 1));
    EXPECT_TRUE(SubMesh{}.classifyEdges().empty());
    SubMesh empty;
    empty.calculateHalfEdges();
    EXPECT_TRUE(empty.classifyEdges().empty());
}

TEST(SubMeshTest, loneTriangleAndFlatGridAreNotFlagged)
{
    SubMesh triangle = makeSubMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    triangle.calculateHalfEdges();
    EXPECT_EQ(triangle.classifyEdges(), std::vector<std::uint8_t>{0});

    SubMesh grid = test::makeGrid(6, 0.5);
    grid.calculateHalfEdges();
    EXPECT_EQ(grid.classifyEdges(), std::vector<std::uint8_t>(grid.triangles.size(), 0));
}

TEST(SubMeshTest, finelyTessellatedCylinderIsFlaggedUnlessItsEdgesExceedTheLimit)
{
    // Neighbouring quads meet at 10 degrees in both cylinders, so only length tells them apart:
    // the longest edge is about 5.3 here and about 122 in the coarse one.
    SubMesh fine = makeCylinderSide(36, 10.0, 5.0);
    fine.calculateHalfEdges();
    EXPECT_EQ(fine.classifyEdges(), std::vector<std::uint8_t>(72, 1));

    SubMesh coarse = makeCylinderSide(36, 400.0, 100.0);
    coarse.calculateHalfEdges();
    EXPECT_EQ(coarse.classifyEdges(), std::vector<std::uint8_t>(72, 0));

    // The limit is read when classifying, so changing it needs no new half-edges.
    coarse.edgeLengthLimit = 1000.0;
    EXPECT_EQ(coarse.classifyEdges(), std::vector<std::uint8_t>(72, 1));
}

TEST(SubMeshTest, aSliverBetweenTwoSharpEdgesTakesItsNeighboursVerdict)
{
    SubMesh fold = makeFold();
    fold.calculateHalfEdges();
    // The large triangle fails the length limit itself but follows the small one, which passes;
    // the small one follows the large one.
    EXPECT_EQ(fold.classifyEdges(), (std::vector<std::uint8_t>{0, 1}));
}

TEST(SubMeshTest, colouringSplitsTheEdgeBetweenDifferentFlags)
{
    SubMesh fold = makeFold();
    // A valid index and a full set of normals make it visible that colouring drops the material
    // and extends the normals along with the vertices.
    fold.materialIndex = 3;
    fold.normals = Eigen::Matrix3Xd::Zero(3, 4);
    fold.normals.row(2).setOnes();
    fold.calculateHalfEdges();
    fold.colorByClassification();

    EXPECT_EQ(fold.materialIndex, -1);
    ASSERT_EQ(fold.vertexCount(), 6u);
    EXPECT_EQ(fold.normals.cols(), 6);
    ASSERT_EQ(fold.vertexColors.size(), 6u);
    const HalfEdgeConnectivity& c = *fold.halfEdgeConnectivity;
    // Half-edge 0 is the small triangle's 0-1 and half-edge 3 the large one's 1-0. They were twins
    // until the split.
    EXPECT_EQ(c.halfEdges[0].twin, -1);
    EXPECT_EQ(c.halfEdges[3].twin, -1);
    for (std::uint64_t corner : fold.triangles[1])
        EXPECT_EQ(fold.vertexColors[corner], red) << corner;
    for (std::uint64_t corner : fold.triangles[0])
        EXPECT_EQ(fold.vertexColors[corner], blue) << corner;
    // The small triangle moved to copies of the shared corners.
    EXPECT_EQ(fold.triangles[0], (Triangle{4, 5, 2}));
    EXPECT_EQ(fold.triangles[1], (Triangle{1, 0, 3}));
    EXPECT_EQ(Eigen::Vector3d(fold.vertices.col(4)), Eigen::Vector3d(fold.vertices.col(0)));
    EXPECT_EQ(Eigen::Vector3d(fold.vertices.col(5)), Eigen::Vector3d(fold.vertices.col(1)));
    expectConnectivityMatchesTriangles(fold);
}

TEST(SubMeshTest, colouringWithoutConnectivityChangesNothing)
{
    SubMesh fold = makeFold();
    fold.materialIndex = 2;
    // The exception has to come before the first change, so that the mesh keeps its material,
    // colours and vertices.
    EXPECT_THROW(fold.colorByClassification(), std::bad_optional_access);
    EXPECT_EQ(fold.materialIndex, 2);
    EXPECT_TRUE(fold.vertexColors.empty());
    EXPECT_EQ(fold.vertexCount(), 4u);
}

TEST(SubMeshTest, colouringAUniformMeshOnlyPaints)
{
    SubMesh cylinder = makeCylinderSide(12, 10.0, 2.0);
    cylinder.calculateHalfEdges();
    cylinder.colorByClassification();
    // All flags are equal, so no edge is split and the 2 * 12 vertices stay shared.
    EXPECT_EQ(cylinder.vertexCount(), 24u);
    EXPECT_EQ(cylinder.vertexColors, SubMesh::Colors(24, red));
    expectConnectivityMatchesTriangles(cylinder);
}

TEST(SubMeshTest, colouringTerminatesOnAnEdgeSharedByThreeTriangles)
{
    // Edge 1-2 carries a double-sided triangle and a third one; the twin links around it form a
    // cycle that does not come back to where a walk starts.
    SubMesh book = makeSubMesh({{0, 1, 3}, {0, 60, 2}, {3, 4, 2}, {2, 60, 120}}, {{0, 2, 1}, {0, 1, 2}, {1, 2, 3}});
    book.calculateHalfEdges();
    // Edge 1-2 must lie between different flags here, or colouring would have nothing to split and
    // the walk would go untested.
    ASSERT_EQ(book.classifyEdges(), (std::vector<std::uint8_t>{1, 1, 0}));

    // Runs on a thread of its own so that an endless loop can be noticed from outside.
    auto done = std::async(std::launch::async, [&book] { book.colorByClassification(); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::cerr << "colorByClassification does not terminate" << std::endl;
        // Leaving the test normally would hang as well, since the destructor of a future from
        // std::async waits for its task. _Exit ends the process without running destructors.
        std::_Exit(1);
    }
    // Rethrows whatever the task threw, before the mesh is inspected.
    done.get();
    ASSERT_EQ(book.vertexColors.size(), book.vertexCount());
    for (const Triangle& triangle : book.triangles)
        for (std::uint64_t corner : triangle)
            EXPECT_LT(corner, book.vertexCount());
}

} // namespace
} // namespace rm
