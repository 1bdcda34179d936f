#pragma once

#include "cell/project_serialiser.h"
#include "persistence/save_options.h"

#include "model/cell_transaction.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rm {
class Mesh;
struct SubMesh;
} // namespace rm

namespace editor::urdf {

// A cell kept as a directory: "model.json" (with "preview.png"), "model.urdf",
// "model.srdf", the mesh files below "meshes" and, when signed,
// "signature.json". Paths are UTF-8 text and become native paths only at
// file-system calls. Used by one task at a time.
class ModelSerialiser : public ProjectSerialiser
{
public:
    using SigningKey = SaveOptions::SigningKey;
    using SigningKeySource = SaveOptions::SigningKeySource;

    explicit ModelSerialiser(std::string directory, SaveOptions options = {});

    // Every load holds the cell's saving lock shared while it reads (a live
    // save is waited for within the options' bound, and no longer than until
    // a cancellation is requested), so no save commits in the middle; this one,
    // given to a load of model and world, holds it for both.
    // A save that was interrupted is finished first (see save); a cell that
    // needs its commit carried out on media that cannot be written fails to
    // load, while what a save left without changing the cell stays, named in
    // loadWarnings. A folder that is no cell is left untouched.
    std::shared_ptr<void> holdForLoading() override;
    // "model.json" read leniently, and "preview.png" when there is a readable
    // one.
    std::unique_ptr<Model> loadModel() override;
    // "model.urdf" and "model.srdf" built into an element tree whose meshes are
    // named after the options' mesh format; remembers the mesh files the cell
    // holds, for the next save.
    std::unique_ptr<World> loadWorld() override;
    // The directory's own name ("." for a path that ends in a separator).
    std::string name() const override;
    const char* typeName() const override { return "Model Directory"; }
    std::string filePath() const override { return directory_; }
    std::string directory() const override { return directory_; }
    std::vector<std::string> warnings() const override { return warnings_; }
    std::vector<std::string> loadWarnings() const override { return loadWarnings_; }
    // The warning of a save that signed nothing because it was given no signing key.
    static const std::string& unsignedWarning();

    // Writes the cell as a transaction under "saving.lock" (a live holder is
    // waited for within the options' bound, then the save fails naming it, or
    // until a cancellation is requested; a lock file that is a link or a
    // folder fails it too): every file of the new cell ("signature.json" too)
    // is staged in a hidden folder inside the directory and synced, then a
    // commit record lists the files to move into place and the ones to
    // remove: the mesh files that the previous save or
    // load listed and this save does not keep, and an old signature the new
    // cell does not replace. Then the record is carried out. Whatever stops
    // the process, the next load or save finds the old cell or the new one.
    // Meshes loaded from the cell and not edited since are copied from their
    // file, or left alone where the file already lies, never exported again.
    // Errors name the cell's files, never the staging folder, with the
    // system's reason ("Could not write <cell>/model.urdf: No space left on
    // device").
    void save(Project& project) override;
    // A request stops a load between its steps, in its wait for the cell's lock and in its mesh
    // imports, and a save (its wait for the lock too) until its commit record is written (the
    // staging folder goes, the old cell stands).
    bool savesCancellably() const override { return true; }

    // True when the files match "signature.json" under the deployment's key
    // (or the one given), every listed file present.
    bool verify(std::string& error) const;
    bool verify(std::string& error, const std::string& publicKeyPem) const;

    // The directory joined with a relative name.
    std::string path(const std::string& name) const;

