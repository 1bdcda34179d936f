/*
 * Keeps a list of time-stamped robot states, where the motion type, centre, group and links stored
 * on a waypoint describe the segment that leads into it from the previous one. Adding a waypoint
 * stamps it with the last time plus the larger of the requested duration and the shortest time the
 * joints need for that segment. Evaluation finds the two waypoints around a time and interpolates
 * by the later one's motion; inserting and trimming evaluate their cut states the same way. Edits
 * at the front shift the remaining stamps, because the lookup relies on stamps that do not
 * decrease.
 */
#include "rm/motion/trajectory.h"

#include "rm/model/inverse_kinematics.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/motion/interpolation.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace rm {

namespace {

// The state at a fraction of the segment from s to e, by e's motion type.
bool evaluateSegment(State& out, const Waypoint& s, const Waypoint& e, double fraction)
{
    // Only the later waypoint's motion is consulted, so the motion stored on s plays no part here.
    // A value other than Linear or Circular runs as a joint move, which cannot fail.
    switch (e.motionType) {
    case MotionType::Linear:
        return linearInterpolation(out, s.state, e.state, fraction, e.group, e.endEffector, e.reference);
    case MotionType::Circular:
        return circularInterpolation(out, s.state, e.state, e.centre, fraction, e.group, e.endEffector, e.reference);
    default:
        jointInterpolation(out, s.state, e.state, fraction);
        return true;
    }
}

// Shortest segment from s to e within the joints' maximum velocities. Joints
// move in proportion on a joint segment, so its end states decide; on a
// Cartesian segment they do not, and the path is timed along its length. A
// Cartesian segment that cannot be evaluated, or jumps, is timed by its end
// states as a joint segment would be: evaluating it reports the failure. One that
// lacks a group, solver or link fails before the solver runs; it is not
// sampled, so that building a trajectory prints nothing.
double segmentMinimumDuration(const Waypoint& s, const Waypoint& e)
{
    const double ends = minimumDuration(s.state, e.state);
    // Must agree with the default branch of evaluateSegment: whatever is interpolated in joint
    // space there is timed by its end states here.
    if (e.motionType != MotionType::Linear && e.motionType != MotionType::Circular)
        return ends;
    const InverseKinematics* solver = e.group ? e.group->kinematics.get() : nullptr;
    // A null end effector is acceptable as long as the solver has a tip link to stand in for it.
    if (!solver || !(e.endEffector || solver->tipLink()))
        return ends;
    const std::optional<double> path = pathMinimumDuration(
        s.state, [&s, &e](State& out, double fraction) { return evaluateSegment(out, s, e, fraction); });
    // The end states stay a lower bound, so a Cartesian segment is never timed shorter than a
    // joint move between the same states.
    return path ? std::max(*path, ends) : ends;
}

} // namespace

Waypoint::Waypoint(const State& state, double time) : state(state), time(time) {}

// The last time stamp, not the span between first and last: waypoints at 3 and 5 give 5, since the
// wait before the first one counts.
double Trajectory::duration() const
{
    return waypoints_.empty() ? 0.0 : waypoints_.back().time;
}

// Uses the joints' own maximum velocities, with the last waypoint as the start unless `from` is
// given. An empty trajectory gives 0 even when `from` is given.
double Trajectory::minimumDurationTo(const State& state, const Waypoint* from) const
{
    if (waypoints_.empty())
        return 0.0;
    const State& reference = from ? from->state : waypoints_.back().state;
    return minimumDuration(reference, state);
}

// Uses the speeds listed in `limits` rather than the joints' own maxima; a joint that is not
// listed does not count. Joints move at the same time, so the slowest decides: distances 1 and 3
// at speeds 0.5 and 1 need 2 and 3, and the result is 3.
double Trajectory::jointLimitedDuration(const State& state, const MotionLimits& limits, const State* from) const
{
    if (waypoints_.empty())
        return 0.0;
    const State& reference = from ? *from : waypoints_.back().state;
    double result = 0.0;
    for (const auto& [joint, speed] : limits.jointSpeeds) {
        if (!joint)
            continue;
        const double ratio = joint->distance(reference, state) / speed;
        // A ratio that is not a number (0 / 0) leaves the result as it is.
        if (ratio > result)
            result = ratio;
    }
    return result;
}

