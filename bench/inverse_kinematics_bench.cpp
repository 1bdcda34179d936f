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
// The six-axis solver's peer is opw_kinematics (the closed form of arms with an ortho-parallel
// base and a spherical wrist, all eight solutions of a pose at once), read in place from the
// shared peers folder, given the same arm (sphericalWristJoints(), in the peer's seven
// parameters) and followed by the checks the solver makes (J1 distance, stretched elbow, J5
// angle, joint limits) with the same limit fit. Before anything is timed, the peer's forward
// kinematics is checked against the arm's own and its answers against the solver's on every pose.
//
// Run without --benchmark_filter, the program compares the six-axis solver with that peer in 7
// interleaved rounds (--rounds=N for another number), the profiler off and recording, and prints
// each ratio's min / median / max per round against its goal, with the load average and the
// processors the program may run on (pin it with taskset -c). BM_SixDofPeerManyPoses times the
// peer alone on the poses of BM_SixDofManyPoses.
//
// The solvers run with the process-wide profiler not recording, as they do
// while nobody reads the profile (it records again after each benchmark): a
// recording timer reads the clock twice per solve, which the *Recording
// variant shows.

#include "rm/kinematics/five_dof_linear_kinematics.h"
#include "rm/kinematics/joint_chain.h"
#include "rm/kinematics/offset_wrist_kinematics.h"
#include "rm/kinematics/seven_dof_upper_arm_kinematics.h"
#include "rm/kinematics/six_dof_kinematics.h"
#include "rm/kinematics/ur_kinematics.h"
#include "rm/util/profiler.h"

#include "tests/rm/kinematics/arm_models.h"

#include "bench_figures.h"

#include <benchmark/benchmark.h>
#include <kdl/chain.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>
#include <opw_kinematics/opw_kinematics.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <numbers>
#include <memory>
#include <random>
#include <sched.h>
#include <tuple>

namespace {

using rm::test::Arm;
using rw::bench::median;
using rw::bench::spread;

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

// Seconds of solving per pose of each run of the six-axis solver and its peer,
// in real time and in the thread's CPU time (steadier on a busy machine), for
// the ratios printed after the runs.
std::map<std::string, std::vector<double>> perPose;
std::map<std::string, std::vector<double>> perPoseCpu;

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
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
    double solvingCpu = 0.0;
    std::size_t solved = 0;
    for (auto _ : run) {
        solved = 0;
        const double startCpu = threadSeconds();
        const Clock::time_point start = Clock::now();
        for (std::size_t p = 0; p < poses.targets.size(); ++p) {
            const Eigen::VectorXd& seed = needsSeed ? poses.seeds[p] : none;
            for (int c = 0; c < count; ++c)
                solved += s.solver->solve(poses.targets[p], out, static_cast<unsigned>(c), seed);
        }
        benchmark::DoNotOptimize(out.data());
        const Clock::time_point middle = Clock::now();
        solvingCpu += threadSeconds() - startCpu;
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
    run.counters["perPoseCpu"] = solvingCpu / n;
    run.counters["fkUpdate"] = std::chrono::duration<double>(updating).count() / n;
    run.counters["fkUpdates"] =
        std::chrono::duration<double>(solving).count() / std::chrono::duration<double>(updating).count();
    rm::Profiler::instance().setRecording(true);
}

// opw_kinematics on the arm of sphericalWristJoints(): its seven parameters read off the joint
// origins (J2 150 ahead of and 445 above J1, the upper arm 700 long, the forearm 313 + 482 along
// it and 115 above J3, the flange 85 beyond the wrist centre), the forearm lying forward at the
// arm's zero where the peer's stands up, and the peer's flange z axis along the arm's tool x
// axis. Then the solver's own checks on the eight answers, the limits fitted by the same code
// against the same joints.
class OpwPeer
{
public:
    OpwPeer()
        : thresholds(rm::SingularityThresholds::sixDofDefault()),
          chain({sixAxis().arm.joints.begin(), sixAxis().arm.joints.end()}, "opw_kinematics peer")
    {
        parameters.a1 = 150.0;
        parameters.a2 = -115.0;
        parameters.b = 0.0;
        parameters.c1 = 445.0;
        parameters.c2 = 700.0;
        parameters.c3 = 795.0;
        parameters.c4 = 85.0;
        parameters.offsets = {0.0, 0.0, -pi / 2.0, 0.0, 0.0, 0.0};
        toFlange.linear() = Eigen::AngleAxisd(pi / 2.0, Eigen::Vector3d::UnitY()).toRotationMatrix();
        elbowLean = std::atan2(parameters.a2, parameters.c3);
    }

