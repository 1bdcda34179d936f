// Exploding a mesh of 1,000,000 triangles in 1,000 separate islands, next to loading the same
// mesh from a binary PLY file: splitting into pieces should cost a fraction of reading them.

#include "rm/geometry/mesh.h"
#include "rm/geometry/mesh_processing.h"
#include "rm/io/mesh_export.h"
#include "rm/io/mesh_import.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace {

constexpr int islands = 1000;
// 20 x 25 quads of two triangles: 1,000 triangles an island.
constexpr int columns = 20;
constexpr int rows = 25;

// The islands lie side by side in one sub-mesh, each a flat grid of its own vertices.
const rm::Mesh& islandMesh()
{
    // Built on the first call and kept until the program exits, so both benchmarks work from the
    // same mesh and later calls cost nothing.
    static const rm::Mesh mesh = [] {
        rm::SubMesh subMesh;
        // A side of n quads needs n + 1 vertices: 21 x 26 = 546 vertices an island, 546,000 in
        // all.
        const int perIsland = (columns + 1) * (rows + 1);
        subMesh.vertices.resize(3, static_cast<Eigen::Index>(islands) * perIsland);
        subMesh.triangles.reserve(static_cast<std::size_t>(islands) * columns * rows * 2);
        for (int island = 0; island < islands; ++island) {
            // Each island indexes only its own block of vertices, island 2 from 1092 on. Sharing
            // an index between blocks would join two islands into one piece.
            const int first = island * perIsland;
            // Forty islands to a row, 30 units apart both ways: island 41 starts at (30, 30). As
            // an island measures 20 by 25, gaps of 10 and 5 remain and no two touch.
            for (int y = 0; y <= rows; ++y)
                for (int x = 0; x <= columns; ++x)
                    subMesh.vertices.col(first + y * (columns + 1) + x) =
                        Eigen::Vector3d(x + 30.0 * (island % 40), y + 30.0 * (island / 40), 0.0);
            for (int y = 0; y < rows; ++y) {
                for (int x = 0; x < columns; ++x) {
                    // a is the quad's corner at (x, y) and c the one a row further in y. The first
                    // quad has a = 0 and c = 21, giving {0, 1, 22} and {0, 22, 21}: both wind the
                    // same way and share the diagonal.
                    const auto a = static_cast<std::uint64_t>(first + y * (columns + 1) + x);
                    const auto c = a + static_cast<std::uint64_t>(columns + 1);
                    subMesh.triangles.push_back({a, a + 1, c + 1});
                    subMesh.triangles.push_back({a, c + 1, c});
                }
            }
        }
        rm::Mesh result;
        result.addSubMesh(std::move(subMesh));
        return result;
    }();
    return mesh;
}

// The island mesh written once per run into a private temporary folder.
class IslandFile
{
public:
    IslandFile()
    {
        // mkdtemp replaces the six X's in place, so the pattern has to be a writable string, and
        // it holds the real folder name afterwards.
        std::string pattern = (std::filesystem::temp_directory_path() / "rigwright-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        folder_ = pattern;
        path_ = (folder_ / "islands.ply").string();
        std::string error;
        if (!rm::saveMesh(islandMesh(), path_, error))
            throw std::runtime_error(error);
    }
    ~IslandFile() { std::filesystem::remove_all(folder_); }

    const std::string& path() const { return path_; }

private:
    std::filesystem::path folder_;
    std::string path_;
};

const IslandFile& islandFile()
{
    static const IslandFile file;
    return file;
}

void BM_LoadIslandMesh(benchmark::State& state)
{
    // Fetched ahead of the loop, so that building the mesh and writing the file stay out of the
    // timing.
    const std::string& path = islandFile().path();
    std::uint64_t triangles = 0;
    for (auto _ : state) {
        const std::unique_ptr<rm::Mesh> mesh = rm::loadMesh(path);
        triangles = mesh->triangleCount();
        benchmark::DoNotOptimize(triangles);
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_LoadIslandMesh)->Unit(benchmark::kMillisecond);

void BM_ExplodeIslandMesh(benchmark::State& state)
{
    const rm::Mesh& mesh = islandMesh();
    std::size_t pieces = 0;
    for (auto _ : state) {
        // The pieces are destroyed at the end of each iteration, so the time includes freeing
        // them.
        const std::vector<rm::Mesh> result = rm::explodeMesh(mesh);
        pieces = result.size();
        benchmark::DoNotOptimize(pieces);
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    // The count is for one iteration; the flag scales it by the iterations and divides by the
    // time. At 50 ms an iteration, 1,000,000 triangles give 20 million a second.
    state.counters["triangles/s"] =
        benchmark::Counter(static_cast<double>(mesh.triangleCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ExplodeIslandMesh)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
