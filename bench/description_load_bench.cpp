// Loading the Panda description (URDF, then SRDF into a planning context), as
// a cell or package import does it: with every mesh, with collision meshes
// only, and with every mesh replaced by a sphere so that only the XML reading
// and model building are timed. BM_ElementTreeAgainstRobotModel runs rounds of
// the last two side by side (batches of each in turn) and prints the ratio of
// the element tree's load to the robot model's per round, with the goal of at
// most 1.5 in every round.

#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"
#include "cell/body.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace {

const std::string pandaDir = std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description";
const std::string urdfPath = pandaDir + "/urdf/panda.urdf";
const std::string srdfPath = pandaDir + "/srdf/panda.srdf";

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

rm::UrdfOptions pandaOptions(bool visuals)
{
    rm::UrdfOptions options;
    options.loadVisuals = visuals;
    options.lengthScale = 1000.0;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    return options;
}

void loadSemantics(benchmark::State& state, rm::World& world)
{
    rm::PlanningContext context(&world);
    rm::loadSrdf(srdfPath, world, context, false);
    benchmark::DoNotOptimize(context.collisionMatrix.entries().data());
    if (world.groups.size() != 3)
        state.SkipWithError("unexpected group count");
}

void BM_LoadPandaWithMeshes(benchmark::State& state)
{
    const rm::UrdfOptions options = pandaOptions(true);
    for (auto _ : state) {
        auto world = rm::loadUrdf(urdfPath, options);
        loadSemantics(state, *world);
    }
}
BENCHMARK(BM_LoadPandaWithMeshes)->Unit(benchmark::kMillisecond);

void BM_LoadPandaCollisionMeshesOnly(benchmark::State& state)
{
    const rm::UrdfOptions options = pandaOptions(false);
    for (auto _ : state) {
        auto world = rm::loadUrdf(urdfPath, options);
        loadSemantics(state, *world);
    }
}
BENCHMARK(BM_LoadPandaCollisionMeshesOnly)->Unit(benchmark::kMillisecond);

std::string pandaWithoutMeshes()
{
    return std::regex_replace(readFile(urdfPath), std::regex("<mesh[^>]*>"), "<sphere radius=\"0.05\"/>");
}

std::unique_ptr<rm::World> loadRobotModel(const std::string& text, const rm::UrdfOptions& options,
                                          std::unique_ptr<rm::PlanningContext>& context)
{
    std::istringstream stream(text);
    std::unique_ptr<rm::World> robot = rm::loadUrdf(stream, options);
    context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(srdfPath, *robot, *context, false);
    return robot;
}

void BM_LoadPandaWithoutMeshes(benchmark::State& state)
{
    const std::string text = pandaWithoutMeshes();
    const rm::UrdfOptions options = pandaOptions(true);
    for (auto _ : state) {
        std::istringstream stream(text);
        auto world = rm::loadUrdf(stream, options);
        loadSemantics(state, *world);
    }
}
BENCHMARK(BM_LoadPandaWithoutMeshes)->Unit(benchmark::kMicrosecond);

// The same load carried on into the cell's complete element tree (links,
// joints, bodies, groups, group states, disabled pairs); compare with the case
// above.
void BM_LoadPandaElementTreeWithoutMeshes(benchmark::State& state)
{
    const std::string text = pandaWithoutMeshes();
    const rm::UrdfOptions options = pandaOptions(true);
    for (auto _ : state) {
        std::unique_ptr<rm::PlanningContext> context;
        std::unique_ptr<rm::World> robot = loadRobotModel(text, options, context);
        auto world = editor::urdf::World::load(std::move(robot), std::move(context));
        benchmark::DoNotOptimize(world.get());
    }
}
BENCHMARK(BM_LoadPandaElementTreeWithoutMeshes)->Unit(benchmark::kMicrosecond);

// Seconds per load: the median of batches of that many loads.
template <typename Load>
double secondsPerLoad(Load&& load, int batches, int perBatch)
{
    std::vector<double> times;
    for (int b = 0; b < batches; ++b) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < perBatch; ++i)
            load();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / perBatch);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void BM_ElementTreeAgainstRobotModel(benchmark::State& state)
{
    const std::string text = pandaWithoutMeshes();
    const rm::UrdfOptions options = pandaOptions(true);
    // The answers first: the tree of the Panda with every element the description gives.
    {
        std::unique_ptr<rm::PlanningContext> context;
        std::unique_ptr<rm::World> robot = loadRobotModel(text, options, context);
        auto world = editor::urdf::World::load(std::move(robot), std::move(context));
        const auto links = editor::urdf::descendantsOfType<editor::urdf::Link>(world.get());
        std::size_t disabled = 0;
        for (const editor::urdf::Link* link : links)
            disabled += link->disabledCollisions().size();
        const std::size_t joints = editor::urdf::descendantsOfType<editor::urdf::Joint>(world.get()).size();
        const std::size_t bodies = editor::urdf::descendantsOfType<editor::urdf::Body>(world.get()).size();
        const std::size_t groups = editor::urdf::descendantsOfType<editor::urdf::Group>(world.get()).size();
        if (links.size() != 13 || joints != 12 || bodies != 28 || groups != 3 || disabled != 70) {
            std::fprintf(stderr, "links %zu joints %zu bodies %zu groups %zu disabled %zu\n", links.size(), joints,
                         bodies, groups, disabled);
            state.SkipWithError("the element tree is not the Panda's");
            return;
        }
    }
    const int rounds = 7;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios.clear();
        std::printf("%-6s %14s %14s %8s\n", "round", "model (us)", "tree (us)", "ratio");
        for (int round = 0; round < rounds; ++round) {
            // Short batches of each in turn, so that both see the same load of the machine.
            std::vector<double> model, tree;
            for (int turn = 0; turn < 15; ++turn) {
                model.push_back(secondsPerLoad(
                    [&] {
                        std::unique_ptr<rm::PlanningContext> context;
                        benchmark::DoNotOptimize(loadRobotModel(text, options, context));
                    },
                    3, 10));
                tree.push_back(secondsPerLoad(
                    [&] {
                        std::unique_ptr<rm::PlanningContext> context;
                        std::unique_ptr<rm::World> robot = loadRobotModel(text, options, context);
                        benchmark::DoNotOptimize(editor::urdf::World::load(std::move(robot), std::move(context)));
                    },
                    3, 10));
            }
            std::sort(model.begin(), model.end());
            std::sort(tree.begin(), tree.end());
            const double m = model[model.size() / 2];
            const double t = tree[tree.size() / 2];
            ratios.push_back(t / m);
            std::printf("%-6d %14.1f %14.1f %8.2f\n", round + 1, m * 1e6, t * 1e6, t / m);
        }
    }
    std::sort(ratios.begin(), ratios.end());
    const bool met = ratios.back() <= 1.5;
    std::printf("element tree / robot model, Panda without meshes: %.2f / %.2f / %.2f (min / median / max of %d "
                "rounds); goal at most 1.5 every round: %s\n",
                ratios.front(), ratios[ratios.size() / 2], ratios.back(), rounds, met ? "met" : "NOT MET");
    state.counters["ratio_min"] = ratios.front();
    state.counters["ratio_median"] = ratios[ratios.size() / 2];
    state.counters["ratio_max"] = ratios.back();
}
BENCHMARK(BM_ElementTreeAgainstRobotModel)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
