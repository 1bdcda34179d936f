/*
 * Checks the JSON helpers: printing in a fixed layout, merging and subtracting objects, writing
 * files, and reporting errors by file, line and member. Expected output is mostly spelled out as
 * literal text, because spacing, number format and message wording are part of what is checked.
 * The file tests share a fixture with a temporary folder, and count its entries to show that
 * nothing else is left behind. The error tests go from parsing, through finding the line of a
 * path, to a record reader that joins the two into one message.
 */
#include "json/json_utils.h"

#include "../../rm/io/description_test_support.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#include <limits>
#include <sstream>

namespace tamsor {
namespace {

// Gives the tests their input as JSON text. Text that is malformed or whose root is not an object
// throws, which fails the calling test.
boost::json::object object(const char* text)
{
    return boost::json::parse(text).as_object();
}

std::string readFile(const std::string& path)
{
    // Binary mode keeps line ends as they are on disk, so comparisons with the printed text are
    // exact.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(PrintJsonTest, printsScalarsAsOneTokenAndALineFeed)
{
    const struct
    {
        boost::json::value value;
        const char* text;
    } cases[] = {
        {nullptr, "null\n"},
        {true, "true\n"},
        {5, "5\n"},
        {-12345678, "-12345678\n"},
        {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615\n"},
        {0.5, "0.5\n"},
        {2.0, "2\n"},
        {1000000.0, "1e+06\n"},
        {0.1234567, "0.123457\n"},
        {1e-7, "1e-07\n"},
        {123456789.0, "1.23457e+08\n"},
        {std::numeric_limits<double>::infinity(), "null\n"},
        {"a \"b\" \\ / \b\t\n\f\r \x01\x1f \xc3\xa4",
         "\"a \\\"b\\\" \\\\ / \\b\\t\\n\\f\\r \\u0001\\u001f \xc3\xa4\"\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toPrettyJson(c.value), c.text) << boost::json::serialize(c.value);
}

TEST(PrintJsonTest, indentsByFourSpacesAndOpensEmptyContainersOnTwoLines)
{
    // Members come out in the order they were parsed. An empty container still takes its two
    // brackets on separate lines with a blank line between them, here one level deep.
    EXPECT_EQ(toPrettyJson(object(R"({"version": 2, "tags": ["robot"], "parameters": {}})")), "{\n"
                                                                                              "    \"version\" : 2,\n"
                                                                                              "    \"tags\" : [\n"
                                                                                              "        \"robot\"\n"
                                                                                              "    ],\n"
                                                                                              "    \"parameters\" : {\n"
                                                                                              "\n"
                                                                                              "    }\n"
                                                                                              "}\n");
    EXPECT_EQ(toPrettyJson(boost::json::object()), "{\n\n}\n");
    // Covers what the first document does not: a key that needs escaping, an array directly inside
    // an array, and empty containers at two different depths.
    EXPECT_EQ(toPrettyJson(object(R"({"a": [], "b\"\u0002": [[1, {}], 2.5]})")), "{\n"
                                                                                 "    \"a\" : [\n"
                                                                                 "\n"
                                                                                 "    ],\n"
                                                                                 "    \"b\\\"\\u0002\" : [\n"
                                                                                 "        [\n"
                                                                                 "            1,\n"
                                                                                 "            {\n"
                                                                                 "\n"
                                                                                 "            }\n"
                                                                                 "        ],\n"
                                                                                 "        2.5\n"
                                                                                 "    ]\n"
                                                                                 "}\n");
}

TEST(PrintJsonTest, numbersDoNotFollowTheLocale)
{
    const boost::json::value value = boost::json::parse(R"([0.5, 1234567, 1e-07, 2.75e+10])");
    // Printed before any locale is changed, and compared with literal text at the end, so both
    // outputs cannot be wrong in the same way unnoticed.
    const std::string expected = toPrettyJson(value);
    rm::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // German formatting writes 0,5 for 0.5 and groups 1234567 as 1.234.567. The global locale and
    // the stream's own locale are both switched, so a printer that leans on either of them is
    // caught.
    const std::locale previous = std::locale::global(std::locale("de_DE.UTF-8"));
    std::ostringstream stream;
    stream.imbue(std::locale("de_DE.UTF-8"));
    printJson(stream, value);
    // The global locale belongs to the whole process, so it is put back before the checks;
    // otherwise later tests would run with the decimal comma.
    std::locale::global(previous);
    EXPECT_EQ(stream.str(), expected);
    EXPECT_EQ(expected, "[\n    0.5,\n    1234567,\n    1e-07,\n    2.75e+10\n]\n");
}

TEST(JsonMergeTest, mergesObjectsRecursivelyAndLetsTheSecondWinOtherwise)
{
    // Only objects are merged member by member: y goes from 2 to 3 while x stays. Arrays are
    // replaced whole, [1] by [2], and a null in the second object is stored as a value, not taken
    // as a request to delete. Existing members keep their places and new ones follow.
    const boost::json::object merged = jsonMerge(object(R"({"a": {"x": 1, "y": 2}, "b": [1]})"),
                                                 object(R"({"a": {"y": 3, "z": 4}, "b": [2], "c": null})"));
    EXPECT_EQ(boost::json::serialize(merged), R"({"a":{"x":1,"y":3,"z":4},"b":[2],"c":null})");
    // An object meets a scalar: replaced whole, in its place.
    EXPECT_EQ(boost::json::serialize(jsonMerge(object(R"({"a": {"x": 1}, "b": 1})"), object(R"({"a": 5})"))),
              R"({"a":5,"b":1})");
}

TEST(JsonDifferenceTest, keepsOnlyMembersTheSecondLacks)
{
    // Presence counts, not value: x and b go although their values differ. Inside a only y is
    // left. In c nothing is left after d goes, so c is dropped rather than kept as an empty
    // object, and e stays because the second object has no such member.
    const boost::json::object a = object(R"({"a": {"x": 1, "y": 2}, "b": 1, "c": {"d": 1}, "e": [3]})");
    EXPECT_EQ(boost::json::serialize(jsonDifference(a, object(R"({"a": {"x": 5}, "b": 2, "c": {"d": 9}})"))),
              R"({"a":{"y":2},"e":[3]})");
    EXPECT_TRUE(jsonDifference(a, a).empty());
    const boost::json::object b = object(R"({"a": {"x": 7}, "f": 1})");
    // The difference holds members of a with a's own values, so merging it back into a changes
    // nothing. The f that only b has must not appear in it.
    EXPECT_EQ(jsonMerge(a, jsonDifference(a, b)), a);
}

// The tests that count directory entries rely on the folder starting empty; gtest builds a new
// fixture object for each test.
class WriteJsonFileTest : public ::testing::Test
{
protected:
    rm::test::TemporaryFolder folder_;
};

TEST_F(WriteJsonFileTest, writesThePrintedDocumentThatReadsBack)
{
    const boost::json::object document = object(R"({"version": 2, "pi": 3.14159265, "list": [1, "two"], "empty": {}})");
    const std::string path = (folder_.path().string() + "/model.json");
    ASSERT_TRUE(writeJsonFile(document, path));
    EXPECT_EQ(readFile(path), toPrettyJson(document));
    const boost::json::value back = boost::json::parse(readFile(path));
    // The round trip is not exact for doubles: 3.14159265 is written with six significant digits
    // and comes back as 3.14159.
    EXPECT_EQ(back.at("pi").as_double(), 3.14159);
    EXPECT_EQ(back.at("list"), document.at("list"));
    // Nothing but the file itself is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

TEST_F(WriteJsonFileTest, replacesAnOldFileCompletely)
{
    const std::string path = (folder_.path().string() + "/preset.json");
    // The first document is much longer than the second, so a write that did not shorten the file
    // would leave its tail behind the closing brace.
    ASSERT_TRUE(writeJsonFile(object(R"({"long": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"})"), path));
    ASSERT_TRUE(writeJsonFile(object(R"({"a": 1})"), path));
    EXPECT_EQ(readFile(path), "{\n    \"a\" : 1\n}\n");
}

TEST_F(WriteJsonFileTest, reportsAFileThatCannotBeWritten)
{
    // The parent folder does not exist; it is not created, and the failure is reported by the
    // return value rather than by an exception.
    EXPECT_FALSE(writeJsonFile(object("{}"), (folder_.path().string() + "/missing/model.json")));
    // A directory in the way: the old content stays, no temporary file remains.
    const std::string blocked = (folder_.path().string() + "/blocked");
    std::filesystem::create_directory(blocked);
    EXPECT_FALSE(writeJsonFile(object("{}"), blocked));
    EXPECT_TRUE(std::filesystem::is_directory(blocked));
    // The one entry is the blocking directory itself, so neither failed attempt left anything in
    // the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);
}

// A parse error says on which line of the file the parser stopped; a text that ends too early
// ends on its last written line, and without a file name there is only the problem.
TEST(ParseJsonTextTest, namesTheFileAndTheLineOfTheProblem)
{
    const struct
    {
        const char* text;
        const char* file;
        const char* message;
    } cases[] = {
        {"{\n  \"name\": \"a\",\n  \"version\": 1.0.0\n}", "model.json", "model.json, line 3: syntax error"},
        {"{\n  \"name\": \"a\",\n\n", "model.json", "model.json, line 2: incomplete JSON"},
        {"", "model.json", "model.json, line 1: incomplete JSON"},
        {"{} []", "c.kxmodel (model.json)", "c.kxmodel (model.json), line 1: extra data"},
        {"{\n\n  ]", "", "syntax error"},
    };
    for (const auto& c : cases) {
        try {
            parseJsonText(c.text, c.file);
            // Reached only when nothing was thrown. An exception of another type is not caught
            // here and fails the test through gtest.
            ADD_FAILURE() << c.text << " parsed";
        } catch (const JsonFileError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.text;
        }
    }
    EXPECT_EQ(parseJsonText("{\"a\": [1]}", "model.json"), boost::json::parse("{\"a\": [1]}"));
}

// Reading a file says what stands in its place instead of handing the parser nothing (a
// folder would otherwise read as an empty or endless text).
TEST_F(WriteJsonFileTest, readingAJsonFileNamesAMissingFileOrAFolderInItsPlace)
{
    const std::string file = folder_.write("model.json", "{\"a\": 1}");
    // The text comes back as it is in the file, unparsed.
    EXPECT_EQ(readJsonText(file, "model.json"), "{\"a\": 1}");
    std::filesystem::create_directory(folder_.path() / "preset.json");
    // The path to open and the name to show are separate arguments. The messages must use the
    // shown name, so the temporary path does not turn up in them.
    const struct
    {
        std::string path;
        const char* message;
    } cases[] = {
        {folder_ / "missing.json", "shown.json does not exist"},
        {folder_ / "preset.json", "shown.json is a folder, not a file"},
    };
    for (const auto& c : cases) {
        try {
            readJsonText(c.path, "shown.json");
            ADD_FAILURE() << c.path << " read";
        } catch (const JsonFileError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.path;
        }
    }
}

} // namespace
// The line a value begins on, found by its path from the root; a member that is not there gives
// the line of the object that lacks it.
TEST(JsonLineOfTest, findsTheLineOfTheValueAtAPath)
{
    const std::string text = "{\n"
                             "  \"name\": \"cell\",\n"
                             "  \"robots\": [\n"
                             "    {\"name\": \"a\", \"tools\": []},\n"
                             "    {\"name\": \"b\",\n"
                             "     \"tools\": [\n"
                             "       {\"tcpLink\": 5}]}\n"
                             "  ],\n"
                             "  \"n\": -1.5e3, \"t\": true, \"z\": null\n"
                             "}\n";
    using Path = std::vector<JsonPathStep>;
    const struct
    {
        Path path;
        std::optional<std::size_t> line;
    } cases[] = {
        {{}, 1},
        {{std::string("name")}, 2},
        {{std::string("robots")}, 3},
        {{std::string("robots"), std::size_t(0)}, 4},
        {{std::string("robots"), std::size_t(1), std::string("name")}, 5},
        {{std::string("robots"), std::size_t(1), std::string("tools"), std::size_t(0), std::string("tcpLink")}, 7},
        {{std::string("n")}, 9},
        {{std::string("z")}, 9},
        // Not there: the nearest value on the way.
        {{std::string("robots"), std::size_t(1), std::string("flangeLink")}, 5},
        {{std::string("robots"), std::size_t(7)}, 3},
    };
    // jsonPathText() takes the innermost step first, the reverse of jsonLineOf(), so the path is
    // turned round for the failure message.
    for (const auto& test : cases)
        EXPECT_EQ(jsonLineOf(text, test.path), test.line) << jsonPathText({test.path.rbegin(), test.path.rend()});
    EXPECT_EQ(jsonLineOf("not json", {std::string("a")}), std::nullopt);
    EXPECT_EQ(jsonPathText({std::string("tcpLink"), std::size_t(0), std::string("tools")}), "tools[0].tcpLink");
}

// A record reader names the file, the line and the member whose value it could not take.
TEST(JsonLineOfTest, aRecordReaderNamesTheFileTheLineAndTheMember)
{
    const std::string text = "{\"robots\": [\n {\"flange\": 5}\n]}";
    try {
        readJsonRecord("cell/model.json", text, [] {
            failingJsonPath() = {std::string("flange"), std::size_t(0), std::string("robots")};
            throw std::runtime_error("value is not a string");
            // Not reached; it gives the lambda a result type of int.
            return 0;
        });
        ADD_FAILURE();
    } catch (const JsonFileError& error) {
        EXPECT_STREQ(error.what(), "cell/model.json, line 2: robots[0].flange: value is not a string");
    }
    // The path outlives the call that failed, so it has to be emptied, or a later error without a
    // path of its own would be reported with this one.
    EXPECT_TRUE(failingJsonPath().empty()) << "taken by the report";
}

} // namespace tamsor
