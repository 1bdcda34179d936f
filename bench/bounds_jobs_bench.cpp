// The bounds dialog's jobs over the Panda's collision bodies, each body a unit as with
// "Separately": the same parallel map on pools of one to eight threads (the speed-up is the ratio
// of the times), and a stale decomposition job stopped through its cancel token, reported as the
// time from the change to the pool being free next to the whole job's time.
#include "bench/panda_cell_world.h"

#include "boundstools/bounds_jobs.h"

#include "cell/body.h"
#include "cell/tree_queries.h"

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

const QList<editor::SquashedBodies>& pandaUnits()
{
    static const auto world = bench::loadPandaWorld();
    static const QList<editor::SquashedBodies> units = [] {
        QList<editor::SquashedBodies> list;
        for (editor::urdf::Body* body : editor::urdf::descendantsOfType<editor::urdf::Body>(world.get()))
            list.append(editor::gatherBodyMeshes({body}));
        return list;
    }();
    return units;
}

void BM_SeparateCylinderJob(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(static_cast<int>(state.range(0)));
    const QList<editor::SquashedBodies>& units = pandaUnits();
    const std::function<editor::CylinderUnitBounds(const editor::SquashedBodies&)> item =
        [](const editor::SquashedBodies& unit) {
            return editor::cylinderUnitBounds(unit, editor::CylinderJobOptions{});
        };
    for (auto _ : state) {
        QFuture<editor::CylinderUnitBounds> job = QtConcurrent::mapped(&pool, units, item);
        job.waitForFinished();
        benchmark::DoNotOptimize(job.resultCount());
    }
    state.counters["units"] = static_cast<double>(units.size());
}
BENCHMARK(BM_SeparateCylinderJob)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SeparateFineMeshJob(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(static_cast<int>(state.range(0)));
    const QList<editor::SquashedBodies>& units = pandaUnits();
    editor::MeshJobOptions options;
    options.decompose = true;
    options.parameters.maxHulls = 8;
    options.parameters.detail = 10.0;
    const std::function<editor::MeshUnitBounds(const editor::SquashedBodies&)> item =
        [options](const editor::SquashedBodies& unit) { return editor::meshUnitBounds(unit, options); };
    for (auto _ : state) {
        QFuture<editor::MeshUnitBounds> job = QtConcurrent::mapped(&pool, units, item);
        job.waitForFinished();
    }
}
BENCHMARK(BM_SeparateFineMeshJob)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The dialog's stale job: 50 ms after it starts, the job is cancelled and its token stops the
// running decompositions; the time measured is from the cancel until the pool is free.
void BM_StaleDecompositionStops(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const QList<editor::SquashedBodies>& units = pandaUnits();
    editor::MeshJobOptions options;
    options.decompose = true;
    options.parameters.maxHulls = 8;
    options.parameters.detail = 2.0;
    for (auto _ : state) {
        auto token = std::make_shared<editor::bounds::CancelToken>();
        const std::function<editor::MeshUnitBounds(const editor::SquashedBodies&)> item =
            [options, token](const editor::SquashedBodies& unit) {
                return editor::meshUnitBounds(unit, options, token.get());
            };
        QFuture<editor::MeshUnitBounds> job = QtConcurrent::mapped(&pool, units, item);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto change = std::chrono::steady_clock::now();
        token->cancel();
        job.cancel();
        pool.waitForDone();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - change).count());
    }
}
BENCHMARK(BM_StaleDecompositionStops)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_WholeDecompositionJob(benchmark::State& state)
{
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    const QList<editor::SquashedBodies>& units = pandaUnits();
    editor::MeshJobOptions options;
    options.decompose = true;
    options.parameters.maxHulls = 8;
    options.parameters.detail = 2.0;
    const std::function<editor::MeshUnitBounds(const editor::SquashedBodies&)> item =
        [options](const editor::SquashedBodies& unit) { return editor::meshUnitBounds(unit, options); };
    for (auto _ : state) {
        QFuture<editor::MeshUnitBounds> job = QtConcurrent::mapped(&pool, units, item);
        job.waitForFinished();
    }
}
BENCHMARK(BM_WholeDecompositionJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

BENCHMARK_MAIN();
