#include "viewer/presentation/pixmap.h"

#include <QImage>

#include <cstring>

namespace tamsor {

opencascade::handle<Image_PixMap> toPixMap(const QImage& image)
{
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888).mirrored(false, true);
    const auto width = Standard_Size(rgba.width());
    const auto height = Standard_Size(rgba.height());
    const Standard_Size rowBytes = width * 4;

    opencascade::handle<Image_PixMap> result = new Image_PixMap();
    if (width == 0 || height == 0)
        return result;
    result->InitTrash(Image_Format_RGBA, width, height, rowBytes);
    // Memory order is kept as it is: the mirrored image's first row (the bottom) comes first.
    Standard_Byte* target = result->ChangeData();
    for (Standard_Size row = 0; row < height; ++row)
        std::memcpy(target + row * rowBytes, rgba.constScanLine(int(row)), rowBytes);
    return result;
}

} // namespace tamsor
