/*
 * Covers a triangle mesh with cylinders by fitting one to a piece, measuring how far its volume is
 * from that of the piece's convex hull, and cutting the piece in two while the error is too large
 * and depth remains. Both variants keep pending pieces on a stack and collect each accepted
 * cylinder with the vertices it was grown over. The free variant cuts through the fitted
 * cylinder's centre, the z-aligned one at fixed fractions of the whole mesh's height. Their
 * results are reversed into cut order before mergeCylinders, which compares list neighbours only
 * and refits from the stored points.
 */
#include "bounds/cylindrify.h"

#include "bounds/bounding_cylinder.h"
#include "bounds/convex_hull.h"
#include "bounds/mesh_slicing.h"

#include "rm/util/profiler.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numbers>

namespace editor::bounds {

namespace {

constexpr int cylinderGridSize = 12;

Eigen::Matrix3Xi triangleMatrix(const std::vector<int>& triangles)
{
    // Integer division drops an incomplete last triangle: 7 indices give 2 columns.
    const Eigen::Index count = static_cast<Eigen::Index>(triangles.size() / 3);
    Eigen::Matrix3Xi matrix(3, count);
    for (Eigen::Index j = 0; j < count; ++j)
        for (Eigen::Index c = 0; c < 3; ++c)
            matrix(c, j) = triangles[static_cast<std::size_t>(3 * j + c)];
    return matrix;
}

// The hull's volume against the cylinder's.
double volumeError(const Mesh3d& hull, const OrientedCylinder3d& cylinder)
{
    // An absolute difference in cubed model units, not a percentage, so a suitable maxError
    // depends on the size of the mesh.
    return std::abs(meshVolume(hull) - cylinder.volume());
}

} // namespace

std::vector<OrientedCylinder3d> cylindrify(const Eigen::Matrix3Xd& vertices, const std::vector<int>& triangles,
                                           double maxError, int maxDepth, bool singleAxis)
{
    const Eigen::Matrix3Xi matrix = triangleMatrix(triangles);
    if (singleAxis)
        return cylindrifyAligned(vertices, matrix, maxError, maxDepth);
    return cylindrify(vertices, matrix, maxError, maxDepth);
}

std::vector<OrientedCylinder3d> cylindrify(const Eigen::Matrix3Xd& vertices, const Eigen::Matrix3Xi& triangles,
                                           double maxError, int maxDepth)
{
    static const rm::ProfilerScope scope("bounds::cylindrify");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    std::deque<CylinderPiece> work;
    // Depth counts from 1, so a maxDepth of 1 never cuts and one of 4 gives at most 8 pieces.
    work.push_back(CylinderPiece{1, triangles, vertices});
    std::vector<FittedCylinder> result;
    while (!work.empty()) {
        CylinderPiece piece = std::move(work.back());
        work.pop_back();
        // A cut can leave one side without triangles; that side gives no cylinder.
        if (piece.triangles.cols() == 0)
            continue;
        // Fitted to the hull's vertices, then grown to hold the piece's own.
        const Mesh3d hull = convexHull(piece.vertices, HullFit::GridAccuracy);
        OrientedCylinder3d cylinder = calculateMinimumCylinder(hull.vertices, cylinderGridSize);
        // Cylinders point up: a half turn about the local y axis keeps the body.
        if (cylinder.transform.linear().col(2).z() < 0.0)
            cylinder.transform.linear() =
                cylinder.transform.linear()
                * Eigen::AngleAxisd(std::numbers::pi, Eigen::Vector3d::UnitY()).toRotationMatrix();
        // The depth test is what ends the loop when the error never gets small enough. The error
        // is taken before the cylinder is grown.
        if (maxError >= volumeError(hull, cylinder) || piece.depth >= maxDepth) {
            // Braced initialisers run left to right, so growToHold reads the vertices before they
            // are moved into the result.
            result.push_back(FittedCylinder{growToHold(cylinder, piece.vertices), std::move(piece.vertices)});
            continue;
        }
        const Eigen::Vector3d axis = cylinder.transform.linear().col(2);
        const Eigen::Vector3d centre = cylinder.transform.translation();
        // The plane is n·x + d = 0, so this offset puts it through the centre: axis (0, 0, 1) and
        // centre height 5 give z - 5 = 0.
        const Eigen::Hyperplane<double, 3> plane(axis, -axis.dot(centre));
        std::array<MeshMatrices, 2> parts = sliceMesh(piece.vertices, piece.triangles, plane);
        work.push_back(CylinderPiece{piece.depth + 1, std::move(parts[0].triangles), std::move(parts[0].vertices)});
        // Pushed last, so this side and everything cut from it is finished before the other side
        // is begun.
        work.push_back(CylinderPiece{piece.depth + 1, std::move(parts[1].triangles), std::move(parts[1].vertices)});
    }
    // If the first side is cut again into A and B and the second side C is not, they finish as C,
    // B, A. Reversing gives A, B, C, so pieces that touch at a cut tend to be list neighbours for
    // the merge.
    std::reverse(result.begin(), result.end());
    return mergeCylinders(std::move(result), maxError, false);
}

std::vector<OrientedCylinder3d> cylindrifyAligned(const Eigen::Matrix3Xd& vertices, const Eigen::Matrix3Xi& triangles,
                                                  double maxError, int maxDepth)
{
    static const rm::ProfilerScope scope("bounds::cylindrifyAligned");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    // Returns before the hull of the whole mesh is needed; vertices without triangles give no
    // cylinders.
    if (triangles.cols() == 0)
        return {};
    // Supplies only the z range that the cut heights are measured in; it is not itself a result.
    const OrientedCylinder3d whole = calculateAxisCylinder(convexHull(vertices, HullFit::GridAccuracy));
    const double middle = whole.transform.translation().z();
    const double span = whole.length;

    std::deque<CylinderPiece> work;
    work.push_back(CylinderPiece{1, triangles, vertices, 0.0, 1.0});
    std::vector<FittedCylinder> result;
    while (!work.empty()) {
        CylinderPiece piece = std::move(work.back());
        work.pop_back();
        if (piece.triangles.cols() == 0)
            continue;
        const Mesh3d hull = convexHull(piece.vertices, HullFit::GridAccuracy);
        const OrientedCylinder3d cylinder = calculateAxisCylinder(hull);
        // Strict, unlike the free variant: with a maxError of 0 even an exact fit is cut on until
        // maxDepth.
        if (maxError > volumeError(hull, cylinder) || piece.depth >= maxDepth) {
            result.push_back(FittedCylinder{growToHold(cylinder, piece.vertices), std::move(piece.vertices)});
            continue;
        }
        const double mid = piece.lower + (piece.upper - piece.lower) / 2.0;
        // Fraction 0.5 is the middle of the whole mesh. With middle 10 and span 8 the first cut is
        // at 10, and the slab from 0 to 0.5 is next cut at 10 + 8 * (0.25 - 0.5) = 8.
        const double height = middle + span * (mid - 0.5);
        const Eigen::Hyperplane<double, 3> plane(Eigen::Vector3d::UnitZ(), -height);
        std::array<MeshMatrices, 2> parts = sliceMesh(piece.vertices, piece.triangles, plane);
        // The fractions must match the sides: the first part is taken as the one below the plane.
        work.push_back(CylinderPiece{piece.depth + 1, std::move(parts[0].triangles), std::move(parts[0].vertices),
                                     piece.lower, mid});
        work.push_back(CylinderPiece{piece.depth + 1, std::move(parts[1].triangles), std::move(parts[1].vertices), mid,
                                     piece.upper});
    }
    std::reverse(result.begin(), result.end());
    return mergeCylinders(std::move(result), maxError, true);
}

// Sums the tetrahedra that join each triangle to the mean vertex. Distances are unsigned, so the
// winding does not matter. In a unit cube each of the 12 triangles has area 0.5 and lies 0.5 from
// the centre, giving 12 * 0.5 * 0.5 / 3 = 1.
double meshVolume(Mesh3d mesh)
{
    if (mesh.vertices.cols() == 0)
        return 0.0;
    const Eigen::Vector3d centre = mesh.vertices.rowwise().mean();
    double volume = 0.0;
    for (const Mesh3d::Triangle& t : mesh.triangles) {
        const Eigen::Vector3d a = mesh.vertices.col(t[0]);
        const Eigen::Vector3d b = mesh.vertices.col(t[1]);
        const Eigen::Vector3d d = mesh.vertices.col(t[2]);
        const double base = (b - a).norm();
        Eigen::Vector3d direction = b - a;
        // Two coinciding corners leave the direction zero instead of dividing by zero.
        if (base > 0.0)
            direction /= base;
        const Eigen::ParametrizedLine<double, 3> line(a, direction);
        const double height = line.distance(d);
        const double area = base * height / 2.0;
        const auto plane = Eigen::Hyperplane<double, 3>::Through(a, b, d);
        const double distance = std::abs(plane.signedDistance(centre));
        // A degenerate triangle has no plane; it has no area either.
        if (std::isfinite(distance))
            volume += area * distance / 3.0;
    }
    return volume;
}

std::vector<OrientedCylinder3d> mergeCylinders(std::vector<FittedCylinder> fitted, double maxError, bool aboutZAxis)
{
    const double angleTolerance = 2.0 * std::numbers::pi / 180.0;
    for (std::size_t i = 0; i < fitted.size(); ++i) {
        // After a merge i stays put, so the merged cylinder is tried against the next one and a
        // whole run can collapse into it. The first failed test moves on to the next i.
        while (i + 1 < fitted.size()) {
            const OrientedCylinder3d& a = fitted[i].cylinder;
            const OrientedCylinder3d& b = fitted[i + 1].cylinder;
            const Eigen::Vector3d axisA = a.transform.linear().col(2);
            const Eigen::Vector3d axisB = b.transform.linear().col(2);
            // The absolute value treats opposite axes as parallel, and the cap keeps a rounded
            // product above 1 from making acos return NaN. Written negated, this test and those
            // below also stop on NaN.
            if (!(std::acos(std::min(std::abs(axisA.dot(axisB)), 1.0)) < angleTolerance))
                break;
            const double distance = (a.transform.translation() - b.transform.translation()).norm();
            // For coaxial cylinders this is the gap between facing ends, negative if they overlap.
            // Lengths 4 and 6 with centres 5.5 apart leave 0.5 and pass.
            if (!(distance - (b.length / 2.0 + a.length / 2.0) < 1.0))
                break;
            if (!(std::abs(a.radius - b.radius) < 0.5))
                break;
            // Copied, not moved, since a rejected merge must leave both entries as they were.
            Eigen::Matrix3Xd points(3, fitted[i].points.cols() + fitted[i + 1].points.cols());
            points << fitted[i].points, fitted[i + 1].points;
            OrientedCylinder3d merged;
            if (aboutZAxis) {
                // Lent to the mesh for the fit and taken back, never copied.
                Mesh3d around;
                around.vertices = std::move(points);
                merged = calculateAxisCylinder(around);
                points = std::move(around.vertices);
            } else {
                // Of two nearly horizontal neighbours one may point back along the other.
                const Eigen::Vector3d alongA = axisA.dot(axisB) < 0.0 ? -axisB : axisB;
                Eigen::Vector3d axis = a.length * axisA + b.length * alongA;
                // Two cylinders of zero length give a zero sum, which has no direction to
                // normalise.
                if (!(axis.norm() > 0.0))
                    axis = axisA;
                axis.normalize();
                // Grown over the points once more: the circle search is randomised, and the
                // merged cylinder must hold every point whatever it drew.
                merged = growToHold(
                    calculateBoundingCylinderAlong(points, axis.z() < 0.0 ? Eigen::Vector3d(-axis) : axis), points);
            }
            // The slack absorbs rounding, so that cylinders that together are the
            // merged one still merge at a maximum error of 0.
            const double together = a.volume() + b.volume();
            // maxError is allowed afresh at each merge, against the current volumes, so a run of
            // three may gain up to twice that.
            if (!(merged.volume() <= together + maxError + 1e-9 * together))
                break;
            // Keeping the points of both lets a later merge fit the original vertices, not the
            // merged cylinder's surface. From here on a holds the merged cylinder, and the erase
            // ends the use of b.
            fitted[i] = FittedCylinder{merged, std::move(points)};
            fitted.erase(fitted.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
    }
    std::vector<OrientedCylinder3d> cylinders;
    cylinders.reserve(fitted.size());
    for (const FittedCylinder& f : fitted)
        cylinders.push_back(f.cylinder);
    return cylinders;
}

} // namespace editor::bounds
