// Saving and opening cells: the Panda cell (imported from the test data and saved once) and a
// cell of 20 such arms. Each is measured against the floor it can be held to: copying the
// cell's files, and reading its mesh files with the mesh library alone (the same
// post-processing as the program's import, no conversion). Opening reads the meshes in helper
// processes, as the program does; opening with them read in this process shows what that costs.
// The ratios are printed after the runs, with the rounds of opening the 20 arms against their goal
// (below a second every round) and a check that saving an opened cell again leaves every file byte
// for byte as it was. On a shared machine, interleave the rounds:
//   cell_io_bench --benchmark_filter=Open --benchmark_repetitions=7 --benchmark_enable_random_interleaving=true

#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/world.h"
#include "persistence/model_serialiser.h"

#include "rm/geometry/mesh.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"
#include "rm/model/world.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using editor::urdf::ModelSerialiser;
using editor::urdf::Project;

const std::string robots = std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots";

std::string readText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeText(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

void save(ModelSerialiser& serialiser, Project& project)
{
    serialiser.setSigningKeySource([] { return std::nullopt; });
    serialiser.save(project);
}

// The work folder with the two cells, made once.
struct Cells
{
    Cells()
    {
        rm::UrdfOptions options;
        options.loadVisuals = true;
        options.lengthScale = 1000;
        options.conventions = rm::UrdfConventions::Ros;
        options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
        const std::string urdf = robots + "/panda_description/urdf/panda.urdf";
        std::unique_ptr<rm::World> robot = rm::loadUrdf(urdf, options);
        auto context = std::make_unique<rm::PlanningContext>(robot.get());
        rm::loadSrdf(robots + "/panda_description/srdf/panda.srdf", *robot, *context, false);
        Project project("panda");
        project.setWorld(editor::urdf::World::load(std::move(robot), std::move(context)));
        editor::urdf::assignMeshFilenames(*project.world());
        ModelSerialiser first(panda());
        save(first, project);

        // Twenty arms side by side: every name and mesh folder of the Panda's description
        // prefixed, each arm on a fixed joint of a common base.
        const std::string description = readText(fs::path(panda()) / "model.urdf");
        const std::regex names(R"(( (?:name|link|joint)=")([^"]+)("))");
        const std::regex meshes(R"((filename=")meshes/)");
        const std::string body =
            description.substr(description.find('>', description.find("<robot")) + 1,
                               description.rfind("</robot>") - description.find('>', description.find("<robot")) - 1);
        std::string arms = "<?xml version=\"1.0\"?>\n<robot name=\"arms\">\n<link name=\"base\"/>\n";
        for (int arm = 0; arm < 20; ++arm) {
            std::string prefix = "a";
            prefix += std::to_string(arm);
            prefix += '_';
            std::string copy = std::regex_replace(body, names, "$1" + prefix + "$2$3");
            copy = std::regex_replace(copy, meshes, "$1meshes/" + prefix + "/");
            // Material names are shared by all arms.
            copy = std::regex_replace(copy, std::regex("material name=\"" + prefix), "material name=\"");
            arms += copy;
            arms += "<joint name=\"" + prefix + "mount\" type=\"fixed\"><parent link=\"base\"/><child link=\"" + prefix
                    + "panda_link0\"/><origin xyz=\"" + std::to_string(arm * 1000) + " 0 0\"/></joint>\n";
            for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::path(panda()) / "meshes"))
                if (entry.is_regular_file()) {
                    const fs::path relative = entry.path().lexically_relative(fs::path(panda()) / "meshes");
                    const fs::path target = fs::path(twenty()) / "meshes" / prefix / relative;
                    fs::create_directories(target.parent_path());
                    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing);
                }
        }
        arms += "</robot>\n";
        writeText(fs::path(twenty()) / "model.urdf", arms);
        writeText(fs::path(twenty()) / "model.srdf", "<?xml version=\"1.0\"?>\n<robot name=\"arms\"/>\n");
        fs::copy_file(fs::path(panda()) / "model.json", fs::path(twenty()) / "model.json");
    }

    std::string panda() const { return folder.filePath(QStringLiteral("panda")).toStdString(); }
    std::string twenty() const { return folder.filePath(QStringLiteral("twenty")).toStdString(); }
    std::string scratch(const std::string& name) const
    {
        return folder.filePath(QString::fromStdString(name)).toStdString();
    }

    QTemporaryDir folder;
};

const Cells& cells()
{
    static const Cells made;
    return made;
}

std::string cellOf(const benchmark::State& state)
{
    return state.range(0) == 0 ? cells().panda() : cells().twenty();
}

