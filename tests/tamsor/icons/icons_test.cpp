/*
 * Checks that the icon enumeration, the theme names and the images in the resources agree with
 * each other. The tests walk the values from 0 to iconCount - 1 and look each one up in the light
 * and the dark theme. They also search the resource folders in the other direction, so an image
 * without a catalogue entry is found as well. The last test measures each icon against its theme's
 * background.
 */
#include "icons/icons.h"

#include "support/icon_images.h"
#include "support/qt_application.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <set>

namespace tamsor {
namespace {

class IconsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The application object has to exist before icons are loaded and drawn as pixmaps.
        rw::test::qtApplication();
        registerIconThemes();
    }
    // The theme name is shared by the whole process and some tests end on the dark theme, so each
    // test starts again from the light one.
    void SetUp() override { QIcon::setThemeName(lightIconTheme); }
};

TEST_F(IconsTest, catalogueHoldsOneDistinctNameForEachValue)
{
    // A set drops repeated names, so 186 entries mean that no two values share one.
    std::set<QString> names;
    for (int value = 0; value < iconCount; ++value) {
        const QString name = iconName(static_cast<Icon>(value));
        EXPECT_FALSE(name.isEmpty()) << value;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 186u);
}

TEST_F(IconsTest, valuesMapToTheirThemeNames)
{
    // Pins numbers to names, so an entry inserted in the middle of the enumeration shows up as a
    // shift. 185 is the last value.
    const std::pair<int, const char*> cases[] = {{0, "add-body"},   {32, "rigwright"},          {100, "ostrel-logo"},
                                                 {166, "kestrune"}, {167, "kestrune-symbolic"}, {185, "xyz"}};
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(iconName(static_cast<Icon>(value)), QLatin1String(name));
        const QIcon themed = icon(static_cast<Icon>(value));
        EXPECT_EQ(themed.name(), QLatin1String(name));
        EXPECT_FALSE(themed.isNull()) << name;
    }
    EXPECT_EQ(icon(Icon::Xyz).name(), QLatin1String("xyz"));
}

TEST_F(IconsTest, valuesOutsideTheCatalogueGiveANullIcon)
{
    // 186 is the first number past the catalogue, and -1 covers the lower end.
    for (int value : {186, -1, 1000}) {
        EXPECT_TRUE(icon(static_cast<Icon>(value)).isNull()) << value;
        EXPECT_TRUE(iconName(static_cast<Icon>(value)).isEmpty()) << value;
    }
}

TEST_F(IconsTest, everyCatalogueNameHasAnImageInBothThemes)
{
    for (const QString& theme : {lightIconTheme, darkIconTheme}) {
        QIcon::setThemeName(theme);
        for (int value = 0; value < iconCount; ++value) {
            const QIcon themed = icon(static_cast<Icon>(value));
            // Drawing a pixmap goes further than finding the name, since it needs an image that
            // really renders.
            EXPECT_FALSE(themed.pixmap(16, 16).isNull()) << theme.toStdString() << " " << value;
        }
    }
}

TEST_F(IconsTest, eachThemeHoldsImagesOfExactlyTheCatalogue)
{
    std::set<QString> catalogue;
    for (int value = 0; value < iconCount; ++value)
        catalogue.insert(iconName(static_cast<Icon>(value)));
    for (const QString& theme : {lightIconTheme, darkIconTheme}) {
        std::set<QString> held;
        for (QDirIterator it(QStringLiteral(":/icons/") + theme, {QStringLiteral("*.svg")}, QDir::Files,
                             QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = it.next();
            // completeBaseName removes only the last suffix, so "add-body.svg" becomes "add-body".
            // A stray image is reported here with its path; a missing one shows up in the
            // comparison of the sets below.
            EXPECT_TRUE(catalogue.count(QFileInfo(path).completeBaseName())) << path.toStdString();
            held.insert(QFileInfo(path).completeBaseName());
        }
        EXPECT_EQ(held, catalogue) << theme.toStdString();
    }
}

// Each theme draws on the window colour of its scheme; its icons must stand out from it, as the
// ones over the 3D view and in the tool bars have no frame of their own.
TEST_F(IconsTest, everyIconStandsOutFromItsThemesBackground)
{
    // These colours have to follow the window colours of the two schemes, or the check measures
    // against the wrong background.
    const std::pair<QString, QColor> themes[] = {{lightIconTheme, QColor(0xef, 0xf0, 0xf1)},
                                                 {darkIconTheme, QColor(0x31, 0x36, 0x3b)}};
    for (const auto& [theme, background] : themes) {
        QIcon::setThemeName(theme);
        for (int value = 0; value < iconCount; ++value) {
            const QIcon themed = icon(static_cast<Icon>(value));
            EXPECT_GE(rw::test::legibleInk(themed, background, 2.0), 0.5)
                << theme.toStdString() << " " << iconName(static_cast<Icon>(value)).toStdString();
        }
    }
}

} // namespace
} // namespace tamsor
