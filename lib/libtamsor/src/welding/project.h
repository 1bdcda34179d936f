#pragma once

#include "welding/degrees.h"

#include "project/project_item.h"

#include <boost/functional/hash.hpp>
#include <boost/json/object.hpp>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace tamsor {

class ProcessSettings;
class SettingsItem;
class WeldOperation;
class Workcell;
struct WorkcellRobot;
struct WorkcellStation;
struct WorkcellTask;
struct WorkcellTool;

struct JointSpeedFactors
{
    double manipulatorFactor = 1.0;
    double robotPositionerFactor = 1.0;
    double stationPositionerFactor = 1.0;
    std::string text;
};

struct CartesianSpeeds
{
    double linearSpeed = std::numeric_limits<double>::max();
    // Radians per second.
    double angularSpeed = std::numeric_limits<double>::max();
    double factor = 1.0;
    double stationPositionerFactor = 1.0;
};

struct RobotToolSettings
{
    Uuid toolUuid{};
    bool customTcp = false;
    Eigen::Isometry3d tcpOffset = Eigen::Isometry3d::Identity();
    bool customSensorTcp = false;
    Eigen::Isometry3d sensorTcpOffset = Eigen::Isometry3d::Identity();

    // The answer for tools without their own record.
    static const RobotToolSettings& none();
};

struct CustomHome
{
    bool enabled = false;
    std::map<std::string, double> jointValues;
};

// Settings of one robot of a job; the project's default record serves robots
// without their own.
struct RobotSettings
{
    RobotSettings();

    Uuid robotUuid{};
    std::optional<std::string> label;
    std::optional<boost::json::object> options;
    std::vector<RobotToolSettings> toolSettings;
    JointSpeedFactors jointSpeedsA;
    JointSpeedFactors jointSpeedsB;
    CartesianSpeeds cartesianSpeedsA;
    CartesianSpeeds cartesianSpeedsB;
    CustomHome customHome;
    bool firstFlag = false;
    std::int32_t firstValue = 0;
    bool secondFlag = false;
    std::set<std::string> firstNames;
    bool thirdFlag = false;
    std::set<std::string> secondNames;
    bool fourthFlag = false;
    bool fifthFlag = true;
    bool sixthFlag = false;
    std::int64_t secondValue = 0;
    bool seventhFlag = false;
    bool eighthFlag = true;
};

// Values a project carries and copies without giving them a meaning here.
struct ProjectExtras
{
    Uuid uuid{};
    std::string firstText;
    std::string secondText;
    std::int32_t counter = 0;
    std::map<std::string, Eigen::VectorXd> vectors;
    std::string thirdText;
    std::string fourthText;
    bool firstFlag = true;
    std::int32_t value = 0;
    bool secondFlag = true;
};

// The root of a welding job's item tree. It owns the workcell of the cell the
// job runs in and every item below it; its settings and operation lists point
// into its own tree.
//
// Items are found by UUID through an index that follows items as they join
// and leave the project, so re-linking a tree of n references costs O(n).
class Project : public ProjectItem
{
public:
    explicit Project(std::string name = {});
    ~Project() override;

    // Re-links the settings and operation lists into the given project.
    void setProject(ProjectItem* project) override;
    // The tree, the lists re-linked into the copy and every carried value; no
    // workcell. Logs every item of the copy that points to a wrong project or
    // parent.
    std::unique_ptr<Project> clone() const;
    std::unique_ptr<ProjectItem> cloneItem() const override { return clone(); }
    std::unique_ptr<ProjectItem> duplicate() const override { return nullptr; }

    Workcell* workcell() const { return workcell_.get(); }
    void setWorkcell(std::unique_ptr<Workcell> workcell);

    // The item of this project with the old item's UUID; the project itself
    // for its own UUID. Null, with a warning, when there is none of that kind.
    template <typename T>
    T* item(const ProjectItem* old) const;