    // A pose of the arm's tip as the peer's flange pose.
    Eigen::Isometry3d flangePose(const Eigen::Isometry3d& tip) const { return tip * toFlange; }
    // The arm's tip at the joint values, by the peer's forward kinematics.
    Eigen::Isometry3d tipPose(const Eigen::VectorXd& q) const
    {
        const std::array<double, 6> values{q[0], q[1], q[2], q[3], q[4], q[5]};
        return opw_kinematics::forward(parameters, values) * toFlange.inverse(Eigen::Isometry);
    }

    // The answers for a flange pose that pass the checks, with their number; `valid` marks them.
    int solve(const Eigen::Isometry3d& flange, opw_kinematics::Solutions<double>& out, std::array<bool, 8>& valid) const
    {
        out = opw_kinematics::inverse(parameters, flange);
        const Eigen::Vector3d centre = flange.translation() - parameters.c4 * flange.linear().col(2);
        if (std::sqrt(centre.x() * centre.x() + centre.y() * centre.y()) < thresholds.j1Distance) {
            valid.fill(false);
            return 0;
        }
        int found = 0;
        for (std::size_t c = 0; c < 8; ++c) {
            std::array<double, 6>& q = out[c];
            // The bend away from the straight elbow (the peer's J3 before its offset, less the
            // forearm's lean: the arc cosine of the elbow's triangle), and J5, as the solver
            // measures them.
            const double bend = q[2] - parameters.offsets[2] + elbowLean;
            bool ok = !(std::abs(bend) < thresholds.j23Angle) && !(std::abs(q[4]) < thresholds.j5Angle);
            for (std::size_t i = 0; i < 6 && ok; ++i)
                ok = chain.fitValue(q[i], i);
            valid[c] = ok;
            found += ok ? 1 : 0;
        }
        return found;
    }

private:
    static constexpr double pi = std::numbers::pi;

