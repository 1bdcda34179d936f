#pragma once

#include <Image_PixMap.hxx>

class QImage;

namespace tamsor {

// A copy of the image as RGBA pixels, bottom row first as OpenGL textures expect.
opencascade::handle<Image_PixMap> toPixMap(const QImage& image);

} // namespace tamsor
