/*
 * Derives one pass's targets from the parent weld's path and forwards queries such as robot, tool
 * and enabled state to that parent. The list in targets_ is a stored result: setParentWeld() and
 * duplicate() refresh it through updateTargets(), while a changed offset, rotation, trim or
 * reversed flag shows only after the next updateTargets(). Process settings are instead looked up
 * by id on each call.
 */
#include "welding/weld_pass.h"

#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/touch_sensing.h"
#include "welding/weld.h"

#include <algorithm>

namespace tamsor {

WeldPass::WeldPass(Weld* parent, std::string name) : WeldOperation(std::move(name)), parentWeld_(parent) {}

WeldPass::~WeldPass() = default;

std::unique_ptr<WeldPass> WeldPass::create(Weld* parent)
{
    return std::make_unique<WeldPass>(parent);
}

std::unique_ptr<WeldPass> WeldPass::create(Weld* parent, std::string name)
{
    return std::make_unique<WeldPass>(parent, std::move(name));
}

void WeldPass::setProject(ProjectItem* project)
{
    WeldOperation::setProject(project);
    // Null, or an item that is not a Project, leaves the old parent pointer in place. The targets
    // are not derived again here.
    if (auto* target = dynamic_cast<Project*>(project))
        parentWeld_ = target->item<Weld>(parentWeld_);
}

void WeldPass::copySettingsTo(WeldPass& other) const
{
    // clone() and duplicate() both copy through here, so a setting missing from this list would
    // silently be back at its default in the copies.
    other.yOffset = yOffset;
    other.zOffset = zOffset;
    other.xRotation = xRotation;
    other.yRotation = yRotation;
    other.startTrim = startTrim;
    other.endTrim = endTrim;
    other.reversed = reversed;
    other.processSettingsId = processSettingsId;
    other.startProcessSettingsId = startProcessSettingsId;
    other.startLength = startLength;
    other.endProcessSettingsId = endProcessSettingsId;
    other.endLength = endLength;
}

std::unique_ptr<WeldOperation> WeldPass::clone() const
{
    auto copy = std::make_unique<WeldPass>(parentWeld_);
    copyTo(*copy);
    copySettingsTo(*copy);
    // Copied rather than derived, so the clone matches this pass even if the parent's path has
    // changed since the last updateTargets().
    copy->targets_ = targets_;
    return copy;
}

std::unique_ptr<ProjectItem> WeldPass::duplicate() const
{
    auto copy = std::make_unique<WeldPass>(parentWeld_, name());
    copySettingsTo(*copy);
    // Has to follow copySettingsTo(), because the trims, offsets and rotations feed the
    // derivation.
    copy->updateTargets();
    return copy;
}

const WorkcellRobot* WeldPass::robot() const
{
    return parentWeld_ ? parentWeld_->robot() : nullptr;
}

const WorkcellTool* WeldPass::tool() const
{
    return parentWeld_ ? parentWeld_->tool() : nullptr;
}

UserFrame* WeldPass::userFrame() const
{
    return parentWeld_ ? parentWeld_->userFrame() : nullptr;
}

bool WeldPass::isEnabled() const
{
    return parentWeld_ && parentWeld_->isEnabled();
}

ProcessSettings* WeldPass::processSettings() const
{
    return parentWeld_ ? parentWeld_->processSettings() : nullptr;
}

WorkpiecePositionerSettings* WeldPass::workpiecePositionerSettings() const
{
    return parentWeld_ ? parentWeld_->workpiecePositionerSettings() : nullptr;
}

ManipulatorPositionerSettings* WeldPass::manipulatorPositionerSettings() const
{
    return parentWeld_ ? parentWeld_->manipulatorPositionerSettings() : nullptr;
}

bool WeldPass::usesTouchSensing() const
{
    return parentWeld_ && parentWeld_->usesTouchSensing();
}

int WeldPass::touchSensingState() const
{
    return parentWeld_ ? parentWeld_->touchSensingState() : 0;
}

bool WeldPass::keepsStartOrientation() const
{
    return parentWeld_ && parentWeld_->keepsStartOrientation();
}

void WeldPass::setParentWeld(Weld* weld)
{
    parentWeld_ = weld;
    updateTargets();
}

void WeldPass::updateTargets()
{
    if (!parentWeld_)
        return;
    // Trims are measured along the parent's direction, since the reversal comes last: on a
    // reversed pass startTrim shortens the end where the pass finishes.
    targets_ = trimTargets(parentWeld_->targets(), startTrim, endTrim);
    // Travel directions are taken before any target moves. Read inside the loop below, they would
    // mix shifted and unshifted positions.
    std::vector<Eigen::Vector3d> travel;
    travel.reserve(targets_.size());
    for (std::size_t i = 0; i < targets_.size(); ++i)
        travel.push_back(tamsor::targetDirection(targets_, i));
    for (std::size_t i = 0; i < targets_.size(); ++i) {
        WeldTarget& target = targets_[i];
        Eigen::Isometry3d frame = frameFromAxes(target.position, travel[i], target.direction);
        // The shift uses the frame before it is tilted, so the rotations never change where the
        // pass lies.
        target.position += yOffset * frame.linear().col(1) + zOffset * frame.linear().col(2);
        // Multiplying from the right turns about the frame's own axes, x first and then the tilted
        // y. With yRotation 0.1 alone, the wire gets an x component of about -0.1 along the
        // parent's travel, or +0.1 when reversed, which is against the pass's travel both times.
        frame.linear() =
            frame.linear() * Eigen::AngleAxisd(xRotation, Eigen::Vector3d::UnitX()).toRotationMatrix()
            * Eigen::AngleAxisd(reversed ? yRotation : -yRotation, Eigen::Vector3d::UnitY()).toRotationMatrix();
        target.setDirection(frame.linear().col(2));
    }
    if (reversed)
        std::reverse(targets_.begin(), targets_.end());
    updateGeometry();
}

ProcessSettings* WeldPass::ownProcessSettings() const
{
    return dynamic_cast<ProcessSettings*>(findItem(processSettingsId));
}

ProcessSettings* WeldPass::passProcessSettings() const
{
    if (!parentWeld_)
        return nullptr;
    // The first match wins: an item found from this pass, then the project's settings with the
    // same id, then the parent weld's.
    if (ProcessSettings* own = ownProcessSettings())
        return own;
    if (const Project* project = projectOf(this)) {
        if (ProcessSettings* found = project->findProcessSettings(processSettingsId))
            return found;
    }
    return parentWeld_->processSettings();
}

ProcessSettings* WeldPass::startProcessSettings() const
{
    if (const Project* project = projectOf(this))
        return project->findProcessSettings(startProcessSettingsId);
    return ownProcessSettings();
}

ProcessSettings* WeldPass::endProcessSettings() const
{
    if (const Project* project = projectOf(this))
        return project->findProcessSettings(endProcessSettingsId);
    return ownProcessSettings();
}

int WeldPass::passIndex() const
{
    if (!parentWeld_)
        return -1;
    const auto& passes = parentWeld_->passes();
    // Matched by address, so a clone that is not itself in the list gets -1 despite its equal
    // UUID.
    const auto it = std::find(passes.begin(), passes.end(), this);
    return it == passes.end() ? -1 : static_cast<int>(it - passes.begin());
}

PassTrajectories* WeldPass::passTrajectories() const
{
    const int index = passIndex();
    TouchSensing* record = parentWeld_ ? parentWeld_->touchSensing() : nullptr;
    // Entries pair with the parent's passes by position, and the record may hold fewer of them
    // than there are passes.
    if (index < 0 || !record || static_cast<std::size_t>(index) >= record->passEntries.size())
        return nullptr;
    return &record->passEntries[static_cast<std::size_t>(index)];
}

} // namespace tamsor
