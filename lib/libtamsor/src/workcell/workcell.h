#pragma once

#include "model/model_properties.h"

#include <array>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rm {
class GroupState;
class Joint;
class JointGroup;
class Link;
class PlanningContext;
class World;
} // namespace rm

namespace tamsor {

class CellLoader;
struct WorkcellRobot;

struct WorkcellLaserSensor
{
    rm::Link* laserTcp = nullptr;
    rm::Joint* laserTcpOffsetJoint = nullptr;
    rm::Link* occlusionLink = nullptr;
    double sensingRange = 0.0;
    double laserDistance = 0.0;
    double laserCameraXOffset = 0.0;
    bool laser2d = false;
    double laser2dFov = 8.0;
    rm::GroupState* senseOnState = nullptr;
    rm::GroupState* senseOffState = nullptr;
};

// A tool's effective paddings: the planner's defaults unless the tool record
// sets its own.
struct WorkcellPlanningParameters
{
    double toolpathRobotPadding = 5;
    double toolpathTorchPadding = 5;
    double toolpathNozzlePadding = 1;
    double toolpathWirePadding = 0.5;
    double touchSenseRobotPadding = 5;
    double touchSenseTorchPadding = 5;
    double touchSenseNozzlePadding = 3;
    double touchSenseWirePadding = 0.5;
    double laser2dSenseRobotPadding = 5;
    double laser2dSenseTorchPadding = 10;
    double laser2dSenseNozzlePadding = 10;
    double laser2dSenseWirePadding = 2;
    double senseSmallError = 2.5;
    double motionMinimumPadding = 20;
    double motionMaximumPadding = 100;

    // The fifteen values in member order.
    std::array<double, 15> values() const;
};

struct WorkcellTool
{
    const ToolProps* record = nullptr;
    WorkcellRobot* robot = nullptr;
    rm::Link* tcp = nullptr;
    rm::Link* nozzle = nullptr;
    rm::Link* outputTcp = nullptr;
    rm::JointGroup* group = nullptr;
    rm::Joint* tcpOffsetJoint = nullptr;
    rm::Joint* wireJoint = nullptr;
    rm::Link* wireLink = nullptr;
    rm::GroupState* referenceState = nullptr;
    WorkcellPlanningParameters planningParameters;
    std::optional<WorkcellLaserSensor> laserSensor;
    const NozzleTouchProps* nozzleTouchSense = nullptr;
    rm::Joint* wheelJoint = nullptr;
    rm::Link* wheelLink = nullptr;
    // Padded like the wire, on top of the wire link: the grinding wheel, which
    // meets the work where a welding tool's wire would. Null when absent.
    rm::Link* additionalWirePaddedLink = nullptr;

    bool hasLaser1d() const { return laserSensor && !laserSensor->laser2d; }
    bool hasLaser2d() const { return laserSensor && laserSensor->laser2d; }
    bool hasOpticalTracking() const { return record && record->opticalTrackingAvailable; }
    bool hasNozzleTouchSense() const { return nozzleTouchSense != nullptr; }
    bool hasTouchSense() const { return record && record->touchSenseAvailable; }
};

struct WorkcellRobot
{
    const RobotProps* record = nullptr;
    // Owns the robot's inverse-kinematics solver.
    rm::JointGroup* manipulator = nullptr;
    rm::Link* flange = nullptr;
    rm::JointGroup* positionerGroup = nullptr;
    WorkcellRobot* positionerRobot = nullptr;
    std::map<rm::Joint*, std::vector<double>> discretePositionerJoints;
    std::set<rm::Joint*> customPositionerJoints;
    rm::GroupState* homeState = nullptr;
    std::set<rm::Link*> additionallyPaddedLinks;
    // A deque so that tool entries keep their addresses while the build appends.
    std::deque<WorkcellTool> tools;
    bool returnHomeToChangeTools = true;

    WorkcellTool* toolByUuid(const Uuid& uuid);
    const WorkcellTool* toolByUuid(const Uuid& uuid) const;
    const WorkcellTool* activeTool() const;
    WorkcellTool* activeTool();
};

struct WorkcellStation
{
    const WorkStationProps* record = nullptr;
    rm::Link* tcp = nullptr;
    rm::JointGroup* positionerGroup = nullptr;
    WorkcellRobot* positionerRobot = nullptr;
    rm::JointGroup* activeGroup = nullptr;
    rm::GroupState* activeState = nullptr;
    bool custom = false;
    WorkcellStation* settingsTypeSource = nullptr;
    std::map<rm::Joint*, std::vector<double>> discretePositionerJoints;
    std::set<rm::Joint*> customPositionerJoints;
};

struct WorkcellTask
{
    const TaskProps* record = nullptr;
    WorkcellRobot* robot = nullptr;
    WorkcellStation* station = nullptr;
    std::set<rm::Joint*> joints;
    std::set<rm::Joint*> controlledJoints;
    std::set<rm::Joint*> uncontrolledJoints;
};

struct WorkcellVisionSensor
{
    const VisionSensorProps* record = nullptr;
    rm::Link* tcp = nullptr;
};

struct WorkcellReferenceLink
{
    std::string name;
    rm::Link* link = nullptr;
};

// The first entry whose record has the UUID, or null. Every lookup of an entry
// by UUID goes through here so that all of them agree on duplicates.
template <typename Entries>
auto entryByUuid(Entries& entries, const Uuid& uuid) -> decltype(&*entries.begin())
{
    for (auto& entry : entries) {
        if (entry.record && entry.record->uuid == uuid)
            return &entry;
    }
    return nullptr;
}

// The first entry whose record is marked default, else the first entry; null
// for an empty list.
template <typename Entries>
auto activeEntry(Entries& entries) -> decltype(&*entries.begin())
{
    for (auto& entry : entries) {
        if (entry.record && entry.record->isDefault)
            return &entry;
    }
    return entries.empty() ? nullptr : &*entries.begin();
}

// The run-time model of one cell: its robots, tools, stations, tasks and vision
// sensors bound to the links and groups of the cell's robot model. Filled by
// the build and only read afterwards, so any number of threads may query it.
// Entries point into the workcell's own record copy and robot model, so a
// workcell is never copied.
class Workcell
{
public:
    explicit Workcell(CellLoader* loader);
    Workcell(std::unique_ptr<rm::World> world, std::unique_ptr<rm::PlanningContext> context);
    ~Workcell();

