/*
 * Holds a robot cell's configuration as plain value records with defaults and no behaviour beyond
 * comparison. ModelProperties is the root and owns its robots, stations, tasks and vision sensors
 * by value, so copying it copies the whole tree. Records refer to one another by Uuid or by name
 * instead of by pointer; nothing here checks that such a reference resolves. The conversions in
 * model_json.h fill the tree from JSON and write it back.
 */
#pragma once

#include "model/tool_props.h"
#include "domain/model_enums.h"
#include "domain/singularity_thresholds.h"

#include <map>

namespace tamsor {

struct KinematicsProps
{
    KinematicsType type = KinematicsType::SixDofSphericalWrist;
    SingularityThresholds singularityThresholds{};

    bool operator==(const KinematicsProps&) const = default;
};

struct RobotProps
{
    // Default-constructed robots all start with this same id, so a second robot needs its own
    // before a Uuid reference can tell them apart.
    Uuid uuid = defaultRobotPropsUuid;
    std::string name;
    bool isDefault = false;
    RobotMake make = RobotMake::Unknown;
    std::string manipulatorGroup;
    KinematicsProps kinematics;
    std::optional<std::string> freeJoint;
    std::string flangeLink;
    std::optional<std::string> positionerGroup;
    std::optional<Uuid> positionerRobot;
    std::vector<std::string> customPositionerJoints;
    // Being a map, this iterates in key order, not insertion order, and holds one list per key.
    std::map<std::string, std::vector<double>> discretePositionerJoints;
    std::string homeGroup;
    std::string homeGroupState;
    std::vector<ToolProps> tools;
    bool returnHomeToChangeTools = true;
    std::vector<std::string> additionallyPaddedLinks;
    std::vector<int> invalidConfigurations;
    // Kept as raw JSON; an unset optional and an empty object are different values and compare
    // unequal.
    std::optional<boost::json::object> generator;
    std::optional<boost::json::object> driver;

    bool operator==(const RobotProps&) const = default;
};

struct WorkStationProps
{
    Uuid uuid = defaultWorkStationPropsUuid;
    std::string name;
    bool isDefault = false;
    std::string tcpLink;
    std::optional<std::string> positionerGroup;
    std::optional<Uuid> positionerRobot;
    std::optional<std::string> activeGroup;
    std::optional<GroupStateProps> activeState;
    bool custom = false;
    std::vector<std::string> customPositionerJoints;
    std::map<std::string, std::vector<double>> discretePositionerJoints;
    std::optional<std::string> settingsTypeName;
    std::optional<Uuid> sameSettingsTypeAs;
    std::optional<boost::json::object> generator;

    bool operator==(const WorkStationProps&) const = default;
};

// Pairs a robot and a station for program generation.
struct TaskProps
{
    Uuid uuid{};
    std::string name;
    std::optional<std::string> defaultGenerator;
    // Refers to a robot by its uuid, so changing that robot's uuid means updating this too.
    std::optional<Uuid> robotUuid;
    std::optional<Uuid> stationUuid;
    std::optional<std::string> controlledJointsGroup;
    std::optional<std::string> uncontrolledJointsGroup;
    std::optional<boost::json::object> generator;

    bool operator==(const TaskProps&) const = default;
};

struct VisionSensorProps
{
    Uuid uuid = defaultVisionSensorPropsUuid;
    std::string name;
    std::string tcpLink;

    bool operator==(const VisionSensorProps&) const = default;
};

// A named reference frame of the cell.
struct ReferenceLinkProps
{
    std::string name;
    std::string link;

    bool operator==(const ReferenceLinkProps&) const = default;
};

// The cell's "model.json" in memory.
struct ModelProperties
{
    Uuid uuid{};
    std::string name;
    std::string version;
    std::string description;
    std::string author;
    std::vector<RobotProps> robots;
    std::vector<WorkStationProps> stations;
    std::vector<TaskProps> tasks;
    std::vector<VisionSensorProps> vision;
    std::map<std::string, std::string> jointNames; // alias by joint name
    std::map<std::string, std::string> robotNames; // robot or station name by joint group
    std::vector<ReferenceLinkProps> referenceLinks;
    ProcessType operation = ProcessType::Welding;
    int format = 2; // 1: the legacy layout
    // Members of the file the reader had no field for; merged back on writing.
    boost::json::object unknownMembers;

    // Compares each field, including format and unknownMembers: the same cell held with format 1
    // and with format 2 is unequal. List order counts too, and a newly added field joins the
    // comparison automatically.
    bool operator==(const ModelProperties&) const = default;
};

} // namespace tamsor
