#pragma once

// Facts about weld paths for planning: the radius of the arc through a target,
// where a path divides, which welding positions a weld placed in the cell
// needs, on which side of the seam gravity lies, how alike two welds are, and
// whether a point lies near a weld on the torch's side. Lengths are in the
// unit of the target positions; world up is +z. Nothing here throws or logs.

#include "weldpath/weld_target.h"

#include <Eigen/Core>

#include <set>
#include <vector>

namespace tamsor {

class Simulation;
class WeldOperation;

// The radius of the arc through target i and its distinct neighbours; 0 when
// the neighbourhood is not an arc, -1 when it cannot be judged (an end, a
// straight line, legs of unlike length).
double arcRadiusAt(const WeldTargets& targets, std::size_t index);
// Ascending fractions strictly between 0 and 1 at which the path divides: its
// sharp corners and the middles of its curved stretches.
std::vector<double> splitFractions(const WeldTargets& targets);
// Codes of the weld's attitude against gravity in the simulated cell, each
// held over more than a tenth of its length: 1 (wire within 22.5 degrees of
// straight down), 2 (out to 67.5 degrees from down), 3 (near horizontal), 7
// and 8 (the same from up), 5 and 6 (travel rising or falling steeper than 45
// degrees); then 0 with 1 or 2, and 4 with 7 or 8. Empty without a station.
std::set<int> weldingPositions(const WeldOperation& operation, const Simulation& simulation);
// 1 when the first weld frame's y axis points downwards in the simulated
// cell, else 2; 0 when the weld has no station or no targets.
int gravitySide(const WeldOperation& operation, const Simulation& simulation);
// In [0, 1]: 0 unless the welds share robot, tool, station and settings and
// differ in length by less than the shorter one; 0 for welds without length.
double weldSimilarity(const WeldOperation& first, const WeldOperation& second);
// True when the point lies within `distance` of some weld's path on the side
// its torch comes from (against the wire direction).
bool isNearTorchSide(const Eigen::Vector3d& point, double distance,
                     const std::vector<const WeldOperation*>& operations);

} // namespace tamsor
