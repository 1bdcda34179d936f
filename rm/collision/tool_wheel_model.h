#pragma once

#include <string>
#include <vector>

namespace rm {

struct ToolWheel;

// Name of the link whose z axis carries the tool wheel of a state.
extern const std::string toolWheelLinkName;

// One coaxial cylinder of the tool-wheel model, centred `offset` along the
// wheel link's z axis.
struct ToolWheelCylinder
{
    double length = 0.0;
    double diameter = 0.0;
    double offset = 0.0;
};

// Most slices the tapered edge is cut into, so that absurd dimensions cannot
// make a checker allocate millions of collision objects; past it each slice
// simply steps the diameter by more.
constexpr int maxToolWheelEdgeSlices = 64;

// The cylinders that model a wheel, filling the link's z axis from 0 to the
// width: the body of the outer diameter, then the edge in slices whose
// diameters fall in equal steps (of at most 10 and at most 2 long, within the
// slice cap) to the edge diameter. Empty when the outer diameter or the width
// is 0 or any dimension is not finite.
std::vector<ToolWheelCylinder> toolWheelCylinders(const ToolWheel& wheel);

} // namespace rm
