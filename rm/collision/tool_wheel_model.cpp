/*
 * Lays out a wheel's cylinders along z in one pass: the body first, then edge slices stepping to
 * the edge diameter.
 */
#include "rm/collision/tool_wheel_model.h"

#include "rm/model/state.h"

#include <algorithm>
#include <cmath>

namespace rm {

const std::string toolWheelLinkName = "_tool_wheel_link";

std::vector<ToolWheelCylinder> toolWheelCylinders(const ToolWheel& wheel)
{
    const double D = wheel.outerDiameter;
    const double d = wheel.edgeDiameter;
    const double L = wheel.width;
    const double a = wheel.edgeWidth;
    std::vector<ToolWheelCylinder> parts;
    if (D == 0.0 || L == 0.0)
        return parts;
    if (!std::isfinite(D) || !std::isfinite(d) || !std::isfinite(L) || !std::isfinite(a))
        return parts;

    parts.push_back({L - a, D, (L - a) / 2});
    const double steps = std::ceil(std::max((D - d) / 10.0, a * 0.5));
    // Capped while still a double, because converting a value beyond int's range is undefined.
    const int n = steps > 0.0 ? static_cast<int>(std::min(steps, double(maxToolWheelEdgeSlices))) : 0;
    for (int v = 1; v <= n; ++v) {
        const double sliceLength = a / n;
        // With D 50, d 30, L 20 and a 4 there are two slices: diameters 40 and 30, centred at 17
        // and 19.
        parts.push_back({sliceLength, D - v * (D - d) / n, (L - a) + v * a / n - sliceLength / 2});
    }
    return parts;
}

} // namespace rm
