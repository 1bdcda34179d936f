#include "persistence/model_serialiser.h"

#include "persistence/cell_signer.h"
#include "persistence/load_error_text.h"
#include "persistence/mesh_sources.h"
#include "json/json_utils.h"
#include "platform/utf8_path.h"
#include "cell/mesh_resources.h"
#include "cell/model_conversions.h"
#include "persistence/model_writer.h"
#include "cell/project.h"
#include "persistence/resource_writer.h"
#include "persistence/rigid_collisions.h"
#include "persistence/save_error_text.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"
#include "cell/world.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/mesh_fingerprint.h"
#include "model/cell_loader.h"
#include "model/model_json.h"
#include "rm/planning/srdf_reader.h"
#include "rm/io/urdf_reader.h"
#include "rm/planning/planning_context.h"
#include "rm/model/world.h"
#include "rm/util/file_checks.h"
#include "rm/util/file_copy.h"
#include "concurrent/computation_pool.h"

#include <boost/json/parse.hpp>

#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <cctype>
#include <variant>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace editor::urdf {

namespace fs = std::filesystem;

namespace {

bool isMeshFile(const std::string& relative)
{
    return relative.rfind("meshes/", 0) == 0;
}

std::string lowerExtension(const fs::path& path)
{
    std::string extension = path.extension().string();
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// A path relative to a folder that stays below it; empty otherwise.
std::string besideKey(const fs::path& path)
{
    const fs::path normal = path.lexically_normal();
    if (normal.empty() || normal.is_absolute() || normal.has_root_name())
        return {};
    for (const fs::path& part : normal)
        if (part == "..")
            return {};
    return normal.generic_string();
}

// The files inside the cell that the mesh file (read from file, below root)
// refers to beside it and that are there: its texture images and the
// material library that an OBJ file names after itself.
std::vector<std::string> filesBesideReadMesh(const rm::Mesh& mesh, const fs::path& file, const fs::path& root)
{
    const fs::path folder = file.parent_path();
    std::set<std::string> found;
    const auto add = [&](const fs::path& path) {
        std::error_code ec;
        const std::string key = besideKey(path.lexically_relative(folder));
        if (!key.empty() && !besideKey(path.lexically_relative(root)).empty()
            && fs::symlink_status(path, ec).type() == fs::file_type::regular)
            found.insert(key);
    };
    for (const rm::Material& material : mesh.materials)
        for (const rm::MaterialChannel& channel : material.channels)
            if (channel.texture)
                if (const auto* texture = std::get_if<rm::TextureFile>(&*channel.texture))
                    if (fs::path(texture->path).is_absolute())
                        add(fs::path(texture->path));
    if (lowerExtension(file) == ".obj")
        add(fs::path(file).replace_extension(".mtl"));
    return {found.begin(), found.end()};
}

// Writes the image as PNG; empty when done, else the reason.
std::string writePng(const QImage& image, const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return file.errorString().toStdString();
    QImageWriter writer(&file, "png");
    const bool written = writer.write(image) && file.flush();
    if (!written || file.error() != QFileDevice::NoError)
        return (file.error() != QFileDevice::NoError ? file.errorString() : writer.errorString()).toStdString();
    file.close();
    return file.error() != QFileDevice::NoError ? file.errorString().toStdString() : std::string();
}

} // namespace

ModelSerialiser::ModelSerialiser(std::string directory, SaveOptions options)
    : directory_(std::move(directory)), options_(std::move(options))
{}

std::string ModelSerialiser::path(const std::string& name) const
{
    return tamsor::utf8Path(tamsor::nativePath(directory_) / tamsor::nativePath(name));
}

std::string ModelSerialiser::name() const
{
    const fs::path directory = tamsor::nativePath(directory_);
    return directory.has_filename() ? tamsor::utf8Path(directory.filename()) : std::string(".");
}

void ModelSerialiser::stopIfLoadCancelled() const
{
    if (cancellation() && cancellation()->requested())
        throw ProjectLoadCancelled();
}

void ModelSerialiser::stopIfSaveCancelled() const
{
    if (cancellation() && cancellation()->requested())
        throw ProjectSaveCancelled();
}

std::shared_ptr<tamsor::FileLock> ModelSerialiser::readLock() const
{
    if (std::shared_ptr<tamsor::FileLock> held = readHold_.lock())
        return held;
    std::shared_ptr<tamsor::FileLock> lock;
    try {
        lock = tamsor::lockCellForReading(tamsor::nativePath(directory_), options_.lockTimeout, cancelFlag(),
                                          &loadWarnings_);
    } catch (const tamsor::CellWaitCancelled&) {
        throw ProjectLoadCancelled();
    } catch (const tamsor::CellBusyError& e) {
        throw ProjectLoadError(e.what());
    } catch (const tamsor::CellLockError& e) {
        throw ProjectLoadError(e.what());
    } catch (const tamsor::CellRecoveryError& e) {
        throw ProjectLoadError(e.what());
    }
    readHold_ = lock;
    return lock;
}

std::shared_ptr<void> ModelSerialiser::holdForLoading()
{
    return readLock();
}

void ModelSerialiser::requireCellFile(const std::string& name) const
{
    const fs::path root = tamsor::nativePath(directory_);
    std::error_code error;
    if (!fs::exists(root, error))
        throw ProjectLoadError(shownCell() + " does not exist");
    if (!fs::is_directory(root, error))
        throw ProjectLoadError(shownCell() + " is a file, not a " + cellKind());
    switch (rm::pathKind(path(name))) {
    case rm::PathKind::Missing:
        // Without its model file the folder is no cell at all; without the others it is a broken one.
        if (name == "model.json")
            throw ProjectLoadError(shownCell() + " is not a " + cellKind() + ": " + name + " is missing");
        throw ProjectLoadError(shownFile(name) + " is missing");
    case rm::PathKind::Folder:
        throw ProjectLoadError(shownFile(name) + " " + rm::unreadableBecause(rm::PathKind::Folder));
    case rm::PathKind::File:
        break;
    }
    // A named pipe or a device would hold the read, and the cell's lock, until somebody writes to it.
    if (!fs::is_regular_file(tamsor::nativePath(path(name)), error))
        throw ProjectLoadError(shownFile(name) + " is not a regular file");
}

std::string ModelSerialiser::readCellJson(const std::string& name) const
{
    requireCellFile(name);
    return tamsor::readJsonText(path(name), shownFile(name));
}

std::unique_ptr<Model> ModelSerialiser::loadModel()
{
    stopIfLoadCancelled();
    const std::shared_ptr<tamsor::FileLock> lock = readLock();
    const std::string text = readCellJson("model.json");
    const std::string file = shownFile("model.json");
    auto model = tamsor::readJsonRecord(file, text, [&] {
        const boost::json::value document = tamsor::parseJsonText(text, file);
        return std::make_unique<Model>(tamsor::modelPropertiesFromJson(document.as_object(), false));
    });
    readPreview(*model);
    return model;
}

void ModelSerialiser::readPreview(Model& model) const
{
    // Anything but a regular file (a named pipe would hold the read) is no preview.
    std::error_code error;
    if (!fs::is_regular_file(tamsor::nativePath(path("preview.png")), error))
        return;
    const QImage preview(QString::fromStdString(path("preview.png")));
    if (!preview.isNull())
        model.preview = toPreviewImage(preview);
}

std::unique_ptr<World> ModelSerialiser::loadWorld()
{
    stopIfLoadCancelled();
    const std::shared_ptr<tamsor::FileLock> lock = readLock();
    rm::UrdfOptions options;
    options.loadVisuals = true;
    options.allowMissingChildLinks = true;
    options.allowBodiesWithoutShape = true;
    options.lengthScale = 1.0;
    options.resourceLocator = rm::ProxyResourceLocator{};
    options.meshImport = options_.meshImport;
    // A request stops the helpers that import the meshes.
    if (const std::atomic<bool>* flag = cancelFlag())
        options.meshImport.cancelled = flag;
    // Read as the import read it: a mimic of a joint the description lacks
    // was accepted there (the joint moves on its own) and is kept in the
    // file for the ROS tools, so it must not stop the cell from opening.
    std::vector<std::string> skipped;
    options.skipped = &skipped;
    requireCellFile("model.urdf");
    requireCellFile("model.srdf");
    // The readers' errors keep their kinds (the parametric import places its cursor at the
    // offset) and gain the file and line they are about.
    std::unique_ptr<rm::World> robot;
    try {
        robot = rm::loadUrdf(path("model.urdf"), options);
    } catch (const rm::UrdfLoadError& e) {
        // A mesh import that a request stopped is no error of the cell.
        stopIfLoadCancelled();
        // Mesh errors name their files by path; one inside an archive's unpacked copy is named
        // relative to the archive, which the message names already.
        const std::string text =
            shownCell() == directory_ ? std::string(e.what()) : withoutFolder(e.what(), directory_);
        throw rm::UrdfLoadError(locatedLoadError(shownFile("model.urdf"), path("model.urdf"), e.offset, text),
                                e.offset);
    }
    stopIfLoadCancelled();
    auto context = std::make_unique<rm::PlanningContext>(*robot);
    try {
        rm::loadSrdf(path("model.srdf"), *robot, *context, false);
    } catch (const rm::SrdfLoadError& e) {
        throw rm::SrdfLoadError(
            locatedLoadError(shownFile("model.srdf"), path("model.srdf"), e.offset, srdfErrorText(e)), e.offset,
            e.xmlProblem);
    }
    std::unique_ptr<World> world = World::load(std::move(robot), std::move(context));

    // The files as the description names them, before the meshes get the names they will be saved under.
    meshFiles_.clear();
    PartDigests read;
    const fs::path root = tamsor::nativePath(directory_);
    for (const auto& [resource, mesh] : meshResourcePaths(world.get())) {
        const std::string relative = tamsor::utf8Path(tamsor::nativePath(resource).lexically_normal());
        meshFiles_.insert(relative);
        if (resource != mesh->filename())
            continue;
        const fs::path file = root / tamsor::nativePath(relative);
        std::vector<std::string> beside = filesBesideReadMesh(*mesh, file, root);
        // What the file refers to is the cell's too, whatever name an export would give it.
        for (const std::string& name : beside)
            meshFiles_.insert(tamsor::utf8Path(
                (tamsor::nativePath(relative).parent_path() / tamsor::nativePath(name)).lexically_normal()));
        rememberMeshSource(mesh, file, fingerprint(*mesh, read), std::move(beside));
    }
    partDigests_ = std::move(read);
    world->setMeshFormatId(options_.meshFormat);
    return world;
}

std::uint64_t ModelSerialiser::fingerprint(const rm::Mesh& mesh, PartDigests& taken) const
{
    return rm::meshFingerprint(mesh, [&](const std::shared_ptr<const rm::SubMesh>& part) {
        const auto known = partDigests_.find(part.get());
        const std::uint64_t digest = known != partDigests_.end() ? known->second.digest : rm::subMeshFingerprint(*part);
        taken[part.get()] = PartDigest{part, digest};
        return digest;
    });
}

void ModelSerialiser::writeInto(const std::string& folder, Project& project)
{
    const World& world = *project.world();
    const Model& model = *project.model();

    RelativeResourceWriter resources(folder, options_.meshFormat,
                                     options_.parallelMeshExport ? tamsor::computationPool() : nullptr);
    resources.reuse = [this](const rm::Mesh& mesh, const std::string& relative, const std::string& target) {
        return reuseMeshFile(mesh, relative, target);
    };
    resources.cancelled = cancelFlag();
    resources.writeBack = commitsInPlace();
    UrdfWriteOptions urdfOptions;
    urdfOptions.resourceWriter = &resources;
    writeUrdf(folder + "/model.urdf", world, urdfOptions);
    stopIfSaveCancelled();

    // The exports of the meshes run while the URDF names them and while the
    // small files are written, so the disk gets the first mesh as early as it
    // can; the flush of each small file then waits behind the meshes, on this
    // thread alone.
    SrdfWriteOptions srdfOptions;
    srdfOptions.legacyExpressions = model.properties.format == 1;
    if (options_.disableBetweenFixed)
        srdfOptions.collisionMatrix = collisionMatrixForProject(world.collisionMatrix(), project);
    writeSrdf(folder + "/model.srdf", world, srdfOptions);
    fileWritten("model.srdf");

    std::string error;
    if (!saveModelProperties(folder + "/model.json", model.properties, &world, error))
        throw ProjectSaveError(error);
    fileWritten("model.json");

    resources.exportNoted();
    // Exports a request skipped leave the staging folder short of files: it is thrown away.
    stopIfSaveCancelled();
    for (auto& [mesh, saved] : savedMeshes_)
        if (!saved.reused)
            saved.beside = resources.filesBeside(saved.relative);
    fileWritten("model.urdf");

    if (model.preview.size() > 0) {
        if (const std::string reason = writePng(previewToImage(model.preview), folder + "/preview.png"); reason.empty())
            fileWritten("preview.png");
        else
            warnings_.push_back("Could not write the cell preview " + shownFile("preview.png") + ": " + reason);
    }
}

bool ModelSerialiser::reuseMeshFile(const rm::Mesh& mesh, const std::string& relative, const std::string& target)
{
    const std::uint64_t fingerprint = this->fingerprint(mesh, savedParts_);
    SavedMesh& saved = savedMeshes_[&mesh] = SavedMesh{relative, fingerprint, false, {}};
    const std::optional<MeshSource> source = unchangedMeshSource(&mesh, fingerprint);
    if (!source || lowerExtension(source->file) != lowerExtension(tamsor::nativePath(relative)))
        return false;
    const fs::path from = source->file.parent_path();
    std::error_code ec;
    for (const std::string& name : source->beside)
        if (besideKey(tamsor::nativePath(name)).empty()
            || fs::symlink_status(from / tamsor::nativePath(name), ec).type() != fs::file_type::regular)
            return false;

    const fs::path folder = tamsor::nativePath(relative).parent_path();
    const fs::path inPlace = tamsor::nativePath(directory_) / tamsor::nativePath(relative);
    if (fs::equivalent(source->file, inPlace, ec)) {
        // The file and what it refers to stay where they lie.
        keptMeshFiles_.insert(relative);
        for (const std::string& name : source->beside)
            keptMeshFiles_.insert(tamsor::utf8Path((folder / tamsor::nativePath(name)).lexically_normal()));
        saved.reused = true;
        saved.beside = source->beside;
        return true;
    }

    // Copied whole with the files it refers to, which land beside it as they
    // lay beside the source; a name that another file of this save holds with
    // other bytes leaves the mesh to the export, which picks free names.
    const fs::path into = tamsor::nativePath(target).parent_path();
    for (const std::string& name : source->beside) {
        const fs::path copy = into / tamsor::nativePath(name);
        if (fs::exists(fs::symlink_status(copy, ec)) && !rm::sameContents(from / tamsor::nativePath(name), copy))
            return false;
    }
    fs::create_directories(into, ec);
    // A copy cut short falls back to the export, which names the file and the reason.
    if (ec || !rm::copyWholeFile(source->file, tamsor::nativePath(target), ec))
        return false;
    std::vector<fs::path> copied{tamsor::nativePath(target)};
    for (const std::string& name : source->beside) {
        const fs::path copy = into / tamsor::nativePath(name);
        if (fs::exists(fs::symlink_status(copy, ec)))
            continue;
        fs::create_directories(copy.parent_path(), ec);
        if (ec || !rm::copyWholeFile(from / tamsor::nativePath(name), copy, ec)) {
            for (const fs::path& file : copied)
                fs::remove(file, ec);
            return false;
        }
        copied.push_back(copy);
    }
    saved.reused = true;
    saved.beside = source->beside;
    return true;
}

const std::string& ModelSerialiser::unsignedWarning()
{
    static const std::string warning = "No cell signing certificate has been specified, so the cell was not signed. "
                                       "Specify a certificate in Preferences > Integrator.";
    return warning;
}

bool ModelSerialiser::signStaged(const fs::path& staging, const tamsor::CellCommit& commit)
{
    const std::optional<SigningKey> key = options_.signingKey ? options_.signingKey() : std::nullopt;
    if (!key) {
        warnings_.push_back(unsignedWarning());
        return false;
    }
    // The cell as the commit leaves it: what lies there now, without what the
    // commit removes, with what it moves in.
    const fs::path root = tamsor::nativePath(directory_);
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(root);
        if (tamsor::isSaveBookkeeping(relative)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file() && !it->is_symlink())
            files.emplace(tamsor::utf8Path(fs::path(relative).make_preferred()), it->path().string());
    }
    for (const std::string& removed : commit.removals)
        files.erase(tamsor::utf8Path(tamsor::nativePath(removed).make_preferred()));
    for (const std::string& moved : commit.moves)
        files[tamsor::utf8Path(tamsor::nativePath(moved).make_preferred())] =
            (staging / tamsor::nativePath(moved)).string();
    files.erase("signature.json");
    try {
        const boost::json::object document = signFiles(files, key->keyFile, key->passphrase);
        const std::string file = tamsor::utf8Path(staging / "signature.json");
        std::string reason;
        if (!tamsor::writeJsonFile(document, file, &reason))
            throw CellSigningException("Could not write the cell signature file " + shownFile("signature.json") + ": "
                                       + reason);
    } catch (const CellSigningException& e) {
        warnings_.emplace_back(e.what());
        return false;
    }
    return true;
}

