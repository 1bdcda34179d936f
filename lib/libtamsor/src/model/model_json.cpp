/*
 * Translates ModelProperties to and from the JSON of a model file, in two layouts: format 1 holds
 * one robot, tool and station with settings spread over the root, later formats hold lists of
 * records. modelPropertiesFromJson reads the shared root members, then the layout, and the nested
 * records convert through the tag_invoke overloads at the end. A finished read is written out
 * again and compared with its input; the difference stays in unknownMembers, and addKeptMembers
 * merges it into later writes. The robotNames map carries the display names that format 1 has no
 * other place for, so it has to be read before the legacy layout and written after it.
 */
#include "model/model_json.h"

#include "json/json_utils.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace tamsor {

namespace json = boost::json;

namespace {

using DoubleMember = std::pair<const char*, std::optional<double> PlanningParameters::*>;

// Declared and written order of the planning paddings.
const std::array<DoubleMember, 15> planningMembers{{
    {"toolpathRobotPadding", &PlanningParameters::toolpathRobotPadding},
    {"toolpathTorchPadding", &PlanningParameters::toolpathTorchPadding},
    {"toolpathNozzlePadding", &PlanningParameters::toolpathNozzlePadding},
    {"toolpathWirePadding", &PlanningParameters::toolpathWirePadding},
    {"touchSenseRobotPadding", &PlanningParameters::touchSenseRobotPadding},
    {"touchSenseTorchPadding", &PlanningParameters::touchSenseTorchPadding},
    {"touchSenseNozzlePadding", &PlanningParameters::touchSenseNozzlePadding},
    {"touchSenseWirePadding", &PlanningParameters::touchSenseWirePadding},
    {"laser2dSenseRobotPadding", &PlanningParameters::laser2dSenseRobotPadding},
    {"laser2dSenseTorchPadding", &PlanningParameters::laser2dSenseTorchPadding},
    {"laser2dSenseNozzlePadding", &PlanningParameters::laser2dSenseNozzlePadding},
    {"laser2dSenseWirePadding", &PlanningParameters::laser2dSenseWirePadding},
    {"senseSmallError", &PlanningParameters::senseSmallError},
    {"motionMinimumPadding", &PlanningParameters::motionMinimumPadding},
    {"motionMaximumPadding", &PlanningParameters::motionMaximumPadding},
}};

// Readers call this after requiredMemberAs, so the "name" member must still be present; only its
// text may be empty.
void nameIfEmpty(std::string& name, const char* fallback)
{
    if (name.empty())
        name = fallback;
}

// Program-generator identifiers of format-1 files. The URScript one is only read.
const std::array<std::pair<const char*, RobotMake>, 11> legacyGenerators{{
    {"abb_rapid", RobotMake::Abb},
    {"fanuc_tp", RobotMake::Fanuc},
    {"kuka_krl", RobotMake::Kuka},
    {"universal_robot_urp", RobotMake::UniversalRobot},
    {"universal_robot_urscript", RobotMake::UniversalRobot},
    {"yaskawa_inform", RobotMake::Yaskawa},
    {"kawasaki_as", RobotMake::Kawasaki},
    {"reis_rrl", RobotMake::Reis},
    {"otc", RobotMake::Otc},
    {"doosan_drl", RobotMake::Doosan},
    {"panasonic_csr", RobotMake::Panasonic},
}};

// Root members of format-1 files holding the generator settings, the first
// present wins. Older writers named the Universal Robots member after the
// make and the newest makes never had a short name, so those are read too.
const std::array<const char*, 14> legacyMakerMembers{{"abb", "fanuc", "yaskawa", "kuka", "otc", "ur", "universal_robot",
                                                      "kawasaki", "doosan", "reis", "panasonic", "elite_robots", "qjar",
                                                      "crobotp"}};

// The member that generator settings are written under. Reading accepts more spellings than this
// writes: settings found under "universal_robot" go back under "ur" when the make is
// UniversalRobot.
const char* legacyMakerMember(RobotMake make)
{
    return make == RobotMake::UniversalRobot ? "ur" : enumToText(make);
}

// Format 1 calls the group "robot" where groupStatePropsFromJson expects "group", so legacy states
// need this pair of functions and cannot go through the GroupStateProps conversion.
GroupStateProps legacyGroupStateFromJson(const json::object& object)
{
    return {requiredMemberAs<std::string>(object, "robot"), requiredMemberAs<std::string>(object, "state")};
}

json::object legacyGroupStateToJson(const GroupStateProps& props)
{
    return {{"robot", props.group}, {"state", props.state}};
}

// The laser sensor object; format-1 files name its links "tcp" and "occlusion".
LaserSensorProps laserSensorFrom(const json::object& object, const char* tcpKey, const char* occlusionKey)
{
    // The two layouts differ in the link keys alone, which is why the caller passes them in; the
    // other members have the same names in both. The first four members are required, so a sensor
    // without a range or distance fails the read.
    LaserSensorProps props;
    props.tcpLink = requiredMemberAs<std::string>(object, tcpKey);
    props.occlusionLink = requiredMemberAs<std::string>(object, occlusionKey);
    props.sensingRange = requiredMemberAs<double>(object, "sensingRange");
    props.laserDistance = requiredMemberAs<double>(object, "laserDistance");
    // Passing the field as its own fallback keeps the default that the struct was built with when
    // the member is absent. The other readers use the same pattern, so such defaults live in the
    // struct and not here.
    props.laserCameraXOffset = memberOr(object, "laserCameraXOffset", props.laserCameraXOffset);
    props.laser2d = memberOr(object, "laser2d", props.laser2d);
    props.laser2dFov = memberOr(object, "laser2dFov", props.laser2dFov);
    props.senseState = optionalMember<SenseStateProps>(object, "senseState");
    return props;
}

json::object laserSensorTo(const LaserSensorProps& props, const char* tcpKey, const char* occlusionKey)
{
    // Members with defaults are written even when they hold the default, so a file keeps its
    // meaning if a default in the struct changes later. Only the sense state is left out when
    // unset.
    json::object object{{tcpKey, props.tcpLink},
                        {occlusionKey, props.occlusionLink},
                        {"sensingRange", props.sensingRange},
                        {"laserDistance", props.laserDistance},
                        {"laserCameraXOffset", props.laserCameraXOffset},
                        {"laser2d", props.laser2d},
                        {"laser2dFov", props.laser2dFov}};
    setOptionalMember(object, "senseState", props.senseState);
    return object;
}

// The root members each layout defines besides the shared ones (a legacy
// file's other maker members and an unknown generator are kept as they were
// read, by design).
const std::array<std::string_view, 4> currentLayoutMembers{{"robots", "stations", "tasks", "vision"}};
// Each list guards its own layout only. "generator" is not in this one on purpose: an identifier
// that legacyGenerators does not know has to survive as a kept member.
const std::array<std::string_view, 10> legacyLayoutMembers{
    {"robot", "station", "homeState", "additionallyPadded", "invalidConfigurations", "discreteRz",
     "opticalTrackingAvailable", "referenceState", "planningParameters", "touchSenseAvailable"}};

// Kept members only add to what is written: one named like a written member,
// or like a member the layout defines, never shadows it (a stray "robots": 7
// of a legacy file would break the layout 2 written from it). Objects on both
// sides are merged the same way.
void addKeptMembers(json::object& written, const json::object& kept, int format, bool root)
{
    // Walks the kept members and looks each one up in what is already written, so the writer has
    // to be finished before this is called.
    for (const json::key_value_pair& member : kept) {
        json::value* present = written.if_contains(member.key());
        if (present) {
            // The nested call passes root as false, because the layout names mean something at the
            // root only; a kept "robot" inside another object is not dropped. Two arrays are not
            // merged: the written one stands whole.
            if (present->is_object() && member.value().is_object())
                addKeptMembers(present->get_object(), member.value().get_object(), format, false);
            continue;
        }
        const std::string_view name(member.key());
        const auto defines = [&](const auto& names) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        // This matters for members the writer leaves out when they are unset. If the tool has no
        // reference state, format 1 is written without "referenceState", and a kept one of that
        // name must not reappear as if it were the tool's.
        if (root && (format == 1 ? defines(legacyLayoutMembers) : defines(currentLayoutMembers)))
            continue;
        written.emplace(member.key(), member.value());
    }
}

// Builds one robot with one tool, one station and one task from the flat format-1 members. The
// caller must have filled properties.robotNames first, since the display names are looked up
// there. No uuid is read for the robot, tool or station; they keep the one their struct starts
// with.
void readLegacyLayout(const json::object& root, ModelProperties& properties)
{
    // requiredMember returns copies, and the object pointers below point into them, so these two
    // locals must outlive every use of the pointers. The pointer is null when the value is not an
    // object, which covers the null of a lenient read, and the blocks that depend on it are then
    // skipped.
    const json::value robotValue = requiredMember(root, "robot");
    const json::value stationValue = requiredMember(root, "station");
    const json::object* robotObject = robotValue.if_object();
    const json::object* stationObject = stationValue.if_object();

    RobotProps robot;
    robot.name = "Robot";
    if (robotObject) {
        // In this layout "kinematics" is the bare type name, so the singularity thresholds stay at
        // their defaults.
        robot.kinematics.type = memberOr(*robotObject, "kinematics", robot.kinematics.type);
        robot.freeJoint = optionalMember<std::string>(*robotObject, "freeJoint");
        robot.manipulatorGroup = requiredMemberAs<std::string>(*robotObject, "manipulator");
        robot.flangeLink = requiredMemberAs<std::string>(*robotObject, "flange");
        robot.positionerGroup = optionalMember<std::string>(*robotObject, "positioner");
        // The map goes from group name to display name. With robotNames {"arm": "Left"} and
        // manipulator "arm" the robot is called "Left"; without an entry it stays "Robot".
        if (auto alias = properties.robotNames.find(robot.manipulatorGroup); alias != properties.robotNames.end())
            robot.name = alias->second;
        robot.driver = optionalMember<json::object>(*robotObject, "driver");
    }

    // Required, but a value that is not an object leaves the home group and state as they were. An
    // object must have both "robot" and "state".
    const json::value homeState = requiredMember(root, "homeState");
    if (const json::object* home = homeState.if_object()) {
        const GroupStateProps state = legacyGroupStateFromJson(*home);
        robot.homeGroup = state.group;
        robot.homeGroupState = state.state;
    }
    robot.additionallyPaddedLinks = memberOr(root, "additionallyPadded", robot.additionallyPaddedLinks);
    robot.invalidConfigurations = memberOr(root, "invalidConfigurations", robot.invalidConfigurations);
    // An identifier that is not in the table is no error: the make keeps its initial value, and
    // the text is left for the comparison at the end of the read.
    if (const auto generator = optionalMember<std::string>(root, "generator")) {
        for (const auto& [identifier, make] : legacyGenerators) {
            if (*generator == identifier) {
                robot.make = make;
                break;
            }
        }
    }
    // The search follows the order of the list and ignores the make. In a file with both "abb" and
    // "ur" the settings come from "abb". The chosen member must be an object, or the read fails.
    for (const char* member : legacyMakerMembers) {
        if (root.contains(member)) {
            robot.generator = optionalMember<json::object>(root, member);
            break;
        }
    }

    // Format 1 has no tool record. Its links and sensors sit in the robot object, while paddings,
    // reference state and tracking sit at the root, so the tool is gathered from both.
    ToolProps tool;
    tool.name = "Tool";
    if (robotObject) {
        tool.tcpLink = memberOr<std::string>(*robotObject, "tcp", "");
        tool.outputTcpLink = optionalMember<std::string>(*robotObject, "outputTcp");
        tool.zPointingIn = memberOr(*robotObject, "toolPointingIn", false);
        tool.nozzleLink = optionalMember<std::string>(*robotObject, "nozzle");
        tool.wireLink = optionalMember<std::string>(*robotObject, "wire");
        tool.touchSenseAvailable = memberOr(root, "touchSenseAvailable", true);
        // A "laserSensor" that is present must be an object: recordObject makes null or a number
        // fail the read, unlike "referenceState" below, where such a value is passed over.
        if (const json::value* laser = robotObject->if_contains("laserSensor"))
            tool.laserSensor = laserSensorFrom(recordObject(*laser), "tcp", "occlusion");
        tool.nozzleTouchSense = optionalMember<NozzleTouchProps>(*robotObject, "nozzleSensor");
        // Older writers put the discrete rotations into the robot object.
        tool.discreteRz = memberOr(*robotObject, "discreteRz", tool.discreteRz);
    }
    // The fallback is whatever the robot object gave, so the root wins when both have the member
    // and the robot object's value stays when the root has none.
    tool.discreteRz = memberOr(root, "discreteRz", tool.discreteRz);
    if (const json::value* reference = root.if_contains("referenceState"); reference && reference->is_object())
        tool.referenceState = legacyGroupStateFromJson(reference->get_object());
    tool.planningParameters = memberOr(root, "planningParameters", tool.planningParameters);
    // Format 1 has a single set of generator settings, so the tool, the station and the task each
    // get a copy of the robot's. When format 1 is written, only the robot's copy goes into the
    // file.
    tool.generator = robot.generator;
    tool.opticalTrackingAvailable = memberOr(root, "opticalTrackingAvailable", false);
    // The tool has to be complete here, since it is moved into the robot, and the robot itself is
    // moved away at the end.
    robot.tools.push_back(std::move(tool));

    WorkStationProps station;
    station.name = "Station";
    if (stationObject) {
        station.tcpLink = memberOr<std::string>(*stationObject, "tcp", "");
        station.positionerGroup = optionalMember<std::string>(*stationObject, "positioner");
        station.custom = memberOr(*stationObject, "custom", false);
        // Without a positioner there is no group to look up, and the station keeps the name
        // "Station".
        if (station.positionerGroup) {
            if (auto alias = properties.robotNames.find(*station.positionerGroup); alias != properties.robotNames.end())
                station.name = alias->second;
        }
        station.discretePositionerJoints =
            memberOr(*stationObject, "discretePositionerJoints", station.discretePositionerJoints);
        station.customPositionerJoints =
            memberOr(*stationObject, "customPositionerJoints", station.customPositionerJoints);
    }
    station.generator = robot.generator;

    // Format 1 has no tasks, so one is made that ties the robot to the station. It must be filled
    // before the moves below, because it copies the robot's generator settings, which a moved-from
    // robot no longer has.
    TaskProps task;
    task.uuid = defaultTaskUuid;
    task.name = "Default Task";
    task.robotUuid = robot.uuid;
    task.stationUuid = station.uuid;
    task.generator = robot.generator;

    // The lists are replaced, not added to, so the result holds exactly one robot, station and
    // task whatever properties held before. Format 1 has no vision sensors, hence the clear.
    properties.robots = {std::move(robot)};
    properties.stations = {std::move(station)};
    properties.tasks = {std::move(task)};
    properties.vision.clear();
}

// Fills the root with the first robot, its first tool and the first station, the only ones format
// 1 has room for. A strict write refuses any other count, zero included; otherwise further records
// are left out and missing ones are skipped. Tasks and vision sensors are neither written nor
// counted. Display names go into robotNames, which the caller writes afterwards.
void writeLegacyLayout(const ModelProperties& properties, bool strict, json::object& root,
                       std::map<std::string, std::string>& robotNames)
{
    // The robot count is tested first, because front() on an empty list is undefined; the short
    // circuit keeps it from being reached.
    if (strict
        && (properties.robots.size() != 1 || properties.robots.front().tools.size() != 1
            || properties.stations.size() != 1))
        throw std::runtime_error("Format 1 must have one robot, tool and station");

    if (!properties.robots.empty()) {
        const RobotProps& robot = properties.robots.front();
        json::object robotObject{{"kinematics", kinematicsTypeToJson(robot.kinematics.type)},
                                 {"manipulator", robot.manipulatorGroup},
                                 {"flange", robot.flangeLink}};
        setOptionalMember(robotObject, "freeJoint", robot.freeJoint);
        setOptionalMember(robotObject, "positioner", robot.positionerGroup);
        // The name has no member of its own in the robot object, so it travels in the map under
        // the group name. emplace leaves an entry that is already there unchanged.
        robotNames.emplace(robot.manipulatorGroup, robot.name);

        if (!robot.tools.empty()) {
            const ToolProps& tool = robot.tools.front();
            setOptionalMember(robotObject, "outputTcp", tool.outputTcpLink);
            setOptionalMember(robotObject, "nozzle", tool.nozzleLink);
            setOptionalMember(robotObject, "wire", tool.wireLink);
            robotObject["tcp"] = tool.tcpLink;
            robotObject["toolPointingIn"] = tool.zPointingIn;
            if (tool.laserSensor)
                robotObject["laserSensor"] = laserSensorTo(*tool.laserSensor, "tcp", "occlusion");
            // At the root, where every reader looks for them.
            root["discreteRz"] = json::value_from(tool.discreteRz);
            // Written as false too, so that a false kept from the file can never
            // override the record's value.
            root["opticalTrackingAvailable"] = tool.opticalTrackingAvailable;
            if (tool.referenceState)
                root["referenceState"] = legacyGroupStateToJson(*tool.referenceState);
            root["planningParameters"] = planningParametersToJson(tool.planningParameters);
            root["touchSenseAvailable"] = tool.touchSenseAvailable;
            setOptionalMember(robotObject, "nozzleSensor", tool.nozzleTouchSense);
        }

        // Written even when both texts are empty, because a strict read requires "homeState".
        root["homeState"] = legacyGroupStateToJson({robot.homeGroup, robot.homeGroupState});
        root["additionallyPadded"] = json::value_from(robot.additionallyPaddedLinks);
        root["invalidConfigurations"] = json::value_from(robot.invalidConfigurations);
        // For an unknown make nothing is written, which leaves room for addKeptMembers to bring
        // back an identifier kept from the file. Several identifiers may share a make and the
        // first match is written, so UniversalRobot becomes "universal_robot_urp" and never
        // "universal_robot_urscript". A make without an identifier in the table also writes none.
        if (robot.make != RobotMake::Unknown) {
            for (const auto& [identifier, make] : legacyGenerators) {
                if (make == robot.make) {
                    root["generator"] = identifier;
                    break;
                }
            }
        }
        if (robot.generator)
            root[legacyMakerMember(robot.make)] = *robot.generator;
        root["robot"] = std::move(robotObject);
    }

    if (!properties.stations.empty()) {
        const WorkStationProps& station = properties.stations.front();
        json::object stationObject{{"tcp", station.tcpLink}, {"custom", station.custom}};
        setOptionalMember(stationObject, "positioner", station.positionerGroup);
        // If the station's positioner group already has an entry, for example because it equals
        // the robot's manipulator group, that earlier name stays.
        if (station.positionerGroup)
            robotNames.emplace(*station.positionerGroup, station.name);
        root["station"] = std::move(stationObject);
    }
}

} // namespace

