/*
 * Decides whether two shapes come closer than a limit and reports how close. make() turns a shape
 * into a plane, a triangle mesh, or a convex core with a margin around it; within() then picks the
 * test for the pair of kinds and passes each distance found to a callback that can stop the
 * search. Convex pairs go to convexWithin(), which walks the difference of the two cores towards
 * the origin with the simplex helpers. Meshes are searched through a box tree built on first use,
 * and mesh pairs finish with exact triangle distances behind cheap separation tests.
 */
#include "rm/collision/proximity_p.h"

#include "rm/collision/triangle_intersection.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"

#include <boost/container/small_vector.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace rm::detail {

namespace {

using Vec3 = Eigen::Vector3d;
using Corners = std::array<Vec3, 3>;

// Unlike a usual sign function this gives no 0, so a direction with a zero component still selects
// a corner or an end of a body rather than the middle of a face.
double signOrPlus(double x)
{
    return x < 0.0 ? -1.0 : 1.0;
}

// ---------------------------------------------------------------------------
// Closest point of a simplex to the origin (Ericson, Real-Time Collision
// Detection, 5.1), keeping the vertices that span it.

struct Simplex
{
    // Only the first `size` entries count. The closest-point functions move the surviving vertices
    // to the front and leave stale ones behind them.
    std::array<Vec3, 4> points{Vec3::Zero(), Vec3::Zero(), Vec3::Zero(), Vec3::Zero()};
    int size = 0;
};

// Projects the origin on the line: t is 0 at a and 1 at b. For a = (-1, 2, 0) and b = (3, 2, 0), t
// = 4 / 16 = 0.25 and the point is (0, 2, 0). Past an end, the simplex shrinks to that end; two
// equal points give t = 0 and keep one of them.
Vec3 closestOnSegment(Simplex& s)
{
    const Vec3 a = s.points[0];
    const Vec3 b = s.points[1];
    const Vec3 ab = b - a;
    const double length = ab.squaredNorm();
    const double t = length > 0.0 ? -a.dot(ab) / length : 0.0;
    if (t <= 0.0) {
        s.size = 1;
        return a;
    }
    if (t >= 1.0) {
        s.points[0] = b;
        s.size = 1;
        return b;
    }
    return a + t * ab;
}

// Tests the regions of the triangle in turn: each corner, each edge, then the inside. The first
// that holds the origin's projection gives the point, and the simplex is cut to the vertices of
// that region, so that convexWithin() has room for its next vertex.
Vec3 closestOnTriangle(Simplex& s)
{
    const Vec3 a = s.points[0];
    const Vec3 b = s.points[1];
    const Vec3 c = s.points[2];
    const Vec3 ab = b - a;
    const Vec3 ac = c - a;
    // d1 to d6 are the edges ab and ac dotted with the vector from a corner to the origin: d1 and
    // d2 from a, d3 and d4 from b, d5 and d6 from c.
    const double d1 = -ab.dot(a);
    const double d2 = -ac.dot(a);
    if (d1 <= 0.0 && d2 <= 0.0) {
        s.size = 1;
        return a;
    }
    const double d3 = -ab.dot(b);
    const double d4 = -ac.dot(b);
    if (d3 >= 0.0 && d4 <= d3) {
        s.points[0] = b;
        s.size = 1;
        return b;
    }
    // vc, vb and va are the unscaled barycentric weights of c, b and a. A weight of zero or less
    // puts the origin on or beyond the edge opposite that corner, and the two sign tests beside it
    // keep the projection between the edge's ends.
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0.0 && d1 >= 0.0 && d3 <= 0.0) {
        s.size = 2;
        return a + (d1 / (d1 - d3)) * ab;
    }
    const double d5 = -ab.dot(c);
    const double d6 = -ac.dot(c);
    if (d6 >= 0.0 && d5 <= d6) {
        s.points[0] = c;
        s.size = 1;
        return c;
    }
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0.0 && d2 >= 0.0 && d6 <= 0.0) {
        s.points[1] = c;
        s.size = 2;
        return a + (d2 / (d2 - d6)) * ac;
    }
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0.0 && d4 - d3 >= 0.0 && d5 - d6 >= 0.0) {
        s.points[0] = b;
        s.points[1] = c;
        s.size = 2;
        return b + ((d4 - d3) / ((d4 - d3) + (d5 - d6))) * (c - b);
    }
    const double total = va + vb + vc;
    // Collinear or coinciding corners make the weights sum to zero, and dividing by the sum below
    // would fail. Written as a negation, the test also catches a NaN.
    if (!(total > 0.0)) {
        // No area: the nearest of its edges.
        Simplex best;
        Vec3 nearest = Vec3::Zero();
        double distance = std::numeric_limits<double>::infinity();
        for (const auto& [i, j] : {std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 2}}) {
            Simplex edge;
            edge.points[0] = s.points[i];
            edge.points[1] = s.points[j];
            edge.size = 2;
            const Vec3 p = closestOnSegment(edge);
            if (p.squaredNorm() < distance) {
                distance = p.squaredNorm();
                nearest = p;
                best = edge;
            }
        }
        // `best` comes from closestOnSegment(), so the simplex leaves here with two vertices at
        // most.
        s = best;
        return nearest;
    }
    s.size = 3;
    return a + ab * (vb / total) + ac * (vc / total);
}

