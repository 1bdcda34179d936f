// Importing the Panda's visual meshes and building half-edge connectivity for the largest one.
// The raw read through the mesh library with the same settings is the peer: the difference is
// the cost of converting its scene into an rm::Mesh.
//
// COLLADA files are imported in a helper process (rm::MeshImportOptions). Without
// --benchmark_filter, 7 rounds (--rounds=N for another number) read the ten files through the
// helper, in this process and raw, file by file, the three in each of their six orders in turn
// from file to file and from round to round, so that a machine whose speed drifts slows all three
// alike and none always comes after the same one.
// The triangles of each file are checked against the raw scene's first. Per round the ratios of
// the helper to the raw read (goal at most 1.05) and to the read in this process (goal below 1.3),
// and of the read in this process to the raw read, are printed as min / median / max with the
// load average:
//   taskset -c 0-3 mesh_import_bench [--rounds=7]
// With --benchmark_filter, the Google Benchmark runs instead, and the ratios of its medians are
// printed after them:
//   mesh_import_bench --benchmark_filter=LoadAllPanda --benchmark_repetitions=15
//                     --benchmark_enable_random_interleaving=true

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_import.h"

#include "bench_figures.h"
#include "panda_visual_meshes.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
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
// The library's read of one file; calls `look` with its scene, which lives as long as the call.
void readRaw(const std::string& file, const std::function<void(const aiScene*)>& look)
{
    constexpr unsigned int flags = (aiProcessPreset_TargetRealtime_Quality | aiProcess_RemoveComponent
                                    | aiProcess_OptimizeMeshes | aiProcess_OptimizeGraph)
                                   & ~aiProcess_RemoveRedundantMaterials;
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer.SetPropertyInteger(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 60.0f);
    look(importer.ReadFile(file, flags));
}

void BM_AssimpReadAllPandaVisuals(benchmark::State& state)
{
    for (auto _ : state) {
        for (const std::string& file : files())
            readRaw(file, [](const aiScene* scene) { benchmark::DoNotOptimize(scene); });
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
                        rw::bench::median(helper_) / rw::bench::median(inProcess_), helper_.size(), inProcess_.size());
        if (!helper_.empty() && !raw_.empty())
            std::printf("Panda visuals through the helper process / read raw by the library: %.3f (goal <= 1.05; "
                        "medians of %zu and %zu runs)\n",
                        rw::bench::median(helper_) / rw::bench::median(raw_), helper_.size(), raw_.size());
    }

private:
    std::vector<double> helper_;
    std::vector<double> inProcess_;
    std::vector<double> raw_;
};

// The triangles of a scene as the mesh holds them: every mesh once for each node that draws it.
std::uint64_t sceneTriangles(const aiScene& scene, const aiNode& node)
{
    std::uint64_t triangles = 0;
    for (unsigned int i = 0; i < node.mNumMeshes; ++i)
        triangles += scene.mMeshes[node.mMeshes[i]]->mNumFaces;
    for (unsigned int i = 0; i < node.mNumChildren; ++i)
        triangles += sceneTriangles(scene, *node.mChildren[i]);
    return triangles;
}

// The helper, this process and the raw read, in interleaved rounds (see the top of the file).
int compareRounds(int rounds)
{
    using rw::bench::loadAverage;
    using rw::bench::spread;
    rm::MeshImportOptions inProcess;
    inProcess.isolate = false;
    bool same = true;
    for (const std::string& file : files()) {
        std::uint64_t raw = 0;
        readRaw(file, [&raw](const aiScene* scene) { raw = scene ? sceneTriangles(*scene, *scene->mRootNode) : 0; });
        const std::uint64_t helper = rm::loadMesh(file)->triangleCount();
        const std::uint64_t here = rm::loadMesh(file, inProcess)->triangleCount();
        if (helper != raw || here != raw) {
            same = false;
            std::printf("  %s: helper %llu, this process %llu, raw %llu triangles\n",
                        std::filesystem::path(file).filename().c_str(), static_cast<unsigned long long>(helper),
                        static_cast<unsigned long long>(here), static_cast<unsigned long long>(raw));
        }
    }
    std::printf("Panda visuals (%zu files) through the helper, in this process and raw: %s triangles\n", files().size(),
                same ? "the same" : "DIFFERENT");
    std::printf("Load average before: %s\n", loadAverage().c_str());
    std::fflush(stdout);

    enum Way
    {
        Helper,
        Here,
        Raw,
    };
    const std::function<void(const std::string&)> ways[] = {
        [](const std::string& file) { benchmark::DoNotOptimize(rm::loadMesh(file)); },
        [&inProcess](const std::string& file) { benchmark::DoNotOptimize(rm::loadMesh(file, inProcess)); },
        [](const std::string& file) { readRaw(file, [](const aiScene* scene) { benchmark::DoNotOptimize(scene); }); },
    };
    std::vector<double> toRaw;
    std::vector<double> toHere;
    std::vector<double> hereToRaw;
    std::vector<double> helperSeconds;
    std::vector<double> rawSeconds;
    for (int round = 0; round < rounds; ++round) {
        double took[3] = {0.0, 0.0, 0.0};
        for (std::size_t f = 0; f < files().size(); ++f) {
            for (const int way : rw::bench::turnOrder(static_cast<std::size_t>(round) * files().size() + f)) {
                const auto start = std::chrono::steady_clock::now();
                ways[way](files()[f]);
                took[way] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
        }
        toRaw.push_back(took[Helper] / took[Raw]);
        toHere.push_back(took[Helper] / took[Here]);
        hereToRaw.push_back(took[Here] / took[Raw]);
        helperSeconds.push_back(took[Helper]);
        rawSeconds.push_back(took[Raw]);
    }
    const auto r = spread(toRaw);
    const auto h = spread(toHere);
    const auto c = spread(hereToRaw);
    std::printf("Per round of %d (medians: helper %.0f ms, raw %.0f ms for all files):\n", rounds,
                rw::bench::median(helperSeconds) * 1e3, rw::bench::median(rawSeconds) * 1e3);
    std::printf("  helper / raw read        min %.3f median %.3f max %.3f (goal <= 1.05: %s)\n", r.min, r.median, r.max,
                r.median <= 1.05 ? "met" : "MISSED");
    std::printf("  helper / this process    min %.3f median %.3f max %.3f (goal < 1.3: %s)\n", h.min, h.median, h.max,
                h.median < 1.3 ? "met" : "MISSED");
    // What building the mesh from the library's scene costs, which every import pays.
    std::printf("  this process / raw read  min %.3f median %.3f max %.3f\n", c.min, c.median, c.max);
    std::printf("Load average after: %s\n", loadAverage().c_str());
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    bool googleBenchmark = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0)
            googleBenchmark = true;
    }
    if (!googleBenchmark)
        return compareRounds(rounds);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
