// Point clouds as collision bodies: the convex hull, the triangle soup and its
// largest hull triangles.

#include "tamsor/simulation/simulation_test_support.h"

#include "simulation/point_cloud_mesh.h"

#include "rm/geometry/mesh.h"

#include <bit>
#include <cstdint>
#include <random>

namespace tamsor {
namespace {

rm::PointCloud::Ptr cloudOf(const std::vector<Eigen::Vector3f>& points)
{
    auto cloud = std::make_shared<rm::PointCloud>();
    for (const Eigen::Vector3f& p : points)
        cloud->push_back(rm::PointXYZRGBNormal(p.x(), p.y(), p.z()));
    return cloud;
}

std::vector<Eigen::Vector3f> square(float side)
{
    return {{0, 0, 0}, {side, 0, 0}, {side, side, 0}, {0, side, 0}};
}

// A plate of n points in the xy plane, one point per unit of area.
rm::PointCloud::Ptr plate(std::size_t n, unsigned seed)
{
    std::mt19937 engine(seed);
    const float side = std::sqrt(static_cast<float>(n));
    std::uniform_real_distribution<float> along(0.0f, side);
    auto cloud = std::make_shared<rm::PointCloud>();
    cloud->reserve(n);
    // The draws are sequenced as GCC happened to order them as arguments (an order the language
    // leaves open, which clang takes the other way round): the soups recorded below stay the same.
    for (std::size_t i = 0; i < n; ++i) {
        const float y = along(engine);
        const float x = along(engine);
        cloud->push_back(rm::PointXYZRGBNormal(x, y, 0.0f));
    }
    return cloud;
}

// Pseudo-random floats in [0, 1) from the engine's raw output, so that the
// clouds below do not depend on the standard library's distributions.
float unit(std::mt19937& engine)
{
    return static_cast<float>(engine() >> 8) * 0x1p-24f;
}

// A noisy half-cylinder shell of radius 200 and length 400, as a scanned part
// would give it, stored in scan order rather than in space order.
rm::PointCloud::Ptr scannedShell(std::size_t n)
{
    std::mt19937 engine(24106);
    auto cloud = std::make_shared<rm::PointCloud>();
    cloud->reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float angle = 3.14159265f * unit(engine);
        const float r = 200.0f + 0.5f * (unit(engine) - 0.5f);
        cloud->push_back(rm::PointXYZRGBNormal(400.0f * unit(engine), r * std::cos(angle), r * std::sin(angle)));
    }
    return cloud;
}

// Two layers of a unit lattice in shuffled order: neighbourhoods are full of
// equidistant points, so the soup shows any change in their order.
rm::PointCloud::Ptr shuffledLattice(int side)
{
    std::vector<Eigen::Vector3f> points;
    for (int z = 0; z < 2; ++z)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                points.emplace_back(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
    std::mt19937 engine(57);
    for (std::size_t i = points.size() - 1; i > 0; --i)
        std::swap(points[i], points[engine() % (i + 1)]);
    return cloudOf(points);
}

// FNV-1a over the triangle count and the vertices' single-precision bits.
std::uint64_t checksum(const rm::SubMesh& soup)
{
    std::uint64_t hash = 14695981039346656037ull;
    auto add = [&hash](std::uint64_t word) {
        for (int byte = 0; byte < 8; ++byte) {
            hash ^= (word >> (8 * byte)) & 0xffu;
            hash *= 1099511628211ull;
        }
    };
    add(soup.triangles.size());
    for (Eigen::Index j = 0; j < soup.vertices.cols(); ++j)
        for (Eigen::Index k = 0; k < 3; ++k)
            add(std::bit_cast<std::uint32_t>(static_cast<float>(soup.vertices(k, j))));
    return hash;
}

const rm::Mesh* meshOf(const rm::Link& link, const Uuid& uuid)
{
    for (const rm::Body& body : link.collisions) {
        if (body.uuid == uuid)
            return dynamic_cast<const rm::Mesh*>(body.shape.get());
    }
    return nullptr;
}

TEST(TriangleSoup, unitSquareGivesOneTriangleAndThreePointsNone)
{
    const rm::SubMesh soup = createTriangleSoup(*cloudOf(square(1)), 10);
    ASSERT_EQ(soup.triangles.size(), 1u);
    EXPECT_EQ(soup.vertices.cols(), 3);
    EXPECT_EQ(soup.triangles[0], (rm::Triangle{0, 1, 2}));
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(std::abs(soup.normals.col(k).z()), 1.0, 1e-12) << "perpendicular to the square";
        EXPECT_TRUE(soup.normals.col(k).isApprox(soup.normals.col(0)));
    }
    // The triangle is made of the first point's three neighbours.
    for (int k = 0; k < 3; ++k)
        EXPECT_NE(soup.vertices.col(k), Eigen::Vector3d::Zero());

    EXPECT_TRUE(createTriangleSoup(*cloudOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), 10).triangles.empty());
    EXPECT_TRUE(createTriangleSoup(rm::PointCloud(), 10).triangles.empty());
}

