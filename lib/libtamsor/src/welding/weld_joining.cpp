/*
 * Joins target lists end to end by greedy search, and puts welds and their passes in order.
 * joinTargetLists starts with one entry per input list. In each round it lets closestMeeting rate
 * the ordered pairs, merges the best pair with bridge filling a wide gap, and drops one entry,
 * until no pair qualifies. joinTargetsOnly keeps just the paths of that result, while joinWelds
 * follows the source indices back to the operations to build welds. orderWeldsAndPasses takes no
 * part in the joining.
 */
#include "welding/weld_joining.h"

#include "welding/degrees.h"
#include "welding/weld.h"
#include "welding/weld_pass.h"

#include "rm/util/angles.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_set>

namespace tamsor {

namespace {

// Angle in radians between two unit vectors. Rounding can push the dot product slightly past 1,
// where acos returns NaN, so it is clamped first.
double angleOf(const Eigen::Vector3d& a, const Eigen::Vector3d& b)
{
    return std::acos(std::clamp(a.dot(b), -1.0, 1.0));
}

struct Join
{
    std::size_t p = 0;
    std::size_t q = 0;
    bool reverseP = false;
    bool reverseQ = false;
};

// The closest of the allowed ways for p's path to continue into q's, with the
// travel directions where they meet.
struct Meeting
{
    double distance = std::numeric_limits<double>::infinity();
    bool reverseP = false;
    bool reverseQ = false;
};

// Neither list may be empty, as both ends are read. The unreversed way is the starting candidate
// and the comparison is strict, so it wins a tie.
Meeting closestMeeting(const WeldTargets& p, const WeldTargets& q, bool allowReverse)
{
    const auto gap = [](const WeldTarget& a, const WeldTarget& b) { return (a.position - b.position).norm(); };
    Meeting best{gap(p.back(), q.front()), false, false};
    if (allowReverse) {
        for (const Meeting& way :
             {Meeting{gap(p.back(), q.back()), false, true}, Meeting{gap(p.front(), q.front()), true, false},
              Meeting{gap(p.front(), q.back()), true, true}}) {
            if (way.distance < best.distance)
                best = way;
        }
    }
    return best;
}

// A copy of A's last target whose wire direction blends A's into B's, for a
// gap too wide to leave unbridged.
std::optional<WeldTarget> bridge(const WeldTargets& a, const WeldTargets& b)
{
    const WeldTarget& last = a.back();
    const WeldTarget& first = b.front();
    if ((first.position - last.position).norm() <= 0.01)
        return std::nullopt;
    // The bridge stands at A's last position, so the wire turns there before the gap is crossed.
    // Both lists must already be in their final direction, since A's end and B's start are read.
    const Eigen::Vector3d r = targetDirection(a, a.size() - 1);
    const Eigen::Vector3d s = targetDirection(b, 0);
    const Eigen::Vector3d v = (first.position - last.position).normalized();
    // The gap leads off at an angle to A's travel. Each wire direction is turned by the angle
    // between its own travel direction and v, so the two are added as if both paths ran along the
    // gap.
    if (angleOf(r, v) > fromDegrees(1.0)) {
        const Eigen::Vector3d a1 = r.cross(v).normalized();
        const Eigen::Vector3d a2 = s.cross(v).normalized();
        Eigen::Vector3d sum = Eigen::Vector3d::Zero();
        if (const std::optional<double> theta1 = rm::signedAngle(a1, r, v))
            sum += Eigen::AngleAxisd(*theta1, a1) * last.direction;
        if (const std::optional<double> theta2 = rm::signedAngle(a2, s, v))
            sum += Eigen::AngleAxisd(*theta2, a2) * first.direction;
        if (sum.norm() == 0.0)
            return std::nullopt;
        WeldTarget copy = last;
        copy.setDirection(sum);
        return copy;
    }
    // The gap carries straight on from A, so no turning is needed and a wire change of more than 1
    // degree decides. Directions (0, 0, 1) and (0, 1, 0) give about (0, 0.71, 0.71).
    if (angleOf(last.direction.normalized(), first.direction.normalized()) > fromDegrees(1.0)) {
        WeldTarget copy = last;
        copy.setDirection((last.direction + first.direction).normalized());
        return copy;
    }
    return std::nullopt;
}

} // namespace

std::vector<JoinedTargets> joinTargetLists(const std::vector<WeldTargets>& lists, double maxGap, double maxAngle,
                                           bool allowReverse, const JoinProgress& progress)
{
    std::vector<JoinedTargets> entries;
    for (std::size_t i = 0; i < lists.size(); ++i)
        entries.push_back({lists[i], {static_cast<int>(i)}});
    const double total = static_cast<double>(lists.size());
    int step = 0;
    while (true) {
        std::optional<Join> best;
        double bestDistance = maxGap;
        for (std::size_t p = 0; p < entries.size(); ++p) {
            for (std::size_t q = 0; q < entries.size(); ++q) {
                const WeldTargets& a = entries[p].targets;
                const WeldTargets& b = entries[q].targets;
                // Without two targets a path has no direction to meet with.
                if (p == q || a.size() < 2 || b.size() < 2)
                    continue;
                const Meeting way = closestMeeting(a, b, allowReverse);
                // A path run backwards leaves through its first target, so the direction there is
                // negated. With p running from x = 0 to 100 and q from -1 to -50, reversing p
                // gives a gap of 1, and both directions are then -x, an angle of 0.
                const Eigen::Vector3d dp =
                    way.reverseP ? Eigen::Vector3d(-targetDirection(a, 0)) : targetDirection(a, a.size() - 1);
                const Eigen::Vector3d dq =
                    way.reverseQ ? Eigen::Vector3d(-targetDirection(b, b.size() - 1)) : targetDirection(b, 0);
                if (angleOf(dp, dq) <= maxAngle && way.distance < bestDistance) {
                    bestDistance = way.distance;
                    best = Join{p, q, way.reverseP, way.reverseQ};
                }
            }
        }
        if (!best)
            break;
        WeldTargets a = entries[best->p].targets;
        WeldTargets b = entries[best->q].targets;
        if (best->reverseP)
            reverseTargets(a);
        if (best->reverseQ)
            reverseTargets(b);
        if (const std::optional<WeldTarget> extra = bridge(a, b))
            a.push_back(*extra);
        // Every join removes an entry, so there are fewer joins than lists and this stays below
        // 100: four lists report at most 0, 25 and 50 here.
        if (progress)
            progress(static_cast<int>(static_cast<double>(step) / total * 100.0));
        ++step;
        a.insert(a.end(), b.begin(), b.end());
        entries[best->p].targets = std::move(a);
        // The sources of q go behind those of p, so the front index stays that of the entry being
        // extended; joinWelds relies on it.
        const std::vector<int> sources = entries[best->q].sources;
        entries[best->p].sources.insert(entries[best->p].sources.end(), sources.begin(), sources.end());
        // Erasing shifts the later entries down, so the indices in `best` no longer hold and the
        // next round searches afresh.
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(best->q));
    }
    if (progress)
        progress(100);
    return entries;
}