    opw_kinematics::Parameters<double> parameters;
    rm::SingularityThresholds thresholds;
    rm::JointChain chain;
    Eigen::Isometry3d toFlange = Eigen::Isometry3d::Identity();
    double elbowLean = 0.0;
};

// The poses of manyPoses() as the peer takes them.
std::vector<Eigen::Isometry3d> flangePoses(const OpwPeer& peer, const ManyPoses& poses)
{
    std::vector<Eigen::Isometry3d> flanges;
    flanges.reserve(poses.targets.size());
    for (const Eigen::Isometry3d& target : poses.targets)
        flanges.push_back(peer.flangePose(target));
    return flanges;
}

// The largest difference between the arm's forward kinematics and the peer's over random
// states within the limits (positions in millimetres, rotation entries), so that the two
// solve the same arm.
double forwardKinematicsDifference(const Setup& s, const OpwPeer& peer)
{
    std::mt19937 engine(99);
    double worst = 0.0;
    for (int sample = 0; sample < 1000; ++sample) {
        const Eigen::VectorXd q = s.arm.random(engine);
        const Eigen::Isometry3d ours = s.arm.pose(q);
        const Eigen::Isometry3d theirs = peer.tipPose(q);
        worst = std::max({worst, (ours.translation() - theirs.translation()).cwiseAbs().maxCoeff(),
                          (ours.linear() - theirs.linear()).cwiseAbs().maxCoeff()});
    }
    return worst;
}

// Poses on which the peer's answers are not the solver's: every answer of one must be an
// answer of the other, within 1e-9 rad.
std::size_t posesWithOtherAnswers(const Setup& s, const ManyPoses& poses, const OpwPeer& peer)
{
    opw_kinematics::Solutions<double> out{};
    std::array<bool, 8> valid{};
    std::size_t mismatches = 0;
    for (const Eigen::Isometry3d& target : poses.targets) {
        peer.solve(peer.flangePose(target), out, valid);
        std::vector<Eigen::VectorXd> ours;
        for (const auto& [index, solution] : s.solver->allSolutions(target, Eigen::VectorXd()))
            ours.push_back(solution);
        std::size_t matched = 0;
        for (std::size_t c = 0; c < 8; ++c) {
            if (!valid[c])
                continue;
            const Eigen::Map<const Eigen::VectorXd> q(out[c].data(), 6);
            const bool found = std::any_of(ours.begin(), ours.end(), [&](const Eigen::VectorXd& o) {
                return (o - q).cwiseAbs().maxCoeff() < 1e-9;
            });
            matched += found ? 1 : 0;
        }
        const auto count = static_cast<std::size_t>(std::count(valid.begin(), valid.end(), true));
        mismatches += (matched == count && count == ours.size()) ? 0 : 1;
    }
    return mismatches;
}

// The peer on the poses of BM_SixDofManyPoses, after checking that its answers are the
// solver's.
void BM_SixDofPeerManyPoses(benchmark::State& run)
{
    const Setup& s = sixAxis();
    const ManyPoses poses = manyPoses(s, 1000);
    const OpwPeer peer;
    const std::vector<Eigen::Isometry3d> flanges = flangePoses(peer, poses);
    opw_kinematics::Solutions<double> out{};
    std::array<bool, 8> valid{};
    const std::size_t mismatches = posesWithOtherAnswers(s, poses, peer);
    std::size_t solved = 0;
    std::chrono::steady_clock::duration solving{};
    double solvingCpu = 0.0;
    for (auto _ : run) {
        solved = 0;
        const double startCpu = threadSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (const Eigen::Isometry3d& flange : flanges)
            solved += static_cast<std::size_t>(peer.solve(flange, out, valid));
        benchmark::DoNotOptimize(out.data());
        solving += std::chrono::steady_clock::now() - start;
        solvingCpu += threadSeconds() - startCpu;
    }
    const double n = static_cast<double>(poses.targets.size()) * static_cast<double>(run.iterations());
    run.counters["poses"] = static_cast<double>(poses.targets.size());
    run.counters["solutionsPerPose"] = static_cast<double>(solved) / static_cast<double>(poses.targets.size());
    run.counters["posesWithOtherAnswers"] = static_cast<double>(mismatches);
    run.counters["perPose"] = std::chrono::duration<double>(solving).count() / n;
    run.counters["perPoseCpu"] = solvingCpu / n;
    perPose["peer"].push_back(run.counters["perPose"]);
    perPoseCpu["peer"].push_back(run.counters["perPoseCpu"]);
}

void BM_SixDofManyPoses(benchmark::State& state)
{
    solveManyPoses(state, sixAxis());
    perPose["not recording"].push_back(state.counters["perPose"]);
    perPoseCpu["not recording"].push_back(state.counters["perPoseCpu"]);
}
void BM_SixDofManyPosesRecording(benchmark::State& state)
{
    solveManyPoses(state, sixAxis(), true);
    perPose["recording"].push_back(state.counters["perPose"]);
    perPoseCpu["recording"].push_back(state.counters["perPoseCpu"]);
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
BENCHMARK(BM_SixDofPeerManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetWristManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SevenDofManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrRosLayoutManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveDofLinearManyPoses)->Unit(benchmark::kMillisecond);

// The processors this process may run on.
int allowedProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : -1;
}

// The six-axis solver, every configuration of 1000 poses, against opw_kinematics, in
// interleaved rounds: in each round the peer, the solver with the profiler off and the solver
// with it recording (the editor's default) take turns in each of their six orders, and the ratios
// solver / peer of the round are kept.
int compareWithPeer(int rounds)
{
    const Setup& s = sixAxis();
    const ManyPoses poses = manyPoses(s, 1000);
    const OpwPeer peer;
    const double forwardDifference = forwardKinematicsDifference(s, peer);
    const bool sameArm = forwardDifference < 1e-9;
    std::printf("Forward kinematics of the arm and of opw_kinematics on 1000 states: %s (largest difference %.2g)\n",
                sameArm ? "the same" : "DIFFERENT", forwardDifference);
    const std::size_t mismatches = posesWithOtherAnswers(s, poses, peer);
    std::printf("Six-axis solver and opw_kinematics on %zu poses: %s\n", poses.targets.size(),
                mismatches == 0 ? "the same answers" : "ANSWERS DIFFER");
    if (mismatches != 0)
        std::printf("  %zu poses with other answers\n", mismatches);
    if (!sameArm || mismatches != 0)
        return 1;
    std::printf("Load average before: %s; %d processors allowed\n", rw::bench::loadAverage().c_str(),
                allowedProcessors());

    const std::vector<Eigen::Isometry3d> flanges = flangePoses(peer, poses);
    Eigen::VectorXd out(6);
    const Eigen::VectorXd none;
    opw_kinematics::Solutions<double> peerOut{};
    std::array<bool, 8> valid{};
    std::size_t sink = 0;
    const auto solver = [&] {
        for (const Eigen::Isometry3d& target : poses.targets)
            for (unsigned c = 0; c < 8; ++c)
                sink += s.solver->solve(target, out, c, none) ? 1 : 0;
        benchmark::DoNotOptimize(out.data());
    };
    const auto opw = [&] {
        for (const Eigen::Isometry3d& flange : flanges)
            sink += static_cast<std::size_t>(peer.solve(flange, peerOut, valid));
        benchmark::DoNotOptimize(peerOut.data());
    };
    rm::Profiler& profiler = rm::Profiler::instance();
    const bool wasRecording = profiler.isRecording();
    enum Mode
    {
        Peer,
        Off,
        Recording,
    };
    std::map<Mode, std::vector<double>> real;
    std::map<Mode, std::vector<double>> cpu;
    std::map<Mode, std::vector<double>> perPoseOf;
    // A round is 40 passes of each over the 1000 poses, one of each in turn
    // (in each of their six orders by turns), so that a change of the load falls
    // on all three alike.
    constexpr int passes = 40;
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < rounds; ++round) {
        std::map<Mode, double> realSeconds;
        std::map<Mode, double> cpuSeconds;
        for (int pass = 0; pass < passes; ++pass) {
            for (const int turn : rw::bench::turnOrder(static_cast<std::size_t>(round * passes + pass))) {
                const auto mode = static_cast<Mode>(turn);
                profiler.setRecording(mode == Recording);
                const double startCpu = threadSeconds();
                const Clock::time_point start = Clock::now();
                if (mode == Peer)
                    opw();
                else
                    solver();
                realSeconds[mode] += std::chrono::duration<double>(Clock::now() - start).count();
                cpuSeconds[mode] += threadSeconds() - startCpu;
            }
        }
        for (const Mode mode : {Off, Recording}) {
            real[mode].push_back(realSeconds[mode] / realSeconds[Peer]);
            cpu[mode].push_back(cpuSeconds[mode] / cpuSeconds[Peer]);
        }
        for (const Mode mode : {Peer, Off, Recording})
            perPoseOf[mode].push_back(realSeconds[mode] / (passes * static_cast<double>(poses.targets.size())));
    }
    profiler.setRecording(wasRecording);
    benchmark::DoNotOptimize(sink);

