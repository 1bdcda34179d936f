#include "rm/util/plane.h"

#include <cmath>

namespace rm {

namespace {

// Unit vector along v; a zero vector stays zero.
Eigen::Vector3d normalised(const Eigen::Vector3d& v)
{
    const double squared = v.squaredNorm();
    return squared > 0.0 ? Eigen::Vector3d(v / std::sqrt(squared)) : v;
}

} // namespace

Eigen::Matrix3d reflectionMatrix(const Eigen::Vector3d& normal)
{
    const double squaredLength = std::pow(normal.norm(), 2);
    return Eigen::Matrix3d::Identity() - 2.0 * normal * normal.transpose() / squaredLength;
}

Eigen::Isometry3d mirrorPose(const Eigen::Vector3d& normal, const Eigen::Isometry3d& pose)
{
    const Eigen::Matrix3d m = reflectionMatrix(normal);
    const Eigen::Vector3d x = normalised(m * pose.linear().col(0));
    const Eigen::Vector3d z = normalised(m * pose.linear().col(2));
    const Eigen::Vector3d t = m * pose.translation();

    // A reflection turns a right-handed frame into a left-handed one; rebuild
    // y and z from the mirrored x and z to keep it right-handed.
    const Eigen::Vector3d y2 = normalised(z.cross(x));
    const Eigen::Vector3d z2 = normalised(x.cross(y2));
    const Eigen::Vector3d x2 = y2.cross(z2);

    Eigen::Isometry3d result = pose;
    result.linear().col(0) = x2;
    result.linear().col(1) = y2;
    result.linear().col(2) = z2;
    result.translation() = t;
    return result;
}

Eigen::Vector3d reflectPoint(const Eigen::Hyperplane<double, 3>& plane, const Eigen::Vector3d& point)
{
    const double s = plane.normal().dot(point) + plane.offset();
    const Eigen::Vector3d foot = point - s * plane.normal();
    return (foot - point) * 2.0 + point;
}

Eigen::ParametrizedLine<double, 3> planeIntersection(const Eigen::Vector4f& first, const Eigen::Vector4f& second)
{
    const Eigen::Vector4d p1 = first.cast<double>();
    const Eigen::Vector4d p2 = second.cast<double>();
    const Eigen::Vector3d n1 = p1.head<3>();
    const Eigen::Vector3d n2 = p2.head<3>();
    const double d1 = p1(3);
    const double d2 = p2(3);

    const Eigen::Vector3d direction = normalised(n1.cross(n2));
    // A direction in the first plane, across the line.
    const Eigen::Vector3d across = normalised(n1.cross(direction));
    const Eigen::Vector3d p0 = -d1 * n1;

    // Walk from p0 across the first plane until the second plane is met.
    const Eigen::Vector3d e = normalised(p0 + across - p0);
    const double s = -(n2.dot(p0) + d2) / n2.dot(e);
    const Eigen::Vector3d origin = p0 + s * e;

    return Eigen::ParametrizedLine<double, 3>(origin, normalised(origin + direction - origin));
}

} // namespace rm