std::vector<WeldTargets> joinTargetsOnly(const std::vector<WeldTargets>& lists, double maxGap, double maxAngle,
                                         bool allowReverse, const JoinProgress& progress)
{
    std::vector<WeldTargets> result;
    for (JoinedTargets& entry : joinTargetLists(lists, maxGap, maxAngle, allowReverse, progress))
        result.push_back(std::move(entry.targets));
    return result;
}

std::vector<std::unique_ptr<Weld>> joinWelds(const std::vector<WeldOperation*>& operations, double maxGap,
                                             double maxAngle, bool allowReverse,
                                             std::vector<std::vector<WeldOperation*>>* sourceSets)
{
    std::vector<WeldTargets> lists;
    for (const WeldOperation* operation : operations)
        lists.push_back(operation->targets());
    std::vector<std::unique_ptr<Weld>> welds;
    for (JoinedTargets& entry : joinTargetLists(lists, maxGap, maxAngle, allowReverse, {})) {
        // The front source is the first in joining order, which need not be the lowest index. When
        // it is no weld, the entry is left out of both outputs, so welds and source sets still
        // correspond.
        const auto* first = dynamic_cast<const Weld*>(operations[static_cast<std::size_t>(entry.sources.front())]);
        if (!first)
            continue; // only welds can be joined into a weld
        std::unique_ptr<Weld> weld = first->toWeld();
        weld->setTargets(std::move(entry.targets));
        welds.push_back(std::move(weld));
        if (sourceSets) {
            // Turns joining order into list order: sources {2, 0} yield operations 0 and 2.
            std::vector<int> indices = entry.sources;
            std::sort(indices.begin(), indices.end());
            indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
            std::vector<WeldOperation*> set;
            for (const int index : indices)
                set.push_back(operations[static_cast<std::size_t>(index)]);
            sourceSets->push_back(std::move(set));
        }
    }
    return welds;
}

std::vector<WeldOperation*> orderWeldsAndPasses(std::vector<WeldOperation*> operations)
{
    std::unordered_set<const WeldOperation*> seen;
    // insert reports false for a pointer already seen, so the first occurrence stays. With
    // distinct operations, `order` below is at least as long as `places`.
    std::erase_if(operations, [&seen](const WeldOperation* operation) { return !seen.insert(operation).second; });

    // Positions by weld, welds in the order they first appear.
    std::vector<Weld*> welds;
    std::map<Weld*, std::vector<std::size_t>> positions;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        Weld* weld = dynamic_cast<Weld*>(operations[i]);
        if (auto* pass = dynamic_cast<WeldPass*>(operations[i]))
            weld = pass->parentWeld();
        if (!weld)
            continue;
        auto [it, added] = positions.try_emplace(weld);
        if (added)
            welds.push_back(weld);
        it->second.push_back(i);
    }
    for (Weld* weld : welds) {
        const std::vector<std::size_t>& places = positions[weld];
        if (places.size() < 2)
            continue;
        // For a list of pass 2, other, weld, pass 1, the group's places are 0, 2 and 3, and
        // writing the order back gives weld, other, pass 1, pass 2.
        std::vector<WeldOperation*> order{weld};
        for (WeldPass* pass : weld->passes())
            order.push_back(pass);
        // Operations of the group that the weld does not list keep a place.
        for (const std::size_t place : places) {
            if (std::find(order.begin(), order.end(), operations[place]) == order.end())
                order.push_back(operations[place]);
        }
        for (std::size_t k = 0; k < places.size(); ++k)
            operations[places[k]] = order[k];
    }
    return operations;
}

} // namespace tamsor
