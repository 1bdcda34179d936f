#pragma once

#include "cell/preset_metadata.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <utility>

namespace editor {

namespace urdf {
class Preset;
}

// One preset as the preset library knows it: a local archive, an item of the
// preset service's list, or both.
struct PresetPackage
{
    // Parameter values start at the defaults of the metadata's parameters.
    PresetPackage(std::string name, PresetMetadata metadata);

    // The metadata of the archive's "preset.json"; PackageNotExistsException
    // "Could not open preset metadata" when the archive or entry cannot be opened.
    static PresetPackage fromArchive(std::string name, const std::string& path);
    // An item of the service's list: "metadata", "package", "download" and "preview".
    static PresetPackage fromJson(const boost::json::value& item);
    // The package of a preset written to path: named by the file's name up to
    // its first ".", with the preset's metadata.
    static PresetPackage fromPreset(const urdf::Preset& preset, const std::string& path);

    // Stores a value under the parameter id as its JSON kind (integer, number,
    // boolean or string); an existing member keeps its place.
    void setParameterValue(const std::string& id, const tamsor::jsp::Value& value);

    std::string name;
    std::optional<std::pair<std::string, std::string>> remote; // download URL, preview URL
    std::optional<std::string> localPath;
    PresetMetadata metadata;
    boost::json::object parameterValues;
};

} // namespace editor