// False when the origin lies inside the tetrahedron.
bool closestOnTetrahedron(Simplex& s, Vec3& closest)
{
    // Each row holds the three corners of a face and then the vertex opposite it, which tells the
    // face's inner side.
    const std::array<std::array<int, 4>, 4> faces{{{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}}};
    // Six times the volume, compared below with the cube of the longest edge at vertex 0, so that
    // the flatness test does not depend on the size of the bodies.
    const double volume =
        std::abs((s.points[1] - s.points[0]).dot((s.points[2] - s.points[0]).cross(s.points[3] - s.points[0])));
    const double scale = std::max(
        {(s.points[1] - s.points[0]).norm(), (s.points[2] - s.points[0]).norm(), (s.points[3] - s.points[0]).norm()});
    // In a flat tetrahedron the sign of otherSide is mostly rounding, so no face is skipped and
    // the nearest of all four is taken.
    const bool flat = volume <= 1e-12 * scale * scale * scale;
    double best = std::numeric_limits<double>::infinity();
    Simplex nearest;
    bool outside = false;
    for (const auto& f : faces) {
        const Vec3& a = s.points[f[0]];
        const Vec3 normal = (s.points[f[1]] - a).cross(s.points[f[2]] - a);
        // The origin and the opposite vertex are on the same side of the face when these two
        // values have the same sign. An origin exactly in the face's plane gives a product of 0
        // and counts as inner.
        const double originSide = -normal.dot(a);
        const double otherSide = normal.dot(s.points[f[3]] - a);
        if (!flat && originSide * otherSide >= 0.0 && otherSide != 0.0)
            continue; // the origin is on the inner side of this face
        outside = true;
        Simplex face;
        face.points = {a, s.points[f[1]], s.points[f[2]], Vec3::Zero()};
        face.size = 3;
        const Vec3 p = closestOnTriangle(face);
        if (p.squaredNorm() < best) {
            best = p.squaredNorm();
            closest = p;
            nearest = face;
        }
    }
    // The simplex and `closest` are left untouched here; the caller needs neither, since an
    // enclosed origin means that the cores overlap.
    if (!outside)
        return false;
    s = nearest;
    return true;
}

// ---------------------------------------------------------------------------

// The farthest point along `direction` of one body's core in world coordinates.
Vec3 worldSupport(const ConvexBody& body, const Eigen::Isometry3d& pose, const Vec3& direction)
{
    // The direction goes into the body's frame by the transpose, which is the inverse of a
    // rotation, and the point found comes back through the whole pose.
    return pose * body.support(pose.linear().transpose() * direction);
}

// Ericson 5.1.9.
double segmentDistanceSquared(const Vec3& p1, const Vec3& q1, const Vec3& p2, const Vec3& q2)
{
    // Minimises the length of r + s * d1 - t * d2 with s and t both held in [0, 1]. Segments of
    // zero length are taken first, as a and e are divisors below.
    const Vec3 d1 = q1 - p1;
    const Vec3 d2 = q2 - p2;
    const Vec3 r = p1 - p2;
    const double a = d1.squaredNorm();
    const double e = d2.squaredNorm();
    const double f = d2.dot(r);
    double s = 0.0;
    double t = 0.0;
    if (a <= 0.0 && e <= 0.0)
        return r.squaredNorm();
    if (a <= 0.0) {
        t = std::clamp(f / e, 0.0, 1.0);
    } else {
        const double c = d1.dot(r);
        if (e <= 0.0) {
            s = std::clamp(-c / a, 0.0, 1.0);
        } else {
            const double b = d1.dot(d2);
            const double denominator = a * e - b * b;
            // For parallel segments the denominator is 0 and any s will do as a start; t follows
            // from it, and s is solved again when t has to be clamped.
            s = denominator > 0.0 ? std::clamp((b * f - c * e) / denominator, 0.0, 1.0) : 0.0;
            // For segments (0,0,0)-(2,0,0) and (3,1,0)-(3,3,0), s is 1.5 clamped to 1 and t = -2 /
            // 4 = -0.5. So t becomes 0, s = 6 / 4 is clamped to 1 again, and the squared distance
            // from (2,0,0) to (3,1,0) is 2.
            t = (b * s + f) / e;
            if (t < 0.0) {
                t = 0.0;
                s = std::clamp(-c / a, 0.0, 1.0);
            } else if (t > 1.0) {
                t = 1.0;
                s = std::clamp((b - c) / a, 0.0, 1.0);
            }
        }
    }
    return (p1 + d1 * s - (p2 + d2 * t)).squaredNorm();
}

// Moves the triangle so that p becomes the origin, which is the point closestOnTriangle() measures
// from.
double pointTriangleDistanceSquared(const Vec3& p, const Corners& t)
{
    Simplex s;
    s.points = {t[0] - p, t[1] - p, t[2] - p, Vec3::Zero()};
    s.size = 3;
    return closestOnTriangle(s).squaredNorm();
}

// Corners of a box given by centre and half extents, seen from another frame:
// the box that holds them.
Eigen::AlignedBox3d movedBox(const Eigen::AlignedBox3d& box, const Eigen::Isometry3d& pose)
{
    // An empty box has its corners inverted and its size overflows, so the products below could
    // turn into NaN instead of staying empty.
    if (box.isEmpty())
        return box;
    const Vec3 centre = pose * box.center();
    // Each new half extent sums the old ones weighted by |rotation|. A cube of half extents 1
    // turned by 45 degrees about z gets about (1.414, 1.414, 1).
    const Vec3 half = pose.linear().cwiseAbs() * (box.sizes() / 2.0);
    return {centre - half, centre + half};
}