void ModelSerialiser::save(Project& project)
{
    if (!project.world() || !project.model())
        throw ProjectSaveError("The cell has no world or model record to save");
    const fs::path root = tamsor::nativePath(directory_);
    stopIfSaveCancelled();
    bool made = false;
    try {
        std::error_code ec;
        // Only the folder itself is made: its parent must exist.
        if (!fs::is_directory(root, ec)) {
            made = fs::create_directory(root, ec);
            if (!made && ec)
                throw ProjectSaveError("Could not create " + directory_ + ": " + ec.message());
        }
        warnings_.clear();

        std::unique_ptr<tamsor::FileLock> lock;
        try {
            // Where no lock file can be made the save goes on without it; a lock file
            // that is no file stops it.
            lock = tamsor::lockCell(root, options_.lockTimeout, cancelFlag());
            for (std::string& warning : tamsor::finishInterruptedSaves(root, tamsor::CellFolder::SavedInto))
                warnings_.push_back(std::move(warning));
        } catch (const tamsor::CellWaitCancelled&) {
            throw ProjectSaveCancelled();
        } catch (const tamsor::CellBusyError& e) {
            throw ProjectSaveError(e.what());
        } catch (const tamsor::CellLockError& e) {
            throw ProjectSaveError(e.what());
        } catch (const tamsor::CellRecoveryError& e) {
            throw ProjectSaveError(e.what());
        }
        saveUnderLock(project, root);
    } catch (const ProjectSaveCancelled&) {
        // A stopped save leaves no trace, not even the folder it made (empty again by now: the
        // staging folder and the lock file are gone).
        std::error_code ec;
        if (made)
            fs::remove(root, ec);
        throw;
    } catch (...) {
        rethrowShown([this](const std::string& text) { return shownSaveError(text); });
    }
}

