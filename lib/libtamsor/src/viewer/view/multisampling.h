#pragma once

namespace tamsor {

// How the 3D view antialiases its edges; stored as integers by the preferences. Multisampling
// costs about half the frame rate of a software renderer, so by default it is used only on
// graphics hardware.
enum class Multisampling : int
{
    Automatic = 0,
    Off = 1,
    On = 2,
};

// Samples per pixel of a view with that choice: 4 when on, none when off.
int multisamplingSamples(Multisampling choice, bool softwareRenderer);

// Whether an OpenGL renderer string names a software renderer (Mesa's llvmpipe and softpipe,
// the classic software rasteriser, Windows' GDI renderer).
bool isSoftwareRenderer(const char* renderer);

} // namespace tamsor