std::map<std::string, std::string> filesBelow(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files[entry.path().lexically_relative(folder).string()] = readText(entry.path());
    return files;
}

std::map<std::string, double> medians;

void note(benchmark::State& state, const std::string& name)
{
    state.counters["files"] = static_cast<double>(filesBelow(cellOf(state)).size());
    (void)name;
}

// The floor of a save: copying every file of the cell.
void BM_CopyFiles(benchmark::State& state)
{
    const std::string target = cells().scratch("copy");
    for (auto _ : state) {
        fs::remove_all(target);
        fs::copy(cellOf(state), target, fs::copy_options::recursive);
    }
    note(state, "copy");
}
BENCHMARK(BM_CopyFiles)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Flushes a file or folder to the disk.
void flush(const fs::path& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The floor of a save that must survive a power cut: copying every file of the cell and
// flushing each file and folder, as a save's transaction does with what it writes.
void BM_CopyFilesDurably(benchmark::State& state)
{
    const std::string target = cells().scratch("durable");
    for (auto _ : state) {
        fs::remove_all(target);
        fs::copy(cellOf(state), target, fs::copy_options::recursive);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(target))
            flush(entry.path());
        flush(target);
    }
    note(state, "durable copy");
}
BENCHMARK(BM_CopyFilesDurably)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the cell, then saving it where it lies: nothing changed, so no mesh is written.
void BM_SaveOpenedCellInPlace(benchmark::State& state)
{
    const std::string target = cells().scratch("inplace");
    fs::remove_all(target);
    fs::copy(cellOf(state), target, fs::copy_options::recursive);
    ModelSerialiser serialiser(target);
    auto project = Project::load(serialiser);
    for (auto _ : state)
        save(serialiser, *project);
    note(state, "in place");
}
BENCHMARK(BM_SaveOpenedCellInPlace)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Opening the cell, then saving it into an empty folder: every file is written anew.
void BM_SaveOpenedCellElsewhere(benchmark::State& state)
{
    ModelSerialiser source(cellOf(state));
    auto project = Project::load(source);
    // Two folders in turn: each save copies the meshes from where the one before left them.
    int turn = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string target = cells().scratch("elsewhere" + std::to_string(++turn % 2));
        fs::remove_all(target);
        ModelSerialiser serialiser(target);
        state.ResumeTiming();
        save(serialiser, *project);
    }
    note(state, "elsewhere");
}
BENCHMARK(BM_SaveOpenedCellElsewhere)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCell(benchmark::State& state)
{
    for (auto _ : state) {
        ModelSerialiser serialiser(cellOf(state));
        benchmark::DoNotOptimize(Project::load(serialiser));
    }
    note(state, "open");
}
BENCHMARK(BM_OpenCell)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the helper processes cost an open: the mesh files read in this process instead.
void BM_OpenCellInProcess(benchmark::State& state)
{
    editor::urdf::SaveOptions options;
    options.meshImport.isolate = false;
    for (auto _ : state) {
        ModelSerialiser serialiser(cellOf(state), options);
        benchmark::DoNotOptimize(Project::load(serialiser));
    }
    note(state, "open in process");
}
BENCHMARK(BM_OpenCellInProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Autosave copies the open cell on the GUI thread at every interval: 1 and 10 copies of the
// Panda cell, to set against opening it as often (BM_OpenCell/0 times one open). The copies
// share the mesh parts, so cloning 10 copies stays within 5 % of opening them and grows
// linearly. Freeing the copies is timed too, as it was before the parts were shared.
int partsCopiedByAClone = -1;

// Mesh parts of the copy that the source does not hold: arrays a clone copied.
int copiedMeshParts(const Project& source, const Project& copy)
{
    std::set<const rm::SubMesh*> held;
    for (const rm::Mesh* mesh : editor::urdf::meshesOf(source.world()))
        for (const auto& part : mesh->subMeshes)
            held.insert(part.get());
    int copied = 0;
    for (const rm::Mesh* mesh : editor::urdf::meshesOf(copy.world()))
        for (const auto& part : mesh->subMeshes)
            copied += held.count(part.get()) == 0 ? 1 : 0;
    return copied;
}

void BM_CloneOpenedCell(benchmark::State& state)
{
    ModelSerialiser serialiser(cells().panda());
    auto project = Project::load(serialiser);
    const auto copies = state.range(0);
    for (auto _ : state) {
        std::vector<std::unique_ptr<Project>> made;
        for (std::int64_t i = 0; i < copies; ++i)
            made.push_back(project->clone());
        benchmark::DoNotOptimize(made.data());
    }
    state.SetComplexityN(copies);
    partsCopiedByAClone = copiedMeshParts(*project, *project->clone());
    state.counters["copied parts"] = partsCopiedByAClone;
}
BENCHMARK(BM_CloneOpenedCell)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->UseRealTime()->Complexity(benchmark::oN);

// The floor of an open: the mesh library reading every mesh file of the cell, one after
// another, with the program's post-processing.
void BM_RawImportOfTheMeshes(benchmark::State& state)
{
    std::vector<std::string> meshes;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(fs::path(cellOf(state)) / "meshes"))
        if (entry.is_regular_file())
            meshes.push_back(entry.path().string());
    const unsigned int flags = (aiProcessPreset_TargetRealtime_Quality | aiProcess_RemoveComponent
                                | aiProcess_OptimizeMeshes | aiProcess_OptimizeGraph)
                               & ~aiProcess_RemoveRedundantMaterials;
    for (auto _ : state) {
        for (const std::string& mesh : meshes) {
            Assimp::Importer importer;
            importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
            benchmark::DoNotOptimize(importer.ReadFile(mesh, flags));
        }
    }
    note(state, "raw");
}
BENCHMARK(BM_RawImportOfTheMeshes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times_[run.run_name.str()] = run.GetAdjustedRealTime();
            if (run.run_type == Run::RT_Iteration)
                rounds_[run.run_name.str()].push_back(run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* cell : {"0", "1"}) {
            const std::string which = std::string(cell) == "0" ? "Panda" : "20 arms";
            const auto at = [&](const std::string& name) {
                const auto found = times_.find("BM_" + name + "/" + cell + "/real_time");
                return found == times_.end() ? 0.0 : found->second;
            };
            const double copy = at("CopyFiles");
            const double raw = at("RawImportOfTheMeshes");
            if (copy > 0)
                std::printf("%s: save in place %.2fx copying, save elsewhere %.2fx copying (goal <= 3x)\n",
                            which.c_str(), at("SaveOpenedCellInPlace") / copy, at("SaveOpenedCellElsewhere") / copy);
            if (const double durable = at("CopyFilesDurably"); durable > 0)
                std::printf("%s: save in place %.2fx, save elsewhere %.2fx copying with every file flushed\n",
                            which.c_str(), at("SaveOpenedCellInPlace") / durable,
                            at("SaveOpenedCellElsewhere") / durable);
            if (raw > 0)
                std::printf("%s: open %.2fx the raw import of its meshes, %.1f ms\n", which.c_str(),
                            at("OpenCell") / raw, at("OpenCell"));
            if (const double here = at("OpenCellInProcess"); here > 0)
                std::printf("%s: open with the meshes read in helper processes %.2fx reading them here\n",
                            which.c_str(), at("OpenCell") / here);
        }
        // Every round of opening the 20 arms, with the meshes read in the helpers.
        if (std::vector<double> open = rounds_["BM_OpenCell/1/real_time"]; !open.empty()) {
            std::sort(open.begin(), open.end());
            std::printf("20 arms: open min %.0f ms, median %.0f ms, max %.0f ms over %zu rounds (goal: below 1000 ms "
                        "every round: %s)\n",
                        open.front(), open[open.size() / 2], open.back(), open.size(),
                        open.back() < 1000 ? "met" : "NOT met");
        }
        const auto clone = [&](const char* copies) {
            const auto found = times_.find(std::string("BM_CloneOpenedCell/") + copies + "/real_time");
            return found == times_.end() ? 0.0 : found->second;
        };
        const auto open = times_.find("BM_OpenCell/0/real_time");
        if (clone("1") > 0 && clone("10") > 0 && open != times_.end()) {
            const double openTen = 10 * open->second;
            std::printf("Panda: clone 1 copy %.3f ms, 10 copies %.3f ms (%.1fx one, goal about 10x), open 10 copies "
                        "%.0f ms: cloning 10 is %.2f %% of opening them (goal <= 5 %%)\n",
                        clone("1"), clone("10"), clone("10") / clone("1"), openTen, 100.0 * clone("10") / openTen);
        }
        if (partsCopiedByAClone >= 0)
            std::printf("Panda: mesh parts a clone copied instead of sharing: %d (goal 0)\n", partsCopiedByAClone);
        // A save of an opened cell leaves every file as it was.
        const std::string target = cells().scratch("resave");
        fs::remove_all(target);
        fs::copy(cells().panda(), target, fs::copy_options::recursive);
        const auto before = filesBelow(target);
        ModelSerialiser serialiser(target);
        auto project = Project::load(serialiser);
        save(serialiser, *project);
        std::printf("re-save byte-identical: %s\n", filesBelow(target) == before ? "yes" : "NO");
    }

private:
    std::map<std::string, double> times_;
    std::map<std::string, std::vector<double>> rounds_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
