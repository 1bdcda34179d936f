#pragma once

#include "welding/weld_operation.h"

#include <cstdint>
#include <set>
#include <utility>

namespace tamsor {

class CalibrationSettings;
class Part;
class TouchSensing;
class WeldPass;

// Two placements of a weld's reference, kept and copied as they are.
struct WeldReferencePlacement
{
    Eigen::Isometry3d frame = Eigen::Isometry3d::Identity();
    std::int64_t value = 0;
    bool firstFlag = false;
    bool secondFlag = false;
    Uuid id{};
};

struct WeldReferenceRecord
{
    std::int64_t value = 0;
    WeldReferencePlacement first;
    WeldReferencePlacement second;
    bool flag = false;
};

using WeldReferenceRecords = std::vector<WeldReferenceRecord, Eigen::aligned_allocator<WeldReferenceRecord>>;

// A seam with its own targets, robot, tool, settings and parts. Settings,
// parts and passes belong to the project tree; the weld owns its touch-sensing
// record.
class Weld : public WeldOperation
{
public:
    explicit Weld(std::string name = {});
    ~Weld() override;

    // Re-resolves the cell entries and re-links every reference by UUID.
    void setProject(ProjectItem* project) override;
    // Same UUID; the touch-sensing record copied deep, no parent weld.
    std::unique_ptr<WeldOperation> clone() const override;
    // Welds are copied with clone or toWeld.
    std::unique_ptr<ProjectItem> duplicate() const override { return nullptr; }

    const WorkcellRobot* robot() const override { return robotEntry_; }
    const WorkcellTool* tool() const override { return toolEntry_; }
    UserFrame* userFrame() const override;
    bool isEnabled() const override { return enabled_; }
    const WeldTargets& targets() const override { return targets_; }
    // The active intervals' share of the path length.
    double weldedLength() const override;
    ProcessSettings* processSettings() const override { return processSettings_; }
    WorkpiecePositionerSettings* workpiecePositionerSettings() const override { return workpiecePositioner_; }
    ManipulatorPositionerSettings* manipulatorPositionerSettings() const override { return manipulatorPositioner_; }
    bool usesTouchSensing() const override;
    int touchSensingState() const override;
    bool keepsStartOrientation() const override;

    // Caches, cleaning, passes and orientation hint follow the new targets.
    void setTargets(WeldTargets targets);
    void reverse();
    void setRobotUuid(const Uuid& uuid);
    void setToolUuid(const Uuid& uuid);
    const Uuid& robotUuid() const { return robotUuid_; }
    const Uuid& toolUuid() const { return toolUuid_; }
    // The project's workcell entries for the robot and tool UUIDs; passes are
    // refreshed unless the project has no workcell.
    void resolveCellEntries();
    void updatePasses();
    // Drops short runs at the ends and merges near-duplicate targets.
    void cleanTargets();
    // Welded stretches as (start, end) fractions.
    std::vector<std::pair<double, double>> activeIntervals() const;
    ProcessSettings* processSettingsAt(double fraction) const;
    bool hasStartSettings() const;
    bool hasEndSettings() const;
    void updateOrientationHint();
    // A new, unattached weld with a fresh UUID and the weld's settings.
    std::unique_ptr<Weld> toWeld() const;
    // The project's default settings items, its active robot and that robot's
    // active tool. Without a workcell, robot or tool the robot and tool are
    // left as they are.
    void applyProjectDefaults(const Project& project);
    Weld* parentWeld() const;
    const Uuid& parentUuid() const { return parentUuid_; }
    void setParentUuid(const Uuid& uuid) { parentUuid_ = uuid; }
    // The top weld's calibration settings.
    CalibrationSettings* calibrationSettings() const;
    CalibrationSettings* ownCalibrationSettings() const { return calibrationSettings_; }

    void setEnabled(bool value) { enabled_ = value; }
    const std::set<std::string>& textSet() const { return textSet_; }
    void setTextSet(std::set<std::string> value) { textSet_ = std::move(value); }
    const std::vector<Part*>& parts() const { return parts_; }
    void setParts(std::vector<Part*> parts) { parts_ = std::move(parts); }
    const std::vector<WeldPass*>& passes() const { return passes_; }
    void setPasses(std::vector<WeldPass*> passes) { passes_ = std::move(passes); }
    const Eigen::Vector3d& vectorValue() const { return vectorValue_; }
    void setVectorValue(const Eigen::Vector3d& value) { vectorValue_ = value; }
    void setProcessSettings(ProcessSettings* settings) { processSettings_ = settings; }
    ProcessSettings* startSettings() const { return startSettings_; }
    double startLength() const { return startLength_; }
    void setStartSettings(double length, ProcessSettings* settings);
    ProcessSettings* endSettings() const { return endSettings_; }
    double endLength() const { return endLength_; }
    void setEndSettings(double length, ProcessSettings* settings);
    void setCalibrationSettings(CalibrationSettings* settings) { calibrationSettings_ = settings; }
    void setWorkpiecePositionerSettings(WorkpiecePositionerSettings* settings) { workpiecePositioner_ = settings; }
    void setManipulatorPositionerSettings(ManipulatorPositionerSettings* settings)
    {
        manipulatorPositioner_ = settings;
    }
    TouchSensing* touchSensing() const { return touchSensing_.get(); }
    // Takes the new record and hands back the previous one.
    std::unique_ptr<TouchSensing> setTouchSensing(std::unique_ptr<TouchSensing> record);
    int intValue() const { return intValue_; }
    void setIntValue(int value) { intValue_ = value; }
    const WeldReferenceRecords& referenceRecords() const { return referenceRecords_; }
    void setReferenceRecords(WeldReferenceRecords records) { referenceRecords_ = std::move(records); }
    // 1 keeps the start orientation, 2 does not, anything else follows the hint.
    int orientationMode() const { return orientationMode_; }
    void setOrientationMode(int mode) { orientationMode_ = mode; }
    bool orientationHint() const { return orientationHint_; }

private:
    bool enabled_ = true;
    std::set<std::string> textSet_;
    std::vector<Part*> parts_;
    const WorkcellRobot* robotEntry_ = nullptr;
    Uuid robotUuid_{};
    const WorkcellTool* toolEntry_ = nullptr;
    Uuid toolUuid_{};
    WeldTargets targets_;
    std::vector<WeldPass*> passes_;
    Eigen::Vector3d vectorValue_ = Eigen::Vector3d::Zero();
    ProcessSettings* processSettings_ = nullptr;
    ProcessSettings* startSettings_ = nullptr;
    double startLength_ = 0.0;
    ProcessSettings* endSettings_ = nullptr;
    double endLength_ = 0.0;
    CalibrationSettings* calibrationSettings_ = nullptr;
    Uuid parentUuid_{};
    WorkpiecePositionerSettings* workpiecePositioner_ = nullptr;
    ManipulatorPositionerSettings* manipulatorPositioner_ = nullptr;
    std::unique_ptr<TouchSensing> touchSensing_;
    int intValue_ = 0;
    WeldReferenceRecords referenceRecords_;
    int orientationMode_ = 0;
    bool orientationHint_ = false;
};

} // namespace tamsor
