/*
 * Prints, merges, compares, reads and parses JSON, and builds error messages that point to a line.
 * Text from readJsonText can go to parseJsonText, which reports syntax errors by line. For an
 * error found later in a parsed record, jsonRecordProblem takes the path left in a per-thread list
 * and lets jsonLineOf parse the text again, with PathLocator as handler, to find where that value
 * begins. Paths in the list run from the innermost step outwards, whereas the locator expects them
 * from the document inwards.
 */
#include "json/json_utils.h"

#include "platform/replace_file.h"
#include "platform/utf8_path.h"

#include "rm/util/file_checks.h"

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/stream_parser.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <ostream>
#include <sstream>
#include <utility>

namespace tamsor {

namespace {

// Numbers go through a stream of their own in the classic locale, so neither
// the global C++ locale nor the caller's stream can add grouping or a comma.
template <typename T>
void printNumber(std::ostream& os, T number)
{
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << number;
    os << text.str();
}

// The value starts where the stream stands; the caller has already written the indent. The shared
// indent grows by four spaces per container and is cut back before the closing bracket, so it is
// unchanged on return. For {"a":[1]} the 1 is indented by eight spaces and the "]" by four.
void printValue(std::ostream& os, const boost::json::value& value, std::string& indent)
{
    switch (value.kind()) {
    case boost::json::kind::null:
        os << "null";
        break;
    case boost::json::kind::bool_:
        os << (value.get_bool() ? "true" : "false");
        break;
    case boost::json::kind::int64:
        printNumber(os, value.get_int64());
        break;
    case boost::json::kind::uint64:
        printNumber(os, value.get_uint64());
        break;
    case boost::json::kind::double_:
        // The stream's text for infinity and NaN is no JSON; null keeps the file readable.
        if (std::isfinite(value.get_double()))
            printNumber(os, value.get_double());
        else
            os << "null";
        break;
    case boost::json::kind::string:
        // The library's serializer adds the quotes and escapes; keys below take the same way.
        os << boost::json::serialize(value.get_string());
        break;
    case boost::json::kind::array: {
        os << "[\n";
        indent += "    ";
        bool first = true;
        for (const boost::json::value& element : value.get_array()) {
            if (!first)
                os << ",\n";
            first = false;
            os << indent;
            printValue(os, element, indent);
        }
        os << "\n";
        indent.resize(indent.size() - 4);
        os << indent << "]";
        break;
    }
    case boost::json::kind::object: {
        os << "{\n";
        indent += "    ";
        bool first = true;
        for (const boost::json::key_value_pair& member : value.get_object()) {
            if (!first)
                os << ",\n";
            first = false;
            os << indent << boost::json::serialize(boost::json::string_view(member.key())) << " : ";
            printValue(os, member.value(), indent);
        }
        os << "\n";
        indent.resize(indent.size() - 4);
        os << indent << "}";
        break;
    }
    }
}

} // namespace

// With an indent passed in, the value can be placed inside text the caller is writing. The final
// line break is added only at an empty indent, so an embedded value leaves the rest of its line to
// the caller.
void printJson(std::ostream& os, const boost::json::value& value, std::string* indent)
{
    std::string own;
    std::string& current = indent ? *indent : own;
    printValue(os, value, current);
    if (current.empty())
        os << "\n";
}

std::string toPrettyJson(const boost::json::value& value)
{
    std::ostringstream text;
    printJson(text, value);
    return text.str();
}

// The complete text is built in memory before replaceFileContents is called, so a failure while
// printing does not reach the file.
bool writeJsonFile(const boost::json::object& object, const std::string& path, std::string* error)
{
    return replaceFileContents(path, toPrettyJson(object), error);
}

// On a shared key b wins, unless both values are objects, which are merged in turn.
// {"x":{"p":1,"q":2}} with {"x":{"q":3}} gives {"x":{"p":1,"q":3}}. Arrays are replaced whole, and
// a null in b replaces the value too.
boost::json::object jsonMerge(const boost::json::object& a, const boost::json::object& b)
{
    boost::json::object result = a;
    for (const boost::json::key_value_pair& member : b) {
        auto it = result.find(member.key());
        if (it == result.end())
            result.emplace(member.key(), member.value());
        else if (it->value().is_object() && member.value().is_object())
            it->value() = jsonMerge(it->value().get_object(), member.value().get_object());
        else
            it->value() = member.value();
    }
    return result;
}

// Compares by key, not by value: a shared key is dropped even if its values differ, unless both
// are objects. {"x":1,"y":{"p":1,"q":2}} against {"x":5,"y":{"p":0}} gives {"y":{"q":2}}.
boost::json::object jsonDifference(const boost::json::object& a, const boost::json::object& b)
{
    boost::json::object result;
    for (const boost::json::key_value_pair& member : a) {
        auto it = b.find(member.key());
        if (it == b.end()) {
            result.emplace(member.key(), member.value());
        } else if (member.value().is_object() && it->value().is_object()) {
            boost::json::object difference = jsonDifference(member.value().get_object(), it->value().get_object());
            // Nested objects whose keys all occur in b leave no empty object behind.
            if (!difference.empty())
                result.emplace(member.key(), std::move(difference));
        }
    }
    return result;
}

// Throws JsonFileError when the text is not one complete JSON document. The file name serves the
// message alone; with an empty one the line is left out as well.
boost::json::value parseJsonText(std::string_view text, const std::string& file)
{
    boost::system::error_code error;
    boost::json::stream_parser parser;
    const std::size_t parsed = parser.write(text.data(), text.size(), error);
    // write accepts a text that stops halfway, as more could follow; finish is what reports it as
    // incomplete.
    if (!error)
        parser.finish(error);
    if (!error)
        return parser.release();
    std::string prefix;
    if (!file.empty()) {
        // The line the parser stopped on; a text that ends too early ends on its last written line.
        std::string_view read = text.substr(0, std::min(parsed, text.size()));
        if (error == boost::json::error::incomplete)
            read = read.substr(0, read.find_last_not_of(" \t\r\n") + 1);
        prefix = file + ", line " + std::to_string(std::count(read.begin(), read.end(), '\n') + 1) + ": ";
    }
    if (error == boost::json::error::too_deep)
        throw JsonFileError(prefix + "the document is nested too deeply");
    throw JsonFileError(prefix + error.message());
}

// The path is what gets opened, while file is the name used in messages. Any failure detected here
// is thrown as JsonFileError.
std::string readJsonText(const std::string& path, const std::string& file)
{
    if (const rm::PathKind kind = rm::pathKind(path); kind != rm::PathKind::File)
        throw JsonFileError(file + " " + rm::unreadableBecause(kind));
    // A named pipe or a device would hold the read until somebody writes to it.
    std::error_code error;
    // The overload with an error code does not throw; a failed query returns false and ends in the
    // same message.
    if (!std::filesystem::is_regular_file(nativePath(path), error))
        throw JsonFileError(file + " is not a regular file");
    // Binary mode keeps the bytes as they are stored, without line-end translation.
    std::ifstream in(nativePath(path), std::ios::binary);
    if (!in)
        throw JsonFileError(file + " could not be read");
    std::ostringstream text;
    // An empty file sets the fail bit of the string stream, but str() still returns the empty
    // text.
    text << in.rdbuf();
    return text.str();
}

std::string jsonProblem(const std::exception& error)
{
    // The library's what() appends "[boost.json:N at <source file>]".
    if (const auto* system = dynamic_cast<const boost::system::system_error*>(&error))
        return system->code().message();
    return error.what();
}

namespace {

// Follows the values of a document as the parser meets them, and notes where the values on the
// way to one path begin.
class PathLocator
{
public:
    // The parser requires these limits from its handler; the largest size_t leaves sizes
    // unrestricted.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    explicit PathLocator(const std::vector<JsonPathStep>* target) : target_(target) {}

