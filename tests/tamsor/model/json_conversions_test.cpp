/*
 * Checks how JSON values become C++ values and back, and how members of a JSON object are read and
 * set. The conversions are tested on single values first, then through the member helpers, which
 * differ in what an absent key gives: a fallback, an empty optional, or a missing-member report.
 * Whether that report is also an error depends on a per-thread strictness setting, which a scoped
 * object changes and then restores. Failures are told apart by the library's error code or by the
 * exception's text.
 */
#include "model/json_conversions.h"
#include "model/model_json.h"

#include "../support/log_capture.h"
#include "model_json_test_support.h"

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace tamsor {
namespace {

namespace json = boost::json;

using test::jsonObject;

// Runs f and returns the JSON library's error code it throws.
template <typename F>
boost::system::error_code jsonErrorOf(F&& f)
{
    try {
        // An exception of another type passes through and fails the test by itself. If nothing is
        // thrown, the empty code returned at the end matches no JSON error, so the caller's
        // comparison fails too.
        f();
    } catch (const boost::system::system_error& error) {
        return error.code();
    }
    ADD_FAILURE() << "no boost::system::system_error thrown";
    return {};
}

TEST(UuidConversionTest, readsEveryAcceptedFormAndWritesTheCanonicalOne)
{
    const Uuid expected = parseUuid("f8d8e301-566d-440e-9373-8d4e64a043a0");
    // Braces are optional, hyphens are all present or all missing, and letter case does not
    // matter. Whichever form is read, writing gives lower case with hyphens and no braces.
    for (const char* text : {"f8d8e301-566d-440e-9373-8d4e64a043a0", "{F8D8E301-566D-440E-9373-8D4E64A043A0}",
                             "F8d8e301566d440e93738d4e64a043a0", "{f8d8e301566d440e93738d4e64a043a0}"}) {
        const Uuid read = json::value_to<Uuid>(json::value(text));
        EXPECT_EQ(read, expected) << text;
        EXPECT_EQ(json::value_from(read), json::value("f8d8e301-566d-440e-9373-8d4e64a043a0"));
    }
    // Only the text before a NUL counts.
    EXPECT_EQ(json::value_to<Uuid>(json::value(std::string("f8d8e301566d440e93738d4e64a043a0\0xyz", 36))), expected);
}

TEST(UuidConversionTest, rejectsTextThatIsNoUuid)
{
    // In turn: one hyphen missing, a brace not closed, empty text, a trailing space, a letter
    // beyond f, a brace not opened, and a last group of 11 digits instead of 12.
    for (const char* text : {"f8d8e301-566d-440e-93738d4e64a043a0", "{f8d8e301-566d-440e-9373-8d4e64a043a0", "",
                             "f8d8e301-566d-440e-9373-8d4e64a043a0 ", "f8d8e301-566d-440e-9373-8d4e64a043ag",
                             "f8d8e301-566d-440e-9373-8d4e64a043a0}", "f8d8e301-566d-440e-9373-8d4e64a043a"}) {
        try {
            json::value_to<Uuid>(json::value(text));
            ADD_FAILURE() << text;
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "invalid uuid string") << text;
        }
    }
    // A number is refused for its type, so the error is the library's own and not the uuid message
    // above.
    EXPECT_EQ(jsonErrorOf([] { json::value_to<Uuid>(json::value(5)); }), json::error::not_string);
}

TEST(ScalarConversionTest, followsTheLibrarysRulesForNumbersBooleansAndStrings)
{
    // The fallback's type decides the type read: 0 asks for an int, and 3.0 is accepted as 3
    // because nothing is lost.
    EXPECT_EQ(memberOr(jsonObject(R"({"a": 3.0})"), "a", 0), 3);
    EXPECT_EQ(memberOr(jsonObject(R"({"a": 7})"), "a", 0.0), 7.0);
    // 3.5 has a fraction, and the other two lie one past either end of a 32-bit int (2147483647
    // and -2147483648), so none converts exactly.
    for (const char* text : {R"({"a": 3.5})", R"({"a": 2147483648})", R"({"a": -2147483649})"})
        EXPECT_EQ(jsonErrorOf([&] { memberOr(jsonObject(text), "a", 0); }), json::error::not_exact) << text;
    EXPECT_EQ(jsonErrorOf([] { memberOr(jsonObject(R"({"a": "1"})"), "a", 0); }), json::error::not_number);
    EXPECT_EQ(jsonErrorOf([] { memberOr(jsonObject(R"({"a": 1})"), "a", false); }), json::error::not_bool);
    EXPECT_EQ(jsonErrorOf([] { memberOr<std::string>(jsonObject(R"({"a": 1})"), "a", ""); }), json::error::not_string);
    EXPECT_EQ(jsonErrorOf([] { memberOr(jsonObject(R"({"a": {}})"), "a", std::vector<int>()); }),
              json::error::not_array);
    EXPECT_EQ(jsonErrorOf([] { optionalMember<json::object>(jsonObject(R"({"a": []})"), "a"); }),
              json::error::not_object);
}

TEST(MemberAccessTest, presentNullIsConvertedNotTakenAsAbsent)
{
    // The fallback stands in for an absent key only. The null under "a" goes to the conversion and
    // fails there, while the absent "b" gives "x" or an empty optional.
    const json::object withNull = jsonObject(R"({"a": null})");
    EXPECT_EQ(jsonErrorOf([&] { memberOr<std::string>(withNull, "a", "x"); }), json::error::not_string);
    EXPECT_EQ(jsonErrorOf([&] { optionalMember<double>(withNull, "a"); }), json::error::not_number);
    EXPECT_EQ(memberOr<std::string>(withNull, "b", "x"), "x");
    EXPECT_FALSE(optionalMember<double>(withNull, "b"));
}

TEST(MemberAccessTest, setOptionalMemberReplacesInPlaceAndIgnoresAnEmptyOptional)
{
    json::object target = jsonObject(R"({"a": 1, "b": 2})");
    // An empty optional leaves "a" at 1 rather than removing it. "b" keeps its place though its
    // value changes from a number to a string, and the new "c" goes to the end.
    setOptionalMember(target, "a", std::optional<double>());
    setOptionalMember(target, "b", std::optional<std::string>("x"));
    setOptionalMember(target, "c", std::optional<Uuid>(defaultToolPropsUuid));
    EXPECT_EQ(json::serialize(target), R"({"a":1,"b":"x","c":"12ed6750-dc17-46dc-9b3e-25e6d8f01dcd"})");
}

TEST(MemberAccessTest, vectorsAndMapsFailWholeAndWriteMapsInKeyOrder)
{
    // std::map orders its keys by byte value, so upper-case "B" comes before "a"; the order in
    // this initialiser has no effect.
    const std::map<std::string, std::string> names{{"b", "1"}, {"B", "2"}, {"a", "3"}};
    EXPECT_EQ(json::serialize(json::value_from(names)), R"({"B":"2","a":"3","b":"1"})");
    EXPECT_EQ(jsonErrorOf([] {
                  memberOr(jsonObject(R"({"m": {"x": "1", "y": 2}})"), "m", std::map<std::string, std::string>());
              }),
              json::error::not_string);
    // The third robot fails: no robots at all, and its own error.
    json::array robots;
    for (int i = 0; i < 5; ++i)
        robots.push_back(json::value_from(RobotProps{}));
    // Good robots stand before and after index 2, yet the read must throw instead of returning
    // part of the list.
    robots[2].as_object()["uuid"] = "nope";
    try {
        json::value_to<std::vector<RobotProps>>(json::value(robots));
        ADD_FAILURE();
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "invalid uuid string");
    }
}

