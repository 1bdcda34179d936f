/*
 * Checks how a triangle mesh is covered by cylinders: the cutting and fitting, the merging of
 * neighbouring pieces, and the volume of a closed mesh. The cutting tests build tubes in code, run
 * cylindrify() with a maximum error, a depth and a mode, and mostly hand the result to one shared
 * check that no vertex was left outside. The merge tests skip the cutting and feed ready-made fits
 * straight to mergeCylinders(), so that lengths, radii and centres can be worked out by hand. In
 * single-axis mode the cylinders stand about the frame's own z axis, wherever the part lies.
 */
#include "bounds/convex_hull.h"
#include "bounds/cylindrify.h"

#include "editor/bounds/bounds_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace editor::bounds::testing {
namespace {

// The cylinders count as a union: a vertex may lie in any one of them. An empty list fails at each
// vertex, while an empty point set passes. Only the given points are tested, not the triangles
// between them.
void expectCylindersHold(const std::vector<OrientedCylinder3d>& cylinders, const Eigen::Matrix3Xd& points,
                         double tolerance)
{
    for (Eigen::Index v = 0; v < points.cols(); ++v) {
        bool inside = false;
        for (const OrientedCylinder3d& cylinder : cylinders)
            inside = inside || insideCylinder(cylinder, points.col(v), tolerance);
        EXPECT_TRUE(inside) << "vertex " << v << ": " << points.col(v).transpose();
    }
}

// The length runs along the local z axis and the centre is the middle, not an end, which is how
// insideCylinder() reads the transform. The axis may point straight down: for opposite vectors
// FromTwoVectors still returns a valid half turn.
OrientedCylinder3d cylindrifyTestCylinder(double length, double radius, const Eigen::Vector3d& centre,
                                          const Eigen::Vector3d& axis = Eigen::Vector3d::UnitZ())
{
    OrientedCylinder3d cylinder;
    cylinder.length = length;
    cylinder.radius = radius;
    cylinder.transform =
        Eigen::Translation3d(centre) * Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), axis);
    return cylinder;
}

TEST(Cylindrify, aStraightTubeIsOneCylinder)
{
    const Eigen::Isometry3d pose = Eigen::Translation3d(1, 2, 3) * Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitY());
    const SoupMesh tube = closedTube(2.0, 10.0, 4, 24, pose);
    for (const bool singleAxis : {false, true}) {
        SCOPED_TRACE(singleAxis);
        // Depth 5 would allow cuts, but the maximum error is far above the tube's volume (pi * 4 *
        // 10, about 126), so one cylinder is expected.
        const std::vector<OrientedCylinder3d> cylinders = cylindrify(tube.vertices, tube.triangles, 1e9, 5, singleAxis);
        ASSERT_EQ(cylinders.size(), 1u);
        expectCylindersHold(cylinders, tube.vertices, 1e-5);
        // The single-axis cylinder stands about the frame's z axis and not the tilted tube's, so
        // it comes out wider; only the free fit finds the tube's own 2 and 10.
        if (!singleAxis) {
            EXPECT_NEAR(cylinders[0].radius, 2.0, 0.05);
            EXPECT_NEAR(cylinders[0].length, 10.0, 0.05);
        }
    }
}

// Every cylinder points up, even where the search found it pointing down.
TEST(Cylindrify, axesPointUp)
{
    // cos(2.5) is about -0.8, so the tube's own axis points down.
    const Eigen::Isometry3d down(Eigen::AngleAxisd(2.5, Eigen::Vector3d::UnitX()));
    const SoupMesh tube = closedTube(1.0, 6.0, 3, 16, down);
    const std::vector<OrientedCylinder3d> cylinders = cylindrify(tube.vertices, tube.triangles, 1e9, 5, false);
    ASSERT_EQ(cylinders.size(), 1u);
    EXPECT_GT(cylinders[0].transform.linear().col(2).z(), 0.0);
    // Negating the z column alone would turn the rotation into a reflection, with determinant -1.
    EXPECT_NEAR(cylinders[0].transform.linear().determinant(), 1.0, 1e-9);
    expectCylindersHold(cylinders, tube.vertices, 1e-5);
}

