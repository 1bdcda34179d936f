#include "rm/io/rpy_angles.h"

#include <cmath>
#include <limits>

namespace rm {

namespace {

constexpr double pi = 3.14159265358979323846;
// Grid spacing over the worst rounding error of an angle: far beyond what
// reading and composing can move an angle by.
constexpr double margin = 1e4;
constexpr int finestStep = 40; // pi / 2^40, about 3e-12
// Below this cosine of the pitch, roll and yaw are told apart by rule rather
// than by the rotation, which hardly depends on the choice.
constexpr double lockCosine = 1e-9;

// value rounded to a multiple of pi / 2^exponent; -pi becomes pi.
double onGrid(double value, int exponent)
{
    const double step = std::ldexp(pi, -exponent);
    double snapped = std::nearbyint(value / step) * step;
    if (snapped <= -pi + step / 2)
        snapped = pi;
    return snapped;
}

// The finest grid exponent for an angle known to within epsilon / weight;
// -1 when the rotation does not determine it at all.
int gridExponent(double weight)
{
    const double cells = pi * weight / (margin * std::numeric_limits<double>::epsilon());
    if (cells < 1)
        return -1;
    return std::min(finestStep, static_cast<int>(std::floor(std::log2(cells))));
}

double gridded(double value, double weight)
{
    const int exponent = gridExponent(weight);
    return exponent < 0 ? 0.0 : onGrid(value, exponent);
}

double turnHalf(double angle)
{
    return angle > 0 ? angle - pi : angle + pi;
}

double wrapped(double angle)
{
    return std::remainder(angle, 2 * pi);
}

// Canonical angles of R = Rx(a) Ry(b) Rz(c).
Eigen::Vector3d canonicalXyz(const Eigen::Matrix3d& r)
{
    const double b = onGrid(std::atan2(r(0, 2), std::hypot(r(1, 2), r(2, 2))), finestStep);
    const double sb = std::sin(b);
    const double cb = std::cos(b);
    // a + c and a - c, each from the entries that determine it best: the
    // ones scaled by cos b, or near the lock those scaled by 1 +- sin b.
    const double a = std::atan2(-r(1, 2), r(2, 2));
    const double c = std::atan2(-r(0, 1), r(0, 0));
    const double sum = 1 + sb > cb ? std::atan2(r(1, 0) + r(2, 1), r(1, 1) - r(2, 0)) : wrapped(a + c);
    const double difference = 1 - sb > cb ? std::atan2(r(2, 1) - r(1, 0), r(1, 1) + r(2, 0)) : wrapped(a - c);
    const double s = gridded(sum, std::max(1 + sb, cb));
    const double d = gridded(difference, std::max(1 - sb, cb));
    const Eigen::Vector3d first(0.5 * (s + d), b, 0.5 * (s - d));
    const Eigen::Vector3d second(turnHalf(first.x()), b, turnHalf(first.z()));
    if (cb < lockCosine)
        return std::abs(first.x()) <= pi / 2 ? first : second;
    const double firstError = (rpyRotation(first, RpyOrder::XYZ) - r).squaredNorm();
    const double secondError = (rpyRotation(second, RpyOrder::XYZ) - r).squaredNorm();
    return firstError <= secondError ? first : second;
}

} // namespace

Eigen::Matrix3d rpyRotation(const Eigen::Vector3d& rpy, RpyOrder order)
{
    const Eigen::AngleAxisd roll(rpy.x(), Eigen::Vector3d::UnitX());
    const Eigen::AngleAxisd pitch(rpy.y(), Eigen::Vector3d::UnitY());
    const Eigen::AngleAxisd yaw(rpy.z(), Eigen::Vector3d::UnitZ());
    if (order == RpyOrder::ZYX)
        return (yaw * pitch * roll).toRotationMatrix();
    return (roll * pitch * yaw).toRotationMatrix();
}

Eigen::Vector3d canonicalRpy(const Eigen::Matrix3d& rotation, RpyOrder order)
{
    if (order == RpyOrder::XYZ)
        return canonicalXyz(rotation);
    // Rz(y) Ry(p) Rx(r) is the transpose of Rx(-r) Ry(-p) Rz(-y).
    return -canonicalXyz(rotation.transpose());
}

} // namespace rm
