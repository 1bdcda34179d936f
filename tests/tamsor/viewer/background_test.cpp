#include "viewer/view/background.h"

#include <Image_PixMap.hxx>
#include <Image_SupportedFormats.hxx>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QPalette paletteOf(const QColor& window, const QColor& base)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::Base, base);
    return palette;
}

TEST(PaletteGradientColours, valuesFollowTheWindowAndBaseLightness)
{
    struct Case
    {
        QColor window, base;
        int firstValue, secondValue;
    };
    const Case cases[] = {
        {QColor(239, 239, 239), QColor(255, 255, 255), 239, 207}, // a light theme
        {QColor(60, 60, 60), QColor(40, 40, 40), 127, 28},        // dark window is lifted to 127
        {QColor(20, 20, 20), QColor(10, 10, 10), 127, 0},         // no negative value below 32
    };
    for (const Case& c : cases) {
        const auto [first, second] = tamsor::paletteGradientColours(paletteOf(c.window, c.base));
        EXPECT_EQ(first.value(), c.firstValue) << c.window.name().toStdString();
        EXPECT_EQ(second.value(), c.secondValue) << c.window.name().toStdString();
        EXPECT_EQ(first.alpha(), 255);
        EXPECT_EQ(second.alpha(), 255);
    }
}

// Reads pixel (x, y) of a face as the QImage it came from had it (rows are stored bottom first).
QColor facePixel(const opencascade::handle<Image_PixMap>& face, int x, int y)
{
    const Standard_Byte* rgba = face->Data() + (face->SizeY() - 1 - Standard_Size(y)) * face->SizeRowBytes() + x * 4;
    return QColor(rgba[0], rgba[1], rgba[2], rgba[3]);
}

void expectNear(const QColor& actual, const QColor& expected)
{
    EXPECT_LE(std::abs(actual.red() - expected.red()), 1) << actual.name().toStdString();
    EXPECT_LE(std::abs(actual.green() - expected.green()), 1) << actual.name().toStdString();
    EXPECT_LE(std::abs(actual.blue() - expected.blue()), 1) << actual.name().toStdString();
}

TEST(GradientCubeMap, polesShowTheirColoursAndTheSideFadesFromDarkToLight)
{
    const QColor light(200, 180, 120);
    const QColor dark(20, 40, 90);
    const opencascade::handle<Graphic3d_CubeMapSeparate> cubeMap = tamsor::makeGradientCubeMap({light, dark});
    ASSERT_FALSE(cubeMap.IsNull());

    // Faces in the order +X, -X, +Y, -Y, +Z, -Z; +Y is the second pole, -Y the first.
    cubeMap->Reset();
    std::vector<opencascade::handle<Image_PixMap>> faces;
    for (int i = 0; i < 6; ++i, cubeMap->Next())
        faces.push_back(cubeMap->Value(new Image_SupportedFormats()));
    for (const auto& face : faces) {
        ASSERT_FALSE(face.IsNull());
        EXPECT_EQ(face->SizeX(), 512u);
        EXPECT_EQ(face->Format(), Image_Format_RGBA);
    }
    // The two pole faces (OpenCASCADE hands the Y pair out in its own order) show the colours in
    // their centres: the pixel nearest the centre is 0.002 off axis, within one unit per channel.
    const bool lightFirst = facePixel(faces[2], 255, 255).lightness() > facePixel(faces[3], 255, 255).lightness();
    expectNear(facePixel(faces[lightFirst ? 2 : 3], 255, 255), light);
    expectNear(facePixel(faces[lightFirst ? 3 : 2], 255, 255), dark);

    const QColor top = facePixel(faces[0], 255, 0);
    const QColor bottom = facePixel(faces[0], 255, 511);
    EXPECT_LT(top.lightness(), bottom.lightness());
    EXPECT_GT(top.lightness(), dark.lightness());
    EXPECT_LT(bottom.lightness(), light.lightness());
    EXPECT_EQ(faces[0], faces[1]); // the side face is made once and used four times
}

} // namespace
