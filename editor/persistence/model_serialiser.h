#pragma once

#include "cell/project_serialiser.h"
#include "persistence/save_options.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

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

    // "model.json" read leniently, and "preview.png" when there is a readable one.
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

    // Writes the cell so that a failure never costs the previous one: every
    // file is written into a hidden folder inside the directory first and
    // moved into place only when all are complete, under "saving.lock". Then
    // the mesh files that the previous save or load listed and this save did
    // not write are removed (nothing else is), and the cell is signed.
    void save(Project& project) override;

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

protected:
    // Sets the directory later (the archive kind works in a folder of its own).
    void setDirectory(std::string directory) { directory_ = std::move(directory); }
    // "preview.png" of the directory into the record, when there is a readable one.
    void readPreview(Model& model) const;
    void clearWarnings() { warnings_.clear(); }
    void addWarning(std::string warning) { warnings_.push_back(std::move(warning)); }
    // Tells the test hook that a file of a save is complete.
    void fileWritten(const std::string& name) const
    {
        if (fileWritten_)
            fileWritten_(name);
    }

private:
    void writeInto(const std::string& folder, Project& project);
    void sign();

    std::string directory_;
    // Relative paths of the mesh files last read or written.
    std::set<std::string> meshFiles_;
    std::vector<std::string> warnings_;
    SaveOptions options_;
    std::function<void(const std::string&)> fileWritten_;
};

} // namespace editor::urdf
