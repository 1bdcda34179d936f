/*
 * Caches the geometry of a target path, answers queries on it, and ties an operation to its
 * project. updateGeometry must run after the targets change: it fills length, fractions and
 * frames, then derives the mean frame and straightness from them. Path queries combine these
 * caches with the current targets, so the two must match. smoothedFrame goes furthest, averaging
 * tool axes over a window of the path. The remaining methods mostly search the owning project's
 * tasks and operations by pointer, and give null, false or no value when nothing is found.
 */
#include "welding/weld_operation.h"

#include "welding/parts.h"
#include "welding/project.h"
#include "welding/touch_sensing.h"

#include "workcell/workcell.h"

#include "welding/degrees.h"

#include "rm/model/state.h"
#include "rm/util/angles.h"

#include <algorithm>
#include <cmath>

namespace tamsor {

// The trajectories are duplicated, but the operation pointers are taken over as they are and keep
// naming the same operations until setProject re-points them.
OperationLink::OperationLink(const OperationLink& other)
    : linkedOperation(other.linkedOperation), previousOperation(other.previousOperation),
      firstTrajectory(copyTrajectory(other.firstTrajectory)), secondTrajectory(copyTrajectory(other.secondTrajectory)),
      thirdTrajectory(copyTrajectory(other.thirdTrajectory))
{}

OperationLink& OperationLink::operator=(const OperationLink& other)
{
    if (this != &other) {
        linkedOperation = other.linkedOperation;
        previousOperation = other.previousOperation;
        firstTrajectory = copyTrajectory(other.firstTrajectory);
        secondTrajectory = copyTrajectory(other.secondTrajectory);
        thirdTrajectory = copyTrajectory(other.thirdTrajectory);
        bounds.setEmpty();
    }
    return *this;
}

void OperationLink::updateTrajectories()
{
    for (const auto* trajectory : {&firstTrajectory, &secondTrajectory, &thirdTrajectory}) {
        if (*trajectory)
            (*trajectory)->updateStates();
    }
}

void OperationLink::clearTrajectories()
{
    firstTrajectory.reset();
    secondTrajectory.reset();
    thirdTrajectory.reset();
}

WeldOperation::WeldOperation(std::string name) : ProjectItem(std::move(name)) {}

// Defined here because the header only declares rm::State, and the unique_ptr holding one needs
// the full type to delete it.
WeldOperation::~WeldOperation() = default;

void WeldOperation::setProject(ProjectItem* project)
{
    ProjectItem::setProject(project);
    // A project that is null or of another type leaves the link as it is; otherwise each pointer
    // becomes what the project's lookup returns for it.
    auto* target = dynamic_cast<Project*>(project);
    if (target && operationLink_) {
        operationLink_->linkedOperation = target->item<WeldOperation>(operationLink_->linkedOperation);
        operationLink_->previousOperation = target->item<WeldOperation>(operationLink_->previousOperation);
    }
}

void WeldOperation::copyTo(WeldOperation& other) const
{
    // The targets are not copied here, so the caches fit only if `other` has the same ones. The
    // state, the scratch flag and the two texts of `other` stay as they are.
    ProjectItem::copyTo(other);
    other.operationLink_ = operationLink_ ? std::make_unique<OperationLink>(*operationLink_) : nullptr;
    other.pointList_ = pointList_;
    other.targetFrames_ = targetFrames_;
    other.targetFractions_ = targetFractions_;
    other.pathLength_ = pathLength_;
    other.meanTargetAngle_ = meanTargetAngle_;
    other.meanFrame_ = meanFrame_;
    other.straight_ = straight_;
    other.smoothingDistance_ = smoothingDistance_;
    other.bounds_ = bounds_;
}

std::unique_ptr<OperationLink> WeldOperation::setOperationLink(std::unique_ptr<OperationLink> link)
{
    // After the swap `link` holds the former link, which the caller then owns; passing null takes
    // the link off.
    std::swap(link, operationLink_);
    return link;
}

void WeldOperation::setState(const rm::State& state)
{
    state_ = std::make_unique<rm::State>(state);
}

// --- geometry

void WeldOperation::updateGeometry()
{
    // Order matters: the length feeds the angle and the fractions, and updateMeanFrame and
    // updateStraightness read the length, fractions and frames set before them.
    const WeldTargets& list = targets();
    pathLength_ = tamsor::pathLength(list);
    // Without any length there is nothing to weight the angles with.
    meanTargetAngle_ = pathLength_ > 0.0 ? meanJointAngle(list) : std::numbers::pi / 2.0;
    // Positions 0, 30 and 100 along a line give fractions 0, 0.3 and 1; without any length all of
    // them stay 0.
    targetFractions_.assign(list.size(), 0.0);
    double distance = 0.0;
    for (std::size_t i = 1; i < list.size() && pathLength_ > 0.0; ++i) {
        distance += (list[i].position - list[i - 1].position).norm();
        targetFractions_[i] = distance / pathLength_;
    }
    targetFrames_.clear();
    for (std::size_t i = 0; i < list.size(); ++i)
        targetFrames_.push_back(tamsor::targetFrame(list, i));
    updateMeanFrame();
    updateStraightness();
    bounds_.setEmpty();
    for (const WeldTarget& target : list)
        bounds_.extend(target.position);
}

void WeldOperation::updateMeanFrame()
{
    if (targets().empty()) {
        meanFrame_ = Eigen::Isometry3d::Identity();
        return;
    }
    Eigen::Vector3d z = Eigen::Vector3d::Zero();
    if (pathLength_ < 1.0) {
        z = pathFrame(0.0).linear().col(2);
    } else {
        // Samples lie one length unit apart, so closely spaced targets do not weigh more. A length
        // of 2.5 gives three samples, at fractions 0, 0.4 and 0.8.
        const double step = 1.0 / pathLength_;
        const auto samples = static_cast<std::size_t>(std::floor(pathLength_)) + 1;
        for (std::size_t k = 0; k < samples; ++k)
            z += pathFrame(static_cast<double>(k) * step).linear().col(2);
    }
    if (z.norm() > 0.0)
        z.normalize();
    const Eigen::Vector3d origin = pathFrame(0.0).translation();
    meanFrame_ = frameFromAxes(origin, pathFrame(1.0).translation() - origin, z);
}

void WeldOperation::updateStraightness()
{
    const WeldTargets& list = targets();
    straight_ = true;
    if (list.size() < 3 || pathLength_ <= 0.0)
        return;
    // Ten units at each end stay out of the test. A length of 100 gives a margin of 0.1, so
    // targets from 0.1 to 0.9 count; a length of 15 gives 0.67, which rules out every target and
    // leaves the path straight.
    const double margin = std::min(pathLength_, 10.0) / pathLength_;
    Eigen::Vector3d chord = pathFrame(1.0 - margin).translation() - pathFrame(margin).translation();
    if (chord.norm() > 0.0)
        chord.normalize();
    for (std::size_t i = 1; i + 1 < list.size(); ++i) {
        const double fraction = targetFractions_[i];
        if (fraction < margin || fraction > 1.0 - margin)
            continue;
        // A single x axis more than about 2.6 degrees off the chord is enough.
        if (targetFrames_[i].linear().col(0).dot(chord) < 0.999) {
            straight_ = false;
            return;
        }
    }
}

Eigen::Isometry3d WeldOperation::pathFrame(double fraction) const
{
    // The length is also 0 before the first updateGeometry, when no frames are cached yet and the
    // first one is computed on the spot.
    if (pathLength_ <= 0.0 && !targets().empty())
        return targetFrames_.empty() ? tamsor::targetFrame(targets(), 0) : targetFrames_.front();
    return pathFrameAt(targets(), fraction, pathLength_);
}

WeldTarget WeldOperation::targetAt(double fraction) const
{
    if (pathLength_ <= 0.0 && !targets().empty()) {
        WeldTarget target = targets().front();
        target.setDirection(pathFrame(0.0).linear().col(2));
        target.angle = meanTargetAngle_;
        target.tag = 0;
        return target;
    }
    return interpolateTarget(targets(), fraction, pathLength_, meanTargetAngle_);
}

Eigen::Vector3d WeldOperation::tangentAt(double fraction) const
{
    const WeldTargets& list = targets();
    if (list.size() < 2 || pathLength_ <= 0.0)
        return Eigen::Vector3d::UnitX();
    fraction = std::clamp(fraction, 0.0, 1.0);
    std::size_t index = 0;
    if (fraction >= 1.0) {
        index = list.size() - 1;
    } else if (fraction > 0.0) {
        const double distance = fraction * pathLength_;
        double sum = 0.0;
        // The last target serves if rounding leaves no match below. With positions 0, 30 and 100,
        // fraction 0.5 means distance 50, which the second segment covers, so index is 1. A
        // distance right on a target goes to the segment after it.
        index = list.size() - 1;
        for (std::size_t i = 1; i < list.size(); ++i) {
            sum += (list[i].position - list[i - 1].position).norm();
            if (distance < sum) {
                index = i - 1;
                break;
            }
        }
    }
    return tamsor::targetDirection(list, index);
}

Eigen::Vector3d WeldOperation::pathDirection(double fraction, double lookBack) const
{
    if (lookBack == 0.0)
        return tangentAt(fraction);
    if (pathLength_ <= 0.0)
        return Eigen::Vector3d::Zero(); // both ends are the first target
    const Eigen::Vector3d to = pathFrame(fraction).translation();
    // lookBack is a length and becomes a fraction first: 10 back on a path of 200 leads from 0.5
    // to 0.45.
    const Eigen::Vector3d from = pathFrame(fraction - lookBack / pathLength_).translation();
    const Eigen::Vector3d step = to - from;
    const double norm = step.norm();
    return norm > 0.0 ? Eigen::Vector3d(step / norm) : Eigen::Vector3d::Zero();
}

bool WeldOperation::treatAsStraight() const
{
    if (pathLength_ > 200.0)
        return false;
    if (pathLength_ < 25.0)
        return true;
    return straight_;
}

Eigen::Isometry3d WeldOperation::smoothedFrame(double fraction, bool alignToChord) const
{
    const WeldTargets& list = targets();
    const double length = pathLength_;
    // The averaging below reads one cached frame per target, so a cache of another size falls back
    // to the plain frame.
    if (list.empty() || length <= 0.0 || targetFrames_.size() != list.size())
        return pathFrame(fraction);

    // A path longer than the half-width but shorter than the whole window gets half its length
    // instead: 20 becomes 15 on a path of 30.
    double half = smoothingDistance_;
    if (half < length && length < 2.0 * half)
        half = length / 2.0;
    const Eigen::Isometry3d first = pathFrame(0.0);
    const Eigen::Isometry3d last = pathFrame(1.0);
    const double turn = Eigen::AngleAxisd(Eigen::Matrix3d(first.linear().transpose() * last.linear())).angle();
    const bool closed =
        (first.translation() - last.translation()).norm() < 5.0 && list.size() > 10 && turn < fromDegrees(30.0);
    // On a closed path 1.2 becomes 0.2 and -0.1 becomes 0.9; on an open one they are clamped to 1
    // and 0.
    const auto wrap = [closed](double t) { return closed ? t - std::floor(t) : std::clamp(t, 0.0, 1.0); };

    double lo = 0.0;
    double hi = 0.0;
    double centre = 0.0;
    if (closed) {
        const double w = std::min(half, 0.25 * length) / length;
        lo = fraction - w;
        hi = fraction + w;
        centre = wrap(fraction);
    } else {
        const double w = half / length;
        lo = fraction - w;
        hi = fraction + w;
        // The middle of the clamped window: fraction 0.05 with w at 0.2 gives 0 to 0.25 and a
        // centre of 0.125. At the path's start this keeps the centre off the window's first point.
        centre = (wrap(lo) + wrap(hi)) / 2.0;
    }

    Eigen::Isometry3d result = pathFrame(fraction);
    const Eigen::Vector3d start = pathFrame(wrap(lo)).translation();
    Eigen::Vector3d end = pathFrame(wrap(hi)).translation();
    const Eigen::Vector3d middle = pathFrame(centre).translation();
    Eigen::Vector3d chord = end - start;
    // Window ends that coincide give no usable chord, so the far end moves back by one length
    // unit.
    if (chord.norm() < 0.1) {
        hi = wrap(hi) - 1.0 / length;
        end = pathFrame(wrap(hi)).translation();
        chord = end - start;
    }
    Eigen::Vector3d offset = middle - start;
    const double offsetLength = offset.norm();
    offset = offset.normalized();
    chord = chord.normalized();
    if (chord.dot(result.linear().col(0)) < 0.0)
        chord = -chord;

    Eigen::Matrix3d reference = result.linear();
    // The window bends when its middle lies off the chord's line. Reference z is then the normal
    // of the plane through start, middle and end, and serves below as the axis to turn tool
    // directions about.
    const bool curved = offsetLength >= 0.1 && std::abs(chord.dot(offset)) < 0.9999;
    if (curved) {
        reference.col(0) = chord;
        reference.col(2) = offset.cross(chord).normalized();
        reference.col(1) = reference.col(2).cross(chord).normalized();
    }
    if (!closed) {
        lo = std::clamp(lo, 0.0, 1.0);
        hi = std::clamp(hi, 0.0, 1.0);
    }

    // Weight of each segment inside the window, in segment order.
    std::vector<std::pair<std::size_t, double>> weighted;
    const bool crossesStart = closed && wrap(lo) > wrap(hi);
    for (std::size_t k = 0; k + 1 < list.size(); ++k) {
        const double a = targetFractions_[k];
        const double b = targetFractions_[k + 1];
        if (crossesStart) {
            // Here the stretch outside the window is measured. With lo at 0.9 and hi at 0.1 the
            // gap is 0.1 to 0.9, so a segment from 0.05 to 0.15 lies half in it and keeps half its
            // weight.
            const double gapStart = wrap(hi);
            const double gapEnd = wrap(lo);
            if (a >= gapStart && b < gapEnd)
                continue;
            const double overlap = std::max(0.0, std::min(b, gapEnd) - std::max(a, gapStart));
            // A segment without length would divide by zero; it gets share 0 and ends up with
            // weight 0.
            const double share = b > a ? overlap / (b - a) : 0.0;
            weighted.emplace_back(k, (1.0 - share) * (b - a) * length);
        } else if (a < hi && b >= lo) {
            weighted.emplace_back(k, std::min(b, hi) - std::max(a, lo));
        }
    }

    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    Eigen::Vector3d best = Eigen::Vector3d::Zero();
    for (const auto& [k, weight] : weighted) {
        Eigen::Vector3d z = targetFrames_[k].linear().col(2);
        // Turning each tool axis by the angle from its own x axis to the chord takes out the bend
        // of the path, which would otherwise be averaged in. Without an angle the axis goes in
        // unturned.
        if (curved) {
            const std::optional<double> angle =
                rm::signedAngle(reference.col(2), targetFrames_[k].linear().col(0), reference.col(0));
            if (angle)
                z = Eigen::AngleAxisd(*angle, reference.col(2)) * z;
        }
        sum += weight * length * z;
        if (sum.norm() > best.norm())
            best = sum;
    }
    // Opposite tool axes cancel; the largest partial sum still says which way.
    if (sum.norm() < 0.5)
        sum = best;
    const Eigen::Vector3d smoothed = sum.normalized();
    reference.col(1) = smoothed.cross(chord).normalized();
    reference.col(2) = reference.col(0).cross(reference.col(1)).normalized();

    Eigen::Vector3d sum2 = Eigen::Vector3d::Zero();
    for (const auto& [k, weight] : weighted) {
        Eigen::Vector3d local = reference.transpose() * targetFrames_[k].linear().col(2);
        // Dropping y takes out each axis's own sideways lean, as the reference already carries the
        // averaged one. Normalizing afterwards lets the weight alone decide how much each axis
        // counts.
        local.y() = 0.0;
        sum2 += weight * (reference * local.normalized());
    }
    const Eigen::Vector3d z = sum2.normalized();
    Eigen::Vector3d x;
    Eigen::Vector3d y;
    // The two results differ in which axis is kept: here x is the chord and the tool axis is made
    // square to it, while below the averaged tool axis stays and x gives way.
    if (alignToChord) {
        x = chord;
        y = z.cross(chord).normalized();
        const Eigen::Vector3d zz = chord.cross(y).normalized();
        y = zz.cross(chord).normalized();
        result.linear().col(0) = x;
        result.linear().col(1) = y;
        result.linear().col(2) = zz;
        return result;
    }
    y = z.cross(chord).normalized();
    x = y.cross(z).normalized();
    y = z.cross(x).normalized();
    result.linear().col(0) = x;
    result.linear().col(1) = y;
    result.linear().col(2) = z;
    return result;
}

Eigen::Vector3d WeldOperation::targetDirection(std::size_t index) const
{
    return tamsor::targetDirection(targets(), index);
}

double WeldOperation::pathLengthBetween(std::size_t first, std::size_t last) const
{
    return tamsor::pathLengthBetween(targets(), first, last);
}

std::size_t WeldOperation::targetIndexAt(double fraction) const
{
    return tamsor::targetIndexAt(targets(), fraction, pathLength_);
}

// --- the operation in its project

Project* WeldOperation::ownerProject() const
{
    return projectOf(this);
}

const WorkcellStation* WeldOperation::station() const
{
    const UserFrame* frame = userFrame();
    return frame ? frame->station() : nullptr;
}

const WorkcellTask* WeldOperation::robotTask() const
{
    const WorkcellRobot* entry = robot();
    const Project* project = ownerProject();
    // Without this return, an operation that has no robot would match a task whose robot is null.
    if (!entry || !project)
        return nullptr;
    for (const WorkcellTask* task : project->tasks()) {
        if (task->robot == entry)
            return task;
    }
    return nullptr;
}

const WorkcellTask* WeldOperation::stationTask() const
{
    const WorkcellStation* entry = station();
    const Project* project = ownerProject();
    if (!entry || !project)
        return nullptr;
    for (const WorkcellTask* task : project->tasks()) {
        if (task->station == entry)
            return task;
    }
    return nullptr;
}

std::optional<int> WeldOperation::enabledIndex() const
{
    const Project* project = ownerProject();
    if (!isEnabled() || !project)
        return std::nullopt;
    // Counts the enabled operations ahead of this one: after one enabled and one disabled
    // operation the index is 1.
    int index = 0;
    for (const WeldOperation* operation : project->operations()) {
        if (operation == this)
            return index;
        if (operation && operation->isEnabled())
            ++index;
    }
    return std::nullopt;
}

bool WeldOperation::isSimilarTo(const WeldOperation& other) const
{
    const double length = pathLength_;
    const double otherLength = other.pathLength_;
    if (length < 0.8 * otherLength || otherLength < 0.8 * length)
        return false;
    const auto count = static_cast<double>(targets().size());
    const auto otherCount = static_cast<double>(other.targets().size());
    if (count < 0.8 * otherCount || otherCount < 0.8 * count || count == 0.0 || otherCount == 0.0)
        return false;
    // Order is not compared, so the same targets run backwards still match. With 10 targets here
    // and 11 there, 9 matches give 0.9 and about 0.82 and pass; 8 of 10 is 0.8 and fails.
    double matches = 0.0;
    for (const WeldTarget& target : targets()) {
        const bool matched = std::any_of(other.targets().begin(), other.targets().end(), [&](const WeldTarget& o) {
            return (o.position - target.position).norm() <= 0.001 && o.direction.dot(target.direction) >= 0.999;
        });
        if (matched)
            matches += 1.0;
    }
    return matches / count > 0.8 && matches / otherCount > 0.8;
}

bool WeldOperation::isLinkedToPrevious() const
{
    const Project* project = ownerProject();
    if (!operationLink_ || !project)
        return false;
    // Becomes the last enabled touch-sensing operation of the same robot ahead of this one. It
    // stays null when there is none, which agrees with a link whose previousOperation is null.
    const WeldOperation* previous = nullptr;
    for (const WeldOperation* operation : project->operations()) {
        if (operation == this)
            return previous == operationLink_->previousOperation;
        if (operation && operation->isEnabled() && operation->usesTouchSensing() && operation->robot() == robot())
            previous = operation;
    }
    return false;
}

} // namespace tamsor
