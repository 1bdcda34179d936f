/*
 * Builds the in-memory record of a preset from a local archive, an item of the service's list or a
 * preset written to a path. Each factory goes through the one constructor, which seeds the
 * parameter values from the metadata, and then sets only the location it knows, local or remote.
 */
#include "persistence/preset_package.h"

#include "json/json_utils.h"

#include "model/json_conversions.h"
#include "platform/utf8_path.h"
#include "persistence/zip_archive.h"
#include "cell/preset.h"

#include <boost/json/parse.hpp>

#include <variant>

namespace editor {

namespace {

// "preset.json" is a few hundred bytes; anything far larger is not one.
constexpr qint64 maxMetadataSize = 4 * 1024 * 1024;

const char* const cannotOpen = "Could not open preset metadata";

QByteArray readMetadataEntry(const std::string& path)
{
    // An oversized, linked or damaged entry throws ArchiveError naming the archive.
    const std::optional<QByteArray> bytes =
        readArchiveEntry(QString::fromStdString(path), QStringLiteral("preset.json"), maxMetadataSize);
    if (!bytes)
        throw PackageNotExistsException(cannotOpen);
    return *bytes;
}

} // namespace

PresetPackage::PresetPackage(std::string name_, PresetMetadata metadata_)
    : name(std::move(name_)), metadata(std::move(metadata_))
{
    for (const tamsor::jsp::Parameter& parameter : metadata.parameters) {
        // Each kind of parameter carries a default of its own type, hence the visit. Of two
        // parameters with the same id, the later default replaces the earlier one.
        std::visit([&](const auto& kind) { setParameterValue(parameter.id, kind.defaultValue); }, parameter.kind);
    }
}

void PresetPackage::setParameterValue(const std::string& id, const tamsor::jsp::Value& value)
{
    // Assigning the held alternative instead of the variant keeps its type: an integer 3 is stored
    // as an integer, not as 3.0.
    std::visit([&](const auto& held) { parameterValues[id] = held; }, value);
}

PresetPackage PresetPackage::fromArchive(std::string name, const std::string& path)
{
    const QByteArray bytes = readMetadataEntry(path);
    const std::string file = path + " (preset.json)";
    // Parsing runs inside the callback, so that syntax errors and missing properties both arise
    // under readJsonRecord, which has the file name. The views point into bytes, which must
    // outlive this call.
    PresetPackage package(
        std::move(name), tamsor::readJsonRecord(file, std::string_view(bytes.constData(), bytes.size()), [&] {
            return presetMetadataFromJson(
                tamsor::recordObject(tamsor::parseJsonText(std::string_view(bytes.constData(), bytes.size()), file)));
        }));
    package.localPath = path;
    return package;
}

PresetPackage PresetPackage::fromJson(const boost::json::value& item)
{
    const boost::json::object& object = tamsor::recordObject(item);
    PresetMetadata metadata = presetMetadataFromJson(tamsor::recordObject(requiredProperty(object, "metadata")));
    std::string name = boost::json::value_to<std::string>(requiredProperty(object, "package"));
    PresetPackage package(std::move(name), std::move(metadata));
    std::string download = boost::json::value_to<std::string>(requiredProperty(object, "download"));
    std::string preview = boost::json::value_to<std::string>(requiredProperty(object, "preview"));
    package.remote.emplace(std::move(download), std::move(preview));
    return package;
}

PresetPackage PresetPackage::fromPreset(const urdf::Preset& preset, const std::string& path)
{
    const std::string file = tamsor::utf8Path(tamsor::nativePath(path).filename());
    // "arm.v2.kxpreset" gives "arm"; a name without a dot is taken whole, because find then
    // returns npos.
    PresetPackage package(file.substr(0, file.find('.')), preset.contents.metadata);
    package.localPath = path;
    return package;
}

} // namespace editor
