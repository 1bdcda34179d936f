// Writing the Panda's visual meshes as binary glTF, as a save does for new or
// edited meshes. Imported meshes are indexed already, so the writer skips the
// exporter's own vertex joining; the peer is the same meshes with one spare
// vertex each, which no triangle uses and which sends them through the joiner
// (the files come out byte for byte the same).
//
// Reading such files back: this library's files carry its marker and may skip
// the importer's joining; the peer is the same bytes with the marker changed,
// as a file from elsewhere, which take the full import.

#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/io/mesh_export.h"
#include "rm/io/mesh_import.h"
#include "rm/io/mesh_import_p.h"

#include "panda_visual_meshes.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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
            rm::SubMesh& first = mesh->editSubMesh(0);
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

// The Panda's visuals written by this library, and the same bytes with the
// marker turned round.
std::vector<std::string> writtenFiles(bool foreign)
{
    const fs::path folder = fs::temp_directory_path() / ("rw_mesh_read_bench_" + std::to_string(foreign));
    fs::create_directories(folder);
    std::vector<std::string> files;
    const std::vector<std::unique_ptr<rm::Mesh>> meshes = loadAll(false);
    for (std::size_t i = 0; i < meshes.size(); ++i) {
        const std::string file = (folder / ("mesh" + std::to_string(i) + ".glb")).string();
        std::string error;
        rm::saveMesh(*meshes[i], file, error);
        if (foreign) {
            std::ifstream in(file, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const std::string marker = rm::detail::indexedMeshMarker;
            const std::size_t at = bytes.find(marker);
            if (at != std::string::npos)
                std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                             bytes.begin() + static_cast<std::ptrdiff_t>(at + marker.size()));
            std::ofstream(file, std::ios::binary) << bytes;
        }
        files.push_back(file);
    }
    return files;
}

void loadAll(benchmark::State& state, bool foreign)
{
    const std::vector<std::string> files = writtenFiles(foreign);
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        triangles = 0;
        for (const std::string& file : files)
            triangles += rm::loadMesh(file)->triangleCount();
        benchmark::DoNotOptimize(triangles);
    }
    fs::remove_all(fs::path(files.front()).parent_path());
    state.counters["triangles"] = static_cast<double>(triangles);
}

void BM_LoadOwnGlbPandaVisuals(benchmark::State& state)
{
    loadAll(state, false);
}
BENCHMARK(BM_LoadOwnGlbPandaVisuals)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadForeignGlbPandaVisuals(benchmark::State& state)
{
    loadAll(state, true);
}
BENCHMARK(BM_LoadForeignGlbPandaVisuals)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
