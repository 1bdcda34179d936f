// The collision-body kernels on the Panda's collision meshes (in millimetres): boxes, the
// minimum cylinder and the hull of every mesh, cylindrify at depth 5, and the decomposition
// with the "Coarse" and "Fine" parameters ("Fine" one entry per mesh: minutes in all). Then two
// jobs as the bounds dialog runs them, one unit per mesh on a thread pool: "Separately" minimum
// cylinders on one thread against four (the goal: three times as fast), and a stale "Fine" job
// cancelled by an option change, with the time from the change to the new job's first result
// next to the old job's total time. At the end the "bounds::" lines of the profiler.
#include "bounds/bounding_box.h"
#include "bounds/bounding_cylinder.h"
#include "bounds/convex_hull.h"
#include "bounds/cylindrify.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/io/mesh_import.h"
#include "rm/util/profiler.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Unit
{
    std::string name;
    Eigen::Matrix3Xd vertices;
    std::vector<int> triangles;
    editor::bounds::Mesh3d hull;
};

// A mesh's sub-meshes joined into one vertex matrix and index list, the
// vertices scaled (no name, no hull).
Unit unitOf(const rm::Mesh& mesh, double scale)
{
    Unit unit{{}, Eigen::Matrix3Xd(3, 0), {}, {}};
    for (const auto& subMesh : mesh.subMeshes) {
        const int offset = static_cast<int>(unit.vertices.cols());
        Eigen::Matrix3Xd joined(3, unit.vertices.cols() + subMesh->vertices.cols());
        joined << unit.vertices, subMesh->vertices * scale;
        unit.vertices = joined;
        for (const rm::Triangle& t : subMesh->triangles)
            for (const std::uint64_t corner : t)
                unit.triangles.push_back(static_cast<int>(corner) + offset);
    }
    return unit;
}

const std::vector<Unit>& pandaUnits()
{
    static const std::vector<Unit> units = [] {
        const std::filesystem::path folder = std::filesystem::path(RIGWRIGHT_TESTDATA_DIR)
                                             / "example-robot-data/robots/panda_description/meshes/collision";
        rm::MeshImportOptions options;
        options.isolate = false;
        std::vector<Unit> result;
        for (const char* name :
             {"link0", "link1", "link2", "link3", "link4", "link5", "link6", "link7", "hand", "finger"}) {
            const std::unique_ptr<rm::Mesh> mesh =
                rm::loadMesh((folder / (std::string(name) + ".stl")).string(), options);
            Unit unit = unitOf(*mesh, 1000.0);
            unit.name = name;
            unit.hull = editor::bounds::convexHull(unit.vertices);
            result.push_back(std::move(unit));
        }
        return result;
    }();
    return units;
}

editor::bounds::DecompositionParameters coarse()
{
    editor::bounds::DecompositionParameters p;
    p.maxHulls = 2;
    p.detail = 250.0;
    p.shrinkWrap = true;
    p.errorAllowed = 8.0;
    p.maxVertices = 64;
    return p;
}

editor::bounds::DecompositionParameters fine()
{
    editor::bounds::DecompositionParameters p;
    p.maxHulls = 8;
    p.detail = 0.1;
    p.shrinkWrap = false;
    p.errorAllowed = 0.0;
    p.maxVertices = 128;
    return p;
}

void BM_AlignedBox(benchmark::State& state)
{
    for (auto _ : state)
        for (const Unit& unit : pandaUnits())
            benchmark::DoNotOptimize(editor::bounds::calculateAlignedBox(unit.hull));
}
BENCHMARK(BM_AlignedBox)->Unit(benchmark::kMicrosecond);

void BM_OrientedBox(benchmark::State& state)
{
    for (auto _ : state)
        for (const Unit& unit : pandaUnits())
            benchmark::DoNotOptimize(editor::bounds::calculateOrientedBox(unit.hull));
}
BENCHMARK(BM_OrientedBox)->Unit(benchmark::kMillisecond);

