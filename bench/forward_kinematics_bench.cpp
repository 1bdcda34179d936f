// Forward kinematics of the Panda arm: full state updates and single-joint
// updates of rm::State, side by side with Orocos KDL's recursive position solver
// on the same chain, both built from example-robot-data's panda.urdf.

#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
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
#include <random>
#include <string>
#include <vector>

namespace {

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

// example-robot-data's panda.urdf as ROS reads it (metres, radians), without
// visuals: only the kinematic tree matters here. Without fingers, the two finger
// joints and links are taken out, leaving the chain panda_link0 .. panda_hand_tcp
// that KDL gets as well.
Panda buildPanda(bool withFingers)
{
    Panda panda;
    rm::UrdfOptions options;
    options.loadVisuals = false;
    options.conventions = rm::UrdfConventions::Ros;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    const std::string urdf =
        std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description/urdf/panda.urdf";
    panda.world = rm::loadUrdf(urdf, options);
    rm::World& world = *panda.world;
    if (!withFingers) {
        for (const char* name : {"panda_finger_joint2", "panda_finger_joint1"}) {
            rm::Joint* joint = world.jointByName(name);
            joint->clearMimic();
            for (rm::Joint* follower : std::vector<rm::Joint*>(joint->mimickingJoints))
                follower->clearMimic();
            rm::Link* finger = joint->childLink;
            world.removeJoint(joint);
            world.removeLink(finger);
        }
    }

    panda.tcp = world.linkByName("panda_hand_tcp");
    std::vector<const rm::Joint*> chain;
    for (const rm::Joint* joint = panda.tcp->parentJoint; joint && joint->parentLink;
         joint = joint->parentLink->parentJoint) {
        chain.insert(chain.begin(), joint);
        if (joint->parentLink->name == "panda_link0")
            break;
    }
    for (const rm::Joint* joint : chain) {
        // The same segment as a URDF-to-KDL conversion makes it: joint at the
        // origin with its axis turned into the parent frame, tip at the origin.
        const KDL::Frame frame = toKdl(joint->origin);
        KDL::Joint kdlJoint(joint->name, KDL::Joint::None);
        if (joint->isRevolute()) {
            const Eigen::Vector3d& axis = static_cast<const rm::RevoluteJoint*>(joint)->axis;
            kdlJoint = KDL::Joint(joint->name, frame.p, frame.M * KDL::Vector(axis.x(), axis.y(), axis.z()),
                                  KDL::Joint::RotAxis);
            panda.arm.push_back(const_cast<rm::Joint*>(joint));
        }
        panda.chain.addSegment(KDL::Segment(joint->childLink->name, kdlJoint, frame));
    }
    if (panda.arm.size() != 7) {
        std::fprintf(stderr, "panda.urdf: expected 7 arm joints, found %zu\n", panda.arm.size());
        std::exit(1);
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
            std::printf("%-34s %8.1f ns  vs %-20s %8.1f ns  -> rm is %.2fx faster\n", rm, a->second, kdl, b->second,
                        b->second / a->second);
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
