#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace rm {

// The rigid transform T (proper rotation, no scale) that minimises the sum of
// squared distances between T * from.col(i) and to.col(i). Throws
// std::invalid_argument when the two sets hold different numbers of points.
// Two empty sets give the identity rotation with a not-a-number translation.
Eigen::Isometry3d fitRigidTransform(const Eigen::Matrix3Xd& from, const Eigen::Matrix3Xd& to);

} // namespace rm
