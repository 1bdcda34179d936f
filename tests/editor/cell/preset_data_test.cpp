/*
 * Checks how the component list of a preset is read from JSON and written back. Reading first
 * looks at the version: a number from 2 up leads to the components array, version 1 or none makes
 * the object itself the single component, and a text gives no components. Writing produces version
 * 2 with the array behind it, and the last two tests feed that output back into the reader.
 */
#include "cell/preset_data.h"

#include "model/model_json.h"
#include "rm/io/description_test_support.h"
#include "json/json_utils.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

namespace editor {
namespace {

namespace json = boost::json;

// A listed component is an object whose single member names the kind and holds the fields.
const std::string otherComponent =
    R"({"other": {"name": "n", "group": "g", "uuid": "44444444-4444-4444-8444-444444444444"}})";

// Uses the program's own tool writer, so the test need not spell out the tool's fields. The result
// serves both as a list entry and as a whole file without a version.
std::string toolComponent()
{
    tamsor::ToolProps tool;
    tool.name = "torch";
    return R"({"tool": )" + json::serialize(tamsor::toolPropsToJson(tool)) + "}";
}

TEST(PresetData, versionDecidesHowComponentsAreListed)
{
    struct Case
    {
        std::string file;
        std::vector<std::size_t> kinds; // indices of the components read
    };
    // The numbers are variant indices: 0 is the other-component and 1 the tool. 2.0 counts as 2,
    // and an empty entry becomes the default other-component instead of failing.
    const std::vector<Case> cases = {
        {R"({"version": 2, "components": []})", {}},
        {R"({"version": "1.0.0", "components": [)" + otherComponent + "]}", {}},
        {toolComponent(), {1}},
        {R"({"version": 1, "components": [)" + otherComponent + "]}", {0}},
        {R"({"version": 2.0, "components": [)" + otherComponent + ", " + toolComponent() + "]}", {0, 1}},
        {R"({"version": 3, "components": [{}]})", {0}},
    };
    for (const Case& c : cases) {
        const PresetData data = presetDataFromJson(json::parse(c.file).as_object());
        std::vector<std::size_t> kinds;
        for (const ComponentProps& props : data.components)
            kinds.push_back(props.index());
        EXPECT_EQ(kinds, c.kinds) << c.file;
    }
    // Version 1 reads the object itself: without a kind member that is the default other-component.
    const PresetData legacy =
        presetDataFromJson(json::parse(R"({"version": 1, "components": [)" + otherComponent + "]}").as_object());
    EXPECT_EQ(std::get<OtherProps>(legacy.components.at(0)), OtherProps{});
}

TEST(PresetData, malformedContentsFailWhole)
{
    // One bad entry fails the whole read, even after a good one, so callers get no partial list. A
    // boolean version is an error although a text version is accepted.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"version": 2})", "out of range"},
        {R"({"version": 2, "components": {}})", "value is not an array"},
        {R"({"version": 2, "components": [)" + otherComponent + R"(, "x"]})", "value is not an object"},
        {R"({"version": 2.5, "components": []})", "not exact"},
        {R"({"version": true, "components": []})", "not a number"},
        {R"({"version": 2, "components": [{"other": {"name": "n", "group": "g"}}]})", "out of range"},
    };
    for (const auto& [file, message] : cases) {
        try {
            presetDataFromJson(json::parse(file).as_object());
            // Reached only if the read did not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << file << " was read";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << file << ": " << error.what();
        }
    }
}

TEST(PresetData, writtenContentsListComponentsAfterTheVersion)
{
    PresetData data;
    data.components.emplace_back(OtherProps{"n", "g", tamsor::parseUuid("44444444-4444-4444-8444-444444444444")});
    tamsor::RobotProps robot;
    robot.name = "r";
    robot.manipulatorGroup = "arm";
    data.components.emplace_back(robot);
    const json::object written = presetDataToJson(data);
    ASSERT_EQ(written.size(), 2u);
    // A JSON object keeps its insertion order, so the first member shows that the version was
    // written first.
    EXPECT_EQ(written.begin()->key(), "version");
    EXPECT_EQ(written.at("version"), 2);
    const json::array& components = written.at("components").as_array();
    ASSERT_EQ(components.size(), 2u);
    EXPECT_EQ(json::serialize(components[0]),
              R"({"other":{"name":"n","group":"g","uuid":"44444444-4444-4444-8444-444444444444"}})");
    EXPECT_TRUE(components[1].as_object().contains("robot"));
    EXPECT_EQ(presetDataFromJson(written).components, data.components);
}

TEST(PresetData, printedContentsReadBackAlikeUnderACommaDecimalLocale)
{
    // Under this locale, C number formatting prints 0,25, which is not a JSON number. Both
    // printing and parsing have to ignore the locale.
    rm::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    PresetData data;
    tamsor::WorkStationProps station;
    station.name = "s";
    station.tcpLink = "table";
    // Both numbers are exact in binary, so the values read back can be compared for equality.
    station.discretePositionerJoints["j"] = {0.25, -1.5};
    data.components.emplace_back(station);
    const std::string text = tamsor::toPrettyJson(presetDataToJson(data));
    EXPECT_NE(text.find("0.25"), std::string::npos) << text;
    EXPECT_EQ(presetDataFromJson(json::parse(text).as_object()).components, data.components);
}

} // namespace
} // namespace editor
