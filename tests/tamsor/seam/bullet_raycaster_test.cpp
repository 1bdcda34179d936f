// Rays against parts: hits through closed meshes, primitives and planes, the
// order of all hits, degenerate rays, tags, straight runs, and queries from
// several threads.

#include "tamsor/seam/seam_test_support.h"

#include "seam/bullet_raycaster.h"

#include "rm/geometry/shapes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <thread>

namespace tamsor {
namespace {

// A shape kind that Bullet cannot take.
class RaycastOddShape final : public rm::Shape
{
public:
    int type() const override { return 99; }
    void pad(double) override {}
    std::unique_ptr<rm::Shape> clone() const override { return std::make_unique<RaycastOddShape>(); }
    Eigen::AlignedBox3d boundingBox() const override { return {}; }
};

TEST(BulletRaycaster, aRayThroughAClosedMeshEntersAndLeavesIt)
{
    Part part("cube");
    BulletRaycaster caster;
    const rm::Mesh cube = test::seamBoxMesh(Eigen::Vector3d(-5, -5, -5), Eigen::Vector3d(5, 5, 5));
    caster.addShape(cube, Eigen::Isometry3d(Eigen::Translation3d(100, 0, 0)), &part);

    const Eigen::Vector3d from(80, 1.3, 2.1);
    const RayHits hits = caster.raycastAll(from, Eigen::Vector3d(3, 0, 0), 100);
    ASSERT_EQ(hits.count, 2u);
    ASSERT_EQ(hits.points.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(hits.parts[i], &part);
        EXPECT_NEAR(hits.distances[i], (hits.points[i] - from).norm(), 1e-12) << "from the converted point";
        // Entry on the face x = 95 against the ray, exit on x = 105 along it.
        const double x = hits.points[i].x();
        ASSERT_TRUE(std::abs(x - 95) < 1e-4 || std::abs(x - 105) < 1e-4) << x;
        const Eigen::Vector3d expected = Eigen::Vector3d::UnitX() * (x < 100 ? -1.0 : 1.0);
        EXPECT_TRUE(hits.normals[i].isApprox(expected, 1e-6)) << hits.normals[i].transpose();
    }

    const RayHit nearest = caster.raycastNearest(from, Eigen::Vector3d(200, 1.3, 2.1));
    ASSERT_TRUE(nearest.hit);
    EXPECT_NEAR(nearest.distance, 15.0, 1e-4);
    EXPECT_TRUE(nearest.normal.isApprox(-Eigen::Vector3d::UnitX(), 1e-6));
    EXPECT_EQ(nearest.part, &part);

    // From inside, the nearest is the exit, whose normal follows the ray.
    const RayHit exit = caster.raycastNearest(Eigen::Vector3d(100, 1.3, 2.1), Eigen::Vector3d::UnitX(), 20);
    ASSERT_TRUE(exit.hit);
    EXPECT_NEAR(exit.distance, 5.0, 1e-4);
    EXPECT_TRUE(exit.normal.isApprox(Eigen::Vector3d::UnitX(), 1e-6));
}

TEST(BulletRaycaster, allHitsComeInTheWorldsOrderWithTheirOwnTags)
{
    Part near("near");
    Part far("far");
    BulletRaycaster caster;
    const rm::Box box(Eigen::Vector3d(2, 2, 2));
    caster.addShape(box, Eigen::Isometry3d(Eigen::Translation3d(50, 0, 0)), &far);
    caster.addShape(box, Eigen::Isometry3d(Eigen::Translation3d(10, 0, 0)), &near);
    caster.addShape(box, Eigen::Isometry3d(Eigen::Translation3d(30, 0, 0)), nullptr);

    const RayHits hits = caster.raycastAll(Eigen::Vector3d(0, 0.2, 0.3), Eigen::Vector3d(100, 0.2, 0.3));
    ASSERT_EQ(hits.count, 3u);
    bool sorted = true;
    for (std::size_t i = 0; i < hits.count; ++i) {
        EXPECT_FALSE(hits.triangleFlags[i]);
        EXPECT_TRUE(hits.normals[i].isApprox(-Eigen::Vector3d::UnitX(), 1e-5));
        // Each hit names the box it lies on; the untagged one names none.
        const double x = hits.points[i].x();
        const Part* expected = std::abs(x - 9) < 1e-3 ? &near : std::abs(x - 49) < 1e-3 ? &far : nullptr;
        if (expected == nullptr) {
            EXPECT_NEAR(x, 29, 1e-3);
        }
        EXPECT_EQ(hits.parts[i], expected) << x;
        if (i > 0 && hits.distances[i] < hits.distances[i - 1])
            sorted = false;
    }
    // The broad phase walks its tree, not the ray: here the middle box comes first.
    EXPECT_EQ(hits.parts.front(), nullptr);
    EXPECT_FALSE(sorted);
}

TEST(BulletRaycaster, zeroLengthRaysStrikeNothing)
{
    BulletRaycaster caster;
    caster.addShape(rm::Box(Eigen::Vector3d(10, 10, 10)), Eigen::Isometry3d::Identity(), nullptr);
    const Eigen::Vector3d outside(20, 0, 0);
    // A zero direction stays zero, so the ray ends where it starts.
    EXPECT_FALSE(caster.raycastNearest(outside, Eigen::Vector3d::Zero(), 50).hit);
    EXPECT_EQ(caster.raycastAll(outside, Eigen::Vector3d::Zero(), 50).count, 0u);
    EXPECT_EQ(caster.raycastAll(outside, outside).count, 0u);
    // The same ray with a direction reaches the box.
    EXPECT_TRUE(caster.raycastNearest(outside, -Eigen::Vector3d::UnitX(), 50).hit);
}

TEST(BulletRaycaster, primitivesReportWorldNormalsWhateverTheirRotation)
{
    // Each primitive is turned a quarter turn about x, so its local y points
    // down world z; a ray straight down strikes its top.
    const Eigen::Isometry3d pose =
        Eigen::Translation3d(0, 0, 0) * Eigen::AngleAxisd(std::numbers::pi / 2, Eigen::Vector3d::UnitX());
    const rm::Sphere sphere(4);
    const rm::Box box(Eigen::Vector3d(6, 8, 8));
    const rm::Cylinder cylinder(20, 4);
    // Beside the axis, so that the curved surfaces have a slanted normal.
    const double z = std::sqrt(16.0 - 0.09);
    struct Case
    {
        const rm::Shape* shape;
        Eigen::Vector3d point;
        Eigen::Vector3d normal;
    };
    const Case cases[] = {{&sphere, {0.3, 0, z}, Eigen::Vector3d(0.3, 0, z) / 4},
                          {&box, {0.3, 0, 4}, Eigen::Vector3d::UnitZ()},
                          {&cylinder, {0.3, 0, z}, Eigen::Vector3d(0.3, 0, z) / 4}};
    for (const Case& c : cases) {
        Part part("primitive");
        BulletRaycaster caster;
        caster.addShape(*c.shape, pose, &part);
        const RayHit hit = caster.raycastNearest(Eigen::Vector3d(0.3, 0, 20), -Eigen::Vector3d::UnitZ(), 40);
        ASSERT_TRUE(hit.hit) << c.shape->type();
        // Bullet casts rays against convex shapes by successive approximation.
        EXPECT_LT((hit.point - c.point).norm(), 0.01) << c.shape->type() << ": " << hit.point.transpose();
        EXPECT_NEAR(hit.distance, 20 - c.point.z(), 0.01) << c.shape->type();
        EXPECT_NEAR(hit.normal.norm(), 1.0, 1e-6);
        EXPECT_GT(hit.normal.dot(c.normal), 0.9995) << c.shape->type() << ": " << hit.normal.transpose();
        EXPECT_FALSE(hit.triangleFlag);
        EXPECT_EQ(hit.part, &part);
    }
}

TEST(BulletRaycaster, aPlaneReportsItsOwnNormalFromEitherSide)
{
    BulletRaycaster caster;
    // The plane z = 0 turned a quarter turn about x: its normal points to -y.
    caster.addShape(rm::Plane(Eigen::Vector3d::UnitZ(), 0.0),
                    Eigen::Isometry3d(Eigen::AngleAxisd(std::numbers::pi / 2, Eigen::Vector3d::UnitX())), nullptr);
    for (const double side : {-10.0, 10.0}) {
        const RayHit hit = caster.raycastNearest(Eigen::Vector3d(1, side, 2), Eigen::Vector3d(0, -side, 0), 20);
        ASSERT_TRUE(hit.hit) << side;
        EXPECT_NEAR(hit.point.y(), 0.0, 1e-4);
        EXPECT_TRUE(hit.normal.isApprox(-Eigen::Vector3d::UnitY(), 1e-6)) << hit.normal.transpose();
        EXPECT_FALSE(hit.triangleFlag);
        EXPECT_EQ(hit.part, nullptr);
    }
}

TEST(BulletRaycaster, aShapeBulletCannotTakeIsNotAdded)
{
    BulletRaycaster caster;
    caster.addShape(rm::Sphere(1), Eigen::Isometry3d::Identity(), nullptr);
    EXPECT_THROW(caster.addShape(RaycastOddShape(), Eigen::Isometry3d::Identity(), nullptr), std::runtime_error);
    EXPECT_EQ(caster.objectCount(), 1u);
    // The lock was released on the way out.
    EXPECT_TRUE(caster.raycastNearest(Eigen::Vector3d(5, 0, 0), Eigen::Vector3d::Zero()).hit);
}

// A scan of one ray per point; a point whose x is not a number is a miss.
ProfileScan raycastScan(const std::vector<Eigen::Vector3d>& points)
{
    ProfileScan scan;
    for (const Eigen::Vector3d& p : points) {
        RayHit hit;
        hit.hit = std::isfinite(p.x());
        hit.point = p;
        if (hit.hit)
            scan.hitIndices.push_back(static_cast<int>(scan.hits.size()));
        scan.hits.push_back(hit);
    }
    return scan;
}

TEST(BulletRaycaster, straightRunsOfNearestHits)
{
    const double nan = std::nan("");
    struct Case
    {
        const char* name;
        std::vector<Eigen::Vector3d> points;
        std::vector<std::pair<int, int>> runs;
    };
    const std::vector<Case> cases = {
        {"two hits", {{0, 0, 0}, {1, 0, 0}}, {}},
        {"three collinear 1 apart", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 2}}},
        {"a miss between counts by index", {{0, 0, 0}, {nan, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 3}}},
        {"0.1 off the line does not join", {{0, 0, 0}, {1, 0, 0}, {2, 0.1, 0}}, {}},
        {"just within 0.1 joins", {{0, 0, 0}, {1, 0, 0}, {2, 0.099, 0}}, {{0, 2}}},
        {"2.0 from the latest does not join", {{0, 0, 0}, {1, 0, 0}, {3, 0, 0}}, {}},
        {"two legs make two runs",
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {3, 2, 0}, {3, 3, 0}},
         {{0, 3}, {4, 6}}},
        {"coincident first two measure from the first", {{0, 0, 0}, {0, 0, 0}, {0.05, 0, 0}}, {{0, 2}}},
        {"and not along a line", {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}}, {}},
    };
    for (const Case& c : cases) {
        ProfileScan scan = raycastScan(c.points);
        findStraightRuns(scan);
        EXPECT_EQ(scan.runs, c.runs) << c.name;
    }
}

