// STEP import of generated grid assemblies: the whole read (transfer, metadata, meshing, grouping,
// bounding boxes), the meshing and the grouping step alone, on one and on four pool threads.
//
// Each file is read, transferred and meshed in a helper process (CADReader::Options::isolate). Its
// peer in this process is the CAD library alone doing the same work: reading the file,
// transferring its roots and meshing them with the reader's deflections, on all processors. The
// ratios of the import in the helper and in this process to that peer are printed after the runs,
// as minimum, median and maximum over interleaved repetitions (goal: the helper at par, about 1):
//   step_import_bench --benchmark_filter='Peer|Isolated' --benchmark_repetitions=7
//                     --benchmark_enable_random_interleaving=true

#include "tests/editor/step/step_fixtures.h"

#include "step/cad_reader.h"

#include "cell/link.h"
#include "concurrent/computation_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <BRepMesh_IncrementalMesh.hxx>
#include <STEPControl_Reader.hxx>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

QString stepImportBenchFile(int parts)
{
    static QTemporaryDir dir;
    static std::map<int, QString> files;
    auto found = files.find(parts);
    if (found != files.end())
        return found->second;
    const QString path = dir.filePath(QStringLiteral("grid_%1.step").arg(parts));
    if (!editor::testing::writeStepAssembly(path, editor::testing::stepFixtureGrid(parts)))
        return {};
    return files.emplace(parts, path).first->second;
}

// The files of the peer comparison: a grid and the CAD library's own test assembly.
QString stepPeerFile(int which)
{
    return which == 0 ? stepImportBenchFile(400) : QStringLiteral(RIGWRIGHT_TESTDATA_DIR "/step/as1-oc-214-mat.stp");
}

void BM_StepImport(benchmark::State& state)
{
    const int parts = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const QString file = stepImportBenchFile(parts);
    if (file.isEmpty()) {
        state.SkipWithError("could not write the STEP file");
        return;
    }
    tamsor::computationPool()->setMaxThreadCount(threads);
    editor::CADReader::Options options;
    options.files = {file};
    options.group = true;
    options.boundsEnabled = true;
    options.boundsType = 0;
    // The steps are timed in this process, where their signals are.
    options.isolate = false;
    double grouping = 0.0;
    double meshing = 0.0;
    for (auto _ : state) {
        editor::CADReader reader(options);
        std::chrono::steady_clock::time_point groupingStart;
        std::chrono::steady_clock::time_point meshingStart;
        QObject::connect(&reader, &editor::CADReader::progressMessage, [&](const QString& message) {
            const auto now = std::chrono::steady_clock::now();
            if (message == QStringLiteral("Converting to meshes..."))
                meshingStart = now;
            if (message == QStringLiteral("Grouping Links...")) {
                groupingStart = now;
                meshing += std::chrono::duration<double>(now - meshingStart).count();
            } else if (message == QStringLiteral("Generating bounds..."))
                grouping += std::chrono::duration<double>(now - groupingStart).count();
        });
        reader.read();
        benchmark::DoNotOptimize(reader.takeRootLink());
    }
    state.counters["grouping_s"] = benchmark::Counter(grouping, benchmark::Counter::kAvgIterations);
    // The shape walk and the parallel meshing of the parts.
    state.counters["meshing_s"] = benchmark::Counter(meshing, benchmark::Counter::kAvgIterations);
    state.counters["parts"] = parts;
    tamsor::computationPool()->setMaxThreadCount(QThread::idealThreadCount());
}
BENCHMARK(BM_StepImport)
    ->ArgsProduct({{100, 400, 1600}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

// The import of one file as the dialog runs it (no grouping, no bounds), in the helper (argument
// 1) and in this process (0).
void BM_StepImportIsolated(benchmark::State& state)
{
    const QString file = stepPeerFile(static_cast<int>(state.range(0)));
    editor::CADReader::Options options;
    options.files = {file};
    options.boundsEnabled = false;
    options.isolate = state.range(1) == 1;
    for (auto _ : state) {
        editor::CADReader reader(options);
        bool read = false;
        QObject::connect(&reader, &editor::CADReader::succeeded, [&] { read = true; });
        reader.read();
        if (!read)
            state.SkipWithError("the file was not imported");
        benchmark::DoNotOptimize(reader.takeRootLink());
    }
}
BENCHMARK(BM_StepImportIsolated)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: the CAD library reads, transfers and meshes the same file, meshing in parallel.
void BM_StepImportPeer(benchmark::State& state)
{
    const QByteArray file = stepPeerFile(static_cast<int>(state.range(0))).toUtf8();
    for (auto _ : state) {
        STEPControl_Reader reader;
        if (reader.ReadFile(file.constData()) != IFSelect_RetDone) {
            state.SkipWithError("the file was not read");
            break;
        }
        reader.TransferRoots();
        for (int i = 1; i <= reader.NbShapes(); ++i) {
            const BRepMesh_IncrementalMesh mesher(reader.Shape(i), 1.0, false, 5.0, true);
            benchmark::DoNotOptimize(mesher.IsDone());
        }
    }
}
BENCHMARK(BM_StepImportPeer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What each import in a helper first costs: the look at the entity numbers, which picks the
// helper (CADReader::scanEntityNumbers), over the same files.
void BM_StepEntityScan(benchmark::State& state)
{
    const QString file = stepPeerFile(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(editor::CADReader::scanEntityNumbers(file).sound());
}
BENCHMARK(BM_StepEntityScan)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the import's time against its peer's after the runs: minimum, median and maximum of the
// ratios of the repetitions, taken in the order they ran.
class PeerReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && !run.error_occurred)
                times_[run.run_name.function_name + "/" + run.run_name.args].push_back(run.GetAdjustedRealTime());
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* file : {"0", "1"}) {
            const std::vector<double>& peer = times_["BM_StepImportPeer/" + std::string(file)];
            if (peer.empty())
                continue;
            for (const char* where : {"1", "0"}) {
                const std::vector<double>& import = times_["BM_StepImportIsolated/" + std::string(file) + "/" + where];
                std::vector<double> ratios;
                for (std::size_t i = 0; i < std::min(import.size(), peer.size()); ++i)
                    ratios.push_back(import[i] / peer[i]);
                if (ratios.empty())
                    continue;
                std::sort(ratios.begin(), ratios.end());
                std::printf(
                    "%s, import %s / the CAD library alone: min %.3f, median %.3f, max %.3f over %zu rounds%s\n",
                    std::string(file) == "0" ? "grid of 400 parts" : "as1-oc-214-mat.stp",
                    std::string(where) == "1" ? "in the helper" : "in this process", ratios.front(),
                    ratios[ratios.size() / 2], ratios.back(), ratios.size(),
                    std::string(where) == "1" ? " (goal: at par, about 1)" : "");
            }
        }
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    PeerReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
