#pragma once

#include <boost/json/fwd.hpp>
#include <boost/json/value_to.hpp>

#include <cstdint>
#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

// The parameters of a parametric preset, declared in the member "parameters"
// of its "preset.json". They are only read: nothing writes them back.
namespace tamsor::jsp {

template <typename T>
struct Choice
{
    std::string label;
    T value{};
};

struct IntegerParameter
{
    std::int32_t defaultValue = 0;
    std::vector<Choice<std::int32_t>> choices;
    std::int32_t min = 0;
    std::int32_t max = 0;
};

struct RealParameter
{
    double defaultValue = 0.0;
    std::vector<Choice<double>> choices;
    double min = 0.0;
    double max = 0.0;
};

struct BooleanParameter
{
    bool defaultValue = false;
    std::vector<Choice<bool>> choices;
};

struct StringParameter
{
    std::string defaultValue;
    std::vector<Choice<std::string>> choices;
    bool multiLine = false;
};

// An empty choice list means any value of the kind; nothing is checked beyond
// the JSON types (range, default and unique ids are the editor's matter).
struct Parameter
{
    std::string id;
    std::string label;
    std::variant<IntegerParameter, RealParameter, BooleanParameter, StringParameter> kind;
};

using Value = std::variant<std::int32_t, double, bool, std::string>;

// Numbers in the stream's default form, booleans as words, strings between
// double quotes with nothing escaped.
std::ostream& operator<<(std::ostream& os, const Value& value);

// The JSON library's conversions. A value of the wrong kind fails with a
// boost::system::system_error of the JSON library ("value is not an object",
// "not exact", ...), a missing member with the library's std::out_of_range
// ("out of range"). An unknown "type" gives an integer parameter of zeros whose members are
// not read. The kind conversions take the parameter's own object.
Parameter tag_invoke(boost::json::value_to_tag<Parameter>, const boost::json::value& value);
IntegerParameter tag_invoke(boost::json::value_to_tag<IntegerParameter>, const boost::json::value& value);
RealParameter tag_invoke(boost::json::value_to_tag<RealParameter>, const boost::json::value& value);
BooleanParameter tag_invoke(boost::json::value_to_tag<BooleanParameter>, const boost::json::value& value);
StringParameter tag_invoke(boost::json::value_to_tag<StringParameter>, const boost::json::value& value);

} // namespace tamsor::jsp
