#include "import/shape_to_sub_mesh.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/octree.h"
#include "rm/geometry/shapes.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <utility>

namespace editor {
namespace {

// Every edge is used once in each direction: closed, and all fronts on one side.
bool closedAndConsistent(const rm::SubMesh& mesh)
{
    std::map<std::pair<std::uint64_t, std::uint64_t>, int> edges;
    for (const rm::Triangle& t : mesh.triangles) {
        for (int k = 0; k < 3; ++k)
            ++edges[{t[k], t[(k + 1) % 3]}];
    }
    for (const auto& [edge, count] : edges) {
        if (count != 1 || edges.count({edge.second, edge.first}) == 0)
            return false;
    }
    return !edges.empty();
}

// Positive when the fronts face outwards.
double signedVolume(const rm::SubMesh& mesh)
{
    double volume = 0.0;
    for (const rm::Triangle& t : mesh.triangles) {
        const Eigen::Vector3d a = mesh.vertices.col(static_cast<Eigen::Index>(t[0]));
        const Eigen::Vector3d b = mesh.vertices.col(static_cast<Eigen::Index>(t[1]));
        const Eigen::Vector3d c = mesh.vertices.col(static_cast<Eigen::Index>(t[2]));
        volume += a.dot(b.cross(c)) / 6.0;
    }
    return volume;
}

struct SolidCase
{
    std::string name;
    std::shared_ptr<rm::Shape> shape;
    Eigen::Index vertices;
    std::size_t triangles;
    double volume;
    // The tessellation lies inside the round surface: its volume falls short by this much at most.
    double shortfall;
};

TEST(ShapeToSubMesh, solidsAreClosedOutwardFacingAndFillTheirBounds)
{
    const double pi = std::numbers::pi;
    const std::vector<SolidCase> cases{
        {"box", std::make_shared<rm::Box>(Eigen::Vector3d(10, 20, 30)), 8, 12, 6000.0, 0.0},
        {"sphere", std::make_shared<rm::Sphere>(5.0), 2 + 7 * 16, 2 * 16 + 6 * 32, 4.0 / 3.0 * pi * 125.0, 0.1},
        {"capsule", std::make_shared<rm::Capsule>(20.0, 5.0), 2 + 8 * 16, 2 * 16 + 7 * 32,
         pi * 25.0 * 20.0 + 4.0 / 3.0 * pi * 125.0, 0.1},
        {"cylinder", std::make_shared<rm::Cylinder>(20.0, 5.0), 2 + 2 * 16, 16 + 32 + 16, pi * 25.0 * 20.0, 0.03},
        {"cone", std::make_shared<rm::Cone>(30.0, 5.0), 2 + 16, 32, pi * 25.0 * 30.0 / 3.0, 0.03},
    };
    for (const SolidCase& c : cases) {
        SCOPED_TRACE(c.name);
        const rm::SubMesh mesh = shapeToSubMesh(*c.shape);
        EXPECT_EQ(mesh.vertices.cols(), c.vertices);
        EXPECT_EQ(mesh.triangles.size(), c.triangles);
        EXPECT_TRUE(closedAndConsistent(mesh));
        const double volume = signedVolume(mesh);
        EXPECT_LE(volume, c.volume * (1.0 + 1e-12));
        EXPECT_GE(volume, c.volume * (1.0 - c.shortfall));
        // The extreme points of each primitive are vertices, so the bounds agree.
        EXPECT_TRUE(mesh.boundingBox().isApprox(c.shape->boundingBox(), 1e-12));
        EXPECT_FALSE(mesh.hasNormals());
        EXPECT_EQ(mesh.materialIndex, -1);
    }
}

TEST(ShapeToSubMesh, aPlaneIsASquareOfSide1000InThePlaneFacingAlongItsNormal)
{
    struct PlaneCase
    {
        Eigen::Vector3d normal;
        double offset;
        Eigen::Vector3d facing;
    };
    const std::vector<PlaneCase> cases{
        {Eigen::Vector3d::UnitZ(), 0.0, Eigen::Vector3d::UnitZ()},
        {Eigen::Vector3d(1, 1, 0), 50.0, Eigen::Vector3d(1, 1, 0).normalized()},
        {-Eigen::Vector3d::UnitX(), -20.0, -Eigen::Vector3d::UnitX()},
        // No normal, no plane: the square lies across z rather than collapsing.
        {Eigen::Vector3d::Zero(), 0.0, Eigen::Vector3d::UnitZ()},
    };
    for (const PlaneCase& c : cases) {
        SCOPED_TRACE(c.normal.transpose());
        const rm::Plane plane(c.normal, c.offset);
        const rm::SubMesh mesh = shapeToSubMesh(plane);
        ASSERT_EQ(mesh.vertices.cols(), 4);
        ASSERT_EQ(mesh.triangles.size(), 2u);
        Eigen::Vector3d centre = Eigen::Vector3d::Zero();
        for (Eigen::Index i = 0; i < 4; ++i) {
            EXPECT_NEAR(c.facing.dot(mesh.vertices.col(i)), c.offset, 1e-9);
            centre += mesh.vertices.col(i) / 4.0;
        }
        EXPECT_LT((centre - c.facing * c.offset).norm(), 1e-9);
        EXPECT_NEAR((mesh.vertices.col(1) - mesh.vertices.col(0)).norm(), 1000.0, 1e-9);
        EXPECT_NEAR((mesh.vertices.col(2) - mesh.vertices.col(1)).norm(), 1000.0, 1e-9);
        for (int t = 0; t < 2; ++t)
            EXPECT_TRUE(mesh.triangleNormal(t).isApprox(c.facing, 1e-12));
    }
}

TEST(ShapeToSubMesh, shapesWithoutASurfaceOfTheirOwnGiveAnEmptySubMesh)
{
    const rm::OcTree octree(rm::PointCloud({rm::PointCloud::Point(1.0f, 0.0f, 0.0f)}), 0.1);
    rm::Mesh mesh;
    mesh.addSubMesh(shapeToSubMesh(rm::Box(Eigen::Vector3d::Ones())));
    for (const rm::Shape* shape : {static_cast<const rm::Shape*>(&octree), static_cast<const rm::Shape*>(&mesh)}) {
        const rm::SubMesh subMesh = shapeToSubMesh(*shape);
        EXPECT_EQ(subMesh.vertices.cols(), 0);
        EXPECT_TRUE(subMesh.triangles.empty());
    }
}

} // namespace
} // namespace editor
