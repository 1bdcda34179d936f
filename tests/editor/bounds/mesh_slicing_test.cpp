#include "bounds/mesh_slicing.h"

#include "editor/bounds/bounds_fixtures.h"

#include "rm/geometry/sub_mesh.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace editor::bounds::testing {
namespace {

Eigen::Hyperplane<double, 3> slicingTestPlane(const Eigen::Vector3d& normal, double offset)
{
    return Eigen::Hyperplane<double, 3>(normal.normalized(), offset);
}

Eigen::Matrix3Xi slicingTestTriangles(std::initializer_list<Eigen::Vector3i> triangles)
{
    Eigen::Matrix3Xi matrix(3, static_cast<Eigen::Index>(triangles.size()));
    Eigen::Index i = 0;
    for (const Eigen::Vector3i& t : triangles)
        matrix.col(i++) = t;
    return matrix;
}

std::size_t distinctPositions(const Eigen::Matrix3Xd& vertices)
{
    std::set<std::tuple<double, double, double>> positions;
    for (Eigen::Index v = 0; v < vertices.cols(); ++v)
        positions.emplace(vertices(0, v), vertices(1, v), vertices(2, v));
    return positions.size();
}

TEST(SliceMesh, cutsOneTriangleIntoThree)
{
    Eigen::Matrix3Xd vertices(3, 3);
    vertices << 0, 1, 0, 0, 0, 1, 0, 0, 0;
    const auto sides =
        sliceMesh(vertices, slicingTestTriangles({{0, 1, 2}}), slicingTestPlane(Eigen::Vector3d::UnitX(), -0.5));

    Eigen::Matrix3Xd behind(3, 4);
    behind << 0, 0.5, 0.5, 0, 0, 0, 0.5, 1, 0, 0, 0, 0;
    EXPECT_TRUE(sides[0].vertices.isApprox(behind));
    EXPECT_EQ(sides[0].triangles, slicingTestTriangles({{0, 1, 2}, {2, 3, 0}}));
    EXPECT_EQ(sides[0].sourceVertices, Eigen::Vector4i(0, 0, 2, 2));

    Eigen::Matrix3Xd front(3, 3);
    front << 0.5, 1, 0.5, 0, 0, 0.5, 0, 0, 0;
    EXPECT_TRUE(sides[1].vertices.isApprox(front));
    EXPECT_EQ(sides[1].triangles, slicingTestTriangles({{0, 1, 2}}));
    EXPECT_EQ(sides[1].sourceVertices, Eigen::Vector3i(0, 1, 2));
}

TEST(SliceMesh, aMissingPlaneOrAnEmptyMeshLeavesOneSideEmpty)
{
    const SoupMesh cube = cuboid(Eigen::Vector3d::Ones(), Eigen::Isometry3d(Eigen::Translation3d(0, 0, 5)));
    for (const double height : {0.0, 10.0}) {
        const auto sides =
            sliceMesh(cube.vertices, cube.triangleMatrix(), slicingTestPlane(Eigen::Vector3d::UnitZ(), -height));
        const std::size_t full = height > 5 ? 0 : 1;
        EXPECT_EQ(sides[full].triangles.cols(), 12);
        EXPECT_EQ(sides[full].vertices.cols(), 8);
        EXPECT_EQ(sides[full].triangles(0, 0), 0);
        EXPECT_EQ(sides[full].triangles(1, 0), 1);
        EXPECT_EQ(sides[1 - full].triangles.cols(), 0);
        EXPECT_EQ(sides[1 - full].vertices.cols(), 0);
        EXPECT_EQ(sides[1 - full].sourceVertices.size(), 0);
    }
    const auto empty =
        sliceMesh(Eigen::Matrix3Xd(3, 0), Eigen::Matrix3Xi(3, 0), slicingTestPlane(Eigen::Vector3d::UnitZ(), 0));
    EXPECT_EQ(
        empty[0].vertices.cols() + empty[1].vertices.cols() + empty[0].triangles.cols() + empty[1].triangles.cols(), 0);
}

// Each cut point of an edge that two triangles share occurs once per side.
TEST(SliceMesh, aClosedMeshCutThroughItsMiddleSharesItsCutPoints)
{
    const SoupMesh tube = closedTube(1.0, 4.0, 2, 12);
    const auto sides =
        sliceMesh(tube.vertices, tube.triangleMatrix(), slicingTestPlane(Eigen::Vector3d(0.1, 0.2, 1.0), -1.3));
    for (const MeshMatrices& side : sides) {
        EXPECT_EQ(static_cast<std::size_t>(side.vertices.cols()), distinctPositions(side.vertices));
        EXPECT_EQ(side.sourceVertices.size(), side.vertices.cols());
        EXPECT_LT(side.triangles.maxCoeff(), side.vertices.cols());
    }
    // The 24 side triangles of the lower half are cut: three triangles each.
    EXPECT_EQ(sides[0].triangles.cols() + sides[1].triangles.cols(), tube.triangleMatrix().cols() + 2 * 24);
}

TEST(SliceMesh, cutPointsOfUnsharedEdgesStayApart)
{
    // Two triangles over the edge 0-1, both running it the same way: no twin,
    // so the two cut points on it stay two vertices.
    Eigen::Matrix3Xd vertices(3, 4);
    vertices << 0, 2, 1, 1, //
        1, 1, 0, 2,         //
        0, 0, 0, 0;
    const Eigen::Hyperplane<double, 3> plane = slicingTestPlane(Eigen::Vector3d::UnitX(), -0.5);
    const auto same = sliceMesh(vertices, slicingTestTriangles({{0, 1, 2}, {0, 1, 3}}), plane);
    const auto twins = sliceMesh(vertices, slicingTestTriangles({{0, 1, 2}, {1, 0, 3}}), plane);
    for (const std::size_t s : {0u, 1u}) {
        EXPECT_EQ(twins[s].vertices.cols(), same[s].vertices.cols() - 1) << s;
        EXPECT_EQ(static_cast<std::size_t>(twins[s].vertices.cols()), distinctPositions(twins[s].vertices));
    }
}

TEST(SliceMesh, aCutPointAtTheOriginMergesOnlyWithItsEqual)
{
    Eigen::Matrix3Xd vertices(3, 4);
    vertices << -1, 1, 0.5, 0.5, //
        0, 0, 1, -1,             //
        0, 0, 0, 0;
    // Both triangles share the edge 0-1, run both ways; it is cut at the origin.
    const auto sides = sliceMesh(vertices, slicingTestTriangles({{0, 1, 2}, {1, 0, 3}}),
                                 slicingTestPlane(Eigen::Vector3d::UnitX(), 0.0));
    for (const MeshMatrices& side : sides)
        EXPECT_EQ(static_cast<std::size_t>(side.vertices.cols()), distinctPositions(side.vertices));
}

// Triangles that touch the plane without crossing it, and triangles in it.
TEST(SliceMesh, touchingTrianglesJoinTheSideOfTheirOtherCorners)
{
    struct Case
    {
        const char* name;
        Eigen::Matrix3d corners; // one column each
        int side;
    };
    const auto corners = [](Eigen::Vector3d a, Eigen::Vector3d b, Eigen::Vector3d c) {
        Eigen::Matrix3d m;
        m << a, b, c;
        return m;
    };
    const std::vector<Case> cases{
        {"a corner on the plane, the others behind", corners({0, 0, 0}, {-1, 0, 0}, {-1, 1, 0}), 0},
        {"a corner on the plane, the others in front", corners({0, 0, 0}, {1, 0, 0}, {1, 1, 0}), 1},
        {"an edge on the plane, the other corner in front", corners({0, 0, 0}, {2, 1, 0}, {0, 1, 0}), 1},
        {"an edge on the plane, the other corner behind", corners({0, 0, 0}, {0, 1, 0}, {-2, 1, 0}), 0},
        {"lying in the plane", corners({0, 0, 0}, {0, 1, 0}, {0, 0, 1}), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sides =
            sliceMesh(c.corners, slicingTestTriangles({{0, 1, 2}}), slicingTestPlane(Eigen::Vector3d::UnitX(), 0.0));
        ASSERT_EQ(sides[static_cast<std::size_t>(c.side)].triangles.cols(), 1);
        EXPECT_EQ(sides[static_cast<std::size_t>(1 - c.side)].triangles.cols(), 0);
        EXPECT_TRUE(sides[static_cast<std::size_t>(c.side)].vertices.isApprox(c.corners));
    }
}

// A corner on the plane and the edge opposite it crossing: one triangle on each
// side, both holding the corner and the cut point, wound as the input.
TEST(SliceMesh, aCornerOnThePlaneSplitsTheTriangleInTwo)
{
    for (const int rotation : {0, 1, 2}) {
        SCOPED_TRACE(rotation);
        // Corner 0 on the plane x = 0, corner 1 in front, corner 2 behind.
        Eigen::Matrix3d corners;
        corners << 0, 3, -1, //
            0, 1, 1,         //
            0, 0, 0;
        Eigen::Vector3i triangle(0, 1, 2);
        for (int r = 0; r < rotation; ++r)
            triangle = Eigen::Vector3i(triangle[1], triangle[2], triangle[0]);
        const auto sides =
            sliceMesh(corners, slicingTestTriangles({triangle}), slicingTestPlane(Eigen::Vector3d::UnitX(), 0.0));
        const Eigen::Vector3d cut(0, 1, 0);
        for (const std::size_t s : {0u, 1u}) {
            ASSERT_EQ(sides[s].triangles.cols(), 1) << s;
            ASSERT_EQ(sides[s].vertices.cols(), 3) << s;
            const Eigen::Matrix3d v = sides[s].vertices;
            // Same winding as the input: the normal keeps pointing along +z.
            EXPECT_GT((v.col(1) - v.col(0)).cross(v.col(2) - v.col(0)).z(), 0.0) << s;
            int onPlane = 0;
            for (Eigen::Index c = 0; c < 3; ++c) {
                onPlane += v(0, c) == 0.0 ? 1 : 0;
                EXPECT_TRUE(s == 0 ? v(0, c) <= 0.0 : v(0, c) >= 0.0) << s;
            }
            EXPECT_EQ(onPlane, 2) << s;
            bool hasCut = false;
            for (Eigen::Index c = 0; c < 3; ++c)
                hasCut = hasCut || v.col(c).isApprox(cut);
            EXPECT_TRUE(hasCut) << s;
        }
    }
}

// On a mesh with vertices on the plane every triangle reaches exactly one side:
// cut ones as three triangles, the others as themselves.
TEST(SliceMesh, everyTriangleReachesExactlyOneSide)
{
    const SoupMesh tube = closedTube(1.0, 4.0, 4, 12);
    const auto sides =
        sliceMesh(tube.vertices, tube.triangleMatrix(), slicingTestPlane(Eigen::Vector3d::UnitZ(), -2.0));
    // The ring at z = 2 lies on the plane: nothing is cut.
    EXPECT_EQ(sides[0].triangles.cols() + sides[1].triangles.cols(), tube.triangleMatrix().cols());
    EXPECT_EQ(sides[0].triangles.cols(), sides[1].triangles.cols());
    EXPECT_LE(sides[0].vertices.row(2).maxCoeff(), 2.0);
    EXPECT_GE(sides[1].vertices.row(2).minCoeff(), 2.0);
}

double slicingTestArea(const Eigen::Matrix3Xd& vertices, const Eigen::Matrix3Xi& triangles)
{
    double area = 0.0;
    for (Eigen::Index t = 0; t < triangles.cols(); ++t) {
        const Eigen::Vector3d a = vertices.col(triangles(0, t));
        area += (vertices.col(triangles(1, t)) - a).cross(vertices.col(triangles(2, t)) - a).norm() / 2.0;
    }
    return area;
}

// The meshes of the shared test data cut by planes through vertices (along the
// frame's axes, where CAD meshes have whole rings of them, and slanted) and
// across triangles: no vertex of either half lies on the wrong side, and the
// halves' areas add up to the input's, so nothing pokes through and nothing
// is lost.
class SharedMeshSlicing : public ::testing::TestWithParam<std::string>
{};

TEST_P(SharedMeshSlicing, halvesStayOnTheirSidesAndAddUpToTheInput)
{
    const SoupMesh& mesh = sharedTestMesh(GetParam());
    const Eigen::Matrix3Xi triangles = mesh.triangleMatrix();
    const double size = partSize(mesh.vertices);
    const double area = slicingTestArea(mesh.vertices, triangles);
    const Eigen::Vector3d through = mesh.vertices.col(mesh.vertices.cols() / 2);
    const Eigen::Vector3d centre = mesh.vertices.rowwise().mean();
    const Eigen::Vector3d slanted = Eigen::Vector3d(0.3, -0.4, 1.0).normalized();
    const std::vector<std::pair<const char*, Eigen::Hyperplane<double, 3>>> planes{
        {"x through a vertex", {Eigen::Vector3d::UnitX(), -through.x()}},
        {"z through a vertex", {Eigen::Vector3d::UnitZ(), -through.z()}},
        {"slanted through a vertex", {slanted, -slanted.dot(through)}},
        {"slanted through the centre", {slanted, -slanted.dot(centre)}},
    };
    for (const auto& [name, plane] : planes) {
        SCOPED_TRACE(name);
        const auto sides = sliceMesh(mesh.vertices, triangles, plane);
        for (Eigen::Index v = 0; v < sides[0].vertices.cols(); ++v)
            ASSERT_LE(plane.signedDistance(sides[0].vertices.col(v)), 1e-12 * size) << "behind, vertex " << v;
        for (Eigen::Index v = 0; v < sides[1].vertices.cols(); ++v)
            ASSERT_GE(plane.signedDistance(sides[1].vertices.col(v)), -1e-12 * size) << "in front, vertex " << v;
        EXPECT_NEAR(slicingTestArea(sides[0].vertices, sides[0].triangles)
                        + slicingTestArea(sides[1].vertices, sides[1].triangles),
                    area, 1e-9 * area);
    }
}

INSTANTIATE_TEST_SUITE_P(SharedMeshes, SharedMeshSlicing, ::testing::ValuesIn(sharedTestMeshNames()),
                         sharedTestMeshCaseName);

TEST(SliceMesh, subMeshesConvertBothWays)
{
    rm::SubMesh subMesh;
    subMesh.vertices.resize(3, 3);
    subMesh.vertices << 0, 1, 0, 0, 0, 1, 0, 0, 0;
    subMesh.normals = Eigen::Matrix3Xd::Ones(3, 3);
    subMesh.triangles = {{0, 1, 2}, {2, 1, 0}};
    subMesh.materialIndex = 3;
    const MeshMatrices matrices = toMeshMatrices(subMesh);
    EXPECT_EQ(matrices.vertices, subMesh.vertices);
    EXPECT_EQ(matrices.triangles, slicingTestTriangles({{0, 1, 2}, {2, 1, 0}}));
    EXPECT_EQ(matrices.sourceVertices.size(), 0);
    const rm::SubMesh back = toSubMesh(matrices);
    EXPECT_EQ(back.vertices, subMesh.vertices);
    EXPECT_EQ(back.triangles, subMesh.triangles);
    EXPECT_FALSE(back.hasNormals());
    EXPECT_EQ(back.materialIndex, -1);
}

} // namespace
} // namespace editor::bounds::testing
