#pragma once

#include <numbers>

namespace tamsor {

// Angles are stored in radians; defaults that are thought of in degrees go
// through here.
constexpr double fromDegrees(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace tamsor
