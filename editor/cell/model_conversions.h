#pragma once

#include "cell/preset_data.h"
#include "cell/project.h"

#include <boost/json/value.hpp>

#include <QImage>

#include <string>

namespace editor {

// Replaces every JSON string equal to from by to, recursively; member names
// are left alone.
void replaceJsonString(boost::json::value& value, const std::string& from, const std::string& to);

} // namespace editor

namespace editor::urdf {

class Group;

// The image as a preview matrix (converted to RGBA8888 first); a null image
// gives an empty matrix.
PreviewImage toPreviewImage(const QImage& image);
// An image over the matrix's memory, valid while the matrix lives unchanged.
QImage previewToImage(const PreviewImage& preview);

// The cell properties of a preset opened as a cell: its metadata's texts and
// aliases, a fresh UUID, its components bound without carrier, format 2.
tamsor::ModelProperties modelPropertiesFromPreset(const PresetData& preset);
// Contents of a new preset for the component bound to name, with a fresh id
// and the cell's author, version and aliases.
PresetData presetDataFor(const tamsor::ModelProperties& properties, const std::string& name);
// As presetDataFor, keeping only the aliases of the group's own joints and of the group.
PresetData presetDataForGroup(const tamsor::ModelProperties& properties, const Group& group);

// Renames every string value equal to oldName, through the properties' JSON
// form; an empty newName clears them. Alias keys keep their names. On failure
// the properties are unchanged.
void renameInProperties(tamsor::ModelProperties& properties, const std::string& oldName, const std::string& newName);
// The same for a preset's metadata and components. Both rewritten documents
// are read before either replaces its part, so a failure changes nothing.
void renameInPresetData(PresetData& preset, const std::string& oldName, const std::string& newName);

} // namespace editor::urdf
