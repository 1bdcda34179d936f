/*
 * Fits boxes around vertex sets: along the input axes, or turned to the least volume found. The 3D
 * search turns each triangle normal into a frame whose z axis is that normal, measures the height
 * along it and leaves the other two axes to a planar search over the projected points. Only axes
 * and extents are kept for the winner, so boxAlong finds its centre from the vertices afterwards.
 * growToHold works apart from the search and widens a finished box in its own frame.
 */
#include "bounds/bounding_box.h"

#include "rm/util/profiler.h"

#include <boost/geometry.hpp>
#include <boost/geometry/geometries/point_xy.hpp>
#include <boost/geometry/geometries/polygon.hpp>

#include <cmath>
#include <limits>

namespace editor::bounds {

namespace {

Eigen::Matrix3d rotationZ(double angle)
{
    return Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix();
}

Eigen::Matrix3d rotationY(double angle)
{
    return Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitY()).toRotationMatrix();
}

// Unit face normals, one row per triangle; a degenerate triangle keeps zero.
Eigen::MatrixX3d faceNormals(const Mesh3d& mesh)
{
    Eigen::MatrixX3d normals(static_cast<Eigen::Index>(mesh.triangles.size()), 3);
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const auto& [a, b, c] = mesh.triangles[t];
        Eigen::Vector3d n =
            (mesh.vertices.col(b) - mesh.vertices.col(a)).cross(mesh.vertices.col(c) - mesh.vertices.col(a));
        // A zero vector is left alone here, turns into NaN in normalAngles and is then skipped by
        // the box search.
        if (n.squaredNorm() > 0.0)
            n.normalize();
        normals.row(static_cast<Eigen::Index>(t)) = n.transpose();
    }
    return normals;
}

// The rotation L and the box it spans around the vertices.
OrientedBox3d boxAlong(const Eigen::Matrix3d& axes, const Eigen::Vector3d& extents, const Eigen::Matrix3Xd& vertices)
{
    OrientedBox3d box;
    box.extents = extents;
    box.transform.linear() = axes;
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    if (vertices.cols() > 0) {
        // The axes are orthonormal, so the transpose is the inverse and gives coordinates along
        // the box axes.
        const Eigen::Matrix3Xd local = axes.transpose() * vertices;
        const Eigen::Vector3d lo = local.rowwise().minCoeff();
        const Eigen::Vector3d hi = local.rowwise().maxCoeff();
        centre = lo + (hi - lo).cwiseAbs() / 2.0;
    }
    // The centre was found in the turned frame and has to be rotated back into the vertices'
    // frame.
    box.transform.translation() = axes * centre;
    return box;
}

} // namespace

OrientedBox3d calculateAlignedBox(const Mesh3d& mesh)
{
    static const rm::ProfilerScope scope("bounds::calculateAlignedBox");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    Eigen::Vector3d lo = Eigen::Vector3d::Zero();
    Eigen::Vector3d hi = Eigen::Vector3d::Zero();
    // Eigen's minCoeff and maxCoeff need at least one column; without vertices both corners stay
    // at the origin.
    if (mesh.vertices.cols() > 0) {
        lo = mesh.vertices.rowwise().minCoeff();
        hi = mesh.vertices.rowwise().maxCoeff();
    }
    OrientedBox3d box;
    box.transform.translation() = lo + (hi - lo) / 2.0;
    box.extents = (hi - lo).cwiseAbs();
    return box;
}

namespace {

// The planar search without a timer of its own: inside the 3D search a timer
// of the same name would restart the outer run once per candidate.
OrientedBox2d minimumAreaRectangle(const Eigen::MatrixX2d& points)
{
    namespace bg = boost::geometry;
    using Point = bg::model::d2::point_xy<double>;
    bg::model::multi_point<Point> input;
    input.reserve(static_cast<std::size_t>(points.rows()));
    for (Eigen::Index i = 0; i < points.rows(); ++i)
        input.emplace_back(points(i, 0), points(i, 1));
    bg::model::ring<Point> ring;
    if (!input.empty())
        bg::convex_hull(input, ring);

    OrientedBox2d best;
    if (ring.size() < 2)
        return best;
    // The ring is closed, its last point repeating the first: a square has five ring points but
    // four edges.
    const std::size_t n = ring.size() - 1;
    double bestArea = std::numeric_limits<double>::infinity();
    Eigen::Vector2d bestDirection(1.0, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        Eigen::Vector2d d(ring[j + 1].x() - ring[j].x(), ring[j + 1].y() - ring[j].y());
        if (d.squaredNorm() > 0.0)
            d.normalize();
        // The edge direction turned by +90 degrees, which keeps u and v right-handed.
        const Eigen::Vector2d m(-d.y(), d.x());
        Eigen::Vector2d lo = Eigen::Vector2d::Constant(std::numeric_limits<double>::max());
        // The negated max is needed because numeric_limits<double>::min() is the smallest positive
        // normal value, not the lowest one.
        Eigen::Vector2d hi = Eigen::Vector2d::Constant(-std::numeric_limits<double>::max());
        for (std::size_t i = 0; i < n; ++i) {
            const Eigen::Vector2d p(ring[i].x(), ring[i].y());
            const Eigen::Vector2d q(p.dot(d), p.dot(m));
            lo = lo.cwiseMin(q);
            hi = hi.cwiseMax(q);
        }
        const Eigen::Vector2d size = (hi - lo).cwiseAbs();
        const double area = size.x() * size.y();
        // The strict comparison keeps the first edge among equal areas.
        if (area < bestArea) {
            bestArea = area;
            bestDirection = d;
            best.extents = size;
        }
    }
    // If the direction is zero, atan2(0, 0) gives 0 and the rotation is the identity.
    const double theta = std::atan2(bestDirection.y(), bestDirection.x());
    best.rotation << std::cos(theta), -std::sin(theta), std::sin(theta), std::cos(theta);
    return best;
}

} // namespace

