#include "persistence/model_serialiser.h"

#include "persistence/cell_signer.h"
#include "persistence/utf8_path.h"
#include "cell/mesh_resources.h"
#include "cell/model_conversions.h"
#include "persistence/model_writer.h"
#include "cell/project.h"
#include "persistence/resource_writer.h"
#include "persistence/rigid_collisions.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"
#include "cell/world.h"

#include "model/cell_loader.h"
#include "model/model_json.h"
#include "rm/planning/srdf_reader.h"
#include "rm/io/urdf_reader.h"
#include "rm/planning/planning_context.h"
#include "rm/model/world.h"

#include <boost/json/parse.hpp>

#include <QImage>
#include <QLockFile>
#include <QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace editor::urdf {

namespace fs = std::filesystem;

namespace {

const std::string unsignedWarning = "No cell signing certificate has been specified, so the cell was not signed. "
                                    "Specify a certificate in Preferences > Integrator.";

bool isMeshFile(const std::string& relative)
{
    return relative.rfind("meshes/", 0) == 0;
}

// Removes the empty folders below folder, deepest first; hidden ones and what
// is inside them are left alone.
void removeEmptyFolders(const fs::path& folder)
{
    std::vector<fs::path> folders;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().starts_with('.')) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_directory() && !it->is_symlink())
            folders.push_back(it->path());
    }
    folders.push_back(folder);
    std::sort(folders.begin(), folders.end(), std::greater<>());
    for (const fs::path& path : folders)
        if (fs::is_empty(path, ec))
            fs::remove(path, ec);
}

} // namespace

ModelSerialiser::ModelSerialiser(std::string directory, SaveOptions options)
    : directory_(std::move(directory)), options_(std::move(options))
{}

std::string ModelSerialiser::path(const std::string& name) const
{
    return utf8Path(nativePath(directory_) / nativePath(name));
}

std::string ModelSerialiser::name() const
{
    const fs::path directory = nativePath(directory_);
    return directory.has_filename() ? utf8Path(directory.filename()) : std::string(".");
}

std::unique_ptr<Model> ModelSerialiser::loadModel()
{
    std::ifstream in(nativePath(path("model.json")), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const boost::json::value document = boost::json::parse(text.str());
    auto model = std::make_unique<Model>(tamsor::modelPropertiesFromJson(document.as_object(), false));
    readPreview(*model);
    return model;
}

void ModelSerialiser::readPreview(Model& model) const
{
    const QImage preview(QString::fromStdString(path("preview.png")));
    if (!preview.isNull())
        model.preview = toPreviewImage(preview);
}

std::unique_ptr<World> ModelSerialiser::loadWorld()
{
    rm::UrdfOptions options;
    options.loadVisuals = true;
    options.allowMissingChildLinks = true;
    options.allowBodiesWithoutShape = true;
    options.lengthScale = 1.0;
    options.resourceLocator = rm::ProxyResourceLocator{};
    std::unique_ptr<rm::World> robot = rm::loadUrdf(path("model.urdf"), options);
    auto context = std::make_unique<rm::PlanningContext>(*robot);
    rm::loadSrdf(path("model.srdf"), *robot, *context, false);
    std::unique_ptr<World> world = World::load(std::move(robot), std::move(context));

    // The files as the description names them, before the meshes get the names they will be saved under.
    meshFiles_.clear();
    for (const auto& entry : meshResourcePaths(world.get()))
        meshFiles_.insert(utf8Path(nativePath(entry.first).lexically_normal()));
    world->setMeshFormatId(options_.meshFormat);
    return world;
}

void ModelSerialiser::writeInto(const std::string& folder, Project& project)
{
    const World& world = *project.world();
    const Model& model = *project.model();

    RelativeResourceWriter resources(folder, options_.meshFormat);
    UrdfWriteOptions urdfOptions;
    urdfOptions.resourceWriter = &resources;
    writeUrdf(folder + "/model.urdf", world, urdfOptions);
    fileWritten("model.urdf");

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

    if (model.preview.size() > 0) {
        if (previewToImage(model.preview).save(QString::fromStdString(folder + "/preview.png")))
            fileWritten("preview.png");
        else
            warnings_.push_back("Could not write the cell preview " + path("preview.png"));
    }
}

void ModelSerialiser::save(Project& project)
{
    if (!project.world() || !project.model())
        throw ProjectSaveError("The cell has no world or model record to save");
    const fs::path root = nativePath(directory_);
    if (!fs::is_directory(root))
        fs::create_directory(root); // the parent must exist; the file-system error says so
    warnings_.clear();

    {
        // Held from before anything is touched until every file is in place.
        QLockFile lock(QString::fromStdString(path("saving.lock")));
        lock.lock();

        QTemporaryDir staging(QString::fromStdString(path(".saving-XXXXXX")));
        if (!staging.isValid())
            throw ProjectSaveError("Could not create a temporary folder in " + directory_ + ": "
                                   + staging.errorString().toStdString());
        const fs::path stage = nativePath(staging.path().toStdString());
        writeInto(staging.path().toStdString(), project);

        // Everything is complete: move it into place. The staged files are also
        // the truth about which mesh files this save produced.
        std::set<std::string> meshFiles;
        std::vector<std::pair<fs::path, std::string>> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(stage))
            if (entry.is_regular_file() && !entry.is_symlink())
                files.emplace_back(entry.path(), utf8Path(entry.path().lexically_relative(stage)));
        // Meshes first, "model.urdf" last: the description never names a file that is not there yet.
        std::stable_partition(files.begin(), files.end(), [](const auto& file) { return isMeshFile(file.second); });
        std::stable_partition(files.begin(), files.end(), [](const auto& file) { return file.second != "model.urdf"; });
        for (const auto& [from, relative] : files) {
            const fs::path to = root / nativePath(relative);
            fs::create_directories(to.parent_path());
            fs::rename(from, to);
            if (isMeshFile(relative))
                meshFiles.insert(relative);
        }

        // Stale meshes: only files that the last load or save listed below "meshes".
        for (const std::string& relative : meshFiles_) {
            if (!isMeshFile(relative) || meshFiles.count(relative))
                continue;
            const fs::path file = root / nativePath(relative);
            if (fs::symlink_status(file).type() == fs::file_type::regular)
                fs::remove(file);
        }
        if (fs::is_directory(root / "meshes"))
            removeEmptyFolders(root / "meshes");
        meshFiles_ = std::move(meshFiles);
    }
    sign();
}

void ModelSerialiser::sign()
{
    const std::optional<SigningKey> key = options_.signingKey ? options_.signingKey() : std::nullopt;
    if (!key) {
        warnings_.push_back(unsignedWarning);
        return;
    }
    fs::remove(nativePath(path("signature.json")));
    try {
        writeCellSignature(directory_, key->keyFile, key->passphrase);
    } catch (const CellSigningException& e) {
        warnings_.emplace_back(e.what());
    }
}

bool ModelSerialiser::verify(std::string& error) const
{
    return tamsor::CellLoader(directory_).verifySignature(error, true);
}

bool ModelSerialiser::verify(std::string& error, const std::string& publicKeyPem) const
{
    tamsor::CellLoader loader(directory_);
    loader.setVerifyingKey(publicKeyPem);
    return loader.verifySignature(error, true);
}

} // namespace editor::urdf
