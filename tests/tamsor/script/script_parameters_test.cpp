/*
 * Checks how JSON text is read into a Parameter and how a Value is written back as text. The
 * reading tests pass raw JSON through readParameter, which parses and converts in one go, and then
 * look into the variant that holds the kind-specific members. Failing input goes through
 * failureOf, which turns the exception into a string so that a table can pair each bad text with
 * the error it must give. The list test converts a whole array at once, and the last test streams
 * values directly, without any JSON.
 */
#include "script/script_parameters.h"

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/system/system_error.hpp>

#include <gtest/gtest.h>

#include <sstream>

namespace tamsor::jsp {
namespace {

// Malformed text throws from the parse and a bad member throws from the conversion, so callers see
// either failure as an exception.
Parameter readParameter(std::string_view json)
{
    return boost::json::value_to<Parameter>(boost::json::parse(json));
}

// The error of a read that must fail; a missing member is the library's
// out-of-range error, reported here as "out of range".
std::string failureOf(std::string_view json)
{
    try {
        readParameter(json);
    } catch (const boost::system::system_error& e) {
        return e.code().message();
    } catch (const std::out_of_range&) {
        return "out of range";
    }
    // An empty result means the read succeeded. The table below expects a non-empty text in each
    // row, so an unexpected success shows up as a mismatch.
    return {};
}

TEST(ScriptParametersTest, readsEachKindWithItsMembers)
{
    // The default is written 2.0 but is accepted for an integer because it has no fraction. The
    // choice carries a member named "extra", which is ignored rather than refused.
    const Parameter integer = readParameter(R"({"id":"n","label":"Count","type":"integer","default":2.0,"min":1,
        "max":5,"choices":[{"value":3,"label":"three","extra":1}]})");
    EXPECT_EQ(integer.id, "n");
    EXPECT_EQ(integer.label, "Count");
    // std::get throws if the variant holds another kind, so a wrongly chosen kind fails the test
    // here and not in the checks below.
    const auto& i = std::get<IntegerParameter>(integer.kind);
    EXPECT_EQ(i.defaultValue, 2);
    EXPECT_EQ(i.min, 1);
    EXPECT_EQ(i.max, 5);
    ASSERT_EQ(i.choices.size(), 1u);
    EXPECT_EQ(i.choices[0].label, "three");
    EXPECT_EQ(i.choices[0].value, 3);

    // Held by value: the Parameter is a temporary, and a reference into its kind would dangle
    // after this statement.
    const auto real = std::get<RealParameter>(
        readParameter(R"({"id":"r","label":"R","type":"real","default":0.5,"min":3,"max":1})").kind);
    EXPECT_EQ(real.defaultValue, 0.5);
    EXPECT_EQ(real.min, 3.0); // a minimum above the maximum is read unchanged
    EXPECT_EQ(real.max, 1.0);

    const auto boolean = std::get<BooleanParameter>(
        readParameter(R"({"id":"b","label":"B","type":"boolean","default":true,"choices":[]})").kind);
    EXPECT_TRUE(boolean.defaultValue);
    EXPECT_TRUE(boolean.choices.empty());

