/*
 * Checks how the descriptive part of a preset is read, written and wrapped into a package. The
 * first tests pass literal JSON objects to presetMetadataFromJson and look at defaults, errors and
 * the written form. The later ones build a PresetPackage from such metadata, from a service item
 * and from a zip archive, where the same metadata format is expected in the entry preset.json.
 * Failures are compared as text through failureOf, and LogCapture shows which of them also leave a
 * line in the log.
 */
#include "persistence/preset_package.h"

#include "tamsor/support/log_capture.h"
#include "json/json_utils.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <QFile>
#include <QTemporaryDir>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <gtest/gtest.h>

namespace editor {
namespace {

namespace json = boost::json;

// Throws if the text is not an object. The object is returned by value because the parsed value it
// comes from ends with this statement.
json::object parseObject(std::string_view text)
{
    return json::parse(text).as_object();
}

// The upper half of byte 6 holds the version and the top two bits of byte 8 the variant. In
// 0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d these bytes are 4a and 8c: 4a shifted by four gives 4, and
// 8c masked with c0 gives 80, so the id passes.
bool isVersion4(const tamsor::Uuid& id)
{
    return (id.data[6] >> 4) == 4 && (id.data[8] & 0xc0) == 0x80;
}

// What fails and with which text.
std::string failureOf(const std::function<void()>& read)
{
    try {
        read();
    } catch (const std::exception& error) {
        return error.what();
    }
    // Contains none of the expected message fragments, so a read that wrongly succeeds fails the
    // comparison and is readable in the test output.
    return "(no failure)";
}

TEST(PresetMetadata, minimalFileGetsItsDefaults)
{
    // Name, author and version are the members a file cannot do without; the checks below cover
    // what the others become when they are absent.
    const json::object file = parseObject(R"({"name": "Arm", "author": "A", "version": "2"})");
    const PresetMetadata first = presetMetadataFromJson(file);
    EXPECT_EQ(first.name, "Arm");
    EXPECT_EQ(first.author, "A");
    EXPECT_EQ(first.version, "2");
    EXPECT_TRUE(isVersion4(first.uuid));
    EXPECT_EQ(first.description, "");
    EXPECT_EQ(first.manufacturer, "Unknown");
    EXPECT_EQ(first.type, PresetType::Other);
    EXPECT_TRUE(first.tags.empty());
    EXPECT_TRUE(first.jointNames.empty());
    EXPECT_TRUE(first.robotNames.empty());
    EXPECT_TRUE(first.parameters.empty());
    // A file without id gets a new one at every read.
    EXPECT_NE(presetMetadataFromJson(file).uuid, first.uuid);

    // The default manufacturer replaces a missing member only. An empty text that is present is
    // kept.
    const PresetMetadata empty =
        presetMetadataFromJson(parseObject(R"({"name": "Arm", "author": "A", "version": "2", "manufacturer": ""})"));
    EXPECT_EQ(empty.manufacturer, "");
}

TEST(PresetMetadata, typeTextsAreComparedExactly)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("robot")", "3"}, {R"("workstation")", "2"}, {R"("tool")", "1"},
        {R"("Robot")", "0"}, {R"("station")", "0"},     {"3", "value is not a string"},
    };
    for (const auto& [type, expected] : cases) {
        const json::object file = parseObject(R"({"name": "n", "author": "a", "version": "1", "type": )" + type + "}");
        // The type number is thrown as an exception text, so one comparison covers both outcomes.
        // For "robot" the read succeeds and the result is 3; for the number 3 the read itself
        // throws first and its own message arrives. Texts that differ in case or are unknown give
        // 0 and do not fail.
        const std::string result = failureOf(
            [&] { throw std::runtime_error(std::to_string(static_cast<int>(presetMetadataFromJson(file).type))); });
        EXPECT_NE(result.find(expected), std::string::npos) << type << ": " << result;
    }
}

