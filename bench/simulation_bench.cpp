// The cell simulation's hot paths: validity after each of 10,000 random states
// of the welding test cell with a part (goal: at most 1.2 times the bare
// collision queries), the triangle soup of a plate of 100,000 and 1,000,000
// points (goal: near-linear, the larger at most 12 times the smaller), and the
// working-area sweep of the cell's robot (reported only).

#include "tamsor/simulation/simulation_test_support.h"

#include "simulation/point_cloud_mesh.h"
#include "simulation/working_area.h"

#include "rm/collision/collision_checker.h"
#include "rm/planning/planning_context.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace tamsor;

constexpr int stateCount = 10000;

struct Cell
{
    Cell()
    {
        job.addBoxPart({300, 300, 300}, {0, 0, 150});
        simulation = std::make_unique<Simulation>(&job.project);
        std::mt19937 engine(57);
        rm::State state = simulation->state();
        states.reserve(stateCount);
        for (int i = 0; i < stateCount; ++i) {
            state.setGroupToRandomPositions(engine, job.manipulator);
            states.push_back(state);
        }
    }

    test::SimulationJob job;
    std::unique_ptr<Simulation> simulation;
    std::vector<rm::State> states;
};

Cell& cell()
{
    static Cell instance;
    return instance;
}

void BM_ValidityOfRandomStates(benchmark::State& bench)
{
    Simulation& simulation = *cell().simulation;
    std::size_t colliding = 0;
    for (auto _ : bench) {
        for (const rm::State& state : cell().states) {
            simulation.setState(state);
            colliding += simulation.validity().colliding ? 1 : 0;
        }
    }
    bench.counters["colliding"] = static_cast<double>(colliding) / static_cast<double>(bench.iterations());
}
BENCHMARK(BM_ValidityOfRandomStates)->Unit(benchmark::kMillisecond);

// The same queries straight on the checker, with the request validity uses.
void BM_BareCollisionQueries(benchmark::State& bench)
{
    const rm::PlanningContext& context = *cell().simulation->planningContext();
    rm::CollisionRequest request;
    request.contacts = true;
    std::size_t colliding = 0;
    for (auto _ : bench) {
        for (const rm::State& state : cell().states)
            colliding += context.collisionChecker->collide(state, context.collisionMatrix, request).collision ? 1 : 0;
    }
    bench.counters["colliding"] = static_cast<double>(colliding) / static_cast<double>(bench.iterations());
}
BENCHMARK(BM_BareCollisionQueries)->Unit(benchmark::kMillisecond);

void BM_TriangleSoup(benchmark::State& bench)
{
    const auto n = static_cast<std::size_t>(bench.range(0));
    std::mt19937 engine(3);
    const float side = std::sqrt(static_cast<float>(n));
    std::uniform_real_distribution<float> along(0.0f, side);
    rm::PointCloud cloud;
    cloud.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float y = along(engine);
        const float x = along(engine);
        cloud.push_back(rm::PointXYZRGBNormal(x, y, 0.0f));
    }
    std::size_t triangles = 0;
    for (auto _ : bench)
        triangles = createTriangleSoup(cloud, 10).triangles.size();
    bench.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_TriangleSoup)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_WorkingArea(benchmark::State& bench)
{
    Simulation& simulation = *cell().simulation;
    const WorkcellRobot& robot = cell().job.robot();
    for (auto _ : bench)
        benchmark::DoNotOptimize(calculateRobotWorkingArea(simulation, robot));
}
BENCHMARK(BM_WorkingArea)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
