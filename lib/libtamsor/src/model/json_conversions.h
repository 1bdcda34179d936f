#pragma once

#include "ids/uuid.h"
#include "json/json_utils.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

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

namespace detail {

template <typename T>
struct IsVector : std::false_type
{};
template <typename T, typename A>
struct IsVector<std::vector<T, A>> : std::true_type
{};

// The value converted to T; a list element by element, so that a failure notes its index.
template <typename T>
T convertValue(const boost::json::value& value)
{
    if constexpr (IsVector<T>::value) {
        // Not a list: the library's own words for it.
        if (!value.is_array())
            return boost::json::value_to<T>(value);
        const boost::json::array& items = value.get_array();
        T result;
        result.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            std::vector<JsonPathStep>& failing = failingJsonPath();
            const std::size_t depth = failing.size();
            try {
                result.push_back(convertValue<typename T::value_type>(items[i]));
            } catch (...) {
                failing.emplace_back(std::in_place_type<std::size_t>, i);
                throw;
            }
            failing.resize(depth);
        }
        return result;
    } else {
        return boost::json::value_to<T>(value);
    }
}

// The member's value converted to T; a failure passes on as it is, its member noted on the way to
// the value that failed (failingJsonPath).
template <typename T, typename Member>
T convertMember(std::string_view key, const Member& member)
{
    std::vector<JsonPathStep>& failing = failingJsonPath();
    const std::size_t depth = failing.size();
    try {
        T result = convertValue<T>(member());
        failing.resize(depth);
        return result;
    } catch (...) {
        failing.emplace_back(std::string(key));
        throw;
    }
}

} // namespace detail

// The required member converted to T.
template <typename T>
T requiredMemberAs(const boost::json::object& object, std::string_view key)
{
    return detail::convertMember<T>(key, [&] { return requiredMember(object, key); });
}

// The member converted to T, or the default when it is absent. A present null
// is converted like any other value (and so fails for most T).
template <typename T>
T memberOr(const boost::json::object& object, std::string_view key, T fallback)
{
    if (const boost::json::value* member = object.if_contains(key))
        return detail::convertMember<T>(key, [member]() -> const boost::json::value& { return *member; });
    return fallback;
}

// The member converted to T, or nothing when it is absent.
template <typename T>
std::optional<T> optionalMember(const boost::json::object& object, std::string_view key)
{
    if (const boost::json::value* member = object.if_contains(key))
        return detail::convertMember<T>(key, [member]() -> const boost::json::value& { return *member; });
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
