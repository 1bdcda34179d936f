#pragma once

#include <Eigen/Core>

namespace rm {

// Rotations given by three angles in radians. Angles are wrapped into one turn
// before use. Pure functions: no allocation, no throwing.

// Rx(a) * Ry(b) * Rz(c): about x, then the new y, then the newest z.
Eigen::Matrix3d rotationFromEulerXyz(double a, double b, double c);

// Rz(a) * Ry(b) * Rx(c): about z, then the new y, then the newest x.
Eigen::Matrix3d rotationFromEulerZyx(double a, double b, double c);

// (a, b, c) with R = Rx(a) * Ry(b) * Rz(c). Within about 7e-4 rad of the gimbal
// position b = +-pi/2 only a + c (or a - c) is determined; all of it goes to a
// and c is 0. A pure turn about y gives b over the whole range (-pi, pi].
Eigen::Vector3d eulerXyzFromRotation(const Eigen::Matrix3d& rotation);

} // namespace rm
