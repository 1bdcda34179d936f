// Self-collision checks of a Panda arm at random joint states: the Bullet and
// the FCL checker side by side, on one thread and on every core (Bullet through
// the per-thread front, FCL with one checker per thread).
//
// The arm is put together by hand from the description's kinematics (lengths in
// millimetres) with its STL collision meshes, or with one box per link (the
// meshes' bounding boxes) for the primitive-shape variant.

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/bullet_collision_checker.h"
#include "rm/collision/collision_checker.h"
#include "rm/collision/fcl_collision_checker.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/io/mesh_import.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kScale = 1000.0;  // description in metres, model in millimetres

Eigen::Isometry3d origin(double roll, double pitch, double yaw, double x, double y, double z)
{
    Eigen::Isometry3d t = Eigen::Isometry3d::Identity();
    t.linear() = (Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX()) * Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY()) *
                  Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()))
                     .toRotationMatrix();
    t.translation() = Eigen::Vector3d(x, y, z) * kScale;
    return t;
}

enum class Geometry
{
    Meshes,
    Boxes,
};

struct Panda
{
    rm::World world{"panda"};
    std::vector<const rm::Joint*> arm;
    std::unique_ptr<rm::AllowedCollisionMatrix> acm;
    std::vector<rm::State> states;
    double collidingFraction = 0.0;
    // Share of the states on which the FCL checker gives the Bullet checker's answer.
    double agreement = 0.0;