// The largest of three times: the listed joints', the end effector's translation and its rotation.
// Translation is measured as the straight distance between the two poses, not along an arc.
double Trajectory::cartesianLimitedDuration(const State& state, const Link* endEffector, const MotionLimits& limits,
                                            const Link* reference, const State* from) const
{
    if (waypoints_.empty())
        return 0.0;
    const State& r = from ? *from : waypoints_.back().state;
    double result = jointLimitedDuration(state, limits, &r);
    if (!endEffector)
        return result;

    Eigen::Isometry3d a = r.linkTransform(endEffector);
    Eigen::Isometry3d b = state.linkTransform(endEffector);
    // Each pose is expressed relative to the reference link in its own state, so motion shared by
    // the end effector and the reference cancels out.
    if (reference) {
        a = r.linkTransform(reference).inverse(Eigen::Isometry) * a;
        b = state.linkTransform(reference).inverse(Eigen::Isometry) * b;
    }
    const Eigen::Isometry3d delta = a.inverse(Eigen::Isometry) * b;
    // A negative limit switches this check off. `result` has to be the first argument of std::max:
    // with a zero limit and no movement the ratio is NaN, and std::max then returns its first
    // argument.
    if (limits.linearSpeed >= 0.0)
        result = std::max(result, delta.translation().norm() / limits.linearSpeed);
    if (limits.angularSpeed >= 0.0) {
        const Eigen::Quaterniond q(delta.linear());
        // q and -q are the same rotation, so the absolute value of w picks the shorter way round,
        // between 0 and pi. A turn of 270 degrees has a half angle of 135; with |w| the arctangent
        // gives 45, hence 90 degrees.
        const double angle = 2.0 * std::atan2(q.vec().norm(), std::abs(q.w()));
        result = std::max(result, angle / limits.angularSpeed);
    }
    return result;
}

// The waypoint's motion fields must be filled in before the call, as they select how the segment
// is timed.
double Trajectory::minimumGapBefore(const Waypoint& waypoint) const
{
    return waypoints_.empty() ? 0.0 : segmentMinimumDuration(waypoints_.back(), waypoint);
}

// All the add methods that append end here. `duration` is a request that is raised when the joints
// need longer; for the first waypoint it becomes the time stamp itself, unless negative.
void Trajectory::appendWaypoint(const State& state, double duration, int motionType, const Eigen::Vector3d& centre,
                                const JointGroup* group, const Link* endEffector, const Link* reference)
{
    Waypoint waypoint(state, 0.0);
    waypoint.motionType = motionType;
    waypoint.centre = centre;
    waypoint.group = group;
    waypoint.endEffector = endEffector;
    waypoint.reference = reference;
    // Computed after the motion fields are set, because minimumGapBefore reads them. `this->` is
    // needed since the parameter hides the method of the same name.
    waypoint.time = this->duration() + std::max(minimumGapBefore(waypoint), duration);
    waypoints_.push_back(std::move(waypoint));
}

void Trajectory::addJointWaypoint(const State& state, double duration, const Link* endEffector)
{
    appendWaypoint(state, duration, MotionType::Joint, Eigen::Vector3d::Zero(), nullptr, endEffector, nullptr);
}

void Trajectory::addJointWaypoint(const State& state, const MotionLimits& limits, const Link* endEffector)
{
    // Both the caller's speeds and the joints' own maxima have to hold, so the slower of the two
    // wins. Both are 0 on an empty trajectory, which puts the first waypoint at time 0.
    const double duration = std::max(jointLimitedDuration(state, limits), minimumDurationTo(state));
    addJointWaypoint(state, duration, endEffector);
}

