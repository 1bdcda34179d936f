/*
 * Checks aligned and oriented boxes around hulls whose true size is known. Cuboids are posed,
 * reduced to their convex hull and boxed again, and the result is compared with the pose and edges
 * that went in. Flat, triangle-free and zero-area meshes cover the special cases of the oriented
 * box. The last tests take its parts on their own: the folding of opposite normals, their angles,
 * and the rectangle around points in a plane.
 */
#include "bounds/bounding_box.h"
#include "bounds/convex_hull.h"

#include "editor/bounds/bounds_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace editor::bounds::testing {
namespace {

// Keeps only the vertices of the mesh; the triangles of the result come from the hull computation.
Mesh3d boxTestHullOf(const SoupMesh& mesh)
{
    return convexHull(mesh.vertices);
}

double boxTestVolume(const OrientedBox3d& box)
{
    return box.extents.prod();
}

TEST(AlignedBox, spansTheVerticesAlongTheFrameAxes)
{
    const Eigen::Isometry3d pose(Eigen::Translation3d(5, -2, 1));
    const OrientedBox3d box = calculateAlignedBox(boxTestHullOf(cuboid(Eigen::Vector3d(1, 2, 3), pose)));
    EXPECT_TRUE(box.extents.isApprox(Eigen::Vector3d(1, 2, 3), 1e-6));
    EXPECT_TRUE(box.transform.translation().isApprox(Eigen::Vector3d(5, -2, 1), 1e-6));
    EXPECT_TRUE(box.transform.linear().isIdentity());

    // No vertices give a zero box at the origin, not an inverted or infinite one.
    const OrientedBox3d empty = calculateAlignedBox(Mesh3d{});
    EXPECT_EQ(empty.extents, Eigen::Vector3d::Zero());
    EXPECT_EQ(empty.transform.translation(), Eigen::Vector3d::Zero());
}

// The cuboid 1 x 2 x 3 in several poses: the oriented box finds its edges.
TEST(OrientedBox, findsTheTurnedCuboidsEdges)
{
    struct Case
    {
        const char* name;
        Eigen::Isometry3d pose;
        double alignedVolume; // 0: not checked beyond being larger
    };
    const Eigen::Vector3d diagonal = Eigen::Vector3d::Ones().normalized();
    // The aligned volume follows from the absolute rotation matrix times the edges. For 40 degrees
    // about the diagonal the extents are about 2.78, 3.02 and 3.72, whose product is 31.2; for 30
    // degrees about z they are 1.87, 2.23 and 3, about 12.5.
    const std::vector<Case> cases{
        {"upright", Eigen::Isometry3d(Eigen::Translation3d(1, 2, 3)), 6.0},
        {"30 degrees about z",
         Eigen::Translation3d(-4, 0, 2) * Eigen::AngleAxisd(std::numbers::pi / 6, Eigen::Vector3d::UnitZ()), 0.0},
        {"40 degrees about (1, 1, 1)", Eigen::Isometry3d(Eigen::AngleAxisd(40 * std::numbers::pi / 180, diagonal)),
         31.2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Mesh3d hull = boxTestHullOf(cuboid(Eigen::Vector3d(1, 2, 3), c.pose));
        const OrientedBox3d box = calculateOrientedBox(hull);
        EXPECT_NEAR(boxTestVolume(box), 6.0, 1e-5);
        // Which box axis gets which edge is left open, so the extents are sorted before they are
        // compared with 1, 2, 3.
        std::vector<double> extents(box.extents.data(), box.extents.data() + 3);
        std::sort(extents.begin(), extents.end());
        EXPECT_NEAR(extents[0], 1.0, 1e-6);
        EXPECT_NEAR(extents[1], 2.0, 1e-6);
        EXPECT_NEAR(extents[2], 3.0, 1e-6);
        // isApprox is relative to the size of the vectors and fails for a tiny error against zero.
        // The third pose has no translation, so the absolute distance is accepted as well.
        EXPECT_TRUE(box.transform.translation().isApprox(c.pose.translation(), 1e-6)
                    || (box.transform.translation() - c.pose.translation()).norm() < 1e-6);
        // Every box axis runs along one of the cuboid's edges.
        for (int axis = 0; axis < 3; ++axis) {
            // The transposed rotation expresses the axis in the cuboid's own frame. A unit vector
            // there has a component of size 1 only if it lies along an edge, in either direction.
            const Eigen::Vector3d a = box.transform.linear().col(axis);
            const double alignment = (c.pose.linear().transpose() * a).cwiseAbs().maxCoeff();
            EXPECT_NEAR(alignment, 1.0, 1e-6) << "axis " << axis;
        }
        // Determinant +1 means a proper rotation; a mirrored set of axes would give -1.
        EXPECT_NEAR(box.transform.linear().determinant(), 1.0, 1e-9);
        for (Eigen::Index v = 0; v < hull.vertices.cols(); ++v)
            EXPECT_TRUE(insideBox(box, hull.vertices.col(v), 1e-6));

        const double aligned = boxTestVolume(calculateAlignedBox(hull));
        if (c.alignedVolume > 0)
            EXPECT_NEAR(aligned, c.alignedVolume, 0.1);
        else
            EXPECT_GT(aligned, 6.5);
    }
}

TEST(OrientedBox, aFlatMeshGivesHeightZeroAlongPlusZ)
{
    Mesh3d flat;
    flat.vertices.resize(3, 4);
    // The rows are x, y and z: a 2 x 1 rectangle in the plane z = 0, so the area is 2.
    flat.vertices << 0, 2, 2, 0, 0, 0, 1, 1, 0, 0, 0, 0;
    flat.triangles = {{0, 1, 2}, {0, 2, 3}};
    const OrientedBox3d box = calculateOrientedBox(flat);
    EXPECT_DOUBLE_EQ(box.extents.z(), 0.0);
    EXPECT_TRUE(box.transform.linear().col(2).isApprox(Eigen::Vector3d::UnitZ()));
    EXPECT_NEAR(box.extents.head<2>().prod(), 2.0, 1e-12);
}

TEST(OrientedBox, withoutAUsableTriangleGivesTheAlignedBox)
{
    Mesh3d points;
    points.vertices = cuboid(Eigen::Vector3d(1, 2, 3)).vertices;
    Mesh3d degenerate = points;
    // Both triangles repeat an index and so have no area and no normal to take a direction from.
    degenerate.triangles = {{0, 0, 1}, {2, 2, 2}};
    for (const Mesh3d& mesh : {points, degenerate}) {
        const OrientedBox3d box = calculateOrientedBox(mesh);
        const OrientedBox3d aligned = calculateAlignedBox(mesh);
        EXPECT_TRUE(box.transform.isApprox(aligned.transform));
        EXPECT_TRUE(box.extents.isApprox(aligned.extents));
    }
}

TEST(OrientedBox, zeroAreaTrianglesChangeNothing)
{
    const Mesh3d hull = boxTestHullOf(
        cuboid(Eigen::Vector3d(1, 2, 3), Eigen::Isometry3d(Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX()))));
    Mesh3d padded = hull;
    // The useless triangles go in front, so they are met before any good one; an undefined normal
    // from them must not spoil the result.
    padded.triangles.insert(padded.triangles.begin(), {{0, 0, 1}, {3, 3, 3}});
    const OrientedBox3d expected = calculateOrientedBox(hull);
    const OrientedBox3d box = calculateOrientedBox(padded);
    EXPECT_TRUE(box.transform.isApprox(expected.transform));
    EXPECT_TRUE(box.extents.isApprox(expected.extents));
}

TEST(OrientedBox, canonicalNormalsMapOppositesTogether)
{
    Eigen::MatrixX3d normals(6, 3);
    // One normal per row. The expected signs follow from the last component that is not nearly
    // zero, which must be positive: (0.6, 0, -0.8) flips to (-0.6, 0, 0.8). In (1, -1e-9, 0) the y
    // counts as zero and x decides, so the row stays.
    normals << 0, 0, -1, 0.6, 0, -0.8, 0, -1, 0, 1, -1e-9, 0, -1, 0, 0, 0, 0, 0;
    Eigen::MatrixX3d expected(6, 3);
    expected << 0, 0, 1, -0.6, 0, 0.8, 0, 1, 0, 1, -1e-9, 0, 1, 0, 0, 0, 0, 0;
    EXPECT_TRUE(canonicalNormals(normals).isApprox(expected));
    EXPECT_TRUE(canonicalNormals(-normals.topRows(5)).isApprox(expected.topRows(5)));

    const Eigen::MatrixX2d angles = normalAngles(canonicalNormals(normals));
    // Row 1 is (-0.6, 0, 0.8), which points along negative x. Its first angle may be pi or -pi,
    // depending on the sign of the zero in y, hence the abs.
    EXPECT_NEAR(std::abs(angles(1, 0)), std::numbers::pi, 1e-12);
    EXPECT_NEAR(angles(1, 1), std::acos(0.8), 1e-12);
    // The zero normal has no direction, and its angle comes out as NaN.
    EXPECT_TRUE(std::isnan(angles(5, 1)));
}

TEST(OrientedBox, planarRectangleOfTurnedPoints)
{
    const double turn = 0.4;
    const Eigen::Matrix2d rotation = Eigen::Rotation2Dd(turn).toRotationMatrix();
    Eigen::MatrixX2d points(5, 2);
    // Four corners of a 4 x 1 rectangle and one point inside, which must not affect the area of 4.
    const std::vector<Eigen::Vector2d> local{{-2, -0.5}, {2, -0.5}, {2, 0.5}, {-2, 0.5}, {0.3, 0.1}};
    for (int i = 0; i < 5; ++i)
        points.row(i) = (rotation * local[static_cast<std::size_t>(i)] + Eigen::Vector2d(7, 3)).transpose();
    const OrientedBox2d rectangle = calculateOrientedBox(points);
    EXPECT_NEAR(rectangle.extents.prod(), 4.0, 1e-9);
    EXPECT_NEAR(rectangle.extents.maxCoeff(), 4.0, 1e-9);
    const Eigen::Vector2d u = rectangle.rotation.col(0);
    // For a unit vector at angle t to the rectangle's side the sum is |cos t| + |sin t|. It is 1
    // only along one of the sides and larger in between, up to 1.414 at 45 degrees.
    EXPECT_NEAR(std::abs(u.dot(rotation.col(0))) + std::abs(u.dot(rotation.col(1))), 1.0, 1e-9);
}

} // namespace
} // namespace editor::bounds::testing
