/*
 * Checks the conversions between a cell's properties, its preview picture and preset contents. The
 * picture test sends images through toPreviewImage and back, while the rename tests push one pair
 * of old and new text through plain JSON, then cell properties, then preset data, and compare what
 * changed with what stayed. The builders cellProperties and namedPreset repeat the same text in
 * several places, so a spot that was missed or wrongly touched shows up. The remaining tests go
 * both ways between presets and cells. Each test builds its own data, so their order does not
 * matter.
 */
#include "tree_builders.h"

#include "cell/group.h"
#include "cell/model_conversions.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QImage>

namespace editor::urdf {
namespace {

namespace json = boost::json;

using testing::isVersion4;

TEST(ModelConversions, previewHoldsPixelsInScanLineOrderWhateverTheImageFormat)
{
    // The formats differ in memory: an RGB888 line of three pixels has 9 colour bytes but QImage
    // pads it to 12, and ARGB32 orders its channels differently from RGBA8888. A plain copy of the
    // image memory would therefore fail for some of them.
    for (const QImage::Format format : {QImage::Format_ARGB32, QImage::Format_RGB888, QImage::Format_RGBA8888}) {
        QImage image(3, 2, format);
        for (int y = 0; y < 2; ++y) {
            // Red depends only on x and green only on y, so swapped axes or channels give wrong
            // numbers: pixel (2, 1) holds 21, 22, 3, 255. The alpha is opaque because RGB888
            // cannot store another one.
            for (int x = 0; x < 3; ++x)
                image.setPixelColor(x, y, QColor(10 * x + 1, 20 * y + 2, 3, 255));
        }
        const PreviewImage preview = toPreviewImage(image);
        // Rows count the image width and columns its height, the reverse of the usual picture
        // matrix. With the first index running fastest in memory, this puts the pixels of one scan
        // line next to each other.
        ASSERT_EQ(preview.rows(), 3);
        ASSERT_EQ(preview.cols(), 2);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(preview.data());
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                // Four bytes per pixel and three pixels per line: pixel (2, 1) starts at 4 * (1 *
                // 3 + 2) = 20 and fills the last four of the 24 bytes.
                const std::uint8_t* pixel = bytes + 4 * (y * 3 + x);
                EXPECT_EQ(pixel[0], 10 * x + 1);
                EXPECT_EQ(pixel[1], 20 * y + 2);
                EXPECT_EQ(pixel[2], 3);
                EXPECT_EQ(pixel[3], 255);
                // Entry (x, y) is pixel x of scan line y.
                EXPECT_EQ(preview(x, y), *reinterpret_cast<const std::uint32_t*>(pixel));
            }
        }
        // The way back yields RGBA8888 whatever the source was, and QImage treats images of
        // different formats as unequal, so the original is converted before the comparison.
        EXPECT_EQ(previewToImage(preview), image.convertToFormat(QImage::Format_RGBA8888));
    }
    // A null image is no error; it gives an empty preview, which is how a missing picture is
    // represented.
    EXPECT_EQ(toPreviewImage(QImage()).size(), 0);
}

TEST(ModelConversions, stringsAreReplacedInValuesButNeverInKeys)
{
    // The text g1 occurs as key and as value at two depths. Only whole strings match, so g10
    // stays, and the number and null pass through untouched.
    json::value value = json::parse(R"({"g1": ["g1", {"g1": "g1"}, 1, "g10", null], "x": "g1"})");
    replaceJsonString(value, "g1", "g2");
    EXPECT_EQ(json::serialize(value), R"({"g1":["g2",{"g1":"g2"},1,"g10",null],"x":"g2"})");
}

