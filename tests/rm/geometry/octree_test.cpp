/*
 * Checks the octree shape and the surface mesh made from its cells. Point clouds with points at
 * voxel centres become trees of known voxels, and octreeToSubMesh turns either the occupied leaves
 * or the unknown cells of a region into quads of two triangles. The tests count faces and
 * vertices, check the winding and cover the cases that give nothing. The shape itself shares its
 * tree with clones and with the caller, has no bounds and refuses padding.
 */
#include "rm/geometry/octree.h"

#include "rm/geometry/octomap_tree.h"

#include "rm/geometry/sub_mesh.h"

#include <octomap/OcTree.h>

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <stdexcept>

namespace {

// Voxel edge length. Voxels begin at multiples of it, so 0.05 is the centre of the voxel from 0 to
// 0.1 and 0.15 the centre of the next; float rounding cannot push such points into a neighbour.
constexpr double kRes = 0.1;

rm::PointCloud cloudOf(std::initializer_list<Eigen::Vector3f> points)
{
    rm::PointCloud cloud;
    for (const auto& p : points)
        cloud.push_back(rm::PointXYZRGBNormal(p.x(), p.y(), p.z()));
    return cloud;
}

// A region that comfortably contains the voxels used below.
Eigen::AlignedBox3d region()
{
    return {Eigen::Vector3d(-0.5, -0.5, -0.5), Eigen::Vector3d(0.5, 0.5, 0.5)};
}

// Each square face is two triangles. The division would hide an odd triangle, which is why the
// surface test also compares the exact triangle count.
std::size_t faceCount(const rm::SubMesh& m)
{
    return m.triangles.size() / 2;
}

TEST(OcTreeTest, reportsTypeSevenAndAnEmptyBox)
{
    rm::OcTree shape(cloudOf({{0.05f, 0.05f, 0.05f}}), kRes);
    EXPECT_EQ(shape.type(), rm::ShapeType::OcTree);
    const Eigen::AlignedBox3d box = shape.boundingBox();
    // The box stays empty although the tree holds a voxel, so a caller cannot take bounds from
    // this shape.
    EXPECT_TRUE(box.isEmpty());
    EXPECT_EQ(box.min().x(), std::numeric_limits<double>::max());
    EXPECT_EQ(box.max().z(), -std::numeric_limits<double>::max());
    EXPECT_DOUBLE_EQ(shape.octree->getResolution(), kRes);
}

TEST(OcTreeTest, paddingThrowsAndClonesShareTheTree)
{
    rm::OcTree shape(cloudOf({{0.05f, 0.05f, 0.05f}}), kRes);
    const auto* tree = shape.octree.get();
    const std::size_t nodes = tree->size();
    // Padding must throw before it touches anything: the tree stays the same object with the same
    // number of nodes.
    EXPECT_THROW(shape.pad(0.1), std::runtime_error);
    EXPECT_EQ(shape.octree.get(), tree);
    EXPECT_EQ(shape.octree->size(), nodes);
    try {
        shape.pad(1.0);
    } catch (const std::runtime_error& e) {
        // Leaving out the first letter accepts both "Octree" and "octree" in the message.
        EXPECT_NE(std::string(e.what()).find("ctree"), std::string::npos);
    }
    const std::unique_ptr<rm::Shape> copy = shape.clone();
    ASSERT_EQ(copy->type(), rm::ShapeType::OcTree);
    // The cast relies on the type check just above. Equal addresses show that the clone shares the
    // tree instead of copying it.
    EXPECT_EQ(static_cast<const rm::OcTree&>(*copy).octree.get(), tree);
}

TEST(OcTreeTest, pointsWithNanAreSkipped)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One NaN on each axis in turn, so that a check of a single coordinate would let two of the
    // points through.
    rm::OcTree shape(cloudOf({{nan, 0, 0}, {0, nan, 0}, {0, 0, nan}}), kRes);
    EXPECT_EQ(shape.octree->size(), 0u);
    const rm::SubMesh mesh =
        rm::octreeToSubMesh(*shape.octree, region(), rm::OctreeCellSelection::OccupiedLeaves, 7, false);
    EXPECT_EQ(mesh.vertexCount(), 0u);
    EXPECT_TRUE(mesh.triangles.empty());
}

// One surface to build: the points to insert, the axis mask, whether faces between neighbouring
// voxels are kept, and the expected counts.
struct FaceCase
{
    const char* name;
    std::vector<Eigen::Vector3f> points;
    unsigned mask;
    bool allFaces;
    std::size_t faces;
    std::size_t vertices;
};

class OctreeFacesTest : public ::testing::TestWithParam<FaceCase>
{};

TEST_P(OctreeFacesTest, emitsTheExpectedSurface)
{
    const FaceCase& c = GetParam();
    rm::PointCloud cloud;
    for (const auto& p : c.points)
        cloud.push_back(rm::PointXYZRGBNormal(p.x(), p.y(), p.z()));
    rm::OcTree shape(cloud, kRes);
    const rm::SubMesh mesh =
        rm::octreeToSubMesh(*shape.octree, region(), rm::OctreeCellSelection::OccupiedLeaves, c.mask, c.allFaces);
    EXPECT_EQ(faceCount(mesh), c.faces);
    EXPECT_EQ(mesh.triangles.size(), 2 * c.faces);
    EXPECT_EQ(mesh.vertexCount(), c.vertices);
    EXPECT_EQ(mesh.materialIndex, -1);
    EXPECT_FALSE(mesh.hasNormals());
    // An index past the last vertex would make readers of the mesh run off the array.
    for (const auto& t : mesh.triangles)
        for (auto v : t)
            EXPECT_LT(v, mesh.vertexCount());
}

