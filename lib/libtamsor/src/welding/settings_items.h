#pragma once

#include "welding/degrees.h"

#include "project/project_item.h"

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tamsor {

class WeldOperation;

// A closed range of a process value.
struct ValueRange
{
    double minimum = 0.0;
    double maximum = 0.0;
};

// The process values of a weld. Angles in radians, lengths in millimetres.
struct ProcessValues
{
    std::optional<Eigen::Vector3d> fixedDirection;
    std::int32_t firstMode = 0;
    std::string firstText;
    std::string secondText;
    // The task-space kinematics choose between two torch rotations differently
    // for 3, 5 and 6.
    std::int32_t rotationMode = 1;
    double firstValue = 5.0;
    std::array<double, 5> moreValues{};
    ValueRange stickOutRange{0.0, 10.0};
    ValueRange travelAngleRange{fromDegrees(-35.0), fromDegrees(35.0)};
    double travelAngle = 0.0;
    ValueRange workAngleRange{fromDegrees(-15.0), fromDegrees(15.0)};
    double workAngle = 0.0;
    bool firstFlag = false;
    bool secondFlag = false;
    bool torchRotationLimited = false;
    std::int32_t torchRotationMode = 0;
    ValueRange torchRotationRange{0.0, 0.0};
    ValueRange contactAngleRange{fromDegrees(-180.0), fromDegrees(180.0)};
    double contactAngle = 0.0;
    double contactValue = 0.0;
    // Tool-wheel values.
    std::array<double, 3> wheelValues{200.0, 100.0, 10.0};
    std::int32_t wheelOrientationMode = 0;
    double wheelValue = 5.0;
    bool thirdFlag = false;
    std::string thirdText;
    bool fourthFlag = false;
    bool fifthFlag = false;
    std::string fourthText;
    std::int32_t lastMode = 0;
    bool intermittent = false;
    double intermittentStartOffset = 0.0;
    bool intermittentFlag = false;
    double intermittentEndOffset = 0.0;
    double intermittentSegmentLength = 0.0;
    double intermittentMinimumGap = 0.0;
    // The seam is followed by the tool's laser while welding.
    bool opticalTracking = false;
    // Positioners are solved this far (a path length) ahead of the point asked for.
    double positionerLead = 0.0;
    // Subtracted from the torch frame's turn about its y axis, in radians.
    double torchPitchOffset = 0.0;
    // Without a workpiece positioner the work angle changes sign when the seam
    // lies on the far side from gravity.
    bool workAngleByGravity = false;
    // The torch rotation is applied in the path frame at every point instead of
    // being carried over from the path start.
    bool torchRotationInPathFrame = false;
};

// One named parameter set of a calibration. Absent options are taken from the
// table's default entry.
struct CalibrationEntry
{
    CalibrationEntry();
    explicit CalibrationEntry(std::string entryName);

    std::string name;
    Uuid uuid{};
    bool isDefault = false;
    std::optional<std::int32_t> firstMode;
    std::optional<std::int32_t> secondMode;
    std::optional<std::int32_t> type;
    std::optional<double> firstAngle;
    std::optional<double> secondAngle;
    std::optional<double> offset;
    std::optional<double> thirdAngle;
    std::optional<double> distance;
    std::optional<double> fourthValue;
    std::optional<double> fifthValue;

    // Every option set: the defaults of an entry of that type.
    static CalibrationEntry defaults(std::int32_t type);
};

class CalibrationTable
{
public:
    CalibrationTable();

    CalibrationEntry defaultEntry;
    std::vector<CalibrationEntry> entries;

    std::vector<Uuid> entryUuids() const;
    // Nil outside the table.
    Uuid entryUuid(int index) const;
    // The entry count when absent.
    std::size_t indexOf(const Uuid& uuid) const;
    bool hasEntry(const Uuid& uuid) const;
    std::string entryName(const Uuid& uuid) const;
    bool entryIsDefault(const Uuid& uuid) const;
    // The flagged entry of the type, else the last of the type, else nil.
    Uuid defaultEntryFor(std::int32_t type) const;
    // Flagged entries first, then table order.
    std::vector<Uuid> entriesOfType(std::int32_t type) const;
    Uuid addEntry();
    void appendEntry(const CalibrationEntry& entry);
    // Moves the entry before the one at `index` (to the end for the count);
    // answers the position that follows its old place after the removal.
    std::size_t moveEntry(const Uuid& uuid, std::size_t index);
    void removeEntry(std::size_t position);
    void removeEntry(const Uuid& uuid);
    void renameEntry(const Uuid& uuid, std::string name);
    // A true flag clears the flag of every other entry of the same type.
    void setEntryDefault(const Uuid& uuid, bool flag);
    // The entry's own value, else the default entry's; throws
    // boost::bad_optional_access when both lack it. The nil UUID and unknown
    // UUIDs read the default entry.
    template <typename T>
    T optionValue(const Uuid& uuid, std::optional<T> CalibrationEntry::*option) const;
    std::int32_t effectiveType(const CalibrationEntry& entry) const;

private:
    const CalibrationEntry* find(const Uuid& uuid) const;
    CalibrationEntry* find(const Uuid& uuid);
};

struct SensingOptions
{
    bool firstOption = false;
    bool secondOption = false;
    std::int32_t mode = 0;
    double value = 0.0;
    double angle = fromDegrees(30.0);
};

struct LaserOptions : SensingOptions
{
    double firstExtra = 0.0;
    double secondExtra = 0.0;
};

// How seams are sensed before welding.
struct CalibrationValues
{
    // 0 touch sensing with the wire, 1 one-dimensional laser, 2 two-dimensional
    // laser, 3 nozzle touch sensing.
    std::int32_t kind = 0;
    // The first is a search length (capped at 20 where touch plans are checked).
    std::array<double, 5> values{10.0, 0.0, 100.0, 200.0, 500.0};
    std::int32_t mode = 1;
    bool firstFlag = false;
    bool secondFlag = false;
    std::array<double, 7> moreValues{};
    SensingOptions touchOptions;
    LaserOptions laserOptions;
    CalibrationTable entries;
};

// One positioner joint's setting. Workpiece positioners read the mode, the
// value and the range; manipulator positioners also the flags, the snap step
// and whether the values are relative to the automatic placement.
struct PositionerJointSetting
{
    std::int32_t mode = 0;
    double value = 0.0;
    bool hasMinimum = false;
    double minimum = 0.0;
    bool hasMaximum = false;
    double maximum = 0.0;
    bool snap = false;
    double step = 0.0;
    bool relative = false;
};

// An item that weld operations refer to for their settings.
class SettingsItem : public ProjectItem
{
public:
    explicit SettingsItem(std::string name = {});

    bool isDefault() const { return isDefault_; }
    void setDefault(bool value) { isDefault_ = value; }

    // Same UUID.
    virtual std::unique_ptr<SettingsItem> clone() const = 0;
    std::unique_ptr<ProjectItem> cloneItem() const override { return clone(); }

    // Whether the operation refers to this item.
    virtual bool usedBy(const WeldOperation* operation) const = 0;
    // Whether the item can serve the operation.
    virtual bool appliesTo(const WeldOperation* operation) const;

protected:
    // The item fields and children through copyTo, then the default flag.
    void cloneInto(SettingsItem& copy) const;

private:
    bool isDefault_ = false;
};

class ProcessSettings : public SettingsItem
{
public:
    using SettingsItem::SettingsItem;
    std::unique_ptr<SettingsItem> clone() const override;
    std::unique_ptr<ProjectItem> duplicate() const override;
    bool usedBy(const WeldOperation* operation) const override;

    ProcessValues values;
};

class CalibrationSettings : public SettingsItem
{
public:
    using SettingsItem::SettingsItem;
    std::unique_ptr<SettingsItem> clone() const override;
    std::unique_ptr<ProjectItem> duplicate() const override;
    bool usedBy(const WeldOperation* operation) const override;
    bool appliesTo(const WeldOperation* operation) const override;

    CalibrationValues values;
};

class ManipulatorPositionerSettings : public SettingsItem
{
public:
    using SettingsItem::SettingsItem;
    std::unique_ptr<SettingsItem> clone() const override;
    std::unique_ptr<ProjectItem> duplicate() const override;
    bool usedBy(const WeldOperation* operation) const override;

    // All zeros for a joint without a setting.
    PositionerJointSetting jointSetting(const std::string& jointName) const;

    std::map<std::string, PositionerJointSetting> jointSettings;
};

class WorkpiecePositionerSettings : public SettingsItem
{
public:
    using SettingsItem::SettingsItem;
    std::unique_ptr<SettingsItem> clone() const override;
    std::unique_ptr<ProjectItem> duplicate() const override;
    bool usedBy(const WeldOperation* operation) const override;
    bool appliesTo(const WeldOperation* operation) const override;

    // The values whose joints have mode 1; surplus values are ignored.
    std::vector<double> selectJoints(const std::vector<double>& values) const;
    bool allJointsSelected() const;

    bool allJoints = false;
    Uuid stationUuid{};
    std::vector<PositionerJointSetting> jointModes;
};

} // namespace tamsor
