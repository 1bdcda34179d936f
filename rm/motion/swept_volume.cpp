#include "rm/motion/swept_volume.h"

#include "rm/geometry/shape.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/motion/trajectory.h"

#include <octomap/OcTree.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <numbers>
#include <optional>

namespace rm {

namespace {

constexpr double displacementThreshold = 5.0;
constexpr double revoluteThreshold = 5.0 * std::numbers::pi / 180.0;
// Halving depth at which an interval is no longer split. Continuous motion
// settles long before it; it ends the splitting of an interval across which the
// trajectory jumps (a Cartesian segment whose inverse kinematics fails
// part-way) and of intervals too short to halve in floating point.
constexpr int maxDepth = 20;

// A collision body's local box, computed once per call.
struct BodyBox
{
    const Link* link;
    Eigen::Isometry3d origin;
    Eigen::AlignedBox3d local;
};

bool hasPose(const State& state, const Link* link)
{
    return link && link->index >= 0 && static_cast<std::size_t>(link->index) < state.linkTransforms.size();
}

// Bodies without a shape or with an empty local box (octree bodies) have no
// meaningful world box and are left out.
std::vector<BodyBox> bodyBoxes(const std::vector<const Link*>& links)
{
    std::vector<BodyBox> boxes;
    for (const Link* link : links) {
        if (!link)
            continue;
        for (const Body& body : link->collisions) {
            if (!body.shape)
                continue;
            const Eigen::AlignedBox3d local = body.shape->boundingBox();
            if (local.isEmpty())
                continue;
            boxes.push_back({link, body.origin, local});
        }
    }
    return boxes;
}

// The body's world box in the state; empty when the link has no pose there or
// the box is not finite (an unbounded plane, NaN positions).
std::optional<Eigen::AlignedBox3d> worldBox(const State& state, const BodyBox& body)
{
    if (!hasPose(state, body.link))
        return std::nullopt;
    const Eigen::Isometry3d pose = state.linkTransform(body.link) * body.origin;
    Eigen::AlignedBox3d box = body.local.transformed(pose);
    if (!box.min().allFinite() || !box.max().allFinite())
        return std::nullopt;
    return box;
}

// True when the links move far enough across the interval to split it whatever
// its midpoint adds.
bool movesFar(const State& a, const State& b, const std::vector<const Link*>& links)
{
    for (const Link* link : links) {
        if (!hasPose(a, link) || !hasPose(b, link))
            continue;
        const double d = (a.linkTransform(link).translation() - b.linkTransform(link).translation()).norm();
        if (d > displacementThreshold)
            return true;
        const Joint* joint = link->parentJoint;
        if (joint && joint->isRevolute() && joint->distance(a, b) > revoluteThreshold)
            return true;
    }
    return false;
}

// Samples every waypoint, then halves the intervals between consecutive
// waypoints while `sample` reports growth or the links move far across them.
template <typename Sample>
void sweep(const Trajectory& trajectory, const std::vector<const Link*>& links, Sample&& sample)
{
    struct Interval
    {
        double a;
        double b;
        // Shared with the neighbouring halves: each time is evaluated once.
        std::shared_ptr<const State> sa;
        std::shared_ptr<const State> sb;
        int depth;
    };

    sample(trajectory.waypoint(0).state);
    std::deque<Interval> queue;
    for (std::size_t i = 1; i < trajectory.size(); ++i) {
        const Waypoint& waypoint = trajectory.waypoint(i);
        sample(waypoint.state);
        // A failed evaluation leaves whatever the interpolation left in the
        // state; the sampling takes it as it is.
        const auto evaluate = [&](double t) {
            auto state = std::make_shared<State>(waypoint.state);
            trajectory.stateAt(*state, t);
            return std::shared_ptr<const State>(std::move(state));
        };
        const double t0 = trajectory.time(i - 1);
        const double t1 = waypoint.time;
        queue.push_back({t0, t1, evaluate(t0), evaluate(t1), 0});
        while (!queue.empty()) {
            Interval interval = std::move(queue.front());
            queue.pop_front();
            const double m = (interval.a + interval.b) * 0.5;
            auto sm = evaluate(m);
            const bool far = movesFar(*interval.sa, *interval.sb, links);
            const bool grew = sample(*sm);
            if ((grew || far) && interval.depth < maxDepth) {
                queue.push_back({interval.a, m, interval.sa, sm, interval.depth + 1});
                queue.push_back({m, interval.b, sm, interval.sb, interval.depth + 1});
            }
        }
    }
}

} // namespace

Eigen::AlignedBox3d sweptBoundingBox(const Trajectory& trajectory, const std::vector<const Link*>& links)
{
    Eigen::AlignedBox3d result; // empty
    if (trajectory.empty() || links.empty())
        return result;
    const std::vector<BodyBox> bodies = bodyBoxes(links);
    sweep(trajectory, links, [&](const State& state) {
        bool grew = false;
        for (const BodyBox& body : bodies) {
            const auto box = worldBox(state, body);
            if (!box || result.contains(*box))
                continue;
            result.extend(*box);
            grew = true;
        }
        return grew;
    });
    return result;
}

void sweptOccupancy(octomap::OcTree* octree, const Trajectory& trajectory, const std::vector<const Link*>& links)
{
    if (!octree || trajectory.empty() || links.empty())
        return;
    const double r = octree->getResolution();
    if (!(r > 0.0) || !std::isfinite(r))
        return;
    // Cell indices are clamped just past the tree's key range before they
    // become integers; the checked key conversion then drops the cells that
    // still fall outside it.
    const double indexLimit = std::ldexp(1.0, static_cast<int>(octree->getTreeDepth()) - 1) + 1.0;
    const auto cellIndex = [indexLimit](double value) {
        return static_cast<std::int64_t>(std::clamp(value, -indexLimit, indexLimit));
    };

    const std::vector<BodyBox> bodies = bodyBoxes(links);
    sweep(trajectory, links, [&](const State& state) {
        bool grew = false;
        for (const BodyBox& body : bodies) {
            const auto box = worldBox(state, body);
            if (!box)
                continue;
            const Eigen::Vector3d& lo = box->min();
            const Eigen::Vector3d& hi = box->max();
            const std::int64_t i0 = cellIndex(std::floor(lo.x() / r)), i1 = cellIndex(std::ceil(hi.x() / r));
            const std::int64_t j0 = cellIndex(std::floor(lo.y() / r)), j1 = cellIndex(std::ceil(hi.y() / r));
            const std::int64_t k0 = cellIndex(std::floor(lo.z() / r)), k1 = cellIndex(std::ceil(hi.z() / r));
            for (std::int64_t i = i0; i <= i1; ++i) {
                for (std::int64_t j = j0; j <= j1; ++j) {
                    for (std::int64_t k = k0; k <= k1; ++k) {
                        octomap::OcTreeKey key;
                        if (!octree->coordToKeyChecked(static_cast<double>(i) * r, static_cast<double>(j) * r,
                                                       static_cast<double>(k) * r, key))
                            continue;
                        const octomap::OcTreeNode* node = octree->search(key);
                        if (node && octree->isNodeOccupied(node))
                            continue;
                        octree->updateNode(key, true, false);
                        grew = true;
                    }
                }
            }
        }
        return grew;
    });
}

} // namespace rm