    // The offset of the byte the parser is given now.
    std::size_t offset = 0;
    // Where the value at each depth of the target path begins: [0] is the document.
    std::vector<std::size_t> found;

    bool on_document_begin(boost::system::error_code&) { return true; }
    bool on_document_end(boost::system::error_code&) { return true; }
    bool on_array_begin(boost::system::error_code&)
    {
        // Must precede the push, as the array itself still belongs to the enclosing level.
        begins();
        levels_.push_back({true, 0, {}});
        return true;
    }
    bool on_array_end(std::size_t, boost::system::error_code&)
    {
        // Popped first, so that ends() advances the index of the enclosing array and not of the
        // one just closed.
        levels_.pop_back();
        ends();
        return true;
    }
    bool on_object_begin(boost::system::error_code&)
    {
        begins();
        levels_.push_back({false, 0, {}});
        return true;
    }
    bool on_object_end(std::size_t, boost::system::error_code&)
    {
        levels_.pop_back();
        ends();
        return true;
    }
    bool on_string_part(boost::json::string_view, std::size_t, boost::system::error_code&) { return part(); }
    bool on_string(boost::json::string_view, std::size_t, boost::system::error_code&) { return scalar(); }
    bool on_key_part(boost::json::string_view text, std::size_t, boost::system::error_code&)
    {
        // Given one byte at a time, a key arrives in pieces, which are gathered here until on_key
        // completes it.
        key_.append(text.data(), text.size());
        return true;
    }
    bool on_key(boost::json::string_view text, std::size_t, boost::system::error_code&)
    {
        key_.append(text.data(), text.size());
        levels_.back().key = std::move(key_);
        key_.clear();
        return true;
    }
    bool on_number_part(boost::json::string_view, boost::system::error_code&) { return part(); }
    bool on_int64(std::int64_t, boost::json::string_view, boost::system::error_code&) { return scalar(); }
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::system::error_code&) { return scalar(); }
    bool on_double(double, boost::json::string_view, boost::system::error_code&) { return scalar(); }
    bool on_bool(bool, boost::system::error_code&) { return scalar(); }
    bool on_null(boost::system::error_code&) { return scalar(); }
    bool on_comment_part(boost::json::string_view, boost::system::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::system::error_code&) { return true; }

private:
    // One open container: index is the position of the current element in an array, key the latest
    // key in an object.
    struct Level
    {
        bool array;
        std::size_t index;
        std::string key;
    };

