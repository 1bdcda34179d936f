#pragma once

// The decomposition library's own types; only what talks to it includes this.

#include "bounds/bounds_types.h"
#include "bounds/convex_hull.h"

#include <VHACD.h>

#include <cstdint>
#include <vector>

namespace editor::bounds {

// The library's parameters from ours: the resolution is the largest extent of
// the vertices' box over detail, times 100, truncated (0 where that is not a
// positive finite number).
VHACD::IVHACD::Parameters vhacdParameters(const DecompositionParameters& parameters, const Eigen::Matrix3Xd& vertices);
// The voxel resolution alone.
std::uint32_t vhacdResolution(double detail, const Eigen::Matrix3Xd& vertices);

// The hulls of a finished decomposition.
std::vector<Mesh3d> collectHulls(const VHACD::IVHACD& decomposition);

} // namespace editor::bounds