Eigen::AlignedBox3d grown(Eigen::AlignedBox3d box, double by)
{
    box.min().array() -= by;
    box.max().array() += by;
    return box;
}

Eigen::AlignedBox3d boxOf(const Corners& c)
{
    Eigen::AlignedBox3d box(c[0]);
    return box.extend(c[1]).extend(c[2]);
}

// Another mesh's frame in this one's, with what the box tests need of it.
struct RelativeFrame
{
    Eigen::Matrix3d rotation;
    Eigen::Matrix3d absolute; // |rotation|, a little over for edges nearly parallel
    Vec3 translation;

    // `pose` takes points of the other frame into this one. Without the small addend, the cross
    // product of nearly parallel edges is close to zero and rounding alone could make two boxes
    // look apart; the addend only widens the boxes' reach, so it errs towards testing a pair
    // further.
    explicit RelativeFrame(const Eigen::Isometry3d& pose)
        : rotation(pose.linear()), absolute(pose.linear().cwiseAbs().array() + 1e-12), translation(pose.translation())
    {}
};

// One of the nine axes of separation of two boxes that cross an edge of each:
// a's axis i with b's axis j. Written out per pair, so that no index is
// computed at run time in the test every node pair of two meshes takes.
template <int i, int j>
bool crossAxisApart(const Vec3& t, const Vec3& ha, const Vec3& hb, const Eigen::Matrix3d& r, const Eigen::Matrix3d& ar)
{
    // The axis has no component along i, so only a's other two half extents count, and likewise
    // for b and j. It is not normalised: both sides of the comparison carry the same factor.
    constexpr int i1 = (i + 1) % 3;
    constexpr int i2 = (i + 2) % 3;
    constexpr int j1 = (j + 1) % 3;
    constexpr int j2 = (j + 2) % 3;
    const double ra = ha[i1] * ar(i2, j) + ha[i2] * ar(i1, j);
    const double rb = hb[j1] * ar(i, j2) + hb[j2] * ar(i, j1);
    return std::abs(t[i2] * r(i1, j) - t[i1] * r(i2, j)) > ra + rb;
}

// Whether box a (this frame, centre and half extents, grown by the margin) and
// box b (the other frame) are apart along one of the fifteen axes of
// separation of two boxes.
bool boxesApart(const Vec3& centreA, const Vec3& halfA, const Vec3& centreB, const Vec3& hb, const RelativeFrame& f,
                double margin)
{
    // Growing each half extent by the margin widens a's reach by at least the margin along every
    // tested axis. Boxes found apart are therefore farther apart than the margin; boxes not found
    // apart may still be farther.
    const Vec3 ha = halfA + Vec3::Constant(margin);
    const Vec3 t = f.rotation * centreB + f.translation - centreA;
    const Eigen::Matrix3d& r = f.rotation;
    const Eigen::Matrix3d& ar = f.absolute;
    // The three face axes of a come first, then the three of b, and the nine edge pairs last, as
    // they cost more and are needed only when the first six show no gap.
    if (std::abs(t[0]) > ha[0] + ar(0, 0) * hb[0] + ar(0, 1) * hb[1] + ar(0, 2) * hb[2]
        || std::abs(t[1]) > ha[1] + ar(1, 0) * hb[0] + ar(1, 1) * hb[1] + ar(1, 2) * hb[2]
        || std::abs(t[2]) > ha[2] + ar(2, 0) * hb[0] + ar(2, 1) * hb[1] + ar(2, 2) * hb[2])
        return true;
    if (std::abs(t.dot(r.col(0))) > ha.dot(ar.col(0)) + hb[0] || std::abs(t.dot(r.col(1))) > ha.dot(ar.col(1)) + hb[1]
        || std::abs(t.dot(r.col(2))) > ha.dot(ar.col(2)) + hb[2])
        return true;
    return crossAxisApart<0, 0>(t, ha, hb, r, ar) || crossAxisApart<0, 1>(t, ha, hb, r, ar)
           || crossAxisApart<0, 2>(t, ha, hb, r, ar) || crossAxisApart<1, 0>(t, ha, hb, r, ar)
           || crossAxisApart<1, 1>(t, ha, hb, r, ar) || crossAxisApart<1, 2>(t, ha, hb, r, ar)
           || crossAxisApart<2, 0>(t, ha, hb, r, ar) || crossAxisApart<2, 1>(t, ha, hb, r, ar)
           || crossAxisApart<2, 2>(t, ha, hb, r, ar);
}

// Whether all of q lies farther than the limit on one side of p's plane.
bool beyondPlane(const Corners& p, const Corners& q, double limit)
{
    // The normal keeps its length, so the limit is scaled by it instead. With legs of 2 in the
    // plane z = 0 the length is 4; a limit of 0.5 gives a reach of 2, and corners at z = 1 give 4,
    // which is beyond it.
    const Vec3 normal = (p[1] - p[0]).cross(p[2] - p[0]);
    const double length = normal.norm();
    // A triangle without area has no plane to test against. False only means that this test cannot
    // turn the pair away.
    if (!(length > 0.0))
        return false;
    const double reach = limit * length;
    double low = std::numeric_limits<double>::infinity();
    double high = -low;
    for (const Vec3& corner : q) {
        const double d = normal.dot(corner - p[0]);
        low = std::min(low, d);
        high = std::max(high, d);
    }
    return low > reach || high < -reach;
}

