/*
 * Checks the fit of a rotation and translation that carries one point set onto another, with
 * points stored as matrix columns and matched by index. Known motions are applied to sample points
 * and must be recovered; coplanar and mirrored sets check that the result stays a rotation and
 * never turns into a reflection. Empty sets and sets of unequal size fix the behaviour at the
 * edges.
 */
#include "rm/util/fitting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace {

Eigen::Matrix3Xd samplePoints()
{
    Eigen::Matrix3Xd points(3, 5);
    // Eigen fills row by row, so each row holds one coordinate and each column one point; the last
    // column is (2, 3, -1). The points do not share a plane, which leaves the rotation fully
    // determined.
    points << 0, 1, 0, 0, 2, //
        0, 0, 1, 0, 3,       //
        0, 0, 0, 1, -1;
    return points;
}

Eigen::Isometry3d someMotion()
{
    Eigen::Isometry3d motion = Eigen::Isometry3d::Identity();
    // AngleAxisd needs a unit axis; without normalizing, the matrix would not be a rotation.
    motion.linear() = Eigen::AngleAxisd(1.1, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
    motion.translation() = Eigen::Vector3d(10, -3, 0.25);
    return motion;
}

TEST(FittingTest, pointSetOntoItselfGivesTheIdentity)
{
    const Eigen::Matrix3Xd points = samplePoints();
    const Eigen::Isometry3d fit = rm::fitRigidTransform(points, points);
    EXPECT_TRUE(fit.matrix().isApprox(Eigen::Matrix4d::Identity(), 1e-12)) << fit.matrix();
}

TEST(FittingTest, recoversARigidMotion)
{
    const Eigen::Matrix3Xd from = samplePoints();
    const Eigen::Isometry3d motion = someMotion();
    const Eigen::Matrix3Xd to = motion * from;
    const Eigen::Isometry3d fit = rm::fitRigidTransform(from, to);
    EXPECT_TRUE(fit.matrix().isApprox(motion.matrix(), 1e-12)) << fit.matrix();
}

TEST(FittingTest, recoversARigidMotionOfCoplanarPoints)
{
    // Coplanar sets leave one singular value at zero, where the raw fit may
    // come out as a reflection.
    Eigen::Matrix3Xd from(3, 4);
    from << 0, 1, 1, 0, //
        0, 0, 1, 1,     //
        0, 0, 0, 0;
    const Eigen::Isometry3d motion = someMotion();
    const Eigen::Matrix3Xd to = motion * from;
    const Eigen::Isometry3d fit = rm::fitRigidTransform(from, to);
    // A determinant of 1 tells a rotation from a reflection, which would have -1 and could map
    // these flat points equally well.
    EXPECT_NEAR(fit.linear().determinant(), 1.0, 1e-12);
    EXPECT_TRUE(fit.matrix().isApprox(motion.matrix(), 1e-12)) << fit.matrix();
}

TEST(FittingTest, mirrorImageStillGivesAProperRotation)
{
    const Eigen::Matrix3Xd from = samplePoints();
    Eigen::Matrix3Xd mirrored = from;
    // Negating x makes a mirror image that no rotation can reach, so there is no exact answer to
    // compare with; only determinant and orthogonality are checked.
    mirrored.row(0) = -mirrored.row(0);
    const Eigen::Isometry3d fit = rm::fitRigidTransform(from, mirrored);
    EXPECT_NEAR(fit.linear().determinant(), 1.0, 1e-12);
    EXPECT_TRUE((fit.linear().transpose() * fit.linear()).isApprox(Eigen::Matrix3d::Identity(), 1e-12));
}

TEST(FittingTest, emptySetsGiveIdentityRotationAndNotANumberTranslation)
{
    const Eigen::Matrix3Xd empty(3, 0);
    const Eigen::Isometry3d fit = rm::fitRigidTransform(empty, empty);
    EXPECT_TRUE(fit.linear().isApprox(Eigen::Matrix3d::Identity(), 0));
    // Without points there is no centroid to derive a translation from. All three components must
    // be NaN, so callers that may pass empty sets have to handle that.
    EXPECT_TRUE(fit.translation().array().isNaN().all()) << fit.translation();
}

TEST(FittingTest, setsOfDifferentSizesAreRejected)
{
    // Naming the matrix type copies the columns; with auto, the expression would refer to a
    // temporary that is already gone.
    const Eigen::Matrix3Xd three = samplePoints().leftCols(3);
    const Eigen::Matrix3Xd four = samplePoints().leftCols(4);
    try {
        rm::fitRigidTransform(three, four);
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "fitRigidTransform: the point sets differ in size (3 and 4 points)");
    }
    // One empty set is still a size mismatch; only two empty sets reach the NaN result above.
    EXPECT_THROW(rm::fitRigidTransform(four, Eigen::Matrix3Xd(3, 0)), std::invalid_argument);
}

} // namespace
