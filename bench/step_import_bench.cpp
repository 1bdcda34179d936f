// STEP import of generated grid assemblies: the whole read (transfer, metadata, meshing, grouping,
// bounding boxes), the meshing and the grouping step alone, on one and on four pool threads.

#include "tests/editor/step/step_fixtures.h"

#include "step/cad_reader.h"

#include "cell/link.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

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

void BM_StepImport(benchmark::State& state)
{
    const int parts = static_cast<int>(state.range(0));
    const int threads = static_cast<int>(state.range(1));
    const QString file = stepImportBenchFile(parts);
    if (file.isEmpty()) {
        state.SkipWithError("could not write the STEP file");
        return;
    }
    QThreadPool::globalInstance()->setMaxThreadCount(threads);
    editor::CADReader::Options options;
    options.files = {file};
    options.group = true;
    options.boundsEnabled = true;
    options.boundsType = 0;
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
    QThreadPool::globalInstance()->setMaxThreadCount(QThread::idealThreadCount());
}
BENCHMARK(BM_StepImport)
    ->ArgsProduct({{100, 400, 1600}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