    // A value begins at the current depth: noted when the way to it is the target's.
    void begins()
    {
        const std::size_t depth = levels_.size();
        // A depth is noted only when all depths above it are and it is not yet noted itself. For
        // the path "rows", 2 in {"rows":[5,6,7]} the offsets become 0, 8 and 13.
        if (found.size() != depth || depth > target_->size())
            return;
        for (std::size_t i = 0; i < depth; ++i) {
            const JsonPathStep& step = (*target_)[i];
            const Level& level = levels_[i];
            const bool same =
                level.array ? std::holds_alternative<std::size_t>(step) && std::get<std::size_t>(step) == level.index
                            : std::holds_alternative<std::string>(step) && std::get<std::string>(step) == level.key;
            if (!same)
                return;
        }
        found.push_back(offset);
    }
    void ends()
    {
        if (!levels_.empty() && levels_.back().array)
            ++levels_.back().index;
    }
    bool part()
    {
        // Only the first piece of a string or number marks its beginning; later pieces belong to
        // the same value.
        if (!inScalar_) {
            inScalar_ = true;
            begins();
        }
        return true;
    }
    bool scalar()
    {
        // A literal such as null is reported without earlier pieces, so its last byte is noted,
        // which is on the same line as its first. A number may end only with the byte after it,
        // possibly a line break, so its start must come from part().
        if (!inScalar_)
            begins();
        inScalar_ = false;
        ends();
        return true;
    }

    const std::vector<JsonPathStep>* target_;
    std::vector<Level> levels_;
    std::string key_;
    bool inScalar_ = false;
};

} // namespace

// Each thread has its own list, handed out by reference for the caller to fill or empty. Steps are
// stored innermost first.
std::vector<JsonPathStep>& failingJsonPath()
{
    thread_local std::vector<JsonPathStep> path;
    return path;
}

// Reads the steps backwards: "name", 2, "rows" becomes rows[2].name. An index is attached without
// a dot, as is the first key.
std::string jsonPathText(const std::vector<JsonPathStep>& innermostFirst)
{
    std::string text;
    for (auto it = innermostFirst.rbegin(); it != innermostFirst.rend(); ++it) {
        if (const auto* key = std::get_if<std::string>(&*it)) {
            if (!text.empty())
                text += '.';
            text += *key;
        } else {
            text += '[';
            text += std::to_string(std::get<std::size_t>(*it));
            text += ']';
        }
    }
    return text;
}

// Gives the 1-based line of the value at path, which runs from the document inwards. If the path
// cannot be followed to its end, the deepest value found on the way is used; nothing is returned
// when not even the document's value was met.
std::optional<std::size_t> jsonLineOf(std::string_view text, const std::vector<JsonPathStep>& path)
{
    // Byte by byte: every event is then known to come from the byte just given.
    boost::json::basic_parser<PathLocator> parser(boost::json::parse_options{}, &path);
    boost::system::error_code error;
    for (std::size_t i = 0; i < text.size() && !error; ++i) {
        parser.handler().offset = i;
        parser.write_some(true, text.data() + i, 1, error);
        // One entry more than there are steps, because the document itself is noted too; the rest
        // of the text need not be parsed.
        if (parser.handler().found.size() > path.size())
            break;
    }
    const std::vector<std::size_t>& found = parser.handler().found;
    if (found.empty())
        return std::nullopt;
    const std::string_view before = text.substr(0, found.back());
    return static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n')) + 1;
}

std::string jsonRecordProblem(const std::string& file, std::string_view text, const std::exception& error)
{
    // Taking the path also empties the list, so a later error on this thread does not inherit it.
    // A second call for the same error would therefore have no place to report.
    const std::vector<JsonPathStep> innermostFirst = std::exchange(failingJsonPath(), {});
    std::string where = file;
    if (!innermostFirst.empty() && !text.empty()) {
        const std::vector<JsonPathStep> path(innermostFirst.rbegin(), innermostFirst.rend());
        if (const std::optional<std::size_t> line = jsonLineOf(text, path))
            where += ", line " + std::to_string(*line);
    }
    const std::string value = innermostFirst.empty() ? std::string() : jsonPathText(innermostFirst) + ": ";
    return where + ": " + value + jsonProblem(error);
}

} // namespace tamsor
