/*
 * Checks how a dragged pose is snapped to steps relative to a reference pose, and what the
 * Manipulation base class supplies by itself. Offsets are rounded per axis in the reference's own
 * frame and then carried back to the world; rotations are rounded by their angle about their own
 * axis. Small helpers build the poses and settings from plain numbers.
 */
#include "domain/manipulation.h"
#include "domain/snap_transform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace tamsor {
namespace {

Eigen::Isometry3d at(double x, double y, double z)
{
    return Eigen::Isometry3d(Eigen::Translation3d(x, y, z));
}

Eigen::Isometry3d turnedAboutZ(double degrees)
{
    return Eigen::Isometry3d(Eigen::AngleAxisd(degrees * M_PI / 180.0, Eigen::Vector3d::UnitZ()));
}

// The enabled flag keeps its default of false, yet the tests expect snapping, so snapTransform
// does not depend on it.
SnapSettings steps(double distance, double angle)
{
    SnapSettings settings;
    settings.distance = distance;
    settings.angle = angle;
    return settings;
}

TEST(SnapTransform, offsetsSnapRelativeToTheReferenceExceptOnTheReferencesOwnCoordinate)
{
    struct Case
    {
        const char* name;
        Eigen::Isometry3d reference;
        Eigen::Isometry3d target;
        double distance;
        Eigen::Vector3d expected;
    };
    // In the first case 12.3 / 5 = 2.46 rounds to 2 and gives 10, and -7.6 / 5 = -1.52 rounds to
    // -2 and gives -10. In the last case (-7, 12) seen from the frame turned by 90 degrees is (12,
    // 7), which snaps to (10, 5) and turns back into (-5, 10).
    const Case cases[] = {
        {"near-zero middle coordinate stays",
         Eigen::Isometry3d::Identity(),
         at(12.3, 0.00005, -7.6),
         5,
         {10, 0.00005, -10}},
        {"offset 7 from (3,0,0) rounds to 5", at(3, 0, 0), at(10, 0, 0), 5, {8, 0, 0}},
        // The relative offset 3 equals the reference's own x: left as it is, on purpose.
        {"offset equal to the reference's x stays", at(3, 0, 0), at(6, 0, 0), 5, {6, 0, 0}},
        {"halves go away from zero", Eigen::Isometry3d::Identity(), at(2.5, -2.5, 0.7), 1, {3, -3, 1}},
        {"distance 0 leaves the offset", Eigen::Isometry3d::Identity(), at(12.3, 4.4, -7.6), 0, {12.3, 4.4, -7.6}},
        {"tiny distance leaves the offset",
         Eigen::Isometry3d::Identity(),
         at(12.3, 4.4, -7.6),
         1e-4,
         {12.3, 4.4, -7.6}},
        // The preset-drag path: the target keeps the reference's orientation.
        {"offset in a turned reference's frame", turnedAboutZ(90), at(-7, 12, 0) * turnedAboutZ(90), 5, {-5, 10, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An angle step of 0 switches off snapping of the rotation, so only the offset changes
        // here.
        const Eigen::Isometry3d snapped = snapTransform(c.reference, c.target, steps(c.distance, 0));
        EXPECT_TRUE(snapped.translation().isApprox(c.expected, 1e-12)) << snapped.translation().transpose();
    }
}

TEST(SnapTransform, relativeRotationAnglesSnapAboutTheirOwnAxis)
{
    struct Case
    {
        double degrees;
        double step;
        double expected;
    };
    // With a step of 45, 100 is 2.22 steps and goes to 90, while 170 is 3.78 steps and goes to
    // 180. 22.5 is exactly half a step and goes up to 45. A step of 0 leaves 30 as it is.
    const Case cases[] = {{100, 45, 90}, {170, 45, 180}, {-100, 45, -90}, {30, 0, 30}, {22.5, 45, 45}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        const Eigen::Isometry3d snapped =
            snapTransform(Eigen::Isometry3d::Identity(), turnedAboutZ(c.degrees), steps(0, c.step * M_PI / 180.0));
        EXPECT_TRUE(snapped.linear().isApprox(turnedAboutZ(c.expected).linear(), 1e-12));
    }
    // Relative to a turned reference: 30 + 50 snaps to 30 + 45.
    const Eigen::Isometry3d snapped = snapTransform(turnedAboutZ(30), turnedAboutZ(80), steps(0, M_PI / 4));
    EXPECT_TRUE(snapped.linear().isApprox(turnedAboutZ(75).linear(), 1e-12));
}

// Implements just preview, commit and transform and records the first two as text, so apply,
// referenceTransform, frames and frame show the behaviour of the base class.
class PoseOnly : public Manipulation
{
public:
    void preview(const Eigen::Isometry3d& pose) override { calls.push_back("preview " + text(pose)); }
    void commit(const Eigen::Isometry3d& pose) override { calls.push_back("commit " + text(pose)); }
    Eigen::Isometry3d transform() const override { return at(1, 2, 3); }

    // Keeps only the x coordinate, cut to an integer, which is enough to recognise the pose at(7,
    // 0, 0).
    static std::string text(const Eigen::Isometry3d& pose) { return std::to_string(int(pose.translation().x())); }
    std::vector<std::string> calls;
};

TEST(Manipulation, theBaseAppliesAsWorldPoseAndOffersOneFrame)
{
    PoseOnly manipulation;
    manipulation.apply(at(7, 0, 0));
    // One apply must preview the pose and then commit it, in this order and once each.
    EXPECT_EQ(manipulation.calls, (std::vector<std::string>{"preview 7", "commit 7"}));
    EXPECT_TRUE(manipulation.referenceTransform().isApprox(at(1, 2, 3)));
    EXPECT_EQ(manipulation.frames(), std::vector<std::string>{"Transform"});
    EXPECT_EQ(manipulation.frame, 0);
}

} // namespace
} // namespace tamsor