// Whether the triangles lie farther than the limit apart along the cross
// product of an edge of each: the other nine axes that can separate two
// triangles, besides their normals. A gap along any axis is a lower bound of
// the distance, so this only turns away pairs the distance would turn away.
bool edgesApart(const Corners& p, const Corners& q, double limit)
{
    for (int i = 0; i < 3; ++i) {
        const Vec3 edge = p[(i + 1) % 3] - p[i];
        for (int j = 0; j < 3; ++j) {
            const Vec3 axis = edge.cross(q[(j + 1) % 3] - q[j]);
            const double length = axis.norm();
            // Parallel edges and edges of zero length give no axis, and a zero axis could show no
            // gap.
            if (!(length > 0.0))
                continue;
            const double reach = limit * length;
            const double p0 = axis.dot(p[0]);
            const double p1 = axis.dot(p[1]);
            const double p2 = axis.dot(p[2]);
            const double q0 = axis.dot(q[0]);
            const double q1 = axis.dot(q[1]);
            const double q2 = axis.dot(q[2]);
            // The gap may lie on either side, since the axis has no preferred direction. As in
            // beyondPlane(), the limit is scaled by the axis length rather than dividing every
            // projection.
            if (std::min({q0, q1, q2}) - std::max({p0, p1, p2}) > reach
                || std::min({p0, p1, p2}) - std::max({q0, q1, q2}) > reach)
                return true;
        }
    }
    return false;
}

// The distance of two triangles when it is below the limit; cheap tests first.
// `grownP` is p's box grown by the limit, `boxQ` q's box.
std::optional<double> trianglesWithin(const Corners& p, const Eigen::AlignedBox3d& grownP, const Corners& q,
                                      const Eigen::AlignedBox3d& boxQ, double limit)
{
    // Each of these tests can only prove the triangles farther apart than the limit. A pair that
    // passes them all still needs the exact distance.
    if (!grownP.intersects(boxQ) || beyondPlane(p, q, limit) || beyondPlane(q, p, limit) || edgesApart(p, q, limit))
        return std::nullopt;
    const double distance = triangleDistance(p, q);
    if (distance < limit)
        return distance;
    return std::nullopt;
}

} // namespace

// ---------------------------------------------------------------------------

Vec3 ConvexBody::support(const Vec3& d) const
{
    // Points of the core only: the margin is left out, and convexWithin() and the plane test add
    // it themselves. The direction need not have unit length.
    switch (kind) {
    case Kind::Point:
        return Vec3::Zero();
    case Kind::Segment:
        return {0.0, 0.0, signOrPlus(d.z()) * halfLength};
    case Kind::Box:
        return {signOrPlus(d.x()) * halfExtents.x(), signOrPlus(d.y()) * halfExtents.y(),
                signOrPlus(d.z()) * halfExtents.z()};
    case Kind::Cylinder:
    case Kind::Cone: {
        const double across = std::hypot(d.x(), d.y());
        // For a direction along the axis every point of the end disc is equally far, so its centre
        // serves and the division by zero is avoided.
        const Vec3 rim = across > 0.0 ? Vec3(radius * d.x() / across, radius * d.y() / across, 0.0) : Vec3::Zero();
        if (kind == Kind::Cylinder)
            return {rim.x(), rim.y(), signOrPlus(d.z()) * halfLength};
        const Vec3 apex(0.0, 0.0, halfLength);
        const Vec3 base(rim.x(), rim.y(), -halfLength);
        // The farthest point of a cone is its apex at +z or a point of the base rim. With radius 1
        // and halfLength 2, direction (1, 0, 1) gives 2 for the apex against -1 for the rim;
        // direction (1, 0, 0) gives 0 against 1 and picks the rim.
        return d.dot(apex) >= d.dot(base) ? apex : base;
    }
    case Kind::Triangle: {
        int best = 0;
        for (int i = 1; i < 3; ++i)
            if (d.dot(corners[i]) > d.dot(corners[best]))
                best = i;
        return corners[best];
    }
    }
    return Vec3::Zero();
}

// Unlike support(), the box includes the margin, so a search with it covers the whole body. All
// kinds but the triangle are centred on their own origin, so half extents are enough for them.
Eigen::AlignedBox3d ConvexBody::bounds() const
{
    Vec3 half = Vec3::Zero();
    switch (kind) {
    case Kind::Point:
        break;
    case Kind::Segment:
        half.z() = halfLength;
        break;
    case Kind::Box:
        half = halfExtents;
        break;
    case Kind::Cylinder:
    case Kind::Cone:
        half = Vec3(radius, radius, halfLength);
        break;
    case Kind::Triangle: {
        Eigen::AlignedBox3d box(corners[0]);
        box.extend(corners[1]).extend(corners[2]);
        return grown(box, margin);
    }
    }
    half.array() += margin;
    return {-half, half};
}