void BM_MinimumCylinder(benchmark::State& state)
{
    for (auto _ : state)
        for (const Unit& unit : pandaUnits())
            benchmark::DoNotOptimize(editor::bounds::calculateMinimumCylinder(unit.hull.vertices, 12));
}
BENCHMARK(BM_MinimumCylinder)->Unit(benchmark::kMillisecond);

void BM_ConvexHull(benchmark::State& state)
{
    for (auto _ : state)
        for (const Unit& unit : pandaUnits())
            benchmark::DoNotOptimize(editor::bounds::convexHull(unit.vertices));
}
BENCHMARK(BM_ConvexHull)->Unit(benchmark::kMillisecond);

void BM_CylindrifyDepth5(benchmark::State& state)
{
    for (auto _ : state)
        for (const Unit& unit : pandaUnits())
            benchmark::DoNotOptimize(editor::bounds::cylindrify(unit.vertices, unit.triangles, 1000.0, 5, false));
}
BENCHMARK(BM_CylindrifyDepth5)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_DecomposeCoarse(benchmark::State& state)
{
    for (auto _ : state)
        for (const Unit& unit : pandaUnits())
            benchmark::DoNotOptimize(editor::bounds::decompose(unit.vertices, unit.triangles, coarse()));
}
BENCHMARK(BM_DecomposeCoarse)->Unit(benchmark::kMillisecond)->Iterations(1);

// "Fine" asks for no volume error at all: the decomposition splits to its deepest level and
// merges thousands of pieces back down to eight, seconds to minutes per mesh. One entry per
// mesh, so that a run can pick some with --benchmark_filter.
void BM_DecomposeFine(benchmark::State& state, const Unit* unit)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(editor::bounds::decompose(unit->vertices, unit->triangles, fine()));
}

// The cylinder job's unit: the minimum cylinder of the unit's hull.
editor::bounds::OrientedCylinder3d cylinderUnit(const Unit& unit)
{
    return editor::bounds::calculateMinimumCylinder(editor::bounds::convexHull(unit.vertices).vertices, 12);
}

// The Panda's collision bodies: one per mesh, the finger twice.
const std::vector<Unit>& pandaBodies()
{
    static const std::vector<Unit> bodies = [] {
        std::vector<Unit> result = pandaUnits();
        result.push_back(result.back());
        return result;
    }();
    return bodies;
}

double separatelyJobSeconds(int threads)
{
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    const auto start = Clock::now();
    QFuture<editor::bounds::OrientedCylinder3d> job = QtConcurrent::mapped(&pool, pandaBodies(), cylinderUnit);
    job.waitForFinished();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// "Separately": one unit per body. The goal is three times the speed on four threads.
void BM_SeparatelyCylinderJob(benchmark::State& state)
{
    double one = 0;
    double four = 0;
    for (auto _ : state) {
        one += separatelyJobSeconds(1);
        four += separatelyJobSeconds(4);
    }
    state.counters["one_thread_s"] = one / static_cast<double>(state.iterations());
    state.counters["four_threads_s"] = four / static_cast<double>(state.iterations());
    state.counters["speed_up"] = one / four;
}
BENCHMARK(BM_SeparatelyCylinderJob)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The Panda's three smallest collision meshes, whose "Fine" decompositions take seconds rather
// than minutes.
std::vector<Unit> smallUnits()
{
    std::vector<Unit> units;
    for (const Unit& unit : pandaUnits())
        if (unit.name == "link7" || unit.name == "hand" || unit.name == "finger")
            units.push_back(unit);
    return units;
}

// A "Fine" mesh job on four threads, replaced after a quarter of a second by a "Coarse" one, as
// an option change does: the old job's units stop through the decomposition's cancel call and
// no further one starts. Reported: the old job's total time when left alone, and the time from
// the change to the new job's first result.
void BM_StaleJobStops(benchmark::State& state)
{
    const std::vector<Unit> units = smallUnits();
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const auto fineJob = [&pool, &units](editor::bounds::CancelToken* token) {
        return QtConcurrent::mapped(&pool, units, [token](const Unit& unit) {
            return editor::bounds::decompose(unit.vertices, unit.triangles, fine(), token);
        });
    };
    double total = 0;
    double changeToFirst = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        fineJob(nullptr).waitForFinished();
        total += std::chrono::duration<double>(Clock::now() - start).count();

        editor::bounds::CancelToken stale;
        QFuture<std::vector<editor::bounds::Mesh3d>> old = fineJob(&stale);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto change = Clock::now();
        old.cancel();
        stale.cancel();
        std::atomic<bool> first{false};
        Clock::time_point firstAt;
        QFuture<std::vector<editor::bounds::Mesh3d>> fresh = QtConcurrent::mapped(&pool, units, [&](const Unit& unit) {
            auto hulls = editor::bounds::decompose(unit.vertices, unit.triangles, coarse());
            if (!first.exchange(true))
                firstAt = Clock::now();
            return hulls;
        });
        fresh.waitForFinished();
        old.waitForFinished();
        changeToFirst += std::chrono::duration<double>(firstAt - change).count();
    }
    state.counters["old_job_total_s"] = total / static_cast<double>(state.iterations());
    state.counters["change_to_first_result_s"] = changeToFirst / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StaleJobStops)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The Panda's fourth link as its cell shows it (the visual mesh, in millimetres), "Fine": the
