/*
 * Turns the antialiasing choice into a sample count and recognises software renderers by
 * substrings of the OpenGL renderer string; the view feeds the second result into the first.
 */
#include "viewer/view/multisampling.h"

#include <cstring>

namespace tamsor {

int multisamplingSamples(Multisampling choice, bool softwareRenderer)
{
    switch (choice) {
    case Multisampling::On:
        return 4;
    case Multisampling::Off:
        return 0;
    // An integer outside the enum counts as Automatic.
    case Multisampling::Automatic:
    default:
        break;
    }
    return softwareRenderer ? 0 : 4;
}

bool isSoftwareRenderer(const char* renderer)
{
    if (!renderer)
        return false;
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer", "GDI Generic", "SWR"}) {
        if (std::strstr(renderer, name))
            return true;
    }
    return false;
}

} // namespace tamsor
