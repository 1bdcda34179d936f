/*
 * Builds poses from a translation and three angles, and blends two poses by treating rotation and
 * translation separately.
 */
#include "rm/util/pose.h"

#include "rm/util/rotation.h"

namespace rm {

Eigen::Isometry3d makePose(const Eigen::Vector3d& translation, const Eigen::Vector3d& angles)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = rotationFromEulerXyz(angles(0), angles(1), angles(2));
    pose.translation() = translation;
    return pose;
}

Eigen::Isometry3d makePose(double x, double y, double z, double a, double b, double c)
{
    return makePose(Eigen::Vector3d(x, y, z), Eigen::Vector3d(a, b, c));
}

Eigen::Isometry3d interpolatePose(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b, double t, bool clamp)
{
    if (t == 0.0)
        return a;
    if (t == 1.0)
        return b;
    // Runs after the exact comparisons, so t = 1.5 becomes 1 here and b is computed below rather
    // than copied.
    if (clamp) {
        if (t < 0.0)
            t = 0.0;
        else if (t > 1.0)
            t = 1.0;
    }

    const Eigen::Matrix3d ra = a.linear();
    const Eigen::Matrix3d rb = b.linear();

    Eigen::Matrix3d rotation;
    // Nearly equal rotations have no well-defined axis between them, so ra is kept for every t,
    // even when extrapolating.
    if (ra.isApprox(rb, 1e-12)) {
        rotation = ra;
    } else if (t >= 0.0 && t <= 1.0) {
        const Eigen::Quaterniond qa(ra);
        const Eigen::Quaterniond qb(rb);
        rotation = qa.slerp(t, qb).toRotationMatrix();
    } else {
        // Extrapolate along the shortest path from ra to rb.
        const Eigen::AngleAxisd relative(Eigen::Matrix3d(ra.inverse() * rb));
        // The relative turn is in a's own frame, hence the product on the right: 30 degrees
        // between them and t = 2 turn ra by 60.
        rotation = ra * Eigen::AngleAxisd(t * relative.angle(), relative.axis()).toRotationMatrix();
    }

    Eigen::Isometry3d result = Eigen::Isometry3d::Identity();
    result.linear() = rotation;
    result.translation() = (b.translation() - a.translation()) * t + a.translation();
    return result;
}

} // namespace rm
