#pragma once

#include "bounds/bounds_types.h"

#include <Eigen/Core>

namespace editor::bounds {

struct Circle2d
{
    Eigen::Vector2d centre = Eigen::Vector2d::Zero();
    double radius = 0.0;

    // Without tolerance.
    bool contains(const Eigen::Vector2d& point) const;
};

// The circle with the segment between a and b as diameter.
Circle2d circleFromDiameter(const Eigen::Vector2d& a, const Eigen::Vector2d& b);
// The smallest circle through up to three boundary points: the first pair
// circle that holds all three, else the circumcircle; three points on one line
// (up to rounding) give the circle on their farthest pair.
Circle2d trivialCircle(const std::vector<Eigen::Vector2d>& boundary);

// The smallest circle around the columns (Welzl's algorithm, expected linear
// time); no points give radius 0 at the origin. Safe on any number of threads
// at once and for any number of points.
Circle2d smallestCircle(const Eigen::Matrix2Xd& points);

// The cylinder around the points (not empty) whose axis is (-sin a1 cos a0,
// sin a1 sin a0, cos a1); both angles are clamped to [1e-6, pi - 1e-6].
OrientedCylinder3d calculateBoundingCylinder(const Eigen::Matrix3Xd& points, const Eigen::Vector2d& angles);
// The cylinder around the points (not empty) whose axis has the direction (a
// unit vector): the least volume about that direction.
OrientedCylinder3d calculateBoundingCylinderAlong(const Eigen::Matrix3Xd& points, const Eigen::Vector3d& axis);
// The cylinder of least volume found from an n x n grid of axis directions
// (n >= 2), refined by Powell's method.
OrientedCylinder3d calculateMinimumCylinder(const Eigen::Matrix3Xd& points, int gridSize);
// The cylinder grown about its own axis line, as little as needed, to hold the
// points too.
OrientedCylinder3d growToHold(const OrientedCylinder3d& cylinder, const Eigen::Matrix3Xd& points);
// The cylinder about the frame's z axis through its origin that holds the vertices.
OrientedCylinder3d calculateAxisCylinder(const Mesh3d& mesh);

} // namespace editor::bounds
