// The self-collision analysis on the Panda (millimetres, STL collision meshes scaled with the rest),
// from scratch so that the pairs of panda.srdf hide nothing.
//
// By default: the analysis of 10,000 samples next to its peer in the same process, a plain FCL
// sampler written here on FCL alone (the same random states, each pair of links the analysis
// checks tested body pair by body pair, a box test, then FCL's narrow phase for one contact,
// until the pair collides), on the Panda and the UR5, on 1 and 8 threads, in 7 interleaved
// rounds. The per-pair counts of both are compared before anything is timed; the ratio
// analysis / peer of every round is printed as min / median / max against the goal.
//   collision_analysis_bench [--rounds=7] [--samples=10000]
//
// With --benchmark_filter, the Google Benchmark runs instead: 1,000, 10,000 and 100,000 samples
// on one and four threads of the computation pool, next to the bare collision queries of the same
// number of random states on one thread (time per sample is reported as a counter of both).
// After them, the proposals of the largest run are compared with panda.srdf's disabled pairs,
// for the pairs of links that both carry collision bodies: every "Adjacent" pair should be
// proposed with any reason, and the "Never" pairs and the "never collided" proposals should
// disagree on at most a tenth of the pairs. Disagreeing pairs are listed with their collision
// counts.

#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "validation/collision_analysis.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/collision_checker.h"
#include "rm/collision/collision_request.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"
#include "rm/util/random.h"

#include "bench_figures.h"
#include "concurrent/computation_pool.h"

#include <benchmark/benchmark.h>
#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/math/bv/OBBRSS.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/collision_object.h>

#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

const std::string analysisRobots = std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots";
const std::string analysisPandaDir = analysisRobots + "/panda_description";

// Loads the robot and its planning context, then hands both to the editor's world. The analysis
// and the plain sampler read the same model through this world, so they see identical bodies and
// joints.
std::unique_ptr<editor::urdf::World> analysisWorld(const std::string& urdf, const std::string& srdf)
{
    // Visuals are left out because the collision queries here use collision bodies alone. URDF
    // lengths are in metres, so the scale of 1000 turns an offset of 0.333 into 333 mm. The meshes
    // have to be scaled with the offsets, or bodies and joint origins would no longer fit
    // together.
    rm::UrdfOptions options;
    options.loadVisuals = false;
    options.lengthScale = 1000.0;
    options.scaleMeshes = true;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdf, options);
    // The context keeps working with this raw pointer after the move below: moving a unique_ptr
    // hands over ownership and leaves the robot at its address.
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(srdf, *robot, *context, false);
    return editor::urdf::World::load(std::move(robot), std::move(context));
}

std::unique_ptr<editor::urdf::World> analysisPanda()
{
    return analysisWorld(analysisPandaDir + "/urdf/panda.urdf", analysisPandaDir + "/srdf/panda.srdf");
}

// Loaded on the first call and kept until the program ends. The results kept in largestRun point
// at links of this world, so compareWithSrdf can read their names only while this same instance
// lives.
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

