/*
 * Converts preset metadata between its struct and JSON. Reading fetches the required members
 * through requiredProperty and the rest through helpers with a fallback, filling a local struct,
 * so a throw leaves the caller with nothing half read. The preset type travels as text, looked up
 * by position in one name table in both directions.
 */
#include "cell/preset_metadata.h"

#include "model/json_conversions.h"
#include "cell/component_props.h"
#include "ids/system_uuid.h"

#include <boost/json/value_from.hpp>
#include <boost/json/value_to.hpp>

namespace editor {

boost::json::value requiredProperty(const boost::json::object& object, std::string_view key)
{
    // The model-file helper logs the missing member; a strict read then throws.
    const tamsor::ModelReadStrictness strict(true);
    try {
        return tamsor::requiredMember(object, key);
    } catch (const std::out_of_range& error) {
        // std::out_of_range is a std::logic_error, so a handler for std::runtime_error would miss
        // it without this translation.
        throw std::runtime_error(error.what());
    }
}

namespace {

std::string_view typeText(PresetType type)
{
    // A negative value such as -1 turns into a huge index here, so the one upper bound check below
    // covers both ends.
    const auto index = static_cast<std::size_t>(type);
    return index < urdf::propsTypeNames.size() ? urdf::propsTypeNames[index] : urdf::propsTypeNames[0];
}

} // namespace

PresetMetadata presetMetadataFromJson(const boost::json::object& object)
{
    namespace json = boost::json;
    PresetMetadata metadata;
    // A file without a UUID draws a new one on every read, so two reads of it yield different
    // identities.
    if (const auto uuid = tamsor::optionalMember<tamsor::Uuid>(object, "uuid"))
        metadata.uuid = *uuid;
    else
        metadata.uuid = tamsor::newSystemUuid();
    metadata.name = json::value_to<std::string>(requiredProperty(object, "name"));
    metadata.author = json::value_to<std::string>(requiredProperty(object, "author"));
    metadata.version = json::value_to<std::string>(requiredProperty(object, "version"));
    metadata.description = tamsor::memberOr<std::string>(object, "description", {});
    metadata.manufacturer = tamsor::memberOr<std::string>(object, "manufacturer", "Unknown");
    if (const auto type = tamsor::optionalMember<std::string>(object, "type")) {
        // The table's order must agree with the enum's values: index 2 becomes WorkStation. A
        // negative index leaves the field at its default.
        if (const int index = urdf::propsTypeIndex(*type); index >= 0)
            metadata.type = static_cast<PresetType>(index);
    }
    metadata.parameters = tamsor::memberOr<std::vector<tamsor::jsp::Parameter>>(object, "parameters", {});
    metadata.tags = tamsor::memberOr<std::vector<std::string>>(object, "tags", {});
    metadata.jointNames = tamsor::memberOr<std::map<std::string, std::string>>(object, "jointNames", {});
    metadata.robotNames = tamsor::memberOr<std::map<std::string, std::string>>(object, "robotNames", {});
    return metadata;
}

boost::json::object presetMetadataToJson(const PresetMetadata& metadata)
{
    namespace json = boost::json;
    return json::object{
        {"uuid", json::value_from(metadata.uuid)},
        {"name", metadata.name},
        {"author", metadata.author},
        {"description", metadata.description},
        {"version", metadata.version},
        {"manufacturer", metadata.manufacturer},
        {"jointNames", json::value_from(metadata.jointNames)},
        {"robotNames", json::value_from(metadata.robotNames)},
        {"type", typeText(metadata.type)},
        {"tags", json::value_from(metadata.tags)},
    };
}

} // namespace editor
