#pragma once

#include "ids/uuid.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace boost::uuids {

// UUIDs in JSON: read from 32 hexadecimal digits in either case, with all four
// dashes or none, optionally in braces ("invalid uuid string" otherwise);
// written in the canonical lower-case form with dashes.
uuid tag_invoke(boost::json::value_to_tag<uuid>, const boost::json::value& value);
void tag_invoke(boost::json::value_from_tag, boost::json::value& value, const uuid& id);

} // namespace boost::uuids

namespace tamsor {

// Parses UUID text in the forms the JSON conversion accepts; throws
// std::runtime_error("invalid uuid string").
Uuid uuidFromText(std::string_view text);

// Whether a missing required member fails the model-file read on this thread.
// Strict unless a ModelReadStrictness is alive on the thread.
bool strictModelReading();

// Sets the strictness of model-file reading on the current thread for its
// lifetime, so that reads of different strictness on other threads never see it.
class ModelReadStrictness
{
public:
    explicit ModelReadStrictness(bool strict);
    ~ModelReadStrictness();
    ModelReadStrictness(const ModelReadStrictness&) = delete;
    ModelReadStrictness& operator=(const ModelReadStrictness&) = delete;

private:
    bool previous_;
};

// The value as the object of a record; anything else fails with the JSON
// library's "value is not an object" error.
const boost::json::object& recordObject(const boost::json::value& value);

// The member's value. A missing member is logged; a strict read then throws
// the JSON library's out-of-range error, a lenient one goes on with null.
boost::json::value requiredMember(const boost::json::object& object, std::string_view key);

// The required member converted to T.
template <typename T>
T requiredMemberAs(const boost::json::object& object, std::string_view key)
{
    return boost::json::value_to<T>(requiredMember(object, key));
}

// The member converted to T, or the default when it is absent. A present null
// is converted like any other value (and so fails for most T).
template <typename T>
T memberOr(const boost::json::object& object, std::string_view key, T fallback)
{
    if (const boost::json::value* member = object.if_contains(key))
        return boost::json::value_to<T>(*member);
    return fallback;
}

// The member converted to T, or nothing when it is absent.
template <typename T>
std::optional<T> optionalMember(const boost::json::object& object, std::string_view key)
{
    if (const boost::json::value* member = object.if_contains(key))
        return boost::json::value_to<T>(*member);
    return std::nullopt;
}

// Sets the member when the optional holds a value (in its place when it
// exists, else at the end); an empty optional leaves the object unchanged.
template <typename T>
void setOptionalMember(boost::json::object& object, std::string_view key, const std::optional<T>& value)
{
    if (value)
        object[key] = boost::json::value_from(*value);
}

} // namespace tamsor
