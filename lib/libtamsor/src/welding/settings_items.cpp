/*
 * Answers two kinds of question for weld operations: which calibration values hold for an entry,
 * and which settings items an operation uses or could use. The calibration table reads an option
 * from the entry first and from its default entry second, and the nil UUID stands for that default
 * entry throughout. Grouping by type goes through the same fallback, so an entry without a type of
 * its own is grouped under the default's. The settings items are matched to operations by address,
 * and copied either by clone, which goes through the shared base copy, or by duplicate, which
 * starts a fresh item.
 */
#include "welding/settings_items.h"

#include "welding/project.h"
#include "welding/weld.h"
#include "welding/weld_pass.h"

#include "workcell/workcell.h"

#include <boost/optional/bad_optional_access.hpp>

#include <algorithm>

namespace tamsor {

// --- calibration entries

CalibrationEntry::CalibrationEntry() : uuid(newSettingsEntryUuid()) {}

CalibrationEntry::CalibrationEntry(std::string entryName) : name(std::move(entryName)), uuid(newSettingsEntryUuid()) {}

CalibrationEntry CalibrationEntry::defaults(std::int32_t type)
{
    CalibrationEntry entry("Default");
    entry.firstMode = 0;
    entry.secondMode = 0;
    entry.type = type;
    entry.firstAngle = fromDegrees(20.0);
    entry.secondAngle = fromDegrees(20.0);
    entry.offset = 0.0;
    entry.thirdAngle = fromDegrees(20.0);
    // The last values depend on the type. Type 2 gets distance 20, fourth 5 and fifth 5; type 3
    // gets 20, 90 degrees and 20 degrees; type 6 gets 10, 5 and 5; type 8 gets 10, 120 degrees and
    // 20 degrees. The fourth and fifth values are therefore plain numbers for types 2 and 6 but
    // radians for the others.
    const bool laser2dOrNozzle = type == 2 || type == 3;
    const bool laser2dOrSix = type == 2 || type == 6;
    entry.distance = laser2dOrNozzle ? 20.0 : 10.0;
    entry.fourthValue = laser2dOrSix ? 5.0 : type == 8 ? fromDegrees(120.0) : fromDegrees(90.0);
    entry.fifthValue = laser2dOrSix ? 5.0 : fromDegrees(20.0);
    return entry;
}

// Starts with every option of the default entry set, so the fallback lookups find a value until
// someone clears an option in the public default entry.
CalibrationTable::CalibrationTable() : defaultEntry(CalibrationEntry::defaults(0)) {}

const CalibrationEntry* CalibrationTable::find(const Uuid& uuid) const
{
    // Linear search in table order; if two entries share a UUID, the first one answers. The
    // pointer aims into the vector, so adding, moving or removing entries can invalidate it.
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.uuid == uuid; });
    return it == entries.end() ? nullptr : &*it;
}

CalibrationEntry* CalibrationTable::find(const Uuid& uuid)
{
    // The const view selects the const overload; without it this function would call itself
    // forever. Casting the const away is valid because this table is not const here.
    return const_cast<CalibrationEntry*>(std::as_const(*this).find(uuid));
}

std::int32_t CalibrationTable::effectiveType(const CalibrationEntry& entry) const
{
    if (entry.type)
        return *entry.type;
    if (defaultEntry.type)
        return *defaultEntry.type;
    throw boost::bad_optional_access();
}

template <typename T>
T CalibrationTable::optionValue(const Uuid& uuid, std::optional<T> CalibrationEntry::*option) const
{
    const CalibrationEntry* entry = uuid.is_nil() ? nullptr : find(uuid);
    // Tests whether the option is present, not its value, so a stored 0 or 0.0 still overrides the
    // default entry.
    if (entry && (entry->*option))
        return *(entry->*option);
    if (defaultEntry.*option)
        return *(defaultEntry.*option);
    throw boost::bad_optional_access();
}

