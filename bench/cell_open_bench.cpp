// Opening a cell archive of 10 copies of the Panda arm (visual and collision meshes):
// (a) directly on the calling thread: the archive serialiser builds the project and a document is
// made around it; (b) the same as one background task with the serialiser the window chooses,
// without a window (argument 0) and beside an idle, shown main window (argument 1); (c) through
// the main window's background road (openPath, loadDeferred, the busy dialog and the hand-over to
// the window's panels), while a 2 ms timer on the GUI thread records the longest gap between its
// ticks as long as the busy bar runs. The goals: the background road costs at most 10 % over the
// direct load, and the GUI thread never stalls for more than 100 ms while the bar runs. The
// figures are printed after the runs.
// Runs on the offscreen platform (the 3D view then shows its no-OpenGL notice).
//   cell_open_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "app/cell_loading.h"
#include "app/main_window.h"
#include "app/preference_values.h"
#include "preferences/preferences.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/world.h"
#include "document/document.h"
#include "persistence/archive_model_serialiser.h"

#include "panda_cell_world.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kOpenBenchCopies = 10;

// The archive, written once: world - cell - mount_i - copy i of the Panda.
struct OpenBenchArchive
{
    OpenBenchArchive()
    {
        const auto panda = bench::loadPandaWorldWithMeshes();

        auto cell = std::make_unique<editor::urdf::Link>("cell");
        for (int i = 0; i < kOpenBenchCopies; ++i) {
            auto* mount = cell->addChild(std::make_unique<editor::urdf::Joint>("mount_" + std::to_string(i)));
            mount->addChild(panda->firstChildLink()->cloneTree());
        }
        editor::urdf::Project project("pandas");
        project.world()->addChild(std::move(cell));
        editor::urdf::assignMeshFilenames(*project.world());
        path = folder.filePath(QStringLiteral("pandas.kxmodel"));
        editor::urdf::ArchiveModelSerialiser serialiser(path.toStdString());
        serialiser.setSigningKeySource([] { return std::nullopt; });
        project.save(serialiser);
    }

    QTemporaryDir folder;
    QString path;
};

const OpenBenchArchive& openBenchArchive()
{
    static const OpenBenchArchive archive;
    return archive;
}

std::vector<double> directSeconds;
std::vector<double> roadSeconds;
std::vector<double> handOverMs;
double longestGapMs = 0;

void BM_DirectLoad(benchmark::State& state)
{
    const std::string path = openBenchArchive().path.toStdString();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        editor::urdf::ArchiveModelSerialiser serialiser(path);
        editor::Document document(editor::urdf::Project::load(serialiser));
        benchmark::DoNotOptimize(document.project());
        directSeconds.push_back(timer.nsecsElapsed() * 1e-9);
    }
}
BENCHMARK(BM_DirectLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The background task alone, with the serialiser the window would choose, without window, busy
// dialog or hand-over; the result is awaited in an event loop, so the task runs on the pool.
void BM_PoolLoad(benchmark::State& state)
{
    const QString path = openBenchArchive().path;
    std::unique_ptr<editor::MainWindow> idle;
    if (state.range(0) == 1) {
        idle = std::make_unique<editor::MainWindow>();
        idle->show();
        QCoreApplication::processEvents();
    }
    for (auto _ : state) {
        editor::CellLoadWatcher watcher;
        QEventLoop loop;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(editor::startDocumentLoad(
            editor::serialiserForPath(path, editor::saveOptions(editor::Preferences::instance()))));
        loop.exec();
        std::unique_ptr<editor::Document> document(watcher.takeResult().document);
        benchmark::DoNotOptimize(document.get());
    }
}
BENCHMARK(BM_PoolLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadDeferred(benchmark::State& state)
{
    const QString path = openBenchArchive().path;
    editor::MainWindow window;
    window.show();
    QCoreApplication::processEvents();
    double longest = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QEventLoop loop;
        double busyEndsAt = 0;
        double handOver = 0;
        window.openPath(path, [&](editor::Document* document) {
            if (!document)
                state.SkipWithError("the cell did not load");
            handOver = timer.nsecsElapsed() * 1e-6 - busyEndsAt;
            loop.quit();
        });
        QPointer<QProgressDialog> busy = window.findChild<QProgressDialog*>();
        // Ticks while the busy bar runs; the gap that ends when the bar goes counts too.
        QElapsedTimer sinceTick;
        sinceTick.start();
        double gap = 0;
        QTimer ticker;
        ticker.setInterval(2);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (busy)
                gap = std::max(gap, sinceTick.nsecsElapsed() * 1e-6);
            sinceTick.restart();
        });
        if (busy) {
            QObject::connect(busy, &QObject::destroyed, [&] {
                gap = std::max(gap, sinceTick.nsecsElapsed() * 1e-6);
                busyEndsAt = timer.nsecsElapsed() * 1e-6;
            });
        }
        ticker.start();
        loop.exec();
        ticker.stop();
        roadSeconds.push_back(timer.nsecsElapsed() * 1e-9);
        longest = std::max(longest, gap);
        handOverMs.push_back(handOver);
        state.PauseTiming();
        window.setDocument(nullptr);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    longestGapMs = std::max(longestGapMs, longest);
    state.counters["longest_gap_ms"] = longest;
    state.counters["hand_over_ms"] = handOverMs.empty() ? 0 : handOverMs.back();
}
BENCHMARK(BM_LoadDeferred)->Unit(benchmark::kMillisecond)->UseRealTime();

double medianOf(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    // The preferences and the window layout go into a store of their own.
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double direct = medianOf(directSeconds);
    const double road = medianOf(roadSeconds);
    if (direct > 0 && road > 0)
        std::printf("\n%d Pandas: direct %.1f ms, through loadDeferred %.1f ms (%+.1f %%), "
                    "longest GUI gap while busy %.1f ms\n",
                    kOpenBenchCopies, direct * 1e3, road * 1e3, (road / direct - 1) * 100, longestGapMs);
    return 0;
}
