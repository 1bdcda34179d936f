#pragma once

// Orientation tests whose sign is exact for any double input: a floating-point
// filter answers when its error bound allows, the rest is decided in exact
// expansion arithmetic. Geometry built on them never depends on rounding.

#include <Eigen/Core>

namespace rm::detail {

// Sign of the determinant | a-d ; b-d ; c-d | (rows): positive when d lies
// below the plane through a, b and c seen with a, b, c counter-clockwise from
// above, zero exactly when the four points are coplanar.
int orient3d(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c, const Eigen::Vector3d& d);

// Sign of (a - c) x (b - c): positive when a, b, c turn counter-clockwise,
// zero exactly when they are collinear.
int orient2d(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c);

} // namespace rm::detail
