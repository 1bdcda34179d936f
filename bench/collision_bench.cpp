// Self-collision checks of a Panda arm at random joint states: the Bullet and
// the FCL checker next to their peer, a plain FCL loop that gives every pair
// the description allows to collide one bounding-box test and, when the boxes
// meet, FCL's narrow phase. On one thread and on eight (Bullet also through the
// per-thread front, the others with one instance per thread).
//
// The Panda is loaded as a user loads it: its URDF in millimetres with the STL
// collision meshes, and its SRDF's disabled pairs; the primitive-shape variant
// replaces every mesh by a box (the mesh's bounding box).
//
// After the runs, the ratios to the peer are printed: time against the plain
// loop on one thread, throughput against the plain loop on eight threads.
// The process-wide profiler does not record, as while nobody reads the profile.

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/bullet_collision_checker.h"
#include "rm/collision/collision_checker.h"
#include "rm/collision/fcl_adapters_p.h"
#include "rm/collision/fcl_collision_checker.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"
#include "rm/util/profiler.h"

#include <benchmark/benchmark.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/collision_object.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kScale = 1000.0; // description in metres, model in millimetres
constexpr int kStates = 1024;

enum class Geometry
{
    Meshes,
    Boxes,
};

// The peer: every enabled pair of bodies, a bounding-box test, then FCL.
class PlainFclLoop
{
public:
    PlainFclLoop(const rm::World& world, const rm::AllowedCollisionMatrix& matrix)
    {
        for (const auto& link : world.links) {
            for (const rm::Body& body : link->collisions) {
                if (!body.shape)
                    continue;
                std::shared_ptr<fcl::CollisionGeometry<double>> geometry = rm::toFclShape(*body.shape);
                if (!geometry)
                    continue;
                geometry->computeLocalAABB();
                objects_.push_back({link.get(), body.origin, std::make_unique<fcl::CollisionObject<double>>(geometry)});
            }
        }
        for (std::size_t i = 0; i < objects_.size(); ++i)
            for (std::size_t j = i + 1; j < objects_.size(); ++j)
                if (objects_[i].link != objects_[j].link && matrix.isEnabled(objects_[i].link, objects_[j].link))
                    pairs_.emplace_back(i, j);
    }

    bool collide(const rm::State& state)
    {
        for (Object& o : objects_) {
            o.object->setTransform(state.linkTransform(o.link) * o.origin);
            o.object->computeAABB();
        }
        for (const auto& [i, j] : pairs_) {
            const fcl::CollisionObject<double>& a = *objects_[i].object;
            const fcl::CollisionObject<double>& b = *objects_[j].object;
            if (!a.getAABB().overlap(b.getAABB()))
                continue;
            const fcl::CollisionRequest<double> request;
            fcl::CollisionResult<double> result;
            if (fcl::collide(&a, &b, request, result) > 0)
                return true;
        }
        return false;
    }

    std::size_t pairCount() const { return pairs_.size(); }

private:
    struct Object
    {
        const rm::Link* link;
        Eigen::Isometry3d origin;
        std::unique_ptr<fcl::CollisionObject<double>> object;
    };

    std::vector<Object> objects_;
    std::vector<std::pair<std::size_t, std::size_t>> pairs_;
};

struct Panda
{
    std::unique_ptr<rm::World> world;
    std::unique_ptr<rm::PlanningContext> context;
    std::vector<rm::State> states;
    double collidingFraction = 0.0;
    // Share of the states on which each checker gives the plain loop's answer.
    double bulletAgreement = 0.0;
    double fclAgreement = 0.0;

    const rm::AllowedCollisionMatrix& matrix() const { return context->collisionMatrix; }

    explicit Panda(Geometry geometry)
    {
        const std::string dir = RIGWRIGHT_TESTDATA_DIR "/example-robot-data/robots/panda_description";
        rm::UrdfOptions options;
        options.loadVisuals = false;
        options.lengthScale = kScale;
        options.scaleMeshes = true;
        options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
        world = rm::loadUrdf(dir + "/urdf/panda.urdf", options);
        if (geometry == Geometry::Boxes) {
            for (const auto& link : world->links) {
                for (rm::Body& body : link->collisions) {
                    if (!body.shape || body.shape->type() != rm::ShapeType::Mesh)
                        continue;
                    const Eigen::AlignedBox3d box = static_cast<const rm::Mesh&>(*body.shape).boundingBox();
                    Eigen::Isometry3d centre = Eigen::Isometry3d::Identity();
                    centre.translation() = box.center();
                    body.shape = std::make_unique<rm::Box>(box.sizes());
                    body.origin = body.origin * centre;
                }
            }
        }
        context = std::make_unique<rm::PlanningContext>(world.get());
        rm::loadSrdf(dir + "/srdf/panda.srdf", *world, *context, false);

        // A fixed pool of random states, the same for every checker.
        std::mt19937 engine(12345);
        PlainFclLoop peer(*world, matrix());
        rm::BulletCollisionChecker bullet(*world);
        rm::FclCollisionChecker fcl(*world);
        int colliding = 0, bulletAgrees = 0, fclAgrees = 0;
        for (int i = 0; i < kStates; ++i) {
            rm::State state(world.get());
            state.setToRandomPositions(engine);
            const bool hit = peer.collide(state);
            colliding += hit ? 1 : 0;
            bulletAgrees += hit == bullet.collide(state, matrix(), {}).collision ? 1 : 0;
            fclAgrees += hit == fcl.collide(state, matrix(), {}).collision ? 1 : 0;
            states.push_back(std::move(state));
        }
        collidingFraction = double(colliding) / kStates;
        bulletAgreement = double(bulletAgrees) / kStates;
        fclAgreement = double(fclAgrees) / kStates;
    }
};