void Trajectory::addLinearWaypoint(const State& state, const JointGroup* group, const Link* endEffector,
                                   double duration, const Link* reference)
{
    appendWaypoint(state, duration, MotionType::Linear, Eigen::Vector3d::Zero(), group, endEffector, reference);
}

void Trajectory::addLinearWaypoint(const State& state, const JointGroup* group, const Link* endEffector,
                                   const MotionLimits& limits, const Link* reference)
{
    // Looks at the end states only; appendWaypoint raises the value further when the joints need
    // longer along the solved straight path.
    const double duration =
        std::max(cartesianLimitedDuration(state, endEffector, limits, reference), minimumDurationTo(state));
    addLinearWaypoint(state, group, endEffector, duration, reference);
}

void Trajectory::addCircularWaypoint(const State& state, const Eigen::Vector3d& centre, const JointGroup* group,
                                     const Link* endEffector, double duration, const Link* reference)
{
    // The centre is read in the frame of `reference` when one is given, otherwise in the world
    // frame.
    appendWaypoint(state, duration, MotionType::Circular, centre, group, endEffector, reference);
}

// The new waypoint starts at time 0 and the others move back by the gap: stamps 0 and 2 with a gap
// of 1.5 become 1.5 and 3.5. Its own linear motion is stored but leads in from nothing while it is
// first.
void Trajectory::prependLinearWaypoint(const State& state, const JointGroup* group, const Link* endEffector,
                                       const MotionLimits& limits, const Link* reference)
{
    Waypoint waypoint(state, 0.0);
    waypoint.motionType = MotionType::Linear;
    waypoint.group = group;
    waypoint.endEffector = endEffector;
    waypoint.reference = reference;
    if (waypoints_.empty()) {
        waypoints_.push_back(std::move(waypoint));
        return;
    }
    // This reference points into the vector, so the gap must be worked out before the insertion,
    // which invalidates it.
    const Waypoint& first = waypoints_.front();
    // The segment into the former first waypoint runs by that waypoint's motion.
    const double gap = std::max(cartesianLimitedDuration(state, endEffector, limits, reference, &first.state),
                                segmentMinimumDuration(waypoint, first));
    for (Waypoint& existing : waypoints_)
        existing.time += gap;
    waypoints_.insert(waypoints_.begin(), std::move(waypoint));
}

void Trajectory::appendShifted(const Trajectory& other, double gap)
{
    // Read once before the loop, as duration() grows with every append. With an end at 5 and a gap
    // of 1, stamps 0 and 2 of `other` become 6 and 8.
    const double base = duration();
    waypoints_.reserve(waypoints_.size() + other.waypoints_.size());
    // Index-based: `other` may be this trajectory, whose storage the appends move.
    const std::size_t count = other.waypoints_.size();
    for (std::size_t i = 0; i < count; ++i) {
        Waypoint copy = other.waypoints_[i];
        copy.time += base + gap;
        waypoints_.push_back(std::move(copy));
    }
}

void Trajectory::append(const Trajectory& other, double duration)
{
    if (other.waypoints_.empty())
        return;
    // The connecting segment runs by the motion of the other trajectory's first waypoint, and
    // `duration` is raised to what that segment needs.
    appendShifted(other, std::max(minimumGapBefore(other.front()), duration));
}

void Trajectory::append(const Trajectory& other, const Link* endEffector, const MotionLimits& limits,
                        const Link* reference)
{
    if (other.waypoints_.empty())
        return;
    const State& first = other.front().state;
    // Both times are complete before appendShifted runs, so `first` is no longer needed once the
    // storage may move, even when a trajectory is appended to itself.
    appendShifted(other, std::max(minimumGapBefore(other.front()),
                                  cartesianLimitedDuration(first, endEffector, limits, reference)));
}

