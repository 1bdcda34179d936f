// The first save of a cell built from a description: the Panda read from its ROS description
// (visual and collision meshes, millimetres) into a new cell and saved into an empty folder, so
// that every mesh is converted and exported in the configured format (binary glTF). Its peer in
// the same process writes the same description files and exports the same meshes with Assimp
// directly, one after the other: each mesh a scene of its own, handed to Assimp's exporter.
//
// Before anything is timed, a save with the exports on the pool is checked byte for byte against
// one that exports one after the other, and the peer is checked to write the same files. Then 7
// rounds (--rounds=N for another number), each timing the save (exports on the global thread
// pool, as the editor saves), the peer and the save with its exports one after the other, in a
// rotating order; the ratio to the peer of each round is printed as min / median / max against
// the goal. Every save goes into an emptied folder, so no mesh file is found to copy.
//   first_save_bench [--rounds=7]

#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/world.h"
#include "persistence/model_serialiser.h"

#include "rm/geometry/mesh.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>

#include "bench_figures.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using editor::urdf::ModelSerialiser;
using editor::urdf::Project;

const std::string pandaDescription =
    std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description";

std::unique_ptr<Project> pandaFromItsDescription()
{
    rm::UrdfOptions options;
    options.loadVisuals = true;
    options.lengthScale = 1000;
    options.conventions = rm::UrdfConventions::Ros;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    std::unique_ptr<rm::World> robot = rm::loadUrdf(pandaDescription + "/urdf/panda.urdf", options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(pandaDescription + "/srdf/panda.srdf", *robot, *context, false);
    auto project = std::make_unique<Project>("panda");
    project->setWorld(editor::urdf::World::load(std::move(robot), std::move(context)));
    editor::urdf::assignMeshFilenames(*project->world());
    return project;
}

std::string readBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).generic_string()] = readBytes(entry.path());
    return files;
}

// Saves into the folder, emptied first.
void save(Project& project, const fs::path& folder, bool parallelExport)
{
    fs::remove_all(folder);
    editor::urdf::SaveOptions options;
    options.parallelMeshExport = parallelExport;
    ModelSerialiser serialiser(folder.string(), options);
    serialiser.save(project);
}

// The peer: the description files as bytes, and each mesh as a scene of its own exported by
// Assimp, one after the other.
class DirectExport
{
public:
    DirectExport(const Project& project, const fs::path& savedCell)
    {
        for (const char* name : {"model.urdf", "model.srdf", "model.json"})
            texts_.emplace_back(name, readBytes(savedCell / name));
        std::set<std::string> named;
        for (const rm::Mesh* mesh : editor::urdf::meshesOf(project.world()))
            if (named.insert(mesh->filename()).second)
                meshes_.emplace_back(mesh->filename(), mesh);
    }

    std::size_t meshCount() const { return meshes_.size(); }

    void write(const fs::path& folder) const
    {
        fs::remove_all(folder);
        fs::create_directories(folder);
        for (const auto& [name, text] : texts_)
            std::ofstream(folder / name, std::ios::binary) << text;
        for (const auto& [resource, mesh] : meshes_) {
            const fs::path file = folder / resource;
            fs::create_directories(file.parent_path());
            aiScene scene;
            fill(scene, *mesh);
            Assimp::Exporter exporter;
            if (exporter.Export(&scene, "glb2", file.string()) != aiReturn_SUCCESS)
                throw std::runtime_error(exporter.GetErrorString());
        }
    }

private:
    // One mesh per sub-mesh with positions, normals and faces, one plain material, and the
    // millimetres back to the unit of the mesh's file at the root.
    static void fill(aiScene& scene, const rm::Mesh& mesh)
    {
        scene.mRootNode = new aiNode();
        scene.mNumMaterials = 1;
        scene.mMaterials = new aiMaterial* [1] { new aiMaterial() };
        std::vector<aiMesh*> parts;
        for (const auto& sub : mesh.subMeshes) {
            if (sub->triangles.empty() || sub->vertices.cols() == 0)
                continue;
            auto* part = new aiMesh();
            part->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
            part->mNumVertices = static_cast<unsigned int>(sub->vertices.cols());
            part->mVertices = new aiVector3D[part->mNumVertices];
            for (unsigned int i = 0; i < part->mNumVertices; ++i) {
                const auto v = sub->vertices.col(i);
                part->mVertices[i] = aiVector3D(float(v.x()), float(v.y()), float(v.z()));
            }
            if (sub->hasNormals()) {
                part->mNormals = new aiVector3D[part->mNumVertices];
                for (unsigned int i = 0; i < part->mNumVertices; ++i) {
                    const auto n = sub->normals.col(i);
                    part->mNormals[i] = aiVector3D(float(n.x()), float(n.y()), float(n.z()));
                }
            }
            part->mNumFaces = static_cast<unsigned int>(sub->triangles.size());
            part->mFaces = new aiFace[part->mNumFaces];
            for (unsigned int f = 0; f < part->mNumFaces; ++f) {
                part->mFaces[f].mNumIndices = 3;
                part->mFaces[f].mIndices = new unsigned int[3];
                for (int k = 0; k < 3; ++k)
                    part->mFaces[f].mIndices[k] =
                        static_cast<unsigned int>(sub->triangles[f][static_cast<std::size_t>(k)]);
            }
            parts.push_back(part);
        }
        scene.mNumMeshes = static_cast<unsigned int>(parts.size());
        scene.mMeshes = new aiMesh*[parts.size()];
        scene.mRootNode->mNumMeshes = scene.mNumMeshes;
        scene.mRootNode->mMeshes = new unsigned int[parts.size()];
        for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
            scene.mMeshes[i] = parts[i];
            scene.mRootNode->mMeshes[i] = i;
        }
        const Eigen::Vector3d& scale = mesh.scale();
        scene.mRootNode->mTransformation.a1 = static_cast<float>(1.0 / scale.x());
        scene.mRootNode->mTransformation.b2 = static_cast<float>(1.0 / scale.y());
        scene.mRootNode->mTransformation.c3 = static_cast<float>(1.0 / scale.z());
    }

    std::vector<std::pair<std::string, std::string>> texts_;
    std::vector<std::pair<std::string, const rm::Mesh*>> meshes_;
};

