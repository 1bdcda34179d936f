#pragma once

#include <QAction>
#include <QColor>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QStringList>

#include <cmath>
#include <string>

namespace rw::test {

// Which pixels of an icon's image are drawn: its outline, whatever the colours.
inline QImage iconOutline(const QIcon& icon, int size = 22)
{
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage outline(size, size, QImage::Format_Grayscale8);
    outline.fill(0);
    for (int y = 0; y < std::min(size, image.height()); ++y)
        for (int x = 0; x < std::min(size, image.width()); ++x)
            outline.setPixel(x, y, qAlpha(image.pixel(x, y)) > 96 ? 0xffffffff : 0xff000000);
    return outline;
}

// The share of the pixels that either outline draws in which the two differ: 0 for the same
// shape, 1 for shapes that do not overlap.
inline double outlineDifference(const QImage& a, const QImage& b)
{
    int either = 0;
    int differ = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const bool inA = qGray(a.pixel(x, y)) > 0;
            const bool inB = qGray(b.pixel(x, y)) > 0;
            either += inA || inB;
            differ += inA != inB;
        }
    return either ? double(differ) / either : 0.0;
}

// A menu's actions between its separators: the entries that the user sees together.
inline QList<QList<QAction*>> menuSections(const QList<QAction*>& actions)
{
    QList<QList<QAction*>> sections(1);
    for (QAction* action : actions) {
        if (action->isSeparator())
            sections.append(QList<QAction*>());
        else
            sections.last().append(action);
    }
    return sections;
}

// The pairs of actions, among those that show an icon, whose icons have nearly the same outline,
// as "text / text; ..."; empty when every icon can be told apart from the others by its shape.
inline std::string lookAlikeIcons(const QList<QAction*>& actions, double minimumDifference = 0.25)
{
    QList<QAction*> shown;
    for (QAction* action : actions)
        if (!action->isSeparator() && !action->icon().isNull())
            shown.append(action);
    QList<QImage> outlines;
    outlines.reserve(shown.size());
    for (const QAction* action : std::as_const(shown))
        outlines.append(iconOutline(action->icon()));
    QStringList alike;
    for (qsizetype i = 0; i < shown.size(); ++i)
        for (qsizetype j = i + 1; j < shown.size(); ++j)
            if (outlineDifference(outlines[i], outlines[j]) < minimumDifference)
                alike << shown[i]->text() + QStringLiteral(" / ") + shown[j]->text();
    return alike.join(QStringLiteral("; ")).toStdString();
}

// Relative luminance of a colour (sRGB, 0 to 1).
inline double luminance(const QColor& colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

inline double contrastRatio(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// How much of an icon stands out from a background: the share of its ink, weighted by opacity,
// whose colour has a contrast ratio of at least `ratio` with the background (0 to 1).
inline double legibleInk(const QIcon& icon, const QColor& background, double ratio = 3.0, int size = 22)
{
    const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
    double ink = 0;
    double legible = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            const double alpha = qAlpha(pixel) / 255.0;
            if (alpha == 0)
                continue;
            // The pixel as it shows over the background.
            const QColor shown = QColor::fromRgbF(alpha * qRed(pixel) / 255 + (1 - alpha) * background.redF(),
                                                  alpha * qGreen(pixel) / 255 + (1 - alpha) * background.greenF(),
                                                  alpha * qBlue(pixel) / 255 + (1 - alpha) * background.blueF());
            ink += alpha;
            if (contrastRatio(shown, background) >= ratio)
                legible += alpha;
        }
    return ink > 0 ? legible / ink : 0.0;
}

} // namespace rw::test
