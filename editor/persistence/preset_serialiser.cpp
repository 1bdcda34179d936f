/*
 * Loads a preset from its archive and writes one back. Reading goes through extract, which unpacks
 * the archive and expands the script templates with the package's parameter values before
 * "model.json" is parsed. Saving runs in two stages: the description, meshes, metadata and preview
 * are written into a temporary folder, which is then packed over the target archive. Cancellation
 * is looked at between the steps, and errors are reworded to name the preset file instead of the
 * temporary one.
 */
#include "persistence/preset_serialiser.h"

#include "persistence/save_error_text.h"

#include "persistence/template_expansion.h"
#include "platform/utf8_path.h"
#include "persistence/zip_archive.h"
#include "cell/group.h"
#include "cell/model_conversions.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "persistence/resource_writer.h"
#include "persistence/rigid_collisions.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"
#include "cell/world.h"

#include "model/json_conversions.h"
#include "json/json_utils.h"
#include "concurrent/computation_pool.h"

#include <boost/json/parse.hpp>

#include <QImage>
#include <QTemporaryDir>
#include <QThreadPool>

namespace editor::urdf {

// The base class is initialised before package_, so localPath is read before the package is moved
// from. A package without a local path gives an empty file path, which savePreset refuses.
PresetSerialiser::PresetSerialiser(PresetPackage package, SaveOptions options)
    : ArchiveModelSerialiser(package.localPath.value_or(std::string()), std::move(options)),
      package_(std::move(package))
{}

bool PresetSerialiser::extract()
{
    if (expansionError_)
        throw ProjectLoadError(*expansionError_);
    // True from the base means that the archive was unpacked by an earlier call, so its templates
    // are already expanded. They must not be run again; only the call that unpacks goes on and
    // returns false.
    if (ArchiveModelSerialiser::extract())
        return true;
    try {
        expandTemplates(directory(), package_.parameterValues, templateLimits_, options().templates);
    } catch (const ProjectLoadError& e) {
        // The files are half expanded: nothing may be read from them later.
        expansionError_ = e.what();
        throw;
    }
    return false;
}

PresetData PresetSerialiser::loadPresetData()
{
    // Must come before the read: "model.json" may itself be the result of a template and exists in
    // its final form only after the expansion.
    extract();
    const std::string text = readCellJson("model.json");
    const std::string file = shownFile("model.json");
    PresetData data = tamsor::readJsonRecord(
        file, text, [&] { return presetDataFromJson(tamsor::recordObject(tamsor::parseJsonText(text, file))); });
    // The package's metadata ("preset.json" or the service's listing) wins.
    data.metadata = package_.metadata;
    return data;
}

std::unique_ptr<Model> PresetSerialiser::loadModel()
{
    auto model = std::make_unique<Model>(modelPropertiesFromPreset(loadPresetData()));
    readPreview(*model);
    return model;
}

void PresetSerialiser::save(Project&)
{
    throw ProjectSaveError("Attempted to save a project as a preset");
}

void PresetSerialiser::savePreset(const Preset& preset)
{
    // A preset without a world is treated like one without groups. Both this and the missing path
    // are refused before any folder is made or the warnings of the last save are cleared.
    const std::vector<Group*> groups = preset.world ? childGroups(preset.world.get()) : std::vector<Group*>();
    if (groups.empty())
        throw ProjectSaveError("At least one joint group is required to save a preset.");
    const Group& group = *groups.front();
    if (filePath().empty())
        throw ProjectSaveError("The preset has no file to be written to");
    requireFolder(true);
    clearWarnings();
    stopIfSaveCancelled();

    // A fresh folder for every save: files unpacked from an opened preset
    // (its templates above all) must not travel into the new archive.
    QTemporaryDir staging(QString::fromStdString(path("export-XXXXXX")));
    if (!staging.isValid())
        throw ProjectSaveError("Could not create a temporary folder for " + filePath() + ": "
                               + staging.errorString().toStdString());
    const std::string folder = staging.path().toStdString();
    try {
        const auto file = [&](const char* name) { return tamsor::utf8Path(tamsor::nativePath(folder) / name); };

        // With a pool, meshes are exported in the background while the URDF is being written; with
        // a null pool, each is written at once as it is named. The writer lives inside the try
        // block, so on an exception its destructor waits for running exports before the staging
        // folder is removed.
        RelativeResourceWriter resources(folder, options().meshFormat,
                                         options().parallelMeshExport ? tamsor::computationPool() : nullptr);
        resources.cancelled = cancelFlag();
        UrdfWriteOptions urdfOptions;
        urdfOptions.resourceWriter = &resources;
        SrdfWriteOptions srdfOptions;
        if (options().disableBetweenFixed)
            srdfOptions.collisionMatrix = collisionMatrixForWorld(preset.world->collisionMatrix(), preset);

        writeUrdf(file("model.urdf"), group, urdfOptions);
        // Waits for the background exports and rethrows the first error among them in the order
        // noted, so "model.urdf" is reported as written only once its meshes are there.
        resources.exportNoted();
        // Exports a request skipped leave the folder short of files: it is thrown away.
        stopIfSaveCancelled();
        fileWritten("model.urdf");
        writePresetSrdf(file("model.srdf"), group, srdfOptions);
        fileWritten("model.srdf");
        std::string reason;
        if (!tamsor::writeJsonFile(presetMetadataToJson(preset.contents.metadata), file("preset.json"), &reason))
            throw ProjectSaveError("Could not write the preset metadata " + filePath() + " (preset.json): " + reason);
        fileWritten("preset.json");
        if (!tamsor::writeJsonFile(presetDataToJson(preset.contents), file("model.json"), &reason))
            throw ProjectSaveError("Could not write the preset contents " + filePath() + " (model.json): " + reason);
        fileWritten("model.json");
        // The preview is optional: an empty one is left out, and one that cannot be written adds a
        // warning without failing the save.
        if (preset.preview.size() > 0) {
            if (previewToImage(preset.preview).save(QString::fromStdString(file("preview.png"))))
                fileWritten("preview.png");
            else
                addWarning("Could not write the preset preview of " + filePath());
        }
    } catch (...) {
        // The files are staged under the names they get in the archive's folder; the user knows
        // them by the preset file.
        rethrowShown([&](const std::string& text) {
            // A message that does not name the preset file after the replacement gets it in front:
            // "disk full" becomes "Could not save <path>: disk full".
            const std::string shown = withStagingShown(text, tamsor::nativePath(folder));
            return shown.find(filePath()) == std::string::npos ? "Could not save " + filePath() + ": " + shown : shown;
        });
    }

    try {
        // The writer is gone by now, so no export can still be changing the folder while it is
        // packed.
        packDirectory(
            staging.path(), QString::fromStdString(filePath()),
            [this] {
                transactionStep("packed");
                // The new archive replacing the old one is the commit point.
                if (cancellation() && !cancellation()->enterCommit())
                    throw ProjectSaveCancelled();
            },
            options().lockTimeout, cancelFlag(), nullptr, QString::fromStdString(options().archiveComment));
    } catch (const ArchiveBusyError& e) {
        // This message is passed on as it stands, without the compression prefix that other
        // archive errors get.
        throw ProjectSaveError(e.what());
    } catch (const ArchiveCancelled&) {
        throw ProjectSaveCancelled();
    } catch (const ArchiveError& e) {
        throw ProjectSaveError(std::string("Error compressing model directory. ") + e.what());
    }
}

} // namespace editor::urdf
