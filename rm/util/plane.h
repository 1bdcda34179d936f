#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace rm {

// Reflections through planes and the meeting line of two planes. A plane is
// a*x + b*y + c*z + d = 0 with normal (a, b, c). Degenerate input (zero
// normals, parallel planes) gives non-finite results rather than an error.

// Reflection through the plane through the origin with normal n (any length).
Eigen::Matrix3d reflectionMatrix(const Eigen::Vector3d& normal);

// Mirror image of a pose in the plane through the origin with the given
// normal. The position and the x and z axes are mirrored; y is chosen so that
// the frame stays right-handed.
Eigen::Isometry3d mirrorPose(const Eigen::Vector3d& normal, const Eigen::Isometry3d& pose);

// Mirror image of a point in a plane with unit normal.
Eigen::Vector3d reflectPoint(const Eigen::Hyperplane<double, 3>& plane, const Eigen::Vector3d& point);

// The line in which two planes (a, b, c, d) meet; its origin is the point of
// the line on the first plane's perpendicular through its nearest point to
// the origin. Parallel planes give a not-a-number origin and direction.
Eigen::ParametrizedLine<double, 3> planeIntersection(const Eigen::Vector4f& first, const Eigen::Vector4f& second);

} // namespace rm
