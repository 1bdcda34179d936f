/*
 * Checks how component properties, a variant of four kinds, are read from JSON and written back.
 * Small builders make a complete record of each kind, and their serialised form is put into the
 * test texts in place of upper-case markers. The tests cover how the kind is chosen from an
 * object's members, the errors for malformed input, the round trip of ids and of whole records,
 * and the helper that reads exact integers with a fallback.
 */
#include "cell/component_props.h"

#include "model/model_json.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace editor::urdf {
namespace {

namespace json = boost::json;

json::object parseObject(std::string_view text)
{
    return json::parse(text).as_object();
}

// Complete records of each kind, as their writers make them.
tamsor::ToolProps tool()
{
    tamsor::ToolProps props;
    props.name = "torch";
    props.group = "torch_group";
    return props;
}

tamsor::RobotProps robot()
{
    tamsor::RobotProps props;
    props.name = "r1";
    props.manipulatorGroup = "arm";
    // The nested tool makes the robot's round trip cover a list of records as well as plain text
    // members.
    props.tools = {tool()};
    return props;
}

tamsor::WorkStationProps station()
{
    tamsor::WorkStationProps props;
    props.name = "s1";
    props.tcpLink = "table";
    return props;
}

// Replaces every marker with its record. The search is case-sensitive, so in "tool": TOOL the
// lower-case key stays and only the value is exchanged.
std::string withRecords(const std::string& text)
{
    std::string result = text;
    const std::vector<std::pair<const char*, std::string>> records = {
        {"TOOL", json::serialize(tamsor::toolPropsToJson(tool()))},
        {"ROBOT", json::serialize(tamsor::robotPropsToJson(robot()))},
        {"STATION", json::serialize(tamsor::workStationPropsToJson(station()))}};
    for (const auto& [placeholder, record] : records) {
        // Each round searches from the start of the text again, so a marker that occurs twice is
        // replaced twice. The loop ends only if a record doesn't contain its own marker.
        for (std::size_t at; (at = result.find(placeholder)) != std::string::npos;)
            result.replace(at, std::strlen(placeholder), record);
    }
    return result;
}

TEST(ComponentProps, kindIsDecidedByTheFirstKnownMemberInFixedOrder)
{
    struct Case
    {
        std::string object;
        // Position of the expected kind in the variant: 0 for other, 1 for tool, 2 for workstation
        // and 3 for robot.
        std::size_t index;
    };
    // An object with two known members shows the precedence: robot wins over tool though it is
    // written second, and workstation wins over other. "Robot" and "station" aren't known names,
    // so those objects read as the default of kind 0, just like an empty object.
    const std::vector<Case> cases = {
        {"{}", 0},
        {R"({"tool": TOOL, "robot": ROBOT})", 3},
        {R"({"other": {"name": "n", "group": "g", "uuid": "44444444-4444-4444-8444-444444444444"},
             "workstation": STATION})",
         2},
        {R"({"tool": TOOL})", 1},
        {R"({"Robot": ROBOT})", 0},
        {R"({"station": STATION})", 0},
    };
    for (const Case& c : cases) {
        const ComponentProps props = propsFromJson(parseObject(withRecords(c.object)));
        EXPECT_EQ(props.index(), c.index) << c.object;
        // Where no "other" member was given, the result must be the default set. This leaves out
        // the rows of the remaining kinds, whose index isn't 0.
        if (c.index == 0 && c.object.find("other") == std::string::npos) {
            EXPECT_EQ(std::get<OtherProps>(props), OtherProps{}) << c.object;
        }
    }
    // The default id is a fixed value and not a fresh one per object. Otherwise two default sets
    // would differ and the comparison above would fail.
    EXPECT_EQ(tamsor::Uuid(OtherProps{}.uuid), tamsor::parseUuid("a00f36a0-4f9b-4bd3-a72f-513b6dec3a48"));
}

