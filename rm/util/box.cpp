/*
 * Cuts one axis-aligned box by another and measures interval overlap. The cut clips b to a, then
 * compares the clipped corners with those of a, one face at a time.
 */
#include "rm/util/box.h"

#include <algorithm>

namespace rm {

std::vector<Eigen::AlignedBox3d> subtractBox(const Eigen::AlignedBox3d& a, const Eigen::AlignedBox3d& b)
{
    const bool intersect = (a.min().array() <= b.max().array()).all() && (b.min().array() <= a.max().array()).all();
    if (!intersect)
        return {a};

    const Eigen::Vector3d iMin = a.min().cwiseMax(b.min());
    const Eigen::Vector3d iMax = a.max().cwiseMin(b.max());
    const Eigen::Vector3d& aMin = a.min();
    const Eigen::Vector3d& aMax = a.max();

    std::vector<Eigen::AlignedBox3d> pieces;
    // Strict comparisons drop slabs of no thickness: with a spanning 0 to 10 in x and b 4 to 6,
    // the x slabs are 0 to 4 and 6 to 10.
    if (aMin.x() < iMin.x())
        pieces.emplace_back(aMin, Eigen::Vector3d(iMin.x(), aMax.y(), aMax.z()));
    if (aMax.x() > iMax.x())
        pieces.emplace_back(Eigen::Vector3d(iMax.x(), aMin.y(), aMin.z()), aMax);
    if (iMin.y() > aMin.y())
        pieces.emplace_back(aMin, Eigen::Vector3d(aMax.x(), iMin.y(), aMax.z()));
    if (iMax.y() < aMax.y())
        pieces.emplace_back(Eigen::Vector3d(aMin.x(), iMax.y(), aMin.z()), aMax);
    if (iMin.z() > aMin.z())
        pieces.emplace_back(aMin, Eigen::Vector3d(aMax.x(), aMax.y(), iMin.z()));
    if (iMax.z() < aMax.z())
        pieces.emplace_back(Eigen::Vector3d(aMin.x(), aMin.y(), iMax.z()), aMax);
    return pieces;
}

double overlapFraction(double a0, double a1, double b0, double b1)
{
    const double overlap = std::min(a1, b1) - std::max(a0, b0);
    if (overlap <= 0.0)
        return 0.0;
    // A positive overlap is never longer than [a0, a1], so the divisor is above zero here.
    return overlap / (a1 - a0);
}

} // namespace rm
