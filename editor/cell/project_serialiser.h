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
    // Whether a save writes into files the cell was imported from rather
    // than a cell of its own (a ROS package): a plain Save asks first.
    virtual bool savesIntoImportedFiles() const { return false; }
    // The files such a save replaces, UTF-8, for that question.
    virtual std::vector<std::string> filesReplacedBySave() const { return {}; }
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