// Reads the shared members, then the layout the format number selects, and last works out what the
// file held beyond that. Any failure leaves as an exception, so a caller never gets a half-read
// model.
ModelProperties modelPropertiesFromJson(const json::object& object, bool strict)
{
    // Must stay alive until the return. The JSON library calls the nested record readers without a
    // way to hand them an extra argument, so they learn the strictness from the thread's flag.
    const ModelReadStrictness strictness(strict);

    ModelProperties properties;
    // A file without a number is taken as format 1.
    const int format = memberOr(object, "format", 1);
    properties.uuid = requiredMemberAs<Uuid>(object, "uuid");
    properties.name = requiredMemberAs<std::string>(object, "name");
    properties.version = requiredMemberAs<std::string>(object, "version");
    properties.description = memberOr<std::string>(object, "description", "");
    properties.author = memberOr<std::string>(object, "author", "");
    // Below 2 is the legacy layout; writing it again needs the number 1.
    properties.format = std::max(format, 1);
    properties.jointNames = memberOr(object, "jointNames", properties.jointNames);
    // Has to come before readLegacyLayout, which takes the names of the robot and the station from
    // this map.
    properties.robotNames = memberOr(object, "robotNames", properties.robotNames);
    properties.referenceLinks = memberOr(object, "referenceLinks", properties.referenceLinks);
    properties.operation = memberOr(object, "operation", ProcessType::Welding);

    // The number as read decides here, not the raised one: 0 and 1 are legacy, while 2 and above
    // use the lists. There robots and stations are required, but tasks and vision may be absent.
    if (format < 2) {
        readLegacyLayout(object, properties);
    } else {
        properties.robots = requiredMemberAs<std::vector<RobotProps>>(object, "robots");
        properties.stations = requiredMemberAs<std::vector<WorkStationProps>>(object, "stations");
        properties.tasks = memberOr(object, "tasks", properties.tasks);
        properties.vision = memberOr(object, "vision", properties.vision);
    }

    // Has to be the last step: a field filled after it would show up as a difference although it
    // was read. unknownMembers is still empty during this write, so the kept members cannot hide
    // themselves, and strict is false so that the record counts cannot stop a read.
    properties.unknownMembers = jsonDifference(object, modelPropertiesToJson(properties, properties.format, false));
    return properties;
}

