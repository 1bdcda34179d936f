// Inverse kinematics of one pose, every configuration, for each analytic solver
// family on the arms the solver tests build (millimetres). The six-axis arm is
// also solved by Orocos KDL's numeric Levenberg-Marquardt solver from a nearby
// seed, as a peer: it finds one configuration where the closed form finds all.
//
// The *ManyPoses benchmarks solve every configuration of 1000 random reachable
// poses and, in the same run, make a full forward-kinematics update of the same
// arm for each of their states; the counter "fkUpdates" is the solving time of
// one pose in full updates of the arm (the measure that compares across
// machines), "perPose" its time in seconds.
//
// The solvers run with the process-wide profiler not recording, as they do
// while nobody reads the profile (it records again after each benchmark): a
// recording timer reads the clock twice per solve, which the *Recording
// variant shows.

#include "rm/kinematics/five_dof_linear_kinematics.h"
#include "rm/kinematics/offset_wrist_kinematics.h"
#include "rm/kinematics/seven_dof_upper_arm_kinematics.h"
#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/kinematics/ur_kinematics.h"
#include "rm/util/profiler.h"

#include "tests/rm/kinematics/arm_models.h"

#include <benchmark/benchmark.h>
#include <kdl/chain.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

#include <chrono>
#include <memory>
#include <random>

