/*
 * Finds the sign of a 2D or 3D orientation determinant in two stages. orient2d and orient3d first
 * evaluate it in plain doubles and return at once when its magnitude exceeds a bound on the
 * rounding error. Otherwise they start again from the coordinates and carry every difference,
 * product and sum as an expansion, whose last component gives the sign. The expansion helpers
 * depend on one shared order: they take components from smallest to largest and return them that
 * way without zeros, so an empty expansion stands for 0.
 */
#include "rm/collision/robust_predicates_p.h"

#include <cmath>
#include <limits>
#include <vector>

// The error bounds and the expansion arithmetic follow Shewchuk's "Adaptive
// Precision Floating-Point Arithmetic and Fast Robust Geometric Predicates"
// (1997). They rely on IEEE double rounding to nearest; this file is built
// without contraction of multiplications and additions into fused ones.

namespace rm::detail {

namespace {

constexpr double epsilon = std::numeric_limits<double>::epsilon() / 2.0; // 2^-53
// Both bounds are relative to the sum of the magnitudes of the determinant's terms; the small
// second part covers the rounding made while computing the bound itself.
constexpr double orient2dBound = (3.0 + 16.0 * epsilon) * epsilon;
constexpr double orient3dBound = (7.0 + 56.0 * epsilon) * epsilon;

// A sum of doubles, nonoverlapping, in order of increasing magnitude, without
// zero components: its sign is that of its last component.
using Expansion = std::vector<double>;

// x is the rounded sum and y what rounding lost, whichever operand is larger: 1 and 2^-60 give x =
// 1 and y = 2^-60.
void twoSum(double a, double b, double& x, double& y)
{
    x = a + b;
    const double bVirtual = x - a;
    const double aVirtual = x - bVirtual;
    y = (a - aVirtual) + (b - bVirtual);
}

// Saves three operations over twoSum, but y is the lost part only if a is 0 or at least as large
// as b in magnitude.
void fastTwoSum(double a, double b, double& x, double& y)
{
    x = a + b;
    y = b - (x - a);
}

void twoProduct(double a, double b, double& x, double& y)
{
    x = a * b;
    // fma rounds once, after subtracting x from the full product, so y is what rounding took from
    // a * b.
    y = std::fma(a, b, -x);
}

// a - b, exactly.
Expansion difference(double a, double b)
{
    const double x = a - b;
    const double bVirtual = a - x;
    const double aVirtual = x + bVirtual;
    const double y = (a - aVirtual) + (bVirtual - b);
    Expansion e;
    if (y != 0.0)
        e.push_back(y);
    if (x != 0.0)
        e.push_back(x);
    return e;
}

// e + b.
Expansion grow(const Expansion& e, double b)
{
    Expansion h;
    h.reserve(e.size() + 1);
    // q carries the running sum upwards, so the leftovers come out smallest first; {1} grown by -1
    // leaves nothing and returns empty.
    double q = b;
    for (const double component : e) {
        double sum = 0.0;
        double rest = 0.0;
        twoSum(q, component, sum, rest);
        if (rest != 0.0)
            h.push_back(rest);
        q = sum;
    }
    if (q != 0.0)
        h.push_back(q);
    return h;
}

Expansion sum(const Expansion& e, const Expansion& f)
{
    Expansion h = e;
    for (const double component : f)
        h = grow(h, component);
    return h;
}

// e * b.
Expansion scale(const Expansion& e, double b)
{
    Expansion h;
    if (e.empty() || b == 0.0)
        return h;
    h.reserve(2 * e.size());
    double q = 0.0;
    double rest = 0.0;
    twoProduct(e[0], b, q, rest);
    if (rest != 0.0)
        h.push_back(rest);
    for (std::size_t i = 1; i < e.size(); ++i) {
        double high = 0.0;
        double low = 0.0;
        twoProduct(e[i], b, high, low);
        double partial = 0.0;
        twoSum(q, low, partial, rest);
        if (rest != 0.0)
            h.push_back(rest);
        // high is at least as large as partial in magnitude, as fastTwoSum requires.
        fastTwoSum(high, partial, q, rest);
        if (rest != 0.0)
            h.push_back(rest);
    }
    if (q != 0.0)
        h.push_back(q);
    return h;
}

Expansion product(const Expansion& e, const Expansion& f)
{
    Expansion h;
    for (const double component : f)
        h = sum(h, scale(e, component));
    return h;
}

Expansion negated(Expansion e)
{
    for (double& component : e)
        component = -component;
    return e;
}

int sign(const Expansion& e)
{
    // Components do not overlap, so the last one outweighs all the others together.
    return e.empty() ? 0 : (e.back() > 0.0 ? 1 : -1);
}

int sign(double x)
{
    return (x > 0.0) - (x < 0.0);
}

} // namespace

int orient2d(const Eigen::Vector2d& a, const Eigen::Vector2d& b, const Eigen::Vector2d& c)
{
    const double left = (a.x() - c.x()) * (b.y() - c.y());
    const double right = (a.y() - c.y()) * (b.x() - c.x());
    const double det = left - right;
    // The comparison is strict so that 0 against a bound of 0 still reaches the exact stage.
    if (std::abs(det) > orient2dBound * (std::abs(left) + std::abs(right)))
        return sign(det);

    const Expansion acx = difference(a.x(), c.x());
    const Expansion bcy = difference(b.y(), c.y());
    const Expansion acy = difference(a.y(), c.y());
    const Expansion bcx = difference(b.x(), c.x());
    return sign(sum(product(acx, bcy), negated(product(acy, bcx))));
}

int orient3d(const Eigen::Vector3d& a, const Eigen::Vector3d& b, const Eigen::Vector3d& c, const Eigen::Vector3d& d)
{
    const double adx = a.x() - d.x(), bdx = b.x() - d.x(), cdx = c.x() - d.x();
    const double ady = a.y() - d.y(), bdy = b.y() - d.y(), cdy = c.y() - d.y();
    const double adz = a.z() - d.z(), bdz = b.z() - d.z(), cdz = c.z() - d.z();
    const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy;
    const double cdxady = cdx * ady, adxcdy = adx * cdy;
    const double adxbdy = adx * bdy, bdxady = bdx * ady;
    const double det = adz * (bdxcdy - cdxbdy) + bdz * (cdxady - adxcdy) + cdz * (adxbdy - bdxady);
    // The determinant with every term made positive: it measures how much rounding error
    // cancellation could have left in det.
    const double permanent = (std::abs(bdxcdy) + std::abs(cdxbdy)) * std::abs(adz)
                             + (std::abs(cdxady) + std::abs(adxcdy)) * std::abs(bdz)
                             + (std::abs(adxbdy) + std::abs(bdxady)) * std::abs(cdz);
    if (std::abs(det) > orient3dBound * permanent)
        return sign(det);

    const Expansion eadx = difference(a.x(), d.x()), ebdx = difference(b.x(), d.x()), ecdx = difference(c.x(), d.x());
    const Expansion eady = difference(a.y(), d.y()), ebdy = difference(b.y(), d.y()), ecdy = difference(c.y(), d.y());
    const Expansion eadz = difference(a.z(), d.z()), ebdz = difference(b.z(), d.z()), ecdz = difference(c.z(), d.z());
    // The same three minors as in the filter, now built from unrounded differences.
    const Expansion bc = sum(product(ebdx, ecdy), negated(product(ecdx, ebdy)));
    const Expansion ca = sum(product(ecdx, eady), negated(product(eadx, ecdy)));
    const Expansion ab = sum(product(eadx, ebdy), negated(product(ebdx, eady)));
    return sign(sum(sum(product(eadz, bc), product(ebdz, ca)), product(ecdz, ab)));
}

} // namespace rm::detail
