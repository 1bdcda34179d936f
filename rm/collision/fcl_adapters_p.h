#pragma once

// Bridge from robot-model shapes to FCL (double precision). This header is the
// FCL-facing side of the collision code and includes FCL.

#include <fcl/geometry/collision_geometry.h>

#include <memory>

namespace rm {

class Shape;

// One FCL geometry for a robot-model shape, in the same local frame (cylinder,
// capsule and cone along z). A mesh becomes a bounding-volume hierarchy over
// its triangles, or null when it has none; an octree shares its tree. The
// local bounding box is not computed yet: the caller does that before use.
// Throws std::runtime_error for kinds FCL cannot take.
std::unique_ptr<fcl::CollisionGeometry<double>> toFclShape(const Shape& shape);

} // namespace rm
