#include "welding/weld_operation.h"

#include "welding/parts.h"
#include "welding/project.h"
#include "welding/touch_sensing.h"

#include "workcell/workcell.h"

#include "rm/model/state.h"

#include <algorithm>
#include <cmath>

namespace tamsor {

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

WeldOperation::WeldOperation(std::string name) : ProjectItem(std::move(name)) {}

WeldOperation::~WeldOperation() = default;

void WeldOperation::setProject(ProjectItem* project)
{
    ProjectItem::setProject(project);
    auto* target = dynamic_cast<Project*>(project);
    if (target && operationLink_) {
        operationLink_->linkedOperation = target->item<WeldOperation>(operationLink_->linkedOperation);
        operationLink_->previousOperation = target->item<WeldOperation>(operationLink_->previousOperation);
    }
}

void WeldOperation::copyTo(WeldOperation& other) const
{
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
    const WeldTargets& list = targets();
    pathLength_ = tamsor::pathLength(list);
    meanTargetAngle_ = meanJointAngle(list);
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
    const double margin = std::min(pathLength_, 10.0) / pathLength_;
    Eigen::Vector3d chord = pathFrame(1.0 - margin).translation() - pathFrame(margin).translation();
    if (chord.norm() > 0.0)
        chord.normalize();
    for (std::size_t i = 1; i + 1 < list.size(); ++i) {
        const double fraction = targetFractions_[i];
        if (fraction < margin || fraction > 1.0 - margin)
            continue;
        if (targetFrames_[i].linear().col(0).dot(chord) < 0.999) {
            straight_ = false;
            return;
        }
    }
}

Eigen::Isometry3d WeldOperation::pathFrame(double fraction) const
{
    return pathFrameAt(targets(), fraction, pathLength_);
}

WeldTarget WeldOperation::targetAt(double fraction) const
{
    return interpolateTarget(targets(), fraction, pathLength_, meanTargetAngle_);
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
