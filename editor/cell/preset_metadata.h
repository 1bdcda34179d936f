#pragma once

#include "script/script_parameters.h"
#include "ids/uuid.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace editor {

// The kind of a preset; also the index of its components' property sets.
enum class PresetType : std::int32_t
{
    Other = 0,
    Tool = 1,
    WorkStation = 2,
    Robot = 3,
};

// The content of "preset.json": what the library shows of a preset without unpacking it.
struct PresetMetadata
{
    tamsor::Uuid uuid{};
    std::string name;
    std::string author;
    std::string description;
    std::string version;
    std::string manufacturer;
    std::vector<std::string> tags;
    PresetType type = PresetType::Other;
    std::map<std::string, std::string> jointNames;
    std::map<std::string, std::string> robotNames;
    // Template parameters of a parametric preset; never written back.
    std::vector<tamsor::jsp::Parameter> parameters;
};

// Raised when an archive's "preset.json" cannot be opened.
class PackageNotExistsException : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A copy of the member; a missing one is logged as a missing expected
// property and fails with the JSON library's out-of-range text.
boost::json::value requiredProperty(const boost::json::object& object, std::string_view key);

// "name", "author" and "version" are required; a missing "uuid" draws a fresh
// random one, a missing "manufacturer" reads as "Unknown", an unknown "type"
// as Other. Members of the wrong kind fail the whole read.
PresetMetadata presetMetadataFromJson(const boost::json::object& object);
// All ten members except "parameters", in the file's order.
boost::json::object presetMetadataToJson(const PresetMetadata& metadata);

} // namespace editor
