#include "rm/collision/triangle_intersection.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace rm {

namespace {

using Vec3 = Eigen::Vector3d;
using Vec2 = Eigen::Vector2d;

double cross2(const Vec2& a, const Vec2& b)
{
    return a.x() * b.y() - a.y() * b.x();
}

bool onSegment(const Vec2& a, const Vec2& b, const Vec2& p)
{
    return std::min(a.x(), b.x()) <= p.x() && p.x() <= std::max(a.x(), b.x()) && std::min(a.y(), b.y()) <= p.y()
           && p.y() <= std::max(a.y(), b.y());
}

// Closed segment test: shared end points and collinear overlaps count.
bool segmentsIntersect(const Vec2& a, const Vec2& b, const Vec2& c, const Vec2& d)
{
    const double d1 = cross2(b - a, c - a);
    const double d2 = cross2(b - a, d - a);
    const double d3 = cross2(d - c, a - c);
    const double d4 = cross2(d - c, b - c);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    return (d1 == 0 && onSegment(a, b, c)) || (d2 == 0 && onSegment(a, b, d)) || (d3 == 0 && onSegment(c, d, a))
           || (d4 == 0 && onSegment(c, d, b));
}

bool insideTriangle(const std::array<Vec2, 3>& t, const Vec2& p)
{
    const double a = cross2(t[1] - t[0], p - t[0]);
    const double b = cross2(t[2] - t[1], p - t[1]);
    const double c = cross2(t[0] - t[2], p - t[2]);
    return (a >= 0 && b >= 0 && c >= 0) || (a <= 0 && b <= 0 && c <= 0);
}

bool coplanarIntersect(const Vec3& normal, const std::array<Vec3, 3>& p, const std::array<Vec3, 3>& q)
{
    // Drop the axis along which the common plane is steepest.
    int drop = 0;
    normal.cwiseAbs().maxCoeff(&drop);
    const int u = drop == 0 ? 1 : 0;
    const int v = drop == 2 ? 1 : 2;
    std::array<Vec2, 3> a, b;
    for (int i = 0; i < 3; ++i) {
        a[i] = Vec2(p[i][u], p[i][v]);
        b[i] = Vec2(q[i][u], q[i][v]);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (segmentsIntersect(a[i], a[(i + 1) % 3], b[j], b[(j + 1) % 3]))
                return true;
    return insideTriangle(b, a[0]) || insideTriangle(a, b[0]);
}

// The part of triangle t on the plane its signed vertex distances d refer to,
// as an interval along direction; false when t does not reach the plane.
bool intervalOnPlane(const std::array<Vec3, 3>& t, const std::array<double, 3>& d, const Vec3& direction, double& low,
                     double& high)
{
    low = std::numeric_limits<double>::infinity();
    high = -low;
    auto take = [&](const Vec3& point) {
        const double s = direction.dot(point);
        low = std::min(low, s);
        high = std::max(high, s);
    };
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        if (d[i] == 0)
            take(t[i]);
        if ((d[i] < 0 && d[j] > 0) || (d[i] > 0 && d[j] < 0))
            take(t[i] + (t[j] - t[i]) * (d[i] / (d[i] - d[j])));
    }
    return low <= high;
}

bool sameStrictSide(const std::array<double, 3>& d)
{
    return (d[0] > 0 && d[1] > 0 && d[2] > 0) || (d[0] < 0 && d[1] < 0 && d[2] < 0);
}

} // namespace

bool trianglesIntersect(const Vec3& p0, const Vec3& p1, const Vec3& p2, const Vec3& q0, const Vec3& q1, const Vec3& q2)
{
    const std::array<Vec3, 3> p{p0, p1, p2};
    const std::array<Vec3, 3> q{q0, q1, q2};
    const Vec3 np = (p1 - p0).cross(p2 - p0);
    const Vec3 nq = (q1 - q0).cross(q2 - q0);
    if (np.squaredNorm() == 0 || nq.squaredNorm() == 0)
        return false;

    const std::array<double, 3> dp{nq.dot(p0 - q0), nq.dot(p1 - q0), nq.dot(p2 - q0)};
    if (sameStrictSide(dp))
        return false;
    const std::array<double, 3> dq{np.dot(q0 - p0), np.dot(q1 - p0), np.dot(q2 - p0)};
    if (sameStrictSide(dq))
        return false;

    const Vec3 direction = np.cross(nq);
    if (dp[0] == 0 && dp[1] == 0 && dp[2] == 0)
        return coplanarIntersect(np, p, q);
    if (direction.squaredNorm() == 0)
        return false; // parallel planes apart

    // Both triangles cross the line where the planes meet; they share a point
    // exactly when their intervals on that line overlap.
    double pLow, pHigh, qLow, qHigh;
    if (!intervalOnPlane(p, dp, direction, pLow, pHigh) || !intervalOnPlane(q, dq, direction, qLow, qHigh))
        return false;
    return pLow <= qHigh && qLow <= pHigh;
}

} // namespace rm
