/*
 * Converts UUIDs to and from JSON text and hands record readers their objects and required
 * members. A per-thread flag decides whether a missing member throws or reads as null:
 * ModelReadStrictness sets it and puts the earlier value back, and requiredMember looks at it
 * after logging.
 */
#include "model/json_conversions.h"

#include "log/log.h"

#include <boost/json/error.hpp>
#include <boost/system/system_error.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstring>
#include <stdexcept>

namespace boost::uuids {

uuid tag_invoke(boost::json::value_to_tag<uuid>, const boost::json::value& value)
{
    if (!value.is_string())
        throw boost::system::system_error(boost::json::error::not_string);
    const boost::json::string& text = value.get_string();
    return tamsor::uuidFromText(std::string_view(text.data(), text.size()));
}

void tag_invoke(boost::json::value_from_tag, boost::json::value& value, const uuid& id)
{
    value = boost::uuids::to_string(id);
}

} // namespace boost::uuids

namespace tamsor {

namespace {

thread_local bool strictReading = true;

} // namespace

Uuid uuidFromText(std::string_view text)
{
    const auto invalid = [] { return std::runtime_error("invalid uuid string"); };
    if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
        text = text.substr(0, nul);
    if (!text.empty() && text.front() == '{') {
        if (text.size() < 2 || text.back() != '}')
            throw invalid();
        text = text.substr(1, text.size() - 2);
    }
    // The length alone picks the form: 32 digits, or 36 with four dashes. It also bounds the
    // indexing below, which does no range check.
    const bool dashed = text.size() == 36;
    if (!dashed && text.size() != 32)
        throw invalid();

    Uuid result{};
    std::size_t pos = 0;
    for (std::size_t byte = 0; byte < 16; ++byte) {
        // Dashes stand before bytes 4, 6, 8 and 10, at text positions 8, 13, 18 and 23.
        if (dashed && (byte == 4 || byte == 6 || byte == 8 || byte == 10)) {
            if (text[pos] != '-')
                throw invalid();
            ++pos;
        }
        const int high = detail::hexValue(text[pos]);
        const int low = detail::hexValue(text[pos + 1]);
        if (high < 0 || low < 0)
            throw invalid();
        result.data[byte] = static_cast<std::uint8_t>(high * 16 + low);
        pos += 2;
    }
    return result;
}

bool strictModelReading()
{
    return strictReading;
}

// Guards may nest, and each restores what it found, so they must end in reverse order.
ModelReadStrictness::ModelReadStrictness(bool strict) : previous_(strictReading)
{
    strictReading = strict;
}

ModelReadStrictness::~ModelReadStrictness()
{
    strictReading = previous_;
}

const boost::json::object& recordObject(const boost::json::value& value)
{
    if (!value.is_object())
        throw boost::system::system_error(boost::json::error::not_object);
    return value.get_object();
}

boost::json::value requiredMember(const boost::json::object& object, std::string_view key)
{
    if (const boost::json::value* member = object.if_contains(key))
        return *member;
    TAMSOR_LOG(info) << "Missing expected property '" << key << "' in JSON object";
    if (strictReading)
        return object.at(key); // throws the library's own out-of-range error
    // A caller that converts this null to a string still fails, with not_string; readLegacyLayout
    // takes the null itself and skips that block.
    return nullptr;
}

} // namespace tamsor
