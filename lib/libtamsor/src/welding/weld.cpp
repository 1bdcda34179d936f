/*
 * Holds the data of one weld and keeps what is derived from it in step. Robot and tool are stored
 * as UUIDs and looked up again in the project's workcell whenever a UUID or the project changes.
 * Settings, parts and passes are plain pointers into the project tree, so a clone shares them with
 * its source until setProject re-links them. New targets pass through cleaning, geometry, passes
 * and the orientation hint in that order. The remaining methods answer which stretches are welded,
 * with which settings, and where inherited calibration comes from.
 */
#include "welding/weld.h"

#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/touch_sensing.h"
#include "welding/weld_pass.h"

#include "log/log.h"
#include "workcell/workcell.h"

#include <cmath>
#include <set>
#include <string>

namespace tamsor {

Weld::Weld(std::string name) : WeldOperation(std::move(name)) {}

Weld::~Weld() = default;

void Weld::setProject(ProjectItem* project)
{
    WeldOperation::setProject(project);
    // References are re-linked before the cell entries are resolved, so that
    // refreshing the passes works on this project's passes, never on those of
    // the tree the weld was copied from.
    if (auto* target = dynamic_cast<Project*>(project)) {
        for (Part*& part : parts_)
            part = target->item<Part>(part);
        for (WeldPass*& pass : passes_)
            pass = target->item<WeldPass>(pass);
        processSettings_ = target->item<ProcessSettings>(processSettings_);
        startSettings_ = target->item<ProcessSettings>(startSettings_);
        endSettings_ = target->item<ProcessSettings>(endSettings_);
        calibrationSettings_ = target->item<CalibrationSettings>(calibrationSettings_);
        workpiecePositioner_ = target->item<WorkpiecePositionerSettings>(workpiecePositioner_);
        manipulatorPositioner_ = target->item<ManipulatorPositionerSettings>(manipulatorPositioner_);
        // A cloned record still names the weld its source named, so this pointer needs the same
        // re-linking as the others.
        if (touchSensing_)
            touchSensing_->weld = target->item<Weld>(touchSensing_->weld);
    }
    resolveCellEntries();
}

// Members are assigned directly instead of through setTargets or setRobotUuid, so the targets are
// not cleaned again and the shared passes are not refreshed. The copy has to be given its project
// before its pointers refer to that project's items.
std::unique_ptr<WeldOperation> Weld::clone() const
{
    auto copy = std::make_unique<Weld>();
    copyTo(*copy);
    copy->enabled_ = enabled_;
    copy->textSet_ = textSet_;
    copy->parts_ = parts_;
    copy->robotEntry_ = robotEntry_;
    copy->robotUuid_ = robotUuid_;
    copy->toolEntry_ = toolEntry_;
    copy->toolUuid_ = toolUuid_;
    copy->targets_ = targets_;
    copy->passes_ = passes_;
    copy->vectorValue_ = vectorValue_;
    copy->processSettings_ = processSettings_;
    copy->startSettings_ = startSettings_;
    copy->startLength_ = startLength_;
    copy->endSettings_ = endSettings_;
    copy->endLength_ = endLength_;
    copy->calibrationSettings_ = calibrationSettings_;
    copy->workpiecePositioner_ = workpiecePositioner_;
    copy->manipulatorPositioner_ = manipulatorPositioner_;
    copy->touchSensing_ = touchSensing_ ? std::make_unique<TouchSensing>(*touchSensing_) : nullptr;
    copy->referenceRecords_ = referenceRecords_;
    copy->setSmoothingDistance(smoothingDistance());
    copy->orientationMode_ = orientationMode_;
    copy->orientationHint_ = orientationHint_;
    copy->intValue_ = intValue_;
    return copy;
}

UserFrame* Weld::userFrame() const
{
    // A weld inside a group takes its frame from the group's parent. Otherwise its own parent must
    // be the frame, and the result is null when it is not.
    if (dynamic_cast<const WeldGroup*>(parent()) && parent()->parent()) {
        if (auto* frame = dynamic_cast<UserFrame*>(parent()->parent()))
            return frame;
    }
    return dynamic_cast<UserFrame*>(parent());
}

bool Weld::usesTouchSensing() const
{
    return touchSensing_ && touchSensing_->isUsed();
}

int Weld::touchSensingState() const
{
    return touchSensing_ ? static_cast<int>(touchSensing_->status()) : 0;
}

bool Weld::keepsStartOrientation() const
{
    if (orientationMode_ == 1)
        return true;
    if (orientationMode_ == 2)
        return false;
    return orientationHint_;
}

void Weld::setTargets(WeldTargets targets)
{
    // cleanTargets reads the path length, so the geometry is updated before it, and once more
    // after it because targets may have gone. Passes and hint come last so that they see the
    // cleaned list.
    targets_ = std::move(targets);
    updateGeometry();
    cleanTargets();
    updateGeometry();
    updatePasses();
    updateOrientationHint();
}

void Weld::reverse()
{
    reverseTargets(targets_);
    updateGeometry();
    updatePasses();
}

void Weld::setRobotUuid(const Uuid& uuid)
{
    // The tool is looked up on the new robot too, and becomes null if that robot does not have it.
    robotUuid_ = uuid;
    resolveCellEntries();
}

void Weld::setToolUuid(const Uuid& uuid)
{
    toolUuid_ = uuid;
    resolveCellEntries();
}

void Weld::resolveCellEntries()
{
    // Cleared first, so a failed lookup leaves null and not an entry from an earlier project or
    // robot. The tool is searched for only on the robot that was found.
    robotEntry_ = nullptr;
    toolEntry_ = nullptr;
    if (const Project* project = projectOf(this)) {
        const Workcell* cell = project->workcell();
        if (!cell)
            return;
        robotEntry_ = cell->robotByUuid(robotUuid_);
        if (robotEntry_)
            toolEntry_ = robotEntry_->toolByUuid(toolUuid_);
    }
    updatePasses();
}

void Weld::updatePasses()
{
    for (WeldPass* pass : passes_) {
        if (pass)
            pass->updateTargets();
    }
}

void Weld::cleanTargets()
{
    // A path this short would lose its shape to the thresholds below, so it is left alone.
    if (pathLength() < 0.01)
        return;
    const std::size_t before = targets_.size();
    const auto segment = [this](std::size_t k) { return (targets_[k].position - targets_[k - 1].position).norm(); };

    // Short runs at either end, as long as they add up to less than 1.
    std::size_t count = 0;
    double sum = 0.0;
    // segment(k) joins targets k - 1 and k. The bound on count keeps at least two targets. For
    // positions 0, 0.05, 0.1 and 50 on a line, count stops at 2 and the weld then starts at 0.1.
    for (std::size_t k = 1; k < targets_.size() && count + 2 < targets_.size() && segment(k) <= 0.1; ++k) {
        ++count;
        sum += segment(k);
    }
    // A run that adds up to 1 or more is kept whole: fifteen steps of 0.08 make 1.2, so none of
    // them is dropped.
    if (count >= 1 && sum < 1.0)
        targets_.erase(targets_.begin(), targets_.begin() + static_cast<std::ptrdiff_t>(count));
    count = 0;
    sum = 0.0;
    // The same from the far end. The decrement happens in the test, so the first segment looked at
    // is the last one and k stops at 1, before segment(0) could read below the list.
    for (std::size_t k = targets_.size(); k-- > 1 && count + 2 < targets_.size() && segment(k) <= 0.1;) {
        ++count;
        sum += segment(k);
    }
    if (count >= 1 && sum < 1.0)
        targets_.erase(targets_.end() - static_cast<std::ptrdiff_t>(count), targets_.end());

    WeldTargets merged;
    for (const WeldTarget& target : targets_) {
        // Distance is measured from the last kept target, so small steps add up: of 0, 0.006 and
        // 0.012 the second merges into the first and the third is kept. The kept target holds its
        // position but takes the later direction.
        if (!merged.empty() && (merged.back().position - target.position).norm() < 0.01)
            merged.back().setDirection(target.direction);
        else
            merged.push_back(target);
    }
    // If merging leaves a single target, the unmerged list stays, since a path needs two.
    if (merged.size() >= 2)
        targets_ = std::move(merged);
    if (targets_.size() != before)
        // Counts are written the same in every locale.
        TAMSOR_LOG(debug) << "Removed " << std::to_string(before - targets_.size()) << " targets from weld " << name();
}

std::vector<std::pair<double, double>> Weld::activeIntervals() const
{
    if (!processSettings_ || !processSettings_->values.intermittent)
        return {{0.0, 1.0}};
    const double length = pathLength();
    // Fractions divide by the length, so a weld without length has no intervals.
    if (length == 0.0)
        return {};
    const ProcessValues& values = processSettings_->values;
    const double startOffset = values.intermittentStartOffset;
    const double available = length - startOffset - values.intermittentEndOffset;
    const double segment = values.intermittentSegmentLength;
    const double gap = values.intermittentMinimumGap;
    // With no room for two segments, the stretch between the offsets is welded in one piece. The
    // second test also keeps the divisor below above zero.
    if (2.0 * segment > available || segment + gap <= 0.0)
        return {{startOffset / length, (startOffset + available) / length}};
    if (segment <= 0.0)
        return {}; // segments of no length weld nothing
    const auto count = static_cast<std::size_t>(std::floor((available - 2.0 * segment) / (segment + gap))) + 2;
    // What the segments leave free is shared out evenly, so the last one ends at the end offset.
    // Four segments of 10 over 100 give (100 - 40) / 3 = 20, hence starts at 0, 30, 60 and 90. At
    // least two segments get here, so the divisor is not zero.
    const double spacing = (available - static_cast<double>(count) * segment) / static_cast<double>(count - 1);
    const double pitch = segment + spacing;
    std::vector<std::pair<double, double>> intervals;
    for (std::size_t i = 0; i < count; ++i) {
        const double start = startOffset + static_cast<double>(i) * pitch;
        intervals.emplace_back(start / length, (start + segment) / length);
    }
    return intervals;
}

double Weld::weldedLength() const
{
    double sum = 0.0;
    for (const auto& [start, end] : activeIntervals())
        sum += end - start;
    // The intervals are fractions, so their sum is scaled back: four of 0.1 on a length of 100
    // give 40.
    return sum * pathLength();
}

ProcessSettings* Weld::processSettingsAt(double fraction) const
{
    const double distance = pathLength() * fraction;
    // Start settings win where both stretches overlap. Their limit is inclusive and the end's is
    // not: with length 100 and 10 at either end, distance 10 uses the start settings, 90 the main
    // ones and 90.5 the end ones.
    if (hasStartSettings() && startLength_ >= distance)
        return startSettings_;
    if (hasEndSettings() && distance > pathLength() - endLength_)
        return endSettings_;
    return processSettings_;
}

bool Weld::hasStartSettings() const
{
    // Both a positive length and settings are needed, so clearing either one switches the start
    // stretch off.
    return startLength_ > 0.0 && startSettings_;
}

bool Weld::hasEndSettings() const
{
    return endLength_ > 0.0 && endSettings_;
}

void Weld::setStartSettings(double length, ProcessSettings* settings)
{
    startLength_ = length;
    startSettings_ = settings;
}

void Weld::setEndSettings(double length, ProcessSettings* settings)
{
    endLength_ = length;
    endSettings_ = settings;
}

// Judges whether the path bends about its targets' own direction. Each interior bend yields an
// axis, and the hint is set when the weighted mean of its alignment with the target direction
// exceeds 0.95. A path turning in the XY plane with directions along Z scores 1.
void Weld::updateOrientationHint()
{
    orientationHint_ = false;
    if (targets_.size() < 3)
        return;
    double sum = 0.0;
    double total = 0.0;
    for (std::size_t i = 1; i + 1 < targets_.size(); ++i) {
        const Eigen::Vector3d before = targetDirection(i - 1);
        const Eigen::Vector3d after = targetDirection(i);
        // Nearly parallel or opposite directions have a cross product close to zero, whose normal
        // would be mostly noise.
        if (std::abs(before.dot(after)) > 0.999)
            continue;
        const Eigen::Vector3d bend = before.cross(after).normalized();
        // The shorter neighbouring segment sets the weight, so a bend between lengths 10 and 4
        // counts 4 and tiny segments have little say. The absolute value below lets left and right
        // turns count alike.
        const double weight = std::min((targets_[i].position - targets_[i - 1].position).norm(),
                                       (targets_[i + 1].position - targets_[i].position).norm());
        sum += std::abs(bend.dot(targets_[i].direction)) * weight;
        total += weight;
    }
    // A path without a usable bend has total 0; testing that first avoids 0 / 0 and leaves the
    // hint false.
    orientationHint_ = total > 0.0 && sum / total > 0.95;
}

std::unique_ptr<Weld> Weld::toWeld() const
{
    auto weld = std::make_unique<Weld>(name());
    weld->enabled_ = isEnabled();
    weld->textSet_ = textSet_;
    weld->parts_ = parts_;
    // These setters and setTargets refresh the passes, so they run while the new weld's list is
    // still empty. Assigning passes_ earlier would make them update passes that belong to the
    // source's tree.
    weld->setRobotUuid(robotUuid_);
    weld->setToolUuid(toolUuid_);
    weld->setTargets(targets_);
    weld->passes_ = passes_;
    weld->vectorValue_ = vectorValue_;
    weld->processSettings_ = processSettings_;
    weld->setStartSettings(startLength_, startSettings_);
    weld->setEndSettings(endLength_, endSettings_);
    // The new weld has no parent, so it is given the settings in force here, which may come from
    // the top weld, and not this weld's own pointer.
    weld->calibrationSettings_ = calibrationSettings();
    weld->workpiecePositioner_ = workpiecePositioner_;
    weld->manipulatorPositioner_ = manipulatorPositioner_;
    weld->setSmoothingDistance(smoothingDistance());
    weld->orientationMode_ = orientationMode_;
    weld->intValue_ = intValue_;
    return weld;
}

void Weld::applyProjectDefaults(const Project& project)
{
    // Of several defaults of one kind the last in the list wins, and a kind without a default
    // keeps its present settings.
    for (SettingsItem* item : project.settingsItems()) {
        if (!item || !item->isDefault())
            continue;
        if (auto* process = dynamic_cast<ProcessSettings*>(item))
            processSettings_ = process;
        else if (auto* calibration = dynamic_cast<CalibrationSettings*>(item))
            calibrationSettings_ = calibration;
        else if (auto* workpiece = dynamic_cast<WorkpiecePositionerSettings*>(item))
            workpiecePositioner_ = workpiece;
        else if (auto* manipulator = dynamic_cast<ManipulatorPositionerSettings*>(item))
            manipulatorPositioner_ = manipulator;
    }
    const Workcell* cell = project.workcell();
    const WorkcellRobot* robot = cell ? cell->activeRobot() : nullptr;
    const WorkcellTool* tool = robot ? robot->activeTool() : nullptr;
    // Robot and tool change together or not at all, so a tool UUID is not paired with a robot it
    // was not taken from.
    if (!tool || !robot->record || !tool->record)
        return;
    setRobotUuid(robot->record->uuid);
    setToolUuid(tool->record->uuid);
}

Weld* Weld::parentWeld() const
{
    const Project* project = projectOf(this);
    if (!project || parentUuid_.is_nil())
        return nullptr;
    // Looked up on each call and not stored. An item that is missing or is not a weld gives null,
    // and callers then treat this weld as having no parent.
    return dynamic_cast<Weld*>(project->findItem(parentUuid_));
}

CalibrationSettings* Weld::calibrationSettings() const
{
    // A chain of parents that comes back on itself ends where it repeats.
    const Weld* top = this;
    std::set<const Weld*> seen{top};
    while (const Weld* up = top->parentWeld()) {
        // If A and B name each other as parent, asking A stops at B and asking B stops at A.
        if (!seen.insert(up).second)
            break;
        top = up;
    }
    // There is no fallback: when the top weld has no calibration settings the result is null, even
    // if this weld has its own.
    return top->calibrationSettings_;
}

std::unique_ptr<TouchSensing> Weld::setTouchSensing(std::unique_ptr<TouchSensing> record)
{
    // After the swap the parameter holds the old record. A caller that ignores the result destroys
    // it, and pointers obtained from touchSensing() before then dangle. The new record's weld
    // pointer is not changed here.
    std::swap(record, touchSensing_);
    return record;
}

} // namespace tamsor
