/*
 * Computes angles with closed-form arithmetic on radians and unit vectors, keeping no state
 * between calls.
 */
#include "rm/util/angles.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace rm {

namespace {
constexpr double pi = 3.141592653589793;
constexpr double twoPi = 6.283185307179586;
} // namespace

double closestEquivalentAngle(double angle, double reference)
{
    // std::round rounds halves away from zero, which fixes the tie rule.
    const double k = std::round((reference - angle) / twoPi);
    // Angle 0 with reference 7 gives k = round(1.11) = 1, and so 6.28.
    return (k + k) * pi + angle;
}

double angleBetween(const Eigen::Vector3d& u, const Eigen::Vector3d& v)
{
    const double d = std::clamp(u.dot(v), -1.0, 1.0);
    return std::acos(d);
}

std::optional<double> signedAngle(const Eigen::Vector3d& axis, const Eigen::Vector3d& from,
                                  const Eigen::Ref<const Eigen::VectorXd>& to)
{
    const Eigen::Vector3d target = to.head<3>();
    if ((axis - from).norm() < 1e-6 || (axis - target).norm() < 1e-6)
        return std::nullopt;
    // With from projected onto the plane across the axis, the target's part along the axis cancels
    // out below, and both atan2 arguments share one scale, so neither needs normalizing.
    const Eigen::Vector3d perpendicular = from - axis.dot(from) * axis;
    return std::atan2(axis.cross(perpendicular).dot(target), perpendicular.dot(target));
}

} // namespace rm