TEST(TriangleSoup, plateGivesFlatTrianglesReproducibly)
{
    const rm::PointCloud::Ptr cloud = plate(100000, 3);
    const rm::SubMesh soup = createTriangleSoup(*cloud, 10);
    ASSERT_GT(soup.triangles.size(), 100u);
    EXPECT_LT(soup.triangles.size(), 10000u) << "covered points are not searched again";
    EXPECT_EQ(soup.vertices.cols(), static_cast<Eigen::Index>(3 * soup.triangles.size()));
    EXPECT_EQ(soup.normals.cols(), soup.vertices.cols());
    EXPECT_NEAR(soup.normals.row(2).cwiseAbs().minCoeff(), 1.0, 1e-6);
    const rm::SubMesh again = createTriangleSoup(*cloud, 10);
    EXPECT_EQ(again.vertices, soup.vertices);
}

// The soups were recorded once; a faster search or a reordered tree must give
// them bit for bit, ties between equidistant neighbours included.
TEST(TriangleSoup, soupsOfRecordedCloudsStayTheSame)
{
    struct Case
    {
        const char* name;
        rm::PointCloud::Ptr cloud;
        double radius;
        std::size_t triangles;
        std::uint64_t checksum;
    };
    const Case cases[] = {
        {"plate", plate(100000, 3), 10, 684, 13289348034636178746ull},
        {"scanned shell", scannedShell(60000), 8, 2432, 12748274042120335519ull},
        {"shuffled lattice", shuffledLattice(80), 2.5, 572, 17474234107557601518ull},
        {"shuffled lattice, touching radius", shuffledLattice(40), 1.0001, 1094, 11108230394974048159ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rm::SubMesh soup = createTriangleSoup(*c.cloud, c.radius);
        EXPECT_EQ(soup.triangles.size(), c.triangles);
        EXPECT_EQ(checksum(soup), c.checksum);
    }
}

TEST(TriangleSoup, largestHullTriangle)
{
    EXPECT_EQ(largestHullTriangle({{0, 0, 0}, {0, 0, 0}, {0, 0, 0}}), (std::array<std::size_t, 3>{0, 1, 2}));
    // Convex polygons in hull order: the walk finds the largest triangle.
    std::vector<FloatPoints> polygons;
    FloatPoints hexagon;
    for (int k = 0; k < 6; ++k)
        hexagon.emplace_back(std::cos(k * 1.0471976f), std::sin(k * 1.0471976f), 0.0f);
    polygons.push_back(hexagon);
    polygons.push_back({{0, 0, 0}, {4, 0, 0}, {5, 1, 0}, {5, 3, 0}, {1, 4, 0}});
    polygons.push_back({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    for (const FloatPoints& polygon : polygons) {
        auto area = [&](std::size_t a, std::size_t b, std::size_t c) {
            return 0.5 * (polygon[b] - polygon[a]).cross(polygon[c] - polygon[a]).norm();
        };
        double best = 0;
        for (std::size_t a = 0; a < polygon.size(); ++a)
            for (std::size_t b = a + 1; b < polygon.size(); ++b)
                for (std::size_t c = b + 1; c < polygon.size(); ++c)
                    best = std::max(best, area(a, b, c));
        const auto [a, b, c] = largestHullTriangle(polygon);
        EXPECT_NEAR(area(a, b, c), best, 1e-5) << polygon.size() << " corners";
    }
    // Points all on one line end the walk too.
    EXPECT_NO_FATAL_FAILURE(largestHullTriangle({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}));
}

TEST(ConvexHull, cubeCornersGiveAClosedMesh)
{
    FloatPoints corners;
    for (int i = 0; i < 8; ++i)
        corners.emplace_back(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    corners.emplace_back(0.5f, 0.5f, 0.5f);
    const rm::SubMesh hull = convexHullMesh(corners);
    EXPECT_EQ(hull.vertices.cols(), 8);
    EXPECT_EQ(hull.triangles.size(), 12u);
    EXPECT_FALSE(hull.hasNormals());
    EXPECT_TRUE(hull.boundingBox().isApprox(Eigen::AlignedBox3d(Eigen::Vector3d::Zero(), Eigen::Vector3d::Ones())));
    // Closed: the triangles' signed volume is the cube's.
    double volume = 0;
    for (const rm::Triangle& t : hull.triangles)
        volume += hull.vertices.col(static_cast<Eigen::Index>(t[0]))
                      .dot(hull.vertices.col(static_cast<Eigen::Index>(t[1]))
                               .cross(hull.vertices.col(static_cast<Eigen::Index>(t[2]))))
                  / 6.0;
    EXPECT_NEAR(std::abs(volume), 1.0, 1e-6);
    EXPECT_EQ(convexHullPoints(corners).size(), 8u);
}

TEST(PointCloudBodies, resolutionChoosesTheSearchRadius)
{
    // A square of the given side gives a triangle only when its diagonal lies
    // within the radius; the hull of the square has two sides of two
    // triangles each.
    struct Case
    {
        std::int32_t resolution;
        float side;
        std::size_t triangles;
    };
    for (const Case c : {Case{1, 30, 1}, Case{2, 30, 0}, Case{2, 12, 1}, Case{3, 12, 0}, Case{3, 6, 1}, Case{-1, 12, 0},
                         Case{-1, 6, 1}, Case{0, 30, 4}}) {
        SCOPED_TRACE(testing::Message() << "resolution " << c.resolution << ", side " << c.side);
        test::SimulationJob job;
        auto* item = test::addItem(*job.frame, std::make_unique<WorkspacePointCloud>("cloud"));
        item->cloud = cloudOf(square(c.side));
        item->collisionResolution = c.resolution;
        item->transform = rm::test::at(1, 2, 3);
        Simulation simulation(&job.project);
        const rm::Mesh* mesh = meshOf(job.stationLink(), item->uuid());
        if (c.triangles == 0) {
            EXPECT_EQ(mesh, nullptr);
            continue;
        }
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->triangleCount(), c.triangles);
        ASSERT_EQ(mesh->subMeshes.size(), 1u);
        EXPECT_EQ(mesh->subMeshes[0]->hasNormals(), c.resolution != 0);
        EXPECT_TRUE(job.stationLink().collisions.back().origin.isApprox(item->transform));
    }
}

TEST(PointCloudBodies, oneBodyPerCloudUntilDisabled)
{
    test::SimulationJob job;
    auto* item = test::addItem(*job.frame, std::make_unique<WorkspacePointCloud>("cloud"));
    item->cloud = cloudOf(square(1));
    item->collisionResolution = 3;
    Part* part = job.addBoxPart({1, 1, 1}, {0, 0, -3000});
    Simulation simulation(&job.project);
    rm::Link& link = job.stationLink();
    EXPECT_EQ(test::bodiesWith(link, item->uuid()), 1u);

    simulation.updatePointCloud(item);
    simulation.updatePointClouds();
    EXPECT_EQ(test::bodiesWith(link, item->uuid()), 1u);
    EXPECT_EQ(link.collisions.back().uuid, item->uuid()) << "the new body goes to the end";
    EXPECT_EQ(test::bodiesWith(link, part->uuid()), 1u);

    simulation.validity();
    item->collisionDisabled = true;
    simulation.itemsChanged({item});
    EXPECT_EQ(test::bodiesWith(link, item->uuid()), 0u);
    EXPECT_TRUE(simulation.geometryChanged());
    EXPECT_TRUE(simulation.stateChanged());

    // A cloud that cannot be placed is left alone.
    simulation.validity();
    auto* loose = test::addItem(job.project, std::make_unique<WorkspacePointCloud>("loose"));
    loose->cloud = cloudOf(square(1));
    simulation.itemsChanged({loose});
    EXPECT_FALSE(simulation.geometryChanged());
}

} // namespace
} // namespace tamsor
