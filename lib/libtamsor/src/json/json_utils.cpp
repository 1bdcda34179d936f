#include "json/json_utils.h"

#include "platform/replace_file.h"
#include "platform/utf8_path.h"

#include "rm/util/file_checks.h"

#include <boost/json/error.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/stream_parser.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <locale>
#include <ostream>
#include <sstream>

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

bool writeJsonFile(const boost::json::object& object, const std::string& path, std::string* error)
{
    return replaceFileContents(path, toPrettyJson(object), error);
}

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

boost::json::object jsonDifference(const boost::json::object& a, const boost::json::object& b)
{
    boost::json::object result;
    for (const boost::json::key_value_pair& member : a) {
        auto it = b.find(member.key());
        if (it == b.end()) {
            result.emplace(member.key(), member.value());
        } else if (member.value().is_object() && it->value().is_object()) {
            boost::json::object difference = jsonDifference(member.value().get_object(), it->value().get_object());
            if (!difference.empty())
                result.emplace(member.key(), std::move(difference));
        }
    }
    return result;
}

boost::json::value parseJsonText(std::string_view text, const std::string& file)
{
    boost::system::error_code error;
    boost::json::stream_parser parser;
    const std::size_t parsed = parser.write(text.data(), text.size(), error);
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

std::string readJsonText(const std::string& path, const std::string& file)
{
    if (const rm::PathKind kind = rm::pathKind(path); kind != rm::PathKind::File)
        throw JsonFileError(file + " " + rm::unreadableBecause(kind));
    std::ifstream in(nativePath(path), std::ios::binary);
    if (!in)
        throw JsonFileError(file + " could not be read");
    std::ostringstream text;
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

} // namespace tamsor