// The template's body is visible only in this source file, so the types used elsewhere must be
// instantiated here. An option of a further type needs its own line, or callers fail to link.
template std::int32_t CalibrationTable::optionValue(const Uuid&, std::optional<std::int32_t> CalibrationEntry::*) const;
template double CalibrationTable::optionValue(const Uuid&, std::optional<double> CalibrationEntry::*) const;

std::vector<Uuid> CalibrationTable::entryUuids() const
{
    std::vector<Uuid> uuids;
    for (const CalibrationEntry& entry : entries)
        uuids.push_back(entry.uuid);
    return uuids;
}

Uuid CalibrationTable::entryUuid(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= entries.size())
        return {};
    return entries[static_cast<std::size_t>(index)].uuid;
}

std::size_t CalibrationTable::indexOf(const Uuid& uuid) const
{
    const CalibrationEntry* entry = find(uuid);
    // The entry lies inside the contiguous vector, so the pointer difference is its index.
    return entry ? static_cast<std::size_t>(entry - entries.data()) : entries.size();
}

bool CalibrationTable::hasEntry(const Uuid& uuid) const
{
    return find(uuid) != nullptr;
}

std::string CalibrationTable::entryName(const Uuid& uuid) const
{
    if (uuid.is_nil())
        return "Default";
    const CalibrationEntry* entry = find(uuid);
    return entry ? entry->name : std::string();
}

bool CalibrationTable::entryIsDefault(const Uuid& uuid) const
{
    const CalibrationEntry* entry = uuid.is_nil() ? nullptr : find(uuid);
    return entry && entry->isDefault;
}

Uuid CalibrationTable::defaultEntryFor(std::int32_t type) const
{
    const CalibrationEntry* last = nullptr;
    for (const CalibrationEntry& entry : entries) {
        if (effectiveType(entry) != type)
            continue;
        // The first flagged entry ends the search. Without a flag, each match replaces the one
        // before, which leaves the last of the type.
        if (entry.isDefault)
            return entry.uuid;
        last = &entry;
    }
    return last ? last->uuid : Uuid{};
}

std::vector<Uuid> CalibrationTable::entriesOfType(std::int32_t type) const
{
    std::vector<Uuid> flagged;
    std::vector<Uuid> others;
    for (const CalibrationEntry& entry : entries) {
        if (effectiveType(entry) == type)
            (entry.isDefault ? flagged : others).push_back(entry.uuid);
    }
    // Both lists were filled in table order, so appending one to the other keeps that order within
    // each group.
    flagged.insert(flagged.end(), others.begin(), others.end());
    return flagged;
}

// The new entry has an empty name, a fresh UUID and no options, so it reads everything from the
// default entry until options are set.
Uuid CalibrationTable::addEntry()
{
    entries.emplace_back(std::string());
    return entries.back().uuid;
}

// Copies the entry together with its UUID and default flag. Neither is checked against the entries
// already listed.
void CalibrationTable::appendEntry(const CalibrationEntry& entry)
{
    entries.push_back(entry);
}

// With A, B, C, D, moving A to index 3 erases it, lowers the target to 2 and gives B, C, A, D; the
// answer is 0, where B now stands. Moving D to index 1 gives A, D, B, C and answers 4. An unknown
// UUID changes nothing and answers the entry count.
std::size_t CalibrationTable::moveEntry(const Uuid& uuid, std::size_t index)
{
    const std::size_t from = indexOf(uuid);
    if (from == entries.size())
        return from;
    CalibrationEntry moved = std::move(entries[from]);
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(from));
    // Removing the entry shifts the target of a later index down by one.
    const std::size_t to = std::min(index > from ? index - 1 : index, entries.size());
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    return index <= from ? from + 1 : from;
}

void CalibrationTable::removeEntry(std::size_t position)
{
    // This check also serves the overload by UUID: an absent entry arrives as the entry count and
    // is ignored.
    if (position < entries.size())
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(position));
}

