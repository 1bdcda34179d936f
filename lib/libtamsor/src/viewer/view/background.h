#pragma once

#include <Graphic3d_CubeMapSeparate.hxx>

#include <QColor>
#include <QPalette>

#include <utility>

namespace tamsor {

// Stored as integers by the preferences ("Solid Colour", "Gradient").
enum class BackgroundType : int
{
    SolidColour = 0,
    Gradient = 1,
};

// (first, second): the lighter and the darker colour of a gradient background.
using ColourPair = std::pair<QColor, QColor>;

// A gradient pair derived from the palette: the window colour, lifted to at least value 127,
// over a base colour at least 32 below the window's lightness.
ColourPair paletteGradientColours(const QPalette& palette);

// An environment cube map that fades from the second colour below to the first above,
// interpolated in CIE L*a*b* so that the fade looks even.
opencascade::handle<Graphic3d_CubeMapSeparate> makeGradientCubeMap(const ColourPair& colours);

} // namespace tamsor