// The layout follows the format argument, not properties.format, which is how a model read from
// one format is written in the other. strict has an effect for format 1 only.
json::object modelPropertiesToJson(const ModelProperties& properties, int format, bool strict)
{
    json::object root{{"format", format},
                      {"uuid", json::value_from(properties.uuid)},
                      {"name", properties.name},
                      {"version", properties.version},
                      {"description", properties.description},
                      {"author", properties.author},
                      {"operation", operationTypeToJson(properties.operation)}};

    // A copy, because the legacy writer adds the names of the robot and the station and the
    // caller's properties must not change.
    std::map<std::string, std::string> robotNames = properties.robotNames;
    // Only exactly 1 selects the legacy layout. A 0 would write the lists under a number that the
    // reader takes for legacy, so callers must pass 1 or more; the reader raises properties.format
    // for this reason.
    if (format == 1) {
        writeLegacyLayout(properties, strict, root, robotNames);
    } else {
        root["robots"] = json::value_from(properties.robots);
        root["stations"] = json::value_from(properties.stations);
        root["tasks"] = json::value_from(properties.tasks);
        root["vision"] = json::value_from(properties.vision);
    }
    // The names come after the layout, since writeLegacyLayout may have added to the map.
    root["jointNames"] = json::value_from(properties.jointNames);
    root["robotNames"] = json::value_from(robotNames);
    root["referenceLinks"] = json::value_from(properties.referenceLinks);

    // Runs once every member is in place, because a member already present takes precedence over a
    // kept one.
    addKeptMembers(root, properties.unknownMembers, format, true);
    return root;
}