// Puts g1 into a robot's name and group, into alias keys and an alias value, and into an unknown
// member, so one rename can be checked against every one of these places.
tamsor::ModelProperties cellProperties()
{
    tamsor::ModelProperties properties;
    properties.uuid = tamsor::parseUuid("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
    properties.name = "cell";
    properties.version = "1.0.0";
    tamsor::RobotProps robot;
    robot.uuid = tamsor::parseUuid("22222222-2222-4222-8222-222222222222");
    robot.name = "g1";
    robot.manipulatorGroup = "g1";
    robot.flangeLink = "flange";
    properties.robots = {robot};
    properties.jointNames = {{"g1", "g1"}, {"j2", "A2"}};
    properties.robotNames = {{"g1", "Robot"}};
    // Not one of the named fields, so a rename that only walked those would miss it.
    properties.unknownMembers["note"] = "g1";
    return properties;
}

TEST(ModelConversions, renamingRewritesEveryValueButNoAliasKey)
{
    tamsor::ModelProperties properties = cellProperties();
    renameInProperties(properties, "g1", "g2");
    EXPECT_EQ(properties.robots[0].name, "g2");
    EXPECT_EQ(properties.robots[0].manipulatorGroup, "g2");
    EXPECT_EQ(properties.robots[0].flangeLink, "flange");
    // Only the value side moves: the pair g1, g1 becomes g1, g2. Whoever renames a joint or group
    // must move the alias key separately.
    EXPECT_EQ(properties.jointNames, (std::map<std::string, std::string>{{"g1", "g2"}, {"j2", "A2"}}));
    EXPECT_EQ(properties.robotNames, (std::map<std::string, std::string>{{"g1", "Robot"}}));
    EXPECT_EQ(properties.unknownMembers.at("note"), "g2");

    // Removal leaves empty texts.
    renameInProperties(properties, "flange", "");
    EXPECT_EQ(properties.robots[0].flangeLink, "");
}

TEST(ModelConversions, renamingNothingKeepsTheCellButHoldsItInTheCurrentLayout)
{
    tamsor::ModelProperties properties = cellProperties();
    const tamsor::ModelProperties before = properties;
    renameInProperties(properties, "absent", "x");
    EXPECT_EQ(properties, before);

    // Even without a match the properties are brought to format 2, so a rename that finds nothing
    // may still change an older cell.
    properties.format = 1;
    renameInProperties(properties, "absent", "x");
    EXPECT_EQ(properties.format, 2);
}

TEST(ModelConversions, aFailedRenameLeavesThePropertiesUnchanged)
{
    tamsor::ModelProperties properties = cellProperties();
    const tamsor::ModelProperties before = properties;
    // Ids take part in the rename as text. Replacing this robot's id gives a text that cannot be
    // read as an id, so the call throws, and the caller's object must not be half changed by then.
    EXPECT_THROW(renameInProperties(properties, "22222222-2222-4222-8222-222222222222", "not an id"),
                 std::runtime_error);
    EXPECT_EQ(properties, before);
}

TEST(ModelConversions, presetOpenedAsACellBindsItsComponentsWithoutCarrier)
{
    PresetData preset;
    preset.metadata.uuid = tamsor::parseUuid("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
    preset.metadata.name = "Arm";
    preset.metadata.author = "A";
    preset.metadata.description = "D";
    preset.metadata.version = "3";
    preset.metadata.jointNames = {{"j1", "A1"}};
    tamsor::ToolProps tool;
    tool.name = "T";
    tamsor::RobotProps robot;
    robot.name = "R";
    robot.positionerGroup = "rail";
    // Three components become two robot entries. The loose tool gets an entry with an empty name
    // that carries it, the robot is taken over as it is, and the other component adds none. The
    // entries follow the component order.
    preset.components = {tool, robot, OtherProps{}};

    const tamsor::ModelProperties properties = modelPropertiesFromPreset(preset);
    EXPECT_EQ(properties.name, "Arm");
    EXPECT_EQ(properties.author, "A");
    EXPECT_EQ(properties.description, "D");
    EXPECT_EQ(properties.version, "3");
    EXPECT_EQ(properties.format, 2);
    // The opened cell is a new document and draws its own id, so it cannot be mistaken for the
    // preset it came from.
    EXPECT_NE(properties.uuid, preset.metadata.uuid);
    EXPECT_TRUE(isVersion4(properties.uuid));
    EXPECT_EQ(properties.jointNames, preset.metadata.jointNames);
    ASSERT_EQ(properties.robots.size(), 2u);
    EXPECT_EQ(properties.robots[0].name, "");
    EXPECT_EQ(properties.robots[0].tools, std::vector<tamsor::ToolProps>{tool});
    EXPECT_EQ(properties.robots[1].name, "R");
    EXPECT_EQ(properties.robots[1].positionerGroup, "rail");
}

TEST(ModelConversions, presetOfAGroupCarriesOnlyItsOwnAliases)
{
    testing::SmallArm arm;
    Group* group = testing::add<Group>(&arm.world, "arm");
    group->setElements({arm.j1, arm.j2});
    tamsor::ModelProperties properties = cellProperties();
    properties.author = "Author";
    properties.version = "7";
    // The group holds j1 and j2. The alias for j3 must be dropped because that joint is outside
    // the group, and j2 gets no entry because it has no alias.
    properties.jointNames = {{"j1", "A1"}, {"j3", "A3"}};
    properties.robotNames = {{"arm", "Robot"}, {"other", "O"}};

    const PresetData first = presetDataForGroup(properties, *group);
    EXPECT_EQ(first.metadata.jointNames, (std::map<std::string, std::string>{{"j1", "A1"}}));
    EXPECT_EQ(first.metadata.robotNames, (std::map<std::string, std::string>{{"arm", "Robot"}}));
    EXPECT_EQ(first.metadata.author, "Author");
    EXPECT_EQ(first.metadata.version, "7");
    EXPECT_TRUE(first.metadata.name.empty());
    ASSERT_EQ(first.components.size(), 1u);
    // The only robot record belongs to group g1, not arm, and the group comes out as a component
    // of the other kind.
    EXPECT_EQ(std::get<OtherProps>(first.components[0]).group, "arm");
    EXPECT_TRUE(isVersion4(first.metadata.uuid));
    // Each call draws a new id, also through the variant that takes just the group name.
    EXPECT_NE(presetDataFor(properties, "arm").metadata.uuid, first.metadata.uuid);
}

PresetData namedPreset()
{
    PresetData preset;
    preset.metadata.uuid = tamsor::parseUuid("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
    preset.metadata.name = "old";
    preset.metadata.author = "a";
    preset.metadata.version = "1";
    preset.metadata.jointNames = {{"old", "old"}};
    // The metadata writer leaves parameters out, so a rename that writes and rereads the metadata
    // has to carry them over by itself.
    preset.metadata.parameters.resize(1);
    preset.metadata.parameters[0].id = "width";
    preset.components = {OtherProps{"old", "old", tamsor::parseUuid("44444444-4444-4444-8444-444444444444")}};
    return preset;
}

TEST(ModelConversions, renamingInAPresetReachesMetadataAndComponents)
{
    PresetData preset = namedPreset();
    renameInPresetData(preset, "old", "new");
    EXPECT_EQ(preset.metadata.name, "new");
    EXPECT_EQ(preset.metadata.jointNames, (std::map<std::string, std::string>{{"old", "new"}}));
    EXPECT_EQ(std::get<OtherProps>(preset.components[0]),
              (OtherProps{"new", "new", tamsor::parseUuid("44444444-4444-4444-8444-444444444444")}));
    // The parameters never pass through the writer and stay as they were.
    ASSERT_EQ(preset.metadata.parameters.size(), 1u);
    EXPECT_EQ(preset.metadata.parameters[0].id, "width");
}

TEST(ModelConversions, aPresetRenameThatBreaksEitherDocumentChangesNothing)
{
    // The component id text is renamed into something that is no id: the
    // contents fail to read after the metadata read fine.
    PresetData preset = namedPreset();
    // The description repeats the component's id, so the metadata alone could be renamed without
    // error. Finding it unchanged proves that neither half is stored before both have been read.
    preset.metadata.description = "44444444-4444-4444-8444-444444444444";
    EXPECT_THROW(renameInPresetData(preset, "44444444-4444-4444-8444-444444444444", "x"), std::runtime_error);
    EXPECT_EQ(preset.metadata.description, "44444444-4444-4444-8444-444444444444");
    EXPECT_EQ(std::get<OtherProps>(preset.components[0]).uuid,
              tamsor::parseUuid("44444444-4444-4444-8444-444444444444"));
}

} // namespace
} // namespace editor::urdf
