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
// BM_SixDofClosedFormPeerManyPoses is the closed-form peer of the six-axis
// solver: the textbook solution written for this one arm's dimensions (no
// measuring, no general axes), with the same checks (J1 distance, stretched
// elbow, J5 angle, joint limits), solving every configuration of the same poses
// without a profiler. Its answers are compared with the solver's before timing.
//
// Run without --benchmark_filter, the program compares the six-axis solver
// with that peer in 7 interleaved rounds (--rounds=N for another number), the
// profiler off and recording, and prints each ratio's min / median / max per
// round against its goal; the answers are compared first.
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

#include "bench_figures.h"

#include <benchmark/benchmark.h>
#include <kdl/chain.hpp>
#include <kdl/chainiksolverpos_lma.hpp>
#include <kdl/frames.hpp>
#include <kdl/jntarray.hpp>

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

// The six-axis arm of sphericalWristJoints() solved in closed form for its own
// dimensions: J1 about Z, J2 and J3 about Y, a wrist X-Y-X whose centre is J5's
// origin, all eight configurations of one pose at once.
class ClosedFormPeer
{
public:
    explicit ClosedFormPeer(const rm::SingularityThresholds& thresholds) : thresholds(thresholds)
    {
        const auto joints = rm::test::sphericalWristJoints();
        for (std::size_t i = 0; i < 6; ++i) {
            lower[i] = joints[i].lower;
            upper[i] = joints[i].upper;
        }
        shoulder = joints[1].origin.translation();
        upperArm = joints[2].origin.translation().z();
        const Eigen::Vector3d forearm = joints[3].origin.translation() + joints[4].origin.translation();
        forearmX = forearm.x();
        forearmZ = forearm.z();
        forearmLength = forearm.norm();
        // The forearm's angle off the straight elbow at J3 = 0.
        forearmAngle = std::atan2(forearmX, forearmZ);
        flange = joints[5].origin.translation().x();
    }

    // The configurations of `target` (bit 4 J1 turned, 2 elbow, 1 wrist flip)
    // that pass the checks; returns how many.
    int solve(const Eigen::Isometry3d& target, std::array<std::array<double, 6>, 8>& out,
              std::array<bool, 8>& valid) const
    {
        valid.fill(false);
        const Eigen::Matrix3d& r = target.linear();
        const Eigen::Vector3d w = target.translation() - flange * r.col(0);
        const double radius = std::hypot(w.x(), w.y());
        if (radius < thresholds.j1Distance)
            return 0;
        int found = 0;
        for (int turned = 0; turned < 2; ++turned) {
            const double q1 = std::atan2(w.y(), w.x()) + (turned ? pi : 0.0);
            const double c1 = std::cos(q1);
            const double s1 = std::sin(q1);
            // The wrist centre in the arm's plane, from J2.
            const double x = c1 * w.x() + s1 * w.y() - shoulder.x();
            const double z = w.z() - shoulder.z();
            const double cosBend = (x * x + z * z - upperArm * upperArm - forearmLength * forearmLength)
                                   / (2.0 * upperArm * forearmLength);
            if (std::abs(cosBend) > 1.0)
                continue;
            const double bend = std::acos(cosBend);
            if (bend < thresholds.j23Angle)
                continue;
            for (int elbow = 0; elbow < 2; ++elbow) {
                const double q3 = (elbow ? -bend : bend) - forearmAngle;
                const double ux = forearmZ * std::sin(q3) + forearmX * std::cos(q3);
                const double uz = upperArm + forearmZ * std::cos(q3) - forearmX * std::sin(q3);
                const double q2 = std::atan2(x, z) - std::atan2(ux, uz);
                const double c23 = std::cos(q2 + q3);
                const double s23 = std::sin(q2 + q3);
                Eigen::Matrix3d r03;
                r03 << c1 * c23, -s1, c1 * s23, s1 * c23, c1, s1 * s23, -s23, 0.0, c23;
                const Eigen::Matrix3d m = r03.transpose() * r;
                const double s5 = std::hypot(m(1, 0), m(2, 0));
                if (std::atan2(s5, m(0, 0)) < thresholds.j5Angle)
                    continue;
                const double q4 = std::atan2(m(1, 0), -m(2, 0));
                const double q5 = std::atan2(s5, m(0, 0));
                const double q6 = std::atan2(m(0, 1), m(0, 2));
                for (int flip = 0; flip < 2; ++flip) {
                    std::array<double, 6> q = {q1, q2, q3, flip ? q4 + pi : q4, flip ? -q5 : q5, flip ? q6 + pi : q6};
                    bool within = true;
                    for (std::size_t i = 0; i < 6 && within; ++i)
                        within = fit(q[i], lower[i], upper[i]);
                    if (!within)
                        continue;
                    const int c = turned * 4 + elbow * 2 + flip;
                    out[static_cast<std::size_t>(c)] = q;
                    valid[static_cast<std::size_t>(c)] = true;
                    ++found;
                }
            }
        }
        return found;
    }

private:
    static constexpr double pi = std::numbers::pi;

