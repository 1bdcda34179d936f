/*
 * Checks that a raw drag motion is rounded to whole steps of distance and angle, measured in the
 * frame the manipulator had when the drag began. Motions are built as gp_Trsf, passed through
 * snapMotion and converted to Eigen isometries for comparison. A last test covers the defaults and
 * the visible handles of the plane manipulator.
 */
#include "occ/geometry_conversion.h"
#include "viewer/manipulator/snapping_manipulator.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tamsor {
namespace {

constexpr double kDegree = M_PI / 180.0;

gp_Trsf shift(double x, double y, double z)
{
    gp_Trsf t;
    t.SetTranslation(gp_Vec(x, y, z));
    return t;
}

gp_Trsf turn(const gp_Ax1& axis, double degrees)
{
    gp_Trsf t;
    t.SetRotation(axis, degrees * kDegree);
    return t;
}

// The raw motions a manipulator drag produces, snapped in the manipulator's start frame.
TEST(SnapMotion, dragsSnapToWholeStepsInTheStartFrame)
{
    const gp_Ax2 world = gp::XOY();
    // A manipulator at (37, 5, 0) turned 30 degrees about Z: the local choice.
    const gp_Ax2 local(gp_Pnt(37, 5, 0), gp::DZ(), gp_Dir(std::cos(30 * kDegree), std::sin(30 * kDegree), 0));
    // The local cases give their motion in world coordinates, so 149 along this axis is about
    // (129, 74.5, 0). Rounding those world components would give (100, 100, 0); rounding along the
    // local axis gives 100 times localX, about (86.6, 50, 0).
    const gp_Vec localX = gp_Vec(local.XDirection());

    struct Case
    {
        const char* name;
        gp_Trsf motion;
        gp_Ax2 start;
        double distance;
        double angle;
        Eigen::Isometry3d expected;
    };
    const auto moved = [](double x, double y, double z) { return Eigen::Isometry3d(Eigen::Translation3d(x, y, z)); };
    const auto turned = [](const gp_Ax1& axis, double degrees) { return fromTrsf(turn(axis, degrees)); };
    // Halves round away from zero: 150 / 100 = 1.5 becomes 2 steps and -150 becomes -2. For
    // angles, 68 / 45 is about 1.51 and becomes 2 steps, 90 degrees. A step of 0 switches off
    // snapping for its own kind of motion only. In the last row the turn about (37, 5, 0) carries
    // a matrix translation of about (17, -26.6), which must not be rounded as if it were a move,
    // or the centre would shift.
    const Case cases[] = {
        {"149 becomes 100", shift(149, 0, 0), world, 100, M_PI / 4, moved(100, 0, 0)},
        {"150 becomes 200", shift(150, 0, 0), world, 100, M_PI / 4, moved(200, 0, 0)},
        {"-150 becomes -200", shift(-150, 0, 0), world, 100, M_PI / 4, moved(-200, 0, 0)},
        {"plane handle snaps both axes", shift(149, -260, 0), world, 100, M_PI / 4, moved(100, -300, 0)},
        {"50 degrees become 45", turn(gp::OZ(), 50), world, 100, M_PI / 4, turned(gp::OZ(), 45)},
        {"68 degrees become 90", turn(gp::OZ(), 68), world, 100, M_PI / 4, turned(gp::OZ(), 90)},
        {"-68 degrees become -90", turn(gp::OZ(), -68), world, 100, M_PI / 4, turned(gp::OZ(), -90)},
        {"distance 0 leaves translation free", shift(149, 0, 0), world, 0, M_PI / 4, moved(149, 0, 0)},
        {"distance 0 still snaps rotation", turn(gp::OZ(), 50), world, 0, M_PI / 4, turned(gp::OZ(), 45)},
        {"angle 0 leaves rotation free", turn(gp::OZ(), 50), world, 100, 0, turned(gp::OZ(), 50)},
        {"angle 0 still snaps translation", shift(149, 0, 0), world, 100, 0, moved(100, 0, 0)},
        {"local 149 along its X becomes 100 along its X", shift(localX.X() * 149, localX.Y() * 149, 0), local, 100,
         M_PI / 4, moved(localX.X() * 100, localX.Y() * 100, 0)},
        {"rotation about the manipulator's centre", turn(gp_Ax1(gp_Pnt(37, 5, 0), gp::DZ()), 50), local, 100, M_PI / 4,
         turned(gp_Ax1(gp_Pnt(37, 5, 0), gp::DZ()), 45)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Eigen::Isometry3d snapped = fromTrsf(snapMotion(c.motion, c.start, c.distance, c.angle));
        EXPECT_TRUE(snapped.isApprox(c.expected, 1e-9)) << snapped.matrix();
    }
}

TEST(SnapMotion, scalingIsNeverApplied)
{
    gp_Trsf scale;
    // Scaling about the origin has neither translation nor rotation, so once the factor is dropped
    // the identity is left.
    scale.SetScale(gp::Origin(), 2.5);
    const gp_Trsf snapped = snapMotion(scale, gp::XOY(), 100, M_PI / 4);
    EXPECT_NEAR(snapped.ScaleFactor(), 1.0, 1e-12);
    EXPECT_TRUE(fromTrsf(snapped).isApprox(Eigen::Isometry3d::Identity(), 1e-12));
}

TEST(PlaneManipulator, showsOnlyThePartsThatMoveAPlane)
{
    opencascade::handle<PlaneManipulator> manipulator = new PlaneManipulator();
    EXPECT_FALSE(manipulator->snapEnabled());
    EXPECT_DOUBLE_EQ(manipulator->snapDistance(), 100.0);
    EXPECT_DOUBLE_EQ(manipulator->snapAngle(), M_PI / 4);
    EXPECT_FLOAT_EQ(manipulator->Size(), 100.0f);
    // Axis index 2 keeps both translation parts and loses rotation; indices 0 and 1 are the other
    // way round. Scaling is absent on all three.
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        EXPECT_FALSE(manipulator->hasPart(axis, AIS_MM_Scaling));
        EXPECT_EQ(manipulator->hasPart(axis, AIS_MM_Translation), axis == 2);
        EXPECT_EQ(manipulator->hasPart(axis, AIS_MM_TranslationPlane), axis == 2);
        EXPECT_EQ(manipulator->hasPart(axis, AIS_MM_Rotation), axis != 2);
    }
}

} // namespace
} // namespace tamsor
