/*
 * Tests lightness, 0 to 255, against 128, which itself counts as light.
 */
#include "widgets/colour_scheme.h"

#include <QGuiApplication>
#include <QPalette>

namespace tamsor {

bool isDarkColourScheme()
{
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

} // namespace tamsor
