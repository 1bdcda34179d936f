// Importing the Panda's visual meshes and building half-edge connectivity for the largest one.
// The raw read through the mesh library with the same settings is the peer: the difference is
// the cost of converting its scene into an rm::Mesh.
//
// COLLADA files are imported in a helper process (rm::MeshImportOptions); the same reads in
// this process are the peer of that. After the runs the ratios of the medians are printed: the
// helper's import to the one in this process (goal below 1.3) and to the raw read (goal at most
// 1.05). On a shared machine compare medians of interleaved repetitions:
//   mesh_import_bench --benchmark_filter=LoadAllPanda --benchmark_repetitions=15
//                     --benchmark_enable_random_interleaving=true

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_import.h"

#include "panda_visual_meshes.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::vector<std::string>& files()
{
    static const std::vector<std::string> list = rw::bench::pandaVisualMeshes();
    return list;
}

void BM_LoadAllPandaVisuals(benchmark::State& state)
{
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (const std::string& file : files())
            triangles += rm::loadMesh(file)->triangleCount();
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["files"] = static_cast<double>(files().size());
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_LoadAllPandaVisuals)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the helper process saves: the same files read in this process.
void BM_LoadAllPandaVisualsInProcess(benchmark::State& state)
{
    rm::MeshImportOptions options;
    options.isolate = false;
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (const std::string& file : files())
            triangles += rm::loadMesh(file, options)->triangleCount();
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_LoadAllPandaVisualsInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same reads with the library alone (the program's properties and post-processing, which
// leave out merging materials), no conversion.
void BM_AssimpReadAllPandaVisuals(benchmark::State& state)
{
    constexpr unsigned int flags = (aiProcessPreset_TargetRealtime_Quality | aiProcess_RemoveComponent
                                    | aiProcess_OptimizeMeshes | aiProcess_OptimizeGraph)
                                   & ~aiProcess_RemoveRedundantMaterials;
    for (auto _ : state) {
        for (const std::string& file : files()) {
            Assimp::Importer importer;
            importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
            importer.SetPropertyInteger(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
            importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 60.0f);
            benchmark::DoNotOptimize(importer.ReadFile(file, flags));
        }
    }
}
BENCHMARK(BM_AssimpReadAllPandaVisuals)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadEachPandaVisual(benchmark::State& state)
{
    const std::string& file = files()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(std::filesystem::path(file).filename().string());
    for (auto _ : state)
        benchmark::DoNotOptimize(rm::loadMesh(file));
}
BENCHMARK(BM_LoadEachPandaVisual)->DenseRange(0, 9)->Unit(benchmark::kMillisecond);

// The sub-mesh with the most triangles over all Panda visual meshes.
const rm::SubMesh& largestSubMesh()
{
    static const rm::SubMesh largest = [] {
        rm::SubMesh best;
        for (const std::string& file : files()) {
            const std::unique_ptr<rm::Mesh> mesh = rm::loadMesh(file);
            for (const auto& subMesh : mesh->subMeshes)
                if (subMesh->triangles.size() > best.triangles.size())
                    best = *subMesh;
        }
        return best;
    }();
    return largest;
}

void BM_CalculateHalfEdgesOfLargestSubMesh(benchmark::State& state)
{
    rm::SubMesh subMesh = largestSubMesh();
    for (auto _ : state) {
        subMesh.calculateHalfEdges();
        benchmark::DoNotOptimize(subMesh.halfEdgeConnectivity);
    }
    state.counters["triangles"] = static_cast<double>(subMesh.triangles.size());
    state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(subMesh.triangles.size()),
                                                       benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CalculateHalfEdgesOfLargestSubMesh)->Unit(benchmark::kMillisecond);

void BM_ClassifyEdgesOfLargestSubMesh(benchmark::State& state)
{
    rm::SubMesh subMesh = largestSubMesh();
    subMesh.calculateHalfEdges();
    for (auto _ : state)
        benchmark::DoNotOptimize(subMesh.classifyEdges());
    state.counters["triangles"] = static_cast<double>(subMesh.triangles.size());
}
BENCHMARK(BM_ClassifyEdgesOfLargestSubMesh)->Unit(benchmark::kMillisecond);

// Prints the helper's cost next to the in-process reads after the runs: the
// ratio of the medians over the repetitions (--benchmark_repetitions).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            const std::string name = run.benchmark_name();
            if (name.rfind("BM_LoadAllPandaVisualsInProcess", 0) == 0)
                inProcess_.push_back(run.GetAdjustedRealTime());
            else if (name.rfind("BM_AssimpReadAllPandaVisuals", 0) == 0)
                raw_.push_back(run.GetAdjustedRealTime());
            else if (name.rfind("BM_LoadAllPandaVisuals", 0) == 0)
                helper_.push_back(run.GetAdjustedRealTime());
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (!helper_.empty() && !inProcess_.empty())
            std::printf("Panda visuals through the helper process / in this process: %.3f (goal < 1.3; medians of %zu "
                        "and %zu runs)\n",
                        median(helper_) / median(inProcess_), helper_.size(), inProcess_.size());
        if (!helper_.empty() && !raw_.empty())
            std::printf("Panda visuals through the helper process / read raw by the library: %.3f (goal <= 1.05; "
                        "medians of %zu and %zu runs)\n",
                        median(helper_) / median(raw_), helper_.size(), raw_.size());
    }

private:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    }

    std::vector<double> helper_;
    std::vector<double> inProcess_;
    std::vector<double> raw_;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