Panda& panda(Geometry geometry)
{
    static Panda meshes(Geometry::Meshes);
    static Panda boxes(Geometry::Boxes);
    return geometry == Geometry::Meshes ? meshes : boxes;
}

void report(benchmark::State& bm, const Panda& robot)
{
    bm.SetItemsProcessed(bm.iterations());
    bm.counters["colliding"] = benchmark::Counter(robot.collidingFraction, benchmark::Counter::kAvgThreads);
    bm.counters["bullet_agrees"] = benchmark::Counter(robot.bulletAgreement, benchmark::Counter::kAvgThreads);
    bm.counters["fcl_agrees"] = benchmark::Counter(robot.fclAgreement, benchmark::Counter::kAvgThreads);
}

template <class Checker>
void run(benchmark::State& bm, const Panda& robot, Checker&& collide)
{
    std::size_t i = static_cast<std::size_t>(bm.thread_index()) * 97;
    for (auto _ : bm)
        benchmark::DoNotOptimize(collide(robot.states[i++ % robot.states.size()]));
    report(bm, robot);
}

void BM_PlainFcl(benchmark::State& bm, Geometry geometry)
{
    Panda& robot = panda(geometry);
    PlainFclLoop loop(*robot.world, robot.matrix());
    run(bm, robot, [&](const rm::State& s) { return loop.collide(s); });
}

void BM_Bullet(benchmark::State& bm, Geometry geometry)
{
    Panda& robot = panda(geometry);
    rm::BulletCollisionChecker checker(*robot.world);
    run(bm, robot, [&](const rm::State& s) { return checker.collide(s, robot.matrix(), {}).collision; });
}

void BM_Fcl(benchmark::State& bm, Geometry geometry)
{
    Panda& robot = panda(geometry);
    rm::FclCollisionChecker checker(*robot.world);
    run(bm, robot, [&](const rm::State& s) { return checker.collide(s, robot.matrix(), {}).collision; });
}

// Every thread goes through one shared front, which builds a Bullet world per
// thread on its first query.
void BM_Front(benchmark::State& bm, Geometry geometry)
{
    Panda& robot = panda(geometry);
    // Made by thread 0 before the start barrier, dropped after the stop barrier.
    static std::unique_ptr<rm::CollisionChecker> front;
    if (bm.thread_index() == 0)
        front = std::make_unique<rm::CollisionChecker>(*robot.world);
    run(bm, robot, [&](const rm::State& s) { return front->collide(s, robot.matrix()); });
    if (bm.thread_index() == 0)
        front.reset();
}

BENCHMARK_CAPTURE(BM_PlainFcl, meshes, Geometry::Meshes)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fcl, meshes, Geometry::Meshes)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bullet, meshes, Geometry::Meshes)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Front, meshes, Geometry::Meshes)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_PlainFcl, boxes, Geometry::Boxes)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fcl, boxes, Geometry::Boxes)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bullet, boxes, Geometry::Boxes)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Front, boxes, Geometry::Boxes)->Threads(1)->Threads(8)->UseRealTime();

// Prints the usual table and keeps each run's throughput for the ratios. With
// repetitions the ratios take the median of each benchmark's runs; run with
// --benchmark_enable_random_interleaving so that a changing machine load falls
// on checkers and peer alike.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (run.run_type == Run::RT_Iteration && it != run.counters.end())
                throughput[run.benchmark_name()].push_back(it->second.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Checker throughput over the plain loop's, for the same geometry and thread count.
    void printRatios() const
    {
        std::printf("\nAgainst the plain FCL loop (time ratio = peer throughput / checker throughput):\n");
        for (const auto& [name, values] : throughput) {
            if (name.rfind("BM_PlainFcl", 0) == 0)
                continue;
            const std::string peer = "BM_PlainFcl" + name.substr(name.find('/'));
            const auto p = throughput.find(peer);
            const double value = median(values);
            if (p == throughput.end() || value <= 0)
                continue;
            const double peerValue = median(p->second);
            std::printf("  %-40s time %.2fx, throughput %.2fx (medians of %zu and %zu runs)\n", name.c_str(),
                        peerValue / value, value / peerValue, values.size(), p->second.size());
        }
    }

    std::map<std::string, std::vector<double>> throughput;

private:
    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        const std::size_t n = values.size();
        return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    }
};

} // namespace

int main(int argc, char** argv)
{
    rm::Profiler::instance().setRecording(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
