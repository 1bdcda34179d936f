// Peak memory of a "Fine" decomposition of the Panda's fourth link as its cell shows it (the visual
// mesh, in millimetres, with "Shrink wrap" on as the dialog starts): the library alone, with the
// parameters the editor derives and nothing else, against the editor's unit function as the
// bounds dialog runs it (on the computation pool, with its cancel token, progress, decomposition slot
// and the growing of the hulls to hold the part), once on its own and once after a run of the
// same job that was cancelled halfway (Cancel, or an option changed, then "&Preview" again).
// Each run is a child process of its own, forked once the mesh is read and before any thread
// exists, so that all start from the same memory; a child's peak resident size comes from the
// kernel (wait4). Rounds take the sides in turn; the figures are the min / median / max of each
// side's peak and of its ratio to the library's peak of the same round (the goal: at most 1.2).
// The editor's sides also report their hulls, the hulls' vertices and the mesh vertices that lie
// farther than a millionth of the part's size outside all of them (the goal: none).
//
// A run takes a minute and about five gigabytes; the argument is the number of rounds.
#include "bench_figures.h"

#include "boundstools/bounds_jobs.h"
#include "bounds/convex_hull.h"
#include "bounds/vhacd_bridge.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/io/mesh_import.h"
#include "concurrent/computation_pool.h"

#include <QList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

editor::SquashedBodies pandaVisualLink4()
{
    const std::filesystem::path file = std::filesystem::path(RIGWRIGHT_TESTDATA_DIR)
                                       / "example-robot-data/robots/panda_description/meshes/visual/link4.dae";
    rm::MeshImportOptions options;
    options.isolate = false;
    const std::unique_ptr<rm::Mesh> mesh = rm::loadMesh(file.string(), options);
    editor::SquashedBodies unit;
    for (const auto& subMesh : mesh->subMeshes) {
        const int offset = static_cast<int>(unit.vertices.cols());
        Eigen::Matrix3Xd joined(3, unit.vertices.cols() + subMesh->vertices.cols());
        joined << unit.vertices, subMesh->vertices;
        unit.vertices = joined;
        for (const rm::Triangle& t : subMesh->triangles)
            for (const std::uint64_t corner : t)
                unit.indices.push_back(static_cast<int>(corner) + offset);
    }
    return unit;
}

// The dialog's "Fine" row with its "Shrink wrap" box as it first opens.
editor::bounds::DecompositionParameters fine()
{
    editor::bounds::DecompositionParameters p;
    p.maxHulls = 8;
    p.detail = 0.1;
    p.shrinkWrap = true;
    p.errorAllowed = 0.0;
    p.maxVertices = 128;
    return p;
}

