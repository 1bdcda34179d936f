#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace rm {

// Pose from a translation and XYZ angles (see rotationFromEulerXyz).
Eigen::Isometry3d makePose(const Eigen::Vector3d& translation, const Eigen::Vector3d& angles);
Eigen::Isometry3d makePose(double x, double y, double z, double a, double b, double c);

// a at t = 0 and b at t = 1 (exact copies); otherwise the translation on the
// straight line and the rotation along the shortest path between them. With
// clamp, t is first limited to [0, 1]; without it, t outside [0, 1]
// extrapolates along the same path.
Eigen::Isometry3d interpolatePose(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b, double t, bool clamp);

} // namespace rm
