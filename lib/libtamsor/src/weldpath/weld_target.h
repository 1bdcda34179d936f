#pragma once

// Weld targets and the path they make: lengths, travel directions, weld frames
// and the list operations that reverse, trim, extend and split a path.
//
// Lengths are in the unit of the positions and angles in radians. The walks
// along a path divide by segment lengths: callers that need well-defined
// answers keep consecutive targets apart (at least 0.001). Coincident targets
// never crash and never put NaN into a position, but frames built on them are
// degenerate.

#include <Eigen/Geometry>

#include <optional>
#include <vector>

namespace tamsor {

// A point on the seam with the direction in which the wire points into the
// joint there. The wire direction belongs to the segment that starts at the
// target.
struct WeldTarget
{
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Vector3d direction = Eigen::Vector3d::UnitX();
    // Opening angle of the joint; negative when not known.
    double angle = -1.0;
    // Carried for the producers of targets; interpolated targets get 0.
    int tag = 0;

    // Stores the direction normalised; a zero vector is kept as it is.
    void setDirection(const Eigen::Vector3d& value);

    bool operator==(const WeldTarget& other) const;
};

using WeldTargets = std::vector<WeldTarget>;

double pathLength(const WeldTargets& targets);
// Length of segments first + 1 to last (first <= last < count).
double pathLengthBetween(const WeldTargets& targets, std::size_t first, std::size_t last);
// The target nearest to the fraction; `length` <= 0 is computed.
std::size_t targetIndexAt(const WeldTargets& targets, double fraction, double length = -1.0);
// Length-weighted mean of the segments' start angles, clamped to [pi/2, pi];
// NaN without any length.
double meanJointAngle(const WeldTargets& targets);
double meanJointAngle(const WeldTargets& targets, double ignored);
// Unit travel direction at a target (count >= 2); zero where no segment has a
// length to give one.
Eigen::Vector3d targetDirection(const WeldTargets& targets, std::size_t index);
std::optional<std::size_t> nextDistinctTarget(const WeldTargets& targets, std::size_t index);
std::optional<std::size_t> previousDistinctTarget(const WeldTargets& targets, std::size_t index);

// x along the travel direction, z along the wire direction, y = z x x. Here
// the wire direction stays exact.
Eigen::Isometry3d frameFromAxes(const Eigen::Vector3d& origin, const Eigen::Vector3d& travel,
                                const Eigen::Vector3d& wire);
// The weld frame at a target: the travel direction stays exact and the wire
// direction is turned in the local plane of the path until it is perpendicular.
Eigen::Isometry3d targetFrame(const WeldTargets& targets, std::size_t index);
// `length` < 0 is computed.
Eigen::Isometry3d pathFrameAt(const WeldTargets& targets, double fraction, double length = -1.0);
// `angle` < 0 takes the mean joint angle.
WeldTarget interpolateTarget(const WeldTargets& targets, double fraction, double length = -1.0, double angle = -1.0);

// Reverses in place; every segment keeps its wire direction on its new start.
void reverseTargets(WeldTargets& targets);
// Positive amounts trim an end, negative ones extend it straight on.
WeldTargets trimTargets(const WeldTargets& targets, double startAmount, double endAmount);
// Pieces at ascending fractions of the whole path; neighbours share a target.
std::vector<WeldTargets> splitTargets(const WeldTargets& targets, const std::vector<double>& fractions);

} // namespace tamsor