long residentKb()
{
    std::ifstream file("/proc/self/status");
    std::string line;
    while (std::getline(file, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

int threadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// What a child sends back.
struct Outcome
{
    long hulls = 0;
    long hullVertices = 0;
    long outside = 0;
};

// The mesh vertices farther than the tolerance beyond some plane of every hull's triangles, each
// plane at the hull's support in its direction.
long verticesOutside(const std::vector<editor::bounds::Mesh3d>& hulls, const Eigen::Matrix3Xd& vertices,
                     double tolerance)
{
    std::vector<Eigen::Matrix3Xd> normals;
    std::vector<Eigen::VectorXd> supports;
    for (const editor::bounds::Mesh3d& hull : hulls) {
        Eigen::Matrix3Xd n(3, static_cast<Eigen::Index>(hull.triangles.size()));
        Eigen::Index used = 0;
        for (const auto& t : hull.triangles) {
            const Eigen::Vector3d face = (hull.vertices.col(t[1]) - hull.vertices.col(t[0]))
                                             .cross(hull.vertices.col(t[2]) - hull.vertices.col(t[0]));
            if (face.norm() > 0.0)
                n.col(used++) = face.normalized();
        }
        n.conservativeResize(3, used);
        supports.push_back((n.transpose() * hull.vertices).rowwise().maxCoeff());
        normals.push_back(std::move(n));
    }
    long outside = 0;
    for (Eigen::Index v = 0; v < vertices.cols(); ++v) {
        bool held = false;
        for (std::size_t h = 0; h < normals.size() && !held; ++h)
            held = normals[h].cols() > 0
                   && (normals[h].transpose() * vertices.col(v) - supports[h]).maxCoeff() <= tolerance;
        outside += held ? 0 : 1;
    }
    return outside;
}

Outcome libraryAlone(const editor::SquashedBodies& unit)
{
    const VHACD::IVHACD::Parameters parameters = editor::bounds::vhacdParameters(fine(), unit.vertices);
    const std::vector<std::uint32_t> indices(unit.indices.begin(), unit.indices.end());
    VHACD::IVHACD* decomposition = VHACD::CreateVHACD();
    decomposition->Compute(unit.vertices.data(), static_cast<std::uint32_t>(unit.vertices.cols()), indices.data(),
                           static_cast<std::uint32_t>(indices.size() / 3), parameters);
    Outcome outcome;
    outcome.hulls = decomposition->GetNConvexHulls();
    decomposition->Release();
    return outcome;
}

// One job of the bounds dialog on the unit; with a share (per mille), cancelled once the
// library's progress reaches it, as Cancel or a changed option stops it.
std::optional<editor::MeshUnitBounds> dialogJob(const editor::SquashedBodies& unit, int cancelAt = -1)
{
    editor::MeshJobOptions options;
    options.parameters = fine();
    options.decompose = true;
    auto cancel = std::make_shared<editor::bounds::CancelToken>();
    auto permille = std::make_shared<std::atomic<int>>(0);
    const QList<editor::SquashedBodies> units{unit};
    QFuture<editor::MeshUnitBounds> job =
        QtConcurrent::mapped(tamsor::computationPool(), units,
                             std::function<editor::MeshUnitBounds(const editor::SquashedBodies&)>(
                                 [options, cancel, permille](const editor::SquashedBodies& one) {
                                     return editor::meshUnitBounds(one, options, cancel.get(), [permille](double f) {
                                         permille->store(static_cast<int>(f * 1000.0));
                                     });
                                 }));
    if (cancelAt >= 0) {
        while (!job.isFinished() && permille->load() < cancelAt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        job.cancel();
        cancel->cancel();
        job.waitForFinished();
        return std::nullopt;
    }
    job.waitForFinished();
    return job.resultAt(0);
}

Outcome outcomeOf(const editor::MeshUnitBounds& result, const editor::SquashedBodies& unit)
{
    Outcome outcome;
    outcome.hulls = static_cast<long>(result.bounds.size());
    for (const editor::bounds::Mesh3d& hull : result.bounds)
        outcome.hullVertices += hull.vertices.cols();
    const double size = (unit.vertices.rowwise().maxCoeff() - unit.vertices.rowwise().minCoeff()).maxCoeff();
    outcome.outside = verticesOutside(result.bounds, unit.vertices, 1e-6 * size);
    return outcome;
}

Outcome asTheDialogRunsIt(const editor::SquashedBodies& unit)
{
    return outcomeOf(*dialogJob(unit), unit);
}

// The user stops the job halfway (Cancel, or an option changed and back) and runs it again.
Outcome againAfterACancelledRun(const editor::SquashedBodies& unit)
{
    dialogJob(unit, 500);
    return outcomeOf(*dialogJob(unit), unit);
}

struct ChildRun
{
    double peakMb = 0.0;
    Outcome outcome;
    bool ok = false;
};

// Runs the side in a forked child; its peak resident size and what it sends back.
ChildRun inChild(const std::function<Outcome()>& side)
{
    int channel[2];
    if (pipe(channel) != 0)
        return {};
    const pid_t child = fork();
    if (child < 0)
        return {};
    if (child == 0) {
        close(channel[0]);
        const Outcome outcome = side();
        const bool sent = write(channel[1], &outcome, sizeof outcome) == static_cast<ssize_t>(sizeof outcome);
        _exit(sent ? 0 : 1);
    }
    close(channel[1]);
    ChildRun run;
    const bool received =
        read(channel[0], &run.outcome, sizeof run.outcome) == static_cast<ssize_t>(sizeof run.outcome);
    close(channel[0]);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        return {};
    run.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.ok = received && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok)
        std::cerr << "child: " << (received ? "sent its outcome" : "sent nothing") << ", "
                  << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                          : "exit status " + std::to_string(WEXITSTATUS(status)))
                  << std::endl;
    return run;
}

void BM_FineDecompositionPeakMemory(benchmark::State& state)
{
    const editor::SquashedBodies unit = pandaVisualLink4();
    // A forked child has the forking thread only: a thread started here would leave the child
    // with locks nobody releases.
    if (threadCount() != 1) {
        state.SkipWithError("threads run before the fork");
        return;
    }
    const int rounds = static_cast<int>(state.range(0));
    struct Side
    {
        const char* name;
        std::function<Outcome()> run;
        std::vector<double> peaks;
        std::vector<double> ratios;
        Outcome last;
    };
    std::vector<Side> sides{
        {"library alone", [&] { return libraryAlone(unit); }, {}, {}, {}},
        {"as the dialog runs it", [&] { return asTheDialogRunsIt(unit); }, {}, {}, {}},
        {"again after a run cancelled halfway", [&] { return againAfterACancelledRun(unit); }, {}, {}, {}}};
    const double atFork = static_cast<double>(residentKb()) / 1024.0;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            // Each round in another order, so that a drift of the machine spreads over the sides.
            std::vector<ChildRun> runs(sides.size());
            for (std::size_t i = 0; i < sides.size(); ++i) {
                const std::size_t side = (i + static_cast<std::size_t>(round)) % sides.size();
                runs[side] = inChild(sides[side].run);
                if (!runs[side].ok) {
                    state.SkipWithError("a child run failed");
                    return;
                }
            }
            std::cout << "round " << round + 1 << ":";
            for (std::size_t side = 0; side < sides.size(); ++side) {
                sides[side].peaks.push_back(runs[side].peakMb);
                sides[side].ratios.push_back(runs[side].peakMb / runs[0].peakMb);
                sides[side].last = runs[side].outcome;
                std::cout << " " << sides[side].name << " " << runs[side].peakMb << " MB (" << runs[side].outcome.hulls
                          << " hulls";
                if (side > 0)
                    std::cout << ", " << runs[side].outcome.hullVertices << " vertices, " << runs[side].outcome.outside
                              << " mesh vertices outside";
                std::cout << ")" << (side + 1 < sides.size() ? ";" : "\n");
            }
            std::cout.flush();
        }
    }
    std::cout << "resident at the fork: " << atFork << " MB\n";
    for (std::size_t side = 0; side < sides.size(); ++side) {
        const rw::bench::Spread peak = rw::bench::spread(sides[side].peaks);
        std::cout << sides[side].name << ": peak MB " << peak.min << " / " << peak.median << " / " << peak.max;
        if (side > 0) {
            const rw::bench::Spread ratio = rw::bench::spread(sides[side].ratios);
            std::cout << ", to the library's " << ratio.min << " / " << ratio.median << " / " << ratio.max;
            const std::string key = side == 1 ? "dialog" : "after_cancel";
            state.counters[key + "_peak_mb"] = peak.median;
            state.counters[key + "_ratio_max"] = ratio.max;
            state.counters[key + "_vertices_outside"] = static_cast<double>(sides[side].last.outside);
        } else {
            state.counters["library_peak_mb"] = peak.median;
        }
        std::cout << "\n";
    }
    std::cout << "load average: " << rw::bench::loadAverage() << std::endl;
    state.counters["hulls"] = static_cast<double>(sides[1].last.hulls);
    state.counters["hull_vertices"] = static_cast<double>(sides[1].last.hullVertices);
}
BENCHMARK(BM_FineDecompositionPeakMemory)->Arg(3)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
