/*
 * Runs the hull, box, cylinder, decomposition and slicing kernels on real robot meshes and checks
 * relations that must hold for any input shape, such as containment and the order of volumes,
 * rather than stored results. The meshes are loaded once for the suite into a static pointer,
 * which the tests share and only read. Each test walks that list and puts the mesh's name in the
 * trace, so a failure tells which part it came from.
 */
#include "bounds/bounding_box.h"
#include "bounds/bounding_cylinder.h"
#include "bounds/convex_hull.h"
#include "bounds/cylindrify.h"
#include "bounds/mesh_slicing.h"

#include "editor/bounds/bounds_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace editor::bounds::testing {
namespace {

// Every kernel on the Panda's collision meshes: the results hold the geometry
// they bound.
class PandaMeshesTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { meshes = new std::vector<PandaCollisionMesh>(pandaCollisionMeshes()); }
    static void TearDownTestSuite()
    {
        delete meshes;
        meshes = nullptr;
    }

    static std::vector<PandaCollisionMesh>* meshes;
};

// Null outside the span between SetUpTestSuite and TearDownTestSuite, so only tests of this
// fixture may dereference it.
std::vector<PandaCollisionMesh>* PandaMeshesTest::meshes = nullptr;

TEST_F(PandaMeshesTest, boxesAndCylindersHoldTheHull)
{
    // The loop would pass without checking anything on an empty list, so the count is pinned
    // first.
    ASSERT_EQ(meshes->size(), 10u);
    for (const PandaCollisionMesh& panda : *meshes) {
        SCOPED_TRACE(panda.name);
        ASSERT_GT(panda.mesh.triangles.size(), 0u);
        const Mesh3d hull = convexHull(panda.mesh.vertices);
        ASSERT_GT(hull.triangles.size(), 4u);
        // Scales with the largest absolute coordinate: a hull reaching out to 0.2 gets a tolerance
        // of 2e-7.
        const double tolerance = 1e-6 * hull.vertices.cwiseAbs().maxCoeff();
        const OrientedBox3d aligned = calculateAlignedBox(hull);
        const OrientedBox3d oriented = calculateOrientedBox(hull);
        EXPECT_LE(oriented.extents.prod(), aligned.extents.prod() * (1 + 1e-9));
        const OrientedCylinder3d cylinder = calculateMinimumCylinder(hull.vertices, 12);
        for (Eigen::Index v = 0; v < hull.vertices.cols(); ++v) {
            EXPECT_TRUE(insideBox(aligned, hull.vertices.col(v), tolerance));
            EXPECT_TRUE(insideBox(oriented, hull.vertices.col(v), tolerance));
            EXPECT_TRUE(insideCylinder(cylinder, hull.vertices.col(v), tolerance));
        }
        EXPECT_GT(meshVolume(hull), 0.0);
        EXPECT_LE(meshVolume(hull), cylinder.volume() * (1 + 1e-6));
        EXPECT_LE(meshVolume(hull), oriented.extents.prod() * (1 + 1e-6));
    }
}

TEST_F(PandaMeshesTest, cylindrifyAndDecompositionCoverTheMesh)
{
    DecompositionParameters coarse;
    coarse.maxHulls = 2;
    coarse.detail = 250.0;
    coarse.errorAllowed = 8.0;
    coarse.maxVertices = 64;
    for (const PandaCollisionMesh& panda : *meshes) {
        SCOPED_TRACE(panda.name);
        const SoupMesh& mesh = panda.mesh;
        // Within a millionth of the part's size, through cuts and merges.
        const double tolerance = 1e-6 * partSize(mesh.vertices);
        const std::vector<OrientedCylinder3d> cylinders = cylindrify(mesh.vertices, mesh.triangles, 1000.0, 3, false);
        ASSERT_FALSE(cylinders.empty());
        for (Eigen::Index v = 0; v < mesh.vertices.cols(); ++v) {
            bool inside = false;
            for (const OrientedCylinder3d& c : cylinders)
                inside = inside || insideCylinder(c, mesh.vertices.col(v), tolerance);
            // One cylinder holding the vertex is enough. The assertion leaves the whole test at
            // the first vertex that none holds, so later meshes are not tried.
            ASSERT_TRUE(inside) << v;
        }

        const std::vector<Mesh3d> hulls = decompose(mesh.vertices, mesh.triangles, coarse);
        ASSERT_GE(hulls.size(), 1u);
        EXPECT_LE(hulls.size(), 2u);
        Eigen::AlignedBox3d box(mesh.vertices.rowwise().minCoeff(), mesh.vertices.rowwise().maxCoeff());
        // Limits how far hull vertices may stray from the part. The second margin is taken from
        // the box already grown by the first: with a longest side of 10 the lower corner moves out
        // by 1, the side is then 11, and the upper corner moves by 1.1.
        box.extend(box.min() - Eigen::Vector3d::Constant(0.1 * box.sizes().maxCoeff()));
        box.extend(box.max() + Eigen::Vector3d::Constant(0.1 * box.sizes().maxCoeff()));
        for (const Mesh3d& hull : hulls)
            for (Eigen::Index v = 0; v < hull.vertices.cols(); ++v)
                EXPECT_TRUE(box.contains(hull.vertices.col(v)));
    }
}

TEST_F(PandaMeshesTest, slicingKeepsEveryTriangle)
{
    for (const PandaCollisionMesh& panda : *meshes) {
        SCOPED_TRACE(panda.name);
        const SoupMesh& mesh = panda.mesh;
        const Eigen::Vector3d centre = mesh.vertices.rowwise().mean();
        const Eigen::Vector3d normal = Eigen::Vector3d(0.3, -0.4, 1.0).normalized();
        const auto sides =
            sliceMesh(mesh.vertices, mesh.triangleMatrix(), Eigen::Hyperplane<double, 3>(normal, -normal.dot(centre)));
        const Eigen::Index input = mesh.triangleMatrix().cols();
        const Eigen::Index output = sides[0].triangles.cols() + sides[1].triangles.cols();
        // A cut triangle becomes three: two more each.
        EXPECT_GT(output, input);
        // Holds as long as the plane misses the vertices: a triangle with one corner on the plane
        // and the opposite edge crossing it becomes two triangles, adding one instead of two.
        EXPECT_EQ((output - input) % 2, 0);
        for (const MeshMatrices& side : sides) {
            ASSERT_GT(side.vertices.cols(), 0);
            EXPECT_LT(side.sourceVertices.maxCoeff(), mesh.vertices.cols());
            EXPECT_LT(side.triangles.maxCoeff(), side.vertices.cols());
        }
        // Side 0 lies behind the plane and side 1 in front. Points on the plane have normal.dot(p)
        // equal to normal.dot(centre), so that value bounds both halves.
        EXPECT_LE((normal.transpose() * sides[0].vertices).maxCoeff(), normal.dot(centre) + 1e-9);
        EXPECT_GE((normal.transpose() * sides[1].vertices).minCoeff(), normal.dot(centre) - 1e-9);
    }
}

} // namespace
} // namespace editor::bounds::testing