bool convexWithin(const ConvexBody& a, const Eigen::Isometry3d& poseA, const ConvexBody& b,
                  const Eigen::Isometry3d& poseB, double limit, double* distance)
{
    // The cores come closer than this exactly when the bodies come closer
    // than the limit.
    const double coreLimit = limit + a.margin + b.margin;
    // Comparing squares saves a root per step, but it needs a coreLimit of zero or more, as
    // squaring drops the sign.
    const double squaredLimit = coreLimit * coreLimit;
    // The farthest point of the set of differences a - b: a's farthest point along the direction
    // less b's farthest point the other way. The origin's distance from that set is the distance
    // of the cores. The return type is spelled out so that a vector is returned and not an Eigen
    // expression that refers to temporaries.
    const auto support = [&](const Vec3& direction) -> Vec3 {
        return worldSupport(a, poseA, direction) - worldSupport(b, poseB, -direction);
    };
    // Takes the margins off the core distance, stopping at 0 for bodies that overlap, and writes
    // the distance for either answer.
    const auto answer = [&](double coreDistance, bool near) {
        if (distance)
            *distance = std::max(0.0, coreDistance - a.margin - b.margin);
        return near;
    };

    Simplex simplex;
    // Any direction will do as a start; this one tends to begin with the sides that face each
    // other. Equal translations give a zero direction, for which support() still returns a point
    // of the body.
    Vec3 v = support(poseB.translation() - poseA.translation());
    simplex.points[0] = v;
    simplex.size = 1;
    // Each round adds the point of the difference set farthest towards the origin and finds the
    // nearest point v of the new simplex. The cap ends a search that rounding keeps from settling.
    for (int iteration = 0; iteration < 128; ++iteration) {
        // v belongs to the difference set, so |v| is never less than the core distance. Leaving as
        // soon as it drops below the limit settles the answer early, but the distance given may
        // then be larger than the smallest one.
        const double vv = v.squaredNorm();
        if (vv < squaredLimit)
            return answer(std::sqrt(vv), true);
        const Vec3 w = support(-v);
        // For spheres of radii 1 and 0.5 with centres 3 apart and a limit of 0.1, coreLimit is
        // 1.6, vv = vw = 9 and 81 >= 2.56 * 9, so the answer is false with 3 - 1.5 = 1.5. With
        // centres 1.55 apart, vv = 2.4025 is below 2.56 and the answer above is true with 0.05.
        const double vw = v.dot(w);
        // Every point of the difference set lies at least v.w / |v| away.
        if (vw > 0.0 && vw * vw >= squaredLimit * vv)
            return answer(vw / std::sqrt(vv), false);
        // No progress: |v| is the distance, up to rounding.
        if (vv - vw <= 1e-13 * vv)
            return answer(std::sqrt(vv), false);
        // A support point that is already a vertex brings nothing new, and adding it again would
        // only make the simplex degenerate.
        bool known = false;
        for (int i = 0; i < simplex.size; ++i)
            known = known || (simplex.points[i] - w).squaredNorm() <= 1e-26 * vv;
        if (known)
            return answer(std::sqrt(vv), false);

        // There is room for it: each closest-point function leaves at most three vertices, and an
        // enclosed origin ends the search.
        simplex.points[simplex.size++] = w;
        switch (simplex.size) {
        case 2:
            v = closestOnSegment(simplex);
            break;
        case 3:
            v = closestOnTriangle(simplex);
            break;
        default:
            // The origin lies inside the difference set, so the cores share a point.
            if (!closestOnTetrahedron(simplex, v))
                return answer(0.0, true);
            break;
        }
    }
    // The rounds ran out: v is still a point of the difference set, so the last bound decides.
    const double vv = v.squaredNorm();
    return answer(std::sqrt(vv), vv < squaredLimit);
}

// Triangles that do not meet are closest at a corner of one and the other triangle, or at an edge
// of each: six and nine cases. The intersection test has to come first, because where an edge
// pierces the other's inside, all fifteen can be above zero.
double triangleDistance(const Corners& p, const Corners& q)
{
    if (trianglesIntersect(p[0], p[1], p[2], q[0], q[1], q[2]))
        return 0.0;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 0; i < 3; ++i) {
        best = std::min(best, pointTriangleDistanceSquared(p[i], q));
        best = std::min(best, pointTriangleDistanceSquared(q[i], p));
        for (int j = 0; j < 3; ++j)
            best = std::min(best, segmentDistanceSquared(p[i], p[(i + 1) % 3], q[j], q[(j + 1) % 3]));
    }
    return std::sqrt(best);
}

// ---------------------------------------------------------------------------

struct ProximityShape::Mesh
{
    // Triangles in a leaf of the tree, at most.
    static constexpr std::uint32_t leafSize = 4;

    // A node covers the range [begin, end) of `order`, and its children split that range in two.
    // Children are indices into `nodes`, set both together or left at -1 in a leaf.
    struct Node
    {
        Eigen::AlignedBox3d box;
        // The box again, as the separating-axis test takes it.
        Vec3 centre = Vec3::Zero();
        Vec3 half = Vec3::Zero();
        std::uint32_t begin = 0;
        std::uint32_t end = 0;
        std::int32_t left = -1;
        std::int32_t right = -1;

        bool leaf() const { return left < 0; }
    };

    std::vector<Vec3> points;
    // Indices into `points`; make() has already dropped triangles that point outside their
    // sub-mesh.
    std::vector<std::array<std::uint32_t, 3>> triangles;
    // Built on first use: boxes over the triangles (in `order`), leaves of a few.
    mutable std::vector<Node> nodes;
    // Positions in the tree to indices into `triangles`. The build permutes this list and leaves
    // the triangles where they are.
    mutable std::vector<std::uint32_t> order;
    // The triangles' corners and boxes in tree order, so that a leaf's lie side by side.
    mutable std::vector<Corners> orderedCorners;
    mutable std::vector<Eigen::AlignedBox3d> orderedBoxes;

    Corners corners(std::uint32_t t) const
    {
        const auto& i = triangles[t];
        return {points[i[0]], points[i[1]], points[i[2]]};
    }

