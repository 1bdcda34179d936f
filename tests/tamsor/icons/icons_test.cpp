#include "icons/icons.h"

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
        rw::test::qtApplication();
        registerIconThemes();
    }
    void SetUp() override { QIcon::setThemeName(lightIconTheme); }
};

TEST_F(IconsTest, catalogueHoldsOneDistinctNameForEachValue)
{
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
            EXPECT_FALSE(themed.pixmap(16, 16).isNull()) << theme.toStdString() << " " << value;
        }
    }
}

TEST_F(IconsTest, themesHoldNoImageOutsideTheCatalogue)
{
    std::set<QString> catalogue;
    for (int value = 0; value < iconCount; ++value)
        catalogue.insert(iconName(static_cast<Icon>(value)));
    int images = 0;
    for (QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("*.svg")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        EXPECT_TRUE(catalogue.count(QFileInfo(path).completeBaseName())) << path.toStdString();
        ++images;
    }
    EXPECT_EQ(images, 186);
}

} // namespace
} // namespace tamsor