    explicit Panda(Geometry geometry)
    {
        const std::string meshDir =
            std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description/meshes/collision/";
        auto link = [&](const std::string& name, const std::string& stl) {
            rm::Link* l = world.addLink(std::make_unique<rm::Link>(name));
            if (stl.empty())
                return l;
            std::unique_ptr<rm::Mesh> mesh = rm::loadMesh(meshDir + stl);
            mesh->scale(kScale);
            if (geometry == Geometry::Meshes)
            {
                l->collisions.emplace_back(std::move(mesh), Eigen::Isometry3d::Identity());
            }
            else
            {
                const Eigen::AlignedBox3d box = mesh->boundingBox();
                Eigen::Isometry3d at = Eigen::Isometry3d::Identity();
                at.translation() = box.center();
                l->collisions.emplace_back(std::make_unique<rm::Box>(box.sizes()), at);
            }
            return l;
        };
        auto revolute = [&](const std::string& name, rm::Link* parent, rm::Link* child, const Eigen::Isometry3d& o,
                            double lower, double upper) {
            auto j = std::make_unique<rm::RevoluteJoint>(name);
            j->origin = o;
            j->setLimits(Eigen::VectorXd::Constant(1, lower), Eigen::VectorXd::Constant(1, upper));
            rm::Joint* raw = world.addJoint(std::move(j));
            raw->setParentLink(parent);
            raw->setChildLink(child);
            arm.push_back(raw);
        };
        auto fixed = [&](const std::string& name, rm::Link* parent, rm::Link* child, const Eigen::Isometry3d& o) {
            auto j = std::make_unique<rm::FixedJoint>(name);
            j->origin = o;
            rm::Joint* raw = world.addJoint(std::move(j));
            raw->setParentLink(parent);
            raw->setChildLink(child);
        };
        const double halfPi = 1.5707963267948966;

        rm::Link* l0 = link("panda_link0", "link0.stl");
        rm::Link* l1 = link("panda_link1", "link1.stl");
        rm::Link* l2 = link("panda_link2", "link2.stl");
        rm::Link* l3 = link("panda_link3", "link3.stl");
        rm::Link* l4 = link("panda_link4", "link4.stl");
        rm::Link* l5 = link("panda_link5", "link5.stl");
        rm::Link* l6 = link("panda_link6", "link6.stl");
        rm::Link* l7 = link("panda_link7", "link7.stl");
        rm::Link* l8 = link("panda_link8", "");
        rm::Link* hand = link("panda_hand", "hand.stl");
        fixed("world_joint", world.rootLink, l0, Eigen::Isometry3d::Identity());
        revolute("panda_joint1", l0, l1, origin(0, 0, 0, 0, 0, 0.333), -2.8973, 2.8973);
        revolute("panda_joint2", l1, l2, origin(-halfPi, 0, 0, 0, 0, 0), -1.7628, 1.7628);
        revolute("panda_joint3", l2, l3, origin(halfPi, 0, 0, 0, -0.316, 0), -2.8973, 2.8973);
        revolute("panda_joint4", l3, l4, origin(halfPi, 0, 0, 0.0825, 0, 0), -3.0718, -0.0698);
        revolute("panda_joint5", l4, l5, origin(-halfPi, 0, 0, -0.0825, 0.384, 0), -2.8973, 2.8973);
        revolute("panda_joint6", l5, l6, origin(halfPi, 0, 0, 0, 0, 0), -0.0175, 3.7525);
        revolute("panda_joint7", l6, l7, origin(halfPi, 0, 0, 0.088, 0, 0), -2.8973, 2.8973);
        fixed("panda_joint8", l7, l8, origin(0, 0, 0, 0, 0, 0.107));
        fixed("panda_hand_joint", l8, hand, origin(0, 0, -0.7853981633974483, 0, 0, 0));

        acm = std::make_unique<rm::AllowedCollisionMatrix>(&world);
        acm->disableAdjacent();
        acm->disableRigidlyAttached();

        // A fixed pool of random states, the same for every checker.
        std::mt19937 rng(12345);
        rm::BulletCollisionChecker reference(world);
        rm::FclCollisionChecker peer(world);
        int colliding = 0;
        int agreeing = 0;
        for (int i = 0; i < 1024; ++i)
        {
            rm::State state(&world);
            Eigen::VectorXd q(static_cast<Eigen::Index>(world.variableCount));
            for (const rm::Joint* j : arm)
            {
                std::uniform_real_distribution<double> u(j->lowerLimits[0], j->upperLimits[0]);
                q[j->firstVariableIndex] = u(rng);
            }
            state.setPositions(q);
            const bool hit = reference.collide(state, *acm, {}).collision;
            colliding += hit ? 1 : 0;
            agreeing += hit == peer.collide(state, *acm, {}).collision ? 1 : 0;
            states.push_back(std::move(state));
        }
        collidingFraction = colliding / 1024.0;
        agreement = agreeing / 1024.0;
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
    bm.counters["fcl_agrees"] = benchmark::Counter(robot.agreement, benchmark::Counter::kAvgThreads);
}

void BM_Bullet(benchmark::State& bm, Geometry geometry)
{
    Panda& robot = panda(geometry);
    rm::BulletCollisionChecker checker(robot.world);
    std::size_t i = static_cast<std::size_t>(bm.thread_index()) * 97;
    for (auto _ : bm)
    {
        const rm::State& state = robot.states[i++ % robot.states.size()];
        benchmark::DoNotOptimize(checker.collide(state, *robot.acm, {}).collision);
    }
    report(bm, robot);
}

void BM_Fcl(benchmark::State& bm, Geometry geometry)
{
    Panda& robot = panda(geometry);
    rm::FclCollisionChecker checker(robot.world);
    std::size_t i = static_cast<std::size_t>(bm.thread_index()) * 97;
    for (auto _ : bm)
    {
        const rm::State& state = robot.states[i++ % robot.states.size()];
        benchmark::DoNotOptimize(checker.collide(state, *robot.acm, {}).collision);
    }
    report(bm, robot);
}

// Every thread goes through one shared front, which builds a Bullet world per
// thread on its first query.
void BM_Front(benchmark::State& bm, Geometry geometry)
{
    Panda& robot = panda(geometry);
    // Made by thread 0 before the start barrier, dropped after the stop barrier.
    static std::unique_ptr<rm::CollisionChecker> front;
    if (bm.thread_index() == 0)
        front = std::make_unique<rm::CollisionChecker>(robot.world);
    std::size_t i = static_cast<std::size_t>(bm.thread_index()) * 97;
    for (auto _ : bm)
    {
        const rm::State& state = robot.states[i++ % robot.states.size()];
        benchmark::DoNotOptimize(front->collide(state, *robot.acm));
    }
    report(bm, robot);
    if (bm.thread_index() == 0)
        front.reset();
}

const int kAllCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK_CAPTURE(BM_Bullet, meshes, Geometry::Meshes)->Threads(1)->Threads(kAllCores)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fcl, meshes, Geometry::Meshes)->Threads(1)->Threads(kAllCores)->UseRealTime();
BENCHMARK_CAPTURE(BM_Front, meshes, Geometry::Meshes)->Threads(1)->Threads(kAllCores)->UseRealTime();
BENCHMARK_CAPTURE(BM_Bullet, boxes, Geometry::Boxes)->Threads(1)->Threads(kAllCores)->UseRealTime();
BENCHMARK_CAPTURE(BM_Fcl, boxes, Geometry::Boxes)->Threads(1)->Threads(kAllCores)->UseRealTime();
BENCHMARK_CAPTURE(BM_Front, boxes, Geometry::Boxes)->Threads(1)->Threads(kAllCores)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