    // Builds the tree on the first call and keeps it from then on. The build writes mutable
    // members from a const method without a lock, so the first call must not overlap another use
    // of the mesh. A mesh without triangles gives an empty list, which callers check before they
    // read the root.
    const std::vector<Node>& tree() const
    {
        if (nodes.empty() && !triangles.empty())
            build();
        return nodes;
    }

    // Splits from the root down with a list of open nodes instead of recursion. Triangles are
    // sorted by their centres, while the boxes hold whole triangles, so the boxes of two siblings
    // may overlap.
    void build() const
    {
        order.resize(triangles.size());
        std::vector<Vec3> centres(triangles.size());
        for (std::uint32_t t = 0; t < triangles.size(); ++t) {
            order[t] = t;
            const Corners c = corners(t);
            centres[t] = (c[0] + c[1] + c[2]) / 3.0;
        }
        // An estimate, not a bound: 10 triangles reserve 6 nodes but split into 5 and 5 and then 2
        // and 3 each, which makes 7.
        nodes.reserve(2 * triangles.size() / leafSize + 1);
        nodes.push_back({{}, Vec3::Zero(), Vec3::Zero(), 0, static_cast<std::uint32_t>(triangles.size()), -1, -1});
        std::vector<std::size_t> pending{0};
        while (!pending.empty()) {
            const std::size_t index = pending.back();
            pending.pop_back();
            // A copy, because adding the children below may move the vector's storage and leave a
            // reference dangling. It is written back at the end of the round.
            Node node = nodes[index];
            Eigen::AlignedBox3d box;
            Eigen::AlignedBox3d centreBox;
            for (std::uint32_t k = node.begin; k < node.end; ++k) {
                const Corners c = corners(order[k]);
                box.extend(c[0]).extend(c[1]).extend(c[2]);
                centreBox.extend(centres[order[k]]);
            }
            node.box = box;
            node.centre = box.center();
            node.half = box.sizes() / 2.0;
            // Cuts at the middle of the count along the axis where the centres spread most. Both
            // halves get triangles even when all centres coincide, so the splitting ends and the
            // tree stays balanced.
            if (node.end - node.begin > leafSize) {
                int axis = 0;
                centreBox.sizes().maxCoeff(&axis);
                const std::uint32_t middle = node.begin + (node.end - node.begin) / 2;
                std::nth_element(order.begin() + node.begin, order.begin() + middle, order.begin() + node.end,
                                 [&](std::uint32_t x, std::uint32_t y) { return centres[x][axis] < centres[y][axis]; });
                node.left = static_cast<std::int32_t>(nodes.size());
                nodes.push_back({{}, Vec3::Zero(), Vec3::Zero(), node.begin, middle, -1, -1});
                node.right = static_cast<std::int32_t>(nodes.size());
                nodes.push_back({{}, Vec3::Zero(), Vec3::Zero(), middle, node.end, -1, -1});
                pending.push_back(static_cast<std::size_t>(node.left));
                pending.push_back(static_cast<std::size_t>(node.right));
            }
            nodes[index] = node;
        }
        // Must follow the splitting, when `order` is final: entry k then belongs to the leaf whose
        // range holds k.
        orderedCorners.resize(order.size());
        orderedBoxes.resize(order.size());
        for (std::size_t k = 0; k < order.size(); ++k) {
            orderedCorners[k] = corners(order[k]);
            orderedBoxes[k] = boxOf(orderedCorners[k]);
        }
    }

    // Calls visit(triangle) for the triangles whose boxes meet the query box
    // (in the mesh's frame) until it returns false; false then.
    template <typename Visit>
    bool near(const Eigen::AlignedBox3d& query, Visit&& visit) const
    {
        const std::vector<Node>& tree = this->tree();
        if (tree.empty())
            return true;
        std::vector<std::int32_t> pending{0};
        while (!pending.empty()) {
            const Node& node = tree[static_cast<std::size_t>(pending.back())];
            pending.pop_back();
            if (!node.box.intersects(query))
                continue;
            // A leaf hands over all its triangles without testing their own boxes, so a visitor
            // that wants only those meeting the query tests them itself, as within() does.
            if (node.leaf()) {
                for (std::uint32_t k = node.begin; k < node.end; ++k)
                    if (!visit(order[k]))
                        return false;
            } else {
                pending.push_back(node.left);
                pending.push_back(node.right);
            }
        }
        return true;
    }
};

// Defined here, where Mesh is complete, as deleting the owned mesh requires.
ProximityShape::~ProximityShape() = default;

