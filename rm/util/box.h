#pragma once

#include <Eigen/Geometry>

#include <vector>

namespace rm {

// The parts of box a outside box b, as up to six slabs of a (slabs along x
// first, then y, then z; each spans the whole of a along the two other axes,
// so neighbouring slabs overlap). Boxes that do not meet give {a}; boxes that
// only touch count as meeting but produce no zero-thickness slab. A b that
// contains a gives an empty list.
std::vector<Eigen::AlignedBox3d> subtractBox(const Eigen::AlignedBox3d& a, const Eigen::AlignedBox3d& b);

// The share of the interval [a0, a1] covered by [b0, b1], in [0, 1]. An empty
// or reversed [a0, a1] gives 0.
double overlapFraction(double a0, double a1, double b0, double b1);

} // namespace rm
