/*
 * Turns the model records of a workcell into linked entries that point into the loaded world,
 * adding generated links and planning rules on the way. Workcell::build stores the model and runs
 * a Builder, which goes through robots with their tools, then stations, tasks and vision sensors,
 * and stops at the first step that fails. References by UUID are resolved once the lists they
 * search are filled. Entries keep pointers to their records in the model and to links, joints and
 * groups of the world, so both must stay in place while the workcell is used.
 */
#include "workcell/workcell.h"

#include "log/log.h"
#include "workcell/robot_kinematics.h"
#include "workcell/tool_links.h"
#include "workcell/workcell_checks.h"

#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"

#include <boost/uuid/uuid_io.hpp>

#include <set>
#include <utility>

namespace tamsor {

namespace {

std::string text(const Uuid& uuid)
{
    return boost::uuids::to_string(uuid);
}

// Each optional padding of a tool record with the entry member it overrides.
using PaddingOverride = std::pair<std::optional<double> PlanningParameters::*, double WorkcellPlanningParameters::*>;
const PaddingOverride paddingOverrides[] = {
    {&PlanningParameters::toolpathRobotPadding, &WorkcellPlanningParameters::toolpathRobotPadding},
    {&PlanningParameters::toolpathTorchPadding, &WorkcellPlanningParameters::toolpathTorchPadding},
    {&PlanningParameters::toolpathNozzlePadding, &WorkcellPlanningParameters::toolpathNozzlePadding},
    {&PlanningParameters::toolpathWirePadding, &WorkcellPlanningParameters::toolpathWirePadding},
    {&PlanningParameters::touchSenseRobotPadding, &WorkcellPlanningParameters::touchSenseRobotPadding},
    {&PlanningParameters::touchSenseTorchPadding, &WorkcellPlanningParameters::touchSenseTorchPadding},
    {&PlanningParameters::touchSenseNozzlePadding, &WorkcellPlanningParameters::touchSenseNozzlePadding},
    {&PlanningParameters::touchSenseWirePadding, &WorkcellPlanningParameters::touchSenseWirePadding},
    {&PlanningParameters::laser2dSenseRobotPadding, &WorkcellPlanningParameters::laser2dSenseRobotPadding},
    {&PlanningParameters::laser2dSenseTorchPadding, &WorkcellPlanningParameters::laser2dSenseTorchPadding},
    {&PlanningParameters::laser2dSenseNozzlePadding, &WorkcellPlanningParameters::laser2dSenseNozzlePadding},
    {&PlanningParameters::laser2dSenseWirePadding, &WorkcellPlanningParameters::laser2dSenseWirePadding},
    {&PlanningParameters::senseSmallError, &WorkcellPlanningParameters::senseSmallError},
    {&PlanningParameters::motionMinimumPadding, &WorkcellPlanningParameters::motionMinimumPadding},
    {&PlanningParameters::motionMaximumPadding, &WorkcellPlanningParameters::motionMaximumPadding},
};

// One run of Workcell::build. Every step answers false after replacing the
// error text with the rule that failed.
class Builder
{
public:
    Builder(Workcell& cell, rm::World& world, rm::PlanningContext& context, std::string& error)
        : cell_(cell), world_(world), context_(context), error_(error)
    {}

    bool run();

private:
    // Always false, so that a step can report and leave in one statement, `return fail(...)`, and
    // a lambda or a condition can pass the answer on.
    bool fail(std::string message)
    {
        error_ = std::move(message);
        return false;
    }

    // Stores a lookup result and reports a null one. The target is assigned even on failure, so it
    // holds null then, and a caller that goes on after true may dereference it.
    template <typename T>
    bool found(T*& target, T* value, const char* message)
    {
        target = value;
        return value || fail(message);
    }

    bool addRobot(const RobotProps& record);
    bool addTool(WorkcellRobot& robot, const ToolProps& record);
    bool addLaserSensor(WorkcellTool& tool, const LaserSensorProps& record);
    void setToolCollisionRules();
    bool addStation(const WorkStationProps& record);
    bool linkSettingsTypes();
    bool linkRobotPositioners();
    bool linkStationPositioners();
    bool addTask(const TaskProps& record);
    bool addVisionSensor(const VisionSensorProps& record);
    void attachAliases();
    bool addReferenceLink(const ReferenceLinkProps& record);

