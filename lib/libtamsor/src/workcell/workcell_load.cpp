#include "workcell/workcell.h"

#include "model/cell_loader.h"
#include "log/log.h"
#include "platform/utf8_path.h"

#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <boost/uuid/uuid_io.hpp>

#include <filesystem>

namespace tamsor {

std::unique_ptr<Workcell> Workcell::load(CellLoader* loader, std::string& error, bool loadVisuals, bool requireAllFiles)
{
    if (!loader) {
        error = "No cell model specified";
        return nullptr;
    }
    // The loader's open already waited its bound for a live save (or found the
    // cell beyond repair): the load says so at once rather than waiting again.
    if (!loader->recoveryError().empty()) {
        error = loader->recoveryError();
        return nullptr;
    }
    // Every file read under one shared hold of the saving lock, the header read
    // again with them: no save commits halfway through the load.
    std::shared_ptr<FileLock> hold;
    try {
        hold = loader->holdForReading();
    } catch (const std::runtime_error& e) {
        // A cell left half saved by a killed process that could not be made whole is no cell to load.
        error = e.what();
        return nullptr;
    }
    TAMSOR_LOG(info) << "Loading world " << boost::uuids::to_string(loader->uuid());

    auto cell = std::make_unique<Workcell>(loader);
    const std::string urdfPath = loader->path("model.urdf");
    const std::string srdfPath = loader->path("model.srdf");

    // An unsigned or altered cell still loads; callers decide what to make of it.
    cell->verified = loader->verifySignature(error, requireAllFiles);
    if (!cell->verified)
        TAMSOR_LOG(debug) << "Could not verify cell: " << error;
    // Non-fatal too: the cell is whole, but something of an old save stays beside it.
    if (!loader->warnings().empty()) {
        if (cell->verified)
            error.clear();
        for (const std::string& warning : loader->warnings())
            error += (error.empty() ? "" : "; ") + warning;
    }

    ModelProperties properties;
    try {
        properties = loader->readModel();
    } catch (const std::exception& e) {
        error = std::string("Error loading model properties: ") + e.what();
        return nullptr;
    }

    // A named pipe or a device would hold the read, and the cell's lock, until somebody writes to it.
    const auto notRegular = [](const std::string& path) {
        std::error_code ec;
        return std::filesystem::exists(nativePath(path), ec) && !std::filesystem::is_regular_file(nativePath(path), ec);
    };
    TAMSOR_LOG(debug) << "Loading URDF from '" << urdfPath << "'";
    if (notRegular(urdfPath)) {
        error = "Error loading model URDF: " + urdfPath + " is not a regular file";
        return nullptr;
    }
    // Declared before the context, which refers to it and so must go first.
    std::unique_ptr<rm::World> world;
    try {
        // The reader's defaults are the strict ones the workcell needs: a joint
        // without its child link or a body without shape is an error, lengths
        // are taken as millimetres and mesh names as written.
        rm::UrdfOptions options;
        options.loadVisuals = loadVisuals;
        // A mimic of a joint the robot lacks, which a cell keeps from the
        // description it was imported from, leaves the joint on its own.
        std::vector<std::string> skipped;
        options.skipped = &skipped;
        world = rm::loadUrdf(urdfPath, options);
    } catch (const rm::UrdfLoadError& e) {
        error = std::string("Error loading model URDF: ") + e.what();
        return nullptr;
    }
    auto context = std::make_unique<rm::PlanningContext>(world.get());

    TAMSOR_LOG(debug) << "Loading SRDF from '" << srdfPath << "'";
    if (notRegular(srdfPath)) {
        error = "Error loading model SRDF: " + srdfPath + " is not a regular file";
        return nullptr;
    }
    try {
        rm::loadSrdf(srdfPath, *world, *context, true);
    } catch (const rm::SrdfLoadError& e) {
        error = std::string("Error loading model SRDF: ") + e.what();
        return nullptr;
    }

    if (!cell->build(std::move(properties), *world, *context, error))
        return nullptr;
    cell->world = std::move(world);
    cell->context = std::move(context);
    return cell;
}

} // namespace tamsor
