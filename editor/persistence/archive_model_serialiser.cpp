/*
 * Loads and saves a cell archive by way of a temporary folder. Each loading method calls extract
 * first and then leaves the reading to the directory-based base class; save lets the base class
 * write the folder and then packs it over the archive. The packed_ record passes from unpacking to
 * packing and on to the next save. Archive errors are turned into the load and save errors that
 * callers of the base class expect.
 */
#include "persistence/archive_model_serialiser.h"

#include "persistence/extraction_folders.h"
#include "platform/utf8_path.h"
#include "persistence/zip_archive.h"
#include "cell/project.h"
#include "cell/world.h"

#include "model/cell_transaction.h"

#include <QTemporaryDir>

#include <filesystem>

namespace editor::urdf {

namespace fs = std::filesystem;

ArchiveModelSerialiser::ArchiveModelSerialiser(std::string archivePath, SaveOptions options)
    : ModelSerialiser(std::string(), std::move(options)), archivePath_(std::move(archivePath))
{
    QString error;
    folder_ = makeExtractionFolder({}, &error);
    folderError_ = error.toStdString();
    // Without a folder the directory stays empty and every load or save fails;
    // nothing is ever written into the working directory instead.
    if (folder_->isValid())
        setDirectory(folder_->path().toStdString());
}

ArchiveModelSerialiser::~ArchiveModelSerialiser() = default;

void ArchiveModelSerialiser::requireFolder(bool saving) const
{
    // Called at the start of both extract and save, before either touches the folder.
    if (folder_->isValid())
        return;
    const std::string message = "Could not create a temporary folder for " + archivePath_ + ": " + folderError_;
    if (saving)
        throw ProjectSaveError(message);
    throw ProjectLoadError(message);
}

bool ArchiveModelSerialiser::extract()
{
    // Set only after a complete extraction, so a call that threw is tried again by the next one.
    if (extracted_)
        return true;
    requireFolder(false);
    if (!fs::exists(tamsor::nativePath(archivePath_)))
        throw ProjectLoadError("Kestrune Model file does not exist: " + archivePath_);
    // Killed programs leave their unpacked cells behind, in a folder that is often in memory.
    removeOrphanedExtractionFolders();
    QStringList files;
    try {
        // Also fills packed_, which a later save compares with the folder.
        files = extractArchive(QString::fromStdString(archivePath_), folder_->path(), options().extraction,
                               cancelFlag(), &packed_);
    } catch (const ArchiveCancelled&) {
        throw ProjectLoadCancelled();
    } catch (const ArchiveError& e) {
        throw ProjectLoadError(std::string("Error extracting cell model file: ") + e.what());
    }
    // An archive that yields no files counts as a failed load, not as an empty cell.
    if (files.isEmpty())
        throw ProjectLoadError("Error extracting cell model file");
    extracted_ = true;
    return false;
}

std::shared_ptr<void> ArchiveModelSerialiser::holdForLoading()
{
    // Has to come first, as the base class works on the folder's contents. Repeated calls cost
    // nothing once the archive is unpacked.
    extract();
    return ModelSerialiser::holdForLoading();
}

std::unique_ptr<Model> ArchiveModelSerialiser::loadModel()
{
    extract();
    return ModelSerialiser::loadModel();
}

std::unique_ptr<World> ArchiveModelSerialiser::loadWorld()
{
    extract();
    return ModelSerialiser::loadWorld();
}

std::string ArchiveModelSerialiser::name() const
{
    // Only the last extension goes: "arm.v2.kxmodel" gives "arm.v2".
    return tamsor::utf8Path(tamsor::nativePath(archivePath_).stem());
}

void ArchiveModelSerialiser::save(Project& project)
{
    requireFolder(true);
    stopIfSaveCancelled();
    // Writes into the private folder only; a failure up to here leaves the archive untouched.
    ModelSerialiser::save(project);
    try {
        packDirectory(
            folder_->path(), QString::fromStdString(archivePath_),
            [this] {
                transactionStep("packed");
                // The new archive replacing the old one is the commit point.
                if (cancellation() && !cancellation()->enterCommit())
                    throw ProjectSaveCancelled();
            },
            options().lockTimeout, cancelFlag(), &packed_, QString::fromStdString(options().archiveComment));
    } catch (const ArchiveBusyError& e) {
        throw ProjectSaveError(tamsor::cellBusyMessage(e.holderPid()));
    } catch (const ArchiveCancelled&) {
        throw ProjectSaveCancelled();
    } catch (const ArchiveError& e) {
        throw ProjectSaveError(std::string("Error compressing model directory. ") + e.what());
    }
    // Packing that ended without an exception is still checked for a file at the target before the
    // last step is reported.
    if (!fs::is_regular_file(tamsor::nativePath(archivePath_)))
        throw ProjectSaveError("Could not create save file " + archivePath_);
    transactionStep("replaced");
}

} // namespace editor::urdf
