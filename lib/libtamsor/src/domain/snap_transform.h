#pragma once

#include "domain/snap_settings.h"

#include <Eigen/Geometry>

namespace tamsor {

// Rounds the target's offset from the reference (in the reference's frame) to whole snap
// distances and its relative rotation angle to whole snap angles; the enabled flag is not read.
// A coordinate of the offset that lies within 1e-4 of the reference's own coordinate stays as it
// is, and steps of magnitude up to 1e-4 do not snap.
Eigen::Isometry3d snapTransform(const Eigen::Isometry3d& reference, const Eigen::Isometry3d& target,
                                const SnapSettings& settings);

} // namespace tamsor