TEST(ComponentProps, malformedSetsFailWithTheLibrarysTexts)
{
    struct Case
    {
        std::string json;
        std::string message;
    };
    // Covers a member of the wrong type, a missing member, an unreadable id, and values that are
    // no object or array where one is needed.
    const std::vector<Case> cases = {
        {R"({"other": 5})", "value is not an object"},
        {R"({"other": {"name": "n", "group": "g"}})", "out of range"},
        {R"({"other": {"name": "n", "group": 3, "uuid": "44444444-4444-4444-8444-444444444444"}})",
         "value is not a string"},
        {R"({"other": {"name": "n", "group": "g", "uuid": "1234"}})", "invalid uuid string"},
        {R"("just text")", "value is not an object"},
        {R"([{"other": {"name": "n", "group": "g", "uuid": "44444444-4444-4444-8444-444444444444"}}, "x"])",
         "value is not an object"},
        {R"({"components": 1})", "value is not an array"},
    };
    for (const Case& c : cases) {
        // Parsed outside the try block, so a typing error in a test text isn't taken for the
        // failure under test.
        const json::value value = json::parse(c.json);
        try {
            // An array is read as a list of sets, an object with "components" through that member,
            // and anything else as a single set.
            if (value.is_array())
                json::value_to<std::vector<ComponentProps>>(value);
            else if (value.is_object() && value.as_object().contains("components"))
                json::value_to<std::vector<ComponentProps>>(value.at("components"));
            else
                json::value_to<ComponentProps>(value);
            ADD_FAILURE() << c.json << " was read";
        } catch (const std::exception& error) {
            // Looks for the expected words within the message, so text that the library adds
            // around them does no harm.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << c.json << ": " << error.what();
        }
    }
}

TEST(ComponentProps, otherSetRoundTripsWithALowerCaseId)
{
    for (const char* id : {"{4444AAAA-4444-4444-8444-44444444BBBB}", "4444AAAA444444448444-44444444BBBB",
                           "4444aaaa-4444-4444-8444-44444444bbbb"}) {
        const json::object object =
            parseObject(std::string(R"({"other": {"name": "n", "group": "g", "uuid": ")") + id + "\"}}");
        // Of the three ids only the second has 33 characters, 32 digits and one dash. The braced
        // form has 38 and the plain one 36, and both are written back in lower case without
        // braces.
        if (std::string(id).size() == 33) {
            // Dashes must be all or none.
            EXPECT_THROW(propsFromJson(object), std::runtime_error);
            continue;
        }
        const ComponentProps props = propsFromJson(object);
        const json::value written = propsToJson(props);
        EXPECT_EQ(json::serialize(written),
                  R"({"other":{"name":"n","group":"g","uuid":"4444aaaa-4444-4444-8444-44444444bbbb"}})");
        EXPECT_EQ(propsFromJson(written.as_object()), props);
    }
}

TEST(ComponentProps, everyKindIsWrittenAsOneMemberNamedByItsTypeAndReadBack)
{
    std::vector<ComponentProps> sets;
    sets.emplace_back(OtherProps{"o", "g", tamsor::parseUuid("44444444-4444-4444-8444-444444444444")});
    sets.emplace_back(tool());
    sets.emplace_back(station());
    sets.emplace_back(robot());
    for (const ComponentProps& props : sets) {
        const json::value written = json::value_from(props);
        ASSERT_TRUE(written.is_object());
        ASSERT_EQ(written.as_object().size(), 1u);
        // The name table must be in the same order as the variant's kinds, as the kind's index
        // picks the expected key.
        EXPECT_EQ(written.as_object().begin()->key(), propsTypeNames[props.index()]);
        EXPECT_EQ(json::value_to<ComponentProps>(written), props);
    }
}

// An unknown name gives -1 here, whereas reading an object with unknown members falls back to kind
// 0. Case and a trailing space count.
TEST(ComponentProps, typeIndexMatchesExactNamesOnly)
{
    const std::vector<std::pair<std::string, int>> cases = {
        {"other", 0},        {"tool", 1},     {"workstation", 2}, {"robot", 3},
        {"Workstation", -1}, {"station", -1}, {"", -1},           {"robot ", -1},
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ(propsTypeIndex(name), index) << name;
}

TEST(ComponentProps, jsonValueOrReadsExactIntegers)
{
    // 2.0 is accepted because it equals an integer, while 2.5 doesn't. 1099511627776 is 2 to the
    // power of 40, too large for a 32-bit int.
    const json::object object = parseObject(R"({"two": 2, "twoD": 2.0, "half": 2.5, "text": "2",
        "big": 1099511627776, "null": null, "negative": -7})");
    // The fallback is for a missing key. A key that is present with null, as in the failures
    // below, throws instead.
    EXPECT_EQ(jsonValueOr(object, "missing", 1), 1);
    EXPECT_EQ(jsonValueOr(object, "two", 1), 2);
    EXPECT_EQ(jsonValueOr(object, "twoD", 1), 2);
    EXPECT_EQ(jsonValueOr(object, "negative", 1), -7);
    const std::vector<std::pair<std::string, std::string>> failures = {
        {"half", "not exact"}, {"big", "not exact"}, {"text", "not a number"}, {"null", "not a number"}};
    for (const auto& [key, message] : failures) {
        try {
            jsonValueOr(object, key, 1);
            ADD_FAILURE() << key;
        } catch (const boost::system::system_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << key << ": " << error.what();
        }
    }
}

} // namespace
} // namespace editor::urdf
