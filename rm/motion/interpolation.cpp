#include "rm/motion/interpolation.h"

#include "rm/model/inverse_kinematics.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/util/message_sink.h"
#include "rm/util/pose.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <deque>
#include <iterator>
#include <limits>
#include <queue>
#include <set>
#include <vector>

namespace rm {

namespace {

// Halving depth at which path-length refinement stops. 2^12 chords measure a
// segment's path to a relative error far below any sensible tolerance; the cap
// is what ends the refinement for a tolerance <= 0.
constexpr int pathLengthMaxDepth = 12;

// Path timing: even samples first, then halving where the joints may move
// fastest. Refinement ends once no interval can raise the peak speed by more
// than the tolerance, at 2^-12 of the first interval width (finer than any
// sampling a segment is checked or played back with) or at the sample cap,
// which bounds the cost of a path running through a singularity.
constexpr int pathTimingIntervals = 16;
constexpr int pathTimingMaxDepth = 12;
constexpr double pathTimingTolerance = 1e-3;
constexpr std::size_t pathTimingMaxSamples = 1024;
// Halving an interval around a jump of the joint values doubles its rate each
// time; around a finite speed, however sharp its peak, the rate levels off.
constexpr double pathTimingJumpGrowth = 1.9;

// True when the joint's variables lie inside both position vectors (states of
// one robot always pass; a state not yet resized after a model change may not).
bool segmentInside(const Joint* joint, const Eigen::VectorXd& a, const Eigen::VectorXd& b)
{
    const auto first = joint->firstVariableIndex;
    const auto n = static_cast<Eigen::Index>(joint->variableCount());
    return first >= 0 && first + n <= a.size() && first + n <= b.size();
}

std::set<const Link*> intersection(const std::set<const Link*>& a, const std::set<const Link*>& b)
{
    std::set<const Link*> result;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()), a.key_comp());
    return result;
}

// Pose of `link` in the start or end state, relative to `reference` when given.
Eigen::Isometry3d relativePose(const State& state, const Link* link, const Link* reference)
{
    if (!reference)
        return state.linkTransform(link);
    return state.linkTransform(reference).inverse(Eigen::Isometry) * state.linkTransform(link);
}

// Solves the end-effector target into the group's joints, seeded with the
// linear blend of the start and end group positions, and writes the solution.
bool solveInto(State& out, const State& start, const State& end, double t, const JointGroup* group,
               const InverseKinematics& solver, const Link* endEffector, const Eigen::Isometry3d& target)
{
    const Eigen::Isometry3d tipTarget = out.kinematicsTarget(group, endEffector, target);
    const Eigen::VectorXd a = start.groupPositions(group);
    const Eigen::VectorXd b = end.groupPositions(group);
    const Eigen::VectorXd seed = a + t * (b - a);
    Eigen::VectorXd solution = Eigen::VectorXd::Zero(static_cast<Eigen::Index>(group->variableCount));
    if (!solver.nearestSolution(tipTarget, solution, seed))
        return false;
    out.setGroupPositions(group, solution);
    return true;
}

} // namespace

void jointInterpolation(State& out, const State& start, const State& end, double t)
{
    const World* robot = start.robot;
    if (!robot)
        return;
    Eigen::VectorXd q = start.positions;
    for (const auto& joint : robot->joints) {
        if (!joint->isActive() || !segmentInside(joint.get(), start.positions, end.positions))
            continue;
        const auto first = joint->firstVariableIndex;
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        const auto from = start.positions.segment(first, n);
        const auto to = end.positions.segment(first, n);
        // Equal values stay bit for bit: a continuous joint's interpolation would
        // normalise them.
        if (from == to)
            continue;
        joint->interpolate(from, to, t, q.segment(first, n));
    }
    // Taken before writing: `out` may be `start` or `end` itself.
    std::set<const Link*> disabled = intersection(start.disabledLinks, end.disabledLinks);
    // An out state of no robot (default-constructed) would have nothing to
    // compute its poses with: it takes the start state's robot and shape.
    if (out.robot != robot)
        out = start;
    out.setPositions(q);
    out.disabledLinks = std::move(disabled);
}

bool linearInterpolation(State& out, const State& start, const State& end, double t, const JointGroup* group,
                         const Link* endEffector, const Link* reference)
{
    if (!group) {
        rm::warning() << "No robot given for linear interpolation";
        return false;
    }
    const InverseKinematics* solver = group->kinematics.get();
    if (!solver) {
        rm::warning() << "No IK solver for linear interpolation";
        return false;
    }
    // A straight line between two branches of the solver would have to flip
    // branch somewhere along it.
    if (solver->configuration(start) != solver->configuration(end))
        return false;
    if (&out == &start || &out == &end) {
        const State startCopy = start;
        const State endCopy = end;
        return linearInterpolation(out, startCopy, endCopy, t, group, endEffector, reference);
    }

    jointInterpolation(out, start, end, t);
    const Link* ee = endEffector ? endEffector : solver->tipLink();
    if (!ee) {
        rm::warning() << "No end-effector link for linear interpolation";
        return false;
    }

    const Eigen::Isometry3d rel0 = relativePose(start, ee, reference);
    const Eigen::Isometry3d rel1 = relativePose(end, ee, reference);
    Eigen::Isometry3d target = interpolatePose(rel0, rel1, t, false);
    if (reference)
        target = out.linkTransform(reference) * target;
    return solveInto(out, start, end, t, group, *solver, ee, target);
}