// The enum functions are plain named ones so that direct calls in this code and the tag_invoke
// overloads share one conversion.
ProcessType operationTypeFromJson(const json::value& value)
{
    return enumFromJson<ProcessType>(value);
}

KinematicsType kinematicsTypeFromJson(const json::value& value)
{
    return enumFromJson<KinematicsType>(value);
}

RobotMake robotMakeFromJson(const json::value& value)
{
    return enumFromJson<RobotMake>(value);
}

json::value operationTypeToJson(ProcessType value)
{
    return enumToText(value);
}

json::value kinematicsTypeToJson(KinematicsType value)
{
    return enumToText(value);
}

json::value robotMakeToJson(RobotMake value)
{
    return enumToText(value);
}

// Reads a robot of the list layout. uuid, name, groups, flange, home state and tools must be
// present; other members fall back to a default or stay unset.
RobotProps robotPropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    RobotProps props;
    props.uuid = requiredMemberAs<Uuid>(object, "uuid");
    props.name = requiredMemberAs<std::string>(object, "name");
    props.isDefault = memberOr(object, "default", false);
    props.make = memberOr(object, "make", RobotMake::Unknown);
    props.manipulatorGroup = requiredMemberAs<std::string>(object, "manipulatorGroup");
    // Two forms are accepted. A string such as the one format 1 uses sets the type alone and
    // leaves the thresholds at their defaults; any other present value has to be a kinematics
    // object. robotPropsToJson writes the object form for both.
    if (const json::value* kinematics = object.if_contains("kinematics"); kinematics && kinematics->is_string())
        props.kinematics.type = kinematicsTypeFromJson(*kinematics);
    else
        props.kinematics = memberOr(object, "kinematics", props.kinematics);
    props.freeJoint = optionalMember<std::string>(object, "freeJoint");
    props.flangeLink = requiredMemberAs<std::string>(object, "flangeLink");
    props.positionerGroup = optionalMember<std::string>(object, "positionerGroup");
    // Read as it stands: nothing here checks that a robot with this uuid exists.
    props.positionerRobot = optionalMember<Uuid>(object, "positionerRobot");
    props.customPositionerJoints = memberOr(object, "customPositionerJoints", props.customPositionerJoints);
    props.discretePositionerJoints = memberOr(object, "discretePositionerJoints", props.discretePositionerJoints);
    props.homeGroup = requiredMemberAs<std::string>(object, "homeGroup");
    props.homeGroupState = requiredMemberAs<std::string>(object, "homeGroupState");
    // Each element goes through toolPropsFromJson. If the second tool has no "tcpLink" in a strict
    // read, the failing path collects "tcpLink", then 1, then "tools", innermost first.
    props.tools = requiredMemberAs<std::vector<ToolProps>>(object, "tools");
    props.returnHomeToChangeTools = memberOr(object, "returnHomeToChangeTools", true);
    props.additionallyPaddedLinks = memberOr(object, "additionallyPaddedLinks", props.additionallyPaddedLinks);
    props.invalidConfigurations = memberOr(object, "invalidConfigurations", props.invalidConfigurations);
    props.generator = optionalMember<json::object>(object, "generator");
    props.driver = optionalMember<json::object>(object, "driver");
    nameIfEmpty(props.name, "Robot");
    return props;
}

