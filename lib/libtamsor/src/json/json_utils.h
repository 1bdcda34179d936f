#pragma once

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <exception>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tamsor {

// The one pretty printer of the program's JSON files: four spaces per level,
// "key" : value, empty containers as an empty line between their brackets and
// doubles with six significant digits. Independent of the locale.
// Callers pass no indentation; the recursion passes its own.
void printJson(std::ostream& os, const boost::json::value& value, std::string* indent = nullptr);

// What printJson writes for the value.
std::string toPrettyJson(const boost::json::value& value);

// Prints the object into the file at path. The text goes to a temporary file
// beside it that replaces the file only once written completely, so a failed
// write never leaves a truncated document. False when anything failed; error
// then holds the system's reason.
bool writeJsonFile(const boost::json::object& object, const std::string& path, std::string* error = nullptr);

// b merged into a copy of a: members of b that a lacks are appended, objects on
// both sides are merged recursively, anything else of b replaces a's value.
boost::json::object jsonMerge(const boost::json::object& a, const boost::json::object& b);

// A JSON file that cannot be read: "<file>: <problem>", with no trace of the
// JSON library's own source locations.
class JsonFileError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The document in text, which was read from file. Throws JsonFileError
// "<file>, line <n>: <problem>" (just the problem for an empty file name); a
// document nested beyond the parser's depth says "the document is nested too deeply".
boost::json::value parseJsonText(std::string_view text, const std::string& file);

// The whole text of the file at path (UTF-8), which messages call file. Throws
// JsonFileError "<file> does not exist", "<file> is a folder, not a file",
// "<file> is not a regular file" (a named pipe, a device: never waited on) or
// "<file> could not be read".
std::string readJsonText(const std::string& path, const std::string& file);

// The problem an exception of the JSON library (or any other) describes,
// without the library's source location.
std::string jsonProblem(const std::exception& error);

// One step from a document's root towards a value: a member's key or an element's index.
using JsonPathStep = std::variant<std::string, std::size_t>;

// The way to the value whose reading fails, innermost step first, on this thread: the member
// readers add their step as the failure passes them, which keeps its own type and text, and the
// record readers below name the value with it. A reader that succeeds takes back what failures
// it recovered from added.
std::vector<JsonPathStep>& failingJsonPath();
// "robots[0].flangeLink" for the steps, given innermost first.
std::string jsonPathText(const std::vector<JsonPathStep>& innermostFirst);

// The line (from 1) of the text on which the value at the path (outermost step first) begins; for
// a path that the text lacks (a missing member), the line of the nearest value on the way to it.
// Empty when the text holds no document.
std::optional<std::size_t> jsonLineOf(std::string_view text, const std::vector<JsonPathStep>& path);

// "<file>[, line <n>]: [<path>: ]<problem>" for a failure while reading the document text (may be
// empty: no line) of file, naming the value that failingJsonPath leads to.
std::string jsonRecordProblem(const std::string& file, std::string_view text, const std::exception& error);

// read() on a document of file; whatever it throws becomes JsonFileError
// naming the file and the value that failed.
template <typename Read>
auto readJsonRecord(const std::string& file, Read&& read)
{
    failingJsonPath().clear();
    try {
        return std::forward<Read>(read)();
    } catch (const JsonFileError&) {
        throw;
    } catch (const std::exception& e) {
        throw JsonFileError(jsonRecordProblem(file, {}, e));
    }
}

// readJsonRecord on a document whose text is at hand: the value that failed is named with its line.
template <typename Read>
auto readJsonRecord(const std::string& file, std::string_view text, Read&& read)
{
    failingJsonPath().clear();
    try {
        return std::forward<Read>(read)();
    } catch (const JsonFileError&) {
        throw;
    } catch (const std::exception& e) {
        throw JsonFileError(jsonRecordProblem(file, text, e));
    }
}

// The members of a that b lacks; for objects on both sides the (non-empty)
// difference of the two. A member on both sides that is not an object on both
// sides is dropped, even when the values differ.
boost::json::object jsonDifference(const boost::json::object& a, const boost::json::object& b);

} // namespace tamsor
