// The first save of a cell built from a description, so that every mesh is converted and
// exported in the configured format (binary glTF): the Panda read from its ROS description
// (visual and collision meshes, millimetres), and 20 such arms side by side (every name
// prefixed, each arm on a fixed joint of a common base, every arm's meshes read from the
// Panda's files), each saved into an emptied folder, so that no mesh file is found to copy.
//
// The floor, in the same process: Assimp's glTF binary exporter writing, one after the other,
// the scenes that Assimp's importer made from the same mesh files with the program's import
// settings (read before the clock starts), one file per mesh file of the save, plus the URDF,
// SRDF and JSON serialised by the program's own writers. The floor leaves its files to the
// system's write-back; the save makes every file durable before its commit record says so, and
// pays for that inside its figure.
//
// Before anything is timed, a save with the exports on the pool is checked byte for byte against
// one that exports one after the other, and the floor is checked to write the same files (and
// the same description files). Then 7 rounds per cell (--rounds=N for another number), each
// timing the save (exports on the global thread pool, as the editor saves), the floor and the
// save with its exports one after the other, in each of their six orders by turns; the ratios
// to the floor of each round are printed as min / median / max against the goal (the save at
// most 1.1 of the floor). The exit code says whether the checks held, not whether the goal was
// met. Time it pinned to four cores:
//   taskset -c 0-3 first_save_bench [--rounds=7] [--cell=panda|arms]

#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/world.h"
#include "persistence/model_serialiser.h"
#include "persistence/model_writer.h"
#include "persistence/resource_writer.h"
#include "persistence/rigid_collisions.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"

#include "model/cell_transaction.h"

#include "rm/geometry/mesh.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <assimp/Exporter.hpp>
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "bench_figures.h"
#include "bench_files.h"
#include "concurrent/computation_pool.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThreadPool>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using editor::urdf::ModelSerialiser;
using editor::urdf::Project;

const std::string pandaDescription =
    std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description";
const std::string packagePrefix = "package://";

void writeBytes(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary) << bytes;
}

// The native file a description's mesh was read from: package URIs resolve below the test data.
std::string sourceFile(const std::string& resource)
{
    if (resource.rfind(packagePrefix, 0) == 0)
        return std::string(RIGWRIGHT_TESTDATA_DIR) + "/" + resource.substr(packagePrefix.size());
    return resource;
}

// Twenty Panda arms side by side: every name of the description prefixed, each arm on a fixed
// joint of a common base; the meshes stay the Panda's files.
std::string twentyArms()
{
    const std::string description = rw::bench::readBytes(pandaDescription + "/urdf/panda.urdf");
    const std::size_t open = description.find('>', description.find("<robot")) + 1;
    const std::string body = description.substr(open, description.rfind("</robot>") - open);
    const std::regex names(R"(( (?:name|link|joint)=")([^"]+)("))");
    std::string arms = "<?xml version=\"1.0\"?>\n<robot name=\"arms\">\n<link name=\"base\"/>\n";
    for (int arm = 0; arm < 20; ++arm) {
        std::string prefix = "a";
        prefix += std::to_string(arm);
        prefix += '_';
        arms += std::regex_replace(body, names, "$1" + prefix + "$2$3");
        arms += "<joint name=\"" + prefix + "mount\" type=\"fixed\"><parent link=\"base\"/><child link=\"" + prefix
                + "panda_link0\"/><origin xyz=\"" + std::to_string(arm) + " 0 0\"/></joint>\n";
    }
    return arms + "</robot>\n";
}

struct Cell
{
    std::unique_ptr<Project> project;
    // The file each mesh was read from, by the name it is saved under.
    std::map<std::string, std::string> sources;
};

Cell cellFromDescription(const std::string& urdf, const std::string& srdf)
{
    rm::UrdfOptions options;
    options.loadVisuals = true;
    options.lengthScale = 1000;
    options.conventions = rm::UrdfConventions::Ros;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdf, options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(srdf, *robot, *context, false);
    Cell cell;
    cell.project = std::make_unique<Project>("panda");
    cell.project->setWorld(editor::urdf::World::load(std::move(robot), std::move(context)));
    std::map<const rm::Mesh*, std::string> read;
    for (const rm::Mesh* mesh : editor::urdf::meshesOf(cell.project->world()))
        read[mesh] = sourceFile(mesh->filename());
    editor::urdf::assignMeshFilenames(*cell.project->world());
    for (const auto& [mesh, file] : read)
        cell.sources[mesh->filename()] = file;
    return cell;
}

// Saves into the folder, which the caller emptied.
void save(Project& project, const fs::path& folder, bool parallelExport)
{
    editor::urdf::SaveOptions options;
    options.parallelMeshExport = parallelExport;
    ModelSerialiser serialiser(folder.string(), options);
    serialiser.save(project);
}