// Empty lists and default values are written too, while unset optionals are left out instead of
// written as null, because the reader would try to convert a null and fail. The optionals follow
// the fixed members in the object.
json::object robotPropsToJson(const RobotProps& props)
{
    json::object object{{"uuid", json::value_from(props.uuid)},
                        {"name", props.name},
                        {"default", props.isDefault},
                        {"make", robotMakeToJson(props.make)},
                        {"manipulatorGroup", props.manipulatorGroup},
                        {"kinematics", kinematicsPropsToJson(props.kinematics)},
                        {"flangeLink", props.flangeLink},
                        {"homeGroup", props.homeGroup},
                        {"homeGroupState", props.homeGroupState},
                        {"tools", json::value_from(props.tools)},
                        {"additionallyPaddedLinks", json::value_from(props.additionallyPaddedLinks)},
                        {"invalidConfigurations", json::value_from(props.invalidConfigurations)},
                        {"discretePositionerJoints", json::value_from(props.discretePositionerJoints)},
                        {"customPositionerJoints", json::value_from(props.customPositionerJoints)}};
    setOptionalMember(object, "freeJoint", props.freeJoint);
    setOptionalMember(object, "generator", props.generator);
    setOptionalMember(object, "driver", props.driver);
    setOptionalMember(object, "positionerGroup", props.positionerGroup);
    setOptionalMember(object, "positionerRobot", props.positionerRobot);
    // Left out when true, which the reader assumes for an absent member, so both values survive a
    // round trip. The two defaults must be changed together.
    if (!props.returnHomeToChangeTools)
        object["returnHomeToChangeTools"] = false;
    return object;
}

