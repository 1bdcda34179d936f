#include "rm/collision/triangle_intersection.h"

#include "rm/collision/proximity_p.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <array>
#include <cmath>
#include <random>

namespace {

using V = Eigen::Vector3d;
using Corners = std::array<V, 3>;

struct TrianglePairCase
{
    const char* name;
    Corners p;
    Corners q;
    bool meet;
};

TEST(TriangleIntersectionTest, trianglesMeetOnlyWhereTheyShareAPoint)
{
    const Corners base{V(0, 0, 0), V(100, 0, 0), V(0, 100, 0)};
    const TrianglePairCase cases[] = {
        // Each lies partly behind the other's plane, yet they are 13.46 apart.
        {"disjoint, behind each other's planes", base, {V(10, 10, -40), V(10, 200, 20), V(200, 10, 20)}, false},
        {"piercing", base, {V(10, 10, -40), V(10, 20, 40), V(20, 10, 40)}, true},
        {"crossing an edge", base, {V(50, -10, -5), V(50, 10, -5), V(50, 0, 5)}, true},
        {"above, parallel", base, {V(0, 0, 1), V(100, 0, 1), V(0, 100, 1)}, false},
        {"touching at one corner", base, {V(0, 0, 0), V(-10, 0, 10), V(0, -10, 10)}, true},
        {"corner touching the face", base, {V(10, 10, 0), V(10, 20, 40), V(20, 10, 40)}, true},
        {"corner just above the face", base, {V(10, 10, 1e-9), V(10, 20, 40), V(20, 10, 40)}, false},
        {"coplanar, overlapping", base, {V(10, 10, 0), V(200, 10, 0), V(10, 200, 0)}, true},
        {"coplanar, one inside the other", base, {V(10, 10, 0), V(20, 10, 0), V(10, 20, 0)}, true},
        {"coplanar, sharing an edge", base, {V(100, 0, 0), V(0, 100, 0), V(100, 100, 0)}, true},
        {"coplanar, apart", base, {V(60, 60, 0), V(160, 60, 0), V(60, 160, 0)}, false},
        {"degenerate", base, {V(10, 10, -5), V(10, 10, 5), V(10, 10, 5)}, false},
    };
    for (const TrianglePairCase& c : cases) {
        EXPECT_EQ(rm::trianglesIntersect(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2]), c.meet) << c.name;
        EXPECT_EQ(rm::trianglesIntersect(c.q[2], c.q[0], c.q[1], c.p[1], c.p[0], c.p[2]), c.meet)
            << c.name << " (swapped and reordered)";
    }
}

Eigen::Isometry3d randomTrianglePose(std::mt19937& engine)
{
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> coordinate(-1000.0, 1000.0);
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = Eigen::Quaterniond(normal(engine), normal(engine), normal(engine), normal(engine))
                        .normalized()
                        .toRotationMatrix();
    pose.translation() = Eigen::Vector3d(coordinate(engine), coordinate(engine), coordinate(engine));
    return pose;
}

// Finger meshes whose facets lie in one plane: moved into place, the corners
// of one are off the other's plane by rounding noise (1e-14), not 0. The
// answer used to follow that noise: two triangles with parallel edges 0.05
// apart in their plane met at 31 of 300 poses, 0.002 apart at 78. Now it is
// exact for the coordinates as they are: never.
TEST(TriangleIntersectionTest, coplanarTrianglesApartInTheirPlaneNeverMeetWhereverTheyAre)
{
    for (const double gap : {0.002, 0.05, 5.0, 1e-6}) {
        std::mt19937 engine(300);
        int met = 0;
        for (int i = 0; i < 300; ++i) {
            const Eigen::Isometry3d pose = randomTrianglePose(engine);
            // Facing edges parallel, then a corner facing an edge.
            const Corners p{pose * V(0, 0, 0), pose * V(20, 0, 0), pose * V(20, 15, 0)};
            const Corners q{pose * V(20 + gap, 0, 0), pose * V(40, 0, 0), pose * V(20 + gap, 15, 0)};
            const Corners r{pose * V(0, 0, 0), pose * V(20, 0, 0), pose * V(0, 15, 0)};
            const Corners s{pose * V(20 + gap, 0, 0), pose * V(20 + gap, 15, 0), pose * V(40, 20, 0)};
            met += rm::trianglesIntersect(p[0], p[1], p[2], q[0], q[1], q[2]) ? 1 : 0;
            met += rm::trianglesIntersect(q[1], q[2], q[0], p[2], p[1], p[0]) ? 1 : 0;
            met += rm::trianglesIntersect(r[0], r[1], r[2], s[0], s[1], s[2]) ? 1 : 0;
        }
        EXPECT_EQ(met, 0) << "gap " << gap;
    }
}

// Turned and moved, crossing triangles meet, and overlapping coplanar ones
// come no farther apart than the rounding of their corners (whether they
// share a point is then up to those last bits).
TEST(TriangleIntersectionTest, overlappingTrianglesStayTogetherWhereverTheyAre)
{
    std::mt19937 engine(301);
    for (int i = 0; i < 300; ++i) {
        const Eigen::Isometry3d pose = randomTrianglePose(engine);
        const Corners p{pose * V(0, 0, 0), pose * V(20, 0, 0), pose * V(0, 15, 0)};
        const Corners overlapping{pose * V(5, 5, 0), pose * V(30, 5, 0), pose * V(5, 30, 0)};
        const Corners crossing{pose * V(5, 5, -3), pose * V(6, 5, 4), pose * V(5, 6, 4)};
        EXPECT_LT(rm::detail::triangleDistance(p, overlapping), 1e-9) << i;
        EXPECT_TRUE(rm::trianglesIntersect(p[0], p[1], p[2], crossing[0], crossing[1], crossing[2])) << i;
        EXPECT_EQ(rm::detail::triangleDistance(p, crossing), 0.0) << i;
    }
}

TEST(TriangleIntersectionTest, distancesOfTrianglesApart)
{
    const Corners base{V(0, 0, 0), V(100, 0, 0), V(0, 100, 0)};
    EXPECT_NEAR(rm::detail::triangleDistance(base, {V(0, 0, 1), V(100, 0, 1), V(0, 100, 1)}), 1.0, 1e-12);
    EXPECT_NEAR(rm::detail::triangleDistance(base, {V(110, 0, 0), V(120, 0, 0), V(110, 10, 0)}), 10.0, 1e-12);
    // Edge against edge, skew.
    EXPECT_NEAR(rm::detail::triangleDistance(base, {V(60, 60, -5), V(60, 60, 5), V(80, 80, 0)}), std::sqrt(200.0),
                1e-9);
    // The disjoint pair behind each other's planes.
    EXPECT_NEAR(rm::detail::triangleDistance(base, {V(10, 10, -40), V(10, 200, 20), V(200, 10, 20)}), 13.4559, 1e-4);
}

} // namespace
