/*
 * Measures and reshapes a path given as a list of targets joined by straight segments. The
 * functions build on each other: segment lengths and travel directions give weld frames, frames
 * give interpolated targets, and those supply the new ends when a path is trimmed or split. No
 * state is kept between calls, and only reverseTargets() changes the caller's list. Distances
 * below 0.001 count as coincident where a direction or a neighbour is chosen.
 */
#include "weldpath/weld_target.h"

#include "log/log.h"

#include "rm/util/pose.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace tamsor {

namespace {

// Normalised, or unchanged when it has no length: degenerate input stays finite.
Eigen::Vector3d unit(const Eigen::Vector3d& v)
{
    const double norm = v.norm();
    return norm > 0.0 ? Eigen::Vector3d(v / norm) : v;
}

double segmentLength(const WeldTargets& targets, std::size_t k)
{
    // Segment k ends at target k, so k starts at 1.
    return (targets[k].position - targets[k - 1].position).norm();
}

bool nearlyEqual(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    // isApprox() is relative to the smaller of the two lengths: vectors about 1000 long may differ
    // by 1e-9, while a zero vector matches only another zero vector.
    return a.isApprox(b, 1e-12);
}

Eigen::Isometry3d frameFromColumns(const Eigen::Vector3d& origin, const Eigen::Vector3d& x, const Eigen::Vector3d& y,
                                   const Eigen::Vector3d& z)
{
    Eigen::Isometry3d frame = Eigen::Isometry3d::Identity();
    frame.linear().col(0) = x;
    frame.linear().col(1) = y;
    frame.linear().col(2) = z;
    frame.translation() = origin;
    return frame;
}

// Cumulative distance of every target from the first.
std::vector<double> cumulativeDistances(const WeldTargets& targets)
{
    // Adds the same segments in the same order as pathLength(), so the last entry agrees with it
    // and trimTargets() keeps the last target when the end is not trimmed.
    std::vector<double> distances(targets.size(), 0.0);
    for (std::size_t k = 1; k < targets.size(); ++k)
        distances[k] = distances[k - 1] + segmentLength(targets, k);
    return distances;
}

} // namespace

void WeldTarget::setDirection(const Eigen::Vector3d& value)
{
    direction = unit(value);
}

bool WeldTarget::operator==(const WeldTarget& other) const
{
    // The angle is compared absolutely. Two unknown angles of -1 are equal, but a NaN angle makes
    // a target unequal even to itself.
    return nearlyEqual(position, other.position) && nearlyEqual(direction, other.direction)
           && std::abs(angle - other.angle) < 1e-12 && tag == other.tag;
}

double pathLength(const WeldTargets& targets)
{
    double length = 0.0;
    for (std::size_t k = 1; k < targets.size(); ++k)
        length += segmentLength(targets, k);
    return length;
}

double pathLengthBetween(const WeldTargets& targets, std::size_t first, std::size_t last)
{
    double length = 0.0;
    for (std::size_t k = first + 1; k <= last && k < targets.size(); ++k)
        length += segmentLength(targets, k);
    return length;
}

std::size_t targetIndexAt(const WeldTargets& targets, double fraction, double length)
{
    // Comes first so that size() - 1 below cannot wrap on an empty list; the 0 returned for one is
    // not a valid index.
    if (targets.empty() || fraction <= 0.0)
        return 0;
    if (fraction >= 1.0)
        return targets.size() - 1;
    if (length <= 0.0)
        length = pathLength(targets);
    const double distance = fraction * length;
    double start = 0.0;
    for (std::size_t k = 1; k < targets.size(); ++k) {
        const double segment = segmentLength(targets, k);
        if (segment <= 0.0)
            continue; // a repeated target decides nothing
        // Position within segment k, from 0 at its start to 1 at its end; the midpoint goes to the
        // later target. For targets at 0, 10 and 30, fraction 0.4 means distance 12: the first
        // share is 1.2, so the walk goes on, and the second is 0.1, giving index 1. Fraction 0.7
        // means 21, share 0.55 and index 2.
        const double share = (distance - start) / segment;
        if (share < 0.5)
            return k - 1;
        if (share < 1.0)
            return k;
        start += segment;
    }
    return targets.size() - 1;
}