namespace {

using rm::test::Arm;

// A solver family's arm, its solver and one pose away from singularities.
struct Setup
{
    Arm arm;
    std::unique_ptr<rm::InverseKinematics> solver;
    Eigen::VectorXd q;
    Eigen::Isometry3d target;
};

using rm::test::values;

template <typename Make>
Setup setup(std::vector<rm::test::JointDef> joints, Eigen::VectorXd q, Make make)
{
    Setup s{rm::test::buildArm(joints), nullptr, std::move(q), {}};
    // make() builds the solver quietly: its parameter table would mix with the figures.
    s.solver = make(s.arm);
    s.target = s.arm.pose(s.q);
    return s;
}

const Setup& sixAxis()
{
    static const Setup s = setup(rm::test::sphericalWristJoints(), values({0.4, 0.3, -0.5, 0.6, 0.9, -0.3}),
                                 [](const Arm& arm) { return rm::test::quietSolver<rm::SixDofKinematics>(arm); });
    return s;
}

const Setup& offsetWrist()
{
    static const Setup s = setup(rm::test::offsetWristJoints(), values({0.4, 0.3, -0.5, 0.6, 0.9, -0.3}),
                                 [](const Arm& arm) { return rm::test::quietSolver<rm::OffsetWristKinematics>(arm); });
    return s;
}

const Setup& sevenAxis()
{
    static const Setup s =
        setup(rm::test::sevenAxisJoints(), values({0.4, 0.6, 0.5, 1.1, -0.7, 0.9, 0.3}),
              [](const Arm& arm) { return rm::test::quietSolver<rm::SevenDofUpperArmKinematics>(arm, arm.joints[1]); });
    return s;
}

const Setup& collaborative()
{
    static const Setup s = setup(rm::test::collaborativeJoints(), values({0.3, -1.2, 1.4, -0.8, 1.1, 0.4}),
                                 [](const Arm& arm) { return rm::test::quietSolver<rm::UrKinematics>(arm); });
    return s;
}

// The UR5 in the layout of its ROS description.
const Setup& collaborativeRos()
{
    static const Setup s =
        setup(rm::test::rosCollaborativeJointsFor(rm::test::ur5), values({0.3, -1.2, 1.4, -0.8, 1.1, 0.4}),
              [](const Arm& arm) { return rm::test::quietSolver<rm::UrKinematics>(arm); });
    return s;
}

const Setup& gantry()
{
    static const Setup s = setup(rm::test::gantryJoints(), values({1200, 150, 300, 0.7, 0.6}), [](const Arm& arm) {
        return rm::test::quietSolver<rm::FiveDofLinearKinematics>(arm, rm::SingularityThresholds{});
    });
    return s;
}

// solve() for every configuration index into one preallocated vector: the
// solver's own cost.
void solveEveryConfiguration(benchmark::State& state, const Setup& s)
{
    rm::Profiler::instance().setRecording(false);
    Eigen::VectorXd out(static_cast<Eigen::Index>(s.arm.group->variableCount));
    const int count = s.solver->solutionCount();
    int solved = 0;
    for (auto _ : state) {
        solved = 0;
        for (int c = 0; c < count; ++c)
            solved += s.solver->solve(s.target, out, static_cast<unsigned>(c), s.q);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["solutions"] = solved;
    state.counters["configurations"] = count;
    rm::Profiler::instance().setRecording(true);
}

// allSolutions(): the same plus the map and vectors callers receive.
void allSolutions(benchmark::State& state, const Setup& s)
{
    rm::Profiler::instance().setRecording(false);
    std::size_t solved = 0;
    for (auto _ : state) {
        const auto solutions = s.solver->allSolutions(s.target, s.q);
        solved = solutions.size();
        benchmark::DoNotOptimize(solutions);
    }
    state.counters["solutions"] = static_cast<double>(solved);
    rm::Profiler::instance().setRecording(true);
}

// Poses of random states within the limits whose solutions include the state
// itself (reachable, clear of the singularity thresholds), with the states in
// the world's variable layout for the forward-kinematics side.
struct ManyPoses
{
    std::vector<Eigen::VectorXd> seeds;
    std::vector<Eigen::Isometry3d> targets;
    std::vector<Eigen::VectorXd> worldPositions;
};

ManyPoses manyPoses(const Setup& s, std::size_t count)
{
    ManyPoses poses;
    std::mt19937 engine(2024);
    rm::State state(s.arm.world.get());
    for (int attempt = 0; poses.targets.size() < count && attempt < 100000; ++attempt) {
        const Eigen::VectorXd q = s.arm.random(engine);
        const Eigen::Isometry3d target = s.arm.pose(q);
        bool reachable = false;
        for (const auto& [index, solution] : s.solver->allSolutions(target, q))
            reachable = reachable || (solution - q).cwiseAbs().maxCoeff() < 1e-6;
        if (!reachable)
            continue;
        state.setGroupPositions(s.arm.group.get(), q);
        poses.seeds.push_back(q);
        poses.targets.push_back(target);
        poses.worldPositions.push_back(state.positions);
    }
    return poses;
}

// Every configuration of every pose through solve(), then a full update of the
// arm for each pose's state, each timed on its own; the seven-axis solver takes
// its free joint from the seed, the others get no seed.
void solveManyPoses(benchmark::State& run, const Setup& s, bool recording = false)
{
    using Clock = std::chrono::steady_clock;
    rm::Profiler::instance().setRecording(recording);
    const ManyPoses poses = manyPoses(s, 1000);
    const bool needsSeed = dynamic_cast<const rm::ManipulatorKinematics*>(s.solver.get())->freeJoint() != nullptr;
    const Eigen::VectorXd none;
    Eigen::VectorXd out(static_cast<Eigen::Index>(s.arm.group->variableCount));
    rm::State state(s.arm.world.get());
    const int count = s.solver->solutionCount();
    Clock::duration solving{};
    Clock::duration updating{};
    std::size_t solved = 0;
    for (auto _ : run) {
        solved = 0;
        const Clock::time_point start = Clock::now();
        for (std::size_t p = 0; p < poses.targets.size(); ++p) {
            const Eigen::VectorXd& seed = needsSeed ? poses.seeds[p] : none;
            for (int c = 0; c < count; ++c)
                solved += s.solver->solve(poses.targets[p], out, static_cast<unsigned>(c), seed);
        }
        benchmark::DoNotOptimize(out.data());
        const Clock::time_point middle = Clock::now();
        for (const Eigen::VectorXd& q : poses.worldPositions) {
            state.setPositions(q);
            benchmark::DoNotOptimize(state.linkTransforms.data());
            benchmark::ClobberMemory();
        }
        updating += Clock::now() - middle;
        solving += middle - start;
    }
    const double n = static_cast<double>(poses.targets.size()) * static_cast<double>(run.iterations());
    run.counters["poses"] = static_cast<double>(poses.targets.size());
    run.counters["solutionsPerPose"] = static_cast<double>(solved) / static_cast<double>(poses.targets.size());
    run.counters["perPose"] = std::chrono::duration<double>(solving).count() / n;
    run.counters["fkUpdate"] = std::chrono::duration<double>(updating).count() / n;
    run.counters["fkUpdates"] =
        std::chrono::duration<double>(solving).count() / std::chrono::duration<double>(updating).count();
    rm::Profiler::instance().setRecording(true);
}

void BM_SixDofManyPoses(benchmark::State& state)
{
    solveManyPoses(state, sixAxis());
}
void BM_SixDofManyPosesRecording(benchmark::State& state)
{
    solveManyPoses(state, sixAxis(), true);
}
void BM_OffsetWristManyPoses(benchmark::State& state)
{
    solveManyPoses(state, offsetWrist());
}
void BM_SevenDofManyPoses(benchmark::State& state)
{
    solveManyPoses(state, sevenAxis());
}
void BM_UrManyPoses(benchmark::State& state)
{
    solveManyPoses(state, collaborative());
}
void BM_UrRosLayoutManyPoses(benchmark::State& state)
{
    solveManyPoses(state, collaborativeRos());
}
void BM_FiveDofLinearManyPoses(benchmark::State& state)
{
    solveManyPoses(state, gantry());
}

void BM_SixDofSolveAll(benchmark::State& state)
{
    solveEveryConfiguration(state, sixAxis());
}
void BM_SixDofAllSolutions(benchmark::State& state)
{
    allSolutions(state, sixAxis());
}
void BM_OffsetWristSolveAll(benchmark::State& state)
{
    solveEveryConfiguration(state, offsetWrist());
}
void BM_OffsetWristAllSolutions(benchmark::State& state)
{
    allSolutions(state, offsetWrist());
}
void BM_SevenDofSolveAll(benchmark::State& state)
{
    solveEveryConfiguration(state, sevenAxis());
}
void BM_SevenDofAllSolutions(benchmark::State& state)
{
    allSolutions(state, sevenAxis());
}
void BM_UrSolveAll(benchmark::State& state)
{
    solveEveryConfiguration(state, collaborative());
}
void BM_UrAllSolutions(benchmark::State& state)
{
    allSolutions(state, collaborative());
}
void BM_FiveDofLinearSolveAll(benchmark::State& state)
{
    solveEveryConfiguration(state, gantry());
}
void BM_FiveDofLinearAllSolutions(benchmark::State& state)
{
    allSolutions(state, gantry());
}

KDL::Frame toKdl(const Eigen::Isometry3d& pose)
{
    const Eigen::Matrix3d& r = pose.linear();
    return KDL::Frame(KDL::Rotation(r(0, 0), r(0, 1), r(0, 2), r(1, 0), r(1, 1), r(1, 2), r(2, 0), r(2, 1), r(2, 2)),
                      KDL::Vector(pose.translation().x(), pose.translation().y(), pose.translation().z()));
}

// The six-axis arm as a KDL chain: each joint's origin as a fixed segment, then
// the joint turning about its axis.
KDL::Chain kdlChain(const std::vector<rm::test::JointDef>& joints)
{
    KDL::Chain chain;
    for (const rm::test::JointDef& def : joints) {
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Joint::None), toKdl(def.origin)));
        const KDL::Vector axis(def.axis.x(), def.axis.y(), def.axis.z());
        chain.addSegment(KDL::Segment(KDL::Joint(KDL::Vector::Zero(), axis, KDL::Joint::RotAxis)));
    }
    return chain;
}