// run the bounds dialog makes of it. Counts the library's progress reports and the largest
// fraction they reached; run alone under a memory meter for the run's peak.
const Unit& pandaVisualLink4()
{
    static const Unit unit = [] {
        const std::filesystem::path file = std::filesystem::path(RIGWRIGHT_TESTDATA_DIR)
                                           / "example-robot-data/robots/panda_description/meshes/visual/link4.dae";
        rm::MeshImportOptions options;
        options.isolate = false;
        const std::unique_ptr<rm::Mesh> mesh = rm::loadMesh(file.string(), options);
        Unit result = unitOf(*mesh, 1.0);
        result.name = "link4.dae";
        return result;
    }();
    return unit;
}

void BM_DecomposeFineVisualLink4(benchmark::State& state)
{
    const Unit& unit = pandaVisualLink4();
    int reports = 0;
    double reached = 0.0;
    for (auto _ : state) {
        const editor::bounds::DecompositionProgress progress = [&](double fraction) {
            ++reports;
            reached = std::max(reached, fraction);
        };
        benchmark::DoNotOptimize(editor::bounds::decompose(unit.vertices, unit.triangles, fine(), nullptr, progress));
    }
    state.counters["progress_reports"] = reports;
    state.counters["progress_reached"] = reached;
}
BENCHMARK(BM_DecomposeFineVisualLink4)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The same run cancelled once the library reports the given share done (per mille): the time
// from the cancel to the decomposition's return, which the dialog's Cancel waits for.
void BM_CancelFineVisualLink4(benchmark::State& state)
{
    const Unit& unit = pandaVisualLink4();
    const double at = static_cast<double>(state.range(0)) / 1000.0;
    double latency = 0.0;
    for (auto _ : state) {
        editor::bounds::CancelToken token;
        std::atomic<bool> due{false};
        // A run whose reports stop short of the share returns without being due.
        std::atomic<bool> returned{false};
        const editor::bounds::DecompositionProgress progress = [&](double fraction) {
            if (fraction >= at)
                due = true;
        };
        std::thread run([&] {
            benchmark::DoNotOptimize(
                editor::bounds::decompose(unit.vertices, unit.triangles, fine(), &token, progress));
            returned = true;
        });
        while (!due && !returned)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!due) {
            run.join();
            state.SkipWithError("the decomposition returned before its progress reached the share");
            break;
        }
        const auto cancelled = Clock::now();
        token.cancel();
        run.join();
        latency = std::chrono::duration<double, std::milli>(Clock::now() - cancelled).count();
    }
    state.counters["cancel_to_return_ms"] = latency;
}
BENCHMARK(BM_CancelFineVisualLink4)
    ->Arg(100)
    ->Arg(500)
    ->Arg(600)
    ->Arg(700)
    ->Arg(800)
    ->Arg(900)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

