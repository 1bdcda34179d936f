#include "rm/collision/triangle_intersection.h"

#include "rm/collision/robust_predicates_p.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>

namespace rm {

namespace {

using Vec3 = Eigen::Vector3d;
using Vec2 = Eigen::Vector2d;
using detail::orient2d;
using detail::orient3d;

// Every decision below is a sign of an exact orientation test: points are
// never constructed, so no answer depends on rounding. Coplanar input is
// exactly coplanar, not "within a tolerance".

// Coordinates kept when dropping one axis; the drop is exact.
struct Projection
{
    int u = 0;
    int v = 1;

    Vec2 operator()(const Vec3& p) const { return {p[u], p[v]}; }
};

// A projection along an axis that the triangle's plane is not parallel to, in
// exact terms; the steepest axis where several qualify. None when the triangle
// has no area.
bool projectionOf(const std::array<Vec3, 3>& t, Projection& projection)
{
    const Vec3 normal = (t[1] - t[0]).cross(t[2] - t[0]);
    std::array<int, 3> axes{0, 1, 2};
    std::sort(axes.begin(), axes.end(), [&](int a, int b) { return std::abs(normal[a]) > std::abs(normal[b]); });
    for (const int drop : axes) {
        const Projection candidate{drop == 0 ? 1 : 0, drop == 2 ? 1 : 2};
        if (orient2d(candidate(t[0]), candidate(t[1]), candidate(t[2])) != 0) {
            projection = candidate;
            return true;
        }
    }
    return false;
}

bool onClosedSegment(const Vec2& a, const Vec2& b, const Vec2& p)
{
    return std::min(a.x(), b.x()) <= p.x() && p.x() <= std::max(a.x(), b.x()) && std::min(a.y(), b.y()) <= p.y()
           && p.y() <= std::max(a.y(), b.y());
}

// Closed segments in a plane: shared end points and collinear overlaps count.
bool segmentsMeet(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
{
    const int d1 = orient2d(a, b, c);
    const int d2 = orient2d(a, b, d);
    const int d3 = orient2d(c, d, a);
    const int d4 = orient2d(c, d, b);
    if (d1 * d2 < 0 && d3 * d4 < 0)
        return true;
    return (d1 == 0 && onClosedSegment(a, b, c)) || (d2 == 0 && onClosedSegment(a, b, d))
           || (d3 == 0 && onClosedSegment(c, d, a)) || (d4 == 0 && onClosedSegment(c, d, b));
}

// Closed triangle (with area) in a plane.
bool inTriangle(const std::array<Vec2, 3>& t, const Vec2& p)
{
    const int a = orient2d(t[0], t[1], p);
    const int b = orient2d(t[1], t[2], p);
    const int c = orient2d(t[2], t[0], p);
    return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

std::array<Vec2, 3> projected(const std::array<Vec3, 3>& t, const Projection& projection)
{
    return {projection(t[0]), projection(t[1]), projection(t[2])};
}

// The closed segment against the closed triangle (with area), both in one
// plane.
bool segmentMeetsTriangleInPlane(const Vec2& a, const Vec2& b, const std::array<Vec2, 3>& t)
{
    if (inTriangle(t, a) || inTriangle(t, b))
        return true;
    for (int i = 0; i < 3; ++i)
        if (segmentsMeet(a, b, t[i], t[(i + 1) % 3]))
            return true;
    return false;
}

// The closed segment against the closed triangle (with area) in space.
bool segmentMeetsTriangle(const Vec3& a, const Vec3& b, const std::array<Vec3, 3>& t, const Projection& projection)
{
    const int sa = orient3d(t[0], t[1], t[2], a);
    const int sb = orient3d(t[0], t[1], t[2], b);
    if (sa * sb > 0)
        return false;
    if (sa == 0 && sb == 0)
        return segmentMeetsTriangleInPlane(projection(a), projection(b), projected(t, projection));
    // The segment reaches the plane; its line passes through the closed
    // triangle when it passes every edge on the same side (or on it).
    const int e0 = orient3d(a, b, t[0], t[1]);
    const int e1 = orient3d(a, b, t[1], t[2]);
    const int e2 = orient3d(a, b, t[2], t[0]);
    return (e0 >= 0 && e1 >= 0 && e2 >= 0) || (e0 <= 0 && e1 <= 0 && e2 <= 0);
}

} // namespace

bool trianglesIntersect(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& q0, const Vec3& q1, const Vec3& q2)
{
    const std::array<Vec3, 3> p{p0, p1, p2};
    const std::array<Vec3, 3> q{q0, q1, q2};
    Projection pProjection;
    Projection qProjection;
    if (!projectionOf(p, pProjection) || !projectionOf(q, qProjection))
        return false;

    // Each triangle must reach the other's plane.
    const std::array<int, 3> qSides{orient3d(p0, p1, p2, q0), orient3d(p0, p1, p2, q1), orient3d(p0, p1, p2, q2)};
    const auto oneSide = [](const std::array<int, 3>& s) {
        return (s[0] > 0 && s[1] > 0 && s[2] > 0) || (s[0] < 0 && s[1] < 0 && s[2] < 0);
    };
    if (oneSide(qSides))
        return false;
    if (oneSide({orient3d(q0, q1, q2, p0), orient3d(q0, q1, q2, p1), orient3d(q0, q1, q2, p2)}))
        return false;

    if (qSides[0] == 0 && qSides[1] == 0 && qSides[2] == 0) {
        const std::array<Vec2, 3> a = projected(p, pProjection);
        const std::array<Vec2, 3> b = projected(q, pProjection);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (segmentsMeet(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3]))
                    return true;
        return inTriangle(b, a[0]) || inTriangle(a, b[0]);
    }

    // Two triangles in different planes share a point exactly when an edge of
    // one meets the other: their common part lies on the line where the planes
    // meet, and its ends lie on edges.
    for (int i = 0; i < 3; ++i) {
        if (segmentMeetsTriangle(p[i], p[(i + 1) % 3], q, qProjection)
            || segmentMeetsTriangle(q[i], q[(i + 1) % 3], p, pProjection))
            return true;
    }
    return false;
}

} // namespace rm