    // Into [-pi, pi], then by a whole turn into the limits if that fits.
    static bool fit(double& q, double lower, double upper)
    {
        if (q < -pi || q > pi)
            q = std::remainder(q, 2.0 * pi);
        if (q < lower)
            q += 2.0 * pi;
        else if (q > upper)
            q -= 2.0 * pi;
        return q >= lower && q <= upper;
    }

    rm::SingularityThresholds thresholds;
    std::array<double, 6> lower{};
    std::array<double, 6> upper{};
    Eigen::Vector3d shoulder;
    double upperArm = 0.0;
    double forearmX = 0.0;
    double forearmZ = 0.0;
    double forearmLength = 0.0;
    double forearmAngle = 0.0;
    double flange = 0.0;
};

// Poses on which the peer's answers are not the solver's: every answer of one
// must be an answer of the other.
std::size_t posesWithOtherAnswers(const Setup& s, const ManyPoses& poses, const ClosedFormPeer& peer)
{
    std::array<std::array<double, 6>, 8> out{};
    std::array<bool, 8> valid{};
    std::size_t mismatches = 0;
    for (const Eigen::Isometry3d& target : poses.targets) {
        peer.solve(target, out, valid);
        std::vector<Eigen::VectorXd> ours;
        for (const auto& [index, solution] : s.solver->allSolutions(target, Eigen::VectorXd()))
            ours.push_back(solution);
        std::size_t matched = 0;
        for (std::size_t c = 0; c < 8; ++c) {
            if (!valid[c])
                continue;
            const Eigen::Map<const Eigen::VectorXd> q(out[c].data(), 6);
            const bool found = std::any_of(ours.begin(), ours.end(), [&](const Eigen::VectorXd& o) {
                return (o - q).cwiseAbs().maxCoeff() < 1e-6;
            });
            matched += found ? 1 : 0;
        }
        const auto count = static_cast<std::size_t>(std::count(valid.begin(), valid.end(), true));
        mismatches += (matched == count && count == ours.size()) ? 0 : 1;
    }
    return mismatches;
}

