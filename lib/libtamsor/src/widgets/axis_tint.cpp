/*
 * Builds the tint in HSL: hue from the axis, lightness from the spin-box base.
 */
#include "widgets/axis_tint.h"

#include <QApplication>

#include <algorithm>

namespace tamsor {

QPalette axisTintedPalette(QPalette palette, int axis)
{
    const QColor base = QApplication::palette("QDoubleSpinBox").color(QPalette::Base);
    // Hue vanishes at lightness 0 or 1; a white base therefore yields 0.9.
    const float lightness = std::clamp(base.lightnessF(), 0.15f, 0.9f);
    const Qt::GlobalColor axes[] = {Qt::red, Qt::green, Qt::blue};
    const QColor tint = QColor::fromHslF(QColor(axes[std::clamp(axis, 0, 2)]).hslHueF(), 0.45f, lightness, 1.0f);
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(tint));
    return palette;
}

} // namespace tamsor
