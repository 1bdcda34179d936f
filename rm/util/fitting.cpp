#include "rm/util/fitting.h"

#include <Eigen/SVD>

#include <limits>
#include <stdexcept>
#include <string>

namespace rm {

Eigen::Isometry3d fitRigidTransform(const Eigen::Matrix3Xd& from, const Eigen::Matrix3Xd& to)
{
    if (from.cols() != to.cols()) {
        throw std::invalid_argument("fitRigidTransform: the point sets differ in size (" + std::to_string(from.cols())
                                    + " and " + std::to_string(to.cols()) + " points)");
    }

    // Empty sets have no centroid; Eigen's sums over no columns would reach past a null array.
    if (from.cols() == 0) {
        Eigen::Isometry3d none = Eigen::Isometry3d::Identity();
        none.translation().setConstant(std::numeric_limits<double>::quiet_NaN());
        return none;
    }
    const double n = static_cast<double>(from.cols());
    const Eigen::Vector3d fromCentroid = from.rowwise().sum() / n;
    const Eigen::Vector3d toCentroid = to.rowwise().sum() / n;
    const Eigen::Matrix3Xd p = from.colwise() - fromCentroid;
    const Eigen::Matrix3Xd q = to.colwise() - toCentroid;
    const Eigen::Matrix3d h = p * q.transpose();

    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const Eigen::Matrix3d& u = svd.matrixU();
    Eigen::Matrix3d v = svd.matrixV();
    Eigen::Matrix3d rotation = v * u.transpose();
    if (rotation.determinant() < 0.0) {
        // The best orthogonal fit is a reflection (e.g. a mirrored or planar
        // set): flip the axis of the smallest singular value instead.
        v.col(2) = -v.col(2);
        rotation = v * u.transpose();
    }

    Eigen::Isometry3d result = Eigen::Isometry3d::Identity();
    result.linear() = rotation;
    result.translation() = toCentroid - rotation * fromCentroid;
    return result;
}

} // namespace rm