double meanJointAngle(const WeldTargets& targets)
{
    double weighted = 0.0;
    double total = 0.0;
    for (std::size_t k = 1; k < targets.size(); ++k) {
        const double segment = segmentLength(targets, k);
        // Each segment counts with the angle at its start, so the last target's angle has no
        // effect. Angles 2.0 and 3.0 over segments of 10 and 30 give (20 + 90) / 40 = 2.75.
        weighted += targets[k - 1].angle * segment;
        total += segment;
    }
    // Unknown angles of -1 are averaged in like real ones; if all are unknown, the clamp lifts the
    // result to pi/2.
    return std::clamp(weighted / total, std::numbers::pi / 2.0, std::numbers::pi);
}

double meanJointAngle(const WeldTargets& targets, double)
{
    return meanJointAngle(targets);
}

Eigen::Vector3d targetDirection(const WeldTargets& targets, std::size_t index)
{
    if (targets.size() < 2)
        return Eigen::Vector3d::Zero();
    std::size_t i = std::min(index, targets.size() - 1);
    // No segment starts at the last target, so it takes the direction of the one leading into it.
    if (i == targets.size() - 1)
        --i;
    // A following segment too short to give a reliable direction is replaced by the one before.
    // For targets at 0, 10, 10 and 20, index 1 uses the step from 0 to 10. It steps back only
    // once, and the first target has nothing to step back to.
    if (i > 0 && segmentLength(targets, i + 1) < 0.001)
        --i;
    return unit(targets[i + 1].position - targets[i].position);
}

