// The self-collision analysis on the Panda (millimetres, STL collision meshes scaled with the rest),
// from scratch so that the pairs of panda.srdf hide nothing: 1,000, 10,000 and 100,000 samples on
// one and four threads of the global pool, next to the bare collision queries of the same number
// of random states on one thread (time per sample is reported as a counter of both).
//
// After the runs, the proposals of the largest run are compared with panda.srdf's disabled pairs,
// for the pairs of links that both carry collision bodies: every "Adjacent" pair should be proposed
// with any reason, and the "Never" pairs and the "never collided" proposals should disagree on at
// most a tenth of the pairs. Disagreeing pairs are listed with their collision counts.

#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "validation/collision_analysis.h"

#include "rm/collision/collision_checker.h"
#include "rm/collision/collision_request.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"
#include "rm/util/random.h"

#include <benchmark/benchmark.h>

#include <QThreadPool>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::string analysisPandaDir =
    std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description";

std::unique_ptr<editor::urdf::World> analysisPanda()
{
    rm::UrdfOptions options;
    options.loadVisuals = false;
    options.lengthScale = 1000.0;
    options.scaleMeshes = true;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    std::unique_ptr<rm::World> robot = rm::loadUrdf(analysisPandaDir + "/urdf/panda.urdf", options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(analysisPandaDir + "/srdf/panda.srdf", *robot, *context, false);
    return editor::urdf::World::load(std::move(robot), std::move(context));
}

editor::urdf::World& sharedPanda()
{
    static const std::unique_ptr<editor::urdf::World> world = analysisPanda();
    return *world;
}

// The largest run's proposals, kept for the comparison after the benchmarks.
std::vector<editor::DisableCollisionResult>& largestRun()
{
    static std::vector<editor::DisableCollisionResult> results;
    return results;
}

void BM_CollisionAnalysis(benchmark::State& state)
{
    editor::urdf::World& world = sharedPanda();
    editor::CollisionAnalysisOptions options;
    options.samples = static_cast<std::uint64_t>(state.range(0));
    options.startFromScratch = true;
    QThreadPool::globalInstance()->setMaxThreadCount(static_cast<int>(state.range(1)));
    rm::setDeterministic(true);
    std::vector<editor::DisableCollisionResult> results;
    for (auto _ : state) {
        results = editor::analyseCollisions(world, options);
        benchmark::DoNotOptimize(results.data());
    }
    rm::setDeterministic(false);
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(options.samples) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    if (options.samples == 100000 && state.range(1) == 1)
        largestRun() = results;
}
BENCHMARK(BM_CollisionAnalysis)
    ->ArgsProduct({{1000, 10000, 100000}, {1, 4}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same number of random states and all-contact queries, with nothing counted.
void BM_BareCollisionQueries(benchmark::State& state)
{
    editor::urdf::World& world = sharedPanda();
    const rm::World& robot = world.robot();
    const std::uint64_t samples = static_cast<std::uint64_t>(state.range(0));
    rm::PlanningContext context(&robot);
    // The analysis's own matrix: fixed and adjacent pairs are not queried.
    for (const auto& link : robot.links) {
        for (const rm::Link* partner : editor::rigidlyConnectedLinks(link.get()))
            context.collisionMatrix.setEnabled(link.get(), partner, false);
    }
    for (const auto& joint : robot.joints) {
        if (joint->parentLink && joint->childLink)
            context.collisionMatrix.setEnabled(joint->parentLink, joint->childLink, false);
    }
    rm::CollisionRequest request;
    request.contacts = true;
    std::mt19937 engine(5489u);
    rm::State robotState(&robot);
    Eigen::VectorXd values;
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < samples; ++i) {
            for (const auto& joint : robot.joints) {
                if (!joint->isActive())
                    continue;
                values.resize(static_cast<Eigen::Index>(joint->variableCount()));
                joint->sampleUniform(engine, values);
                robotState.setJointPositions(joint.get(), values);
            }
            benchmark::DoNotOptimize(context.collisionChecker->collide(robotState, context.collisionMatrix, request));
        }
    }
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(samples) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BareCollisionQueries)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

using AnalysisPair = std::pair<std::string, std::string>;

AnalysisPair orderedPair(std::string a, std::string b)
{
    return a < b ? AnalysisPair{a, b} : AnalysisPair{b, a};
}

void compareWithSrdf()
{
    const std::vector<editor::DisableCollisionResult>& results = largestRun();
    if (results.empty())
        return;
    std::ifstream file(analysisPandaDir + "/srdf/panda.srdf");
    std::stringstream text;
    text << file.rdbuf();
    const std::string srdf = text.str();
    const std::regex entry(R"rx(<disable_collisions\s+link1="([^"]+)"\s+link2="([^"]+)"\s+reason="([^"]+)")rx");
    std::map<AnalysisPair, std::string> srdfReasons;
    for (auto it = std::sregex_iterator(srdf.begin(), srdf.end(), entry); it != std::sregex_iterator(); ++it)
        srdfReasons[orderedPair((*it)[1], (*it)[2])] = (*it)[3];

    std::set<std::string> colliding;
    for (editor::urdf::Link* link : editor::urdf::descendantsOfType<editor::urdf::Link>(&sharedPanda())) {
        if (link->modelLink() && !link->modelLink()->collisions.empty())
            colliding.insert(link->name());
    }
    std::map<AnalysisPair, const editor::DisableCollisionResult*> proposed;
    for (const editor::DisableCollisionResult& result : results)
        proposed[orderedPair(result.link->name(), result.collidedWith->name())] = &result;

    int adjacent = 0, adjacentProposed = 0, neverDisagree = 0, pairsCompared = 0;
    std::printf("\nAgreement with panda.srdf (pairs of links with collision bodies, 100,000 samples):\n");
    for (auto a = colliding.begin(); a != colliding.end(); ++a) {
        for (auto b = std::next(a); b != colliding.end(); ++b) {
            const AnalysisPair pair{*a, *b};
            ++pairsCompared;
            const auto srdfEntry = srdfReasons.find(pair);
            const auto proposal = proposed.find(pair);
            const bool srdfNever = srdfEntry != srdfReasons.end() && srdfEntry->second == "Never";
            // Structural pairs are compared through the Adjacent count above, not here.
            bool analysisNever = false, structural = false;
            if (proposal != proposed.end()) {
                for (editor::DisableCollisionResult::Reason reason : proposal->second->reasons) {
                    analysisNever = analysisNever || reason == editor::DisableCollisionResult::NeverCollided;
                    structural = structural || reason == editor::DisableCollisionResult::Adjacent
                                 || reason == editor::DisableCollisionResult::FixedTogether;
                }
            }
            if (srdfEntry != srdfReasons.end() && srdfEntry->second == "Adjacent") {
                ++adjacent;
                if (proposal != proposed.end())
                    ++adjacentProposed;
                else
                    std::printf("  Adjacent in the SRDF, not proposed: %s - %s\n", a->c_str(), b->c_str());
            }
            const bool srdfAdjacent = srdfEntry != srdfReasons.end() && srdfEntry->second == "Adjacent";
            if (!structural && !srdfAdjacent && srdfNever != analysisNever) {
                ++neverDisagree;
                std::printf("  %s: %s - %s (fraction %.5f)\n", srdfNever ? "SRDF Never only" : "never collided only",
                            a->c_str(), b->c_str(), proposal != proposed.end() ? proposal->second->fraction : -1.0);
            }
        }
    }
    std::printf("Adjacent pairs proposed: %d of %d\n", adjacentProposed, adjacent);
    std::printf("Never/never-collided disagreements: %d of %d pairs (%.1f%%)\n", neverDisagree, pairsCompared,
                pairsCompared ? 100.0 * neverDisagree / pairsCompared : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compareWithSrdf();
    return 0;
}
