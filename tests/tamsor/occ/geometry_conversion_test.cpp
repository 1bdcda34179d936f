/*
 * Checks the conversions between Eigen and OpenCASCADE geometry, the intersection helpers for
 * lines, segments, planes, spheres and shapes, and the building of a point array from a point
 * cloud. Each test uses small coordinates whose answer can be worked out by hand. Exact comparison
 * is used where no rounding is expected, and a tolerance elsewhere. Boundary cases such as
 * touching, parallel and zero-length input are pinned down because callers depend on which side
 * they fall.
 */
#include "occ/geometry_conversion.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <Graphic3d_ArrayOfPoints.hxx>
#include <Standard_ConstructionError.hxx>

#include "rm/geometry/point_cloud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tamsor::Line;

TEST(GeometryConversion, posesSurviveTheRoundTripAndScaleIsDropped)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    // Eigen expects a unit axis here; an unnormalised one would not give a rotation matrix.
    pose.rotate(Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()));
    pose.translation() = Eigen::Vector3d(10, -20, 30);
    EXPECT_TRUE(tamsor::fromTrsf(tamsor::toTrsf(pose)).isApprox(pose, 1e-12));

    const gp_Trsf identity = tamsor::toTrsf(Eigen::Isometry3d::Identity());
    EXPECT_TRUE(gp_Pnt(1, 2, 3).Transformed(identity).IsEqual(gp_Pnt(1, 2, 3), 1e-15));

    // With the factor of 2 kept, every entry of the linear part would be doubled. An Isometry3d
    // must hold a pure rotation, so only that may come back.
    gp_Trsf scaled = tamsor::toTrsf(pose);
    scaled.SetScaleFactor(2.0);
    EXPECT_TRUE(tamsor::fromTrsf(scaled).linear().isApprox(pose.linear(), 1e-12));

    Eigen::Isometry3d rotation = pose;
    rotation.translation().setZero();
    // Compared exactly: a pose without translation must not pick up even a rounding residue.
    EXPECT_EQ(tamsor::toTrsf(rotation).TranslationPart().Modulus(), 0.0);
}

TEST(GeometryConversion, directionsAreNormalisedAndZeroIsRejected)
{
    EXPECT_TRUE(tamsor::fromDir(tamsor::toDir(Eigen::Vector3d(0, 0, 5))).isApprox(Eigen::Vector3d::UnitZ()));
    // A zero vector has no direction to normalise, and OpenCASCADE's exception is passed on to the
    // caller.
    EXPECT_THROW(tamsor::toDir(Eigen::Vector3d::Zero()), Standard_ConstructionError);
    EXPECT_THROW(tamsor::toAx1(Line{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()}), Standard_ConstructionError);
    // gp_Dir normalises (0, 2, 0) to (0, 1, 0) when it is built, hence the unit vector expected
    // below.
    const Line line = tamsor::toLine(gp_Ax1(gp_Pnt(1, 2, 3), gp_Dir(0, 2, 0)));
    EXPECT_EQ(line.origin, Eigen::Vector3d(1, 2, 3));
    EXPECT_EQ(line.direction, Eigen::Vector3d(0, 1, 0));
}

// Only the distance from the centre to the infinite line counts, and it must be less than the
// radius of 10. The four lines pass at 0, 20, 10 and 0, so the third merely touches and gives
// false, and the last hits although it starts beyond the sphere and points away.
TEST(GeometryConversion, lineAgainstSphereCountsTheWholeLine)
{
    const Eigen::Vector3d centre(0, 0, 100);
    EXPECT_TRUE(tamsor::intersectsSphere({Eigen::Vector3d::Zero(), Eigen::Vector3d::UnitZ()}, centre, 10));
    EXPECT_FALSE(tamsor::intersectsSphere({Eigen::Vector3d(20, 0, 0), Eigen::Vector3d::UnitZ()}, centre, 10));
    EXPECT_FALSE(
        tamsor::intersectsSphere({Eigen::Vector3d(10, 0, 0), Eigen::Vector3d::UnitZ()}, centre, 10)); // touching
    EXPECT_TRUE(tamsor::intersectsSphere({Eigen::Vector3d(0, 0, 500), Eigen::Vector3d::UnitZ()}, centre, 10)); // behind
}