// The first argument is the number of samples, the second the thread limit of the computation
// pool. The pool keeps that limit after the run, so each run sets its own before the timing loop.
void BM_CollisionAnalysis(benchmark::State& state)
{
    editor::urdf::World& world = sharedPanda();
    editor::CollisionAnalysisOptions options;
    options.samples = static_cast<std::uint64_t>(state.range(0));
    options.startFromScratch = true;
    tamsor::computationPool()->setMaxThreadCount(static_cast<int>(state.range(1)));
    // With deterministic runs every iteration starts from the same seed and so repeats the same
    // samples, which keeps the iterations comparable. The switch is global and is set back after
    // the loop.
    rm::setDeterministic(true);
    std::vector<editor::DisableCollisionResult> results;
    for (auto _ : state) {
        results = editor::analyseCollisions(world, options);
        benchmark::DoNotOptimize(results.data());
    }
    rm::setDeterministic(false);
    // A rate divides the total by the elapsed time and kInvert turns it round, giving seconds per
    // sample. For 5 iterations of 10,000 samples in 2 s: 50,000 / 2 = 25,000 per second, inverted
    // 40 us.
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(options.samples) * state.iterations(),
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Only the largest run on one thread is kept, and a repetition overwrites the one before. If
    // the filter leaves that run out, the vector stays empty and compareWithSrdf prints nothing.
    if (options.samples == 100000 && state.range(1) == 1)
        largestRun() = results;
}
// The product gives six runs, three sample counts on two thread limits. Real time is measured
// because work done on pool threads would not show in the CPU time of the calling thread.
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
    // A fresh context rather than the one loaded with the world, so that the pairs disabled by
    // panda.srdf do not shorten the queries.
    rm::PlanningContext context(&robot);
    // The analysis's own matrix: fixed and adjacent pairs are not queried.
    for (const auto& link : robot.links) {
        for (const rm::Link* partner : editor::rigidlyConnectedLinks(link.get()))
            context.collisionMatrix.setEnabled(link.get(), partner, false);
    }
    // A joint may lack a link on one side; such a joint has no pair to disable.
    for (const auto& joint : robot.joints) {
        if (joint->parentLink && joint->childLink)
            context.collisionMatrix.setEnabled(joint->parentLink, joint->childLink, false);
    }
    rm::CollisionRequest request;
    request.contacts = true;
    // The engine lives outside the timing loop, so later iterations go on in its sequence and
    // query new states, while each run of the benchmark starts from the same one.
    std::mt19937 engine(5489u);
    rm::State robotState(&robot);
    Eigen::VectorXd values;
    for (auto _ : state) {
        for (std::uint64_t i = 0; i < samples; ++i) {
            for (const auto& joint : robot.joints) {
                if (!joint->isActive())
                    continue;
                // The vector is shared by all joints, so it is fitted to the variable count of the
                // current joint before sampling.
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

// Puts the smaller name first, so that link1/link2 in the SRDF and link/collidedWith in a result
// lead to the same key, whichever way round they were written.
AnalysisPair orderedPair(std::string a, std::string b)
{
    return a < b ? AnalysisPair{a, b} : AnalysisPair{b, a};
}

// Brings three sources to the same key, a pair of names in ascending order: the SRDF's reasons,
// the analysis's proposals and the links that carry collision bodies. It then walks all pairs of
// those links. It only prints; nothing here changes the exit code.
void compareWithSrdf()
{
    const std::vector<editor::DisableCollisionResult>& results = largestRun();
    if (results.empty())
        return;
    std::ifstream file(analysisPandaDir + "/srdf/panda.srdf");
    std::stringstream text;
    text << file.rdbuf();
    const std::string srdf = text.str();
    // Matches entries whose attributes come in the order link1, link2, reason. The rx delimiter is
    // needed because the pattern itself contains a bracket followed by a quote, which would end a
    // plain raw string.
    const std::regex entry(R"rx(<disable_collisions\s+link1="([^"]+)"\s+link2="([^"]+)"\s+reason="([^"]+)")rx");
    // Should a pair be listed twice, the later entry replaces the earlier one.
    std::map<AnalysisPair, std::string> srdfReasons;
    for (auto it = std::sregex_iterator(srdf.begin(), srdf.end(), entry); it != std::sregex_iterator(); ++it)
        srdfReasons[orderedPair((*it)[1], (*it)[2])] = (*it)[3];

    // The set sorts the names, and the nested loops below rely on that: the second name always
    // follows the first, so their pairs already have the order orderedPair produces. Eleven names
    // would give 11 * 10 / 2 = 55 pairs.
    std::set<std::string> colliding;
    for (editor::urdf::Link* link : editor::urdf::descendantsOfType<editor::urdf::Link>(&sharedPanda())) {
        if (link->modelLink() && !link->modelLink()->collisions.empty())
            colliding.insert(link->name());
    }
    // The values point into the vector of largestRun, which must not change while this map is in
    // use.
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
            // A proposal may carry several reasons, so both flags are gathered over all of them. A
            // pair without a proposal leaves both false and counts as not \"never collided\".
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
            // What is left after the structural pairs is a disagreement when exactly one side says
            // never. A pair marked Never in the SRDF that collided in a few samples is one; a pair
            // absent from both is none.
            if (!structural && !srdfAdjacent && srdfNever != analysisNever) {
                ++neverDisagree;
                // A fraction of -1 marks a pair for which the analysis made no proposal, as no
                // real share of samples can be negative.
                std::printf("  %s: %s - %s (fraction %.5f)\n", srdfNever ? "SRDF Never only" : "never collided only",
                            a->c_str(), b->c_str(), proposal != proposed.end() ? proposal->second->fraction : -1.0);
            }
        }
    }
    std::printf("Adjacent pairs proposed: %d of %d\n", adjacentProposed, adjacent);
    // The share is taken of all compared pairs, including structural ones that can never disagree:
    // 3 of 55 would print 5.5%. The check for zero avoids a division by zero when no two links
    // carry bodies.
    std::printf("Never/never-collided disagreements: %d of %d pairs (%.1f%%)\n", neverDisagree, pairsCompared,
                pairsCompared ? 100.0 * neverDisagree / pairsCompared : 0.0);
}

// ---------------------------------------------------------------------------
// The peer: a plain sampler on FCL alone, with the analysis's random states.

using LinkPair = std::pair<const rm::Link*, const rm::Link*>;
using PairCounts = std::map<LinkPair, std::uint64_t>;

// Orders by address, which may differ from one program run to the next but is fixed within one.
// That is enough for a map key; it also means the order of the printed pairs carries no meaning.
LinkPair unordered(const rm::Link* a, const rm::Link* b)
{
    return a < b ? LinkPair{a, b} : LinkPair{b, a};
}

// The analysis's matrix from scratch: every pair but the fixed and the adjacent ones.
rm::AllowedCollisionMatrix analysisMatrix(const rm::World& robot)
{
    // The peer has to skip the same pairs as the analysis. A pair tested by only one of them would
    // show up as a difference in the counts and would distort the timing.
    rm::AllowedCollisionMatrix matrix(&robot);
    for (const auto& link : robot.links) {
        for (const rm::Link* partner : editor::rigidlyConnectedLinks(link.get()))
            matrix.setEnabled(link.get(), partner, false);
    }
    for (const auto& joint : robot.joints) {
        if (joint->parentLink && joint->childLink)
            matrix.setEnabled(joint->parentLink, joint->childLink, false);
    }
    return matrix;
}

// Builds the FCL counterpart of a collision shape. Each branch computes the local bounding box,
// from which a collision object later derives its box in the world.
std::shared_ptr<fcl::CollisionGeometry<double>> fclGeometry(const rm::Shape& shape)
{
    switch (shape.type()) {
    case rm::ShapeType::Mesh: {
        auto model = std::make_shared<fcl::BVHModel<fcl::OBBRSS<double>>>();
        model->beginModel();
        // All sub-meshes go into one model, so a body stays one object and one query. Triangle
        // indices count from 0 in each sub-mesh; addSubModel shifts them past the vertices already
        // added, so after 100 vertices the triangle (0, 1, 2) is stored as (100, 101, 102).
        for (const auto& sub : static_cast<const rm::Mesh&>(shape).subMeshes) {
            std::vector<fcl::Vector3<double>> points;
            for (Eigen::Index i = 0; i < sub->vertices.cols(); ++i)
                points.emplace_back(sub->vertices.col(i));
            std::vector<fcl::Triangle> triangles;
            for (const auto& t : sub->triangles)
                triangles.emplace_back(t[0], t[1], t[2]);
            model->addSubModel(points, triangles);
        }
        model->endModel();
        model->computeLocalAABB();
        return model;
    }
    case rm::ShapeType::Box: {
        const Eigen::Vector3d& size = static_cast<const rm::Box&>(shape).size;
        auto box = std::make_shared<fcl::Box<double>>(size.x(), size.y(), size.z());
        box->computeLocalAABB();
        return box;
    }
    case rm::ShapeType::Sphere: {
        auto sphere = std::make_shared<fcl::Sphere<double>>(static_cast<const rm::Sphere&>(shape).radius);
        sphere->computeLocalAABB();
        return sphere;
    }
    case rm::ShapeType::Cylinder: {
        const auto& c = static_cast<const rm::Cylinder&>(shape);
        auto cylinder = std::make_shared<fcl::Cylinder<double>>(c.radius, c.length);
        cylinder->computeLocalAABB();
        return cylinder;
    }
    case rm::ShapeType::Capsule: {
        const auto& c = static_cast<const rm::Capsule&>(shape);
        auto capsule = std::make_shared<fcl::Capsule<double>>(c.radius, c.length);
        capsule->computeLocalAABB();
        return capsule;
    }
    // Leaving out an unknown shape would quietly lower the peer's counts and its time, so the run
    // stops instead.
    default:
        throw std::runtime_error("The FCL sampler takes no shape of this kind");
    }
}

// Samples exactly as the analysis draws them: blocks of collisionAnalysisChunk samples from an
// engine seeded with the run's seed and the block's index, taken in parts of `part` samples by
// whichever thread is free.
class PlainFclSampler
{
public:
    // Flattens the collision bodies of all links into one list, then groups the body pairs to be
    // tested by their pair of links. The matrix is needed only here; run works from the finished
    // groups.
    PlainFclSampler(const rm::World& robot, const rm::AllowedCollisionMatrix& matrix) : robot_(robot)
    {
        // The geometries are read only while the threads query: one set, built per run.
        for (const auto& link : robot.links) {
            for (const rm::Body& body : link->collisions) {
                if (body.shape)
                    bodies_.push_back({link.get(), body.origin, fclGeometry(*body.shape)});
            }
        }
        std::map<LinkPair, std::size_t> index;
        for (std::size_t i = 0; i < bodies_.size(); ++i) {
            // Starting at i + 1 takes each pair of bodies once. Bodies of the same link are never
            // tested against each other.
            for (std::size_t j = i + 1; j < bodies_.size(); ++j) {
                const rm::Link* a = bodies_[i].link;
                const rm::Link* b = bodies_[j].link;
                if (a == b || !matrix.isEnabled(a, b))
                    continue;
                const LinkPair pair = unordered(a, b);
                // The size of linkPairs_ is the position a new group would get. If the pair is
                // already known, emplace ignores it and returns the existing position. Two links
                // with 2 and 3 bodies thus share one group of 6 body pairs.
                const auto [it, added] = index.emplace(pair, linkPairs_.size());
                if (added)
                    linkPairs_.push_back({pair, {}});
                linkPairs_[it->second].bodies.emplace_back(i, j);
            }
        }
    }

    // Splits the samples into parts, lets the threads take them, and adds up the counts per pair
    // of links. The result depends on the seed and the number of samples, not on the thread count
    // or on which thread takes which part.
    PairCounts run(std::uint32_t runSeed, std::uint64_t samples, int threads) const
    {
        constexpr std::uint64_t part = 250;
        struct Part
        {
            std::uint32_t block;
            std::uint64_t first;
            std::uint64_t count;
        };
        std::vector<Part> parts;
        // The last block and the last part of a block may be shorter. If a block held 1,000
        // samples, 2,300 samples would make blocks of 1,000, 1,000 and 300, and the last would
        // split into parts of 250 and 50.
        for (std::uint64_t start = 0; start < samples; start += editor::collisionAnalysisChunk) {
            const std::uint64_t size = std::min(editor::collisionAnalysisChunk, samples - start);
            for (std::uint64_t first = 0; first < size; first += part)
                parts.push_back({static_cast<std::uint32_t>(start / editor::collisionAnalysisChunk), first,
                                 std::min(part, size - first)});
        }
        std::atomic<std::size_t> next{0};
        // Each thread writes to its own row, so counting needs no lock. The rows are read only
        // after all threads have been joined.
        std::vector<std::vector<std::uint64_t>> counts(static_cast<std::size_t>(threads),
                                                       std::vector<std::uint64_t>(linkPairs_.size(), 0));
        // Every thread has its own collision objects and robot state, because both change with
        // each sample; the geometries behind the objects are shared.
        const auto work = [&](std::size_t thread) {
            std::vector<fcl::CollisionObject<double>> objects;
            objects.reserve(bodies_.size());
            for (const Body& body : bodies_)
                objects.emplace_back(body.geometry);
            rm::State state(&robot_);
            Eigen::VectorXd values;
            // The atomic increment hands each part to exactly one thread. A thread stops once the
            // index it draws lies past the last part.
            for (std::size_t p = next++; p < parts.size(); p = next++) {
                // All parts of a block use the same seed, so each of them can replay the block's
                // one sequence.
                std::seed_seq seed{runSeed, parts[p].block};
                std::mt19937 engine(seed);
                // Counts from 0, not from the part's first sample, because the engine must use up
                // the earlier draws to reach its place in the sequence. A part with first 250 and
                // count 250 draws samples 0 to 499 and queries only 250 to 499. Seeding and
                // starting at first would yield other states than the analysis's.
                for (std::uint64_t i = 0; i < parts[p].first + parts[p].count; ++i) {
                    for (const auto& joint : robot_.joints) {
                        if (!joint->isActive())
                            continue;
                        values.resize(static_cast<Eigen::Index>(joint->variableCount()));
                        joint->sampleUniform(engine, values);
                        // Dropped samples need not reach the state: a queried sample sets every
                        // active joint anew.
                        if (i >= parts[p].first)
                            state.setJointPositions(joint.get(), values);
                    }
                    if (i >= parts[p].first)
                        collide(state, objects, counts[thread]);
                }
            }
        };
        std::vector<std::thread> pool;
        // The calling thread does the work of index 0, so one thread means that no further thread
        // is started.
        for (int t = 1; t < threads; ++t)
            pool.emplace_back(work, static_cast<std::size_t>(t));
        work(0);
        for (std::thread& thread : pool)
            thread.join();
        PairCounts total;
        for (std::size_t k = 0; k < linkPairs_.size(); ++k) {
            std::uint64_t sum = 0;
            for (const auto& perThread : counts)
                sum += perThread[k];
            // Pairs that never collided are left out, as they are in countsOf.
            if (sum != 0)
                total[linkPairs_[k].pair] = sum;
        }
        return total;
    }

private:
    struct Body
    {
        const rm::Link* link;
        Eigen::Isometry3d origin;
        std::shared_ptr<fcl::CollisionGeometry<double>> geometry;
    };
    // A pair of links with the body pairs to test for it, given as positions in bodies_. The
    // collision objects of each thread are created in the same order, so the same positions apply
    // to them.
    struct LinkPairBodies
    {
        LinkPair pair;
        std::vector<std::pair<std::size_t, std::size_t>> bodies;
    };

    // Tests one state and adds at most 1 to the count of each pair of links.
    void collide(const rm::State& state, std::vector<fcl::CollisionObject<double>>& objects,
                 std::vector<std::uint64_t>& counts) const
    {
        for (std::size_t i = 0; i < objects.size(); ++i) {
            // A body's pose is the pose of its link times its own origin within the link. The box
            // must be computed after the transform is set, or the overlap test below would use the
            // box of the previous sample.
            objects[i].setTransform(state.linkTransform(bodies_[i].link) * bodies_[i].origin);
            objects[i].computeAABB();
        }
        const fcl::CollisionRequest<double> request;
        for (std::size_t k = 0; k < linkPairs_.size(); ++k) {
            for (const auto& [i, j] : linkPairs_[k].bodies) {
                if (!objects[i].getAABB().overlap(objects[j].getAABB()))
                    continue;
                // A new result for every query: FCL adds contacts to the result it is given, so a
                // reused one would carry over those of an earlier pair.
                fcl::CollisionResult<double> result;
                if (fcl::collide(&objects[i], &objects[j], request, result) > 0) {
                    ++counts[k];
                    // One colliding body pair settles the pair of links. Going on could count a
                    // sample twice, and the count would no longer be comparable with the
                    // analysis's fraction of samples.
                    break;
                }
            }
        }
    }

    // Held by reference, so the robot must outlive the sampler.
    const rm::World& robot_;
    std::vector<Body> bodies_;
    std::vector<LinkPairBodies> linkPairs_;
};

// The seed of the next run of the analysis: deterministic runs all start from it.
std::uint32_t deterministicRunSeed()
{
    // Called after deterministic mode has been switched on, so that the engine gets the fixed
    // seed; the first number it yields is the seed of the run.
    std::mt19937 seeder;
    rm::initRandomEngine(seeder);
    return seeder();
}

PairCounts countsOf(const std::vector<editor::DisableCollisionResult>& results, std::uint64_t samples)
{
    PairCounts counts;
    for (const editor::DisableCollisionResult& result : results) {
        // Recovers the number of colliding samples from the fraction. Rounding matters: 0.0123 *
        // 10,000 may come out just below 123, and cutting it off would give 122 and a false
        // difference.
        const auto count = static_cast<std::uint64_t>(std::llround(result.fraction * static_cast<double>(samples)));
        if (count != 0)
            counts[unordered(result.link->modelLink(), result.collidedWith->modelLink())] = count;
    }
    return counts;
}

using rw::bench::loadAverage;
using rw::bench::median;

// The analysis against the plain FCL sampler: answers first, then interleaved rounds.
int compareWithPlainFcl(int rounds, std::uint64_t samples)
{
    struct Robot
    {
        const char* name;
        std::unique_ptr<editor::urdf::World> world;
    };
    Robot robots[] = {
        {"Panda", analysisPanda()},
        {"UR5", analysisWorld(analysisRobots + "/ur_description/urdf/ur5_robot.urdf",
                              analysisRobots + "/ur_description/srdf/ur5.srdf")},
    };
    const int threadCounts[] = {1, 8};
    editor::CollisionAnalysisOptions options;
    options.samples = samples;
    // The counts can be compared only if rarely colliding pairs are reported too; a pair missing
    // from the results is read as 0 below.
    options.collideFraction = 0.0;
    options.startFromScratch = true;
    rm::setDeterministic(true);
    const std::uint32_t runSeed = deterministicRunSeed();
    QThreadPool* pool = tamsor::computationPool();
    std::printf("Load average before: %s (%u hardware threads)\n", loadAverage().c_str(),
                std::thread::hardware_concurrency());

    bool same = true;
    for (const Robot& robot : robots) {
        pool->setMaxThreadCount(8);
        const PairCounts ours = countsOf(editor::analyseCollisions(*robot.world, options), samples);
        const PlainFclSampler peer(robot.world->robot(), analysisMatrix(robot.world->robot()));
        const PairCounts theirs = peer.run(runSeed, samples, 8);
        std::size_t differing = 0;
        // The union of both sides, so that a pair found by only one of them is compared as well,
        // with 0 for the other.
        std::set<LinkPair> pairs;
        for (const auto& entry : ours)
            pairs.insert(entry.first);
        for (const auto& entry : theirs)
            pairs.insert(entry.first);
        for (const LinkPair& pair : pairs) {
            const auto count = [&](const PairCounts& counts) {
                const auto found = counts.find(pair);
                return found == counts.end() ? std::uint64_t{0} : found->second;
            };
            if (count(ours) != count(theirs)) {
                ++differing;
                std::printf("  %s: %s - %s: analysis %llu, FCL %llu\n", robot.name, pair.first->name.c_str(),
                            pair.second->name.c_str(), static_cast<unsigned long long>(count(ours)),
                            static_cast<unsigned long long>(count(theirs)));
            }
        }
        std::printf("%s: %zu colliding pairs, per-pair counts %s\n", robot.name, pairs.size(),
                    differing == 0 ? "the same" : "DIFFER");
        same = same && differing == 0;
    }

    std::map<std::string, std::vector<double>> ratios;
    std::map<std::string, std::vector<double>> analysisTimes;
    for (int round = 0; round < rounds; ++round) {
        for (const Robot& robot : robots) {
            for (const int threads : threadCounts) {
                const std::string key =
                    std::string(robot.name) + ", " + std::to_string(threads) + " thread" + (threads > 1 ? "s" : "");
                double analysisSeconds = 0.0;
                double peerSeconds = 0.0;
                // Which of the two goes first alternates from round to round.
                for (int turn = 0; turn < 2; ++turn) {
                    const auto start = std::chrono::steady_clock::now();
                    // In round 0 the analysis goes first, in round 1 the peer. This keeps warm
                    // caches or a changing clock speed from favouring one side throughout.
                    if ((turn + round) % 2 == 0) {
                        pool->setMaxThreadCount(threads);
                        benchmark::DoNotOptimize(editor::analyseCollisions(*robot.world, options));
                        analysisSeconds =
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    } else {
                        // Building the sampler belongs to the measured time, so the peer also pays
                        // for converting the meshes and for its matrix, just as the analysis is
                        // timed from its call to its results.
                        const PlainFclSampler peer(robot.world->robot(), analysisMatrix(robot.world->robot()));
                        benchmark::DoNotOptimize(peer.run(runSeed, samples, threads));
                        peerSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    }
                }
                // Below 1 the analysis is the faster one: 120 ms against 150 ms gives 0.80.
                // Dividing within a round lets slow drifts of the machine's load largely cancel
                // out.
                ratios[key].push_back(analysisSeconds / peerSeconds);
                analysisTimes[key].push_back(analysisSeconds);
            }
        }
    }
    rm::setDeterministic(false);
    std::printf("\nSelf-collision analysis of %llu samples / plain FCL sampler, per round of %d (goal <= 1.0):\n",
                static_cast<unsigned long long>(samples), rounds);
    for (auto& [key, values] : ratios) {
        // In seconds, hence the factors below: 0.5 s for 10,000 samples prints as 500 ms and 50.0
        // us per sample.
        const double analysisMedian = median(analysisTimes[key]);
        std::printf("  %-20s min %.2f  median %.2f  max %.2f   (analysis median %.0f ms, %.1f us per sample) %s\n",
                    key.c_str(), *std::min_element(values.begin(), values.end()), median(values),
                    *std::max_element(values.begin(), values.end()), analysisMedian * 1e3,
                    analysisMedian * 1e6 / static_cast<double>(samples), median(values) <= 1.0 ? "met" : "MISSED");
    }
    std::printf("Load average after: %s\n", loadAverage().c_str());
    // Only differing counts make the program fail. A missed speed goal is printed but leaves the
    // exit code at 0.
    return same ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 7;
    std::uint64_t samples = 10000;
    bool googleBenchmark = false;
    for (int i = 1; i < argc; ++i) {
        // The number starts after the 9 characters of the option's name. Text that is not a number
        // reads as 0 and is raised to one round, so the medians always have a value.
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--samples=", 10) == 0)
            samples = std::strtoull(argv[i] + 10, nullptr, 10);
        else if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0)
            googleBenchmark = true;
    }
    if (!googleBenchmark)
        return compareWithPlainFcl(rounds, samples);
    benchmark::Initialize(&argc, argv);
    // Initialize removes the options it knows from argv. What remains is reported here and ends
    // the program, so --rounds and --samples cannot be combined with --benchmark_filter.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    compareWithSrdf();
    return 0;
}
