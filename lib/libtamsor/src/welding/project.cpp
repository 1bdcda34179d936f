/*
 * Implements the root of the item tree, which also owns the workcell and keeps flat lists of
 * operations and settings. An index from UUID to items follows items as they join and leave, and
 * item() uses it to find the counterpart of an item from another project. Cloning depends on this:
 * the lists are copied with their old pointers and then relinked by UUID. The workcell queries go
 * through the task UUIDs the project has chosen, and settings lookups fall back to shared default
 * objects whose addresses mean "none of its own".
 */
#include "welding/project.h"

#include "welding/parts.h"
#include "welding/settings_items.h"
#include "welding/weld.h"
#include "welding/weld_pass.h"

#include "log/log.h"
#include "workcell/workcell.h"

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <deque>
#include <unordered_set>

namespace tamsor {

const RobotToolSettings& RobotToolSettings::none()
{
    // This single object stands for missing tool settings. hasRobotToolSettings() compares
    // addresses with it, so lookups must return references and not copies.
    static const RobotToolSettings settings;
    return settings;
}

RobotSettings::RobotSettings()
{
    jointSpeedsA = {0.25, 1.0, 0.25, {}};
    jointSpeedsB = {0.5, 1.0, 0.5, {}};
    // The second value is stored in radians: 500 degrees becomes about 8.727.
    cartesianSpeedsA = {50.0, fromDegrees(500.0), 1.0, 0.25};
    cartesianSpeedsB = {10.0, fromDegrees(500.0), 1.0, 0.25};
}

Project::Project(std::string name) : ProjectItem(std::move(name))
{
    // The project is its own project, so projectOf() works on it as on the items below. The lists
    // are still empty here, which leaves relink() nothing to do.
    setProject(this);
}

Project::~Project() = default;

Project* projectOf(const ProjectItem* item)
{
    return item ? dynamic_cast<Project*>(item->project()) : nullptr;
}

void Project::setWorkcell(std::unique_ptr<Workcell> workcell)
{
    // The previous workcell is destroyed here, so pointers to its robots, stations and tasks must
    // be fetched again.
    workcell_ = std::move(workcell);
}

// --- index

bool Project::isIndexed(const ProjectItem* item) const
{
    // Clones share a UUID, so the entry is a list and the match is by address.
    const auto it = index_.find(item->uuid());
    return it != index_.end() && std::find(it->second.begin(), it->second.end(), item) != it->second.end();
}

void Project::addToIndex(ProjectItem* item)
{
    index_[item->uuid()].push_back(item);
}

// An item that joins brings its subtree; descendants then find themselves
// listed, so a tree joins in one walk.
void Project::itemJoined(ProjectItem* item)
{
    // The project does not list itself, but when it is the item that joins, its children are still
    // walked.
    if (item != this) {
        if (isIndexed(item))
            return;
        addToIndex(item);
    }
    std::vector<ProjectItem*> pending(item->children().begin(), item->children().end());
    while (!pending.empty()) {
        ProjectItem* next = pending.back();
        pending.pop_back();
        // Skipping a listed item skips its subtree as well, which relies on that subtree having
        // been listed along with it.
        if (next == this || isIndexed(next))
            continue;
        addToIndex(next);
        pending.insert(pending.end(), next->children().begin(), next->children().end());
    }
}

void Project::itemLeft(ProjectItem* item)
{
    // Removes this one item, not its descendants. The lookup uses the current UUID, so a UUID must
    // not change while the item is listed.
    const auto it = index_.find(item->uuid());
    if (it == index_.end())
        return;
    std::erase(it->second, item);
    if (it->second.empty())
        index_.erase(it);
}

// The first item of the tree with the UUID, breadth first, as a search of the
// tree would find it.
ProjectItem* Project::findIndexed(const Uuid& uuid) const
{
    const auto it = index_.find(uuid);
    if (it == index_.end())
        return nullptr;
    // If two items share the UUID and just one is below this project, that one is returned without
    // a tree search; the search is needed only when both are.
    ProjectItem* found = nullptr;
    for (ProjectItem* candidate : it->second) {
        // Tree membership decides: while a tree joins, items further on still
        // point to their old project.
        if (!isAncestorOf(candidate))
            continue;
        if (found)
            return findItem(uuid); // several in the tree: let the order of the tree decide
        found = candidate;
    }
    return found;
}

template <typename T>
T* Project::item(const ProjectItem* old) const
{
    if (!old)
        return nullptr;
    // The index leaves the project out, so its own UUID is answered here. If the project is not a
    // T, the result is null without a warning.
    if (old->uuid() == uuid())
        return dynamic_cast<T*>(const_cast<Project*>(this));
    // A match of another type counts as not found and is logged. The old item is read for its UUID
    // and name, so it must still exist.
    if (T* found = dynamic_cast<T*>(findIndexed(old->uuid())))
        return found;
    TAMSOR_LOG(warning) << "Could not find item '" << old->name() << "' with UUID '"
                        << boost::uuids::to_string(old->uuid()) << "' in project";
    return nullptr;
}

// The template's body is in this source file, so a type used elsewhere needs its line here or
// linking fails.
template WeldOperation* Project::item<WeldOperation>(const ProjectItem*) const;
template Weld* Project::item<Weld>(const ProjectItem*) const;
template WeldPass* Project::item<WeldPass>(const ProjectItem*) const;
template Part* Project::item<Part>(const ProjectItem*) const;
template SettingsItem* Project::item<SettingsItem>(const ProjectItem*) const;
template ProcessSettings* Project::item<ProcessSettings>(const ProjectItem*) const;
template CalibrationSettings* Project::item<CalibrationSettings>(const ProjectItem*) const;
template ManipulatorPositionerSettings* Project::item<ManipulatorPositionerSettings>(const ProjectItem*) const;
template WorkpiecePositionerSettings* Project::item<WorkpiecePositionerSettings>(const ProjectItem*) const;

// --- tree

void Project::setProject(ProjectItem* project)
{
    // The base call comes before relink(), which searches the target's index and tree for the new
    // items.
    ProjectItem::setProject(project);
    if (auto* target = dynamic_cast<Project*>(project))
        relink(*target);
}

void Project::relink(Project& target)
{
    // An item the target lacks leaves a null in its place, so positions stay the same and loops
    // over either list must allow for null.
    for (SettingsItem*& entry : settingsItems_)
        entry = target.item<SettingsItem>(entry);
    for (WeldOperation*& entry : operations_)
        entry = target.item<WeldOperation>(entry);
}

std::unique_ptr<Project> Project::clone() const
{
    auto copy = std::make_unique<Project>();
    copyTo(*copy);
    copy->extras = extras;
    copy->firstTransforms = firstTransforms;
    copy->secondTransforms = secondTransforms;
    copy->taskUuids = taskUuids;
    copy->defaultRobotSettings = defaultRobotSettings;
    copy->robotSettingsList = robotSettingsList;
    // Until setProject() below relinks them, both lists point to the source project's items, so
    // they have to be filled before that call.
    copy->settingsItems_ = settingsItems_;
    copy->operations_ = operations_;
    copy->setProject(copy.get());

    // Checks the project and parent links of the whole copy. Mismatches are only logged, and the
    // copy is returned regardless.
    std::deque<const ProjectItem*> queue{copy.get()};
    while (!queue.empty()) {
        const ProjectItem* item = queue.front();
        queue.pop_front();
        if (item->project() != copy.get()) {
            TAMSOR_LOG(error) << "The cloned item '" << item->name() << "' at " << static_cast<const void*>(item)
                              << " points to the wrong project (" << static_cast<const void*>(item->project()) << ")";
        }
        for (const ProjectItem* child : item->children()) {
            if (child->parent() != item) {
                TAMSOR_LOG(error) << "The cloned item '" << child->name() << " ' points to the wrong parent (got "
                                  << static_cast<const void*>(child->parent()) << ", expected "
                                  << static_cast<const void*>(item) << ")";
            }
            queue.push_back(child);
        }
    }
    return copy;
}

// --- workcell queries

std::vector<const WorkcellTask*> Project::tasks() const
{
    std::vector<const WorkcellTask*> result;
    if (!workcell_)
        return result;
    for (const Uuid& uuid : taskUuids) {
        // UUIDs the workcell does not know are skipped, so the result can be shorter than
        // taskUuids; its order is kept.
        if (const WorkcellTask* task = workcell_->taskByUuid(uuid))
            result.push_back(task);
    }
    return result;
}

std::vector<const WorkcellRobot*> Project::robots() const
{
    std::vector<const WorkcellRobot*> result;
    if (!workcell_)
        return result;
    for (const WorkcellRobot& robot : workcell_->robots) {
        // Walks the workcell's robots and not the tasks, so a robot with several tasks appears
        // once.
        if (usesRobot(&robot))
            result.push_back(&robot);
    }
    return result;
}

std::vector<const WorkcellStation*> Project::stations() const
{
    std::vector<const WorkcellStation*> result;
    if (!workcell_)
        return result;
    for (const WorkcellStation& station : workcell_->stations) {
        if (taskForStation(&station))
            result.push_back(&station);
    }
    return result;
}

const WorkcellTask* Project::taskForRobot(const WorkcellRobot* robot) const
{
    if (!robot)
        return nullptr;
    for (const WorkcellTask* task : tasks()) {
        // Compares addresses, so the robot must come from this project's workcell. With several
        // tasks for it, the first in taskUuids order wins.
        if (task->robot == robot)
            return task;
    }
    return nullptr;
}

const WorkcellTask* Project::taskForStation(const WorkcellStation* station) const
{
    if (!station)
        return nullptr;
    for (const WorkcellTask* task : tasks()) {
        if (task->station == station)
            return task;
    }
    return nullptr;
}

bool Project::usesRobot(const WorkcellRobot* robot) const
{
    return taskForRobot(robot) != nullptr;
}

bool Project::usesStation(const WorkcellStation* station) const
{
    if (!station)
        return false;
    // A station without a positioner group counts as used even without a task, whereas stations()
    // lists only those that have one.
    return !station->positionerGroup || taskForStation(station);
}

bool Project::usesTask(const Uuid& uuid) const
{
    return std::find(taskUuids.begin(), taskUuids.end(), uuid) != taskUuids.end();
}

bool Project::usesTask(const WorkcellTask* task) const
{
    return task && task->record && usesTask(task->record->uuid);
}

const RobotSettings& Project::robotSettings(const WorkcellRobot* robot) const
{
    if (robot && robot->record) {
        for (const RobotSettings& settings : robotSettingsList) {
            if (settings.robotUuid == robot->record->uuid)
                return settings;
        }
    }
    return defaultRobotSettings;
}

RobotSettings& Project::robotSettings(const WorkcellRobot* robot)
{
    // For a robot without an entry this refers to defaultRobotSettings, so a write through it
    // changes the settings of every robot that has none.
    return const_cast<RobotSettings&>(std::as_const(*this).robotSettings(robot));
}

const RobotToolSettings& Project::robotToolSettings(const WorkcellRobot* robot, const WorkcellTool* tool) const
{
    if (!tool || !tool->record)
        return RobotToolSettings::none();
    for (const RobotToolSettings& settings : robotSettings(robot).toolSettings) {
        if (settings.toolUuid == tool->record->uuid)
            return settings;
    }
    return RobotToolSettings::none();
}

bool Project::hasRobotSettings(const WorkcellRobot* robot) const
{
    // The active robot counts as having settings even when it has no entry in the list.
    if (workcell_ && robot && robot == workcell_->activeRobot())
        return true;
    // Tests which object was returned, not its values, so an entry equal to the defaults still
    // counts.
    return &robotSettings(robot) != &defaultRobotSettings;
}

bool Project::hasRobotToolSettings(const WorkcellRobot* robot, const WorkcellTool* tool) const
{
    return tool && &robotToolSettings(robot, tool) != &RobotToolSettings::none();
}

const Eigen::Isometry3d& Project::transformFor(const std::map<Uuid, Eigen::Isometry3d>& table,
                                               const Eigen::Isometry3d& fallback, const Uuid* uuid)
{
    // The result refers to the table or to the fallback itself, so a temporary fallback must not
    // outlive its statement through it.
    if (!uuid)
        return fallback;
    const auto it = table.find(*uuid);
    return it == table.end() ? fallback : it->second;
}

// --- operations and settings

void Project::addOperation(WeldOperation* operation)
{
    // Stores the pointer only; unlike addSettingsItem(), it does not put the item into the tree.
    operations_.push_back(operation);
}

void Project::insertOperation(std::size_t index, WeldOperation* operation)
{
    // An index equal to the list's size appends; a larger one is undefined behaviour.
    operations_.insert(operations_.begin() + static_cast<std::ptrdiff_t>(index), operation);
}

WeldOperation* Project::takeOperation(std::size_t index)
{
    // The index must be below the list's size. The operation leaves this list but is not deleted
    // or taken out of the tree.
    WeldOperation* operation = operations_[index];
    operations_.erase(operations_.begin() + static_cast<std::ptrdiff_t>(index));
    return operation;
}

SettingsItem* Project::addSettingsItem(std::unique_ptr<SettingsItem> item)
{
    // Taken before the move, after which item is null.
    SettingsItem* raw = item.get();
    addChild(std::move(item));
    settingsItems_.push_back(raw);
    return raw;
}

std::set<std::string> Project::weldStrings() const
{
    std::set<std::string> strings;
    for (const WeldOperation* operation : operations_) {
        if (const auto* weld = dynamic_cast<const Weld*>(operation))
            strings.insert(weld->textSet().begin(), weld->textSet().end());
    }
    return strings;
}

std::vector<WeldOperation*> Project::enabledSensedOperations() const
{
    std::vector<WeldOperation*> result;
    for (WeldOperation* operation : operations_) {
        if (operation && operation->isEnabled() && operation->usesTouchSensing())
            result.push_back(operation);
    }
    return result;
}

std::vector<SettingsItem*> Project::settingsUsedBy() const
{
    std::vector<SettingsItem*> result;
    std::unordered_set<const SettingsItem*> seen;
    const auto add = [&](SettingsItem* item) {
        // Nulls and repeats are dropped and the order of first use is kept. Two welds sharing
        // process settings P, with calibrations C1 and C2 and no other settings, give P, C1, C2.
        if (item && seen.insert(item).second)
            result.push_back(item);
    };
    for (WeldOperation* operation : enabledSensedOperations()) {
        add(operation->processSettings());
        add(operation->workpiecePositionerSettings());
        add(operation->manipulatorPositionerSettings());
        if (const auto* weld = dynamic_cast<const Weld*>(operation)) {
            add(weld->calibrationSettings());
            add(weld->startSettings());
            add(weld->endSettings());
        } else if (const auto* pass = dynamic_cast<const WeldPass*>(operation)) {
            add(pass->passProcessSettings());
        }
    }
    return result;
}

ProcessSettings* Project::findProcessSettings(const Uuid& uuid) const
{
    if (uuid.is_nil())
        return nullptr;
    for (SettingsItem* item : settingsItems_) {
        // The cast gives null for other kinds of settings and for null entries left by relink(),
        // so both are passed over.
        auto* process = dynamic_cast<ProcessSettings*>(item);
        if (process && process->uuid() == uuid)
            return process;
    }
    return nullptr;
}

void Project::createDefaultSettings()
{
    auto process = std::make_unique<ProcessSettings>("Default Process Settings");
    process->setDefault(true);
    // Adds to what is already there, so a second call would create a second set.
    addSettingsItem(std::move(process));
    if (!workcell_)
        return;
    const bool touch = workcell_->hasTouchSense();
    const bool nozzle = workcell_->hasNozzleTouchSense();
    const bool laser1d = workcell_->hasLaser1d();
    const bool laser2d = workcell_->hasLaser2d();
    const auto add = [this](const char* name, std::int32_t kind, bool isDefault) {
        auto calibration = std::make_unique<CalibrationSettings>(name);
        calibration->values.kind = kind;
        calibration->setDefault(isDefault);
        addSettingsItem(std::move(calibration));
    };
    // At most one calibration becomes the default, in the order laser 2D, laser 1D, touch, nozzle.
    // A cell with touch and laser 1D gets both items, with laser 1D as the default.
    if (touch)
        add("Touch Sense", 0, !laser1d && !laser2d);
    if (nozzle)
        add("Touch Sense Nozzle", 3, !touch && !laser1d && !laser2d);
    if (laser1d)
        add("Laser 1D", 1, !laser2d);
    if (laser2d)
        add("Laser 2D", 2, true);
}

} // namespace tamsor