TEST(PresetMetadata, missingOrMistypedMembersFailTheRead)
{
    struct Case
    {
        const char* file;
        const char* message;
        const char* logged;
    };
    // A missing member is named in the log, since the exception only says that something is out of
    // range. A member of the wrong type fails without a log line.
    const std::vector<Case> cases = {
        {R"({"name": "n", "version": "1"})", "out of range", "Missing expected property 'author' in JSON object\n"},
        {R"({"author": "a", "version": "1"})", "out of range", "Missing expected property 'name' in JSON object\n"},
        {R"({"name": "n", "author": "a", "version": 1})", "value is not a string", ""},
        {R"({"name": "n", "author": "a", "version": "1", "uuid": "xyz"})", "invalid uuid string", ""},
        {R"({"name": "n", "author": "a", "version": "1", "tags": "t"})", "value is not an array", ""},
        {R"({"name": "n", "author": "a", "version": "1", "jointNames": []})", "value is not an object", ""},
        {R"({"name": "n", "author": "a", "version": "1", "jointNames": {"j": 1}})", "value is not a string", ""},
        {R"({"name": "n", "author": "a", "version": "1", "parameters": [3]})", "value is not an object", ""},
    };
    for (const Case& c : cases) {
        // Has to exist before the read, during which the line is logged. Each case has its own
        // capture, so its text is compared alone.
        const tamsor::test::LogCapture log;
        const json::object file = parseObject(c.file);
        EXPECT_NE(failureOf([&] { presetMetadataFromJson(file); }).find(c.message), std::string::npos) << c.file;
        EXPECT_EQ(log.text(), c.logged) << c.file;
    }
}

TEST(PresetMetadata, fileRoundTripKeepsMembersInOrderButDropsParameters)
{
    // The members stand in the reverse of the order in which they are written, so the output order
    // cannot come from the input. The id has capitals and braces, which the writer does not
    // reproduce. The joint aliases come out sorted by key, a before b, whereas the tags keep their
    // order.
    const json::object file = parseObject(R"({
        "tags": ["weld", "arm"],
        "parameters": [{"id": "w", "label": "Width", "type": "real", "default": 1.5, "min": 0, "max": 2}],
        "type": "robot",
        "robotNames": {"arm": "R1"},
        "jointNames": {"b": "x", "a": "y"},
        "manufacturer": "Maker",
        "description": "A six-axis arm",
        "version": "1.2",
        "author": "Jörg",
        "name": "Arm",
        "uuid": "{0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D}",
        "ignored": true
    })");
    const PresetMetadata metadata = presetMetadataFromJson(file);
    // The parameters are read here, so their absence from the text below is due to the writer.
    ASSERT_EQ(metadata.parameters.size(), 1u);
    EXPECT_EQ(tamsor::toPrettyJson(presetMetadataToJson(metadata)), R"({
    "uuid" : "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d",
    "name" : "Arm",
    "author" : "Jörg",
    "description" : "A six-axis arm",
    "version" : "1.2",
    "manufacturer" : "Maker",
    "jointNames" : {
        "a" : "y",
        "b" : "x"
    },
    "robotNames" : {
        "arm" : "R1"
    },
    "type" : "robot",
    "tags" : [
        "weld",
        "arm"
    ]
}
)");
    // Written and read again, nothing else changes.
    PresetMetadata again = presetMetadataFromJson(presetMetadataToJson(metadata));
    // Boost.JSON compares objects without regard to member order; the order is covered by the text
    // comparison above.
    EXPECT_EQ(presetMetadataToJson(again), presetMetadataToJson(metadata));
    EXPECT_TRUE(again.parameters.empty());
}

TEST(PresetPackage, parameterValuesStartAtTheDefaultsOfTheirKind)
{
    // The id width occurs twice with the defaults 1 and 2. The later default wins but stays at the
    // place of the first, so the values start with width 2, followed by ratio.
    const json::object file = parseObject(R"({"name": "n", "author": "a", "version": "1", "parameters": [
        {"id": "width", "label": "W", "type": "integer", "default": 1, "min": 0, "max": 9},
        {"id": "ratio", "label": "R", "type": "real", "default": 0.5, "min": 0, "max": 1},
        {"id": "flag", "label": "F", "type": "boolean", "default": true},
        {"id": "label", "label": "L", "type": "string", "default": "x"},
        {"id": "width", "label": "W2", "type": "integer", "default": 2, "min": 0, "max": 9}
    ]})");
    const PresetPackage package("lib", presetMetadataFromJson(file));
    EXPECT_EQ(json::serialize(package.parameterValues), R"({"width":2,"ratio":5E-1,"flag":true,"label":"x"})");
    // The default's number kind is kept: 0.5 stays a double, which the serialised text shows as
    // 5E-1.
    EXPECT_TRUE(package.parameterValues.at("ratio").is_double());
    EXPECT_FALSE(package.remote);
    EXPECT_FALSE(package.localPath);
}

