// Forward kinematics of the Panda arm: full state updates and single-joint
// updates of rm::State, side by side with Orocos KDL's recursive position solver
// on the same chain. The chain is built by hand from the numbers in
// example-robot-data's panda.urdf (metres, radians).

#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <benchmark/benchmark.h>
#include <kdl/chain.hpp>
#include <kdl/chainfksolverpos_recursive.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double halfPi = std::numbers::pi / 2;

struct JointSpec
{
    const char* name;
    const char* child;
    double xyz[3];
    double rpy[3];
    bool revolute;
    double lower;
    double upper;
};

// panda_link0 .. panda_hand_tcp; the fingers hang off panda_hand.
const JointSpec pandaChain[] = {
    {"panda_joint1", "panda_link1", {0, 0, 0.333}, {0, 0, 0}, true, -2.8973, 2.8973},
    {"panda_joint2", "panda_link2", {0, 0, 0}, {-halfPi, 0, 0}, true, -1.7628, 1.7628},
    {"panda_joint3", "panda_link3", {0, -0.316, 0}, {halfPi, 0, 0}, true, -2.8973, 2.8973},
    {"panda_joint4", "panda_link4", {0.0825, 0, 0}, {halfPi, 0, 0}, true, -3.0718, -0.0698},
    {"panda_joint5", "panda_link5", {-0.0825, 0.384, 0}, {-halfPi, 0, 0}, true, -2.8973, 2.8973},
    {"panda_joint6", "panda_link6", {0, 0, 0}, {halfPi, 0, 0}, true, -0.0175, 3.7525},
    {"panda_joint7", "panda_link7", {0.088, 0, 0}, {halfPi, 0, 0}, true, -2.8973, 2.8973},
    {"panda_joint8", "panda_link8", {0, 0, 0.107}, {0, 0, 0}, false, 0, 0},
    {"panda_hand_joint", "panda_hand", {0, 0, 0}, {0, 0, -std::numbers::pi / 4}, false, 0, 0},
    {"panda_hand_tcp_joint", "panda_hand_tcp", {0, 0, 0.1034}, {0, 0, 0}, false, 0, 0},
};

// URDF rpy: fixed-axis roll, pitch, yaw (the Panda only uses one angle per joint).
Eigen::Isometry3d origin(const double xyz[3], const double rpy[3])
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() = (Eigen::AngleAxisd(rpy[2], Eigen::Vector3d::UnitZ())
                     * Eigen::AngleAxisd(rpy[1], Eigen::Vector3d::UnitY())
                     * Eigen::AngleAxisd(rpy[0], Eigen::Vector3d::UnitX()))
                        .toRotationMatrix();
    pose.translation() = Eigen::Vector3d(xyz[0], xyz[1], xyz[2]);
    return pose;
}

KDL::Frame toKdl(const Eigen::Isometry3d& pose)
{
    const Eigen::Matrix3d& r = pose.linear();
    return KDL::Frame(KDL::Rotation(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2)),
                      KDL::Vector(pose.translation().x(), pose.translation().y(), pose.translation().z()));
}

struct Panda
{
    std::unique_ptr<rm::World> world;
    std::vector<rm::Joint*> arm; // the seven revolute joints
    rm::Link* tcp = nullptr;
    KDL::Chain chain;
};

