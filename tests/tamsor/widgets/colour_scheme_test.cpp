/*
 * Checks that the dark scheme answer follows the application palette at the moment of the call,
 * with the switch lying exactly between grey 127 and grey 128.
 */
#include "widgets/colour_scheme.h"

#include "tamsor/widgets/widget_test_support.h"

#include <gtest/gtest.h>

namespace tamsor {
namespace {

TEST(ColourSchemeTest, followsTheLightnessOfTheApplicationWindowColour)
{
    rw::test::qtApplication();
    EXPECT_FALSE(isDarkColourScheme());
    {
        test::DarkPalette dark;
        EXPECT_TRUE(isDarkColourScheme());
    }
    EXPECT_FALSE(isDarkColourScheme());

    const QPalette previous = QApplication::palette();
    // Lightness 127 is dark, 128 light.
    QApplication::setPalette(QPalette(QColor(127, 127, 127)));
    EXPECT_TRUE(isDarkColourScheme());
    QApplication::setPalette(QPalette(QColor(128, 128, 128)));
    EXPECT_FALSE(isDarkColourScheme());
    // The palette is shared by the whole process, so without this later tests would start with
    // grey 128.
    QApplication::setPalette(previous);
}

} // namespace
} // namespace tamsor