TEST(PresetPackage, serviceItemsNeedAllFourMembers)
{
    const char* metadata = R"({"name": "n", "author": "a", "version": "1"})";
    const PresetPackage package = PresetPackage::fromJson(
        json::parse(std::string(R"({"package": "p1", "download": "http://h/p1.kxpreset", "preview": "http://h/p1.png",
            "metadata": )")
                    + metadata + "}"));
    EXPECT_EQ(package.name, "p1");
    ASSERT_TRUE(package.remote);
    // The pair holds the download address first and the preview address second.
    EXPECT_EQ(package.remote->first, "http://h/p1.kxpreset");
    EXPECT_EQ(package.remote->second, "http://h/p1.png");

    const tamsor::test::LogCapture log;
    const json::value noPreview =
        json::parse(std::string(R"({"package": "p1", "download": "d", "metadata": )") + metadata + "}");
    EXPECT_EQ(failureOf([&] { PresetPackage::fromJson(noPreview); }), "out of range");
    EXPECT_EQ(log.text(), "Missing expected property 'preview' in JSON object\n");
    // Package, download and preview are missing here too, yet the error is about the metadata, so
    // that member is read before the others.
    EXPECT_NE(
        failureOf([&] { PresetPackage::fromJson(json::parse(R"({"metadata": 3})")); }).find("value is not an object"),
        std::string::npos);
}

// Gives each test a temporary directory and a helper that writes real zip files into it, so the
// packages are read through the file system as in normal use.
class PresetArchive : public ::testing::Test
{
protected:
    // Returns the full path of the new archive. The checks are EXPECT and not ASSERT because the
    // fatal kind can only be used in functions returning void.
    QString zip(const QString& name, const std::map<QString, QByteArray>& entries)
    {
        const QString path = dir.filePath(name);
        QuaZip archive(path);
        EXPECT_TRUE(archive.open(QuaZip::mdCreate));
        for (const auto& [entry, bytes] : entries) {
            QuaZipFile file(&archive);
            EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(entry)));
            file.write(bytes);
            // A zip archive is written one entry at a time, so this entry must be closed before
            // the next one is opened.
            file.close();
        }
        // Closing writes the zip directory at the end of the file; readers find the entries
        // through it.
        archive.close();
        return path;
    }

    // Removes its files when the fixture is destroyed. GoogleTest creates a new fixture for each
    // test, so archive names cannot clash between tests.
    QTemporaryDir dir;
};

TEST_F(PresetArchive, metadataIsReadFromTheArchiveEntry)
{
    const QString path = zip("arm.kxpreset", {{"preset.json", R"({"name": "Arm", "author": "a", "version": "1",
        "type": "tool", "uuid": "0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d"})"},
                                              {"model.urdf", "<robot/>"}});
    // The package name comes from the caller and is independent of the name in the metadata:
    // imported here, Arm there.
    const PresetPackage package = PresetPackage::fromArchive("imported", path.toStdString());
    EXPECT_EQ(package.name, "imported");
    EXPECT_EQ(package.metadata.name, "Arm");
    EXPECT_EQ(package.metadata.type, PresetType::Tool);
    EXPECT_EQ(package.localPath, path.toStdString());
}

TEST_F(PresetArchive, unreadableArchivesFailWithOneMessage)
{
    QFile text(dir.filePath("text.kxpreset"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a zip");
    text.close();
    // Three causes share one error: a proper archive without preset.json, a file that is no
    // archive, and a path where nothing exists.
    const std::vector<QString> paths = {zip("empty.kxpreset", {{"model.urdf", "<robot/>"}}), text.fileName(),
                                        dir.filePath("missing.kxpreset")};
    for (const QString& path : paths) {
        // The inner handler checks the message and rethrows, so that EXPECT_THROW can still check
        // the type.
        EXPECT_THROW(
            {
                try {
                    PresetPackage::fromArchive("p", path.toStdString());
                } catch (const PackageNotExistsException& error) {
                    EXPECT_STREQ(error.what(), "Could not open preset metadata");
                    throw;
                }
            },
            PackageNotExistsException)
            << path.toStdString();
    }
    // Once the entry can be opened, bad contents are reported by their own error and not by the
    // message above.
    const std::string array = zip("array.kxpreset", {{"preset.json", "[1, 2]"}}).toStdString();
    EXPECT_NE(failureOf([&] { PresetPackage::fromArchive("p", array); }).find("value is not an object"),
              std::string::npos);
    const std::string broken = zip("broken.kxpreset", {{"preset.json", "{\"name\": "}}).toStdString();
    // Named with the file and its problem, never with the JSON library's own source location.
    EXPECT_EQ(failureOf([&] { PresetPackage::fromArchive("p", broken); }),
              broken + " (preset.json), line 1: incomplete JSON");
}

} // namespace
} // namespace editor
