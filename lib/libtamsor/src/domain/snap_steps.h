#pragma once

#include <array>

namespace tamsor {

// Preset steps of the snap settings: distances in mm, angles in rad (1, 5, 45
// and 60 degrees).
inline constexpr std::array<double, 5> snapDistanceSteps = {0.1, 1, 5, 10, 100};
inline constexpr std::array<double, 4> snapAngleSteps = {
    1 * 3.141592653589793 / 180,
    5 * 3.141592653589793 / 180,
    45 * 3.141592653589793 / 180,
    60 * 3.141592653589793 / 180,
};

} // namespace tamsor