// Reads a tool of the list layout, where everything that format 1 spreads over the root and the
// robot object sits in one record. Only uuid, name and tcpLink are required.
ToolProps toolPropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    ToolProps props;
    props.uuid = requiredMemberAs<Uuid>(object, "uuid");
    props.name = requiredMemberAs<std::string>(object, "name");
    props.isDefault = memberOr(object, "default", false);
    props.group = optionalMember<std::string>(object, "group");
    props.tcpLink = requiredMemberAs<std::string>(object, "tcpLink");
    props.outputTcpLink = optionalMember<std::string>(object, "outputTcpLink");
    props.zPointingIn = memberOr(object, "zPointingIn", false);
    props.nozzleLink = optionalMember<std::string>(object, "nozzleLink");
    props.createWireLink = memberOr(object, "createWireLink", true);
    props.discreteRz = memberOr(object, "discreteRz", props.discreteRz);
    props.additionallyPaddedLinks = memberOr(object, "additionallyPaddedLinks", props.additionallyPaddedLinks);
    // The two defaults differ: without the members a tool can touch sense but has no optical
    // tracking. readLegacyLayout uses the same values, and both members are always written.
    props.touchSenseAvailable = memberOr(object, "touchSenseAvailable", true);
    props.opticalTrackingAvailable = memberOr(object, "opticalTrackingAvailable", false);
    props.referenceState = optionalMember<GroupStateProps>(object, "referenceState");
    props.planningParameters = memberOr(object, "planningParameters", props.planningParameters);
    // Absent means no sensor. A present null is not the same: it reaches recordObject and fails
    // the read.
    props.laserSensor = optionalMember<LaserSensorProps>(object, "laserSensor");
    props.nozzleTouchSense = optionalMember<NozzleTouchProps>(object, "nozzleTouchSense");
    props.generator = optionalMember<json::object>(object, "generator");
    nameIfEmpty(props.name, "Tool");
    return props;
}

json::object toolPropsToJson(const ToolProps& props)
{
    json::object object{{"uuid", json::value_from(props.uuid)},
                        {"name", props.name},
                        {"default", props.isDefault},
                        {"tcpLink", props.tcpLink},
                        {"zPointingIn", props.zPointingIn},
                        {"discreteRz", json::value_from(props.discreteRz)},
                        {"additionallyPaddedLinks", json::value_from(props.additionallyPaddedLinks)},
                        {"touchSenseAvailable", props.touchSenseAvailable},
                        {"opticalTrackingAvailable", props.opticalTrackingAvailable},
                        {"planningParameters", planningParametersToJson(props.planningParameters)}};
    setOptionalMember(object, "group", props.group);
    setOptionalMember(object, "nozzleLink", props.nozzleLink);
    setOptionalMember(object, "referenceState", props.referenceState);
    setOptionalMember(object, "laserSensor", props.laserSensor);
    setOptionalMember(object, "nozzleTouchSense", props.nozzleTouchSense);
    setOptionalMember(object, "generator", props.generator);
    setOptionalMember(object, "outputTcpLink", props.outputTcpLink);
    // Same rule as the robot's returnHomeToChangeTools: the reader takes an absent member as true,
    // so only false needs writing.
    if (!props.createWireLink)
        object["createWireLink"] = false;
    return object;
}

// Reads a station of the list layout. tcpLink must be present here, whereas the legacy reader
// accepts a station without "tcp" and uses an empty text.
WorkStationProps workStationPropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    WorkStationProps props;
    props.uuid = requiredMemberAs<Uuid>(object, "uuid");
    props.name = requiredMemberAs<std::string>(object, "name");
    props.isDefault = memberOr(object, "default", false);
    props.tcpLink = requiredMemberAs<std::string>(object, "tcpLink");
    props.positionerGroup = optionalMember<std::string>(object, "positionerGroup");
    props.positionerRobot = optionalMember<Uuid>(object, "positionerRobot");
    props.activeGroup = optionalMember<std::string>(object, "activeGroup");
    props.activeState = optionalMember<GroupStateProps>(object, "activeState");
    props.custom = memberOr(object, "custom", false);
    props.customPositionerJoints = memberOr(object, "customPositionerJoints", props.customPositionerJoints);
    props.discretePositionerJoints = memberOr(object, "discretePositionerJoints", props.discretePositionerJoints);
    props.settingsTypeName = optionalMember<std::string>(object, "settingsTypeName");
    // Like positionerRobot, this uuid is stored without checking that the record it names is in
    // the file, so stations may come in any order.
    props.sameSettingsTypeAs = optionalMember<Uuid>(object, "sameSettingsTypeAs");
    props.generator = optionalMember<json::object>(object, "generator");
    nameIfEmpty(props.name, "Station");
    return props;
}

