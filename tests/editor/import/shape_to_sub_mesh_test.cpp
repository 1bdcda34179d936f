/*
 * Checks how each kind of shape becomes one sub-mesh: the order of vertices and triangles, the
 * side the triangles face, the bounds, and what happens to colours, normals and materials.
 * Primitives run through a table and are judged by the sign of their triangles as seen from the
 * origin. Planes get a test of their own, because that sign means nothing for a plane through the
 * origin. Meshes are put together from small random parts whose vertex counts differ, so that a
 * wrong offset shows.
 */
#include "import/shape_to_sub_mesh.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/octree.h"
#include "rm/geometry/shapes.h"

#include <gtest/gtest.h>

#include <memory>
#include <numbers>
#include <string>

namespace editor {
namespace {

Eigen::Vector3d vertex(const rm::SubMesh& mesh, Eigen::Index i)
{
    return mesh.vertices.col(i);
}

// +1 for a triangle facing away from the origin, -1 towards it.
int facing(const rm::SubMesh& mesh, int triangle)
{
    const rm::Triangle& t = mesh.triangles[static_cast<std::size_t>(triangle)];
    const Eigen::Vector3d a = vertex(mesh, static_cast<Eigen::Index>(t[0]));
    const Eigen::Vector3d b = vertex(mesh, static_cast<Eigen::Index>(t[1]));
    const Eigen::Vector3d c = vertex(mesh, static_cast<Eigen::Index>(t[2]));
    const Eigen::Vector3d centre = (a + b + c) / 3.0;
    // The cross product is the normal given by the winding, and in a convex solid around the
    // origin the triangle's centre points outwards, so their dot product tells the side. A
    // triangle without area, or one whose plane holds the origin, gives 0 and counts as -1.
    return (b - a).cross(c - a).dot(centre) > 0 ? 1 : -1;
}

// Facings of a run of triangles, all equal, or 0 when they differ.
int facings(const rm::SubMesh& mesh, int from, int to)
{
    // The run goes from the first index up to but not including the second. It must hold at least
    // one triangle, since the first is read before the loop.
    const int first = facing(mesh, from);
    for (int t = from + 1; t < to; ++t)
        if (facing(mesh, t) != first)
            return 0;
    return first;
}

TEST(ShapeToSubMesh, primitivesHaveTheirVerticesAndFacingsInOrder)
{
    struct Corner
    {
        Eigen::Index index;
        Eigen::Vector3d at;
    };
    struct Run
    {
        // The second index is one past the last triangle, as facings() expects it.
        int from, to, facing;
    };
    struct Case
    {
        std::string name;
        std::shared_ptr<rm::Shape> shape;
        Eigen::Index vertices;
        std::size_t triangles;
        std::vector<Corner> corners;
        std::vector<Run> runs;
    };
    // The numbers follow from rings of 16 points. The cylinder has two rings and two centres, 2 *
    // 16 + 2 = 34 vertices, with 32 side triangles and 16 for each end, 64 in all. Index 4 is a
    // quarter turn, 4 of 16, and so lies on the y axis; index 16 starts the upper ring. The cone
    // has one ring, the tip and the base centre, 18 vertices, and 16 + 16 triangles. The facings
    // are mixed on purpose: the box has 4 triangles facing out and 8 facing in.
    const std::vector<Case> cases{
        {"box",
         std::make_shared<rm::Box>(Eigen::Vector3d(2, 4, 6)),
         8,
         12,
         {{6, {1, 2, 3}}, {0, {-1, -2, -3}}, {1, {-1, 2, -3}}, {7, {1, -2, 3}}},
         {{0, 4, 1}, {4, 12, -1}}},
        {"cylinder",
         std::make_shared<rm::Cylinder>(2.0, 1.0),
         34,
         64,
         {{0, {1, 0, -1}}, {16, {1, 0, 1}}, {4, {0, 1, -1}}, {32, {0, 0, 1}}, {33, {0, 0, -1}}},
         {{0, 32, -1}, {48, 64, 1}}},
        {"cone",
         std::make_shared<rm::Cone>(2.0, 1.0),
         18,
         32,
         {{16, {0, 0, 1}}, {17, {0, 0, -1}}, {0, {1, 0, -1}}},
         {{0, 16, -1}, {16, 32, 1}}},
        {"sphere",
         std::make_shared<rm::Sphere>(3.0),
         242,
         480,
         {{128, {0, 0, 3}}, {0, {3, 0, 0}}, {241, {0, 0, -3}}},
         {{0, 480, 1}}},
        {"capsule", std::make_shared<rm::Capsule>(2.0, 1.0), 258, 512, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rm::SubMesh mesh = shapeToSubMesh(*c.shape);
        ASSERT_EQ(mesh.vertices.cols(), c.vertices);
        ASSERT_EQ(mesh.triangles.size(), c.triangles);
        // isApprox measures the error relative to the size of the vectors, while the second test
        // is an absolute distance; either one is enough.
        for (const Corner& corner : c.corners)
            EXPECT_TRUE(vertex(mesh, corner.index).isApprox(corner.at, 1e-12)
                        || (vertex(mesh, corner.index) - corner.at).norm() < 1e-12)
                << corner.index << ": " << vertex(mesh, corner.index).transpose();
        for (const Run& run : c.runs)
            EXPECT_EQ(facings(mesh, run.from, run.to), run.facing) << run.from << " to " << run.to;
        EXPECT_FALSE(mesh.hasNormals());
        EXPECT_FALSE(mesh.hasVertexColors());
        EXPECT_EQ(mesh.materialIndex, -1);
        // The extreme points of each primitive are vertices.
        EXPECT_TRUE(mesh.boundingBox().isApprox(c.shape->boundingBox(), 1e-12));
    }
    // The cylinder's top fan faces down, into the solid.
    const rm::SubMesh cylinder = shapeToSubMesh(rm::Cylinder(2.0, 1.0));
    // The table leaves this run out of the cylinder's row, which skips from triangle 32 to 48.
    EXPECT_EQ(facings(cylinder, 32, 48), -1);
}

TEST(ShapeToSubMesh, degenerateShapesGiveDegenerateMeshesWithoutFailing)
{
    const rm::SubMesh box = shapeToSubMesh(rm::Box(Eigen::Vector3d::Zero()));
    EXPECT_EQ(box.vertices.cols(), 8);
    EXPECT_TRUE(box.vertices.isZero());
    const rm::SubMesh sphere = shapeToSubMesh(rm::Sphere(0.0));
    // All points of a sphere of radius 0 coincide and come out as one vertex, whereas the empty
    // box above keeps its 8. The triangle count stays that of a full sphere, so such triangles
    // have no area but are not dropped.
    EXPECT_EQ(sphere.vertices.cols(), 1);
    EXPECT_EQ(sphere.triangles.size(), 480u);

    // The tree holds a point, so the empty result comes from the kind of shape and not from a lack
    // of data.
    const rm::OcTree octree(rm::PointCloud({rm::PointCloud::Point(1.0f, 0.0f, 0.0f)}), 0.1);
    const rm::SubMesh empty = shapeToSubMesh(octree);
    EXPECT_EQ(empty.vertices.cols(), 0);
    EXPECT_TRUE(empty.triangles.empty());
    EXPECT_EQ(empty.materialIndex, -1);
    EXPECT_EQ(empty.edgeLengthLimit, rm::SubMesh::defaultEdgeLengthLimit);
}

TEST(ShapeToSubMesh, aPlaneIsASquareOfSide1000CentredOnThePlaneFacingAwayFromItsNormal)
{
    struct PlaneCase
    {
        Eigen::Vector3d normal;
        double offset;
    };
    // The normal (1, 1, 0) is not of unit length, which shows that the offset counts along the
    // normalised direction: 50 puts the centre near (35.4, 35.4, 0). A negative offset goes
    // against the normal, so -20 along -x gives (20, 0, 0). The normal -z is the one exactly
    // opposite to z, where a rotation from z has no unique axis.
    for (const PlaneCase& c : std::vector<PlaneCase>{{Eigen::Vector3d::UnitZ(), 0.0},
                                                     {Eigen::Vector3d(1, 1, 0), 50.0},
                                                     {-Eigen::Vector3d::UnitX(), -20.0},
                                                     {-Eigen::Vector3d::UnitZ(), 10.0}}) {
        SCOPED_TRACE(c.normal.transpose());
        const rm::Plane plane(c.normal, c.offset);
        const Eigen::Vector3d u = c.normal.normalized();
        const rm::SubMesh mesh = shapeToSubMesh(plane);
        ASSERT_EQ(mesh.vertices.cols(), 4);
        ASSERT_EQ(mesh.triangles.size(), 2u);
        Eigen::Vector3d centre = Eigen::Vector3d::Zero();
        for (Eigen::Index i = 0; i < 4; ++i) {
            EXPECT_NEAR(u.dot(vertex(mesh, i)), c.offset, 1e-9);
            centre += vertex(mesh, i) / 4.0;
        }
        // Lying in the plane is not enough: the centre must also be the point of the plane nearest
        // to the origin, which is the offset times the unit normal.
        EXPECT_LT((centre - c.offset * u).norm(), 1e-9);
        EXPECT_NEAR((vertex(mesh, 1) - vertex(mesh, 0)).norm(), 1000.0, 1e-9);
        EXPECT_NEAR((vertex(mesh, 2) - vertex(mesh, 1)).norm(), 1000.0, 1e-9);
        for (int t = 0; t < 2; ++t)
            EXPECT_TRUE(mesh.triangleNormal(t).isApprox(-u, 1e-12));
    }
    // For a normal along z the corners are exact, so they are compared without a tolerance.
    // Vertices 0 and 2 are opposite corners.
    const rm::SubMesh flat = shapeToSubMesh(rm::Plane(Eigen::Vector3d::UnitZ(), 0.0));
    EXPECT_EQ(vertex(flat, 0), Eigen::Vector3d(-500, -500, 0));
    EXPECT_EQ(vertex(flat, 2), Eigen::Vector3d(500, 500, 0));
}

// The single triangle uses vertices 0 to 2, so a part with fewer than three vertices has to
// replace it. The texture coordinates are filled in to show that the merged mesh drops them.
rm::SubMesh part(Eigen::Index vertices, bool normals)
{
    rm::SubMesh subMesh;
    subMesh.vertices = Eigen::Matrix3Xd::Random(3, vertices);
    if (normals)
        subMesh.normals = Eigen::Matrix3Xd::Random(3, vertices);
    subMesh.triangles = {{0, 1, 2}};
    subMesh.textureCoordinates = Eigen::Matrix2Xd::Zero(2, vertices);
    return subMesh;
}

TEST(ShapeToSubMesh, aMeshIsItsSubMeshesInOrderWithOneColourPerVertex)
{
    rm::Mesh mesh;
    rm::Material red;
    red.channels[rm::Material::Diffuse].color = Eigen::Vector4f(1.0f, 0.2f, 0.0f, 0.5f);
    // This material never gets a diffuse channel, so a sub-mesh that refers to it is expected in
    // white.
    rm::Material textured;
    mesh.addMaterial(red);
    mesh.addMaterial(textured);
    rm::SubMesh plain = part(3, true);
    rm::SubMesh coloured = part(4, true);
    coloured.materialIndex = 0;
    // This part has both a diffuse material and colours of its own; the expected blue shows that
    // its own colours win.
    rm::SubMesh own = part(2, true);
    own.materialIndex = 0;
    own.vertexColors.assign(2, Eigen::Vector4d(0, 0, 1, 1));
    own.triangles = {{0, 1, 0}};
    rm::SubMesh noDiffuse = part(3, true);
    noDiffuse.materialIndex = 1;
    for (const rm::SubMesh* p : {&plain, &coloured, &own, &noDiffuse})
        mesh.addSubMesh(*p);

    const rm::SubMesh result = shapeToSubMesh(mesh);
    ASSERT_EQ(result.vertices.cols(), 12);
    EXPECT_EQ(result.vertices.middleCols(3, 4), coloured.vertices);
    ASSERT_EQ(result.triangles.size(), 4u);
    // Indices are moved up by the vertices of the parts before: {0, 1, 2} becomes {3, 4, 5} after
    // 3 vertices, and {0, 1, 0} becomes {7, 8, 7} after 3 + 4.
    EXPECT_EQ(result.triangles[1], (rm::Triangle{3, 4, 5}));
    EXPECT_EQ(result.triangles[2], (rm::Triangle{7, 8, 7}));
    ASSERT_EQ(result.vertexColors.size(), 12u);
    const Eigen::Vector4d white = Eigen::Vector4d::Ones();
    // 0.2f widened to double is not the double 0.2. Taking the expected colour through the same
    // cast lets the comparison be exact.
    const Eigen::Vector4d diffuse = Eigen::Vector4f(1.0f, 0.2f, 0.0f, 0.5f).cast<double>();
    // In order: 3 vertices without a material, 4 with the diffuse colour, 2 with their own colour
    // and 3 whose material has no diffuse channel.
    const std::vector<Eigen::Vector4d> expected{white,   white,        white,        diffuse, diffuse, diffuse,
                                                diffuse, {0, 0, 1, 1}, {0, 0, 1, 1}, white,   white,   white};
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(result.vertexColors[i], expected[i]) << i;
    EXPECT_EQ(result.normals.cols(), 12);
    EXPECT_EQ(result.normals.middleCols(7, 2), own.normals);
    EXPECT_FALSE(result.hasTextureCoordinates());
    EXPECT_EQ(result.materialIndex, -1);

    // One sub-mesh without normals: none at all rather than too few.
    mesh.addSubMesh(part(3, false));
    EXPECT_FALSE(shapeToSubMesh(mesh).hasNormals());
    // Colours, unlike normals, can be filled in for each vertex, so they stay complete at 12 + 3 =
    // 15.
    EXPECT_EQ(shapeToSubMesh(mesh).vertexColors.size(), 15u);
}

} // namespace
} // namespace editor