bool circularInterpolation(State& out, const State& start, const State& end, const Eigen::Vector3d& centre, double t,
                           const JointGroup* group, const Link* endEffector, const Link* reference)
{
    // `out` is written first, so it must not be one of the inputs.
    if (&out == &start || &out == &end) {
        const State startCopy = start;
        const State endCopy = end;
        return circularInterpolation(out, startCopy, endCopy, centre, t, group, endEffector, reference);
    }
    jointInterpolation(out, start, end, t);
    if (!group) {
        rm::warning() << "No robot given for circular interpolation";
        return false;
    }
    out.disabledLinks = end.disabledLinks;
    const InverseKinematics* solver = group->kinematics.get();
    if (!solver) {
        rm::warning() << "No IK solver for circular interpolation";
        return false;
    }
    const Link* ee = endEffector ? endEffector : solver->tipLink();
    if (!ee) {
        rm::warning() << "No end-effector link for circular interpolation";
        return false;
    }

    const Eigen::Isometry3d pose0 = relativePose(start, ee, reference);
    const Eigen::Isometry3d pose1 = relativePose(end, ee, reference);
    const Eigen::Vector3d p0 = pose0.translation();
    const Eigen::Vector3d p1 = pose1.translation();
    const Eigen::Quaterniond q0(pose0.linear());
    const Eigen::Quaterniond q1(pose1.linear());

    const auto direction = [&centre](const Eigen::Vector3d& p) -> Eigen::Vector3d {
        const Eigen::Vector3d v = p - centre;
        const double length = v.norm();
        return length == 0.0 ? Eigen::Vector3d::Zero() : Eigen::Vector3d(v / length);
    };
    const Eigen::Vector3d u0 = direction(p0);
    const Eigen::Vector3d u1 = direction(p1);
    // The radius is the start point's: an end point at another distance only
    // gives the direction in which the arc ends.
    const double radius = (p0 - centre).norm();
    const Eigen::Quaterniond arc = Eigen::Quaterniond::FromTwoVectors(u0, u1);
    const Eigen::Quaterniond along = Eigen::Quaterniond::Identity().slerp(t, arc);

    Eigen::Isometry3d target = Eigen::Isometry3d::Identity();
    target.linear() = q0.slerp(t, q1).toRotationMatrix();
    target.translation() = centre + radius * (along * u0);
    if (reference)
        target = out.linkTransform(reference) * target;
    return solveInto(out, start, end, t, group, *solver, ee, target);
}

double minimumDuration(const State& a, const State& b)
{
    const World* robot = b.robot;
    if (!robot)
        return 0.0;
    double duration = 0.0;
    for (const auto& joint : robot->joints) {
        if (!segmentInside(joint.get(), a.positions, b.positions))
            continue;
        const auto first = joint->firstVariableIndex;
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        const double d = joint->distance(b.positions.segment(first, n), a.positions.segment(first, n));
        double speed = 0.0;
        if (duration != 0.0)
            speed = d / duration;
        else if (d > 0.0)
            speed = std::numeric_limits<double>::infinity();
        if (speed > joint->maxVelocity)
            duration = d / joint->maxVelocity;
    }
    return duration;
}

namespace {

// Largest joint distance over maximum velocity between two position vectors
// that lie `width` apart on a path run in one second.
double jointRate(const World& robot, const Eigen::VectorXd& a, const Eigen::VectorXd& b, double width)
{
    double result = 0.0;
    for (const auto& joint : robot.joints) {
        if (!segmentInside(joint.get(), a, b))
            continue;
        const auto first = joint->firstVariableIndex;
        const auto n = static_cast<Eigen::Index>(joint->variableCount());
        const double d = joint->distance(b.segment(first, n), a.segment(first, n));
        // A joint that does not move needs nothing, even at zero maximum velocity.
        if (d > 0.0)
            result = std::max(result, d / (width * joint->maxVelocity));
    }
    return result;
}

} // namespace

