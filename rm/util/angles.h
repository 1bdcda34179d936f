#pragma once

#include <Eigen/Core>

#include <cmath>
#include <optional>

namespace rm {

// Plane-angle helpers in radians. Pure functions: no allocation, no throwing.

// Wraps an angle into [-pi, pi); both +pi and -pi map to -pi. Inline: the
// solvers wrap every value they return.
inline double normalizeAngle(double angle)
{
    constexpr double pi = 3.141592653589793;
    constexpr double twoPi = 6.283185307179586;
    const double shifted = angle + pi;
    double r = 0.0;
    // Within a turn of the range, fmod's exact remainder is one exact subtraction
    // (the operands are within a factor of two) or the value itself.
    if (shifted >= 0.0 && shifted < 2.0 * twoPi)
        r = shifted < twoPi ? shifted : shifted - twoPi;
    else if (shifted < 0.0 && shifted > -twoPi)
        r = shifted;
    else
        r = std::fmod(shifted, twoPi);
    if (r < 0.0)
        r += twoPi;
    // A remainder just below 0 rounds up to a whole turn when it is moved up.
    const double wrapped = r - pi;
    return wrapped < pi ? wrapped : -pi;
}

// The angle plus the whole number of turns that brings it nearest to the
// reference (not wrapped afterwards). On an exact half-turn tie the result lies
// on the far side from zero.
double closestEquivalentAngle(double angle, double reference);

// Unsigned angle in [0, pi] between two unit vectors. The dot product is clamped
// so that rounding never yields NaN.
double angleBetween(const Eigen::Vector3d& u, const Eigen::Vector3d& v);

// Signed angle about a unit axis from the direction of `from` to the direction of
// `to`, in [-pi, pi]; positive is counter-clockwise looking against the axis.
// Empty when `from` or `to` lies within 1e-6 of the axis vector itself. `to` may
// be a fixed-size or a dynamic vector of three values.
std::optional<double> signedAngle(const Eigen::Vector3d& axis, const Eigen::Vector3d& from,
                                  const Eigen::Ref<const Eigen::VectorXd>& to);

} // namespace rm