// Finds the first waypoint whose time is at or after t and pairs it with its predecessor. With
// stamps 0, 2 and 5, t = 3 gives waypoints 1 and 2 and the fraction 1/3; t = 2 gives waypoints 0
// and 1 and the fraction 1. At or before the first stamp, or after the last, start and end are the
// same waypoint.
Trajectory::Segment Trajectory::segmentAt(double t) const
{
    const std::size_t n = waypoints_.size();
    std::size_t i = 0;
    // The negated comparison also steps over NaN stamps, and a NaN t runs to the end and so
    // selects the last waypoint.
    while (i < n && !(waypoints_[i].time >= t))
        ++i;
    Segment segment;
    segment.start = i == 0 ? 0 : i - 1;
    segment.end = n == 0 ? 0 : std::min(i, n - 1);
    if (segment.start != segment.end) {
        const double span = waypoints_[segment.end].time - waypoints_[segment.start].time;
        // Positive for ordered finite times; a NaN time stamp must not turn
        // into a NaN fraction.
        segment.fraction = span > 0.0 ? (t - waypoints_[segment.start].time) / span : 1.0;
    }
    return segment;
}

// Returns false for an empty trajectory, leaving `out` untouched, or when a Cartesian segment
// cannot be solved. Times outside the stamps do not fail by themselves.
bool Trajectory::stateAt(State& out, double t) const
{
    if (waypoints_.empty())
        return false;
    const Segment segment = segmentAt(t);
    out.resetExtras();
    return evaluateSegment(out, waypoints_[segment.start], waypoints_[segment.end], segment.fraction);
}

void Trajectory::retime(const MotionLimits& limits)
{
    // The list is emptied and refilled so that both duration helpers measure from the waypoint
    // just put back. The first one meets an empty list and gets time 0; the old stamps are not
    // used.
    std::vector<Waypoint> old = std::move(waypoints_);
    waypoints_.clear();
    waypoints_.reserve(old.size());
    double sum = 0.0;
    for (Waypoint& waypoint : old) {
        sum += std::max(jointLimitedDuration(waypoint.state, limits), minimumGapBefore(waypoint));
        waypoint.time = sum;
        waypoints_.push_back(std::move(waypoint));
    }
}

void Trajectory::reverse()
{
    const std::size_t n = waypoints_.size();
    // gaps[i] is the time between waypoints i - 1 and i, with 0 for the first. Stamps 1, 3 and 7
    // give gaps 0, 2 and 4, reversed 4, 2 and 0, and so the new stamps 0, 4 and 6.
    std::vector<double> gaps(n, 0.0);
    for (std::size_t i = 1; i < n; ++i)
        gaps[i] = waypoints_[i].time - waypoints_[i - 1].time;
    std::reverse(waypoints_.begin(), waypoints_.end());
    std::reverse(gaps.begin(), gaps.end());
    double sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
        waypoints_[j].time = sum;
        sum += gaps[j];
    }
}

void Trajectory::removeFirst()
{
    if (waypoints_.empty())
        return;
    if (waypoints_.size() >= 2) {
        // The second waypoint takes over the first one's stamp and later spacing is kept: 1, 3 and
        // 7 become 1 and 5.
        const double shift = waypoints_[1].time - waypoints_[0].time;
        for (std::size_t i = 1; i < waypoints_.size(); ++i)
            waypoints_[i].time -= shift;
    }
    waypoints_.erase(waypoints_.begin());
}

bool Trajectory::insertWaypointAt(double t)
{
    if (t < 0.0 || t >= duration())
        return false;
    // Written as i + 1 < size so that nothing underflows on an empty list, which a NaN t can
    // reach. A t before the first waypoint, or NaN, matches no interval and returns false.
    for (std::size_t i = 0; i + 1 < waypoints_.size(); ++i) {
        if (waypoints_[i].time == t)
            return false;
        if (waypoints_[i].time < t && t < waypoints_[i + 1].time) {
            // Copying the later waypoint gives both halves the motion of the segment they came
            // from. The trajectory is changed only after the evaluation succeeds.
            Waypoint inserted = waypoints_[i + 1];
            inserted.time = t;
            if (!stateAt(inserted.state, t))
                return false;
            waypoints_.insert(waypoints_.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(inserted));
            return true;
        }
    }
    return false;
}