std::optional<double> pathMinimumDuration(const State& start, const std::function<bool(State&, double)>& path)
{
    const World* robot = start.robot;
    if (!robot)
        return 0.0;

    std::vector<Eigen::VectorXd> samples;
    State probe = start;
    const auto sample = [&](double s) -> bool {
        if (!path(probe, s))
            return false;
        samples.push_back(probe.positions);
        return true;
    };

    struct Interval
    {
        double a;
        double b;
        std::size_t first;
        std::size_t second;
        int depth;
        double rate;
        double parentRate;
        // Estimate of the highest speed inside, from how the rate varies nearby.
        double bound;
        bool operator<(const Interval& other) const { return bound < other.bound; }
    };
    const auto rateOf = [&](std::size_t i, std::size_t j, double width) {
        return jointRate(*robot, samples[i], samples[j], width);
    };

    constexpr double width = 1.0 / pathTimingIntervals;
    for (int i = 0; i <= pathTimingIntervals; ++i)
        if (!sample(i * width))
            return std::nullopt;
    std::vector<double> rates(pathTimingIntervals);
    for (std::size_t i = 0; i < rates.size(); ++i)
        rates[i] = rateOf(i, i + 1, width);

    double peak = *std::max_element(rates.begin(), rates.end());
    // A joint that moves at zero maximum velocity: no time is enough.
    if (!std::isfinite(peak))
        return peak;
    std::priority_queue<Interval> queue;
    for (std::size_t i = 0; i < rates.size(); ++i) {
        double change = 0.0;
        if (i > 0)
            change = std::abs(rates[i] - rates[i - 1]);
        if (i + 1 < rates.size())
            change = std::max(change, std::abs(rates[i] - rates[i + 1]));
        queue.push({static_cast<double>(i) * width, static_cast<double>(i + 1) * width, i, i + 1, 0, rates[i], 0.0,
                    rates[i] + change});
    }

    while (!queue.empty() && samples.size() < pathTimingMaxSamples) {
        const Interval top = queue.top();
        if (top.bound <= peak * (1.0 + pathTimingTolerance))
            break;
        queue.pop();
        if (top.depth >= pathTimingMaxDepth) {
            // The path jumps (the solver changed branch or turn): no duration
            // keeps that within any speed, so it counts as a failed path.
            if (top.rate >= pathTimingJumpGrowth * top.parentRate)
                return std::nullopt;
            continue;
        }
        const double m = 0.5 * (top.a + top.b);
        if (!sample(m))
            return std::nullopt;
        const std::size_t middle = samples.size() - 1;
        const double half = 0.5 * (top.b - top.a);
        const double left = rateOf(top.first, middle, half);
        const double right = rateOf(middle, top.second, half);
        peak = std::max({peak, left, right});
        if (!std::isfinite(peak))
            return peak;
        // Rates that still change between the halves, or from the whole, may
        // hide a higher speed inside either half.
        const double change = std::max(std::abs(left - right), std::max(left, right) - top.rate);
        queue.push({top.a, m, top.first, middle, top.depth + 1, left, top.rate, left + change});
        queue.push({m, top.b, middle, top.second, top.depth + 1, right, top.rate, right + change});
    }
    return peak;
}

double maxLinkDisplacement(const State& a, const State& b)
{
    if (!a.robot)
        return 0.0;
    double result = 0.0;
    for (const auto& link : a.robot->links) {
        const double d = (a.linkTransform(link.get()).translation() - b.linkTransform(link.get()).translation()).norm();
        result = std::max(result, d);
    }
    return result;
}

double linkPathLength(const State& start, const State& end, const Link* link, double tolerance)
{
    if (!link || !start.robot)
        return 0.0;

    // Positions missing from the end state (one not yet resized) stay at the
    // start values instead of reading past the vector.
    const Eigen::VectorXd& q0 = start.positions;
    Eigen::VectorXd delta = Eigen::VectorXd::Zero(q0.size());
    const Eigen::Index common = std::min(q0.size(), end.positions.size());
    delta.head(common) = end.positions.head(common) - q0.head(common);

    State probe = start;
    const auto positionAt = [&](double s) -> Eigen::Vector3d {
        probe.setPositions(q0 + s * delta);
        return probe.linkTransform(link).translation();
    };

    // Each piece carries its end positions, so every parameter is evaluated once.
    struct Piece
    {
        double a;
        double b;
        Eigen::Vector3d pa;
        Eigen::Vector3d pb;
        int depth;
    };
    std::deque<Piece> queue;
    queue.push_back({0.0, 1.0, positionAt(0.0), positionAt(1.0), 0});
    double sum = 0.0;
    while (!queue.empty()) {
        const Piece piece = queue.front();
        queue.pop_front();
        const double m = (piece.a + piece.b) * 0.5;
        const Eigen::Vector3d pm = positionAt(m);
        const double deviation = (pm - (piece.pa + piece.pb) * 0.5).norm();
        if (deviation > tolerance && piece.depth < pathLengthMaxDepth) {
            queue.push_back({piece.a, m, piece.pa, pm, piece.depth + 1});
            queue.push_back({m, piece.b, pm, piece.pb, piece.depth + 1});
        } else {
            sum += (piece.pa - piece.pb).norm();
        }
    }
    return sum;
}

} // namespace rm
