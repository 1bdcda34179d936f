/*
 * Checks the conversion of a QImage into an OpenCASCADE pixel map by reading the raw bytes of tiny
 * images. They pin the row order, the channel order, unpremultiplied alpha, ownership of the
 * pixels and the empty result for a null image.
 */
#include "viewer/presentation/pixmap.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(ToPixMap, storesTheBottomRowFirstAsRgba)
{
    QImage image(1, 2, QImage::Format_ARGB32);
    image.setPixelColor(0, 0, Qt::red);
    image.setPixelColor(0, 1, Qt::blue);

    const opencascade::handle<Image_PixMap> pixMap = tamsor::toPixMap(image);
    ASSERT_EQ(pixMap->Format(), Image_Format_RGBA);
    ASSERT_EQ(pixMap->SizeX(), 1u);
    ASSERT_EQ(pixMap->SizeY(), 2u);
    ASSERT_EQ(pixMap->SizeRowBytes(), 4u);
    const Standard_Byte* bytes = pixMap->Data();
    // The blue pixel at y = 1 comes first in memory; the red one at y = 0 follows at offset 4, one
    // row of one 4-byte pixel later.
    EXPECT_EQ((std::vector<int>{bytes[0], bytes[1], bytes[2], bytes[3]}), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ((std::vector<int>{bytes[4], bytes[5], bytes[6], bytes[7]}), (std::vector<int>{255, 0, 0, 255}));
    // OpenCASCADE's own row access agrees: row 0 is the top of the picture.
    EXPECT_EQ(pixMap->PixelColor(0, 0).GetRGB(), Quantity_Color(1.0, 0.0, 0.0, Quantity_TOC_sRGB));
}

TEST(ToPixMap, keepsAlphaUnpremultipliedAndCopiesTheImage)
{
    // Premultiplied storage holds this red as about 128, so a result of 255 shows that the alpha
    // was divided out again.
    QImage image(3, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(255, 0, 0, 128));
    const opencascade::handle<Image_PixMap> pixMap = tamsor::toPixMap(image);
    image.fill(Qt::green); // the pixel map owns its copy
    const Standard_Byte* bytes = pixMap->Data();
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[3], 128);
}

TEST(ToPixMap, nullImageGivesAnEmptyMap)
{
    EXPECT_TRUE(tamsor::toPixMap(QImage())->IsEmpty());
}

} // namespace