// Names every mesh as the save named it, and writes nothing.
class NamesOfTheSave : public editor::ResourceWriter
{
public:
    explicit NamesOfTheSave(std::map<const rm::Mesh*, std::string> names) : names_(std::move(names)) {}
    std::string write(const rm::Mesh& mesh) override { return names_.at(&mesh); }

private:
    std::map<const rm::Mesh*, std::string> names_;
};

// The floor: the description files serialised by the program's writers, and every mesh file
// of the save written by Assimp's exporter from the scene its importer made of the source.
class Floor
{
public:
    Floor(const Cell& cell, const std::map<std::string, std::string>& savedFiles) : project_(*cell.project)
    {
        std::map<std::string, const Assimp::Importer*> imported;
        std::map<const rm::Mesh*, std::string> names;
        for (const rm::Mesh* mesh : editor::urdf::meshesOf(project_.world())) {
            // The name the save gave the mesh's file: its own, with the export format's extension.
            const fs::path named(mesh->filename());
            const std::string relative = (named.parent_path() / (named.stem().string() + ".glb")).generic_string();
            if (!savedFiles.count(relative))
                throw std::runtime_error("The save wrote no " + relative);
            names[mesh] = relative;
            if (!exports_.emplace(relative, nullptr).second)
                continue;
            const std::string& source = cell.sources.at(mesh->filename());
            if (!imported.count(source))
                imported[source] = read(source);
            exports_[relative] = imported.at(source)->GetScene();
        }
        names_ = std::make_unique<NamesOfTheSave>(std::move(names));
    }

    std::size_t meshCount() const { return exports_.size(); }

    // Into the folder, which the caller emptied.
    void write(const fs::path& folder) const
    {
        fs::create_directories(folder);
        const editor::urdf::World& world = *project_.world();
        editor::UrdfWriteOptions urdfOptions;
        urdfOptions.resourceWriter = names_.get();
        editor::writeUrdf((folder / "model.urdf").string(), world, urdfOptions);
        editor::SrdfWriteOptions srdfOptions;
        srdfOptions.legacyExpressions = project_.model()->properties.format == 1;
        srdfOptions.collisionMatrix = editor::urdf::collisionMatrixForProject(world.collisionMatrix(), project_);
        editor::writeSrdf((folder / "model.srdf").string(), world, srdfOptions);
        std::string error;
        if (!editor::saveModelProperties((folder / "model.json").string(), project_.model()->properties, &world, error))
            throw std::runtime_error(error);
        for (const auto& [relative, scene] : exports_) {
            const fs::path file = folder / relative;
            fs::create_directories(file.parent_path());
            Assimp::Exporter exporter;
            if (exporter.Export(scene, "glb2", file.string()) != aiReturn_SUCCESS)
                throw std::runtime_error(exporter.GetErrorString());
        }
    }

private:
    // The file read as the program's import reads it: the same properties and post-processing.
    const Assimp::Importer* read(const std::string& file)
    {
        auto importer = std::make_unique<Assimp::Importer>();
        if (!rw::bench::readAsTheProgram(*importer, file))
            throw std::runtime_error("Assimp could not read " + file + ": " + importer->GetErrorString());
        importers_.push_back(std::move(importer));
        return importers_.back().get();
    }

    const Project& project_;
    std::vector<std::unique_ptr<Assimp::Importer>> importers_;
    std::map<std::string, const aiScene*> exports_;
    std::unique_ptr<NamesOfTheSave> names_;
};

using rw::bench::filesBelow;
using rw::bench::loadAverage;
using rw::bench::median;
using rw::bench::spread;