// Two neighbours have 2 x 6 = 12 faces, or 10 without the two that touch. Corners are shared in
// both cases: 2 x 8 - 4 = 12 vertices. With mask 4 two opposite faces remain, which still use all
// 8 corners.
INSTANTIATE_TEST_SUITE_P(
    Cases, OctreeFacesTest,
    ::testing::Values(FaceCase{"oneVoxel", {{0.05f, 0.05f, 0.05f}}, 7, false, 6, 8},
                      FaceCase{
                          "twoAdjacentSkipShared", {{0.05f, 0.05f, 0.05f}, {0.15f, 0.05f, 0.05f}}, 7, false, 10, 12},
                      FaceCase{"twoAdjacentAllFaces", {{0.05f, 0.05f, 0.05f}, {0.15f, 0.05f, 0.05f}}, 7, true, 12, 12},
                      FaceCase{"maskZOnly", {{0.05f, 0.05f, 0.05f}}, 4, false, 2, 8}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OcTreeTest, facesPointOutwardsAndVerticesLieOnTheVoxel)
{
    rm::OcTree shape(cloudOf({{0.05f, 0.05f, 0.05f}}), kRes);
    const rm::SubMesh mesh =
        rm::octreeToSubMesh(*shape.octree, region(), rm::OctreeCellSelection::OccupiedLeaves, 7, false);
    // Also keeps the loop below from passing on an empty mesh.
    ASSERT_EQ(mesh.triangles.size(), 12u);
    Eigen::AlignedBox3d bounds = mesh.boundingBox();
    EXPECT_LT(bounds.min().norm(), 1e-6);
    EXPECT_LT((bounds.max() - Eigen::Vector3d(kRes, kRes, kRes)).norm(), 1e-6);
    const Eigen::Vector3d centre = bounds.center();
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& tri = mesh.triangles[t];
        const Eigen::Vector3d a = mesh.vertices.col(static_cast<Eigen::Index>(tri[0]));
        const Eigen::Vector3d b = mesh.vertices.col(static_cast<Eigen::Index>(tri[1]));
        const Eigen::Vector3d c = mesh.vertices.col(static_cast<Eigen::Index>(tri[2]));
        // The normal given by the winding order. Its product with the direction from the voxel
        // centre to the middle of the triangle is positive only if it points outwards; a triangle
        // without area would give zero and fail too.
        const Eigen::Vector3d n = (b - a).cross(c - b);
        EXPECT_GT(n.dot((a + b + c) / 3.0 - centre), 0.0) << "triangle " << t << " faces inwards";
    }
}

TEST(OcTreeTest, unknownCellsOfAnEmptyTreeGiveTheRegionBoundary)
{
    auto tree = std::make_shared<octomap::OcTree>(kRes);
    // Corners at voxel centres so that snapping keeps 3 x 2 x 4 cells.
    const Eigen::AlignedBox3d box(Eigen::Vector3d(0.05, 0.05, 0.05), Eigen::Vector3d(0.25, 0.15, 0.35));
    const rm::SubMesh mesh = rm::octreeToSubMesh(*tree, box, rm::OctreeCellSelection::UnknownCells, 7, false);
    const std::size_t nx = 3, ny = 2, nz = 4;
    // Faces between two unknown cells are skipped, so just the hull of the 3 x 2 x 4 block
    // remains: 2 x (6 + 8 + 12) = 52.
    EXPECT_EQ(faceCount(mesh), 2 * (nx * ny + ny * nz + nx * nz));
}

TEST(OcTreeTest, unknownCellsSkipKnownOnes)
{
    rm::OcTree shape(cloudOf({{0.05f, 0.05f, 0.05f}}), kRes);
    // Both corners lie on the same voxel centre, which selects exactly that one cell. It is
    // occupied, hence known, and gives no faces.
    const Eigen::AlignedBox3d box(Eigen::Vector3d(0.05, 0.05, 0.05), Eigen::Vector3d(0.05, 0.05, 0.05));
    const rm::SubMesh known = rm::octreeToSubMesh(*shape.octree, box, rm::OctreeCellSelection::UnknownCells, 7, false);
    EXPECT_TRUE(known.triangles.empty());
    // The cell on the other side of x = 0 was never observed. It gets all six faces, including the
    // one that touches the occupied voxel.
    const Eigen::AlignedBox3d beside(Eigen::Vector3d(-0.05, 0.05, 0.05), Eigen::Vector3d(-0.05, 0.05, 0.05));
    const rm::SubMesh unknown =
        rm::octreeToSubMesh(*shape.octree, beside, rm::OctreeCellSelection::UnknownCells, 7, false);
    EXPECT_EQ(faceCount(unknown), 6u);
}

TEST(OcTreeTest, otherModesSelectNothing)
{
    rm::OcTree shape(cloudOf({{0.05f, 0.05f, 0.05f}}), kRes);
    // The region holds an occupied voxel as well as unknown cells, so falling back to either real
    // selection would produce faces.
    for (int mode : {-1, 2, 99}) {
        const rm::SubMesh mesh = rm::octreeToSubMesh(*shape.octree, region(), mode, 7, true);
        EXPECT_EQ(mesh.vertexCount(), 0u) << mode;
        EXPECT_TRUE(mesh.triangles.empty()) << mode;
    }
}

TEST(OcTreeTest, sharesTheTreeItWasGiven)
{
    auto tree = std::make_shared<rm::OctomapTree>(kRes);
    rm::OcTree shape(tree);
    EXPECT_EQ(shape.octree, tree);
    // One holder is the local variable and the other the shape, so the constructor leaves no
    // further reference behind.
    EXPECT_EQ(tree.use_count(), 2);
}

} // namespace
