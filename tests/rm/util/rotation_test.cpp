/*
 * Checks the conversions between Euler angles and rotation matrices against products of
 * single-axis turns built with Eigen. The forward tests compare matrices, because different angles
 * can give the same rotation. The inverse tests compare angles, so they also pin which of several
 * valid triples is returned, above all at the gimbal positions. The round trip keeps clear of
 * those positions and of the ends of the angle range, where the angles would not come back
 * unchanged.
 */
#include "rm/util/rotation.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <limits>
#include <random>

namespace {

// The exact comparisons with kPi / 2 need this literal to round to the double nearest to pi.
constexpr double kPi = 3.141592653589793;

Eigen::Matrix3d rx(double angle)
{
    return Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitX()).toRotationMatrix();
}
Eigen::Matrix3d ry(double angle)
{
    return Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitY()).toRotationMatrix();
}
Eigen::Matrix3d rz(double angle)
{
    return Eigen::AngleAxisd(angle, Eigen::Vector3d::UnitZ()).toRotationMatrix();
}

void expectNear(const Eigen::Vector3d& actual, const Eigen::Vector3d& expected, double tolerance = 1e-12)
{
    // The tolerance is absolute and applies to the largest difference of a single component.
    EXPECT_TRUE((actual - expected).cwiseAbs().maxCoeff() <= tolerance)
        << "actual " << actual.transpose() << ", expected " << expected.transpose();
}

void expectNear(const Eigen::Matrix3d& actual, const Eigen::Matrix3d& expected, double tolerance = 1e-12)
{
    EXPECT_TRUE((actual - expected).cwiseAbs().maxCoeff() <= tolerance) << "actual\n"
                                                                        << actual << "\nexpected\n"
                                                                        << expected;
}

TEST(RotationTest, eulerXyzIsTheProductOfTurnsAboutXThenNewYThenNewestZ)
{
    // Multiplying on the right makes each later turn act about the axes already turned.
    expectNear(rm::rotationFromEulerXyz(0.3, -0.7, 1.9), rx(0.3) * ry(-0.7) * rz(1.9));
    expectNear(rm::rotationFromEulerXyz(0, 0, 0), Eigen::Matrix3d::Identity());
}

TEST(RotationTest, eulerZyxIsTheProductOfTurnsAboutZThenNewYThenNewestX)
{
    // The arguments follow the order of the turns, so the first angle here belongs to z, not x.
    expectNear(rm::rotationFromEulerZyx(0.3, -0.7, 1.9), rz(0.3) * ry(-0.7) * rx(1.9));
}

TEST(RotationTest, anglesDifferingByWholeTurnsGiveTheSameRotation)
{
    const Eigen::Matrix3d base = rm::rotationFromEulerXyz(0.4, 0.5, -2.5);
    expectNear(rm::rotationFromEulerXyz(0.4 + 2 * kPi, 0.5, -2.5), base);
    expectNear(rm::rotationFromEulerXyz(0.4, 0.5 - 4 * kPi, -2.5 + 2 * kPi), base);
}

TEST(RotationTest, eulerXyzFromRotationSpecialCases)
{
    struct Case
    {
        const char* what;
        Eigen::Matrix3d rotation;
        Eigen::Vector3d angles;
    };
    // At b = +pi/2 the matrix depends only on a + c, so 0.3 + 0.2 gives a = 0.5 with c = 0; at
    // -pi/2 it depends on a - c, giving 0.1. The half turn about y could also be written (pi, 0,
    // pi), and the case pins the form (0, pi, 0).
    const Case cases[] = {
        {"identity", Eigen::Matrix3d::Identity(), {0, 0, 0}},
        {"half turn about y", Eigen::Vector3d(-1, 1, -1).asDiagonal(), {0, kPi, 0}},
        {"gimbal at +pi/2", rx(0.3) * ry(kPi / 2) * rz(0.2), {0.5, kPi / 2, 0}},
        {"gimbal at -pi/2", rx(0.3) * ry(-kPi / 2) * rz(0.2), {0.1, -kPi / 2, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectNear(rm::eulerXyzFromRotation(c.rotation), c.angles, 1e-9);
    }
}

TEST(RotationTest, nearGimbalWholeOfTheCombinedAngleGoesToA)
{
    // b within the 7e-4 rad band around pi/2 counts as the gimbal position.
    const Eigen::Vector3d angles = rm::eulerXyzFromRotation(rx(0.3) * ry(kPi / 2 - 5e-4) * rz(0.2));
    // Exact equality shows that b is snapped to pi/2 and c is set to zero, not merely close.
    // Dropping the 5e-4 tilt costs accuracy, hence the wider tolerance on a.
    EXPECT_EQ(angles(1), kPi / 2);
    EXPECT_EQ(angles(2), 0.0);
    EXPECT_NEAR(angles(0), 0.5, 1e-3);
}

TEST(RotationTest, notANumberRotationFallsIntoTheUpperGimbalCase)
{
    Eigen::Matrix3d nan = Eigen::Matrix3d::Constant(std::numeric_limits<double>::quiet_NaN());
    const Eigen::Vector3d angles = rm::eulerXyzFromRotation(nan);
    EXPECT_TRUE(std::isnan(angles(0)));
    EXPECT_EQ(angles(1), kPi / 2);
    EXPECT_EQ(angles(2), 0.0);
}

TEST(RotationTest, eulerXyzRoundTripsAwayFromGimbal)
{
    std::mt19937 engine(7);
    // The margin avoids -pi and pi, which name the same turn but would differ by 2 pi in a
    // comparison by component.
    std::uniform_real_distribution<double> full(-kPi + 1e-9, kPi - 1e-9);
    // A margin of 0.001 stays outside the 7e-4 band, inside which c would come back as 0.
    std::uniform_real_distribution<double> pitch(-kPi / 2 + 0.001, kPi / 2 - 0.001);
    for (int i = 0; i < 1000; ++i) {
        const Eigen::Vector3d angles(full(engine), pitch(engine), full(engine));
        const Eigen::Vector3d back = rm::eulerXyzFromRotation(rx(angles(0)) * ry(angles(1)) * rz(angles(2)));
        expectNear(back, angles, 1e-8);
    }
}

} // namespace