    // --- the workcell as this job uses it; empty, null or false without one
    std::vector<const WorkcellTask*> tasks() const;
    // In the workcell's order, each once.
    std::vector<const WorkcellRobot*> robots() const;
    std::vector<const WorkcellStation*> stations() const;
    const WorkcellTask* taskForRobot(const WorkcellRobot* robot) const;
    const WorkcellTask* taskForStation(const WorkcellStation* station) const;
    bool usesRobot(const WorkcellRobot* robot) const;
    // A station without positioner counts as used.
    bool usesStation(const WorkcellStation* station) const;
    bool usesTask(const Uuid& uuid) const;
    bool usesTask(const WorkcellTask* task) const;

    RobotSettings& robotSettings(const WorkcellRobot* robot);
    const RobotSettings& robotSettings(const WorkcellRobot* robot) const;
    const RobotToolSettings& robotToolSettings(const WorkcellRobot* robot, const WorkcellTool* tool) const;
    bool hasRobotSettings(const WorkcellRobot* robot) const;
    bool hasRobotToolSettings(const WorkcellRobot* robot, const WorkcellTool* tool) const;

    // By the UUID of the entry's record; the default transform otherwise.
    template <typename Entry>
    const Eigen::Isometry3d& firstTransformFor(const Entry* entry) const
    {
        return transformFor(firstTransforms, defaultFirstTransform_, entry ? &entry->record->uuid : nullptr);
    }
    template <typename Entry>
    const Eigen::Isometry3d& secondTransformFor(const Entry* entry) const
    {
        return transformFor(secondTransforms, defaultSecondTransform_, entry ? &entry->record->uuid : nullptr);
    }

    // --- operations and settings items
    const std::vector<WeldOperation*>& operations() const { return operations_; }
    // Every string the welds carry.
    std::set<std::string> weldStrings() const;
    // Enabled operations that sense their seam, in list order.
    std::vector<WeldOperation*> enabledSensedOperations() const;
    // The settings items those operations name, each once, in the order in
    // which the operations first name them.
    std::vector<SettingsItem*> settingsUsedBy() const;
    void addOperation(WeldOperation* operation);
    void insertOperation(std::size_t index, WeldOperation* operation);
    WeldOperation* takeOperation(std::size_t index);
    const std::vector<SettingsItem*>& settingsItems() const { return settingsItems_; }
    // Makes the item a child of the project and lists it.
    SettingsItem* addSettingsItem(std::unique_ptr<SettingsItem> item);
    // The listed process settings with the UUID; null for the nil UUID.
    ProcessSettings* findProcessSettings(const Uuid& uuid) const;
    // Default process settings, and one calibration item per kind of sensor
    // the workcell's tools have.
    void createDefaultSettings();

    std::map<Uuid, Eigen::Isometry3d> firstTransforms;
    std::map<Uuid, Eigen::Isometry3d> secondTransforms;
    std::vector<Uuid> taskUuids;
    RobotSettings defaultRobotSettings;
    std::vector<RobotSettings> robotSettingsList;
    ProjectExtras extras;

protected:
    void itemJoined(ProjectItem* item) override;
    void itemLeft(ProjectItem* item) override;

private:
    static const Eigen::Isometry3d& transformFor(const std::map<Uuid, Eigen::Isometry3d>& table,
                                                 const Eigen::Isometry3d& fallback, const Uuid* uuid);
    ProjectItem* findIndexed(const Uuid& uuid) const;
    bool isIndexed(const ProjectItem* item) const;
    void addToIndex(ProjectItem* item);
    void relink(Project& target);

    std::unique_ptr<Workcell> workcell_;
    Eigen::Isometry3d defaultFirstTransform_ = Eigen::Isometry3d::Identity();
    Eigen::Isometry3d defaultSecondTransform_ = Eigen::Isometry3d::Identity();
    std::vector<SettingsItem*> settingsItems_;
    std::vector<WeldOperation*> operations_;
    std::unordered_map<Uuid, std::vector<ProjectItem*>, boost::hash<Uuid>> index_;
};

// The project an item belongs to, when that is a project.
Project* projectOf(const ProjectItem* item);

} // namespace tamsor
