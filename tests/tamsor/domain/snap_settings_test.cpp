/*
 * Checks the snap settings record and its JSON form. A new record starts from defaults, but
 * reading does not use them: a missing or wrongly typed member becomes false or zero. Writing and
 * reading back must give exactly the same numbers, whatever decimal separator the locale uses.
 */
#include "domain/snap_settings.h"

#include "rm/io/description_test_support.h"

#include <QJsonDocument>
#include <QLocale>
#include <QVariant>

#include <gtest/gtest.h>

#include <limits>

namespace tamsor {
namespace {

QJsonObject parse(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

TEST(SnapSettingsTest, aNewRecordHoldsTheDefaults)
{
    const SnapSettings settings;
    // The default angle is 45 degrees in radians.
    EXPECT_EQ(settings, (SnapSettings{false, 100.0, 0.7853981633974483}));
    EXPECT_STREQ(QMetaType::fromType<SnapSettings>().name(), "tamsor::SnapSettings");
    EXPECT_EQ(QVariant::fromValue(settings).value<SnapSettings>(), settings);
}

TEST(SnapSettingsTest, readsStrictlyWithoutConvertingOrFallingBackToTheDefaults)
{
    // The text "5" is not converted to a number, nor 1 to a boolean, and the default distance of
    // 100 never shows up. Unknown members such as "extra" are ignored.
    const std::pair<const char*, SnapSettings> cases[] = {
        {"{}", {false, 0.0, 0.0}},
        {R"({"enabled": "yes", "distance": "5", "angle": 0.5})", {false, 0.0, 0.5}},
        {R"({"enabled": 1, "distance": true, "angle": null})", {false, 0.0, 0.0}},
        {R"({"enabled": true, "distance": 12.5, "angle": 0.25, "extra": [1]})", {true, 12.5, 0.25}},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(SnapSettings::fromJson(parse(text)), expected) << text;
}

TEST(SnapSettingsTest, writesExactlyTheThreeMembers)
{
    const QJsonObject json = SnapSettings().toJson();
    // QJsonObject returns its keys sorted, hence the alphabetical order.
    EXPECT_EQ(json.keys(), (QStringList{"angle", "distance", "enabled"}));
    EXPECT_EQ(json.value("enabled"), QJsonValue(false));
    EXPECT_EQ(json.value("distance"), QJsonValue(100.0));
    EXPECT_EQ(json.value("angle").toDouble(), 0.7853981633974483);
}

TEST(SnapSettingsTest, anyRecordComesBackEqualAlsoThroughTextUnderACommaLocale)
{
    rm::test::CommaDecimalLocale comma;
    // Keeps the default locale, which setDefault replaces for the whole process, so that it can be
    // put back at the end.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const SnapSettings records[] = {
        {},
        {true, 0.1, 3.141592653589793 / 180},
        {true, 0.0, 0.0},
        {false, -2.5, -1e-300},
        {true, std::numeric_limits<double>::max(), 1.0 / 3.0},
    };
    for (const SnapSettings& record : records) {
        EXPECT_EQ(SnapSettings::fromJson(record.toJson()), record);
        const QByteArray text = QJsonDocument(record.toJson()).toJson(QJsonDocument::Indented);
        // The 0.1 in the second record would appear as "0,1" if the locale leaked into the writer.
        EXPECT_FALSE(text.contains("0,1")) << text.toStdString();
        EXPECT_EQ(SnapSettings::fromJson(QJsonDocument::fromJson(text).object()), record) << text.toStdString();
    }
    QLocale::setDefault(previous);
}

} // namespace
} // namespace tamsor