Panda buildPanda(bool withFingers)
{
    Panda panda;
    panda.world = std::make_unique<rm::World>("panda");
    rm::World& world = *panda.world;
    rm::Link* parent = world.addLink(std::make_unique<rm::Link>("panda_link0"));
    rm::Joint* base = world.addJoint(std::make_unique<rm::FixedJoint>("world_joint"));
    base->setParentLink(world.rootLink);
    base->setChildLink(parent);

    rm::Link* hand = nullptr;
    for (const JointSpec& spec : pandaChain) {
        rm::Link* child = world.addLink(std::make_unique<rm::Link>(spec.child));
        std::unique_ptr<rm::Joint> joint;
        if (spec.revolute) {
            joint = std::make_unique<rm::RevoluteJoint>(spec.name);
            joint->setLimits(Eigen::VectorXd::Constant(1, spec.lower), Eigen::VectorXd::Constant(1, spec.upper));
        } else {
            joint = std::make_unique<rm::FixedJoint>(spec.name);
        }
        joint->origin = origin(spec.xyz, spec.rpy);
        rm::Joint* added = world.addJoint(std::move(joint));
        added->setParentLink(parent);
        added->setChildLink(child);
        if (spec.revolute)
            panda.arm.push_back(added);

        // The same segment as a URDF-to-KDL conversion makes it: joint at the
        // origin with its axis turned into the parent frame, tip at the origin.
        const KDL::Frame frame = toKdl(added->origin);
        const KDL::Joint kdlJoint = spec.revolute
                                        ? KDL::Joint(spec.name, frame.p, frame.M * KDL::Vector(0, 0, 1), KDL::Joint::RotAxis)
                                        : KDL::Joint(spec.name, KDL::Joint::None);
        panda.chain.addSegment(KDL::Segment(spec.child, kdlJoint, frame));

        if (std::string(spec.child) == "panda_hand")
            hand = child;
        parent = child;
    }
    panda.tcp = parent;

    if (withFingers) {
        const double fingerXyz[3] = {0, 0, 0.0584};
        const double none[3] = {0, 0, 0};
        rm::Joint* leader = nullptr;
        for (const auto& [name, axis] : {std::pair{"panda_finger_joint1", 1.0}, std::pair{"panda_finger_joint2", -1.0}}) {
            rm::Link* finger = world.addLink(std::make_unique<rm::Link>(std::string(name) + "_link"));
            auto joint = std::make_unique<rm::PrismaticJoint>(name);
            joint->axis = Eigen::Vector3d(0, axis, 0);
            joint->origin = origin(fingerXyz, none);
            joint->setLimits(Eigen::VectorXd::Constant(1, 0.0), Eigen::VectorXd::Constant(1, 0.04));
            rm::Joint* added = world.addJoint(std::move(joint));
            added->setParentLink(hand);
            added->setChildLink(finger);
            if (leader)
                added->setMimic(leader, 1.0, 0.0);
            leader = added;
        }
    }
    return panda;
}

// Random arm configurations within the limits, cycled through so that neither
// side can reuse the previous iteration's sines and cosines.
std::vector<Eigen::VectorXd> configurations(const Panda& panda, std::size_t count)
{
    std::mt19937 engine(42);
    std::vector<Eigen::VectorXd> result;
    for (std::size_t i = 0; i < count; ++i) {
        Eigen::VectorXd q = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(panda.world->variableCount));
        for (const rm::Joint* joint : panda.arm)
            joint->sampleUniform(engine, q.segment(joint->firstVariableIndex, 1));
        result.push_back(q);
    }
    return result;
}

KDL::JntArray toKdl(const Panda& panda, const Eigen::VectorXd& q)
{
    KDL::JntArray array(static_cast<unsigned>(panda.arm.size()));
    for (std::size_t i = 0; i < panda.arm.size(); ++i)
        array(static_cast<unsigned>(i)) = q[panda.arm[i]->firstVariableIndex];
    return array;
}

// Both sides must compute the same poses, or the timings mean nothing.
void checkAgreement()
{
    const Panda panda = buildPanda(false);
    KDL::ChainFkSolverPos_recursive solver(panda.chain);
    rm::State state(panda.world.get());
    for (const Eigen::VectorXd& q : configurations(panda, 32)) {
        state.setPositions(q);
        KDL::Frame tip;
        solver.JntToCart(toKdl(panda, q), tip);
        const Eigen::Isometry3d& pose = state.linkTransform(panda.tcp);
        double error = 0.0;
        for (int r = 0; r < 3; ++r) {
            error = std::max(error, std::abs(pose.translation()[r] - tip.p(r)));
            for (int c = 0; c < 3; ++c)
                error = std::max(error, std::abs(pose.linear()(r, c) - tip.M(r, c)));
        }
        if (error > 1e-12) {
            std::fprintf(stderr, "rm and KDL disagree on the tool pose by %g\n", error);
            std::exit(1);
        }
    }
}

constexpr std::size_t configurationCount = 64;