// The flat L's smallest cylinder is a disc across its plane; the cuts halve
// the disc and the nearly coaxial halves merge again. Every vertex stays
// inside a cylinder, through the cuts and the merges.
TEST(Cylindrify, anLShapedPipeBecomesAFewCylinders)
{
    // The second tube starts at the far end of the first, at z = 10, and its quarter turn about y
    // lays it along +x, so the L lies in the xz plane.
    SoupMesh pipe = closedTube(1.0, 10.0, 10, 16);
    pipe.append(
        closedTube(1.0, 10.0, 10, 16,
                   Eigen::Translation3d(0, 0, 10) * Eigen::AngleAxisd(std::numbers::pi / 2, Eigen::Vector3d::UnitY())));
    const std::vector<OrientedCylinder3d> one = cylindrify(pipe.vertices, pipe.triangles, 0.0, 1, false);
    ASSERT_EQ(one.size(), 1u);
    expectCylindersHold(one, pipe.vertices, 1e-5);
    // Depth 1 above is the uncut part. Each further level can halve the pieces once more, so depth
    // 3 gives at most 2 * 2 = 4.
    const std::vector<OrientedCylinder3d> cylinders = cylindrify(pipe.vertices, pipe.triangles, 0.0, 3, false);
    ASSERT_GE(cylinders.size(), 1u);
    EXPECT_LE(cylinders.size(), 4u);
    expectCylindersHold(cylinders, pipe.vertices, 1e-6 * 20);
    // With no error allowed, cutting and merging must not cost volume against the single cylinder.
    // Overlaps between cylinders count twice in this sum, and the factor below leaves room for
    // rounding.
    double volume = 0;
    for (const OrientedCylinder3d& cylinder : cylinders)
        volume += cylinder.volume();
    EXPECT_LE(volume, one[0].volume() * (1 + 1e-9));
}

// A cylinder with the points of its two rims, as a piece's hull gives them.
FittedCylinder cylindrifyTestFit(double length, double radius, const Eigen::Vector3d& centre,
                                 const Eigen::Vector3d& axis = Eigen::Vector3d::UnitZ())
{
    FittedCylinder fit{cylindrifyTestCylinder(length, radius, centre, axis), Eigen::Matrix3Xd(3, 48)};
    // Points 0 to 23 form the lower rim and 24 to 47 the upper one, the angle starting afresh.
    // Point 30 has i % 24 = 6, a quarter turn, and so lies at (0, radius, length / 2) in the
    // cylinder's frame.
    for (int i = 0; i < 48; ++i) {
        const double angle = 2.0 * std::numbers::pi * (i % 24) / 24;
        fit.points.col(i) =
            fit.cylinder.transform
            * Eigen::Vector3d(radius * std::cos(angle), radius * std::sin(angle), (i < 24 ? -0.5 : 0.5) * length);
    }
    return fit;
}

// Two halves of a horizontal tube whose axes came out pointing opposite ways
// still merge into the whole tube.
TEST(Cylindrify, mergingTakesInBothNeighboursWhicheverWayTheyPoint)
{
    const FittedCylinder back = cylindrifyTestFit(4.0, 1.0, Eigen::Vector3d(-2, 0, 0), -Eigen::Vector3d::UnitX());
    const FittedCylinder front = cylindrifyTestFit(4.0, 1.0, Eigen::Vector3d(2, 0, 0), Eigen::Vector3d::UnitX());
    // The halves reach from x = -4 to 0 and from 0 to 4. The whole has the volume 8 pi, just the
    // sum of the two, so it passes with no error allowed. Ends measured along each half's own axis
    // would not line up, as the axes are opposed.
    const std::vector<OrientedCylinder3d> merged = mergeCylinders({back, front}, 0.0, false);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_NEAR(merged[0].length, 8.0, 1e-9);
    EXPECT_NEAR(merged[0].radius, 1.0, 1e-9);
    EXPECT_TRUE(merged[0].transform.translation().isZero(1e-9));
    expectCylindersHold(merged, back.points, 1e-9);
    expectCylindersHold(merged, front.points, 1e-9);
}