TEST(GeometryConversion, lineMeetsPlane)
{
    // A normal along z and an offset of 2 describe the plane z = 2.
    const tamsor::Plane plane{Eigen::Vector3d::UnitZ(), 2.0};
    EXPECT_EQ(tamsor::intersectPlane(plane, {Eigen::Vector3d(0, 0, 10), -Eigen::Vector3d::UnitZ()}),
              Eigen::Vector3d(0, 0, 2));
    // This line stays at z = 10 and never meets the plane, so the divisor, normal times direction,
    // is zero. Only a finite result is required, not a particular point.
    const Eigen::Vector3d parallel =
        tamsor::intersectPlane(plane, {Eigen::Vector3d(1, 1, 10), Eigen::Vector3d::UnitX()});
    EXPECT_TRUE(parallel.allFinite());
}

TEST(GeometryConversion, segmentAgainstPlane)
{
    const Eigen::Vector3d n = Eigen::Vector3d::UnitZ();
    struct Case
    {
        Eigen::Vector3d a, b;
        std::optional<Eigen::Vector3d> expected;
    };
    // An end lying within a small tolerance of the plane counts as a hit and is returned as it is,
    // not projected: the first case expects z = 0.00005, and the 1e-12 limit below would notice a
    // 0.
    const Case cases[] = {
        {{0, 0, 0.00005}, {0, 0, 5}, Eigen::Vector3d(0, 0, 0.00005)}, // start on the plane
        {{0, 0, 5}, {1, 0, 0}, Eigen::Vector3d(1, 0, 0)},             // end on the plane
        {{0, 0, 5}, {0, 0, -5}, Eigen::Vector3d(0, 0, 0)},            // crossing
        {{0, 0, 5}, {0, 0, 1}, std::nullopt},                         // stops short
        {{0, 0, 1}, {5, 0, 1}, std::nullopt},                         // parallel above
    };
    for (const Case& c : cases) {
        const auto hit = tamsor::intersectSegment(n, 0.0, c.a, c.b);
        // Stops the test on a mismatch, so that both optionals hold a value when they are
        // dereferenced below.
        ASSERT_EQ(hit.has_value(), c.expected.has_value()) << c.a.transpose() << " - " << c.b.transpose();
        if (hit) {
            EXPECT_LT((*hit - *c.expected).norm(), 1e-12);
        }
    }
}

TEST(GeometryConversion, lineAgainstShapes)
{
    gp_Pnt point;
    // The odd starting value shows whether a call wrote to the direction.
    gp_Vec direction(7, 7, 7);
    const gp_Lin line(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0));

    EXPECT_TRUE(tamsor::intersectShape(BRepBuilderAPI_MakeVertex(gp_Pnt(5, 0, 0)).Shape(), line, point, direction));
    EXPECT_EQ(direction.X(), 7.0); // untouched for a vertex

    const TopoDS_Shape edge = BRepBuilderAPI_MakeEdge(gp_Pnt(3, -1, 0), gp_Pnt(3, 1, 0)).Shape();
    // The edge runs along y at x = 3, so the line meets it at (3, 0, 0) and the direction returned
    // is the edge's tangent.
    ASSERT_TRUE(tamsor::intersectShape(edge, line, point, direction));
    EXPECT_NEAR(point.Distance(gp_Pnt(3, 0, 0)), 0.0, 1e-9);
    EXPECT_TRUE(direction.IsParallel(gp_Vec(0, 1, 0), 1e-9));

    const TopoDS_Shape box = BRepPrimAPI_MakeBox(gp_Pnt(10, -1, -1), gp_Pnt(12, 1, 1)).Shape();
    // The line enters the box at x = 10 and leaves at x = 12; the nearer point is wanted. The
    // direction is now the face normal, and IsParallel accepts either sign of it.
    ASSERT_TRUE(tamsor::intersectShape(box, line, point, direction));
    EXPECT_NEAR(point.X(), 10.0, 1e-9);
    EXPECT_TRUE(direction.IsParallel(gp_Vec(1, 0, 0), 1e-9));
}

TEST(GeometryConversion, pointArraySkipsPointsThatAreNotFinite)
{
    rm::PointCloud cloud;
    cloud.points.resize(3);
    // One coordinate that is not a number is enough to drop the point.
    cloud.points[1].x = std::numeric_limits<float>::quiet_NaN();
    cloud.points[2].setColor(10, 20, 30, 40);
    const auto array = tamsor::toPointArray(cloud);
    EXPECT_EQ(array->VertexNumber(), 2);
    Graphic3d_Vec4ub colour;
    // Vertices are numbered from 1 and the middle point is gone, so the third cloud point is
    // vertex 2. A colour taken by the cloud's index would be the wrong one.
    array->VertexColor(2, colour);
    EXPECT_EQ(colour, Graphic3d_Vec4ub(10, 20, 30, 40));
}

} // namespace
