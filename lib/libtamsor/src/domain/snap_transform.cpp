/*
 * Snaps one pose relative to another: it takes the target's pose in the reference's frame, rounds
 * the offset per coordinate and the rotation by its angle alone, then builds the result from the
 * reference. The rotation axis is kept as it is.
 */
#include "domain/snap_transform.h"

#include <cmath>

namespace tamsor {

namespace {

constexpr double kTolerance = 1e-4;

// std::round takes halves away from zero.
double snapTo(double value, double step)
{
    // With a step of 100, 250 becomes 300 and -250 becomes -300.
    return std::round(value / step) * step;
}

} // namespace

Eigen::Isometry3d snapTransform(const Eigen::Isometry3d& reference, const Eigen::Isometry3d& target,
                                const SnapSettings& settings)
{
    const Eigen::Isometry3d relative = reference.inverse() * target;
    Eigen::Vector3d offset = relative.translation();
    const Eigen::Vector3d own = reference.translation();

    // Skipping tiny steps also keeps snapTo from dividing by zero.
    if (std::abs(settings.distance) > kTolerance) {
        for (int i = 0; i < 3; ++i) {
            if (std::abs(offset[i] - own[i]) < kTolerance)
                continue;
            offset[i] = snapTo(offset[i], settings.distance);
        }
    }

    const Eigen::Quaterniond qR(reference.rotation());
    const Eigen::Quaterniond qT(target.rotation());
    const Eigen::Quaterniond q = qR.inverse() * qT;
    const double n = q.vec().norm();
    double angle = 0.0;
    Eigen::Vector3d axis = Eigen::Vector3d::UnitX();
    // Without a relative rotation there is no axis to normalise; angle 0 about the X axis then
    // stands for the identity.
    if (n != 0.0) {
        // q and -q are the same rotation. Taking |w| picks the shorter way round, 0 to pi, and the
        // axis flips along with it: w = -0.5 gives 120 degrees about the reversed axis, not 240.
        angle = 2.0 * std::atan2(n, std::abs(q.w()));
        axis = q.w() < 0.0 ? Eigen::Vector3d(q.vec() / -n) : Eigen::Vector3d(q.vec() / n);
    }
    if (std::abs(settings.angle) > kTolerance) {
        const Eigen::Quaterniond distance = qR * qT.conjugate();
        const double a = 2.0 * std::atan2(distance.vec().norm(), std::abs(distance.w()));
        // With a step of 45 degrees, 60 becomes 45 and 20 becomes 0.
        angle = snapTo(a, settings.angle);
    }

    Eigen::Isometry3d result = reference;
    result.linear() = reference.linear() * Eigen::AngleAxisd(angle, axis).toRotationMatrix();
    result.translation() += result.linear() * offset;
    return result;
}

} // namespace tamsor