    std::printf("Six-axis IK, all 8 configurations, solver / opw_kinematics per round of %d "
                "(ns per pose at the median: peer %.0f, off %.0f, recording %.0f):\n",
                rounds, median(perPoseOf[Peer]) * 1e9, median(perPoseOf[Off]) * 1e9,
                median(perPoseOf[Recording]) * 1e9);
    for (const auto& [mode, name, goal] :
         {std::tuple{Off, "profiler off", 1.0}, std::tuple{Recording, "profiler recording", 1.2}}) {
        const auto r = spread(real[mode]);
        const auto c = spread(cpu[mode]);
        std::printf("  %-20s real time min %.2f median %.2f max %.2f, CPU time min %.2f median %.2f max %.2f "
                    "(goal <= %.1f: %s)\n",
                    name, r.min, r.median, r.max, c.min, c.median, c.max, goal, r.median <= goal ? "met" : "MISSED");
    }
    std::printf("Load average after: %s\n", rw::bench::loadAverage().c_str());
    return 0;
}

// One side of the comparison alone, for a profiler: `passes` passes over the
// poses, all in profilePasses(), so that a callgrind run can count just them
// (--toggle-collect='*profilePasses*'; the instructions per pose are its
// inclusive count over passes x poses).
[[gnu::noinline]] std::size_t profilePasses(const std::string& side, int passes, const ManyPoses& poses,
                                            const std::vector<Eigen::Isometry3d>& flanges, const OpwPeer& peer)
{
    const Setup& s = sixAxis();
    Eigen::VectorXd out(6);
    const Eigen::VectorXd none;
    opw_kinematics::Solutions<double> peerOut{};
    std::array<bool, 8> valid{};
    std::size_t solved = 0;
    const bool peerSide = side == "peer";
    for (int pass = 0; pass < passes; ++pass) {
        if (peerSide) {
            for (const Eigen::Isometry3d& flange : flanges)
                solved += static_cast<std::size_t>(peer.solve(flange, peerOut, valid));
        } else {
            for (const Eigen::Isometry3d& target : poses.targets)
                for (unsigned c = 0; c < 8; ++c)
                    solved += s.solver->solve(target, out, c, none) ? 1 : 0;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(peerOut.data());
    }
    return solved;
}

int profileOneSide(const std::string& side, int passes)
{
    if (side != "peer" && side != "off" && side != "recording") {
        std::fprintf(stderr, "--only takes peer, off or recording\n");
        return 2;
    }
    const ManyPoses poses = manyPoses(sixAxis(), 1000);
    const OpwPeer peer;
    const std::vector<Eigen::Isometry3d> flanges = flangePoses(peer, poses);
    rm::Profiler::instance().setRecording(side == "recording");
    const auto start = std::chrono::steady_clock::now();
    const std::size_t solved = profilePasses(side, passes, poses, flanges, peer);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rm::Profiler::instance().setRecording(true);
    const double n = static_cast<double>(passes) * static_cast<double>(poses.targets.size());
    std::printf("%s: %d passes over %zu poses, %.3f us per pose, %.2f solutions per pose\n", side.c_str(), passes,
                poses.targets.size(), seconds / n * 1e6, static_cast<double>(solved) / n);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Without --benchmark_filter: the interleaved rounds against the peer alone,
    // or with --only=peer|off|recording one side for a profiler (--passes=N).
    int rounds = 7;
    int passes = 40;
    std::string only;
    bool googleBenchmark = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--passes=", 9) == 0)
            passes = std::max(1, std::atoi(argv[i] + 9));
        else if (std::strncmp(argv[i], "--only=", 7) == 0)
            only = argv[i] + 7;
        else if (std::strncmp(argv[i], "--benchmark_filter=", 19) == 0)
            googleBenchmark = true;
    }
    if (!only.empty())
        return profileOneSide(only, passes);
    if (!googleBenchmark)
        return compareWithPeer(rounds);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    const auto peer = perPose.find("peer");
    const auto peerCpu = perPoseCpu.find("peer");
    if (peer != perPose.end() && peerCpu != perPoseCpu.end()) {
        std::printf("\nSix-axis solver against opw_kinematics, time per pose of 1000 poses:\n");
        for (const char* mode : {"not recording", "recording"}) {
            const auto it = perPose.find(mode);
            const auto cpu = perPoseCpu.find(mode);
            if (it != perPose.end() && cpu != perPoseCpu.end())
                std::printf("  profiler %-13s %.2fx real time, %.2fx CPU time (medians of %zu and %zu runs)\n", mode,
                            median(it->second) / median(peer->second), median(cpu->second) / median(peerCpu->second),
                            it->second.size(), peer->second.size());
        }
    }
    benchmark::Shutdown();
    return 0;
}
