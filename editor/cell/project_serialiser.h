#pragma once

#include "cell/cancellation.h"
#include "cell/project_errors.h"

#include <memory>
#include <string>
#include <vector>

namespace editor::urdf {

class Model;
class Project;
class World;

// One file that a save into the files a cell was imported from writes.
struct ImportedFileWrite
{
    enum class Change
    {
        // The file there, changed only where the cell was edited.
        Edited,
        // A file that is not there yet.
        Created,
        // The file there, written whole.
        Replaced,
    };
    std::string path; // UTF-8, absolute
    Change change = Change::Edited;
};

// What such a save does, worked out before it runs, for the question asked first.
struct ImportedSavePlan
{
    // Exactly the files the save writes, in the order it writes them.
    std::vector<ImportedFileWrite> files;
    // Why the save writes where it does, when that needs saying (a source that cannot take edits).
    std::string note;
    // Why the save would write nothing and fail; empty when it can go ahead.
    std::string refusal;
    // Whether writing the cell as a package of its own is the alternative worth offering.
    bool offerExport = false;
};

// Where a cell lives and how it is loaded and saved (cell directory, archive,
// preset archive, ROS package). Failures are thrown.
class ProjectSerialiser
{
public:
    virtual ~ProjectSerialiser() = default;

    // Keeps the cell's files as they are while a load reads them in several
    // calls (model, world, name): taken before the first and released when
    // the returned object goes, after the last. Nothing by default.
    virtual std::shared_ptr<void> holdForLoading() { return nullptr; }

    // The model record of the cell: "model.json" and its preview.
    virtual std::unique_ptr<Model> loadModel() = 0;
    // The element tree built from the cell's URDF and SRDF.
    virtual std::unique_ptr<World> loadWorld() = 0;
    // The cell's display name as UTF-8: the directory name, the archive's base
    // name or the package name.
    virtual std::string name() const = 0;
    // Fixed text naming the kind ("Model Directory", ...).
    virtual const char* typeName() const = 0;
    // Whether the cell's model record may be configured (cells, not presets).
    virtual bool supportsModelConfiguration() const { return true; }
    // Where the user sees the cell (directory or archive), UTF-8.
    virtual std::string filePath() const { return {}; }
    // The folder that holds the cell's files, UTF-8.
    virtual std::string directory() const { return {}; }
    // Non-fatal problems of the last save.
    virtual std::vector<std::string> warnings() const { return {}; }
    // Non-fatal problems of the last load: what it found in the cell's place and left there.
    virtual std::vector<std::string> loadWarnings() const { return {}; }
    // Whether a save writes into files the cell was imported from rather
    // than a cell of its own (a ROS package): a plain Save asks first.
    virtual bool savesIntoImportedFiles() const { return false; }
    // What a save of project would write into those files, for that question.
    virtual ImportedSavePlan planImportedSave(const Project&) { return {}; }
    // Writes the project to the serialiser's location; throws on failure
    // (ProjectSaveError or the writers' errors), collecting warnings.
    virtual void save(Project& project) = 0;

    // The request to stop the loads and saves that run from now on; none by default. Kinds that
    // poll it end a load with ProjectLoadCancelled and a save, before its commit point, with
    // ProjectSaveCancelled, leaving what was there; the others run to their end. Set and cleared
    // by whoever runs the work, never while a load or save of this serialiser runs.
    void setCancellation(std::shared_ptr<Cancellation> cancellation) { cancellation_ = std::move(cancellation); }
    const std::shared_ptr<Cancellation>& cancellation() const { return cancellation_; }
    // Whether a save stops on a request (until its commit point).
    virtual bool savesCancellably() const { return false; }

private:
    std::shared_ptr<Cancellation> cancellation_;
};

} // namespace editor::urdf
