#pragma once

#include <Eigen/Core>

#include <functional>
#include <optional>

namespace rm {

class JointGroup;
class Link;
class State;

// Robot states between two states of one robot, and measures of the motion
// between them. The out state must be an existing state of the same robot; it
// is overwritten in place. t gives the start state at 0 and the end state at 1
// and is not clamped.
//
// The Cartesian interpolations solve the interpolated end-effector pose back
// into joint values with the group's solver, taking the solution nearest to the
// joint-space interpolation. They return false, most paths with one line on
// the standard error stream, when that is impossible; the out state then holds
// the joint-space interpolation wherever it had already been written.

// Every active joint by its own interpolation (continuous joints the short way
// round); inactive joints keep the start values. The disabled links become those
// disabled in both states.
void jointInterpolation(State& out, const State& start, const State& end, double t);

// The end effector (null: the solver's tip link) on the straight line between
// its start and end poses, relative to `reference` when given (which then stands
// where joint interpolation puts it), else in the world frame. Start and end
// must be on the same solver configuration.
bool linearInterpolation(State& out, const State& start, const State& end, double t, const JointGroup* group,
                         const Link* endEffector, const Link* reference);

// The end effector on the shorter arc about `centre` (in the reference link's
// frame when given, else in the world frame), at the start point's radius, its
// orientation slerped from start to end. The disabled links become the end
// state's.
bool circularInterpolation(State& out, const State& start, const State& end, const Eigen::Vector3d& centre, double t,
                           const JointGroup* group, const Link* endEffector, const Link* reference);

// Shortest time for the move in which no joint exceeds its maximum velocity:
// the largest distance / maximum velocity over all joints.
double minimumDuration(const State& a, const State& b);

// Shortest time for a move along a path in which no joint exceeds its maximum
// velocity anywhere on the way: the largest joint speed over maximum velocity
// along the path when it is run in one second. `path` writes the state at a
// path fraction in [0, 1] into its first argument (a copy of `start`) and returns
// false when it cannot. The path is sampled evenly, then halved where the
// joints move fastest until the peak speed no longer grows. Empty when the path
// fails at any sample or jumps (the joint values change by a finite step in an
// ever shorter piece of the path).
std::optional<double> pathMinimumDuration(const State& start, const std::function<bool(State&, double)>& path);

// Largest distance between a link's world positions in the two states.
double maxLinkDisplacement(const State& a, const State& b);

// Length of the path of the link's origin while the whole position vector moves
// linearly from start to end, refined by halving until each piece's midpoint
// lies within `tolerance` of its chord. Refinement stops at a fixed depth, so a
// tolerance <= 0 or NaN positions still end. 0 for a null link.
double linkPathLength(const State& start, const State& end, const Link* link, double tolerance);

} // namespace rm