// Every member the reader requires is in the fixed part, so the result can be read back strictly.
// The optionals are added only when set.
json::object workStationPropsToJson(const WorkStationProps& props)
{
    json::object object{{"uuid", json::value_from(props.uuid)},
                        {"name", props.name},
                        {"default", props.isDefault},
                        {"tcpLink", props.tcpLink},
                        {"custom", props.custom},
                        {"customPositionerJoints", json::value_from(props.customPositionerJoints)},
                        {"discretePositionerJoints", json::value_from(props.discretePositionerJoints)}};
    setOptionalMember(object, "positionerGroup", props.positionerGroup);
    setOptionalMember(object, "positionerRobot", props.positionerRobot);
    setOptionalMember(object, "activeGroup", props.activeGroup);
    setOptionalMember(object, "activeState", props.activeState);
    setOptionalMember(object, "sameSettingsTypeAs", props.sameSettingsTypeAs);
    setOptionalMember(object, "settingsTypeName", props.settingsTypeName);
    setOptionalMember(object, "generator", props.generator);
    return object;
}

// A task needs a uuid and a name only. The links to robot and station may be missing, and the
// uuids are not looked up, so a caller has to cope with a task that points at nothing.
TaskProps taskPropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    TaskProps props;
    props.uuid = requiredMemberAs<Uuid>(object, "uuid");
    props.name = requiredMemberAs<std::string>(object, "name");
    props.defaultGenerator = optionalMember<std::string>(object, "defaultGenerator");
    props.robotUuid = optionalMember<Uuid>(object, "robotUuid");
    props.stationUuid = optionalMember<Uuid>(object, "stationUuid");
    props.controlledJointsGroup = optionalMember<std::string>(object, "controlledJointsGroup");
    props.uncontrolledJointsGroup = optionalMember<std::string>(object, "uncontrolledJointsGroup");
    props.generator = optionalMember<json::object>(object, "generator");
    nameIfEmpty(props.name, "Task");
    return props;
}

// An unset robot or station leaves no member behind, and the reader turns that back into an unset
// optional.
json::object taskPropsToJson(const TaskProps& props)
{
    json::object object{{"uuid", json::value_from(props.uuid)}, {"name", props.name}};
    setOptionalMember(object, "defaultGenerator", props.defaultGenerator);
    setOptionalMember(object, "robotUuid", props.robotUuid);
    setOptionalMember(object, "stationUuid", props.stationUuid);
    setOptionalMember(object, "controlledJointsGroup", props.controlledJointsGroup);
    setOptionalMember(object, "uncontrolledJointsGroup", props.uncontrolledJointsGroup);
    setOptionalMember(object, "generator", props.generator);
    return object;
}

// All three members are required, but an empty name is accepted and becomes "Sensor".
VisionSensorProps visionSensorPropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    VisionSensorProps props;
    props.uuid = requiredMemberAs<Uuid>(object, "uuid");
    props.name = requiredMemberAs<std::string>(object, "name");
    props.tcpLink = requiredMemberAs<std::string>(object, "tcpLink");
    nameIfEmpty(props.name, "Sensor");
    return props;
}

json::object visionSensorPropsToJson(const VisionSensorProps& props)
{
    return {{"uuid", json::value_from(props.uuid)}, {"name", props.name}, {"tcpLink", props.tcpLink}};
}

// The values fill the struct by position, name before link. Both are texts, so swapping them would
// still compile. An empty name stays empty here, unlike in the records with a fallback name.
ReferenceLinkProps referenceLinkPropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    return {requiredMemberAs<std::string>(object, "name"), requiredMemberAs<std::string>(object, "link")};
}

json::object referenceLinkPropsToJson(const ReferenceLinkProps& props)
{
    return {{"name", props.name}, {"link", props.link}};
}

// Both members may be absent, so an empty object is valid and gives a six-axis spherical wrist
// with default thresholds.
KinematicsProps kinematicsPropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    KinematicsProps props;
    props.type = memberOr(object, "type", KinematicsType::SixDofSphericalWrist);
    props.singularityThresholds = memberOr(object, "singularityThresholds", props.singularityThresholds);
    return props;
}

// The thresholds are written even when none is set, as an empty object, which reads back as none
// set.
json::object kinematicsPropsToJson(const KinematicsProps& props)
{
    return {{"type", kinematicsTypeToJson(props.type)},
            {"singularityThresholds", singularityThresholdsToJson(props.singularityThresholds)}};
}

// Each threshold is independent, and an absent one stays unset, which is different from zero.
SingularityThresholds singularityThresholdsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    SingularityThresholds props;
    props.j1Distance = optionalMember<double>(object, "j1Distance");
    props.j23Angle = optionalMember<double>(object, "j23Angle");
    props.j5Angle = optionalMember<double>(object, "j5Angle");
    return props;
}

json::object singularityThresholdsToJson(const SingularityThresholds& props)
{
    json::object object;
    setOptionalMember(object, "j1Distance", props.j1Distance);
    setOptionalMember(object, "j23Angle", props.j23Angle);
    setOptionalMember(object, "j5Angle", props.j5Angle);
    return object;
}