// Radii 1, 2 and 3 over equal thirds of z: four slabs of a quarter each, the
// last two merged.
TEST(Cylindrify, aSteppedShaftInSingleAxisMode)
{
    SoupMesh shaft = closedTube(1.0, 1.0, 1, 32);
    shaft.append(closedTube(2.0, 1.0, 1, 32, Eigen::Isometry3d(Eigen::Translation3d(0, 0, 1))));
    shaft.append(closedTube(3.0, 1.0, 1, 32, Eigen::Isometry3d(Eigen::Translation3d(0, 0, 2))));
    const std::vector<OrientedCylinder3d> cylinders = cylindrify(shaft.vertices, shaft.triangles, 0.0, 3, true);
    // The height 3 is cut at 0.75, 1.5 and 2.25. The slab from 0.75 to 1.5 crosses the step at 1
    // and takes radius 2, the one from 1.5 to 2.25 crosses the step at 2 and takes radius 3. The
    // last slab has radius 3 as well, so those two join into a length of 1.5 centred at 2.25.
    ASSERT_EQ(cylinders.size(), 3u);
    expectCylindersHold(cylinders, shaft.vertices, 3e-6);
    const std::vector<double> radii{1, 2, 3};
    const std::vector<double> lengths{0.75, 0.75, 1.5};
    const std::vector<double> centres{0.375, 1.125, 2.25};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(cylinders[i].radius, radii[i], 1e-6);
        EXPECT_NEAR(cylinders[i].length, lengths[i], 1e-6);
        EXPECT_TRUE(cylinders[i].transform.linear().isIdentity());
        EXPECT_TRUE(cylinders[i].transform.translation().isApprox(Eigen::Vector3d(0, 0, centres[i]), 1e-6));
    }
}

// A stepped shaft lying along a tilted axis, and a bent part (a tube with an
// elbow) off the frame's origin, in both modes and at every depth: the cuts
// pass through vertices and across triangles and the merges join pieces of
// different radii, and still every vertex stays inside a cylinder.
TEST(Cylindrify, steppedAndBentPartsStayInsideTheirCylinders)
{
    const Eigen::Isometry3d tilt =
        Eigen::Translation3d(40, -10, 5) * Eigen::AngleAxisd(1.1, Eigen::Vector3d(1, 2, 0.5).normalized());
    // The shifts along z stand to the right of the tilt, so they act in the shaft's own frame and
    // the three lengths of 30 follow end to end on one axis.
    SoupMesh shaft = closedTube(10.0, 30.0, 3, 24, tilt);
    shaft.append(closedTube(14.0, 30.0, 3, 24, tilt * Eigen::Translation3d(0, 0, 30)));
    shaft.append(closedTube(10.3, 30.0, 3, 24, tilt * Eigen::Translation3d(0, 0, 60)));
    const Eigen::Isometry3d elbow =
        Eigen::Translation3d(-60, 20, 100) * Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX());
    SoupMesh bent = closedTube(8.0, 80.0, 8, 24, elbow);
    // Read from right to left: the tube is turned by 1.2 about y, moved to the first tube's end at
    // 80, then placed with it by the elbow pose.
    bent.append(closedTube(8.0, 60.0, 6, 24,
                           elbow * Eigen::Translation3d(0, 0, 80) * Eigen::AngleAxisd(1.2, Eigen::Vector3d::UnitY())));
    for (const auto& [name, part] : {std::pair{"stepped shaft", shaft}, std::pair{"bent part", bent}}) {
        const double tolerance = 1e-6 * partSize(part.vertices);
        for (const bool singleAxis : {false, true})
            for (const double maxError : {0.0, 1000.0})
                for (int depth = 1; depth <= 5; ++depth) {
                    // 2 parts, 2 modes, 2 errors and 5 depths make 40 runs, so a failure has to
                    // name its combination.
                    SCOPED_TRACE(::testing::Message() << name << (singleAxis ? ", nozzle mode" : "") << ", error "
                                                      << maxError << ", depth " << depth);
                    const std::vector<OrientedCylinder3d> cylinders =
                        cylindrify(part.vertices, part.triangles, maxError, depth, singleAxis);
                    // Ends the test here, since an empty result would otherwise report a failure
                    // for each vertex.
                    ASSERT_FALSE(cylinders.empty());
                    expectCylindersHold(cylinders, part.vertices, tolerance);
                }
    }
}