// Gives null for a shape type without a case below. The cases that fill convex_ leave kind_ at its
// initial value; planes and meshes set it.
std::unique_ptr<ProximityShape> ProximityShape::make(const Shape& shape)
{
    std::unique_ptr<ProximityShape> result(new ProximityShape());
    ConvexBody& convex = result->convex_;
    // Dimensions are stored as given; a negative one describes no body.
    const auto size = [](double x) { return std::max(0.0, x); };
    switch (shape.type()) {
    case ShapeType::Box:
        convex.kind = ConvexBody::Kind::Box;
        // The shape stores full edge lengths: a size of (2, 4, -1) becomes half extents (1, 2, 0).
        convex.halfExtents = static_cast<const Box&>(shape).size.cwiseMax(0.0) / 2.0;
        break;
    case ShapeType::Sphere:
        convex.kind = ConvexBody::Kind::Point;
        // A sphere is a point with its radius as margin, which makes its distance exact without
        // sampling a curved surface.
        convex.margin = size(static_cast<const Sphere&>(shape).radius);
        break;
    case ShapeType::Capsule: {
        const auto& capsule = static_cast<const Capsule&>(shape);
        convex.kind = ConvexBody::Kind::Segment;
        // The length is that of the segment between the caps' centres. With length 1 and radius
        // 0.2 the core reaches 0.5 along z and the body 0.7.
        convex.halfLength = size(capsule.length) / 2.0;
        convex.margin = size(capsule.radius);
        break;
    }
    case ShapeType::Cylinder: {
        const auto& cylinder = static_cast<const Cylinder&>(shape);
        convex.kind = ConvexBody::Kind::Cylinder;
        convex.radius = size(cylinder.radius);
        convex.halfLength = size(cylinder.length) / 2.0;
        break;
    }
    case ShapeType::Cone: {
        const auto& cone = static_cast<const Cone&>(shape);
        convex.kind = ConvexBody::Kind::Cone;
        convex.radius = size(cone.radius);
        convex.halfLength = size(cone.length) / 2.0;
        break;
    }
    case ShapeType::Plane: {
        const auto& plane = static_cast<const Plane&>(shape);
        result->kind_ = Kind::Plane;
        // The plane is normal . x = offset. within() reads differences along the normal as
        // distances, which holds for a unit normal; nothing here normalises it.
        result->normal_ = plane.normal;
        result->offset_ = plane.offset;
        break;
    }
    case ShapeType::Mesh: {
        result->kind_ = Kind::Mesh;
        result->mesh_ = std::make_unique<Mesh>();
        Mesh& target = *result->mesh_;
        for (const auto& subMesh : static_cast<const rm::Mesh&>(shape).subMeshes) {
            // Triangle indices count from the start of their own sub-mesh, so they are shifted by
            // the points already stored: after a sub-mesh of 8 vertices, (0, 1, 2) becomes (8, 9,
            // 10).
            const auto first = static_cast<std::uint64_t>(target.points.size());
            const auto count = static_cast<std::uint64_t>(subMesh->vertices.cols());
            for (Eigen::Index i = 0; i < subMesh->vertices.cols(); ++i)
                target.points.push_back(subMesh->vertices.col(i));
            for (const Triangle& t : subMesh->triangles)
                if (t[0] < count && t[1] < count && t[2] < count)
                    target.triangles.push_back({static_cast<std::uint32_t>(first + t[0]),
                                                static_cast<std::uint32_t>(first + t[1]),
                                                static_cast<std::uint32_t>(first + t[2])});
        }
        break;
    }
    default:
        return nullptr;
    }
    return result;
}

