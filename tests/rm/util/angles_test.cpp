/*
 * Checks that angles wrap into the half-open range from -pi up to but not including pi, that an
 * angle can be shifted by whole turns to lie nearest a reference, and that angles between vectors
 * survive rounding and degenerate input. Wrapping is tested first on known values, then by a
 * sweep, then one floating-point step either side of each boundary. The signed angle comes back as
 * an optional, empty when a vector runs along the axis.
 */
#include "rm/util/angles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace rm {
namespace {

constexpr double pi = std::numbers::pi;

TEST(AnglesTest, normalizeAngleWrapsIntoOneTurnStartingAtMinusPi)
{
    // pi itself is expected at -pi because the upper end is excluded; -3 * pi / 2 gains one turn
    // and becomes pi / 2.
    const std::pair<double, double> cases[] = {
        {0.0, 0.0}, {pi, -pi}, {-pi, -pi}, {3 * pi, -pi}, {-3 * pi / 2, pi / 2}, {2 * pi, 0.0}, {7.0, 7.0 - 2 * pi},
    };
    for (const auto& [angle, expected] : cases)
        EXPECT_NEAR(normalizeAngle(angle), expected, 1e-12) << angle;
    for (double angle = -20.0; angle < 20.0; angle += 0.37) {
        const double wrapped = normalizeAngle(angle);
        EXPECT_GE(wrapped, -pi);
        EXPECT_LT(wrapped, pi);
    }
}

TEST(AnglesTest, normalizeAngleHoldsAtEveryTurnBoundary)
{
    // Each side of the range's ends, shifted by up to three turns either way.
    for (int turns = -3; turns <= 3; ++turns) {
        for (const double edge : {-pi, pi}) {
            const double boundary = edge + turns * 2 * pi;
            // The targets at 10 * pi lie beyond every boundary, the farthest being 7 * pi, so
            // nextafter moves one representable value down and up.
            for (const double angle :
                 {std::nextafter(boundary, -10.0 * pi), boundary, std::nextafter(boundary, 10.0 * pi)}) {
                const double wrapped = normalizeAngle(angle);
                EXPECT_GE(wrapped, -pi) << angle;
                EXPECT_LT(wrapped, pi) << angle;
                // std::remainder gives the signed distance to the nearest whole turn, so a
                // difference just short of a turn shows as nearly zero, not nearly 2 * pi.
                EXPECT_NEAR(std::remainder(angle - wrapped, 2 * pi), 0.0, 1e-12) << angle;
                // Exact equality on purpose: an angle already in range must come back unchanged.
                EXPECT_EQ(normalizeAngle(wrapped), wrapped) << angle;
            }
        }
    }
}

TEST(AnglesTest, closestEquivalentAngleMovesByWholeTurns)
{
    struct Case
    {
        double angle, reference, expected;
    };
    // With angle 0 and reference pi, both 0 and 2 * pi are equally near; the tie is expected to
    // move away from the angle, and likewise to -2 * pi for -pi. For reference 7.0, 2 * pi is
    // about 0.72 away.
    const Case cases[] = {
        {0.1, 2 * pi, 0.1 + 2 * pi},
        {0.1, -2 * pi, 0.1 - 2 * pi},
        {0.0, pi, 2 * pi},
        {0.0, -pi, -2 * pi},
        {5.0, 5.0, 5.0},
        {0.0, 7.0, 2 * pi},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(closestEquivalentAngle(c.angle, c.reference), c.expected, 1e-12) << c.angle << " " << c.reference;
}

TEST(AnglesTest, angleBetweenClampsRoundingAboveOne)
{
    const Eigen::Vector3d u = Eigen::Vector3d(1, 1, 1).normalized();
    Eigen::Vector3d slightlyLong = u * (1.0 + 1e-15);
    // Guards the test itself: unless the product really rounds above 1, the next check proves
    // nothing. The arc cosine of such a value is not a number.
    ASSERT_GT(u.dot(slightlyLong), 1.0);
    EXPECT_EQ(angleBetween(u, slightlyLong), 0.0);
    EXPECT_NEAR(angleBetween(Eigen::Vector3d::UnitX(), Eigen::Vector3d::UnitY()), pi / 2, 1e-15);
    EXPECT_NEAR(angleBetween(Eigen::Vector3d::UnitX(), -Eigen::Vector3d::UnitX() * (1 + 1e-15)), pi, 1e-15);
}

TEST(AnglesTest, signedAngleAboutAnAxis)
{
    const Eigen::Vector3d z = Eigen::Vector3d::UnitZ();
    EXPECT_NEAR(*signedAngle(z, Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(0, 1, 0)), pi / 2, 1e-15);
    EXPECT_NEAR(*signedAngle(z, Eigen::Vector3d(0, 1, 0), Eigen::Vector3d(1, 0, 0)), -pi / 2, 1e-15);
    // The parts along z, 5 and -3, must not count: seen along the axis these are still the x and y
    // directions, a quarter turn apart.
    EXPECT_NEAR(*signedAngle(z, Eigen::Vector3d(1, 0, 5), Eigen::Vector3d(0, 1, -3)), pi / 2, 1e-15);

    Eigen::VectorXd dynamic(3);
    dynamic << -1, 0, 0;
    // For opposite directions either sign describes the same half turn, so only the size is
    // checked.
    EXPECT_NEAR(std::abs(*signedAngle(z, Eigen::Vector3d(1, 0, 0), dynamic)), pi, 1e-15);

    EXPECT_FALSE(signedAngle(z, z, Eigen::Vector3d(1, 0, 0)).has_value());
    for (int i = 0; i < 3; ++i) {
        // Steps 0 and 1 tilt the vector slightly off the axis and step 2 only lengthens it; all
        // three must count as parallel to it.
        Eigen::Vector3d nearAxis = z;
        nearAxis[i] += 5e-7;
        EXPECT_FALSE(signedAngle(z, Eigen::Vector3d(1, 0, 0), nearAxis).has_value()) << i;
    }
}

} // namespace
} // namespace rm