// The list layout's key names; readLegacyLayout calls the same helper with "tcp" and "occlusion".
LaserSensorProps laserSensorPropsFromJson(const json::value& value)
{
    return laserSensorFrom(recordObject(value), "tcpLink", "occlusionLink");
}

json::object laserSensorPropsToJson(const LaserSensorProps& props)
{
    return laserSensorTo(props, "tcpLink", "occlusionLink");
}

// The three numbers are required together, so a partly filled object fails the read instead of
// leaving a measure at its default. A whole number such as 5 is accepted as 5.0.
NozzleTouchProps nozzleTouchPropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    NozzleTouchProps props;
    props.nozzleTipRadius = requiredMemberAs<double>(object, "nozzleTipRadius");
    props.nozzleTipTcpDistance = requiredMemberAs<double>(object, "nozzleTipTcpDistance");
    props.touchCtwd = requiredMemberAs<double>(object, "touchCtwd");
    return props;
}

json::object nozzleTouchPropsToJson(const NozzleTouchProps& props)
{
    return {{"nozzleTipRadius", props.nozzleTipRadius},
            {"nozzleTipTcpDistance", props.nozzleTipTcpDistance},
            {"touchCtwd", props.touchCtwd}};
}

// The planningMembers table drives reading and writing, so a padding added there works in both
// directions. Its array size must be raised along with it: too small does not compile, while too
// large leaves entries with a null key.
PlanningParameters planningParametersFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    PlanningParameters props;
    for (const auto& [key, field] : planningMembers)
        props.*field = optionalMember<double>(object, key);
    return props;
}

// Members come out in table order and unset ones are left out, so parameters with nothing set give
// an empty object. Both layouts use this same form.
json::object planningParametersToJson(const PlanningParameters& props)
{
    json::object object;
    for (const auto& [key, field] : planningMembers)
        setOptionalMember(object, key, props.*field);
    return object;
}

// The list layout's form, with the key "group"; legacyGroupStateFromJson reads the same struct
// from "robot". The texts are filled in by position, group before state.
GroupStateProps groupStatePropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    return {requiredMemberAs<std::string>(object, "group"), requiredMemberAs<std::string>(object, "state")};
}

json::object groupStatePropsToJson(const GroupStateProps& props)
{
    return {{"group", props.group}, {"state", props.state}};
}

// Here the key is "robot" in both layouts, so the laser sensor needs no legacy variant of it.
// Three texts go in by position, and a swapped onState and offState would compile unnoticed.
SenseStateProps senseStatePropsFromJson(const json::value& value)
{
    const json::object& object = recordObject(value);
    return {requiredMemberAs<std::string>(object, "robot"), requiredMemberAs<std::string>(object, "onState"),
            requiredMemberAs<std::string>(object, "offState")};
}

json::object senseStatePropsToJson(const SenseStateProps& props)
{
    return {{"robot", props.robot}, {"onState", props.onState}, {"offState", props.offState}};
}

// Defines the pair of overloads through which the JSON library converts a type. They are found by
// argument-dependent lookup, so they must stay in the namespace of the types. With them,
// requiredMemberAs, optionalMember and value_from also work for lists of the type. A new record
// type needs its own line below.
#define TAMSOR_MODEL_JSON_CONVERSION(Type, from, to)                                                                   \
    Type tag_invoke(json::value_to_tag<Type>, const json::value& value)                                                \
    {                                                                                                                  \
        return from(value);                                                                                            \
    }                                                                                                                  \
    void tag_invoke(json::value_from_tag, json::value& value, const Type& props)                                       \
    {                                                                                                                  \
        value = to(props);                                                                                             \
    }
// The enums are listed as well, since calls such as memberOr for "operation" or "make" convert
// through these overloads.
TAMSOR_MODEL_JSON_CONVERSION(ProcessType, operationTypeFromJson, operationTypeToJson)
TAMSOR_MODEL_JSON_CONVERSION(KinematicsType, kinematicsTypeFromJson, kinematicsTypeToJson)
TAMSOR_MODEL_JSON_CONVERSION(RobotMake, robotMakeFromJson, robotMakeToJson)
TAMSOR_MODEL_JSON_CONVERSION(RobotProps, robotPropsFromJson, robotPropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(ToolProps, toolPropsFromJson, toolPropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(WorkStationProps, workStationPropsFromJson, workStationPropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(TaskProps, taskPropsFromJson, taskPropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(VisionSensorProps, visionSensorPropsFromJson, visionSensorPropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(ReferenceLinkProps, referenceLinkPropsFromJson, referenceLinkPropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(KinematicsProps, kinematicsPropsFromJson, kinematicsPropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(SingularityThresholds, singularityThresholdsFromJson, singularityThresholdsToJson)
TAMSOR_MODEL_JSON_CONVERSION(LaserSensorProps, laserSensorPropsFromJson, laserSensorPropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(NozzleTouchProps, nozzleTouchPropsFromJson, nozzleTouchPropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(PlanningParameters, planningParametersFromJson, planningParametersToJson)
TAMSOR_MODEL_JSON_CONVERSION(GroupStateProps, groupStatePropsFromJson, groupStatePropsToJson)
TAMSOR_MODEL_JSON_CONVERSION(SenseStateProps, senseStatePropsFromJson, senseStatePropsToJson)
#undef TAMSOR_MODEL_JSON_CONVERSION

} // namespace tamsor
