#pragma once

#include "rm/model/state.h"

#include <Eigen/Core>

#include <cstddef>
#include <map>
#include <vector>

namespace rm {

class Joint;
class JointGroup;
class Link;

// How the segment that ends at a waypoint is evaluated. Values other than
// Linear and Circular mean Joint.
struct MotionType
{
    enum : int
    {
        Joint = 0,
        Linear = 1,
        Circular = 2,
    };
};

// One timed robot state of a trajectory, with the way the robot moves into it
// from the previous waypoint. The group and links belong to the robot model,
// which must outlive every trajectory that names them.
struct Waypoint
{
    // A joint waypoint: zero centre, no group or links.
    Waypoint(const State& state, double time);

    State state;
    // Circle centre of a circular waypoint, in the reference link's frame when
    // that is set, else in the world frame; zero otherwise.
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    // Seconds since the start of the trajectory.
    double time = 0.0;
    int motionType = MotionType::Joint;
    // Solver of a Cartesian segment; null when not needed.
    const JointGroup* group = nullptr;
    // Link whose pose a Cartesian segment interpolates; null: the solver's tip link.
    const Link* endEffector = nullptr;
    // Frame of a Cartesian segment; null: the world frame.
    const Link* reference = nullptr;
};

// Speed limits for the limit-timed building operations.
struct MotionLimits
{
    // Per joint, in the joint's unit per second; joints not listed are not
    // limited here (their maximum velocity still is).
    std::map<const Joint*, double> jointSpeeds;
    // End-effector translation speed, length units per second; negative: none.
    double linearSpeed = -1.0;
    // End-effector rotation speed, radians per second; negative: none.
    double angularSpeed = -1.0;
};

// A timed sequence of states of one robot. Every building operation stamps a new
// waypoint at least the time after its predecessor that keeps every joint
// within its maximum velocity all along the segment between them (Cartesian
// segments are timed along their path, not by their ends), so time stamps never
// decrease as long as those of joined trajectories do not. Nothing sorts. Used
// by one thread at a time.
class Trajectory
{
public:
    struct Segment
    {
        double fraction = 0.0;
        std::size_t end = 0;
        std::size_t start = 0;
    };

    // --- timing; each is 0 for an empty trajectory
    double duration() const;
    // Shortest joint move from the waypoint (default: the last) to the state
    // within the joints' maximum velocities.
    double minimumDurationTo(const State& state, const Waypoint* from = nullptr) const;
    // Longest distance / speed over the limited joints, from `from` (default:
    // the last waypoint's state).
    double jointLimitedDuration(const State& state, const MotionLimits& limits, const State* from = nullptr) const;
    // The joint-limited duration, and the end effector's translation and
    // rotation (relative to `reference` when given) over the linear and angular
    // speeds. Without an end-effector link the Cartesian terms count as zero.
    double cartesianLimitedDuration(const State& state, const Link* endEffector, const MotionLimits& limits,
                                    const Link* reference, const State* from = nullptr) const;

    // --- building; a duration is the least gap before the new waypoint
    void addJointWaypoint(const State& state, double duration, const Link* endEffector);
    void addJointWaypoint(const State& state, const MotionLimits& limits, const Link* endEffector);
    void addLinearWaypoint(const State& state, const JointGroup* group, const Link* endEffector, double duration,
                           const Link* reference);
    void addLinearWaypoint(const State& state, const JointGroup* group, const Link* endEffector,
                           const MotionLimits& limits, const Link* reference);
    void addCircularWaypoint(const State& state, const Eigen::Vector3d& centre, const JointGroup* group,
                             const Link* endEffector, double duration, const Link* reference);
    // Inserts a linear waypoint at time 0 and delays every existing one.
    void prependLinearWaypoint(const State& state, const JointGroup* group, const Link* endEffector,
                               const MotionLimits& limits, const Link* reference);
    // Copies of the other trajectory's waypoints, shifted to follow this one's
    // end after at least `duration`.
    void append(const Trajectory& other, double duration);
    void append(const Trajectory& other, const Link* endEffector, const MotionLimits& limits, const Link* reference);

    // --- evaluation
    // The segment containing t: (0, 0, 0) at or before the first waypoint, the
    // last waypoint twice after the end, segment (k - 1, k) with fraction 1 at
    // waypoint k's time.
    Segment segmentAt(double t) const;
    // Overwrites `out` (a state of the trajectory's robot) with the state at t,
    // by the motion type of the segment's later waypoint. False when a Cartesian
    // segment cannot be evaluated, and for an empty trajectory.
    bool stateAt(State& out, double t) const;

    // --- editing
    // Recomputes every time stamp from the segments, the joint limits and the
    // maximum velocities (the end-effector speeds are not used).
    void retime(const MotionLimits& limits);
    // Reverses the waypoints, mirroring the segment durations.
    void reverse();
    // Drops the first waypoint; the second takes its time. No-op when empty.
    void removeFirst();
    // Splits the segment containing t with a waypoint evaluated at t that takes
    // the later waypoint's motion. False, unchanged, for t < 0, t at or past the
    // end, t on a waypoint or a failed evaluation.
    bool insertWaypointAt(double t);
    // Removes the first seconds: the result starts at 0 with the state at the
    // cut (a waypoint lying exactly at the cut is kept as the new first one).
    void trimStart(double seconds);
    // Removes the last seconds: the result ends at the cut (a waypoint lying
    // exactly at the cut is kept as the new last one).
    void trimEnd(double seconds);
    void clear() { waypoints_.clear(); }
    // Resizes every stored state to the robot after a change of the model.
    void updateStates();

    // --- access (indices are not checked)
    std::size_t size() const { return waypoints_.size(); }
    bool empty() const { return waypoints_.empty(); }
    const Waypoint& waypoint(std::size_t i) const { return waypoints_[i]; }
    Waypoint& waypoint(std::size_t i) { return waypoints_[i]; }
    const Waypoint& front() const { return waypoints_.front(); }
    const Waypoint& back() const { return waypoints_.back(); }
    double time(std::size_t i) const { return waypoints_[i].time; }
    int motionType(std::size_t i) const { return waypoints_[i].motionType; }
    const Eigen::Vector3d& centre(std::size_t i) const { return waypoints_[i].centre; }
    const JointGroup* group(std::size_t i) const { return waypoints_[i].group; }
    const Link* endEffector(std::size_t i) const { return waypoints_[i].endEffector; }
    const Link* reference(std::size_t i) const { return waypoints_[i].reference; }
    void setEndEffector(std::size_t i, const Link* link) { waypoints_[i].endEffector = link; }

private:
    void appendWaypoint(const State& state, double duration, int motionType, const Eigen::Vector3d& centre,
                        const JointGroup* group, const Link* endEffector, const Link* reference);
    void appendShifted(const Trajectory& other, double gap);
    // Least time from the last waypoint to `waypoint` along the segment its
    // motion makes; 0 for an empty trajectory.
    double minimumGapBefore(const Waypoint& waypoint) const;

    std::vector<Waypoint> waypoints_;
};

// Path length of the end-effector links along the trajectory: the sum over its
// segments of linkPathLength from one waypoint's state to the next, for the
// later waypoint's end-effector link (segments without one count as zero).
double trajectoryPathLength(const Trajectory& trajectory, double tolerance);

} // namespace rm