TEST(Cylindrify, singleAxisModeAwayFromTheAxisReachesTheFarthestVertex)
{
    // The tube's axis stands at x = 5 and each ring has a vertex at x = 6. A cylinder about the
    // frame's z axis therefore needs the radius 5 + 1 = 6, not the tube's own 1, in whichever
    // piece it covers.
    const SoupMesh tube = closedTube(1.0, 4.0, 2, 16, Eigen::Isometry3d(Eigen::Translation3d(5, 0, 0)));
    const std::vector<OrientedCylinder3d> cylinders = cylindrify(tube.vertices, tube.triangles, 0.0, 2, true);
    ASSERT_FALSE(cylinders.empty());
    for (const OrientedCylinder3d& cylinder : cylinders) {
        EXPECT_NEAR(cylinder.radius, 6.0, 1e-6);
        EXPECT_TRUE(cylinder.transform.translation().head<2>().isZero());
    }
}

TEST(Cylindrify, withoutTrianglesGivesNothing)
{
    const SoupMesh tube = closedTube(1.0, 4.0);
    for (const bool singleAxis : {false, true})
        EXPECT_TRUE(cylindrify(tube.vertices, std::vector<int>{}, 0.0, 5, singleAxis).empty());
    // The same vertices with their triangles do give a cylinder, so the empty results above come
    // from the missing triangles.
    EXPECT_EQ(cylindrify(tube.vertices, tube.triangles, 0.0, 1, false).size(), 1u);
}

TEST(Cylindrify, meshVolumeOfClosedConvexMeshes)
{
    EXPECT_NEAR(meshVolume(convexHull(cuboid(Eigen::Vector3d(1, 2, 3)).vertices)), 6.0, 1e-5);
    Mesh3d tetrahedron;
    tetrahedron.vertices.resize(3, 4);
    tetrahedron.vertices << 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1;
    tetrahedron.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
    EXPECT_NEAR(meshVolume(tetrahedron), 1.0 / 6.0, 1e-12);
    // A triangle with a repeated index has no area and must leave the volume as it was.
    tetrahedron.triangles.push_back({1, 1, 2});
    EXPECT_NEAR(meshVolume(tetrahedron), 1.0 / 6.0, 1e-12);
    EXPECT_EQ(meshVolume(Mesh3d{}), 0.0);
}

