// Mastering a weld's toolpath by the offsets that touch sensing measured.

#include "welding/settings_items.h"
#include "welding/touch_checks.h"
#include "welding/touch_sensing.h"
#include "welding/weld.h"
#include "welding/weld_pass.h"

#include "log/log.h"

#include "rm/model/joint_group.h"
#include "rm/model/state.h"
#include "rm/util/angles.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace tamsor {

namespace {

// Target directions further than this from the tangent end a group's stretch.
constexpr double masteringCornerAngle = 0.0017453292519943296;

} // namespace

bool TouchPlan::canMaster() const
{
    return allGroupsMeasured() && secondFlag;
}

// A missing toolpath or plan answers false, so masteredToolpath can dereference the toolpath once
// this has returned true.
bool TouchSensing::canMaster() const
{
    return toolpath && plan && plan->canMaster();
}

// Walks the targets in path order and narrows the span from both sides: a stretch off the group's
// tangent that ends before the group moves the start, and the first one that does not sets the
// end. With targets at 0, 0.4 and 0.7, of which just the middle one follows the tangent at 0.5,
// the result is (0.4, 0.7).
std::pair<double, double> groupSpan(const WeldOperation& operation, const TouchGroup& group)
{
    std::pair<double, double> span{0.0, 1.0};
    const std::size_t count = operation.targets().size();
    if (count == 0)
        return span;
    const Eigen::Vector3d tangent = operation.tangentAt(group.fraction);
    for (std::size_t i = 0; i < count; ++i) {
        const double here = operation.targetFraction(i);
        // No further target closes the last stretch, so it runs to the end of the path.
        const double next = i + 1 < count ? operation.targetFraction(i + 1) : 1.0;
        if (rm::angleBetween(tangent, operation.targetDirection(i)) > masteringCornerAngle) {
            if (group.fraction > next) {
                span.first = next;
                continue;
            }
            span.second = here;
            break;
        }
    }
    return span;
}

// Chooses the two groups to blend and the parameter to blend them at, which offsetAt turns into a
// weight. The same group twice means its offset applies unblended; null groups mean that there is
// no plan or no group.
TouchSensing::Bracket TouchSensing::bracketingGroups(double fraction) const
{
    Bracket result{nullptr, nullptr, fraction};
    if (!plan)
        return result;
    const TouchGroup* below = nullptr;
    const TouchGroup* above = nullptr;
    // The groups may come in any order. Strict comparisons keep the first of several groups that
    // share a fraction.
    for (const TouchGroup& group : plan->groups()) {
        if (group.fraction == fraction)
            return {&group, &group, fraction};
        if (group.fraction < fraction && (!below || group.fraction > below->fraction))
            below = &group;
        if (group.fraction > fraction && (!above || group.fraction < above->fraction))
            above = &group;
    }
    if (!below && !above)
        return result;
    if (!below)
        return {above, above, fraction};
    if (!above)
        return {below, below, fraction};
    if (!weld)
        return {below, above, fraction};
    const auto spanBelow = groupSpan(*weld, *below);
    const auto spanAbove = groupSpan(*weld, *above);
    // Where both spans cover the fraction, the groups are blended at the fraction itself. Where
    // just one span does, its group applies alone, so the offset stays constant along a straight
    // stretch.
    if (fraction <= spanBelow.second) {
        if (fraction >= spanAbove.first)
            return {below, above, fraction};
        return {below, below, below->fraction};
    }
    if (fraction >= spanAbove.first)
        return {above, above, above->fraction};
    // In the gap between the spans the whole change from one group to the other is spread over the
    // gap, whose width is positive after the tests above. With groups at 0.2 and 0.8, spans that
    // meet the gap at 0.4 and 0.6 and a fraction of 0.45, t is 0.2 + 0.25 * 0.6 = 0.35, and
    // offsetAt gets the weight 0.25 back.
    const double t =
        below->fraction
        + (fraction - spanBelow.second) / (spanAbove.first - spanBelow.second) * (above->fraction - below->fraction);
    return {below, above, t};
}

std::optional<Eigen::Vector3d> TouchSensing::offsetAt(double fraction) const
{
    if (fraction < 0.0)
        return std::nullopt;
    const Bracket bracket = bracketingGroups(fraction);
    if (bracket.parameter < 0.0 || !bracket.first || !bracket.first->offset)
        return std::nullopt;
    if (bracket.first == bracket.second)
        return bracket.first->offset;
    if (!bracket.second->offset)
        return std::nullopt;
    // Two different groups lie strictly on either side of the fraction, so the span is above zero.
    const double span = bracket.second->fraction - bracket.first->fraction;
    const double w = std::clamp((bracket.parameter - bracket.first->fraction) / span, 0.0, 1.0);
    return *bracket.first->offset + w * (*bracket.second->offset - *bracket.first->offset);
}

