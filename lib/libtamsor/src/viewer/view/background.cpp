/*
 * Makes a gradient background: takes two colours from a Qt palette and paints them onto the six
 * faces of a cube map. The direction from the cube's centre to a pixel gives its weight between
 * the colours. Mixing happens in CIE Lab, so colours go from sRGB through linear RGB to Lab and
 * back. The four faces around the Y axis share one image, and each pole has its own.
 */
#include "viewer/view/background.h"

#include "viewer/presentation/pixmap.h"

#include <NCollection_Array1.hxx>
#include <NCollection_Vec3.hxx>
#include <Quantity_Color.hxx>

#include <QImage>

#include <algorithm>
#include <cmath>

namespace tamsor {

namespace {

constexpr int kFaceSize = 512;

// The straight piece and the power curve meet at 0.04045, which maps to about 0.0031308, the limit
// used in linearToSrgb.
float srgbToLinear(float x)
{
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

float linearToSrgb(float x)
{
    return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f;
}

NCollection_Vec3<float> toLab(const QColor& colour)
{
    float r = 0, g = 0, b = 0;
    colour.getRgbF(&r, &g, &b);
    return Quantity_Color::Convert_LinearRGB_To_Lab(
        NCollection_Vec3<float>(srgbToLinear(r), srgbToLinear(g), srgbToLinear(b)));
}

// t = 1 gives lab0 and t = 0 gives lab1. A mix in Lab can fall slightly outside the RGB range,
// hence the clamps.
QRgb blend(const NCollection_Vec3<float>& lab0, const NCollection_Vec3<float>& lab1, float t)
{
    const NCollection_Vec3<float> lab = lab1 + (lab0 - lab1) * t;
    const NCollection_Vec3<float> rgb = Quantity_Color::Convert_Lab_To_LinearRGB(lab);
    return QColor::fromRgbF(std::clamp(linearToSrgb(rgb.x()), 0.0f, 1.0f),
                            std::clamp(linearToSrgb(rgb.y()), 0.0f, 1.0f),
                            std::clamp(linearToSrgb(rgb.z()), 0.0f, 1.0f), 1.0f)
        .rgb();
}

} // namespace

ColourPair paletteGradientColours(const QPalette& palette)
{
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const QColor first =
        QColor::fromHsv(window.hsvHue(), window.hsvSaturation(), std::max(window.lightness(), 127), 255);
    // A window darker than 32 would ask for a negative value; black is the darkest there is.
    const int secondValue = std::max(0, std::min(base.lightness(), window.lightness() - 32));
    // With a window lightness of 239 and a base lightness of 255, the first colour gets the value
    // 239 and the second min(255, 207) = 207.
    const QColor second = QColor::fromHsv(base.hsvHue(), base.hsvSaturation(), secondValue, 255);
    return {first, second};
}

opencascade::handle<Graphic3d_CubeMapSeparate> makeGradientCubeMap(const ColourPair& colours)
{
    QImage side(kFaceSize, kFaceSize, QImage::Format_RGB32);
    QImage firstPole(kFaceSize, kFaceSize, QImage::Format_RGB32);
    QImage secondPole(kFaceSize, kFaceSize, QImage::Format_RGB32);
    const NCollection_Vec3<float> lab0 = toLab(colours.first);
    const NCollection_Vec3<float> lab1 = toLab(colours.second);

    // Three Lab-to-RGB conversions per pixel: columns are shared out statically between threads,
    // each pixel written by exactly one of them.
    const double last = kFaceSize - 1;
    // Pixel pointers are taken before the loop: scanLine() may detach, which is not for threads.
    uchar* const sideBits = side.bits();
    uchar* const firstBits = firstPole.bits();
    uchar* const secondBits = secondPole.bits();
    // All three images have the same size and format, so one stride serves them all.
    const qsizetype stride = side.bytesPerLine();
#pragma omp parallel for schedule(static)
    for (int x = 0; x < kFaceSize; ++x) {
        const double v = (x / last - 0.5) * 2.0;
        for (int y = 0; y < kFaceSize; ++y) {
            const double u = (y / last - 0.5) * 2.0;
            // The direction is (u, v, 1) scaled to unit length, and one component, mapped from
            // -1..1 to 0..1, is the weight. At u = 1, v = 0 both the side and the first pole get
            // (0.707 + 1) / 2 = 0.854, so the faces meet without a visible seam.
            const double length = std::sqrt(u * u + v * v + 1.0);
            const auto tSide = float(std::clamp((u / length + 1.0) / 2.0, 0.0, 1.0));
            const auto tFirst = float(std::clamp((1.0 / length + 1.0) / 2.0, 0.0, 1.0));
            const auto tSecond = float(std::clamp((1.0 - 1.0 / length) / 2.0, 0.0, 1.0));
            reinterpret_cast<QRgb*>(sideBits + y * stride)[x] = blend(lab0, lab1, tSide);
            reinterpret_cast<QRgb*>(firstBits + y * stride)[x] = blend(lab0, lab1, tFirst);
            reinterpret_cast<QRgb*>(secondBits + y * stride)[x] = blend(lab0, lab1, tSecond);
        }
    }

    const opencascade::handle<Image_PixMap> sidePixMap = toPixMap(side);
    NCollection_Array1<opencascade::handle<Image_PixMap>> faces(0, 5);
    // +X, -X, +Y, -Y, +Z, -Z
    faces(0) = sidePixMap;
    faces(1) = sidePixMap;
    // The second colour is strongest in the middle of +Y and the first in the middle of -Y.
    faces(2) = toPixMap(secondPole);
    faces(3) = toPixMap(firstPole);
    faces(4) = sidePixMap;
    faces(5) = sidePixMap;
    return new Graphic3d_CubeMapSeparate(faces);
}

} // namespace tamsor