// Returns how many contacts were reported, including the one at which `contact` returned false to
// stop. Convex pairs and pairs of planes give at most one; a mesh gives one per triangle, or per
// pair of triangles, within the limit.
std::size_t ProximityShape::within(const Eigen::Isometry3d& pose, const ProximityShape& other,
                                   const Eigen::Isometry3d& otherPose, double limit,
                                   const std::function<bool(double)>& contact) const
{
    // Planes first, then meshes: each pair kind has one case below.
    if (other.kind_ == Kind::Plane && kind_ != Kind::Plane)
        return other.within(otherPose, *this, pose, limit, contact);
    // Distance is the same both ways, so the swap loses nothing. After it, a plane is always on
    // this side, and a mesh meets a convex body from this side too.
    if (kind_ == Kind::Convex && other.kind_ == Kind::Mesh)
        return other.within(otherPose, *this, pose, limit, contact);

    std::size_t found = 0;
    const auto report = [&](double distance) {
        ++found;
        return contact(distance);
    };

    if (kind_ == Kind::Plane) {
        const Vec3 normal = pose.linear() * normal_;
        // Moving the plane shifts its offset by the translation's part along the turned normal:
        // offset 1 along z, moved up by 2, becomes 3.
        const double offset = offset_ + normal.dot(pose.translation());
        // A body reaches the plane when its extent along the normal comes
        // within the limit of it from either side, or spans it.
        const auto reaches = [&](double low, double high) {
            // The plane is a surface with two sides, not a half-space. With offset 0 and limit
            // 0.01, a body from 0.004 to 1 gives 0.004, one from -1 to 2 spans the plane and gives
            // 0, and one from -3 to -2 gives nothing.
            if (low - offset < limit && high - offset > -limit) {
                report(low <= offset && high >= offset ? 0.0
                                                       : std::min(std::abs(low - offset), std::abs(high - offset)));
                return true;
            }
            return false;
        };
        switch (other.kind_) {
        case Kind::Plane: {
            const Vec3 otherNormal = otherPose.linear() * other.normal_;
            const double otherOffset = other.offset_ + otherNormal.dot(otherPose.translation());
            // Planes that are not parallel meet somewhere, so their distance is 0.
            if (normal.cross(otherNormal).squaredNorm() > 1e-24) {
                report(0.0);
            } else {
                // The product of the normals is 1 or -1 here and turns the other offset to this
                // normal's direction. Offset 1 along z and offset -1.2 along -z give |1 - 1.2| =
                // 0.2.
                const double gap = std::abs(offset - normal.dot(otherNormal) * otherOffset);
                if (gap < limit)
                    report(gap);
            }
            break;
        }
        case Kind::Convex: {
            const ConvexBody& body = other.convex_;
            // Two support points, along the normal and against it, give the body's whole extent;
            // the margin widens it at both ends.
            const double high = normal.dot(worldSupport(body, otherPose, normal)) + body.margin;
            const double low = normal.dot(worldSupport(body, otherPose, -normal)) - body.margin;
            reaches(low, high);
            break;
        }
        case Kind::Mesh: {
            const Mesh& mesh = *other.mesh_;
            // Every triangle is measured, without the tree, and each one near the plane is a
            // contact of its own.
            for (std::uint32_t t = 0; t < mesh.triangles.size(); ++t) {
                const Corners c = mesh.corners(t);
                double low = std::numeric_limits<double>::infinity();
                double high = -low;
                for (const Vec3& corner : c) {
                    const double s = normal.dot(otherPose * corner);
                    low = std::min(low, s);
                    high = std::max(high, s);
                }
                // Repeats the test of `reaches`, which does not pass on the callback's answer; the
                // loop needs that answer to stop.
                if (low - offset < limit && high - offset > -limit) {
                    if (!report(low <= offset && high >= offset
                                    ? 0.0
                                    : std::min(std::abs(low - offset), std::abs(high - offset))))
                        break;
                }
            }
            break;
        }
        }
        return found;
    }

    if (kind_ == Kind::Convex) {
        double distance = 0.0;
        if (convexWithin(convex_, pose, other.convex_, otherPose, limit, &distance))
            report(distance);
        return found;
    }

    // A mesh against a convex body or another mesh, in this mesh's frame.
    const Mesh& mesh = *mesh_;
    // Takes the other body into this mesh's frame, so the mesh and its tree stay as stored. The
    // Isometry hint inverts by transposing the rotation.
    const Eigen::Isometry3d relative = pose.inverse(Eigen::Isometry) * otherPose;
    if (other.kind_ == Kind::Convex) {
        const ConvexBody& body = other.convex_;
        ConvexBody triangle;
        triangle.kind = ConvexBody::Kind::Triangle;
        // bounds() already holds the body's margin, so growing by the limit alone gives a box that
        // meets every triangle the body could come near.
        const Eigen::AlignedBox3d query = grown(movedBox(body.bounds(), relative), limit);
        mesh.near(query, [&](std::uint32_t t) {
            triangle.corners = mesh.corners(t);
            // Returning true here and below means go on with the next triangle; only the
            // callback's own answer ends the search.
            if (!boxOf(triangle.corners).intersects(query))
                return true;
            double distance = 0.0;
            if (!convexWithin(triangle, Eigen::Isometry3d::Identity(), body, relative, limit, &distance))
                return true;
            return report(distance);
        });
        return found;
    }

    const Mesh& otherMesh = *other.mesh_;
    // Both calls must come before orderedCorners and orderedBoxes are read, as the first call is
    // what fills them.
    const std::vector<Mesh::Node>& tree = mesh.tree();
    const std::vector<Mesh::Node>& otherTree = otherMesh.tree();
    if (tree.empty() || otherTree.empty())
        return found;
    const RelativeFrame frame(relative);
    // Depth first, the stack holds at most one node pair per level of the two
    // trees: within its own storage for any mesh of fewer than 2^40 triangles.
    boost::container::small_vector<std::pair<std::int32_t, std::int32_t>, 96> pending{{0, 0}};
    // Big enough for any leaf, since build() splits every node with more than leafSize triangles.
    std::array<Corners, Mesh::leafSize> moved;
    std::array<Eigen::AlignedBox3d, Mesh::leafSize> movedBoxes;
    while (!pending.empty()) {
        const auto [i, j] = pending.back();
        pending.pop_back();
        const Mesh::Node& a = tree[static_cast<std::size_t>(i)];
        const Mesh::Node& b = otherTree[static_cast<std::size_t>(j)];
        // Nodes farther apart than the limit drop out with everything below them.
        if (boxesApart(a.centre, a.half, b.centre, b.half, frame, limit))
            continue;
        if (a.leaf() && b.leaf()) {
            // The other leaf's triangles into this frame once, not once per triangle of this leaf.
            const std::uint32_t count = b.end - b.begin;
            for (std::uint32_t y = 0; y < count; ++y) {
                moved[y] = otherMesh.orderedCorners[b.begin + y];
                for (Vec3& corner : moved[y])
                    corner = frame.rotation * corner + frame.translation;
                movedBoxes[y] = boxOf(moved[y]);
            }
            for (std::uint32_t x = a.begin; x < a.end; ++x) {
                const Corners& p = mesh.orderedCorners[x];
                // Grown once per triangle of this leaf and used against each triangle of the
                // other.
                const Eigen::AlignedBox3d grownP = grown(mesh.orderedBoxes[x], limit);
                for (std::uint32_t y = 0; y < count; ++y) {
                    const std::optional<double> distance = trianglesWithin(p, grownP, moved[y], movedBoxes[y], limit);
                    if (distance && !report(*distance))
                        return found;
                }
            }
        } else if (b.leaf() || (!a.leaf() && a.box.sizes().squaredNorm() >= b.box.sizes().squaredNorm())) {
            // Splits the node with the larger box, or the only one that is not a leaf, so that the
            // two boxes shrink at a similar pace. Each pair of leaves is reached by one path only,
            // so no pair of triangles is reported twice.
            pending.emplace_back(a.left, j);
            pending.emplace_back(a.right, j);
        } else {
            // Reached only when b has children: either a is a leaf, or both can be split and b's
            // box is the larger.
            pending.emplace_back(i, b.left);
            pending.emplace_back(i, b.right);
        }
    }
    return found;
}

} // namespace rm::detail
