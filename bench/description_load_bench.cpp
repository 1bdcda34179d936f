// Loading the Panda description (URDF, then SRDF into a planning context), as
// a cell or package import does it: with every mesh, with collision meshes
// only, and with every mesh replaced by a sphere so that only the XML reading
// and model building are timed.

#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"
#include "cell/world.h"

#include <benchmark/benchmark.h>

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

void BM_LoadPandaWithoutMeshes(benchmark::State& state)
{
    const std::string text =
        std::regex_replace(readFile(urdfPath), std::regex("<mesh[^>]*>"), "<sphere radius=\"0.05\"/>");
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
    const std::string text =
        std::regex_replace(readFile(urdfPath), std::regex("<mesh[^>]*>"), "<sphere radius=\"0.05\"/>");
    const rm::UrdfOptions options = pandaOptions(true);
    for (auto _ : state) {
        std::istringstream stream(text);
        std::unique_ptr<rm::World> robot = rm::loadUrdf(stream, options);
        auto context = std::make_unique<rm::PlanningContext>(robot.get());
        rm::loadSrdf(srdfPath, *robot, *context, false);
        auto world = editor::urdf::World::load(std::move(robot), std::move(context));
        benchmark::DoNotOptimize(world.get());
    }
}
BENCHMARK(BM_LoadPandaElementTreeWithoutMeshes)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