void CalibrationTable::removeEntry(const Uuid& uuid)
{
    removeEntry(indexOf(uuid));
}

void CalibrationTable::renameEntry(const Uuid& uuid, std::string name)
{
    // The nil UUID is skipped, so the default entry cannot be renamed this way.
    if (CalibrationEntry* entry = uuid.is_nil() ? nullptr : find(uuid))
        entry->name = std::move(name);
}

void CalibrationTable::setEntryDefault(const Uuid& uuid, bool flag)
{
    CalibrationEntry* entry = uuid.is_nil() ? nullptr : find(uuid);
    if (!entry)
        return;
    entry->isDefault = flag;
    // Clearing a flag promotes no other entry, so a type may be left without a flagged one.
    if (!flag)
        return;
    const std::int32_t type = effectiveType(*entry);
    for (CalibrationEntry& other : entries) {
        // Compares effective types: if the default type is 2, an entry without a type and one with
        // an explicit 2 compete for the same flag.
        if (&other != entry && effectiveType(other) == type)
            other.isDefault = false;
    }
}

// --- items

SettingsItem::SettingsItem(std::string name) : ProjectItem(std::move(name)) {}

bool SettingsItem::appliesTo(const WeldOperation*) const
{
    return true;
}

void SettingsItem::cloneInto(SettingsItem& copy) const
{
    copyTo(copy);
    copy.isDefault_ = isDefault_;
}

namespace {

// Takes over only the name and the default flag, without the base copy that clone uses. The
// callers add the fields of their kind, so a new field has to be copied in both clone and
// duplicate.
template <typename Kind>
std::unique_ptr<Kind> duplicateKind(const Kind& source)
{
    auto copy = std::make_unique<Kind>(source.name());
    copy->setDefault(source.isDefault());
    return copy;
}

} // namespace

std::unique_ptr<SettingsItem> ProcessSettings::clone() const
{
    auto copy = std::make_unique<ProcessSettings>();
    cloneInto(*copy);
    copy->values = values;
    return copy;
}

std::unique_ptr<ProjectItem> ProcessSettings::duplicate() const
{
    auto copy = duplicateKind(*this);
    copy->values = values;
    return copy;
}

// A weld can also refer to the item through its start or end settings, and a pass through its own
// process settings. If none of these match, the general process settings decide. Null passes
// through both casts and answers false.
bool ProcessSettings::usedBy(const WeldOperation* operation) const
{
    if (const auto* weld = dynamic_cast<const Weld*>(operation)) {
        if (weld->startSettings() == this || weld->endSettings() == this)
            return true;
    } else if (const auto* pass = dynamic_cast<const WeldPass*>(operation)) {
        if (pass->passProcessSettings() == this)
            return true;
    }
    return operation && operation->processSettings() == this;
}

std::unique_ptr<SettingsItem> CalibrationSettings::clone() const
{
    auto copy = std::make_unique<CalibrationSettings>();
    cloneInto(*copy);
    copy->values = values;
    return copy;
}

std::unique_ptr<ProjectItem> CalibrationSettings::duplicate() const
{
    auto copy = duplicateKind(*this);
    copy->values = values;
    return copy;
}

bool CalibrationSettings::usedBy(const WeldOperation* operation) const
{
    const Weld* weld = dynamic_cast<const Weld*>(operation);
    // A pass is judged by the calibration settings of its parent weld. Operations that are neither
    // weld nor pass leave the pointer null and answer false.
    if (const auto* pass = dynamic_cast<const WeldPass*>(operation))
        weld = pass->parentWeld();
    return weld && weld->calibrationSettings() == this;
}

