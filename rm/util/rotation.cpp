#include "rm/util/rotation.h"

#include "rm/util/angles.h"

#include <Eigen/Geometry>

#include <cmath>

namespace rm {

namespace {

constexpr double kHalfPi = 1.5707963267948966;
// |R(0, 2)| at or beyond this is treated as the gimbal position.
constexpr double kGimbalThreshold = 0.99999975;

Eigen::Quaterniond turn(double angle, const Eigen::Vector3d& axis)
{
    return Eigen::Quaterniond(Eigen::AngleAxisd(normalizeAngle(angle), axis));
}

} // namespace

Eigen::Matrix3d rotationFromEulerXyz(double a, double b, double c)
{
    const Eigen::Quaterniond q =
        (turn(a, Eigen::Vector3d::UnitX()) * turn(b, Eigen::Vector3d::UnitY())) * turn(c, Eigen::Vector3d::UnitZ());
    return q.toRotationMatrix();
}

Eigen::Matrix3d rotationFromEulerZyx(double a, double b, double c)
{
    const Eigen::Quaterniond q =
        (turn(a, Eigen::Vector3d::UnitZ()) * turn(b, Eigen::Vector3d::UnitY())) * turn(c, Eigen::Vector3d::UnitX());
    return q.toRotationMatrix();
}

Eigen::Vector3d eulerXyzFromRotation(const Eigen::Matrix3d& r)
{
    const double s = r(0, 2);
    if (s >= kGimbalThreshold || std::isnan(s))
        return {std::atan2(r(2, 1), r(1, 1)), kHalfPi, 0.0};
    if (s <= -kGimbalThreshold)
        return {std::atan2(r(2, 1), r(1, 1)), -kHalfPi, 0.0};
    // A pure turn about y: let b cover the whole circle so that a half turn
    // comes out as (0, pi, 0) rather than as turns about x and z.
    if (r(1, 0) == 0.0 && r(0, 1) == 0.0 && r(1, 2) == 0.0 && r(2, 1) == 0.0 && r(1, 1) == 1.0)
        return {0.0, std::atan2(s, r(0, 0)), 0.0};
    return {std::atan2(-r(1, 2), r(2, 2)), std::asin(s), std::atan2(-r(0, 1), r(0, 0))};
}

} // namespace rm