    const SaveOptions& options() const { return options_; }
    void setOptions(SaveOptions options) { options_ = std::move(options); }
    void setSigningKeySource(SigningKeySource source) { options_.signingKey = std::move(source); }
    // Called with each file's name as it is written during a save; a throw
    // ends the save there. For fault injection in tests.
    void setFileWrittenHook(std::function<void(const std::string&)> hook) { fileWritten_ = std::move(hook); }
    // Called after each step of a save's transaction; for stopping a save at
    // a chosen point in tests.
    void setTransactionStepHook(tamsor::TransactionStepHook hook) { stepHook_ = std::move(hook); }

protected:
    // Sets the directory later (the archive kind works in a folder of its own).
    void setDirectory(std::string directory) { directory_ = std::move(directory); }
    // How load errors name the cell, one of its files ("model.urdf") and what kind of cell the
    // cell is: here the folder, the file's path and "cell folder"; an archive names itself.
    virtual std::string shownCell() const { return directory_; }
    virtual std::string shownFile(const std::string& name) const { return path(name); }
    virtual const char* cellKind() const { return "cell folder"; }
    // Throws ProjectLoadError naming what is wrong unless the cell's file is there to be read.
    void requireCellFile(const std::string& name) const;
    // The text of a JSON file of the cell; its errors name the file as shownFile does.
    std::string readCellJson(const std::string& name) const;
    // "preview.png" of the directory into the record, when there is a readable one.
    void readPreview(Model& model) const;
    void clearWarnings() { warnings_.clear(); }
    void addWarning(std::string warning) { warnings_.push_back(std::move(warning)); }
    void transactionStep(const std::string& step) const
    {
        if (stepHook_)
            stepHook_(step);
    }
    // Tells the test hook that a file of a save is complete.
    void fileWritten(const std::string& name) const
    {
        if (fileWritten_)
            fileWritten_(name);
    }

    // The shared hold of holdForLoading while it lives, else a lock of its
    // own: taking it finishes a save that a killed process left. Throws
    // ProjectLoadError when the lock stays held or the save cannot be finished.
    std::shared_ptr<tamsor::FileLock> readLock() const;
    // A save's error as the user reads it: here as it stands; an archive names itself.
    virtual std::string shownSaveError(const std::string& text) const { return text; }
    // Throw ProjectLoadCancelled or ProjectSaveCancelled once the user asked to stop.
    void stopIfLoadCancelled() const;
    void stopIfSaveCancelled() const;
    // The request as a flag for the readers and writers that poll one; null without a request object.
    const std::atomic<bool>* cancelFlag() const { return cancellation() ? cancellation()->flag() : nullptr; }
    // Whether writing the commit record is what the user's cell sees of a save: true for a
    // directory; an archive commits when its new file replaces the old one.
    virtual bool commitsInPlace() const { return true; }

private:
    struct SavedMesh
    {
        std::string relative;
        std::uint64_t fingerprint = 0;
        // Kept or copied from its last file rather than exported.
        bool reused = false;
        // What the file refers to beside it, relative to its folder.
        std::vector<std::string> beside;
    };

    // A sub-mesh with its digest, held: a shared sub-mesh is never changed,
    // so one held here since it was digested is still as it was.
    struct PartDigest
    {
        std::shared_ptr<const rm::SubMesh> part;
        std::uint64_t digest = 0;
    };
    using PartDigests = std::map<const rm::SubMesh*, PartDigest>;

    // The mesh's digest, its arrays digested only where a sub-mesh is not one
    // of those last read or saved; notes every sub-mesh in taken.
    std::uint64_t fingerprint(const rm::Mesh& mesh, PartDigests& taken) const;
    void writeInto(const std::string& folder, Project& project);
    // Copies the unedited mesh's file and the files it refers to beside it
    // into target's folder, or notes that the cell already holds them at
    // relative; false when the mesh must be exported.
    bool reuseMeshFile(const rm::Mesh& mesh, const std::string& relative, const std::string& target);
    // The signature of the cell the commit will leave, into the staging folder;
    // false (with a warning) when the cell stays unsigned.
    bool signStaged(const std::filesystem::path& staging, const tamsor::CellCommit& commit);

    void saveUnderLock(Project& project, const std::filesystem::path& root);

    std::string directory_;
    mutable std::weak_ptr<tamsor::FileLock> readHold_;
    // Relative paths of the mesh files last read or written.
    std::set<std::string> meshFiles_;
    // During a save: meshes that lie in place, and every mesh with its path and digest.
    std::set<std::string> keptMeshFiles_;
    std::map<const rm::Mesh*, SavedMesh> savedMeshes_;
    // The sub-meshes of the meshes last read or saved, and during a save those it digests.
    PartDigests partDigests_;
    PartDigests savedParts_;
    std::vector<std::string> warnings_;
    // What the last taking of the read lock found that did not stop the load.
    mutable std::vector<std::string> loadWarnings_;
    SaveOptions options_;
    std::function<void(const std::string&)> fileWritten_;
    tamsor::TransactionStepHook stepHook_;
};

} // namespace editor::urdf