bool CalibrationSettings::appliesTo(const WeldOperation* operation) const
{
    const WorkcellTool* tool = operation ? operation->tool() : nullptr;
    if (!tool)
        return false;
    // Kind 0 needs nothing beyond a tool, the other known kinds need the matching sensor on it,
    // and an unknown kind serves no operation.
    switch (values.kind) {
    case 0:
        return true;
    case 1:
        return tool->laserSensor.has_value();
    case 2:
        return tool->hasLaser2d();
    case 3:
        return tool->hasNozzleTouchSense();
    default:
        return false;
    }
}

std::unique_ptr<SettingsItem> ManipulatorPositionerSettings::clone() const
{
    auto copy = std::make_unique<ManipulatorPositionerSettings>();
    cloneInto(*copy);
    copy->jointSettings = jointSettings;
    return copy;
}

std::unique_ptr<ProjectItem> ManipulatorPositionerSettings::duplicate() const
{
    auto copy = duplicateKind(*this);
    copy->jointSettings = jointSettings;
    return copy;
}

bool ManipulatorPositionerSettings::usedBy(const WeldOperation* operation) const
{
    return operation && operation->manipulatorPositionerSettings() == this;
}

PositionerJointSetting ManipulatorPositionerSettings::jointSetting(const std::string& jointName) const
{
    const auto it = jointSettings.find(jointName);
    return it == jointSettings.end() ? PositionerJointSetting{} : it->second;
}

std::unique_ptr<SettingsItem> WorkpiecePositionerSettings::clone() const
{
    auto copy = std::make_unique<WorkpiecePositionerSettings>();
    cloneInto(*copy);
    copy->allJoints = allJoints;
    copy->stationUuid = stationUuid;
    copy->jointModes = jointModes;
    return copy;
}

std::unique_ptr<ProjectItem> WorkpiecePositionerSettings::duplicate() const
{
    auto copy = duplicateKind(*this);
    copy->allJoints = allJoints;
    copy->stationUuid = stationUuid;
    copy->jointModes = jointModes;
    return copy;
}

bool WorkpiecePositionerSettings::usedBy(const WeldOperation* operation) const
{
    return operation && operation->workpiecePositionerSettings() == this;
}

bool WorkpiecePositionerSettings::appliesTo(const WeldOperation* operation) const
{
    if (stationUuid.is_nil())
        return true;
    const Project* project = operation ? projectOf(operation) : nullptr;
    const Workcell* cell = project ? project->workcell() : nullptr;
    // Without a workcell that knows the station, the restriction cannot be checked and the item
    // counts as applicable. Past this line the operation is not null, since the workcell was
    // reached through it.
    if (!cell || !cell->stationByUuid(stationUuid))
        return true;
    const WorkcellStation* station = operation->station();
    if (!station)
        return false;
    // Stations that share a settings type serve each other; the workcell
    // refuses cycles of such links when it is built.
    for (const WorkcellStation* at = station; at; at = at->settingsTypeSource) {
        // The walk runs only from the operation's station towards its sources. If A takes its type
        // from B, settings for B serve an operation at A; settings for A serve one at B only if
        // B's own chain leads to A.
        if (at->record && at->record->uuid == stationUuid)
            return true;
    }
    return false;
}

std::vector<double> WorkpiecePositionerSettings::selectJoints(const std::vector<double>& values) const
{
    std::vector<double> selected;
    // Values and modes are paired by index, and the shorter list ends the loop. Modes 1, 0, 1 with
    // values 10, 20, 30 give 10, 30. The allJoints flag is not consulted here.
    for (std::size_t i = 0; i < values.size() && i < jointModes.size(); ++i) {
        if (jointModes[i].mode == 1)
            selected.push_back(values[i]);
    }
    return selected;
}

bool WorkpiecePositionerSettings::allJointsSelected() const
{
    // An empty mode list also answers true, because all_of holds for an empty range.
    return allJoints
           || std::all_of(jointModes.begin(), jointModes.end(), [](const auto& joint) { return joint.mode == 1; });
}

} // namespace tamsor
