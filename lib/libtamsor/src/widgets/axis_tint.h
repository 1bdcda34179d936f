#pragma once

#include <QPalette>

namespace tamsor {

// The palette with its base brush in the colour of an axis (0 red for x,
// 1 green for y, 2 blue for z), as light or dark as the application's
// spin-box base, so that the tint reads in both colour schemes.
QPalette axisTintedPalette(QPalette palette, int axis);

} // namespace tamsor