// The peer on the poses of BM_SixDofManyPoses, after checking that its answers
// are the solver's.
void BM_SixDofClosedFormPeerManyPoses(benchmark::State& run)
{
    const Setup& s = sixAxis();
    const ManyPoses poses = manyPoses(s, 1000);
    const ClosedFormPeer peer(rm::SingularityThresholds::sixDofDefault());
    std::array<std::array<double, 6>, 8> out{};
    std::array<bool, 8> valid{};
    const std::size_t mismatches = posesWithOtherAnswers(s, poses, peer);
    std::size_t solved = 0;
    std::chrono::steady_clock::duration solving{};
    double solvingCpu = 0.0;
    for (auto _ : run) {
        solved = 0;
        const double startCpu = threadSeconds();
        const auto start = std::chrono::steady_clock::now();
        for (const Eigen::Isometry3d& target : poses.targets)
            solved += static_cast<std::size_t>(peer.solve(target, out, valid));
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
BENCHMARK(BM_SixDofClosedFormPeerManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OffsetWristManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SevenDofManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UrRosLayoutManyPoses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveDofLinearManyPoses)->Unit(benchmark::kMillisecond);

// The six-axis solver, every configuration of 1000 poses, against the closed-form
// peer, in interleaved rounds: in each round the peer, the solver with the
// profiler off and the solver with it recording (the editor's default) take
// turns in a rotating order, and the ratios solver / peer of the round are kept.
int compareWithPeer(int rounds)
{
    const Setup& s = sixAxis();
    const ManyPoses poses = manyPoses(s, 1000);
    const ClosedFormPeer peer(rm::SingularityThresholds::sixDofDefault());
    const std::size_t mismatches = posesWithOtherAnswers(s, poses, peer);
    std::printf("Six-axis solver and closed-form peer on %zu poses: %s\n", poses.targets.size(),
                mismatches == 0 ? "the same answers" : "ANSWERS DIFFER");
    if (mismatches != 0)
        std::printf("  %zu poses with other answers\n", mismatches);

    Eigen::VectorXd out(6);
    const Eigen::VectorXd none;
    std::array<std::array<double, 6>, 8> peerOut{};
    std::array<bool, 8> valid{};
    std::size_t sink = 0;
    const auto solver = [&] {
        for (const Eigen::Isometry3d& target : poses.targets)
            for (unsigned c = 0; c < 8; ++c)
                sink += s.solver->solve(target, out, c, none) ? 1 : 0;
        benchmark::DoNotOptimize(out.data());
    };
    const auto closedForm = [&] {
        for (const Eigen::Isometry3d& target : poses.targets)
            sink += static_cast<std::size_t>(peer.solve(target, peerOut, valid));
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
    // A round is 40 passes of each over the 1000 poses, one of each in turn
    // (in a rotating order), so that a change of the machine's load falls on
    // all three alike.
    constexpr int passes = 40;
    using Clock = std::chrono::steady_clock;
    for (int round = 0; round < rounds; ++round) {
        std::map<Mode, double> realSeconds;
        std::map<Mode, double> cpuSeconds;
        for (int pass = 0; pass < passes; ++pass) {
            for (int turn = 0; turn < 3; ++turn) {
                const auto mode = static_cast<Mode>((turn + pass + round) % 3);
                profiler.setRecording(mode == Recording);
                const double startCpu = threadSeconds();
                const Clock::time_point start = Clock::now();
                if (mode == Peer)
                    closedForm();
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
        real[Peer].push_back(realSeconds[Peer] / (passes * static_cast<double>(poses.targets.size())));
    }
    profiler.setRecording(wasRecording);
    benchmark::DoNotOptimize(sink);

    std::printf("Six-axis IK, all 8 configurations, solver / closed-form peer per round of %d "
                "(peer %.3f us per pose at the median):\n",
                rounds, median(real[Peer]) * 1e6);
    for (const auto& [mode, name, goal] :
         {std::tuple{Off, "profiler off", 1.0}, std::tuple{Recording, "profiler recording", 1.2}}) {
        const auto r = spread(real[mode]);
        const auto c = spread(cpu[mode]);
        std::printf("  %-20s real time min %.2f median %.2f max %.2f, CPU time min %.2f median %.2f max %.2f "
                    "(goal <= %.1f: %s)\n",
                    name, r.min, r.median, r.max, c.min, c.median, c.max, goal, r.median <= goal ? "met" : "MISSED");
    }
    return mismatches == 0 ? 0 : 1;
}

// One side of the comparison alone, for a profiler: `passes` passes over the
// poses, all in profilePasses(), so that a callgrind run can count just them
// (--toggle-collect='*profilePasses*'; the instructions per pose are its
// inclusive count over passes x poses).
[[gnu::noinline]] std::size_t profilePasses(const std::string& side, int passes, const ManyPoses& poses,
                                            const ClosedFormPeer& peer)
{
    const Setup& s = sixAxis();
    Eigen::VectorXd out(6);
    const Eigen::VectorXd none;
    std::array<std::array<double, 6>, 8> peerOut{};
    std::array<bool, 8> valid{};
    std::size_t solved = 0;
    const bool peerSide = side == "peer";
    for (int pass = 0; pass < passes; ++pass) {
        for (const Eigen::Isometry3d& target : poses.targets) {
            if (peerSide) {
                solved += static_cast<std::size_t>(peer.solve(target, peerOut, valid));
            } else {
                for (unsigned c = 0; c < 8; ++c)
                    solved += s.solver->solve(target, out, c, none) ? 1 : 0;
            }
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
    const ClosedFormPeer peer(rm::SingularityThresholds::sixDofDefault());
    rm::Profiler::instance().setRecording(side == "recording");
    const auto start = std::chrono::steady_clock::now();
    const std::size_t solved = profilePasses(side, passes, poses, peer);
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
        std::printf("\nSix-axis solver against its closed-form peer, time per pose of 1000 poses:\n");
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
