/*
 * Covers building a pose from a position and three angles, and interpolating between two poses
 * with a parameter that is 0 at the first and 1 at the second. Many cases turn about z only, so
 * the expected rotation is one angle that can be worked out by hand. Results are compared bit for
 * bit or with == where input must be copied, and with a tolerance where it is computed.
 */
#include "rm/util/pose.h"

#include "rm/util/rotation.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

Eigen::Matrix3d turnAboutZ(double angle)
{
    return Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix();
}

bool bitwiseEqual(const Eigen::Isometry3d& a, const Eigen::Isometry3d& b)
{
    // Covers all 16 entries, the bottom row included, and tells 0.0 from -0.0, which == would not.
    return std::memcmp(a.matrix().data(), b.matrix().data(), sizeof(double) * 16) == 0;
}

Eigen::Isometry3d pose(const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation)
{
    // The two assignments below write only the upper three rows; the bottom row (0, 0, 0, 1) comes
    // from the identity.
    Eigen::Isometry3d result = Eigen::Isometry3d::Identity();
    result.linear() = rotation;
    result.translation() = translation;
    return result;
}

TEST(PoseTest, makePoseFormsBuildXyzRotationAndTranslation)
{
    const Eigen::Isometry3d fromVectors = rm::makePose(Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(0.1, 0.2, 0.3));
    const Eigen::Isometry3d fromNumbers = rm::makePose(1, 2, 3, 0.1, 0.2, 0.3);
    EXPECT_TRUE(bitwiseEqual(fromVectors, fromNumbers));
    // Tolerance 0 ties makePose to the very numbers of rotationFromEulerXyz, so a different angle
    // order or formula shows up here.
    EXPECT_TRUE(fromVectors.linear().isApprox(rm::rotationFromEulerXyz(0.1, 0.2, 0.3), 0));
    EXPECT_EQ(fromVectors.translation(), Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(fromVectors.matrix().row(3), Eigen::RowVector4d(0, 0, 0, 1));
}

TEST(PoseTest, endpointsAreReturnedBitForBit)
{
    Eigen::Isometry3d a = rm::makePose(1, 2, 3, 0.1, 0.2, 0.3);
    Eigen::Isometry3d b = rm::makePose(-4, 5, 0, 1.0, -0.5, 2.0);
    // Even an odd bottom row is copied as it is.
    a.matrix()(3, 0) = 0.25;
    b.matrix()(3, 3) = 2.0;
    for (const bool clamp : {false, true}) {
        // A result put together from an interpolated rotation and translation would lose the
        // altered bottom rows, so both ends have to return the input itself, whatever clamp says.
        EXPECT_TRUE(bitwiseEqual(rm::interpolatePose(a, b, 0.0, clamp), a));
        EXPECT_TRUE(bitwiseEqual(rm::interpolatePose(a, b, 1.0, clamp), b));
    }
}

TEST(PoseTest, clampLimitsTheParameterToTheSegment)
{
    const Eigen::Isometry3d a = pose(Eigen::Matrix3d::Identity(), {1, 2, 3});
    const Eigen::Isometry3d b = pose(turnAboutZ(0.5), {5, -2, 7});
    // The parameter is limited to 0 here and to 1 below. Without the limit, x would be 1 - 0.5 *
    // (5 - 1) = -1 instead of 1.
    const Eigen::Isometry3d before = rm::interpolatePose(a, b, -0.5, true);
    const Eigen::Isometry3d after = rm::interpolatePose(a, b, 1.5, true);
    EXPECT_TRUE(before.translation().isApprox(a.translation(), 1e-12));
    EXPECT_TRUE(before.linear().isApprox(a.linear(), 1e-12));
    EXPECT_TRUE(after.translation().isApprox(b.translation(), 1e-12));
    EXPECT_TRUE(after.linear().isApprox(b.linear(), 1e-12));
}

TEST(PoseTest, midpointFollowsTheShortestRotation)
{
    const Eigen::Isometry3d a = pose(turnAboutZ(3.0), {0, 0, 0});
    const Eigen::Isometry3d b = pose(turnAboutZ(-3.0), {2, 4, 6});
    // The way through 0 spans 6 rad and would give angle 0 in the middle; the other way spans only
    // 2 * pi - 6, about 0.28 rad.
    const Eigen::Isometry3d mid = rm::interpolatePose(a, b, 0.5, false);
    // The short way from 3 to -3 rad crosses pi.
    EXPECT_TRUE(mid.linear().isApprox(turnAboutZ(3.14159265358979), 1e-9));
    EXPECT_TRUE(mid.translation().isApprox(Eigen::Vector3d(1, 2, 3), 1e-12));
    EXPECT_EQ(mid.matrix().row(3), Eigen::RowVector4d(0, 0, 0, 1));
}

TEST(PoseTest, withoutClampTheParameterExtrapolates)
{
    const Eigen::Isometry3d a = pose(Eigen::Matrix3d::Identity(), {1, 1, 0});
    const Eigen::Isometry3d b = pose(turnAboutZ(0.5), {2, 3, 4});
    const Eigen::Isometry3d twice = rm::interpolatePose(a, b, 2.0, false);
    // a + 2 * (b - a) is 2b - a, here (3, 5, 8), and the turn of 0.5 rad doubles to 1.0.
    EXPECT_TRUE(twice.translation().isApprox(2 * b.translation() - a.translation(), 1e-12));
    EXPECT_TRUE(twice.linear().isApprox(turnAboutZ(1.0), 1e-12));

    const Eigen::Isometry3d backwards = rm::interpolatePose(a, b, -1.0, false);
    EXPECT_TRUE(backwards.linear().isApprox(turnAboutZ(-0.5), 1e-12));
}

TEST(PoseTest, equalRotationsAreCopiedFromTheFirstPose)
{
    const Eigen::Matrix3d rotation = rm::rotationFromEulerXyz(0.3, 0.2, 0.1);
    const Eigen::Isometry3d a = pose(rotation, {0, 0, 0});
    const Eigen::Isometry3d b = pose(rotation, {1, 0, 0});
    // Compared with ==, because a turn by zero has no axis of its own and must not add rounding,
    // even for parameters far outside 0 to 1.
    for (const double t : {-3.0, 0.25, 0.5, 7.0})
        EXPECT_EQ(rm::interpolatePose(a, b, t, false).linear(), rotation) << "t = " << t;
}

} // namespace
