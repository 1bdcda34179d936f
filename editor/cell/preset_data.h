#pragma once

#include "cell/preset_metadata.h"
#include "cell/component_props.h"

#include <boost/json/object.hpp>

#include <vector>

namespace editor {

// A preset's contents: its components in file order and a copy of its metadata.
struct PresetData
{
    std::vector<ComponentProps> components;
    PresetMetadata metadata;
};

// The component list of a preset's "model.json" (the metadata comes from
// "preset.json"). Version 1 files are one component; later versions list them
// under "components"; a cell's "model.json" (string "version") has none.
PresetData presetDataFromJson(const boost::json::object& object);
// {"version": 2, "components": [...]}.
boost::json::object presetDataToJson(const PresetData& data);

} // namespace editor