rm::Trajectory TouchSensing::masteredToolpath() const
{
    rm::Trajectory result;
    if (!canMaster() || toolpath->empty())
        return result;
    const rm::Trajectory& path = *toolpath;
    // Samples and waypoints are paired by index, so each waypoint needs a sample; surplus samples
    // are ignored.
    if (toolpathSamples.size() < path.size())
        throw std::invalid_argument("The toolpath has " + std::to_string(path.size()) + " waypoints but only "
                                    + std::to_string(toolpathSamples.size()) + " samples");
    // All or nothing: a waypoint that cannot be mastered stops the whole run
    // before anything changed.
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path.motionType(i) != rm::MotionType::Linear)
            throw std::runtime_error("Mastering for non-linear interpolation is not yet implemented");
    }
    for (std::size_t i = 0; i < path.size(); ++i) {
        const rm::Waypoint& waypoint = path.waypoint(i);
        rm::State state = waypoint.state;
        const rm::JointGroup* group = waypoint.group;
        // Without an end effector of its own, the waypoint is moved by the last link of its joint
        // group.
        const rm::Link* tip = waypoint.endEffector ? waypoint.endEffector : (group ? group->links.back() : nullptr);
        const std::optional<Eigen::Vector3d> offset = offsetAt(toolpathSamples[i].fraction);
        if (offset) {
            bool solved = false;
            if (group && tip) {
                Eigen::Isometry3d pose = state.linkTransform(tip);
                // With a reference link the offset is given in that link's axes. Being a
                // displacement and not a point, it takes the link's rotation without its
                // translation.
                if (waypoint.reference)
                    pose.translation() += state.linkTransform(waypoint.reference).linear() * *offset;
                else
                    pose.translation() += *offset;
                solved = state.setFromInverseKinematics(group, tip, pose);
            }
            if (!solved) {
                TAMSOR_LOG(error) << "Unable to set state " << i << " for mastered toolpath";
                // Drops whatever the failed attempt left in the state, so the waypoint goes into
                // the result unmoved.
                state = waypoint.state;
            }
        }
        // Waypoints without an offset are copied too, which keeps the result the same length as
        // the toolpath and its indices in step with the samples.
        result.addLinearWaypoint(state, group, waypoint.endEffector, 0.0, waypoint.reference);
    }
    return result;
}

std::vector<ToolpathSample> TouchSensing::passSamples(const WeldPass& pass) const
{
    std::vector<ToolpathSample> list;
    const double length = weld ? weld->pathLength() : 0.0;
    const std::vector<ToolpathSample>& samples = toolpathSamples;
    // A negative trim adds the first sample once more ahead of the list, whatever the loop below
    // adds.
    if (pass.startTrim < 0.0 && !samples.empty())
        list.push_back(samples.front());
    // Trims are lengths while samples carry fractions. For a length of 200, a start trim of 20 and
    // an end trim of 50 keep the fractions from 0.1 to 0.75.
    const double a = pass.startTrim > 0.0 ? pass.startTrim / length : 0.0;
    const double c = pass.endTrim > 0.0 ? 1.0 - pass.endTrim / length : 1.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const ToolpathSample& sample = samples[i];
        // Samples with a negative fraction have no place on the path and pass through whatever the
        // trims are.
        if (sample.fraction < 0.0 || (a <= sample.fraction && sample.fraction <= c)) {
            list.push_back(sample);
            continue;
        }
        // When the start falls strictly between two samples, the earlier one is copied onto it.
        // With a at 0.1 and samples at 0.05 and 0.2, the copy of the first gets 0.1; a sample
        // exactly at a needs no copy.
        if (i + 1 < samples.size() && a > sample.fraction && samples[i + 1].fraction > a) {
            ToolpathSample boundary = sample;
            boundary.fraction = a;
            boundary.marked = false;
            list.push_back(boundary);
        }
        // The end works the other way round: the later sample is copied back onto c, and it keeps
        // its mark.
        if (i > 0 && c > samples[i - 1].fraction && sample.fraction > c) {
            ToolpathSample boundary = sample;
            boundary.fraction = c;
            list.push_back(boundary);
        }
    }
    if (pass.endTrim < 0.0 && !samples.empty())
        list.push_back(samples.back());
    const ProcessSettings* startSettings = pass.startProcessSettings();
    const ProcessSettings* endSettings = pass.endProcessSettings();
    const ProcessSettings* own = pass.passProcessSettings();
    for (ToolpathSample& sample : list) {
        if (sample.fraction < 0.0 || sample.fraction > 1.0)
            continue;
        const ProcessSettings* settings = own;
        // Both lengths count from the ends of the weld, not from the trimmed ends, and the start
        // wins where they overlap. With a length of 200 and both lengths 30, the start settings
        // hold below 30 and the end settings from 170 on.
        if (startSettings && pass.startLength > length * sample.fraction)
            settings = startSettings;
        else if (endSettings && length * sample.fraction >= length - pass.endLength)
            settings = endSettings;
        sample.processSettingsId = settings ? settings->uuid() : Uuid{};
    }
    return list;
}

bool TouchSensing::hasEndSample() const
{
    if (!toolpath || toolpath->size() < 2 || toolpathSamples.empty())
        return false;
    double end = 1.0;
    const double length = weld ? weld->pathLength() : 0.0;
    if (weld && weld->processSettings()) {
        const ProcessValues& values = weld->processSettings()->values;
        // An intermittent weld ends early: an offset of 10 on a length of 200 puts the end at
        // 0.95. An offset as long as the weld or longer is ignored, which also rules out a
        // division by zero.
        if (values.intermittent && values.intermittentEndOffset > 0.0 && values.intermittentEndOffset < length)
            end = 1.0 - values.intermittentEndOffset / length;
    }
    for (auto sample = toolpathSamples.rbegin(); sample != toolpathSamples.rend(); ++sample) {
        if (std::abs(sample->fraction - end) < 1e-6)
            return true;
    }
    return false;
}

} // namespace tamsor