OrientedBox2d calculateOrientedBox(const Eigen::MatrixX2d& points)
{
    static const rm::ProfilerScope scope("bounds::calculateOrientedBox");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    return minimumAreaRectangle(points);
}

Eigen::MatrixX3d canonicalNormals(const Eigen::MatrixX3d& normals)
{
    constexpr double eps = 1e-8;
    Eigen::MatrixX3d result = normals;
    for (Eigen::Index k = 0; k < normals.rows(); ++k) {
        const double x = normals(k, 0);
        const double y = normals(k, 1);
        const double z = normals(k, 2);
        // Components within eps of zero count as zero, so rounding noise does not decide the sign:
        // (1, 0, -1e-9) stays as it is, while (0, -1, 0) becomes (0, 1, 0).
        const bool flatZ = z >= -eps && z <= eps;
        const bool flatY = y >= -eps && y <= eps;
        if (z < -eps || (flatZ && y < -eps) || (flatZ && flatY && x < -eps))
            result.row(k) = -normals.row(k);
    }
    return result;
}

Eigen::MatrixX2d normalAngles(const Eigen::MatrixX3d& normals)
{
    Eigen::MatrixX2d angles(normals.rows(), 2);
    for (Eigen::Index k = 0; k < normals.rows(); ++k) {
        const double length = normals.row(k).norm();
        // For (0, 1, 0) both angles are pi/2. A zero row divides 0 by 0, and the NaN marks it as
        // unusable for the caller.
        angles(k, 0) = std::atan2(normals(k, 1) / length, normals(k, 0) / length);
        angles(k, 1) = std::acos(normals(k, 2) / length);
    }
    return angles;
}

OrientedBox3d calculateOrientedBox(const Mesh3d& mesh)
{
    static const rm::ProfilerScope scope("bounds::calculateOrientedBox");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    // Opposite faces get the same sign first, so both sides of a slab lead to the same frame.
    const Eigen::MatrixX2d angles = normalAngles(canonicalNormals(faceNormals(mesh)));

    double bestVolume = std::numeric_limits<double>::max();
    bool found = false;
    Eigen::Vector3d bestExtents = Eigen::Vector3d::Zero();
    Eigen::Matrix3d bestAxes = Eigen::Matrix3d::Identity();
    Eigen::MatrixX2d planar(mesh.vertices.cols(), 2);
    for (Eigen::Index k = 0; k < angles.rows(); ++k) {
        // A zero normal has no angles and gives no candidate.
        if (!std::isfinite(angles(k, 0)) || !std::isfinite(angles(k, 1)))
            continue;
        // The third column of q is the normal itself. With both angles pi/2, the turn about y
        // takes z to x and the turn about z takes x to y, giving back (0, 1, 0).
        const Eigen::Matrix3d q = rotationZ(angles(k, 0)) * rotationY(angles(k, 1));
        // In this frame row 2 is the distance along the normal, and rows 0 and 1 are the
        // projection onto the face's plane.
        const Eigen::Matrix3Xd local = q.transpose() * mesh.vertices;
        const double height = std::abs(local.row(2).maxCoeff() - local.row(2).minCoeff());
        planar = local.topRows(2).transpose();
        const OrientedBox2d rectangle = minimumAreaRectangle(planar);
        const double volume = rectangle.extents.x() * rectangle.extents.y() * height;
        if (bestVolume > volume) {
            bestVolume = volume;
            found = true;
            Eigen::Matrix3d turn = Eigen::Matrix3d::Identity();
            turn.topLeftCorner<2, 2>() = rectangle.rotation;
            // The in-plane turn is applied first and q second, so the columns are u, v and the
            // normal in the mesh's frame. The extents below must keep that same order.
            bestAxes = q * turn;
            bestExtents = Eigen::Vector3d(rectangle.extents.x(), rectangle.extents.y(), height);
        }
    }
    // Without a usable triangle the search has no winner: the aligned box.
    if (!found)
        return calculateAlignedBox(mesh);
    return boxAlong(bestAxes, bestExtents, mesh.vertices);
}

OrientedBox3d growToHold(const OrientedBox3d& box, const Eigen::Matrix3Xd& points)
{
    if (points.cols() == 0)
        return box;
    const Eigen::Matrix3d axes = box.transform.linear();
    const Eigen::Matrix3Xd local = axes.transpose() * (points.colwise() - box.transform.translation());
    // Starting from the box's own faces means it can only grow. With an extent of 2 and a point at
    // local 3, low is -1 and high is 3: the new extent is 4.
    const Eigen::Vector3d low = local.rowwise().minCoeff().cwiseMin(-box.extents / 2.0);
    const Eigen::Vector3d high = local.rowwise().maxCoeff().cwiseMax(box.extents / 2.0);
    OrientedBox3d grown = box;
    grown.extents = high - low;
    // The middle of low and high is an offset from the old centre along the box axes, +1 in that
    // example, so it is rotated before it is added.
    grown.transform.translation() = box.transform.translation() + axes * ((low + high) / 2.0);
    return grown;
}

} // namespace editor::bounds