    Workcell(const Workcell&) = delete;
    Workcell& operator=(const Workcell&) = delete;

    // The cell that `loader` opened, read and built: "model.json" strictly,
    // "model.urdf" (visual bodies only with loadVisuals) and "model.srdf". A
    // cell whose signature does not hold still loads, unverified. Null when
    // anything else fails, with `error` saying why; on success `error` may
    // still hold the verification's or a non-fatal build message, and what the
    // open left in the cell's folder (the loader's warnings). A loader whose
    // open failed (recoveryError) loads nothing and waits for no lock; the
    // load's own wait for the lock ends as the loader's flag says. The loader
    // must outlive the workcell.
    static std::unique_ptr<Workcell> load(CellLoader* loader, std::string& error, bool loadVisuals,
                                          bool requireAllFiles);

    // Binds the records to the robot model, adds the links and joints the
    // records imply, gives each robot its solver, sets the collision rules of
    // the generated links and registers the near-limit validator. False with
    // `error` at the first rule that fails; the robot model and context are
    // then half changed and meant to be thrown away. Runs once per workcell.
    bool build(ModelProperties properties, rm::World& world, rm::PlanningContext& context, std::string& error);

    WorkcellRobot* robotByUuid(const Uuid& uuid) { return entryByUuid(robots, uuid); }
    const WorkcellRobot* robotByUuid(const Uuid& uuid) const { return entryByUuid(robots, uuid); }
    WorkcellStation* stationByUuid(const Uuid& uuid) { return entryByUuid(stations, uuid); }
    const WorkcellStation* stationByUuid(const Uuid& uuid) const { return entryByUuid(stations, uuid); }
    WorkcellTask* taskByUuid(const Uuid& uuid) { return entryByUuid(tasks, uuid); }
    const WorkcellTask* taskByUuid(const Uuid& uuid) const { return entryByUuid(tasks, uuid); }
    // The first robot that has such a tool decides.
    WorkcellTool* toolByUuid(const Uuid& uuid);
    const WorkcellTool* toolByUuid(const Uuid& uuid) const;

    std::vector<WorkcellRobot*> robotEntries();
    // Robot by robot, each robot's tools in order.
    std::vector<WorkcellTool*> toolEntries();

    const WorkcellRobot* activeRobot() const { return activeEntry(robots); }
    WorkcellRobot* activeRobot() { return activeEntry(robots); }
    const WorkcellStation* activeStation() const { return activeEntry(stations); }
    WorkcellStation* activeStation() { return activeEntry(stations); }

    // The alias from "robotNames", else the group's name; empty for null.
    std::string robotName(const rm::JointGroup* group) const;
    // The alias from "jointNames", else the joint's name. The joint is not null.
    std::string jointName(const rm::Joint* joint) const;
    // Needs a loader; empty without one.
    const std::string& cellName() const;
    // Needs a robot; Unknown without one.
    RobotMake make() const;

    bool isWelding() const { return operation == 0; }
    bool isGrinding() const { return operation == 1; }

    bool hasLaser1d() const;
    bool hasLaser2d() const;
    bool hasOpticalTracking() const;
    bool hasNozzleTouchSense() const;
    bool hasTouchSense() const;

    // Declaration order is destruction order in reverse: the planning context
    // goes before the robot model it refers to, the entries before the records.
    ModelProperties model;
    std::deque<WorkcellRobot> robots;
    std::deque<WorkcellStation> stations;
    std::deque<WorkcellTask> tasks;
    std::deque<WorkcellVisionSensor> visionSensors;
    std::unique_ptr<rm::World> world;
    std::unique_ptr<rm::PlanningContext> context;
    CellLoader* loader = nullptr;
    bool verified = false;
    std::map<const rm::Joint*, std::string> jointAliases;
    std::map<const rm::JointGroup*, std::string> robotAliases;
    std::vector<WorkcellReferenceLink> referenceLinks;
    std::int32_t operation = 0; // 0 welding, 1 grinding, 2 neither

private:
    template <typename Query>
    bool anyTool(Query query) const;
};

} // namespace tamsor
