/*
 * Checks the smallest circle around plane points and the cylinders around points in space. The
 * circle tests go from hand-solved sets to rounding trouble on a common rim, near-collinear points
 * and very large inputs. The cylinder tests use rings and tubes of known radius, length and axis,
 * and cover the searched cylinder, the one for given axis angles and the one fixed to the z axis.
 * Where the computation is random, the checks are repeated or the expected answer does not depend
 * on the choices made.
 */
#include "bounds/bounding_cylinder.h"

#include "editor/bounds/bounds_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <numbers>
#include <random>
#include <thread>

namespace editor::bounds::testing {
namespace {

// One point per column, the layout smallestCircle takes; an empty list gives a matrix with no
// columns.
Eigen::Matrix2Xd cylinderTestPoints(const std::vector<Eigen::Vector2d>& points)
{
    Eigen::Matrix2Xd matrix(2, static_cast<Eigen::Index>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
        matrix.col(static_cast<Eigen::Index>(i)) = points[i];
    return matrix;
}

TEST(SmallestCircle, smallSetsGiveTheirExactCircles)
{
    struct Case
    {
        const char* name;
        std::vector<Eigen::Vector2d> points;
        Eigen::Vector2d centre;
        double radius;
    };
    // For the acute triangle the centre (0, y) is equally far from (1, 0) and (0, 1.5): 1 + y^2 =
    // (1.5 - y)^2 gives y = 5/12 and the radius 13/12. In the obtuse one, (0, 0.5) already lies
    // inside the circle on the side of length 4.
    const std::vector<Case> cases{
        {"none", {}, {0, 0}, 0},
        {"one point", {{3, -1}}, {3, -1}, 0},
        {"two points: their segment is the diameter", {{0, 0}, {4, 2}}, {2, 1}, std::sqrt(5.0)},
        {"obtuse triangle: the circle on the longest side", {{-2, 0}, {2, 0}, {0, 0.5}}, {0, 0}, 2},
        {"acute triangle: the circumcircle", {{-1, 0}, {1, 0}, {0, 1.5}}, {0, 5.0 / 12.0}, 1.5 - 5.0 / 12.0},
        {"points inside do not matter", {{-1, 0}, {1, 0}, {0, 0.2}, {0.5, -0.3}, {0, 0}}, {0, 0}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The shuffle and pivots are random: the circle is not.
        for (int run = 0; run < 20; ++run) {
            const Circle2d circle = smallestCircle(cylinderTestPoints(c.points));
            EXPECT_NEAR(circle.radius, c.radius, 1e-12);
            // Several expected centres are the origin, where the relative isApprox cannot accept a
            // tiny error, so the absolute distance is tried too.
            EXPECT_TRUE(circle.centre.isApprox(c.centre, 1e-12) || (circle.centre - c.centre).norm() < 1e-12);
        }
    }
}

// How far the farthest point lies outside the circle (negative: all inside).
double farthestOutside(const Circle2d& circle, const Eigen::Matrix2Xd& points)
{
    // Needs at least one point, since maxCoeff has no value for an empty matrix.
    return ((points.colwise() - circle.centre).colwise().norm().array() - circle.radius).maxCoeff();
}

// Points on one circle, as a turned cylinder's rim is seen along its axis: rounding decides
// whether a point lies inside a circle through three others. Where it says "outside", Welzl's
// recursion puts the point on the boundary with two others, and only their circumcircle is then
// the circle of the branch; the smaller circle on a pair of them left points outside by up to a
// fiftieth of the radius.
TEST(SmallestCircle, pointsOnOneCircleStayInside)
{
    // All five points lie at distance 10 from the origin, up to rounding.
    const Eigen::Matrix2Xd rim = cylinderTestPoints({{4.897257391657364, -8.718765396537362},
                                                     {-4.41407886274508, 8.973065685342279},
                                                     {-3.1973387102837023, 9.47507388740169},
                                                     {9.995455161249467, 0.3014566626422195},
                                                     {-9.929955850004209, 1.181514628333982}});
    // Repeated because the order of the points is random and only some orders may reach the
    // difficult branch.
    for (int run = 0; run < 200; ++run) {
        const Circle2d circle = smallestCircle(rim);
        ASSERT_LE(farthestOutside(circle, rim), 1e-12) << "run " << run;
        EXPECT_NEAR(circle.radius, 10.0, 1e-9);
    }

    std::mt19937 engine(5);
    std::uniform_real_distribution<double> turn(0.0, 2 * std::numbers::pi);
    for (int set = 0; set < 500; ++set) {
        // The radius cycles through 1, 10, 100 and 1000 and the sets hold 4 to 8 points. The
        // centre moves away in proportion to the radius, so the tolerance below is scaled by the
        // radius as well.
        const double radius = std::pow(10.0, set % 4);
        const Eigen::Vector2d centre(radius * std::cos(turn(engine)), 0.5 * radius);
        Eigen::Matrix2Xd points(2, 4 + set % 5);
        for (Eigen::Index i = 0; i < points.cols(); ++i) {
            const double angle = turn(engine);
            points.col(i) = centre + radius * Eigen::Vector2d(std::cos(angle), std::sin(angle));
        }
        const Circle2d circle = smallestCircle(points);
        ASSERT_LE(farthestOutside(circle, points), 1e-12 * radius) << "set " << set;
        // Only an upper limit holds here: the generating circle contains the points, but if they
        // all lie on less than half of it, a smaller circle does too.
        EXPECT_LE(circle.radius, radius * (1 + 1e-12)) << "set " << set;
    }
}

TEST(SmallestCircle, nearlyCollinearBoundaryFallsBackToTheLongestPair)
{
    // The pair circles miss the middle point by rounding only; a circumcircle
    // would be huge.
    const std::vector<Eigen::Vector2d> boundary{{0, 0}, {1e6, 1e-9}, {2e6, 0}};
    // The circle on the outer pair has its centre at (1e6, 0) and the radius 1e6. The circumcircle
    // of a triangle this flat would have a radius of about 5e20.
    const Circle2d circle = trivialCircle(boundary);
    EXPECT_NEAR(circle.radius, 1e6, 1e-3);
    EXPECT_TRUE(circle.centre.isApprox(Eigen::Vector2d(1e6, 0)));

    // Exactly collinear points have no circumcircle at all; the longest pair, 0 to 5, gives 2.5.
    const std::vector<Eigen::Vector2d> exact{{0, 0}, {2, 0}, {5, 0}};
    EXPECT_NEAR(trivialCircle(exact).radius, 2.5, 1e-15);
}

// Welzl's recursion would be 300000 levels deep here; on its own stack it
// runs on any thread's stack, on several threads at once.
TEST(SmallestCircle, manyPointsOnSeveralThreads)
{
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    Eigen::Matrix2Xd points(2, 300000);
    for (Eigen::Index i = 0; i < points.cols(); ++i) {
        Eigen::Vector2d p(unit(engine), unit(engine));
        // Points outside the unit disc are pulled in to radius 0.99, so none of the random points
        // lies farther than 1 from the origin.
        points.col(i) = p.norm() > 1.0 ? Eigen::Vector2d(p.normalized() * 0.99) : p;
    }
    // These two points alone fix the answer: they are 6 apart, and the circle on them, radius 3
    // about the origin, holds the whole unit disc.
    points.col(17) = Eigen::Vector2d(3, 0);
    points.col(99) = Eigen::Vector2d(-3, 0);
    std::vector<std::future<Circle2d>> runs;
    for (int t = 0; t < 3; ++t)
        runs.push_back(std::async(std::launch::async, [&points] { return smallestCircle(points); }));
    // The tasks share the points by reference and only read them; get() waits for each task while
    // the matrix is still alive.
    for (auto& run : runs) {
        const Circle2d circle = run.get();
        EXPECT_NEAR(circle.radius, 3.0, 1e-12);
        EXPECT_LT(circle.centre.norm(), 1e-12);
    }
}

// Builds one ring of 36 points per height, ring after ring in the columns. The number is even, so
// each point has its opposite and the smallest circle of a ring is the nominal one.
Eigen::Matrix3Xd cylinderTestRings(double radius, const Eigen::Vector2d& centre, std::vector<double> heights)
{
    const int segments = 36;
    Eigen::Matrix3Xd points(3, segments * static_cast<Eigen::Index>(heights.size()));
    for (std::size_t h = 0; h < heights.size(); ++h)
        for (int s = 0; s < segments; ++s) {
            const double angle = 2 * std::numbers::pi * s / segments;
            points.col(static_cast<Eigen::Index>(h) * segments + s) = Eigen::Vector3d(
                centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle), heights[h]);
        }
    return points;
}

TEST(MinimumCylinder, findsTheUprightCylinderOfTwoRings)
{
    // Radius 2 about (1, -1) and heights 0 to 5 put the middle of the cylinder at (1, -1, 2.5).
    const Eigen::Matrix3Xd points = cylinderTestRings(2.0, Eigen::Vector2d(1, -1), {0.0, 5.0});
    const OrientedCylinder3d cylinder = calculateMinimumCylinder(points, 12);
    EXPECT_NEAR(cylinder.radius, 2.0, 1e-5);
    EXPECT_NEAR(cylinder.length, 5.0, 1e-5);
    const Eigen::Vector3d axis = cylinder.transform.linear().col(2);
    // The axis may point up or down, hence the abs. The min keeps a value rounded to just above 1
    // from making acos return NaN.
    EXPECT_LT(std::acos(std::min(1.0, std::abs(axis.z()))), 1e-5);
    EXPECT_TRUE(cylinder.transform.translation().isApprox(Eigen::Vector3d(1, -1, 2.5), 1e-5));
}

TEST(MinimumCylinder, holdsATiltedTubesPoints)
{
    const Eigen::Isometry3d pose =
        Eigen::Translation3d(3, 4, 5) * Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 0).normalized());
    const SoupMesh tube = closedTube(1.5, 8.0, 2, 32, pose);
    const OrientedCylinder3d cylinder = calculateMinimumCylinder(tube.vertices, 12);
    // Containment is held to 1e-9, while length and radius below may be off by 0.05: the cylinder
    // has to enclose the points even where the search stops short of the exact minimum.
    for (Eigen::Index v = 0; v < tube.vertices.cols(); ++v)
        EXPECT_TRUE(insideCylinder(cylinder, tube.vertices.col(v), 1e-9));
    EXPECT_NEAR(cylinder.length, 8.0, 0.05);
    EXPECT_NEAR(cylinder.radius, 1.5, 0.05);
    // Either direction along the tube is accepted; 0.999 allows an angle of about 2.6 degrees.
    EXPECT_GT(std::abs(cylinder.transform.linear().col(2).dot(pose.linear().col(2))), 0.999);
}

TEST(BoundingCylinder, anglesAreClampedToTheirRange)
{
    const Eigen::Matrix3Xd points = cylinderTestRings(1.0, Eigen::Vector2d(0.5, 0), {0.0, 2.0, 3.0});
    struct Case
    {
        Eigen::Vector2d outside;
        Eigen::Vector2d bound;
    };
    // Both angles are limited to the range from 1e-6 to pi - 1e-6. Values beyond it stop at the
    // nearer end and do not wrap around: 4.0 becomes the upper end, not 4.0 - pi.
    const double high = std::numbers::pi - 1e-6;
    for (const Case& c : std::vector<Case>{{{-1.0, 0.5}, {1e-6, 0.5}},
                                           {{0.5, 4.0}, {0.5, high}},
                                           {{-3.0, -3.0}, {1e-6, 1e-6}},
                                           {{7.0, 0.0}, {high, 1e-6}}}) {
        const OrientedCylinder3d a = calculateBoundingCylinder(points, c.outside);
        const OrientedCylinder3d b = calculateBoundingCylinder(points, c.bound);
        EXPECT_DOUBLE_EQ(a.radius, b.radius);
        EXPECT_DOUBLE_EQ(a.length, b.length);
        EXPECT_TRUE(a.transform.isApprox(b.transform, 1e-15));
    }
    // The axis of (a0, a1) is (-sin a1 cos a0, sin a1 sin a0, cos a1).
    const Eigen::Vector2d angles(0.3, 1.1);
    const Eigen::Vector3d axis(-std::sin(1.1) * std::cos(0.3), std::sin(1.1) * std::sin(0.3), std::cos(1.1));
    EXPECT_TRUE(calculateBoundingCylinder(points, angles).transform.linear().col(2).isApprox(axis, 1e-12));

    // A single point gives a cylinder of zero radius and length placed on that point, whatever the
    // angles.
    Eigen::Matrix3Xd single(3, 1);
    single << 1, 2, 3;
    const OrientedCylinder3d point = calculateBoundingCylinder(single, angles);
    EXPECT_EQ(point.radius, 0.0);
    EXPECT_EQ(point.length, 0.0);
    EXPECT_TRUE(point.transform.translation().isApprox(Eigen::Vector3d(1, 2, 3)));
}

TEST(AxisCylinder, staysOnTheFramesZAxis)
{
    Mesh3d mesh;
    // The rings stand around x = 10, but the axis stays on z. The farthest point is (11, 0), so
    // the radius is 11 and not 1; heights -1 to 3 give the length 4 and the middle at z = 1.
    mesh.vertices = cylinderTestRings(1.0, Eigen::Vector2d(10, 0), {-1.0, 3.0});
    const OrientedCylinder3d cylinder = calculateAxisCylinder(mesh);
    EXPECT_NEAR(cylinder.radius, 11.0, 1e-12);
    EXPECT_NEAR(cylinder.length, 4.0, 1e-12);
    EXPECT_TRUE(cylinder.transform.linear().isIdentity());
    EXPECT_TRUE(cylinder.transform.translation().isApprox(Eigen::Vector3d(0, 0, 1)));
    EXPECT_NEAR(cylinder.volume(), std::numbers::pi * 121 * 4, 1e-9);
}

} // namespace
} // namespace editor::bounds::testing
