#pragma once

// The plate thickness of a part, measured on its triangle mesh by a ray from
// every triangle straight through the material (millimetres, square
// millimetres).

#include <Eigen/Core>

#include <utility>
#include <vector>

namespace tamsor {

class BulletRaycaster;
class Part;

// The triangle's area and the thickness measured from it (-1 when the ray
// found nothing).
using ThicknessSample = std::pair<double, double>;

// From 1.2 inside the surface against the outward normal, over 200: the
// distance to the opposite surface, or -1.
double thicknessAlongNormal(const BulletRaycaster& caster, const Eigen::Vector3d& point, const Eigen::Vector3d& normal);
// One sample per triangle of non-zero area of the part's mesh geometry at its
// world transform, sub-mesh by sub-mesh; empty without a mesh. The winding
// decides the sense of the normals: counter-clockwise seen from outside.
std::vector<ThicknessSample> dumpPartThickness(const Part& part);
// The thickness of the bin (steps of the resolution) holding the largest area;
// equal areas keep the smaller thickness. -1 without samples.
double dominantThickness(const std::vector<ThicknessSample>& samples, double resolution);
double dominantThickness(const Part& part, double resolution);
// Measures the part's computed thickness at resolution 0.5 while it is not yet
// known (negative).
void ensureThickness(Part& part);

} // namespace tamsor