    template <typename Entry>
    bool resolvePositionerJoints(Entry& entry, const std::vector<std::string>& custom,
                                 const std::map<std::string, std::vector<double>>& discrete,
                                 const std::string& customMessage);
    rm::GroupState* groupState(const std::string& group, const std::string& state);

    Workcell& cell_;
    rm::World& world_;
    rm::PlanningContext& context_;
    std::string& error_;
};

bool Builder::run()
{
    // These checks come before any step that touches the world, so a model lacking one of the
    // three lists fails with world and context unchanged.
    if (cell_.model.robots.empty())
        return fail("The model must have at least one robot");
    if (cell_.model.stations.empty())
        return fail("The model must have at least one work station");
    if (cell_.model.tasks.empty())
        return fail("The workcell model must have at least one task");

    for (const RobotProps& record : cell_.model.robots) {
        if (!addRobot(record))
            return false;
    }
    // Needs the wire and wheel links that addTool generates, and the robots at their final place
    // in the list, since each tool is given the address of its robot here.
    setToolCollisionRules();
    for (const WorkStationProps& record : cell_.model.stations) {
        if (!addStation(record))
            return false;
    }
    // The lists of robots and stations are complete by now, so a record may refer to an entry that
    // comes later in its list. Tasks follow because they look up both.
    if (!linkSettingsTypes() || !linkRobotPositioners() || !linkStationPositioners())
        return false;
    for (const TaskProps& record : cell_.model.tasks) {
        if (!addTask(record))
            return false;
    }
    for (const VisionSensorProps& record : cell_.model.vision) {
        if (!addVisionSensor(record))
            return false;
    }
    // Waits until tasks and vision sensors are in, as their UUIDs are compared too.
    if (!checkWorkcellUuids(error_, cell_))
        return false;

    // The generated joints and links need their place in the state.
    context_.state.update();
    attachAliases();
    for (const ReferenceLinkProps& record : cell_.model.referenceLinks) {
        if (!addReferenceLink(record))
            return false;
    }
    // Registered last, so a build that failed earlier leaves no validator behind that holds a
    // pointer to the cell.
    context_.addStateValidator(nearRobotLimitName, nearRobotLimit(&cell_));
    return true;
}

// Null when either the group or the state within it is missing, so callers report both cases with
// one message.
rm::GroupState* Builder::groupState(const std::string& group, const std::string& state)
{
    rm::JointGroup* found = world_.groupByName(group);
    return found ? found->groupStateByName(state) : nullptr;
}

// Shared by robots and stations, whose entries have the same two joint members. Custom names are
// resolved before discrete ones, which decides the error reported when both kinds are missing. The
// custom message must end with an opening quote, because the name and the closing quote are
// appended to it.
template <typename Entry>
bool Builder::resolvePositionerJoints(Entry& entry, const std::vector<std::string>& custom,
                                      const std::map<std::string, std::vector<double>>& discrete,
                                      const std::string& customMessage)
{
    for (const std::string& name : custom) {
        rm::Joint* joint = world_.jointByName(name);
        if (!joint)
            return fail(customMessage + name + "'");
        entry.customPositionerJoints.insert(joint);
    }
    for (const auto& [name, values] : discrete) {
        rm::Joint* joint = world_.jointByName(name);
        if (!joint)
            return fail("Could not find discrete positioner joint with name " + name);
        entry.discretePositionerJoints[joint] = values;
    }
    return true;
}

// Fills a local entry and moves it into the cell only after every lookup and every tool succeeded,
// so the list does not receive a half-built robot. The addresses of this local robot and its tools
// must not be kept, as they change with the move; setToolCollisionRules sets the tools' back
// pointers later for that reason.
bool Builder::addRobot(const RobotProps& record)
{
    if (record.tools.empty())
        return fail("Each robot must have at least one tool");
    WorkcellRobot robot;
    // Points into the cell's own model, which must not have its robot list resized afterwards.
    robot.record = &record;
    if (!found(robot.manipulator, world_.groupByName(record.manipulatorGroup), "Could not find the robot manipulator")
        || !found(robot.flange, world_.linkByName(record.flangeLink), "Could not find the flange"))
        return false;
    if (record.positionerGroup
        && !found(robot.positionerGroup, world_.groupByName(*record.positionerGroup),
                  "Could not find the robot positioner"))
        return false;
    // Custom joints first: a robot missing both kinds reports the custom one.
    if (!resolvePositionerJoints(robot, record.customPositionerJoints, record.discretePositionerJoints,
                                 "Could not find custom robot positioner joint '"))
        return false;
    // Dereferences the manipulator, so it has to follow the lookup above. It receives the error
    // text directly, which is why its failure is passed on without fail().
    if (!attachRobotKinematics(record, *robot.manipulator, world_, error_))
        return false;
    if (!found(robot.homeState, groupState(record.homeGroup, record.homeGroupState),
               "Could not find the robot home state"))
        return false;
    for (const std::string& name : record.additionallyPaddedLinks) {
        rm::Link* link = world_.linkByName(name);
        if (!link)
            return fail("Could not find link '" + name + "' to additionally pad");
        robot.additionallyPaddedLinks.insert(link);
    }
    for (const ToolProps& tool : record.tools) {
        if (!addTool(robot, tool))
            return false;
    }
    robot.returnHomeToChangeTools = record.returnHomeToChangeTools;
    cell_.robots.push_back(std::move(robot));
    return true;
}

// Resolves the links of one tool, then generates its extra frames and its wire or wheel. The order
// matters: the record pointer and the TCP are set first because the helpers that follow are handed
// the tool entry, and the entry joins the robot only at the end.
bool Builder::addTool(WorkcellRobot& robot, const ToolProps& record)
{
    WorkcellTool tool;
    tool.record = &record;
    if (!found(tool.tcp, world_.linkByName(record.tcpLink), "Could not find the TCP"))
        return false;
    // Output TCP and nozzle fall back to the TCP when the record names no link of their own. A
    // link that is named but absent is an error and does not fall back.
    tool.outputTcp = tool.tcp;
    if (record.outputTcpLink
        && !found(tool.outputTcp, world_.linkByName(*record.outputTcpLink), "Could not find the output TCP"))
        return false;
    tool.nozzle = tool.tcp;
    if (record.nozzleLink && !found(tool.nozzle, world_.linkByName(*record.nozzleLink), "Could not find the nozzle"))
        return false;
    if (record.group)
        tool.group = world_.groupByName(*record.group);
    if (record.referenceState
        && !found(tool.referenceState, groupState(record.referenceState->group, record.referenceState->state),
                  "Could not find the tool reference state"))
        return false;

    removeLegacyWireCollisions(world_, record);
    if (record.zPointingIn)
        addFlippedTcp(world_, tool);
    rm::Link* upper = tcpOffsetUpperLink(tool, error_);

    // Overrides only what the record sets. The test is for presence, not for a nonzero value: a
    // toolpathWirePadding of 0.0 in the record replaces the entry's value, while an unset one
    // leaves that value as it was.
    for (const auto& [own, effective] : paddingOverrides) {
        if (const std::optional<double>& value = record.planningParameters.*own)
            tool.planningParameters.*effective = *value;
    }

    if (!addTcpOffsetFrame(world_, tool, *upper, error_))
        return false;
    // Grinding comes first, so a grinding tool gets a wheel even if its record asks for a wire.
    // For other operations the wire is made only on request, and tool.wireLink has to be tested
    // before use.
    if (cell_.isGrinding())
        addToolWheel(world_, robot, tool);
    else if (record.createWireLink)
        addWire(world_, robot, tool);

    if (record.nozzleTouchSense) {
        // Refers to the value inside the record's optional and does not copy it, so it lives as
        // long as the model record.
        tool.nozzleTouchSense = &*record.nozzleTouchSense;
        TAMSOR_LOG(debug) << "Nozzle sensor detected:";
        TAMSOR_LOG(debug) << "Tip radius: " << tool.nozzleTouchSense->nozzleTipRadius;
        TAMSOR_LOG(debug) << "tip distance: " << tool.nozzleTouchSense->nozzleTipTcpDistance;
        TAMSOR_LOG(debug) << "CTWD: " << tool.nozzleTouchSense->touchCtwd;
    }
    if (record.laserSensor && !addLaserSensor(tool, *record.laserSensor))
        return false;
    robot.tools.push_back(std::move(tool));
    return true;
}

// Builds the sensor as a local value and copies it into the tool last, so a failure leaves
// tool.laserSensor unset. The tool's record pointer must already be set, because its UUID is
// passed to the offset frame.
bool Builder::addLaserSensor(WorkcellTool& tool, const LaserSensorProps& record)
{
    WorkcellLaserSensor laser;
    if (!found(laser.laserTcp, world_.linkByName(record.tcpLink), "Could not find laser TCP")
        || !found(laser.occlusionLink, world_.linkByName(record.occlusionLink), "Could not find laser occlusion link"))
        return false;
    laser.sensingRange = record.sensingRange;
    laser.laserDistance = record.laserDistance;
    laser.laserCameraXOffset = record.laserCameraXOffset;
    laser.laser2d = record.laser2d;
    laser.laser2dFov = record.laser2dFov;
    if (record.senseState) {
        rm::JointGroup* group = nullptr;
        if (!found(group, world_.groupByName(record.senseState->robot),
                   "Could not find robot joint group for sensing state"))
            return false;
        // The group serves only to find the two states. A sense state needs both: an on state
        // without its off state fails the build.
        laser.senseOnState = group->groupStateByName(record.senseState->onState);
        laser.senseOffState = group->groupStateByName(record.senseState->offState);
        if (!laser.senseOnState || !laser.senseOffState)
            return fail("Could not find sensing states in given robot joint group.");
    }
    // Works on the local sensor by name, so it must run before the copy into the tool for anything
    // it sets there to be kept.
    if (!addLaserOffsetFrame(world_, tool.record->uuid, laser, error_))
        return false;
    tool.laserSensor = laser;
    return true;
}

// Switches off collision pairs for generated links and laser occlusion links, and sets each tool's
// back pointer to its robot. Runs once for all robots, after their tools have been built.
void Builder::setToolCollisionRules()
{
    rm::AllowedCollisionMatrix& matrix = context_.collisionMatrix;
    matrix.update();
    for (WorkcellRobot& robot : cell_.robots) {
        const std::vector<rm::Link*> flangeLinks = robot.flange->descendants();
        for (WorkcellTool& tool : robot.tools) {
            tool.robot = &robot;
            // Null for operations other than welding and grinding, and for a welding tool made
            // without a wire; the loop over the flange's descendants is then skipped.
            rm::Link* attached = cell_.isWelding() ? tool.wireLink : cell_.isGrinding() ? tool.wheelLink : nullptr;
            if (attached) {
                for (const rm::Link* link : flangeLinks)
                    matrix.setEnabled(link, attached, false);
            }
            // The wire may touch whatever the TCP may touch.
            if (cell_.isWelding() && tool.tcp && tool.wireLink) {
                for (const auto& link : world_.links) {
                    // The TCP itself is left out of the copy. For example, if the pair of TCP and
                    // a table link is disabled, the pair of wire and table is disabled too; pairs
                    // enabled for the TCP are not changed here.
                    if (link.get() != tool.tcp && !matrix.isEnabled(tool.tcp, link.get()))
                        matrix.setEnabled(tool.wireLink, link.get(), false);
                }
            }
            if (tool.laserSensor)
                matrix.setLinkEnabled(tool.laserSensor->occlusionLink, false);
        }
    }
}

// Resolves a station's links, groups, states and joints, and appends it only when all are found.
// The positioner robot and the settings source are left to the link steps, which need complete
// lists.
bool Builder::addStation(const WorkStationProps& record)
{
    WorkcellStation station;
    station.record = &record;
    if (!found(station.tcp, world_.linkByName(record.tcpLink), "Could not find the station TCP"))
        return false;
    if (record.positionerGroup
        && !found(station.positionerGroup, world_.groupByName(*record.positionerGroup),
                  "Could not find the station positioner"))
        return false;
    if (record.activeGroup
        && !found(station.activeGroup, world_.groupByName(*record.activeGroup),
                  "Could not find the station active group"))
        return false;
    if (record.activeState
        && !found(station.activeState, groupState(record.activeState->group, record.activeState->state),
                  "Could not find the station active state"))
        return false;
    station.custom = record.custom;
    if (!station.tcp->collisions.empty())
        return fail("The station TCP already has bodies attached");
    // Compares with the stations already added, so a duplicate is caught before linkSettingsTypes
    // looks stations up by UUID, where two matches would be ambiguous.
    for (const WorkcellStation& earlier : cell_.stations) {
        if (earlier.record->uuid == record.uuid)
            return fail("Work stations '" + earlier.record->name + "' and '" + record.name + "' have the same UUID");
    }
    // Two calls reverse the order used for robots: a station missing both kinds reports the
    // discrete joint. The empty message of the first call is not used, as its custom list is
    // empty.
    if (!resolvePositionerJoints(station, {}, record.discretePositionerJoints, {})
        || !resolvePositionerJoints(station, record.customPositionerJoints, {},
                                    "Could not find custom workpiece positioner joint '"))
        return false;
    cell_.stations.push_back(std::move(station));
    return true;
}

// Links each station to the one whose settings type it shares and refuses loops. With A naming B
// and B naming A, the walk for A ends at B, which has no source yet; the walk for B goes to A,
// then back to B, and fails. A station naming itself fails at the first step.
bool Builder::linkSettingsTypes()
{
    for (WorkcellStation& station : cell_.stations) {
        if (!station.record->sameSettingsTypeAs)
            continue;
        WorkcellStation* source = cell_.stationByUuid(*station.record->sameSettingsTypeAs);
        if (!source)
            return fail("Station with the same settings type does not exist.");
        station.settingsTypeSource = source;
        // Sources are set in list order and every earlier walk ended, so a walk
        // that does not come back here ends too; the count is a guard only.
        std::size_t steps = 0;
        for (const WorkcellStation* s = source; s; s = s->settingsTypeSource) {
            if (s == &station || ++steps > cell_.stations.size())
                return fail("Circular dependency between station types.");
        }
    }
    return true;
}

// Links each robot to the robot that positions it, after checking the whole chain above. The walk
// follows the records, not the positionerRobot pointers, because robots later in the list have no
// pointer set yet.
bool Builder::linkRobotPositioners()
{
    const auto missing = [this](const Uuid& uuid) {
        return fail("Positioner robot with UUID " + text(uuid) + " does not exist.");
    };
    const auto circular = [this](const WorkcellRobot& positioning, const WorkcellRobot& tip) {
        return fail("Circular dependency between positioning robot '" + positioning.record->name
                    + "' and the tip robot '" + tip.record->name + "'");
    };
    for (WorkcellRobot& robot : cell_.robots) {
        if (!robot.record->positionerRobot)
            continue;
        WorkcellRobot* positioner = cell_.robotByUuid(*robot.record->positionerRobot);
        if (!positioner)
            return missing(*robot.record->positionerRobot);
        // Walk up the chain of positioners. It may close a loop that does not
        // pass through this robot, or name a robot that does not exist: both
        // end the walk, which never visits a robot twice.
        std::set<const WorkcellRobot*> visited{&robot};
        // With A positioned by B, B by C and C by B, the walk for A passes B, reaches C and finds
        // B already visited, so C and B are reported. A robot naming itself is caught by the UUID
        // comparison in the first round.
        for (const WorkcellRobot* walker = positioner; walker->record->positionerRobot;) {
            const Uuid& next = *walker->record->positionerRobot;
            if (next == robot.record->uuid)
                return circular(*walker, robot);
            visited.insert(walker);
            const WorkcellRobot* above = cell_.robotByUuid(next);
            if (!above)
                return missing(next);
            if (visited.contains(above))
                return circular(*walker, *above);
            walker = above;
        }
        robot.positionerRobot = positioner;
    }
    return true;
}

// One lookup per station is enough: the chain above the robot was already checked by
// linkRobotPositioners.
bool Builder::linkStationPositioners()
{
    for (WorkcellStation& station : cell_.stations) {
        if (!station.record->positionerRobot)
            continue;
        station.positionerRobot = cell_.robotByUuid(*station.record->positionerRobot);
        if (!station.positionerRobot)
            return fail("Positioner robot with UUID " + text(*station.record->positionerRobot)
                        + " does not exist for station " + text(station.record->uuid) + ".");
    }
    return true;
}

// Collects the joints of the task's robot and station and splits off the controlled ones. Robot
// and station are both optional, but a UUID that matches nothing is an error. The entry keeps
// pointers into the cell's robot and station lists, so these must not grow afterwards.
bool Builder::addTask(const TaskProps& record)
{
    WorkcellTask task;
    task.record = &record;
    const auto addActiveJoints = [](std::set<rm::Joint*>& joints, const rm::JointGroup* group) {
        if (group)
            joints.insert(group->activeJoints.begin(), group->activeJoints.end());
    };
    if (record.robotUuid) {
        task.robot = cell_.robotByUuid(*record.robotUuid);
        if (!task.robot)
            return fail("Could not find the robot for task '" + record.name + "'");
        addActiveJoints(task.joints, task.robot->manipulator);
        addActiveJoints(task.joints, task.robot->positionerGroup);
    }
    if (record.stationUuid) {
        task.station = cell_.stationByUuid(*record.stationUuid);
        if (!task.station)
            return fail("Could not find the work station for task '" + record.name + "'");
        addActiveJoints(task.joints, task.station->positionerGroup);
    }
    // A named group replaces the default entirely and is not limited to the joints collected
    // above. Without one, all collected joints are controlled.
    if (record.controlledJointsGroup) {
        const rm::JointGroup* group = world_.groupByName(*record.controlledJointsGroup);
        if (!group)
            return fail("Could not find the controlled joints group for task '" + record.name + "'");
        addActiveJoints(task.controlledJoints, group);
    } else {
        task.controlledJoints = task.joints;
    }
    if (record.uncontrolledJointsGroup) {
        const rm::JointGroup* group = world_.groupByName(*record.uncontrolledJointsGroup);
        if (!group)
            return fail("Could not find the uncontrolled joints group for task '" + record.name + "'");
        // Uncontrolled wins over controlled. If the task has j1, j2 and p1 and this group holds
        // p1, j1 and j2 stay controlled and p1 moves over, while task.joints still lists all
        // three.
        for (rm::Joint* joint : group->activeJoints) {
            task.controlledJoints.erase(joint);
            task.uncontrolledJoints.insert(joint);
        }
    }
    // Not fatal: the task is kept and the build goes on.
    if (task.controlledJoints.empty())
        error_ = "The task '" + record.name + "' does not have any controlled joints";
    cell_.tasks.push_back(std::move(task));
    return true;
}

bool Builder::addVisionSensor(const VisionSensorProps& record)
{
    rm::Link* tcp = world_.linkByName(record.tcpLink);
    if (!tcp)
        return fail("Could not find the vision sensor TCP '" + record.tcpLink + "'");
    cell_.visionSensors.push_back({&record, tcp});
    return true;
}

// Aliases are optional decoration: a name the world does not know is skipped and does not fail the
// build.
void Builder::attachAliases()
{
    for (const auto& [name, alias] : cell_.model.jointNames) {
        if (const rm::Joint* joint = world_.jointByName(name))
            cell_.jointAliases[joint] = alias;
    }
    for (const auto& [name, alias] : cell_.model.robotNames) {
        if (const rm::JointGroup* group = world_.groupByName(name))
            cell_.robotAliases[group] = alias;
    }
}

bool Builder::addReferenceLink(const ReferenceLinkProps& record)
{
    rm::Link* link = world_.linkByName(record.link);
    if (!link)
        return fail("reference link could not be found");
    cell_.referenceLinks.push_back({record.name, link});
    return true;
}

} // namespace

// Expects a cell whose lists are still empty, since the steps append to them. On failure the
// entries added so far stay, so the cell should be dropped, as load does. True does not promise an
// empty `error`: text from the caller is not cleared, and addTask may leave a note.
bool Workcell::build(ModelProperties properties, rm::World& world, rm::PlanningContext& context, std::string& error)
{
    // Must come before the Builder runs, because entries take the addresses of records inside this
    // member.
    model = std::move(properties);
    operation = static_cast<std::int32_t>(model.operation);
    return Builder(*this, world, context, error).run();
}

} // namespace tamsor