TEST(MemberAccessTest, aMissingRequiredMemberIsLoggedAndFailsOnlyAStrictRead)
{
    const json::object empty;
    {
        // Both objects end with this inner block, so the second half starts with a fresh log and
        // the default strictness.
        test::LogCapture log;
        const ModelReadStrictness lenient(false);
        EXPECT_TRUE(requiredMember(empty, "robots").is_null());
        EXPECT_EQ(log.text(), "Missing expected property 'robots' in JSON object\n");
    }
    test::LogCapture log;
    EXPECT_TRUE(strictModelReading());
    std::string libraryText;
    try {
        // The expected text is taken from the library at run time, so the test does not depend on
        // the wording of one Boost version.
        empty.at("robots");
    } catch (const std::exception& error) {
        libraryText = error.what();
    }
    try {
        // A strict read logs the same line as a lenient one before it throws, which the last check
        // on the log confirms.
        requiredMember(empty, "robots");
        ADD_FAILURE();
    } catch (const std::out_of_range& error) {
        EXPECT_EQ(error.what(), libraryText);
    }
    EXPECT_EQ(log.text(), "Missing expected property 'robots' in JSON object\n");
}

TEST(MemberAccessTest, strictnessBelongsToTheReadingThread)
{
    const ModelReadStrictness lenient(false);
    EXPECT_FALSE(strictModelReading());
    // std::launch::async forces a new thread, which sees the strict default. A deferred call would
    // run inside get() on this thread and see the lenient setting.
    EXPECT_TRUE(std::async(std::launch::async, [] { return strictModelReading(); }).get());
    {
        const ModelReadStrictness strict(true);
        EXPECT_TRUE(strictModelReading());
    }
    // The end of the inner guard brings back the outer guard's false, not the default true, so
    // guards can be nested.
    EXPECT_FALSE(strictModelReading());
}

} // namespace
} // namespace tamsor