void Trajectory::trimStart(double seconds)
{
    if (waypoints_.empty())
        return;
    if (seconds >= duration()) {
        clear();
        return;
    }
    // Nothing to remove (also for NaN).
    if (!(seconds > 0.0))
        return;

    const Segment segment = segmentAt(seconds);
    const auto endIt = waypoints_.begin() + static_cast<std::ptrdiff_t>(segment.end);
    if (segment.start != segment.end && waypoints_[segment.end].time != seconds) {
        // The cut falls inside a segment: it is replaced by a waypoint evaluated
        // at the cut, moving as the segment's later waypoint did.
        Waypoint first = waypoints_[segment.end];
        // Evaluated before the erase and the shift, since stateAt needs the old waypoints and
        // stamps. Cutting 3 from stamps 0, 2 and 5 leaves a new waypoint at 0 and the last one at
        // 2.
        stateAt(first.state, seconds);
        first.time = 0.0;
        waypoints_.erase(waypoints_.begin(), endIt);
        for (Waypoint& waypoint : waypoints_)
            waypoint.time -= seconds;
        waypoints_.insert(waypoints_.begin(), std::move(first));
        return;
    }
    // The cut is a waypoint's time, or lies at or before the first waypoint:
    // that waypoint stays and becomes the first, nothing is evaluated.
    waypoints_.erase(waypoints_.begin(), endIt);
    for (Waypoint& waypoint : waypoints_)
        waypoint.time -= seconds;
}

void Trajectory::trimEnd(double seconds)
{
    if (waypoints_.empty())
        return;
    if (seconds >= duration()) {
        clear();
        return;
    }
    if (!(seconds > 0.0))
        return;

    // The cut as a time stamp: trimming 1 from stamps 0, 2 and 5 cuts at 4, so the waypoint at 5
    // is replaced by one evaluated at 4.
    const double cut = duration() - seconds;
    const Segment segment = segmentAt(cut);
    if (segment.start == segment.end) {
        // At or before the first waypoint: the robot rests in its state until
        // then, so the first waypoint alone, stamped no later than the cut,
        // still ends at the cut.
        waypoints_.erase(waypoints_.begin() + 1, waypoints_.end());
        // Stamps 3 and 5 trimmed by 3 cut at 2, so the remaining waypoint moves from 3 to 2.
        waypoints_.front().time = std::min(waypoints_.front().time, cut);
        return;
    }
    const auto endIt = waypoints_.begin() + static_cast<std::ptrdiff_t>(segment.end);
    if (waypoints_[segment.end].time == cut) {
        waypoints_.erase(endIt + 1, waypoints_.end());
        return;
    }
    Waypoint last = waypoints_[segment.end];
    // Must come before the erase, because the segment's later waypoint is still needed for the
    // interpolation.
    stateAt(last.state, cut);
    last.time = cut;
    waypoints_.erase(endIt, waypoints_.end());
    waypoints_.push_back(std::move(last));
}

void Trajectory::updateStates()
{
    for (Waypoint& waypoint : waypoints_)
        waypoint.state.update();
}

double trajectoryPathLength(const Trajectory& trajectory, double tolerance)
{
    double sum = 0.0;
    // Each pair is measured with the positions moving linearly, whatever the segment's motion
    // type, and for the link that belongs to the later waypoint. Fewer than two waypoints give 0,
    // and a null link adds 0.
    for (std::size_t i = 1; i < trajectory.size(); ++i)
        sum += linkPathLength(trajectory.waypoint(i - 1).state, trajectory.waypoint(i).state, trajectory.endEffector(i),
                              tolerance);
    return sum;
}

} // namespace rm
