// A worker thread reports 1,000,000 progress values into an aggregate reporter
// of three steps, with and without an AggregateProgressDialog watching it. The
// figures: the worker's wall time both ways and their ratio (goal at most
// 1.2), and the most widget updates queued at once (goal: at most one per
// updated widget; four take updates here: the dialog, for its bar and page
// switch, and the bar of each step's page).
// Run with QT_QPA_PLATFORM=offscreen.

#include "widgets/aggregate_progress_dialog.h"
#include "widgets/progress_widgets.h"

#include "rm/util/progress_reporter.h"

#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrent>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int reports = 1'000'000;
constexpr int steps = 3;
constexpr int widgetsWatching = 4;

// Seconds the worker took to report every value, step after step, while the
// GUI thread's event loop ran.
double workerSeconds(bool withDialog)
{
    rm::ProgressReporter load(reports / steps, "Load");
    rm::ProgressReporter mesh(reports / steps, "Mesh");
    rm::ProgressReporter save(reports - 2 * (reports / steps), "Save");
    rm::AggregateProgressReporter job({&load, &mesh, &save}, "Job");
    std::unique_ptr<tamsor::AggregateProgressDialog> dialog;
    if (withDialog) {
        dialog = std::make_unique<tamsor::AggregateProgressDialog>();
        dialog->attachTo(&job);
        dialog->show();
    }
    QCoreApplication::processEvents();

    double seconds = 0;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run([&] {
        const auto start = std::chrono::steady_clock::now();
        for (rm::ProgressReporter* step : {&load, &mesh, &save})
            for (int v = 1; v <= step->maximum(); ++v)
                step->setValue(v);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }));
    loop.exec();
    QCoreApplication::sendPostedEvents();
    return seconds;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs with and without the dialog alternate, each going first every other
// time, so that drift of the machine touches both alike; the ratio is that of
// the medians.
void BM_ProgressDialogOverhead(benchmark::State& state)
{
    std::vector<double> plain;
    std::vector<double> watched;
    int peak = 0;
    for (auto _ : state) {
        const bool dialogFirst = watched.size() % 2 == 1;
        if (!dialogFirst)
            plain.push_back(workerSeconds(false));
        tamsor::resetProgressUpdatePeak();
        watched.push_back(workerSeconds(true));
        peak = std::max(peak, tamsor::progressUpdateCounts().peak);
        if (dialogFirst)
            plain.push_back(workerSeconds(false));
        state.SetIterationTime(watched.back());
    }
    state.counters["plain_worker_ms"] = 1000 * median(plain);
    state.counters["dialog_worker_ms"] = 1000 * median(watched);
    state.counters["ratio"] = median(watched) / median(plain);
    state.counters["peak_pending"] = peak;
    state.counters["widgets"] = widgetsWatching;
}
BENCHMARK(BM_ProgressDialogOverhead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
