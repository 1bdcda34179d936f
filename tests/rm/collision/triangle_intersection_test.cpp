#include "rm/collision/triangle_intersection.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using V = Eigen::Vector3d;
using Corners = std::array<V, 3>;

struct Case
{
    const char* name;
    Corners p;
    Corners q;
    bool meet;
};

TEST(TriangleIntersectionTest, trianglesMeetOnlyWhereTheyShareAPoint)
{
    const Corners base{V(0, 0, 0), V(100, 0, 0), V(0, 100, 0)};
    const Case cases[] = {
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
    for (const Case& c : cases) {
        EXPECT_EQ(rm::trianglesIntersect(c.p[0], c.p[1], c.p[2], c.q[0], c.q[1], c.q[2]), c.meet) << c.name;
        EXPECT_EQ(rm::trianglesIntersect(c.q[2], c.q[0], c.q[1], c.p[1], c.p[0], c.p[2]), c.meet)
            << c.name << " (swapped and reordered)";
    }
}

} // namespace