// KDL's numeric solver for one configuration from a seed 0.1 rad off the answer.
void BM_SixDofKdlNumericOneConfiguration(benchmark::State& state)
{
    const Setup& s = sixAxis();
    const KDL::Chain chain = kdlChain(rm::test::sphericalWristJoints());
    // Millimetres: weigh position errors down so that they meet the radians.
    Eigen::Matrix<double, 6, 1> weights;
    weights << 1e-3, 1e-3, 1e-3, 1.0, 1.0, 1.0;
    KDL::ChainIkSolverPos_LMA solver(chain, weights, 1e-8, 500);
    KDL::JntArray seed(6);
    KDL::JntArray result(6);
    for (unsigned i = 0; i < 6; ++i)
        seed(i) = s.q[i] + 0.1;
    const KDL::Frame target = toKdl(s.target);
    int status = 0;
    for (auto _ : state) {
        status = solver.CartToJnt(seed, target, result);
        benchmark::DoNotOptimize(result.data.data());
    }
    state.counters["converged"] = status >= 0 ? 1 : 0;
}

BENCHMARK(BM_SixDofSolveAll);
BENCHMARK(BM_SixDofAllSolutions);
BENCHMARK(BM_SixDofKdlNumericOneConfiguration);
BENCHMARK(BM_OffsetWristSolveAll);
BENCHMARK(BM_OffsetWristAllSolutions);
BENCHMARK(BM_SevenDofSolveAll);
BENCHMARK(BM_SevenDofAllSolutions);
BENCHMARK(BM_UrSolveAll);
BENCHMARK(BM_UrAllSolutions);
BENCHMARK(BM_FiveDofLinearSolveAll);
BENCHMARK(BM_FiveDofLinearAllSolutions);
BENCHMARK(BM_SixDofManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SixDofManyPosesRecording)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetWristManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SevenDofManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrRosLayoutManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveDofLinearManyPoses)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
