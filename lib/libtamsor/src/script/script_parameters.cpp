/*
 * Converts the JSON declarations of preset parameters into typed structures and prints parameter
 * values. The conversion to Parameter reads "type", passes the same object on to the conversion of
 * that kind, and then adds id and label. The kinds share small readers that check the JSON type
 * before taking a value. Errors leave as exceptions, so a caller gets either a complete parameter
 * or none.
 */
#include "script/script_parameters.h"

#include <boost/json/error.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/system/system_error.hpp>

#include <ostream>

namespace tamsor::jsp {

namespace {

// Wrong kinds found by hand are thrown as the same exception type that the number conversions use,
// so a caller can handle both in one place.
[[noreturn]] void fail(boost::json::error code)
{
    throw boost::system::system_error(boost::json::make_error_code(code));
}

const boost::json::object& asObject(const boost::json::value& value)
{
    if (!value.is_object())
        fail(boost::json::error::not_object);
    return value.get_object();
}

const boost::json::value& member(const boost::json::object& object, boost::json::string_view key)
{
    return object.at(key); // the library's own out-of-range error when missing
}

// Declared without a body, so that a type lacking its own specialisation cannot be built instead
// of being converted by some loose general rule.
template <typename T>
T read(const boost::json::value& value);

template <>
std::int32_t read<std::int32_t>(const boost::json::value& value)
{
    // Exactly a 32-bit integer: 2.0 reads as 2, 2.5 and 3000000000 are "not exact".
    boost::system::error_code ec;
    const auto number = value.to_number<std::int32_t>(ec);
    if (ec)
        throw boost::system::system_error(ec);
    return number;
}

template <>
double read<double>(const boost::json::value& value)
{
    boost::system::error_code ec;
    // Integers are accepted as well: a bound written as 5 reads as 5.0.
    const double number = value.to_number<double>(ec);
    if (ec)
        throw boost::system::system_error(ec);
    return number;
}

template <>
bool read<bool>(const boost::json::value& value)
{
    // Nothing is coerced: 0, 1 and the string "true" are refused.
    if (!value.is_bool())
        fail(boost::json::error::not_bool);
    return value.get_bool();
}

template <>
std::string read<std::string>(const boost::json::value& value)
{
    if (!value.is_string())
        fail(boost::json::error::not_string);
    return std::string(value.get_string());
}

template <typename T>
std::vector<Choice<T>> readChoices(const boost::json::object& object)
{
    std::vector<Choice<T>> choices;
    // The list is optional, and leaving it out gives no choices. A "choices" member holding null
    // is present, though, and fails as not being an array.
    const boost::json::value* list = object.if_contains("choices");
    if (!list)
        return choices;
    if (!list->is_array())
        fail(boost::json::error::not_array);
    for (const boost::json::value& element : list->get_array()) {
        const boost::json::object& choice = asObject(element);
        Choice<T> entry;
        // Values are read with the parameter's own type, so an integer parameter refuses a choice
        // of 2.5. File order and duplicates are kept.
        entry.value = read<T>(member(choice, "value"));
        entry.label = read<std::string>(member(choice, "label"));
        choices.push_back(std::move(entry));
    }
    return choices;
}

template <typename Kind, typename T>
Kind readRanged(const boost::json::value& value)
{
    const boost::json::object& object = asObject(value);
    Kind kind;
    // Default and both bounds are required, unlike the choices; the first one missing ends the
    // conversion.
    kind.defaultValue = read<T>(member(object, "default"));
    kind.min = read<T>(member(object, "min"));
    kind.max = read<T>(member(object, "max"));
    kind.choices = readChoices<T>(object);
    return kind;
}

} // namespace

std::ostream& operator<<(std::ostream& os, const Value& value)
{
    // The visitor is compiled for each alternative and picks its branch by type. Without the first
    // branch true would print as 1. The integer 5 and the real 5.0 both print as 5.
    std::visit(
        [&os](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>)
                os << (v ? "true" : "false");
            else if constexpr (std::is_same_v<T, std::string>)
                os << '"' << v << '"';
            else
                os << v;
        },
        value);
    return os;
}

IntegerParameter tag_invoke(boost::json::value_to_tag<IntegerParameter>, const boost::json::value& value)
{
    return readRanged<IntegerParameter, std::int32_t>(value);
}

RealParameter tag_invoke(boost::json::value_to_tag<RealParameter>, const boost::json::value& value)
{
    return readRanged<RealParameter, double>(value);
}

BooleanParameter tag_invoke(boost::json::value_to_tag<BooleanParameter>, const boost::json::value& value)
{
    const boost::json::object& object = asObject(value);
    BooleanParameter kind;
    kind.defaultValue = read<bool>(member(object, "default"));
    kind.choices = readChoices<bool>(object);
    return kind;
}

StringParameter tag_invoke(boost::json::value_to_tag<StringParameter>, const boost::json::value& value)
{
    const boost::json::object& object = asObject(value);
    StringParameter kind;
    kind.defaultValue = read<std::string>(member(object, "default"));
    // Optional, false when absent, but a boolean if it is given.
    if (const boost::json::value* multiLine = object.if_contains("multiLine"))
        kind.multiLine = read<bool>(*multiLine);
    kind.choices = readChoices<std::string>(object);
    return kind;
}

Parameter tag_invoke(boost::json::value_to_tag<Parameter>, const boost::json::value& value)
{
    const boost::json::object& object = asObject(value);
    Parameter parameter;
    // The kind comes first, so an object without "type" fails before its id is looked at.
    const boost::json::value& type = member(object, "type");
    // A "type" that is not a string equals none of these words and ends in the last branch, like
    // an unknown word. The whole object is passed on because default, bounds and choices sit
    // beside "type".
    if (type == "string")
        parameter.kind = boost::json::value_to<StringParameter>(value);
    else if (type == "boolean")
        parameter.kind = boost::json::value_to<BooleanParameter>(value);
    else if (type == "real")
        parameter.kind = boost::json::value_to<RealParameter>(value);
    else if (type == "integer")
        parameter.kind = boost::json::value_to<IntegerParameter>(value);
    else
        parameter.kind = IntegerParameter{};
    // Required for an unknown type too, since this runs after every branch.
    parameter.id = read<std::string>(member(object, "id"));
    parameter.label = read<std::string>(member(object, "label"));
    return parameter;
}

} // namespace tamsor::jsp
