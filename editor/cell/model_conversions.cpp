/*
 * Converts between the cell's properties, presets and preview images, and renames names inside the
 * first two. A preset opened as a cell goes through modelPropertiesFromPreset; the opposite
 * direction goes through presetDataFor, which presetDataForGroup then narrows to one group.
 * Renaming writes the data to JSON, replaces matching strings with replaceJsonString and reads the
 * result back, which spares a separate rename for each field. The originals are assigned only
 * after reading has succeeded.
 */
#include "cell/model_conversions.h"

#include "model/json_conversions.h"
#include "model/model_json.h"
#include "cell/group.h"
#include "cell/props_binding.h"
#include "ids/system_uuid.h"

#include <cstring>

namespace editor {

void replaceJsonString(boost::json::value& value, const std::string& from, const std::string& to)
{
    switch (value.kind()) {
    case boost::json::kind::object:
        for (auto& member : value.get_object())
            replaceJsonString(member.value(), from, to);
        break;
    case boost::json::kind::array:
        for (boost::json::value& element : value.get_array())
            replaceJsonString(element, from, to);
        break;
    case boost::json::kind::string:
        // Compares the whole string: renaming "arm" leaves "arm_left" alone.
        if (value.get_string() == from)
            value = to;
        break;
    default:
        break;
    }
}

} // namespace editor

namespace editor::urdf {

PreviewImage toPreviewImage(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage converted = image.convertToFormat(QImage::Format_RGBA8888);
    // The width becomes the row count and the height the column count, and previewToImage reads
    // them the same way: a 64 by 48 image gives 64 rows and 48 columns.
    PreviewImage preview(converted.width(), converted.height());
    // Scan lines of a 32-bit format have no padding, so storage order is scan-line order.
    std::memcpy(preview.data(), converted.constBits(), preview.size() * sizeof(std::uint32_t));
    return preview;
}

QImage previewToImage(const PreviewImage& preview)
{
    // No line length is passed, so QImage expects scan lines aligned to 32 bits, which four-byte
    // pixels always meet. The const buffer makes QImage copy the pixels before any write.
    return QImage(reinterpret_cast<const uchar*>(preview.data()), static_cast<int>(preview.rows()),
                  static_cast<int>(preview.cols()), QImage::Format_RGBA8888);
}

tamsor::ModelProperties modelPropertiesFromPreset(const PresetData& preset)
{
    tamsor::ModelProperties properties;
    properties.name = preset.metadata.name;
    properties.author = preset.metadata.author;
    properties.description = preset.metadata.description;
    properties.version = preset.metadata.version;
    properties.uuid = tamsor::newSystemUuid();
    properties.robotNames = preset.metadata.robotNames;
    properties.jointNames = preset.metadata.jointNames;
    bindAllProps(properties, preset, nullptr);
    properties.format = 2;
    return properties;
}

PresetData presetDataFor(const tamsor::ModelProperties& properties, const std::string& name)
{
    // The metadata's name and description are not filled in here; a caller that needs them sets
    // them.
    PresetData preset;
    preset.components.push_back(propsForName(properties, name));
    preset.metadata.uuid = tamsor::newSystemUuid();
    preset.metadata.author = properties.author;
    preset.metadata.version = properties.version;
    preset.metadata.jointNames = properties.jointNames;
    preset.metadata.robotNames = properties.robotNames;
    return preset;
}

PresetData presetDataForGroup(const tamsor::ModelProperties& properties, const Group& group)
{
    PresetData preset = presetDataFor(properties, group.name());
    // presetDataFor copied the aliases of the whole cell, so they are cleared and looked up again
    // for this group. Joints without an alias are simply absent, and at most one robot name
    // remains.
    preset.metadata.jointNames.clear();
    for (const std::string& joint : sortedJointNames(group)) {
        if (const auto found = properties.jointNames.find(joint); found != properties.jointNames.end())
            preset.metadata.jointNames.insert(*found);
    }
    preset.metadata.robotNames.clear();
    if (const auto found = properties.robotNames.find(group.name()); found != properties.robotNames.end())
        preset.metadata.robotNames.insert(*found);
    return preset;
}

void renameInProperties(tamsor::ModelProperties& properties, const std::string& oldName, const std::string& newName)
{
    boost::json::value document = tamsor::modelPropertiesToJson(properties, 2);
    // Matches on text alone, whichever field holds it, so a value that merely happens to equal
    // oldName changes too.
    replaceJsonString(document, oldName, newName);
    properties = tamsor::modelPropertiesFromJson(tamsor::recordObject(document), false);
}

void renameInPresetData(PresetData& preset, const std::string& oldName, const std::string& newName)
{
    boost::json::value metadata = presetMetadataToJson(preset.metadata);
    boost::json::value contents = presetDataToJson(preset);
    replaceJsonString(metadata, oldName, newName);
    replaceJsonString(contents, oldName, newName);
    // Read both before installing either, so that a failure leaves the preset whole.
    PresetMetadata renamedMetadata = presetMetadataFromJson(tamsor::recordObject(metadata));
    PresetData renamedContents = presetDataFromJson(tamsor::recordObject(contents));
    // The writer leaves the parameters out; they keep their own ids.
    renamedMetadata.parameters = std::move(preset.metadata.parameters);
    // The parameters had to be moved out before this assignment overwrites them. From the renamed
    // contents only the components are taken, as the metadata was read from its own document.
    preset.metadata = std::move(renamedMetadata);
    preset.components = std::move(renamedContents.components);
}

} // namespace editor::urdf
