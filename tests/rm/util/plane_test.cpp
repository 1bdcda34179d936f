/*
 * Checks the plane helpers, from the reflection matrix through mirrored poses and points to the
 * line shared by two planes. Results are compared with values worked out by hand or with
 * properties that hold for every usable normal, such as m * m being the identity. A tolerance of 0
 * in isApprox asks for the exact numbers; the small ones leave room for rounding. Degenerate input
 * is expected to come back as non-finite numbers, so a caller has to look at the result.
 */
#include "rm/util/plane.h"

#include <gtest/gtest.h>

namespace {

TEST(PlaneTest, reflectionMatrixNeedsNoUnitNormal)
{
    // A reflection is I - 2nnᵀ / (n·n). For (0, 0, 2) the last entry is 1 - 2 * 4 / 4 = -1, so the
    // length cancels.
    EXPECT_TRUE(rm::reflectionMatrix({0, 0, 2}).isApprox(Eigen::Vector3d(1, 1, -1).asDiagonal().toDenseMatrix(), 0));

    const Eigen::Vector3d n(1, 2, -3);
    const Eigen::Matrix3d m = rm::reflectionMatrix(n);
    EXPECT_TRUE((m * n).isApprox(-n, 1e-15));
    EXPECT_TRUE((m * m).isApprox(Eigen::Matrix3d::Identity(), 1e-15));
    // A half turn about an axis perpendicular to n would pass both checks above, but its
    // determinant is +1.
    EXPECT_NEAR(m.determinant(), -1.0, 1e-15);
}

TEST(PlaneTest, reflectionMatrixOfZeroNormalIsNotFinite)
{
    // Here n·n is 0 and there is no direction to mirror along. One NaN or infinite entry is enough
    // for allFinite() to be false.
    EXPECT_FALSE(rm::reflectionMatrix(Eigen::Vector3d::Zero()).allFinite());
}

TEST(PlaneTest, mirrorPoseMirrorsPositionXAndZAndKeepsTheFrameRightHanded)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.translation() = Eigen::Vector3d(1, 2, 3);
    const Eigen::Isometry3d mirrored = rm::mirrorPose({0, 0, 1}, pose);
    EXPECT_TRUE(mirrored.translation().isApprox(Eigen::Vector3d(1, 2, -3), 0));
    EXPECT_TRUE(mirrored.linear().col(0).isApprox(Eigen::Vector3d(1, 0, 0), 1e-15));
    // Mirroring alone would leave y at (0, 1, 0) and the determinant at -1. Negating the mirrored
    // y column brings it back to +1; x and z stay plain mirror images.
    EXPECT_TRUE(mirrored.linear().col(1).isApprox(Eigen::Vector3d(0, -1, 0), 1e-15));
    EXPECT_TRUE(mirrored.linear().col(2).isApprox(Eigen::Vector3d(0, 0, -1), 1e-15));
    EXPECT_EQ(mirrored.matrix().row(3), Eigen::RowVector4d(0, 0, 0, 1));
}

TEST(PlaneTest, mirrorPoseOfAGeneralPoseIsAProperRotation)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 1, 0).normalized()).toRotationMatrix();
    pose.translation() = Eigen::Vector3d(-1, 4, 2);
    const Eigen::Vector3d n(0.3, -1, 2);
    const Eigen::Isometry3d mirrored = rm::mirrorPose(n, pose);
    const Eigen::Matrix3d m = rm::reflectionMatrix(n);
    EXPECT_NEAR(mirrored.linear().determinant(), 1.0, 1e-12);
    EXPECT_TRUE(mirrored.linear().col(0).isApprox(m * pose.linear().col(0), 1e-12));
    EXPECT_TRUE(mirrored.linear().col(1).isApprox(-(m * pose.linear().col(1)), 1e-12));
    EXPECT_TRUE(mirrored.linear().col(2).isApprox(m * pose.linear().col(2), 1e-12));
    EXPECT_TRUE(mirrored.translation().isApprox(m * pose.translation(), 1e-12));
}

TEST(PlaneTest, reflectPointInPlaneZEqualsOne)
{
    // Hyperplane means n·x + d = 0, so the offset -1 puts the plane at z = 1. A point 4 above it,
    // at z = 5, lands 4 below it, at z = -3.
    const Eigen::Hyperplane<double, 3> plane(Eigen::Vector3d(0, 0, 1), -1.0);
    EXPECT_TRUE(rm::reflectPoint(plane, {3, 4, 5}).isApprox(Eigen::Vector3d(3, 4, -3), 0));
    EXPECT_TRUE(rm::reflectPoint(plane, {3, 4, 1}).isApprox(Eigen::Vector3d(3, 4, 1), 0));
}

TEST(PlaneTest, planeIntersectionOfTwoPerpendicularPlanes)
{
    // The four numbers are the normal and the offset d, so the planes are z = 0 and x = 2.
    const auto line = rm::planeIntersection({0, 0, 1, 0}, {1, 0, 0, -2});
    EXPECT_TRUE(line.origin().isApprox(Eigen::Vector3d(2, 0, 0), 1e-15)) << line.origin();
    EXPECT_TRUE(line.direction().isApprox(Eigen::Vector3d(0, 1, 0), 1e-15)) << line.direction();
}

TEST(PlaneTest, planeIntersectionLiesOnBothPlanes)
{
    const Eigen::Vector4f first(0.0f, 0.6f, 0.8f, -1.5f);
    const Eigen::Vector4f second(0.8f, 0.0f, 0.6f, 2.0f);
    const auto line = rm::planeIntersection(first, second);
    // Two distinct points on both planes already put the whole line there; the negative parameter
    // also covers the other side of the origin.
    for (const double s : {0.0, 1.0, -7.5}) {
        const Eigen::Vector3d point = line.pointAt(s);
        EXPECT_NEAR(first.head<3>().cast<double>().dot(point) + first(3), 0.0, 1e-6);
        EXPECT_NEAR(second.head<3>().cast<double>().dot(point) + second(3), 0.0, 1e-6);
    }
    EXPECT_NEAR(line.direction().norm(), 1.0, 1e-12);
}

TEST(PlaneTest, planeIntersectionOfParallelPlanesIsNotANumber)
{
    for (const float offset : {0.0f, 3.0f}) {
        // Both normals point along z, so their cross product is zero. With offset 0 the planes
        // coincide, with offset 3 the second lies at z = -1.5; neither pair has a single common
        // line.
        const auto line = rm::planeIntersection({0, 0, 1, 0}, {0, 0, 2, offset});
        EXPECT_TRUE(line.origin().array().isNaN().all()) << line.origin();
        EXPECT_TRUE(line.direction().array().isNaN().all()) << line.direction();
    }
}

} // namespace