// Checks and times the first save of the cell that the maker builds; false when a check failed.
bool run(const char* name, const std::function<Cell()>& make, const fs::path& root, int rounds)
{
    fs::create_directories(root);
    // Three cells, so that no save finds the files of an earlier one to copy its meshes from; one
    // model record for all ("model.json" holds the cell's own identity). The timed saves go into
    // one folder, emptied before each, so they never find any either.
    const Cell cell = make();
    const Cell serialCell = make();
    const Cell pooledCell = make();
    serialCell.project->model()->properties = cell.project->model()->properties;
    pooledCell.project->model()->properties = cell.project->model()->properties;

    // The answers first: exports on the pool against one after the other, and the floor's files.
    save(*serialCell.project, root / "serial", false);
    const auto serial = filesBelow(root / "serial");
    save(*pooledCell.project, root / "pool", true);
    const auto pooled = filesBelow(root / "pool");
    const Floor floor(cell, serial);
    floor.write(root / "floor");
    const auto floorFiles = filesBelow(root / "floor");
    std::set<std::string> saved;
    for (const auto& [file, bytes] : serial)
        saved.insert(file);
    std::set<std::string> written;
    for (const auto& [file, bytes] : floorFiles)
        written.insert(file);
    bool sameText = true;
    for (const char* file : {"model.urdf", "model.srdf", "model.json"})
        sameText = sameText && floorFiles.count(file) && serial.count(file) && floorFiles.at(file) == serial.at(file);
    const bool sameBytes = pooled == serial;
    const bool sameFiles = saved == written && sameText;
    std::printf("%s: %zu files, %zu meshes exported; exports on the pool give the bytes of exports one after the "
                "other: %s; the floor writes the same files: %s\n",
                name, serial.size(), floor.meshCount(), sameBytes ? "yes" : "NO", sameFiles ? "yes" : "NO");
    const auto megabytes = [](const std::map<std::string, std::string>& files) {
        std::size_t bytes = 0;
        for (const auto& [file, text] : files)
            bytes += text.size();
        return static_cast<double>(bytes) / 1e6;
    };
    std::printf("  the save writes %.1f MB, the floor %.1f MB\n", megabytes(serial), megabytes(floorFiles));
    std::printf("  load average before: %s; computation pool of %d threads\n", loadAverage().c_str(),
                tamsor::computationPool()->maxThreadCount());
    std::fflush(stdout);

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
        for (const int turn : rw::bench::turnOrder(static_cast<std::size_t>(round))) {
            const auto way = static_cast<Way>(turn);
            // Out of the clock: removing files whose pages are still on their way to the disk
            // waits for them, and the sync writes out what is left (the removal, and whatever the
            // floor left to the write-back), so that no save's fsyncs carry the way before it.
            fs::remove_all(root / "timed");
            ::sync();
            const auto start = std::chrono::steady_clock::now();
            if (way == Peer)
                floor.write(root / "timed");
            else
                save(*cell.project, root / "timed", way == Pool);
            took[way] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            seconds[way].push_back(took[way]);
        }
        ratios.push_back(took[Pool] / took[Peer]);
        serialRatios.push_back(took[Serial] / took[Peer]);
    }
    const auto r = spread(ratios);
    const auto s = spread(serialRatios);
    std::printf("  first save / the floor, per round of %d (goal <= 1.1):\n", rounds);
    std::printf("    exports on the pool        min %.2f median %.2f max %.2f (%s)\n", r.min, r.median, r.max,
                r.median <= 1.1 ? "met" : "MISSED");
    std::printf("    exports one after another  min %.2f median %.2f max %.2f\n", s.min, s.median, s.max);
    std::printf("    medians: save %.0f ms, floor %.0f ms, save exporting one after another %.0f ms\n",
                median(seconds[Pool]) * 1e3, median(seconds[Peer]) * 1e3, median(seconds[Serial]) * 1e3);
    // What the disk alone takes for the save's bytes: the files written one after the other and
    // made durable as the save makes them (every file and folder, several at once). No save that
    // keeps its files can end sooner; the floor above pays for none of it.
    std::vector<double> disk;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(root / "disk");
        const auto start = std::chrono::steady_clock::now();
        for (const auto& [file, bytes] : serial) {
            fs::create_directories((root / "disk" / file).parent_path());
            writeBytes(root / "disk" / file, bytes);
        }
        tamsor::syncTree(root / "disk");
        disk.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const auto d = spread(disk);
    std::printf("  the save's bytes written and made durable, nothing else: min %.0f median %.0f max %.0f ms\n",
                d.min * 1e3, d.median * 1e3, d.max * 1e3);
    std::printf("  load average after: %s\n", loadAverage().c_str());
    std::fflush(stdout);
    return sameBytes && sameFiles;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int rounds = 7;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--cell=", 7) == 0)
            only = argv[i] + 7;
    }
    QTemporaryDir work;
    const fs::path root(work.path().toStdString());
    const auto panda = [] {
        return cellFromDescription(pandaDescription + "/urdf/panda.urdf", pandaDescription + "/srdf/panda.srdf");
    };
    const fs::path armsUrdf = root / "arms.urdf";
    const fs::path armsSrdf = root / "arms.srdf";
    const auto arms = [&] { return cellFromDescription(armsUrdf.string(), armsSrdf.string()); };
    bool checked = true;
    if (only.empty() || only == "panda")
        checked = run("Panda from its description", panda, root / "panda", rounds) && checked;
    if (only.empty() || only == "arms") {
        writeBytes(armsUrdf, twentyArms());
        writeBytes(armsSrdf, "<?xml version=\"1.0\"?>\n<robot name=\"arms\"/>\n");
        checked = run("20 arms", arms, root / "arms", rounds) && checked;
    }
    return checked ? 0 : 1;
}