void ModelSerialiser::saveUnderLock(Project& project, const fs::path& root)
{
    const auto step = [this](const std::string& name) {
        if (stepHook_)
            stepHook_(name);
    };

    // The lock may have been waited for.
    stopIfSaveCancelled();
    fs::path staging;
    try {
        staging = tamsor::createStagingFolder(root, stepHook_);
    } catch (const tamsor::CellWriteError& e) {
        throw ProjectSaveError(e.what());
    }
    const auto shown = [&staging](const std::string& text) { return withStagingShown(text, staging); };
    tamsor::CellCommit commit;
    keptMeshFiles_.clear();
    savedMeshes_.clear();
    savedParts_.clear();
    try {
        writeInto(tamsor::utf8Path(staging), project);

        std::vector<std::string> staged;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(staging))
            if (entry.is_regular_file() && !entry.is_symlink())
                staged.push_back(entry.path().lexically_relative(staging).generic_string());
        std::erase(staged, std::string(tamsor::stagingMarkerName));
        std::sort(staged.begin(), staged.end());
        // Meshes first, "model.urdf" last: the description never names a file that is not there yet.
        std::stable_partition(staged.begin(), staged.end(), [](const std::string& file) { return isMeshFile(file); });
        std::stable_partition(staged.begin(), staged.end(),
                              [](const std::string& file) { return file != "model.urdf"; });
        commit.moves = staged;

        std::set<std::string> meshFiles(keptMeshFiles_.begin(), keptMeshFiles_.end());
        for (const std::string& file : staged)
            if (isMeshFile(file))
                meshFiles.insert(file);
        // Stale meshes: only files that the last load or save listed below "meshes".
        for (const std::string& relative : meshFiles_)
            if (isMeshFile(relative) && !meshFiles.count(relative)
                && fs::symlink_status(root / tamsor::nativePath(relative)).type() == fs::file_type::regular)
                commit.removals.push_back(relative);

        stopIfSaveCancelled();
        if (signStaged(staging, commit))
            commit.moves.push_back("signature.json");
        else if (fs::symlink_status(root / "signature.json").type() == fs::file_type::regular)
            commit.removals.push_back("signature.json"); // it would speak for the old cell
        stopIfSaveCancelled();
        // A folder that only stages an archive is no one's cell: what must reach the disk is the
        // archive, which its packing makes durable.
        if (commitsInPlace())
            tamsor::syncTree(staging);
        step("staged");
        // A record that would be refused as damaged is never written.
        if (const std::string problem = tamsor::commitProblem(root, staging, commit); !problem.empty())
            throw ProjectSaveError("Could not save " + directory_ + ": " + problem);
        // The record is the commit point: a request that came first stops the save here, one
        // that comes later is refused and the save runs to its end.
        if (commitsInPlace()) {
            if (cancellation() && !cancellation()->enterCommit())
                throw ProjectSaveCancelled();
        } else {
            stopIfSaveCancelled();
        }
        tamsor::writeCommitRecord(staging, commit);
        step("recorded");
    } catch (...) {
        try {
            tamsor::discardStagingFolder(staging);
        } catch (const tamsor::CellWriteError&) {
            // What stays is removed by the next save or open.
        }
        rethrowShown(shown);
    }
    try {
        tamsor::carryOutCommit(root, staging, commit, stepHook_);
    } catch (...) {
        // The record stays: whoever reads or saves the cell next finishes the commit.
        rethrowShown(shown);
    }

    meshFiles_.clear();
    for (const std::string& file : commit.moves)
        if (isMeshFile(file))
            meshFiles_.insert(file);
    meshFiles_.insert(keptMeshFiles_.begin(), keptMeshFiles_.end());
    for (auto& [mesh, saved] : savedMeshes_)
        rememberMeshSource(mesh, root / tamsor::nativePath(saved.relative), saved.fingerprint, std::move(saved.beside));
    savedMeshes_.clear();
    // Only the saved world's sub-meshes stay held.
    partDigests_ = std::move(savedParts_);
    savedParts_.clear();
}

// Runs on the GUI thread right after a save: another program's save of the
// same cell, should one be running, fails the check at once instead of
// holding the window.
bool ModelSerialiser::verify(std::string& error) const
{
    return tamsor::CellLoader(directory_, std::chrono::milliseconds(0)).verifySignature(error, true);
}

bool ModelSerialiser::verify(std::string& error, const std::string& publicKeyPem) const
{
    tamsor::CellLoader loader(directory_, std::chrono::milliseconds(0));
    loader.setVerifyingKey(publicKeyPem);
    return loader.verifySignature(error, true);
}

} // namespace editor::urdf
