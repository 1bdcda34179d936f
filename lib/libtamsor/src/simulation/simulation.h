#pragma once

#include "ids/uuid.h"

#include "rm/collision/collision_request.h"

#include <Eigen/Geometry>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace rm {
class GroupState;
class Joint;
class Link;
class PlanningContext;
class State;
class World;
} // namespace rm

namespace tamsor {

struct CartesianSpeeds;
struct CustomHome;
class Part;
class Project;
class ProjectItem;
class UserFrame;
class WeldOperation;
class Workcell;
struct WorkcellRobot;
struct WorkcellStation;
struct WorkcellTool;
class WorkspacePointCloud;

using JointVelocities = std::map<const rm::Joint*, double>;

struct MotionLimits
{
    JointVelocities jointVelocities;
    double maxLinearSpeed = std::numeric_limits<double>::max();
    double maxAngularSpeed = std::numeric_limits<double>::max();
};

// Every body made for a working zone carries this UUID.
extern const Uuid workingZoneBodyUuid;

// The simulation of one project's work cell: the project bound to its
// workcell's robot model, planning context and joint state, with the project's
// settings applied and collision bodies standing for its parts, working zones
// and point clouds on the station TCP links.
//
// Changes only mark the state or the geometry as changed; validity() runs the
// collision query when asked and something changed since.
//
// A simulation is used from one thread and does not watch the project: after
// changing project settings call reset() or applyProjectSettings(). stateFor()
// returns an independent state that may go to another thread. The project and
// its workcell must outlive the simulation, and no collision query may run on
// the robot model while item bodies change.
class Simulation
{
public:
    struct Validity
    {
        // Feasible and not colliding.
        bool valid = false;
        bool colliding = false;
        // Within the joint limits and accepted by every state validator.
        bool feasible = false;
        // One pair per contact, in the checker's order; pairs may repeat.
        std::vector<std::pair<const rm::Link*, const rm::Link*>> collidingLinks;
        std::set<Part*> collidingParts;
    };

    // The project's workcell must be built.
    explicit Simulation(Project* project);
    ~Simulation();

    Simulation(const Simulation&) = delete;
    Simulation& operator=(const Simulation&) = delete;

    // --- the project's settings
    // Re-derives homes, TCP offsets, the state, the items' cell entries and the
    // part bodies from the project. Meant for a robot model without item
    // bodies yet: part bodies are added, not replaced.
    void reset();
    // Custom homes and TCP offsets from the robot settings; drops the
    // operations' cached trajectories. Marks nothing as changed.
    void applyProjectSettings();
    void updateCustomHome(const WorkcellRobot* robot, const CustomHome& block);
    // The robot's custom home, else its own home state; null without either.
    const rm::GroupState* homeState(const WorkcellRobot* robot) const;

    // --- the simulated state (the planning context's own)
    rm::State& state();
    const rm::State& state() const;
    // Without a request the next evaluation lists contacts.
    void setState(const rm::State& state, const rm::CollisionRequest* request = nullptr);
    // Applies the station's active state and enables its active links,
    // disabling those of the other stations.
    void setActiveStation(const WorkcellStation* station);
    void setActiveStation(rm::State& state, const WorkcellStation* station) const;
    // Enables the tool's links and disables the robot's other tools'.
    void setActiveTool(const WorkcellRobot* robot, const WorkcellTool* tool);
    void setActiveTool(rm::State& state, const WorkcellRobot* robot, const WorkcellTool* tool) const;

    Project* project() const { return project_; }
    Workcell* workcell() const;
    rm::World* world() const;
    rm::PlanningContext* planningContext() const;

    // --- validity
    // Evaluated only when the state or the geometry changed since the last
    // call. A body the collision checker cannot take throws std::runtime_error;
    // the simulation then stays marked, so the next call tries again.
    const Validity& validity();
    const rm::CollisionRequest& collisionRequest() const { return collisionRequest_; }
    bool geometryChanged() const { return geometryChanged_; }
    bool stateChanged() const { return stateChanged_; }

    // --- working area (world frame)
    void updateWorkingArea();
    const Eigen::AlignedBox3d& workingArea() const { return workingArea_; }

    // --- collision bodies of project items
    void addPartBodies(const std::vector<ProjectItem*>& items);
    // After the items or their subtrees were added or changed: each item keeps
    // exactly one body.
    void itemsChanged(const std::vector<ProjectItem*>& items);
    void removeItemBodies(const std::vector<ProjectItem*>& items);
    void updateWorkingZones();
    void updatePointClouds();
    void updatePointCloud(const WorkspacePointCloud* item);

    // --- operation states and limits
    // A copy of the operation's stored state, else of the simulated state, with
    // the robots at home and the operation's tool and station active. Mode 0
    // and 3 apply no sensor or wheel settings; 1 also applies the sensing state
    // for optical tracking, 2 for laser calibration.
    rm::State stateFor(const WeldOperation* operation, int mode) const;
    Eigen::Isometry3d userFrameTransform(const UserFrame* frame, const rm::State& state) const;
    Eigen::Isometry3d userFrameTransform(const UserFrame* frame) const;
    Eigen::Isometry3d userFrameTransform(const WeldOperation* operation) const;
    Eigen::Isometry3d userFrameTransform(const WeldOperation* operation, const rm::State& state) const;

    JointVelocities jointSpeedLimits(double robotFactor, double robotPositionerFactor,
                                     double stationPositionerFactor) const;
    MotionLimits cartesianSpeedLimits(const CartesianSpeeds& speeds) const;
    JointVelocities firstJointSpeedLimits(const WorkcellRobot* robot) const;
    JointVelocities secondJointSpeedLimits(const WorkcellRobot* robot) const;
    MotionLimits firstCartesianSpeedLimits(const WorkcellRobot* robot) const;
    MotionLimits secondCartesianSpeedLimits(const WorkcellRobot* robot) const;

    // With the one-dimensional laser (kind 1): every collision body of the
    // tool's occlusion link lies at or ahead of its laser TCP along the beam
    // in the simulated state. False for other kinds.
    bool isOcclusionAheadOfLaser(const WorkcellTool& tool, std::int32_t kind) const;

    rm::Link* activeStationLink() const;
    bool hasRobotPositioner() const;
    bool hasStationPositioner() const;

private:
    void markChanged();
    void applyToolOffsets();

    Project* project_;
    std::map<const WorkcellRobot*, std::unique_ptr<rm::GroupState>> customHomes_;
    Validity validity_;
    bool geometryChanged_ = false;
    bool stateChanged_ = false;
    rm::CollisionRequest collisionRequest_;
    Eigen::AlignedBox3d workingArea_;
};

} // namespace tamsor