    // A string has no range. The "min" and "max" given here are not numbers and would make an
    // integer or real fail, yet the read succeeds.
    const auto text = std::get<StringParameter>(
        readParameter(R"({"id":"s","label":"S","type":"string","default":"x","min":"a","max":[]})").kind);
    EXPECT_EQ(text.defaultValue, "x");
    // "multiLine" may be missing and then counts as false.
    EXPECT_FALSE(text.multiLine);
    EXPECT_TRUE(std::get<StringParameter>(
                    readParameter(R"({"id":"s","label":"S","type":"string","default":"","multiLine":true})").kind)
                    .multiLine);
}

TEST(ScriptParametersTest, anUnknownTypeGivesAnIntegerOfZerosWithoutReadingItsMembers)
{
    // The name is matched with its case, so "Integer" is unknown, and a type that is not even a
    // string, such as 5, is no error either.
    for (const char* type : {R"("Integer")", "5", R"("float")"}) {
        // The default "bad" would raise a not-a-number error if it were read as an integer, so a
        // read that succeeds shows that the members were skipped.
        const std::string json = std::string(R"({"id":"a","label":"b","type":)") + type
                                 + R"(,"default":"bad","min":7,"max":9,"choices":[{"value":1,"label":"x"}]})";
        const Parameter parameter = readParameter(json);
        const auto& kind = std::get<IntegerParameter>(parameter.kind);
        EXPECT_EQ(kind.defaultValue, 0) << type;
        EXPECT_EQ(kind.min, 0) << type;
        EXPECT_EQ(kind.max, 0) << type;
        EXPECT_TRUE(kind.choices.empty()) << type;
        EXPECT_EQ(parameter.id, "a");
    }
}

TEST(ScriptParametersTest, failsWithTheJsonLibrarysErrorOfTheFirstBadMember)
{
    using boost::json::error;
    const std::string outOfRange = "out of range";
    // Each row isolates one fault. Two different ones share not_exact: 2.5 has a fraction, and
    // 3000000000 is above 2147483647, the largest 32-bit signed value.
    const struct
    {
        const char* json;
        std::string expected;
    } cases[] = {
        {R"([1])", boost::json::make_error_code(error::not_object).message()},
        {R"({"label":"l"})", outOfRange}, // no "type", although "id" is missing too
        {R"({"type":"integer","label":"l","default":1,"min":0,"max":1})", outOfRange},
        {R"({"id":"i","label":"l","type":"integer","default":2.5,"min":0,"max":1})",
         boost::json::make_error_code(error::not_exact).message()},
        {R"({"id":"i","label":"l","type":"integer","default":3000000000,"min":0,"max":1})",
         boost::json::make_error_code(error::not_exact).message()},
        {R"({"id":"i","label":"l","type":"integer","default":"2","min":0,"max":1})",
         boost::json::make_error_code(error::not_number).message()},
        {R"({"id":"i","label":"l","type":"integer","default":2,"max":1})", outOfRange},
        {R"({"id":"r","label":"l","type":"real","default":true,"min":0,"max":1})",
         boost::json::make_error_code(error::not_number).message()},
        {R"({"id":"b","label":"l","type":"boolean","default":1})",
         boost::json::make_error_code(error::not_bool).message()},
        {R"({"id":"s","label":"l","type":"string","default":3})",
         boost::json::make_error_code(error::not_string).message()},
        {R"({"id":"s","label":"l","type":"string","default":"","multiLine":"yes"})",
         boost::json::make_error_code(error::not_bool).message()},
        {R"({"id":"s","label":"l","type":"string","default":"","choices":null})",
         boost::json::make_error_code(error::not_array).message()},
        {R"({"id":"s","label":"l","type":"string","default":"","choices":[1]})",
         boost::json::make_error_code(error::not_object).message()},
        {R"({"id":"s","label":"l","type":"string","default":"","choices":[{"value":"v"}]})", outOfRange},
        {R"({"id":"s","label":"l","type":"string","default":"","choices":[{"label":"v"}]})", outOfRange},
        {R"({"id":5,"label":"l","type":"boolean","default":true})",
         boost::json::make_error_code(error::not_string).message()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failureOf(c.json), c.expected) << c.json;
}

TEST(ScriptParametersTest, aListFailsAtItsFirstBadElement)
{
    const auto list = boost::json::parse(R"([{"id":"a","label":"A","type":"boolean","default":false},
        {"id":"b","label":"B","type":"boolean","default":0}])");
    // The second element's default is 0, which is not a boolean. The good first element does not
    // rescue the list: the whole conversion throws.
    EXPECT_THROW(boost::json::value_to<std::vector<Parameter>>(list), boost::system::system_error);
    const auto good = boost::json::value_to<std::vector<Parameter>>(boost::json::parse(
        R"([{"id":"a","label":"A","type":"boolean","default":false},{"id":"a","label":"A","type":"real","default":1,"min":0,"max":0}])"));
    ASSERT_EQ(good.size(), 2u); // duplicate ids are the editor's matter
    EXPECT_TRUE(std::holds_alternative<RealParameter>(good[1].kind));
}

TEST(ScriptParametersTest, writesValuesInTheirTextForm)
{
    const struct
    {
        Value value;
        const char* text;
    } cases[] = {{Value(std::int32_t(-3)), "-3"},
                 {Value(0.25), "0.25"},
                 {Value(true), "true"},
                 {Value(std::string("a\"b")), "\"a\"b\""}};
    // A string gets quotes around it but its own quotes are not escaped: the three characters a"b
    // come out as five, so the text is not valid JSON.
    for (const auto& c : cases) {
        std::ostringstream os;
        os << c.value;
        EXPECT_EQ(os.str(), c.text);
    }
}

} // namespace
} // namespace tamsor::jsp