using rw::bench::loadAverage;
using rw::bench::median;
using rw::bench::spread;

int run(int rounds)
{
    QTemporaryDir work;
    const fs::path root(work.path().toStdString());
    // Three cells, so that no save finds the files of an earlier one to copy its meshes from; one
    // model record for all ("model.json" holds the cell's own identity). The timed saves go into
    // one folder, emptied before each, so they never find any either.
    const std::unique_ptr<Project> project = pandaFromItsDescription();
    const std::unique_ptr<Project> serialCell = pandaFromItsDescription();
    const std::unique_ptr<Project> pooledCell = pandaFromItsDescription();
    serialCell->model()->properties = project->model()->properties;
    pooledCell->model()->properties = project->model()->properties;

    // The answers first: exports on the pool against one after the other, and the peer's files.
    save(*serialCell, root / "serial", false);
    const auto serial = filesBelow(root / "serial");
    save(*pooledCell, root / "pool", true);
    const auto pooled = filesBelow(root / "pool");
    const DirectExport peer(*project, root / "serial");
    peer.write(root / "peer");
    std::set<std::string> saved;
    for (const auto& [name, bytes] : serial)
        saved.insert(name);
    std::set<std::string> direct;
    for (const auto& [name, bytes] : filesBelow(root / "peer"))
        direct.insert(name);
    const bool sameBytes = pooled == serial;
    const bool sameFiles = saved == direct;
    std::printf("Load average before: %s; global pool of %d threads\n", loadAverage().c_str(),
                QThreadPool::globalInstance()->maxThreadCount());
    std::printf("Panda from its description: %zu files, %zu meshes exported; exports on the pool give the bytes "
                "of exports one after the other: %s; the peer writes the same files: %s\n",
                serial.size(), peer.meshCount(), sameBytes ? "yes" : "NO", sameFiles ? "yes" : "NO");

    enum Way
    {
        Pool,
        Peer,
        Serial,
    };
    std::map<Way, std::vector<double>> seconds;
    std::vector<double> ratios;
    std::vector<double> serialRatios;
    for (int round = 0; round < rounds; ++round) {
        std::map<Way, double> took;
        for (int turn = 0; turn < 3; ++turn) {
            const auto way = static_cast<Way>((turn + round) % 3);
            const auto start = std::chrono::steady_clock::now();
            if (way == Peer)
                peer.write(root / "timed");
            else
                save(*project, root / "timed", way == Pool);
            took[way] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds[way].push_back(took[way]);
        }
        ratios.push_back(took[Pool] / took[Peer]);
        serialRatios.push_back(took[Serial] / took[Peer]);
    }
    const auto r = spread(ratios);
    const auto s = spread(serialRatios);
    std::printf("First save / the same files and meshes written with Assimp directly, per round of %d (goal <= 1.1):\n",
                rounds);
    std::printf("  exports on the pool        min %.2f median %.2f max %.2f (%s)\n", r.min, r.median, r.max,
                r.median <= 1.1 ? "met" : "MISSED");
    std::printf("  exports one after another  min %.2f median %.2f max %.2f\n", s.min, s.median, s.max);
    std::printf("  medians: save %.0f ms, peer %.0f ms, save exporting one after another %.0f ms\n",
                median(seconds[Pool]) * 1e3, median(seconds[Peer]) * 1e3, median(seconds[Serial]) * 1e3);
    std::printf("Load average after: %s\n", loadAverage().c_str());
    return sameBytes && sameFiles ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    }
    return run(rounds);
}
