// Seam geometry: the thickness of meshed plates (one ray per triangle) and
// seam sampling along straight edges of a T-joint at step 2 (one probing
// circle per sample, cut from the parts in batches). Linear growth is the
// goal: ten times the triangles at most 12 times the time, four times the
// edge at most 5 times. The counters give the time per ray and per sample.

#include "seam/bullet_raycaster.h"
#include "seam/part_thickness.h"
#include "seam/seam_sampling.h"
#include "welding/parts.h"

#include "rm/geometry/mesh.h"

#include <BRepBuilderAPI_MakeEdge.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <TopoDS_Compound.hxx>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A plate 200 x 100 x 6 whose top and bottom are grids of nx by ny quads (two
// triangles each) and whose sides are two triangles each, wound outwards.
rm::Mesh gridPlate(int nx, int ny)
{
    rm::SubMesh sub;
    const int columns = nx + 1;
    const int rows = ny + 1;
    sub.vertices.resize(3, 2 * columns * rows);
    for (int layer = 0; layer < 2; ++layer)
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < columns; ++i)
                sub.vertices.col(layer * columns * rows + j * columns + i) =
                    Eigen::Vector3d(200.0 * i / nx, 100.0 * j / ny, layer == 0 ? 0.0 : 6.0);
    const auto index = [&](int layer, int i, int j) {
        return static_cast<std::uint64_t>(layer * columns * rows + j * columns + i);
    };
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i) {
            // Bottom faces down, top faces up.
            sub.triangles.push_back({index(0, i, j), index(0, i + 1, j + 1), index(0, i + 1, j)});
            sub.triangles.push_back({index(0, i, j), index(0, i, j + 1), index(0, i + 1, j + 1)});
            sub.triangles.push_back({index(1, i, j), index(1, i + 1, j), index(1, i + 1, j + 1)});
            sub.triangles.push_back({index(1, i, j), index(1, i + 1, j + 1), index(1, i, j + 1)});
        }
    const auto side = [&](std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d) {
        sub.triangles.push_back({a, b, c});
        sub.triangles.push_back({a, c, d});
    };
    side(index(0, 0, 0), index(0, nx, 0), index(1, nx, 0), index(1, 0, 0));
    side(index(0, nx, 0), index(0, nx, ny), index(1, nx, ny), index(1, nx, 0));
    side(index(0, nx, ny), index(0, 0, ny), index(1, 0, ny), index(1, nx, ny));
    side(index(0, 0, ny), index(0, 0, 0), index(1, 0, 0), index(1, 0, ny));
    rm::Mesh mesh;
    mesh.addSubMesh(std::move(sub));
    return mesh;
}

// 10,008 and 100,008 triangles.
void partThickness(benchmark::State& state)
{
    const bool large = state.range(0) != 0;
    tamsor::Part plate("plate");
    plate.setGeometry(std::make_unique<rm::Mesh>(large ? gridPlate(250, 100) : gridPlate(50, 50)));
    const auto triangles = static_cast<double>(static_cast<const rm::Mesh*>(plate.geometry())->triangleCount());
    for (auto _ : state) {
        const auto samples = tamsor::dumpPartThickness(plate);
        benchmark::DoNotOptimize(samples.data());
    }
    state.counters["triangles"] = triangles;
    state.counters["per_ray"] =
        benchmark::Counter(triangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(partThickness)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The part of partThickness spent on building the ray caster (Bullet's BVH
// over the plate), for comparison: its growth is n log n.
void raycasterBuild(benchmark::State& state)
{
    const rm::Mesh mesh = state.range(0) ? gridPlate(250, 100) : gridPlate(50, 50);
    for (auto _ : state) {
        tamsor::BulletRaycaster caster;
        caster.addShape(mesh, Eigen::Isometry3d::Identity(), nullptr);
    }
}
BENCHMARK(raycasterBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The fillet seam of a T-joint of 10 mm plates along an edge of the length.
void seamSampling(benchmark::State& state)
{
    const auto length = static_cast<double>(state.range(0));
    TopoDS_Compound parts;
    BRep_Builder builder;
    builder.MakeCompound(parts);
    builder.Add(parts, BRepPrimAPI_MakeBox(gp_Pnt(-20, -50, -10), gp_Pnt(length + 20, 50, 0)).Shape());
    builder.Add(parts, BRepPrimAPI_MakeBox(gp_Pnt(-20, -5, 0), gp_Pnt(length + 20, 5, 60)).Shape());
    const TopoDS_Edge edge = BRepBuilderAPI_MakeEdge(gp_Pnt(0, -5, 0), gp_Pnt(length, -5, 0)).Edge();
    std::size_t samples = 0;
    for (auto _ : state) {
        const auto seam = tamsor::seamFromEdge(edge, parts, 3.0, 0.1, 2.0);
        samples = seam.size() + 1;
        benchmark::DoNotOptimize(seam.data());
    }
    state.counters["samples"] = static_cast<double>(samples);
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(seamSampling)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