std::optional<std::size_t> nextDistinctTarget(const WeldTargets& targets, std::size_t index)
{
    for (std::size_t i = index + 1; i < targets.size(); ++i) {
        // Measured from the starting target, not from the previous candidate, so small steps add
        // up: from 0, a target at 0.0006 is passed over and one at 0.0012 is returned.
        if ((targets[i].position - targets[index].position).norm() >= 0.001)
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> previousDistinctTarget(const WeldTargets& targets, std::size_t index)
{
    for (std::size_t i = std::min(index, targets.size()); i-- > 0;) {
        if ((targets[i].position - targets[index].position).norm() >= 0.001)
            return i;
    }
    return std::nullopt;
}

Eigen::Isometry3d frameFromAxes(const Eigen::Vector3d& origin, const Eigen::Vector3d& travel,
                                const Eigen::Vector3d& wire)
{
    const Eigen::Vector3d z = unit(wire);
    // y is normalised because travel and wire need not be perpendicular; x is then rebuilt from y
    // and z and may deviate from travel. A zero travel leaves x and y zero, so the matrix is no
    // rotation but stays finite.
    const Eigen::Vector3d y = unit(z.cross(unit(travel)));
    const Eigen::Vector3d x = unit(y.cross(z));
    return frameFromColumns(origin, x, y, z);
}

Eigen::Isometry3d targetFrame(const WeldTargets& targets, std::size_t index)
{
    if (targets.size() < 2) {
        TAMSOR_LOG(error) << "Invalid weld with insufficient targets, returning identity transform.";
        Eigen::Isometry3d frame = Eigen::Isometry3d::Identity();
        if (index < targets.size())
            frame.translation() = targets[index].position;
        return frame;
    }
    const std::size_t last = targets.size() - 1;
    const std::size_t i = std::min(index, last);
    const Eigen::Vector3d& origin = targets[i].position;
    Eigen::Vector3d x = targetDirection(targets, i);
    // A wire direction belongs to the segment starting at its target, so the last target borrows
    // the one before.
    const Eigen::Vector3d wire = i == last ? targets[i - 1].direction : targets[i].direction;
    Eigen::Vector3d z = unit(wire);
    Eigen::Vector3d y = unit(z.cross(x));
    // Already perpendicular within about 0.06 degrees, so the wire direction can stay as it is.
    if (std::abs(x.dot(z)) < 0.001)
        return frameFromColumns(origin, x, y, z);

    // Two neighbours within reach give the local plane of the path.
    std::vector<Eigen::Vector3d> neighbours;
    // Nearest targets come first, then those two away, which lets the ends of the path and targets
    // with a coincident neighbour still find a pair.
    for (const long offset : {1L, -1L, 2L, -2L}) {
        const long j = static_cast<long>(i) + offset;
        if (j < 0 || j > static_cast<long>(last))
            continue;
        const Eigen::Vector3d& candidate = targets[static_cast<std::size_t>(j)].position;
        const double distance = (candidate - origin).norm();
        if (distance < 0.001 || distance > 5.0)
            continue;
        // The second neighbour must differ from the first, or no line between them would exist to
        // span the plane.
        if (!neighbours.empty() && (candidate - neighbours.front()).norm() < 0.001)
            continue;
        neighbours.push_back(candidate);
        if (neighbours.size() == 2)
            break;
    }
    if (neighbours.size() == 2) {
        const Eigen::Vector3d in = unit(origin - neighbours[0]);
        const Eigen::Vector3d along = unit(neighbours[1] - neighbours[0]);
        // Three points almost in line, within about 0.8 degrees, define no usable plane.
        if (std::abs(in.dot(along)) < 0.9999) {
            const Eigen::Vector3d normal = unit(in.cross(along));
            // Axes of the local plane: travel, the in-plane direction across it, and the plane's
            // normal.
            Eigen::Matrix3d local;
            local.col(0) = x;
            local.col(1) = unit(normal.cross(x));
            local.col(2) = unit(x.cross(local.col(1)));
            const Eigen::Vector3d d = local.transpose() * wire;
            // Turning by theta about the normal removes the wire's component along travel and
            // leaves its component along the normal unchanged.
            double theta = std::atan2(d.x(), d.y());
            // The plain turn would always end on the positive y side. For d = (0.6, -0.8, 0),
            // theta is about 2.5 and would give (0, 1, 0); the extra half turn gives (0, -1, 0),
            // the side the wire was on.
            if (std::abs(theta) > std::numbers::pi / 2.0)
                theta += std::numbers::pi;
            z = local * (Eigen::AngleAxisd(theta, Eigen::Vector3d::UnitZ()) * d);
            y = unit(z.cross(x));
            return frameFromColumns(origin, x, y, z);
        }
    }
    if (std::abs(x.dot(z)) > 0.999) {
        TAMSOR_LOG(warning) << "Weld direction is colinear with wire direction in target " << std::to_string(i)
                            << ", result will be invalid";
    }
    // Without a local plane, as on a straight path, the roles swap: the wire direction is kept and
    // x gives way to become perpendicular to it.
    y = unit(z.cross(x));
    x = unit(y.cross(z));
    return frameFromColumns(origin, x, y, z);
}

Eigen::Isometry3d pathFrameAt(const WeldTargets& targets, double fraction, double length)
{
    if (targets.empty())
        return Eigen::Isometry3d::Identity();
    if (length < 0.0)
        length = pathLength(targets);
    fraction = std::clamp(fraction, 0.0, 1.0);
    if (targets.size() < 2 || fraction == 0.0)
        return targetFrame(targets, 0);
    if (fraction != 1.0) {
        const double distance = fraction * length;
        double start = 0.0;
        for (std::size_t k = 1; k < targets.size(); ++k) {
            const double segment = segmentLength(targets, k);
            // For targets at 0, 10 and 30, fraction 0.5 means distance 15, which lies in the
            // second segment at t = 0.25. A distance exactly on a target is resolved by the
            // segment ending there.
            if (distance <= start + segment) {
                const double t = segment > 0.0 ? std::clamp((distance - start) / segment, 0.0, 1.0) : 0.0;
                return rm::interpolatePose(targetFrame(targets, k - 1), targetFrame(targets, k), t, true);
            }
            start += segment;
        }
    }
    return targetFrame(targets, targets.size() - 1);
}

WeldTarget interpolateTarget(const WeldTargets& targets, double fraction, double length, double angle)
{
    const Eigen::Isometry3d frame = pathFrameAt(targets, fraction, length);
    WeldTarget target;
    target.position = frame.translation();
    // This is the z axis of the weld frame, so it can differ from the directions stored in the
    // neighbouring targets where targetFrame() turned them.
    target.setDirection(frame.linear().col(2));
    target.angle = angle < 0.0 ? meanJointAngle(targets) : angle;
    target.tag = 0;
    return target;
}

void reverseTargets(WeldTargets& targets)
{
    if (targets.size() < 2)
        return;
    std::reverse(targets.begin(), targets.end());
    // Targets A, B, C with directions a, b, c become C, B, A with b, a, a: segment BC keeps b and
    // AB keeps a. Going upwards matters, as each step reads a neighbour that has not been
    // overwritten yet.
    for (std::size_t i = 0; i + 1 < targets.size(); ++i)
        targets[i].setDirection(targets[i + 1].direction);
}

WeldTargets trimTargets(const WeldTargets& targets, double startAmount, double endAmount)
{
    if (startAmount == 0.0 && endAmount == 0.0)
        return targets;
    const double length = pathLength(targets);
    const double from = std::max(startAmount, 0.0);
    const double to = endAmount > 0.0 ? length - endAmount : length;
    // Also covers empty lists and paths without length, even when they are to be extended, so the
    // divisions by length and the front() and back() calls below are valid.
    if (length <= from || to <= 0.0)
        return {};
    WeldTargets result;
    if (startAmount > 0.0) {
        result.push_back(interpolateTarget(targets, from / length));
    } else if (startAmount < 0.0) {
        WeldTarget first = targets.front();
        // Moves a copy of the first target back against travel; the original stays in the list as
        // the second target.
        first.position -= -startAmount * targetDirection(targets, 0);
        result.push_back(first);
    }
    const std::vector<double> distances = cumulativeDistances(targets);
    // For targets at 0, 10 and 20 with amounts 4 and 5, from is 4 and to is 15; only the target at
    // 10 is kept, between new ones at 4 and 15.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (distances[i] >= from && distances[i] <= to)
            result.push_back(targets[i]);
    }
    if (endAmount > 0.0) {
        result.push_back(interpolateTarget(targets, to / length));
    } else if (endAmount < 0.0) {
        WeldTarget last = targets.back();
        last.position += -endAmount * targetDirection(targets, targets.size() - 1);
        result.push_back(last);
    }
    return result;
}

std::vector<WeldTargets> splitTargets(const WeldTargets& targets, const std::vector<double>& fractions)
{
    const double length = pathLength(targets);
    WeldTargets rest = targets;
    double consumed = 0.0;
    std::vector<WeldTargets> pieces;
    for (const double fraction : fractions) {
        // The cut measured from the start of what is left. For targets at 0, 10, 20 and 30 and
        // fractions 1/3 and 1/2, the cuts are at 10 and then at 15 - 10 = 5.
        const double at = fraction * length - consumed;
        const std::vector<double> distances = cumulativeDistances(rest);
        // A cut within 0.001 of a target reuses that target; interpolating a new one beside it
        // would create a segment of almost no length.
        const auto hit = std::find_if(distances.begin(), distances.end(),
                                      [at](double distance) { return std::abs(distance - at) <= 0.001; });
        WeldTargets piece;
        if (hit != distances.end()) {
            const auto j = hit - distances.begin();
            piece.assign(rest.begin(), rest.begin() + j + 1);
            if (piece.size() >= 2)
                piece.back().setDirection(piece[piece.size() - 2].direction);
            rest.erase(rest.begin(), rest.begin() + j);
        } else {
            const double restLength = pathLength(rest);
            piece = trimTargets(rest, 0.0, restLength - at);
            rest = trimTargets(rest, at, 0.0);
        }
        pieces.push_back(std::move(piece));
        consumed += at;
    }
    // What is left after the last cut is a piece too, so n fractions give n + 1 pieces.
    pieces.push_back(std::move(rest));
    return pieces;
}

} // namespace tamsor