// Nearly coaxial neighbours become the one cylinder around the points of both,
// where that cylinder is no larger than the two by more than the maximum error.
TEST(Cylindrify, mergesNearlyCoaxialNeighboursThatOneCylinderHolds)
{
    const FittedCylinder first = cylindrifyTestFit(2.0, 1.0, Eigen::Vector3d(0, 0, 1));
    struct Case
    {
        const char* name;
        FittedCylinder next;
        double maxError;
        bool aboutZ;
        bool merged;
    };
    const double degree = std::numbers::pi / 180;
    const Eigen::Vector3d tilted(std::sin(degree), 0, std::cos(degree));
    // The first cylinder reaches from z = 0 to 2. A length of 4 centred at 4 starts at 2 and
    // touches it; centred at 4.9 it leaves a gap of 0.9, and centred at 5 a gap of 1, which is
    // refused even with an error of 1000. Likewise radius 1.4 against 1 can merge but 1.5 cannot,
    // and a turn of 1 degree can but 3 degrees cannot.
    const std::vector<Case> cases{
        {"touching, same radius", cylindrifyTestFit(4.0, 1.0, Eigen::Vector3d(0, 0, 4)), 0.0, false, true},
        {"touching, same radius, about z", cylindrifyTestFit(4.0, 1.0, Eigen::Vector3d(0, 0, 4)), 0.0, true, true},
        {"opposite axis", cylindrifyTestFit(4.0, 1.0, Eigen::Vector3d(0, 0, 4), -Eigen::Vector3d::UnitZ()), 0.0, false,
         true},
        {"gap below 1, larger radius, error allowed", cylindrifyTestFit(4.0, 1.4, Eigen::Vector3d(0, 0, 4.9)), 1000.0,
         false, true},
        {"gap below 1, larger radius, no error allowed", cylindrifyTestFit(4.0, 1.4, Eigen::Vector3d(0, 0, 4.9)), 0.0,
         false, false},
        {"turned 1 degree, error allowed", cylindrifyTestFit(4.0, 1.0, Eigen::Vector3d(0, 0, 4), tilted), 1000.0, false,
         true},
        {"turned 1 degree, no error allowed", cylindrifyTestFit(4.0, 1.0, Eigen::Vector3d(0, 0, 4), tilted), 0.0, false,
         false},
        {"gap of 1", cylindrifyTestFit(4.0, 1.0, Eigen::Vector3d(0, 0, 5)), 1000.0, false, false},
        {"radius 0.5 larger", cylindrifyTestFit(4.0, 1.5, Eigen::Vector3d(0, 0, 4)), 1000.0, false, false},
        {"turned 3 degrees",
         cylindrifyTestFit(4.0, 1.0, Eigen::Vector3d(0, 0, 4),
                           Eigen::Vector3d(std::sin(3 * degree), 0, std::cos(3 * degree))),
         1000.0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For radius 1.4 with the gap of 0.9, one cylinder of length 6.9 has a volume of about
        // 42.5 against 30.9 for the two. The growth of 11.6 fits an allowed error of 1000 but not
        // one of 0.
        const std::vector<OrientedCylinder3d> merged = mergeCylinders({first, c.next}, c.maxError, c.aboutZ);
        ASSERT_EQ(merged.size(), c.merged ? 1u : 2u);
        expectCylindersHold(merged, first.points, 1e-9);
        expectCylindersHold(merged, c.next.points, 1e-9);
        // Cylinders that do not merge keep their order, and the second keeps its exact length.
        if (c.merged)
            EXPECT_LE(merged[0].volume(), first.cylinder.volume() + c.next.cylinder.volume() + c.maxError + 1e-9);
        else
            EXPECT_EQ(merged[1].length, c.next.cylinder.length);
    }
    // A run of three becomes one, reaching from the first's start to the last's end.
    const std::vector<OrientedCylinder3d> run =
        mergeCylinders({first, cylindrifyTestFit(2.0, 1.0, Eigen::Vector3d(0, 0, 3)),
                        cylindrifyTestFit(2.0, 1.0, Eigen::Vector3d(0, 0, 5))},
                       0.0, false);
    // The spans 0 to 2, 2 to 4 and 4 to 6 give length 6 about z = 3. A merged pair must be tried
    // again with the next cylinder; joining each pair just once would leave two.
    ASSERT_EQ(run.size(), 1u);
    EXPECT_NEAR(run[0].length, 6.0, 1e-9);
    EXPECT_NEAR(run[0].radius, 1.0, 1e-9);
    EXPECT_TRUE(run[0].transform.translation().isApprox(Eigen::Vector3d(0, 0, 3), 1e-9));
}

} // namespace
} // namespace editor::bounds::testing