// How far the vertices of each mesh of the shared test data lie outside every one of its hulls,
// "Coarse" and "Approximate", as the largest distance in millimetres and as a share of the part's
// size: the hulls grow to hold them, so rounding at most. Measured along each hull's face
// normals, a lower bound of the distance that sliver faces cannot mislead.
void BM_DecompositionCoverage(benchmark::State& state)
{
    const std::filesystem::path root = std::filesystem::path(RIGWRIGHT_TESTDATA_DIR) / "example-robot-data/robots";
    editor::bounds::DecompositionParameters approximate;
    approximate.maxHulls = 4;
    approximate.detail = 50.0;
    approximate.errorAllowed = 4.0;
    approximate.maxVertices = 64;
    const std::vector<std::pair<const char*, editor::bounds::DecompositionParameters>> presets{
        {"coarse", coarse()}, {"approximate", approximate}};
    std::map<std::string, double> worst;
    std::map<std::string, double> worstShare;
    for (auto _ : state) {
        for (const char* folder : {"panda_description/meshes/collision", "panda_description/meshes/visual",
                                   "ur_description/meshes/ur5/collision", "ur_description/meshes/ur5/visual"}) {
            for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
                rm::MeshImportOptions options;
                options.isolate = false;
                const std::unique_ptr<rm::Mesh> mesh = rm::loadMesh(entry.path().string(), options);
                const double scale = rm::meshFileCarriesItsUnit(entry.path().string()) ? 1.0 : 1000.0;
                const Unit unit = unitOf(*mesh, scale);
                const Eigen::Matrix3Xd& vertices = unit.vertices;
                const std::vector<int>& triangles = unit.triangles;
                const double size = (vertices.rowwise().maxCoeff() - vertices.rowwise().minCoeff()).maxCoeff();
                for (const auto& [name, parameters] : presets) {
                    Eigen::VectorXd nearest = Eigen::VectorXd::Constant(vertices.cols(), 1e300);
                    for (const editor::bounds::Mesh3d& hull :
                         editor::bounds::decompose(vertices, triangles, parameters)) {
                        Eigen::Matrix3Xd normals(3, static_cast<Eigen::Index>(hull.triangles.size()));
                        Eigen::Index used = 0;
                        for (const auto& t : hull.triangles) {
                            const Eigen::Vector3d n = (hull.vertices.col(t[1]) - hull.vertices.col(t[0]))
                                                          .cross(hull.vertices.col(t[2]) - hull.vertices.col(t[0]));
                            if (n.norm() > 0.0)
                                normals.col(used++) = n.normalized();
                        }
                        if (used == 0)
                            continue;
                        normals.conservativeResize(3, used);
                        const Eigen::VectorXd support = (normals.transpose() * hull.vertices).rowwise().maxCoeff();
                        const Eigen::VectorXd outside =
                            ((normals.transpose() * vertices).colwise() - support).colwise().maxCoeff().transpose();
                        nearest = nearest.cwiseMin(outside);
                    }
                    const double miss = std::max(0.0, nearest.maxCoeff());
                    worst[name] = std::max(worst[name], miss);
                    worstShare[name] = std::max(worstShare[name], miss / size);
                }
            }
        }
    }
    for (const auto& [name, miss] : worst) {
        state.counters[name + "_worst_mm"] = miss;
        state.counters[name + "_worst_share"] = worstShare[name];
    }
}
BENCHMARK(BM_DecompositionCoverage)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    for (const Unit& unit : pandaUnits())
        benchmark::RegisterBenchmark(("BM_DecomposeFine/" + unit.name).c_str(), BM_DecomposeFine, &unit)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1);
    rm::Profiler::instance().clear();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::ostringstream report;
    rm::Profiler::instance().report(report);
    std::istringstream lines(report.str());
    std::cout << "\nProfiler (bounds::):\n";
    for (std::string line; std::getline(lines, line);)
        if (line.find("bounds::") != std::string::npos)
            std::cout << line << '\n';
    return 0;
}
