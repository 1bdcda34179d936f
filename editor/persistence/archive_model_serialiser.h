#pragma once

#include "persistence/model_serialiser.h"
#include "persistence/zip_archive.h"

#include <memory>
#include <string>

class QTemporaryDir;

namespace editor::urdf {

// A cell kept in one ".kxmodel" zip archive. It is unpacked once, within the
// options' bounds, into a private extraction folder and read and written there as a directory; each
// save packs the folder into a new archive that replaces the old one only
// when complete, copying the entries of unchanged files as they are stored,
// or leaves the archive alone when it holds the saved cell already. The folder
// goes with the serialiser.
class ArchiveModelSerialiser : public ModelSerialiser
{
public:
    // Reads nothing: an archive that does not exist yet is fine for a save.
    explicit ArchiveModelSerialiser(std::string archivePath, SaveOptions options = {});
    ~ArchiveModelSerialiser() override;

    // Unpacks the archive first.
    std::shared_ptr<void> holdForLoading() override;
    std::unique_ptr<Model> loadModel() override;
    std::unique_ptr<World> loadWorld() override;
    // The archive's file name without its last extension.
    std::string name() const override;
    const char* typeName() const override { return "Model Archive"; }
    std::string filePath() const override { return archivePath_; }
    void save(Project& project) override;

    // Unpacks the archive the first time: false when this call unpacked it,
    // true when an earlier one had. Entries that would land outside the
    // folder fail the load. Unpack folders that killed programs left are
    // removed first.
    virtual bool extract();

protected:
    // Throws (ProjectSaveError when saving, else ProjectLoadError) when the
    // private folder could not be created.
    void requireFolder(bool saving) const;
    // Load errors name the archive and the entry, never the private folder.
    std::string shownCell() const override { return archivePath_; }
    std::string shownFile(const std::string& name) const override { return archivePath_ + " (" + name + ")"; }
    const char* cellKind() const override { return "cell archive"; }
    // Names the archive; the file that could not be written stays named where
    // it lies, in the folder the archive is unpacked into, which may be the full one.
    std::string shownSaveError(const std::string& text) const override
    {
        return "Could not save " + archivePath_ + ": " + text;
    }
    // The unpacked folder is no one's cell: a save commits when its archive replaces the old one.
    bool commitsInPlace() const override { return false; }

private:
    std::unique_ptr<QTemporaryDir> folder_;
    // Why the folder could not be made: the place and the reason.
    std::string folderError_;
    std::string archivePath_;
    bool extracted_ = false;
    // How the folder matches the archive since it was last unpacked or packed: what the next
    // packing copies as it is stored, or leaves alone.
    PackedFolder packed_;
};

} // namespace editor::urdf
