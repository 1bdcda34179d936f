/*
 * Geometry and attitude queries on weld paths, built on distances along the path and on frames
 * whose first column is the travel direction. Path division samples the turning rate once per unit
 * of length, taking it from a fitted arc where there is one and from the change of travel
 * direction elsewhere, then scans the samples for corners and curves. The gravity queries first
 * carry target frames into the world through the station's transform in the simulation state.
 * Comparison and proximity work directly on target positions, without the simulation.
 */
#include "seam/weld_path_analysis.h"

#include "simulation/simulation.h"
#include "welding/weld_operation.h"
#include "workcell/workcell.h"

#include "rm/model/state.h"

#include <algorithm>
#include <limits>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>

namespace tamsor {

namespace {

Eigen::Vector2d turnedLeft(const Eigen::Vector2d& v)
{
    return {-v.y(), v.x()};
}

double cross2(const Eigen::Vector2d& a, const Eigen::Vector2d& b)
{
    return a.x() * b.y() - a.y() * b.x();
}

// Radians per unit length around distance d (one sample per unit of length).
double turningRate(const WeldTargets& targets, double d, double length)
{
    // The margin equals the longest walk below, so no frame is read before the start or past the
    // end. The -1 counts as neither straight nor curved in splitFractions.
    if (d < 5.0 || d > length - 5.0)
        return -1.0;
    const double radius = arcRadiusAt(targets, targetIndexAt(targets, d / length, length));
    // On an arc this is about one over the radius: 50 gives 0.02 radians per unit. Both 0 and -1
    // fall through to the measurement from frames.
    if (radius > 0.0)
        return std::atan(1.0 / radius);
    const auto travel = [&](double at) -> Eigen::Vector3d {
        return pathFrameAt(targets, at / length, length).linear().col(0);
    };
    const Eigen::Vector3d t = travel(d);
    // Steps away from d until the travel direction has turned by more than about 2.6 degrees
    // (cosine 0.999), at most 5 units.
    const auto walk = [&](double sign) {
        int steps = 1;
        double dot = 1.0;
        for (; steps <= 5; ++steps) {
            dot = travel(d + sign * steps).dot(t);
            if (dot < 0.999)
                break;
        }
        // A walk that meets no turn leaves the loop with 6, although its last dot was taken at 5.
        steps = std::min(steps, 5);
        return std::make_pair(steps, dot);
    };
    const auto [back, backDot] = walk(-1.0);
    const auto [ahead, aheadDot] = walk(1.0);
    // The side that turns sooner decides, so a nearby bend is not averaged with a straight stretch
    // on the other side.
    const int steps = ahead < back ? ahead : back;
    const double dot = ahead < back ? aheadDot : backDot;
    return std::acos(std::clamp(dot, -1.0, 1.0)) / steps;
}

// Dereferences the station, so callers check it for null first.
Eigen::Isometry3d stationTransform(const WeldOperation& operation, const Simulation& simulation)
{
    return simulation.state().linkTransform(operation.station()->tcp);
}

} // namespace

double arcRadiusAt(const WeldTargets& targets, std::size_t index)
{
    if (index == 0 || index + 2 > targets.size())
        return -1.0;
    const std::optional<std::size_t> before = previousDistinctTarget(targets, index);
    const std::optional<std::size_t> after = nextDistinctTarget(targets, index);
    if (!before || !after)
        return -1.0;
    const Eigen::Vector3d& a = targets[*before].position;
    const Eigen::Vector3d& p = targets[index].position;
    const Eigen::Vector3d& c = targets[*after].position;
    // Legs of similar length are needed for a meaningful fit. The negated test also refuses a NaN
    // ratio.
    const double ratio = (p - a).norm() / (c - p).norm();
    if (!(ratio >= 0.66 && ratio <= 1.5))
        return -1.0;
    const Eigen::Vector3d u = (c - a).normalized();
    const Eigen::Vector3d v = (c - p).normalized();
    // Below about 0.8 degrees between the chords the circle would be ill-conditioned. Closely
    // spaced targets on a large arc end here too: legs of 1 on radius 100 differ by only 0.3
    // degrees.
    if (u.dot(v) > 0.9999)
        return -1.0;

    // The plane of the three points, with A at its origin and u along x.
    const Eigen::Vector3d n = u.cross(v).normalized();
    const Eigen::Vector3d y = n.cross(u);
    const auto local = [&](const Eigen::Vector3d& q) { return Eigen::Vector2d((q - a).dot(u), (q - a).dot(y)); };
    const Eigen::Vector2d pa = local(a);
    const Eigen::Vector2d pp = local(p);
    const Eigen::Vector2d pc = local(c);
    const Eigen::Vector2d m1 = (pa + pp) / 2.0;
    const Eigen::Vector2d m2 = (pp + pc) / 2.0;
    const Eigen::Vector2d d1 = turnedLeft((pp - pa).normalized());
    const Eigen::Vector2d d2 = turnedLeft((pc - pp).normalized());
    // Where the perpendicular bisectors of A-P and P-C meet.
    const double s = cross2(m2 - m1, d2) / cross2(d1, d2);
    // The division is 0/0 when the path returns to A, because A and C then coincide and all local
    // coordinates collapse to zero.
    if (std::isnan(s))
        return 0.0;
    const Eigen::Vector2d centre = m1 + s * d1;

    const Eigen::Vector2d points[] = {pa, m1, pp, m2, pc};
    // Each half leg must run nearly square to the line from the centre. This refuses legs spanning
    // more than about 44 degrees of the circle, so an even right-angled corner, with 90 degrees
    // per leg, gives 0 instead of a small radius.
    for (int k = 0; k + 1 < 5; ++k) {
        const Eigen::Vector2d chord = (points[k + 1] - points[k]).normalized();
        const Eigen::Vector2d toMiddle = ((points[k] + points[k + 1]) / 2.0 - centre).normalized();
        if (std::abs(chord.dot(toMiddle)) > 0.2)
            return 0.0;
    }
    double nearest = std::numeric_limits<double>::max();
    double farthest = -nearest;
    for (const Eigen::Vector2d& q : points) {
        nearest = std::min(nearest, (q - centre).norm());
        farthest = std::max(farthest, (q - centre).norm());
    }
    // The leg midpoints lie inside the circle, so this bounds the sag of the chords. On radius
    // 100, legs of 10 sag 0.125 and pass, while legs of 20 sag 0.5 and give -1.
    return farthest - nearest < 0.3 ? (pp - centre).norm() : -1.0;
}

std::vector<double> splitFractions(const WeldTargets& targets)
{
    if (targets.size() < 2)
        return {};
    const double length = pathLength(targets);
    std::vector<double> samples;
    // The unit spacing makes a sample's index equal its distance along the path; the scans below
    // rely on this.
    for (double d = 0.0; d <= length; d += 1.0)
        samples.push_back(turningRate(targets, d, length));
    const auto sampleAt = [&](double index) {
        const auto k = static_cast<std::size_t>(index);
        return k < samples.size() ? samples[k] : -1.0;
    };

    constexpr double sharp = std::numbers::pi / 4;
    std::vector<double> corners = {0.0};
    for (std::size_t j = 1; j + 1 < targets.size(); ++j) {
        const double g = pathLengthBetween(targets, 0, j) / length;
        const double at = g * length;
        if (at < 5.0 || at > length - 5.0)
            continue;
        // The samples on both sides of the target are tried, since its distance is seldom whole. A
        // 60 degree turn rates 1.05 when met after one step but only 0.52 after two, so the turn
        // must be close to count. Corners within 2 units of the last one are merged into it.
        if ((sampleAt(std::floor(at)) > sharp || sampleAt(std::ceil(at)) > sharp)
            && (g - corners.back()) * length > 2.0)
            corners.push_back(g);
    }
    corners.push_back(1.0);

    std::vector<double> result;
    for (std::size_t k = 1; k < corners.size(); ++k) {
        if (k >= 2)
            result.push_back(corners[k - 1]);
        // Samples within 5 units of a corner can see its turn during their walk and would pass for
        // a curve, so the scan stays inside that margin.
        const auto begin = static_cast<long long>(std::floor(corners[k - 1] * length + 5.0));
        const auto end = std::min(static_cast<long long>(std::ceil(corners[k] * length - 5.0)),
                                  static_cast<long long>(samples.size()));
        bool straightSeen = false;
        long long curveStart = -1; // the sample where the current curve began, or -1
        for (long long h = std::max(begin, 0LL); h < end; ++h) {
            const double sample = samples[static_cast<std::size_t>(h)];
            // The gap between 0.01 and 0.02 keeps noise from toggling the state: on fitted arcs, a
            // radius above 100 reads as straight and one below about 50 starts a curve.
            const bool straight = sample >= 0.0 && sample < 0.01;
            // A curve counts only with straight samples before and after it within the same
            // section; one that runs into a corner or an end adds no split.
            if (!straightSeen) {
                straightSeen = straight;
            } else if (curveStart < 0) {
                if (sample > 0.02)
                    curveStart = h;
            } else if (straight) {
                // A curve starting at sample 40 and ending at 61 splits at 50, which is fraction
                // 0.25 of a path of 200. A target at 51.5 would then pull the split onto itself.
                double t = static_cast<double>((curveStart + h) / 2) / length;
                const std::size_t j = targetIndexAt(targets, t, length);
                const double tj = pathLengthBetween(targets, 0, j) / length;
                if (std::abs(t - tj) * length < 2.0)
                    t = tj;
                result.push_back(t);
                curveStart = -1;
            }
        }
    }
    return result;
}

std::set<int> weldingPositions(const WeldOperation& operation, const Simulation& simulation)
{
    if (operation.station() == nullptr || operation.targets().empty())
        return {};
    const Eigen::Isometry3d station = stationTransform(operation, simulation);
    const double down = std::cos(std::numbers::pi / 8);
    const double slant = std::cos(3 * std::numbers::pi / 8);
    const std::size_t count = operation.targets().size();
    std::map<int, double> totals;
    for (std::size_t i = 0; i < count; ++i) {
        const Eigen::Isometry3d frame = station * operation.targetFrame(i);
        const Eigen::Vector3d x = frame.linear().col(0);
        const double elevation = std::atan2(x.z(), std::hypot(x.x(), x.y()));
        int code = 3;
        // Steep travel takes precedence over the wire's attitude, which is looked at only for
        // flatter stretches.
        if (std::abs(elevation) >= std::numbers::pi / 4) {
            code = x.z() > 0 ? 5 : 6;
        } else {
            // Height component of the frame's z axis, compared with 0.924 and 0.383. A value of
            // -0.7, about 45 degrees from straight down, gives code 2.
            const double w = frame.linear()(2, 2);
            if (w <= -down)
                code = 1;
            else if (w >= down)
                code = 8;
            else if (w <= -slant)
                code = 2;
            else if (w >= slant)
                code = 7;
        }
        // Each target's attitude is weighted by the distance to the next, so dense targets do not
        // count extra and the last one adds nothing.
        const double travelled =
            i + 1 < count ? ((station * operation.targetFrame(i + 1)).translation() - frame.translation()).norm() : 0.0;
        totals[code] += travelled;
    }
    std::set<int> codes;
    for (const auto& [code, total] : totals)
        if (total > 0.1 * operation.pathLength())
            codes.insert(code);
    // The group codes are added after the length filter, so they follow from the codes that passed
    // it and have no share of their own.
    if (codes.count(1) || codes.count(2))
        codes.insert(0);
    if (codes.count(7) || codes.count(8))
        codes.insert(4);
    return codes;
}

int gravitySide(const WeldOperation& operation, const Simulation& simulation)
{
    if (operation.station() == nullptr || operation.targets().empty())
        return 0;
    const Eigen::Isometry3d frame = stationTransform(operation, simulation) * operation.targetFrame(0);
    return frame.linear()(2, 1) < 0.0 ? 1 : 2;
}

double weldSimilarity(const WeldOperation& first, const WeldOperation& second)
{
    if (first.robot() != second.robot() || first.tool() != second.tool() || first.station() != second.station()
        || first.processSettings() != second.processSettings()
        || first.workpiecePositionerSettings() != second.workpiecePositionerSettings()
        || first.manipulatorPositionerSettings() != second.manipulatorPositionerSettings())
        return 0.0;
    const double a = first.pathLength();
    const double b = second.pathLength();
    const double shorter = std::min(a, b);
    if (!(shorter > 0.0))
        return 0.0;
    const double ratio = std::abs(a - b) / shorter;
    if (ratio >= 1.0)
        return 0.0;
    // At least 1, because the length is positive here, so the divisions by n are defined. The
    // spacing follows the first weld only.
    const auto n = static_cast<long long>(std::ceil(a / 5.0));
    const Eigen::Vector3d firstStart = first.targetAt(0.0).position;
    const Eigen::Vector3d secondStart = second.targetAt(0.0).position;
    long long matches = 0;
    for (long long i = 0; i <= n; ++i) {
        const double fraction = static_cast<double>(i) / static_cast<double>(n);
        // Subtracting the starts ignores where the welds lie, but a rotated copy still differs.
        const Eigen::Vector3d p = first.targetAt(fraction).position - firstStart;
        const Eigen::Vector3d q = second.targetAt(fraction).position - secondStart;
        if ((p - q).norm() < 1.0)
            ++matches;
    }
    const double share = static_cast<double>(matches) / static_cast<double>(n + 1);
    // Straight parallel welds of 100 and 103 drift apart by 3 times the fraction, so 7 of 21
    // samples match and the result is (0.97 + 0.333) / 2, about 0.65.
    return (1.0 - ratio + share) / 2.0;
}

bool isNearTorchSide(const Eigen::Vector3d& point, double distance, const std::vector<const WeldOperation*>& operations)
{
    for (const WeldOperation* operation : operations) {
        if (operation == nullptr)
            continue;
        const Eigen::AlignedBox3d bounds = operation->extents();
        if (bounds.isEmpty())
            continue;
        const Eigen::AlignedBox3d grown(bounds.min() - Eigen::Vector3d::Constant(distance),
                                        bounds.max() + Eigen::Vector3d::Constant(distance));
        if (!grown.contains(point))
            continue;
        const WeldTargets& targets = operation->targets();
        for (std::size_t k = 1; k < targets.size(); ++k) {
            const Eigen::Vector3d& a = targets[k - 1].position;
            const Eigen::Vector3d segment = targets[k].position - a;
            const double squared = segment.squaredNorm();
            // A segment of zero length is treated as its start point, which avoids dividing by
            // zero.
            const double t = squared > 0.0 ? std::clamp((point - a).dot(segment) / squared, 0.0, 1.0) : 0.0;
            const Eigen::Vector3d closest = a + t * segment;
            const Eigen::Vector3d away = point - closest;
            const Eigen::Vector3d n = away.squaredNorm() > 0.0 ? away.normalized() : away;
            // The wire direction at the segment's start stands for the whole segment. A point
            // exactly on the path has a zero offset, so it passes the side test for any positive
            // distance.
            if (n.dot(targets[k - 1].direction) <= 0.0 && away.norm() < distance)
                return true;
        }
    }
    return false;
}

} // namespace tamsor
