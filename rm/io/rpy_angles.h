#pragma once

#include <Eigen/Geometry>

namespace rm {

// Roll, pitch and yaw about the fixed x, y and z axes. A cell composes them
// as Rx(roll) Ry(pitch) Rz(yaw); ROS means Rz(yaw) Ry(pitch) Rx(roll).
enum class RpyOrder
{
    XYZ,
    ZYX,
};

// The rotation that a description's "rpy" angles stand for, computed exactly
// as the URDF reader does.
Eigen::Matrix3d rpyRotation(const Eigen::Vector3d& rpy, RpyOrder order);

// Angles for the rotation in one canonical form: the pitch in [-pi/2, pi/2]
// and every angle on a fine grid whose spacing follows how well the rotation
// determines it, so that writing the angles, reading them and writing them
// again gives the same numbers to the last bit, near +-pi/2 of pitch too
// (where roll and yaw are told apart by a fixed rule). The rotation of the
// angles differs from the one given by about 1e-11, 1e-9 right at the lock.
Eigen::Vector3d canonicalRpy(const Eigen::Matrix3d& rotation, RpyOrder order);

} // namespace rm
