#pragma once

#include <array>

namespace tamsor {

// A body's colour as the robot model keeps it: whether it is set, and red, green, blue, alpha.
struct ColourRecord
{
    bool set = false;
    std::array<double, 4> rgba{0.5, 0.5, 0.5, 1.0};
};

} // namespace tamsor
