/*
 * Pins down the editor's constant tables and lookups by comparing them with literal values, so a
 * changed row, key or MIME string shows up here. The resource test also depends on object
 * lifetime.
 */
#include "constants/editor_resources.h"
#include "constants/generator_keys.h"
#include "constants/hull_presets.h"
#include "constants/mime_types.h"

#include <QFile>
#include <QImage>
#include <QMimeData>

#include <gtest/gtest.h>

namespace editor {
namespace {

TEST(EditorTablesTest, presetDragCarriesTheIdentifierBytes)
{
    QMimeData data;
    data.setData(presetMimeType, QStringLiteral("abc").toUtf8());
    EXPECT_EQ(presetMimeType, QLatin1String("application/x-library-kxpreset"));
    // Reading back through the literal, not the constant, ties the stored bytes to the exact MIME
    // string.
    EXPECT_EQ(data.data(QStringLiteral("application/x-library-kxpreset")), QByteArray("abc", 3));
}

TEST(EditorTablesTest, hullPresetsHoldTheirRows)
{
    // The loop below indexes `names` by the table's size, so a table longer than five rows must
    // stop the test here.
    ASSERT_EQ(hullPresets.size(), 5u);
    const char* names[] = {"Coarse", "Approximate", "Accurate", "Fine", "Custom"};
    for (std::size_t row = 0; row < hullPresets.size(); ++row)
        EXPECT_STREQ(hullPresets[row].name, names[row]);
    const HullPreset& fine = hullPresets[3];
    EXPECT_EQ(fine.detail, 0.1);
    EXPECT_EQ(fine.errorAllowed, 0.0);
    // Going through the constant checks that it points at the row with these values.
    const HullPreset& custom = hullPresets[customHullPresetRow];
    EXPECT_EQ(custom.maxHulls, 64u);
    EXPECT_EQ(custom.detail, 5.0);
    EXPECT_EQ(custom.errorAllowed, 4.0);
    EXPECT_EQ(custom.maxVertices, 128u);
    EXPECT_EQ(hullPresets[0].maxHulls, 2u);
    EXPECT_EQ(hullPresets[0].detail, 250.0);
}

TEST(EditorTablesTest, generatorKeysAreCheckedExactlyWithTheClosestSuggestion)
{
    using Unknown = std::vector<UnknownGeneratorKey>;
    // A difference in case alone makes a key unknown; the correctly spelled key is suggested.
    EXPECT_EQ(unknownGeneratorKeys("abb", {QStringLiteral("ExtaxOrder")}),
              (Unknown{{QStringLiteral("ExtaxOrder"), QStringLiteral("extaxOrder")}}));
    EXPECT_TRUE(unknownGeneratorKeys("otc", {QStringLiteral("model"), QStringLiteral("userProgram")}).empty());
    // No key is reported for this generator, even an arbitrary one.
    EXPECT_TRUE(unknownGeneratorKeys("kawasaki", {QStringLiteral("anything")}).empty());
    EXPECT_TRUE(unknownGeneratorKeys("fanuc", {QStringLiteral("tool")}).empty());
    const Unknown kuka = unknownGeneratorKeys("kuka", {QStringLiteral("station")});
    ASSERT_EQ(kuka.size(), 1u);
    EXPECT_EQ(kuka[0].name, QLatin1String("station"));
    // "tose" is two edits from both "base" and "tool": the earlier key wins the tie.
    const Unknown tie = unknownGeneratorKeys("kuka", {QStringLiteral("tose")});
    ASSERT_EQ(tie.size(), 1u);
    EXPECT_EQ(tie[0].suggestion, QLatin1String("base"));
    // Only the unknown key comes back: "tool" is accepted, and "jointPulse" is one letter short of
    // its suggestion.
    EXPECT_EQ(unknownGeneratorKeys("yaskawa", {QStringLiteral("jointPulse"), QStringLiteral("tool")}),
              (Unknown{{QStringLiteral("jointPulse"), QStringLiteral("jointPulses")}}));
}

TEST(EditorTablesTest, resourceBundleIsThereWhileRegistered)
{
    // The object must be a named local: it has to live until the file has been read.
    const EditorResources resources;
    QFile diagram(QStringLiteral(":/diagrams/6-dof.png"));
    ASSERT_TRUE(diagram.open(QIODevice::ReadOnly));
    // `fromData` gives a null image when decoding fails, so this checks the content and not just
    // that the path opens.
    EXPECT_FALSE(QImage::fromData(diagram.readAll()).isNull());
}

} // namespace
} // namespace editor
