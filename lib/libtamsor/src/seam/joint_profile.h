#pragma once

// The shape of a weld's joint from a cross-section: a row of parallel rays
// across the seam at the middle of the path, as a line scanner would cast
// them, broken into straight runs.

#include <vector>

namespace tamsor {

class Part;
class WeldOperation;

// Codes of classifyJointProfile.
enum JointProfile : int
{
    // No run longer than 5, or runs on one side only without a run across the
    // seam that faces the scanner (within 45 degrees).
    unknownProfile = 1,
    // Two sides whose normals differ by 45 degrees or more: a corner whose
    // lower side runs with the scan (within 90 degrees of it), or against it.
    openCornerProfile = 2,
    closedCornerProfile = 3,
    // Two sides of like normal with a step between them.
    stepProfile = 4,
    // Two sides in line, or a single surface across the seam facing the scanner.
    flatProfile = 5,
    // Two sides in line with a third surface across the seam facing the scanner.
    gapProfile = 6,
};

// Scans the parts that have mesh geometry and are not excluded, with 61 rays
// 1 apart along the smoothed frame's y at path fraction 0.5, cast along its z
// from 30 before the seam over 60.
int classifyJointProfile(const WeldOperation& operation, const std::vector<Part*>& parts);

} // namespace tamsor