// Every variable set anew on each iteration.
void fullUpdate(benchmark::State& run, bool withFingers)
{
    const Panda panda = buildPanda(withFingers);
    const auto qs = configurations(panda, configurationCount);
    rm::State state(panda.world.get());
    std::size_t i = 0;
    for (auto _ : run) {
        state.setPositions(qs[i++ % configurationCount]);
        benchmark::DoNotOptimize(state.linkTransforms.data());
        benchmark::ClobberMemory();
    }
}

void BM_rm_FullUpdate(benchmark::State& run)
{
    fullUpdate(run, false);
}
BENCHMARK(BM_rm_FullUpdate);

void BM_KDL_FullUpdate(benchmark::State& run)
{
    const Panda panda = buildPanda(false);
    std::vector<KDL::JntArray> qs;
    for (const auto& q : configurations(panda, configurationCount))
        qs.push_back(toKdl(panda, q));
    KDL::ChainFkSolverPos_recursive solver(panda.chain);
    std::vector<KDL::Frame> frames(panda.chain.getNrOfSegments());
    std::size_t i = 0;
    for (auto _ : run) {
        solver.JntToCart(qs[i++ % configurationCount], frames);
        benchmark::DoNotOptimize(frames.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_KDL_FullUpdate);

// KDL's own tip-only form: it skips storing the intermediate frames.
void BM_KDL_TipOnly(benchmark::State& run)
{
    const Panda panda = buildPanda(false);
    std::vector<KDL::JntArray> qs;
    for (const auto& q : configurations(panda, configurationCount))
        qs.push_back(toKdl(panda, q));
    KDL::ChainFkSolverPos_recursive solver(panda.chain);
    KDL::Frame tip;
    std::size_t i = 0;
    for (auto _ : run) {
        solver.JntToCart(qs[i++ % configurationCount], tip);
        benchmark::DoNotOptimize(tip);
    }
}
BENCHMARK(BM_KDL_TipOnly);

// Moving one joint recomputes only the links below it.
void singleJoint(benchmark::State& run, std::size_t armJoint)
{
    const Panda panda = buildPanda(false);
    const auto qs = configurations(panda, configurationCount);
    // Start from a general configuration: sines of zero are cheaper than most.
    rm::State state(panda.world.get(), qs.front());
    const rm::Joint* joint = panda.arm[armJoint];
    std::size_t i = 0;
    for (auto _ : run) {
        state.setJointPosition(joint, 0, qs[i++ % configurationCount][joint->firstVariableIndex]);
        benchmark::DoNotOptimize(state.linkTransforms.data());
        benchmark::ClobberMemory();
    }
}

void BM_rm_SingleJointUpdate_Joint1(benchmark::State& run)
{
    singleJoint(run, 0);
}
BENCHMARK(BM_rm_SingleJointUpdate_Joint1);

void BM_rm_SingleJointUpdate_Joint7(benchmark::State& run)
{
    singleJoint(run, 6);
}
BENCHMARK(BM_rm_SingleJointUpdate_Joint7);

// The whole Panda with its two fingers, one mimicking the other.
void BM_rm_FullUpdateWithFingers(benchmark::State& run)
{
    fullUpdate(run, true);
}
BENCHMARK(BM_rm_FullUpdateWithFingers);

// Prints the usual table, then rm against KDL as ratios of CPU time (steadier
// than wall time on a shared machine).
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                perIteration[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto ratio = [this](const char* rm, const char* kdl) {
            const auto a = perIteration.find(rm);
            const auto b = perIteration.find(kdl);
            if (a == perIteration.end() || b == perIteration.end() || a->second <= 0.0)
                return;
            std::printf("%-34s %8.1f ns  vs %-20s %8.1f ns  -> rm is %.2fx faster\n", rm, a->second, kdl,
                        b->second, b->second / a->second);
        };
        std::printf("\n");
        ratio("BM_rm_FullUpdate", "BM_KDL_FullUpdate");
        ratio("BM_rm_FullUpdate", "BM_KDL_TipOnly");
        ratio("BM_rm_SingleJointUpdate_Joint1", "BM_KDL_FullUpdate");
        ratio("BM_rm_SingleJointUpdate_Joint7", "BM_KDL_FullUpdate");
    }

private:
    std::map<std::string, double> perIteration;
};

} // namespace

int main(int argc, char** argv)
{
    checkAgreement();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
