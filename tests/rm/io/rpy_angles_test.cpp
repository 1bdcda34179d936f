/*
 * Checks that roll-pitch-yaw angles survive being written as text and read back. A sample goes
 * from angles to a matrix, through canonicalRpy to text and back to angles, three times over; the
 * text may not change after the first pass. Many samples lie near a pitch of pi/2 or -pi/2, where
 * roll and yaw turn about the same axis and many angle triples describe one rotation.
 */
#include "rm/io/rpy_angles.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <random>
#include <string>

namespace rm {
namespace {

constexpr double pi = 3.14159265358979323846;

// Each angle as the URDF writer prints it and the reader parses it again.
Eigen::Vector3d throughText(const Eigen::Vector3d& angles, std::string& text)
{
    Eigen::Vector3d read;
    text.clear();
    for (int i = 0; i < 3; ++i) {
        char buffer[64];
        // Tiny values are written as a plain 0, which also avoids a "-0.0000000000000000"; the
        // others get 16 decimals, so pi / 2 becomes 1.5707963267948966.
        const auto end = std::abs(angles[i]) < 1e-16
                             ? std::to_chars(buffer, buffer + sizeof buffer, 0)
                             : std::to_chars(buffer, buffer + sizeof buffer, angles[i], std::chars_format::fixed, 16);
        const std::string number(buffer, end.ptr);
        std::from_chars(number.data(), number.data() + number.size(), read[i]);
        text += number + ' ';
    }
    return read;
}

TEST(RpyAnglesTest, writingReadAnglesAgainGivesTheSameTextAndTheSameRotation)
{
    std::vector<Eigen::Vector3d> angles{
        {0, 0, 0},
        {pi / 2, 0, 0},
        {0, pi / 2, 0},
        {0, -pi / 2, 0},
        {pi, 0, 0},
        {-pi, pi / 2, pi},
        {1.2, 1.5708, -0.4},
        {0.3, -1.5707963, 2.9},
        {-pi / 2, 0, -pi / 2},
        {pi / 2, -pi / 2, pi / 2},
        {3.14159, 0, 3.14159},
        {0.1, pi / 2 - 1e-9, 0.2},
        {0.1, pi / 2 - 1e-12, 0.2},
        {2.0, -pi / 2 + 3e-10, -1.0},
    };
    // The fixed seed repeats the same samples, so a failure can be reproduced.
    std::mt19937_64 random(36);
    std::uniform_real_distribution<double> any(-pi, pi);
    std::uniform_real_distribution<double> near(-1e-5, 1e-5);
    for (int i = 0; i < 2000; ++i) {
        angles.emplace_back(any(random), any(random) / 2, any(random));
        // Odd i lies near pi / 2 and even i near -pi / 2, at most 1e-5 away; when i is a multiple
        // of 7 the distance shrinks to at most 1e-11.
        angles.emplace_back(any(random), (i % 2 ? pi / 2 : -pi / 2) + near(random) * (i % 7 ? 1 : 1e-6), any(random));
    }
    for (const RpyOrder order : {RpyOrder::XYZ, RpyOrder::ZYX}) {
        for (const Eigen::Vector3d& source : angles) {
            SCOPED_TRACE(::testing::PrintToString(source.transpose()));
            const Eigen::Matrix3d rotation = rpyRotation(source, order);
            std::string first;
            const Eigen::Vector3d written = throughText(canonicalRpy(rotation, order), first);
            EXPECT_LT((rpyRotation(written, order) - rotation).cwiseAbs().maxCoeff(), 5e-9);
            EXPECT_LE(std::abs(written.y()), pi / 2);

            std::string second;
            const Eigen::Vector3d again = throughText(canonicalRpy(rpyRotation(written, order), order), second);
            // ASSERT ends the test at the first sample whose text drifts, instead of reporting
            // thousands of them.
            ASSERT_EQ(first, second);
            std::string third;
            throughText(canonicalRpy(rpyRotation(again, order), order), third);
            ASSERT_EQ(second, third);
        }
    }
}

} // namespace
} // namespace rm
