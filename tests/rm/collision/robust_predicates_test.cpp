#include "rm/collision/robust_predicates_p.h"

#include <boost/multiprecision/cpp_int.hpp>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <random>

namespace {

using Rational = boost::multiprecision::cpp_rational;
using V3 = Eigen::Vector3d;
using V2 = Eigen::Vector2d;

int exactOrient3d(const V3& a, const V3& b, const V3& c, const V3& d)
{
    const auto r = [](double x) { return Rational(x); };
    const Rational adx = r(a.x()) - r(d.x()), ady = r(a.y()) - r(d.y()), adz = r(a.z()) - r(d.z());
    const Rational bdx = r(b.x()) - r(d.x()), bdy = r(b.y()) - r(d.y()), bdz = r(b.z()) - r(d.z());
    const Rational cdx = r(c.x()) - r(d.x()), cdy = r(c.y()) - r(d.y()), cdz = r(c.z()) - r(d.z());
    const Rational det = adz * (bdx * cdy - cdx * bdy) + bdz * (cdx * ady - adx * cdy) + cdz * (adx * bdy - bdx * ady);
    return det.sign();
}

int exactOrient2d(const V2& a, const V2& b, const V2& c)
{
    const auto r = [](double x) { return Rational(x); };
    const Rational det = (r(a.x()) - r(c.x())) * (r(b.y()) - r(c.y())) - (r(a.y()) - r(c.y())) * (r(b.x()) - r(c.x()));
    return det.sign();
}

// Points on a turned plane, rounded to doubles: whether four of them are
// coplanar is a matter of the last bits, where the plain determinant is noise.
TEST(RobustPredicatesTest, signsAreExactForNearlyCoplanarPoints)
{
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> coordinate(-500.0, 500.0);
    std::normal_distribution<double> normal;
    int filtered = 0;
    int decidedExactly = 0;
    for (int i = 0; i < 2000; ++i) {
        const Eigen::Quaterniond turn =
            Eigen::Quaterniond(normal(engine), normal(engine), normal(engine), normal(engine)).normalized();
        const V3 shift(coordinate(engine), coordinate(engine), coordinate(engine));
        const auto onPlane = [&] { return V3(turn * V3(coordinate(engine), coordinate(engine), 0.0) + shift); };
        const V3 a = onPlane(), b = onPlane(), c = onPlane();
        // Every tenth point exactly on a corner or on the line of two.
        const V3 d = i % 10 == 0 ? a : (i % 10 == 1 ? V3(0.5 * (a + b)) : onPlane());
        const int expected = exactOrient3d(a, b, c, d);
        EXPECT_EQ(rm::detail::orient3d(a, b, c, d), expected) << i;
        const Eigen::Matrix3d m =
            (Eigen::Matrix3d() << (a - d).transpose(), (b - d).transpose(), (c - d).transpose()).finished();
        filtered += (m.determinant() > 0) - (m.determinant() < 0) != expected ? 1 : 0;
        decidedExactly += expected == 0 ? 1 : 0;

        const V2 p(coordinate(engine), coordinate(engine));
        const V2 q(coordinate(engine), coordinate(engine));
        const double t = coordinate(engine) / 1000.0;
        const V2 onLine = p + t * (q - p);
        EXPECT_EQ(rm::detail::orient2d(p, q, onLine), exactOrient2d(p, q, onLine)) << i;
    }
    // The plain determinant gets many of these wrong; the points on corners
    // and midpoints are exactly coplanar.
    EXPECT_GT(filtered, 100);
    EXPECT_GE(decidedExactly, 200);
}

TEST(RobustPredicatesTest, clearCasesAndDegenerateInput)
{
    const V3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    EXPECT_EQ(rm::detail::orient3d(a, b, c, V3(0, 0, -1)), -rm::detail::orient3d(a, b, c, V3(0, 0, 1)));
    EXPECT_NE(rm::detail::orient3d(a, b, c, V3(0, 0, 1e-300)), 0);
    EXPECT_EQ(rm::detail::orient3d(a, b, c, V3(0.3, 0.4, 0)), 0);
    EXPECT_EQ(rm::detail::orient3d(a, a, c, V3(5, 6, 7)), 0);
    EXPECT_EQ(rm::detail::orient2d(V2(0, 0), V2(1, 0), V2(0, 1)), 1);
    EXPECT_EQ(rm::detail::orient2d(V2(0, 0), V2(1, 0), V2(0, -1)), -1);
    EXPECT_EQ(rm::detail::orient2d(V2(0, 0), V2(1, 1), V2(1e20, 1e20)), 0);
    // Just above the line y = x, by one unit in the last place of 1e20.
    EXPECT_EQ(rm::detail::orient2d(V2(0.1, 0.1), V2(0.3, 0.3), V2(1e20, 1e20 + 16384)), 1);
}

} // namespace
