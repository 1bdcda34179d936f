// Writing the Panda's visual meshes as binary glTF, as a save does for new or
// edited meshes. Imported meshes are indexed already, so the writer skips the
// exporter's own vertex joining; the peer is the same meshes with one spare
// vertex each, which no triangle uses and which sends them through the joiner
// (the files come out byte for byte the same).

#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/io/mesh_export.h"
#include "rm/io/mesh_import.h"

#include "panda_visual_meshes.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::vector<std::unique_ptr<rm::Mesh>> loadAll(bool spareVertex)
{
    std::vector<std::unique_ptr<rm::Mesh>> meshes;
    for (const std::string& file : rw::bench::pandaVisualMeshes()) {
        std::unique_ptr<rm::Mesh> mesh = rm::loadMesh(file);
        if (spareVertex) {
            rm::SubMesh& first = *mesh->subMeshes.front();
            const Eigen::Index n = first.vertices.cols();
            first.vertices.conservativeResize(3, n + 1);
            first.vertices.col(n) = Eigen::Vector3d(1e3, -1e3, 7.0);
            if (first.hasNormals()) {
                first.normals.conservativeResize(3, n + 1);
                first.normals.col(n) = Eigen::Vector3d::UnitZ();
            }
            if (first.hasTextureCoordinates()) {
                first.textureCoordinates.conservativeResize(2, n + 1);
                first.textureCoordinates.col(n).setZero();
            }
            if (first.hasVertexColors())
                first.vertexColors.push_back(Eigen::Vector4d::Ones());
        }
        meshes.push_back(std::move(mesh));
    }
    return meshes;
}

void saveAll(benchmark::State& state, bool spareVertex)
{
    const std::vector<std::unique_ptr<rm::Mesh>> meshes = loadAll(spareVertex);
    const fs::path folder = fs::temp_directory_path() / ("rw_mesh_export_bench_" + std::to_string(spareVertex));
    fs::create_directories(folder);
    for (auto _ : state) {
        for (std::size_t i = 0; i < meshes.size(); ++i) {
            std::string error;
            if (!rm::saveMesh(*meshes[i], (folder / ("mesh" + std::to_string(i) + ".glb")).string(), error))
                state.SkipWithError(error.c_str());
        }
    }
    fs::remove_all(folder);
    state.counters["files"] = static_cast<double>(meshes.size());
}

void BM_SaveIndexedPandaVisualsAsGlb(benchmark::State& state)
{
    saveAll(state, false);
}
BENCHMARK(BM_SaveIndexedPandaVisualsAsGlb)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SavePandaVisualsThroughTheJoiner(benchmark::State& state)
{
    saveAll(state, true);
}
BENCHMARK(BM_SavePandaVisualsThroughTheJoiner)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