TEST(BulletRaycaster, runsLongerThanDropsRunsOfExactlyTheMinimum)
{
    ProfileScan scan = raycastScan({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {5, 0, 0}, {10, 0, 0}, {15, 0, 0}});
    scan.runs = {{0, 2}, {0, 3}, {0, 4}, {2, 5}};
    // Lengths 2, 5, 10 and 13.
    const std::vector<std::pair<int, int>> expected = {{0, 4}, {2, 5}};
    EXPECT_EQ(runsLongerThan(scan, 5.0), expected);
    EXPECT_EQ(scan.runs.size(), 4u) << "the scan keeps its runs";
}

TEST(BulletRaycasterThreads, queriesRunWhileOtherThreadsAddParts)
{
    Part plate("plate");
    BulletRaycaster caster;
    caster.addShape(test::seamBoxMesh(Eigen::Vector3d(-50, -50, -6), Eigen::Vector3d(50, 50, 0)),
                    Eigen::Isometry3d::Identity(), &plate);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Never on the faces' diagonals y = x.
                const Eigen::Vector3d from(-40.0 + 0.3 * i + t, 3.75, 10);
                const RayHit hit = caster.raycastNearest(from, -Eigen::Vector3d::UnitZ(), 30);
                if (!hit.hit || hit.part != &plate || std::abs(hit.distance - 10) > 1e-4)
                    ++wrong;
                const RayHits all = caster.raycastAll(from, -Eigen::Vector3d::UnitZ(), 30);
                if (all.count != 2)
                    ++wrong;
            }
        });
    threads.emplace_back([&] {
        // Far to the side, clear of every ray.
        for (int i = 0; i < 50; ++i)
            caster.addShape(test::seamBoxMesh(Eigen::Vector3d(200 + 3 * i, 0, 0), Eigen::Vector3d(201 + 3 * i, 1, 1)),
                            Eigen::Isometry3d::Identity(), nullptr);
    });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(caster.objectCount(), 51u);
}

} // namespace
} // namespace tamsor
