// Cloning a welding job: the copy of the tree and the re-linking of every
// reference by UUID. Linear growth is the goal: 1,000 welds at most 12 times
// the time of 100.

#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/weld.h"

#include "rm/geometry/shapes.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace tamsor;

template <typename T>
T* add(ProjectItem& parent, std::unique_ptr<T> item)
{
    T* raw = item.get();
    parent.addChild(std::move(item));
    return raw;
}

// Welds of 100 targets in groups of ten, each joining two of the parts and
// naming process, start, calibration and positioner settings.
std::unique_ptr<Project> job(int welds)
{
    auto project = std::make_unique<Project>("bench");
    project->createDefaultSettings();
    auto* process = static_cast<ProcessSettings*>(project->settingsItems()[0]);
    auto* start = static_cast<ProcessSettings*>(project->addSettingsItem(std::make_unique<ProcessSettings>("start")));
    auto* calibration =
        static_cast<CalibrationSettings*>(project->addSettingsItem(std::make_unique<CalibrationSettings>("touch")));
    auto* positioner = static_cast<WorkpiecePositionerSettings*>(
        project->addSettingsItem(std::make_unique<WorkpiecePositionerSettings>("positioner")));
    auto* frame = add(*project, std::make_unique<UserFrame>("frame"));
    auto* assembly = add(*frame, std::make_unique<Assembly>("parts"));
    std::vector<Part*> parts;
    for (int i = 0; i < welds / 5 + 2; ++i) {
        auto* part = add(*assembly, std::make_unique<Part>("part"));
        part->setGeometry(std::make_unique<rm::Box>(Eigen::Vector3d(100, 100, 10)));
        parts.push_back(part);
    }
    WeldGroup* group = nullptr;
    for (int i = 0; i < welds; ++i) {
        if (i % 10 == 0)
            group = add(*frame, std::make_unique<WeldGroup>("group"));
        auto* weld = add(*group, std::make_unique<Weld>("weld"));
        WeldTargets targets;
        for (int k = 0; k < 100; ++k) {
            WeldTarget target;
            target.position = Eigen::Vector3d(k, i, 0);
            target.setDirection(Eigen::Vector3d(0, 1, -1));
            targets.push_back(target);
        }
        weld->setTargets(std::move(targets));
        weld->setParts({parts[static_cast<std::size_t>(i / 5)], parts[static_cast<std::size_t>(i / 5 + 1)]});
        weld->setProcessSettings(process);
        weld->setStartSettings(5, start);
        weld->setCalibrationSettings(calibration);
        weld->setWorkpiecePositionerSettings(positioner);
        project->addOperation(weld);
    }
    return project;
}

void cloneJob(benchmark::State& state)
{
    const std::unique_ptr<Project> project = job(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::unique_ptr<Project> copy = project->clone();
        benchmark::DoNotOptimize(copy.get());
        // Freeing the copy is not part of cloning it.
        state.PauseTiming();
        copy.reset();
        state.ResumeTiming();
    }
    state.SetComplexityN(state.range(0));
}

} // namespace

BENCHMARK(cloneJob)->Arg(100)->Arg(300)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

BENCHMARK_MAIN();
