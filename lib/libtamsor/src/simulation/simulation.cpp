/*
 * Keeps the planning context's state and the collision bodies on the station links in step with a
 * project, and answers validity, frame and speed-limit questions from them. Parts, working zones
 * and point clouds become bodies on a station's tcp link, tagged with a UUID so that a later
 * update can find and replace them. Changes raise geometryChanged_ or stateChanged_, and
 * validity() recomputes its cached result only when one of them is set. Allowed zones are cut out
 * of the working area, so that area has to be computed before the zones are built. stateFor()
 * prepares a copy for an operation and leaves the live state alone.
 */
#include "simulation/simulation.h"

#include "simulation/item_search.h"
#include "simulation/point_cloud_mesh.h"
#include "simulation/working_area.h"

#include "welding/parts.h"
#include "welding/project.h"
#include "welding/settings_items.h"
#include "welding/touch_sensing.h"
#include "welding/weld.h"
#include "welding/weld_operation.h"
#include "workcell/workcell.h"

#include "log/log.h"

#include "rm/collision/collision_checker.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/util/box.h"
#include "rm/util/profiler.h"

#include <boost/functional/hash.hpp>

#include <algorithm>
#include <exception>
#include <unordered_map>

namespace tamsor {

// Shared by the bodies of all zones rather than taken from a zone item, so updateWorkingZones()
// can erase them together without knowing which zone produced which body.
const Uuid workingZoneBodyUuid = parseUuid("a2ba238c-a5e1-4f27-be77-2b17f59092ad");

namespace {

// Erases every body whose UUID the predicate accepts, keeping the others in
// order; true when any went.
template <typename Predicate>
bool eraseBodies(rm::Link& link, Predicate predicate)
{
    const std::size_t before = link.collisions.size();
    std::erase_if(link.collisions, [&](const rm::Body& body) { return predicate(body.uuid); });
    return link.collisions.size() != before;
}

// Null when the frame is null, has no station, or its station has no tcp link. Callers must check
// for that; a non-null result also proves that the frame itself is non-null.
rm::Link* stationLink(const UserFrame* frame)
{
    return frame && frame->station() ? frame->station()->tcp : nullptr;
}

// The wire link may also belong to the tool's group; the set keeps it once.
std::set<const rm::Link*> toolLinks(const WorkcellTool& tool)
{
    std::set<const rm::Link*> links;
    if (tool.group)
        links.insert(tool.group->links.begin(), tool.group->links.end());
    if (tool.wireLink)
        links.insert(tool.wireLink);
    return links;
}

// Disabling comes first, so a link found in both sets ends up enabled. Two tools that share a link
// rely on this: selecting one of them must not lose the shared link to the other's disable set.
void enableAndDisable(rm::State& state, const std::set<const rm::Link*>& enable,
                      const std::set<const rm::Link*>& disable)
{
    for (const rm::Link* link : disable)
        state.setLinkDisabled(link, true);
    for (const rm::Link* link : enable)
        state.setLinkDisabled(link, false);
}

// A null group adds nothing. An entry that already exists is overwritten, so for a joint in
// several groups the last call decides. A maxVelocity of 2.0 with factor 0.5 is stored as 1.0.
void storeActiveJoints(JointVelocities& velocities, const rm::JointGroup* group, double factor)
{
    if (!group)
        return;
    for (const rm::Joint* joint : group->activeJoints)
        velocities[joint] = joint->maxVelocity * factor;
}

} // namespace

// The order matters: reset() puts the joints at zero and then home, the project's stored positions
// replace those, and the station's active state is applied last and may override both.
Simulation::Simulation(Project* project) : project_(project)
{
    reset();
    for (const auto& [name, positions] : project_->extras.vectors) {
        const rm::Joint* joint = world()->jointByName(name);
        // A stored name that the world does not know is skipped silently, while a known joint with
        // the wrong number of values is logged. Either way reset()'s positions stay.
        if (!joint)
            continue;
        if (static_cast<std::size_t>(positions.size()) != joint->variableCount()) {
            TAMSOR_LOG(warning) << "Stored positions of joint '" << name << "' have " << positions.size()
                                << " values for " << joint->variableCount() << " variables; they are left out";
            continue;
        }
        state().setJointPositions(joint, positions);
    }
    for (WorkcellRobot& robot : workcell()->robots) {
        if (!robot.tools.empty())
            setActiveTool(&robot, &robot.tools.front());
    }
    // The first station starts as the active one. With no stations at all, no station links are
    // switched.
    if (const std::vector<const WorkcellStation*> stations = project_->stations(); !stations.empty())
        setActiveStation(stations.front());
    updateWorkingArea();
    // The zones were built by reset() before there was a working area to cut
    // the allowed regions from.
    if (!selfAndDescendants<WorkingZone>(project_).empty())
        updateWorkingZones();
}

Simulation::~Simulation() = default;

Workcell* Simulation::workcell() const
{
    return project_->workcell();
}

// The workcell's own world takes precedence. Otherwise the planning context's robot is used, with
// its const cast away so that both paths yield a mutable world.
rm::World* Simulation::world() const
{
    return workcell()->world ? workcell()->world.get() : const_cast<rm::World*>(planningContext()->robot);
}

rm::PlanningContext* Simulation::planningContext() const
{
    return workcell()->context.get();
}

// True when no body of the occlusion link has its origin behind the laser tcp along that frame's z
// axis. Only origins are compared, not extents: a body centred at z = 5 passes even if it reaches
// back to z = -5. A link without bodies also gives true, because all_of holds for an empty range.
bool Simulation::isOcclusionAheadOfLaser(const WorkcellTool& tool, std::int32_t kind) const
{
    if (kind != 1 || !tool.laserSensor || !tool.laserSensor->laserTcp || !tool.laserSensor->occlusionLink)
        return false;
    const rm::State& current = state();
    const rm::Link* occlusion = tool.laserSensor->occlusionLink;
    // Pose of the occlusion link seen from the laser tcp. Multiplying a body's link-relative
    // origin by it gives the z value tested below.
    const Eigen::Isometry3d relative =
        current.linkTransform(tool.laserSensor->laserTcp).inverse() * current.linkTransform(occlusion);
    return std::all_of(occlusion->collisions.begin(), occlusion->collisions.end(),
                       [&relative](const rm::Body& body) { return (relative * body.origin).translation().z() >= 0.0; });
}

// This is the planning context's live state, not a copy. Writing through the reference raises no
// change flag, so validity() keeps its cached answer until one is set.
rm::State& Simulation::state()
{
    return planningContext()->state;
}

const rm::State& Simulation::state() const
{
    return planningContext()->state;
}

// A state change alone makes validity() evaluate again; the geometry flag additionally makes it
// clear the collision checker's cache, which is needed when bodies were added or removed.
void Simulation::markChanged()
{
    geometryChanged_ = true;
    stateChanged_ = true;
}

// --- project settings

void Simulation::reset()
{
    // Runs first because it builds the custom homes that homeState() hands out in the loop below.
    applyProjectSettings();
    // Zeroing before the homes gives joints that no home state covers a defined position instead
    // of their previous one.
    state().setToZero();
    for (const WorkcellRobot& robot : workcell()->robots) {
        if (const rm::GroupState* home = homeState(&robot))
            home->apply(state());
    }
    // Frames and welds are handled before the bodies are added, since addPartBodies() finds its
    // link through the frame's station.
    for (UserFrame* frame : selfAndDescendants<UserFrame>(project_))
        frame->setStationUuid(frame->stationUuid());
    for (Weld* weld : selfAndDescendants<Weld>(project_))
        weld->resolveCellEntries();
    addPartBodies(std::vector<ProjectItem*>(project_->children().begin(), project_->children().end()));
    markChanged();
}

void Simulation::applyProjectSettings()
{
    // Emptied first, so a robot whose custom home has been switched off falls back to the
    // workcell's home state.
    customHomes_.clear();
    // The default block goes first so that an enabled entry for the same robot in the list below
    // replaces it. A disabled entry leaves the default block's home in place.
    if (const WorkcellRobot* active = workcell()->activeRobot())
        updateCustomHome(active, project_->defaultRobotSettings.customHome);
    for (const RobotSettings& settings : project_->robotSettingsList) {
        if (const WorkcellRobot* robot = workcell()->robotByUuid(settings.robotUuid))
            updateCustomHome(robot, settings.customHome);
    }
    applyToolOffsets();
    // The offsets changed joint origins, so link transforms computed earlier no longer match the
    // model.
    state().update();
    // Trajectories kept from before were computed with the previous offsets and homes, so they are
    // dropped here.
    for (WeldOperation* operation : project_->operations()) {
        if (auto* weld = dynamic_cast<Weld*>(operation); weld && weld->touchSensing())
            weld->touchSensing()->clearTrajectories();
        if (OperationLink* link = operation->operationLink())
            link->clearTrajectories();
    }
}

void Simulation::applyToolOffsets()
{
    rm::State& current = state();
    for (const WorkcellRobot& robot : workcell()->robots) {
        for (const WorkcellTool& tool : robot.tools) {
            const RobotToolSettings& settings = project_->robotToolSettings(&robot, &tool);
            if (rm::Joint* joint = tool.tcpOffsetJoint) {
                // Back to identity before anything is measured. The transforms below then describe
                // the tool without an offset, and calling this repeatedly does not stack one
                // offset on another.
                joint->origin = Eigen::Isometry3d::Identity();
                if (settings.customTcp && robot.flange && joint->parentLink && tool.tcp) {
                    current.update();
                    const Eigen::Isometry3d& flange = current.linkTransform(robot.flange);
                    const Eigen::Isometry3d parent = current.linkTransform(joint->parentLink);
                    const Eigen::Isometry3d tcp = current.linkTransform(tool.tcp);
                    // Chosen so that the tcp lands at flange * tcpOffset: the last factor cancels
                    // the fixed stretch from the joint to the tcp. Along one axis, with the parent
                    // 10 beyond the flange, the tcp 5 beyond the parent and an offset of 40, the
                    // origin is -10 + 40 - 5 = 25, and 10 + 25 + 5 puts the tcp at 40.
                    joint->origin = parent.inverse() * flange * settings.tcpOffset * (parent.inverse() * tcp).inverse();
                }
            } else if (settings.customTcp) {
                TAMSOR_LOG(error) << "Custom TCP offset is set but no offset link is present";
            }
            if (tool.laserSensor && tool.laserSensor->laserTcpOffsetJoint) {
                rm::Joint* joint = tool.laserSensor->laserTcpOffsetJoint;
                joint->origin = Eigen::Isometry3d::Identity();
                if (settings.customSensorTcp && robot.flange && joint->parentLink) {
                    current.update();
                    const Eigen::Isometry3d& flange = current.linkTransform(robot.flange);
                    const Eigen::Isometry3d& parent = current.linkTransform(joint->parentLink);
                    // Equals the parent's inverse times flange times offset, so the frame right
                    // after the joint lands at flange * sensorTcpOffset. With the parent 10 beyond
                    // the flange and an offset of 30, the origin becomes 20. Unlike the tool tcp,
                    // no stretch beyond the joint is cancelled.
                    joint->origin = (flange.inverse() * parent).inverse() * settings.sensorTcpOffset;
                }
            }
        }
    }
}

// A disabled block changes nothing, not even a home stored earlier for the robot. The group comes
// from the robot's regular home state if it has one, otherwise from the manipulator, and without
// either no custom home is made.
void Simulation::updateCustomHome(const WorkcellRobot* robot, const CustomHome& block)
{
    if (!robot || !block.enabled)
        return;
    const rm::JointGroup* group = robot->homeState ? robot->homeState->group : robot->manipulator;
    if (!group)
        return;
    auto home = std::make_unique<rm::GroupState>(group, "customHome");
    for (const auto& [name, value] : block.jointValues) {
        const rm::Joint* joint = world()->jointByName(name);
        // Names outside the group are dropped. Each entry carries a single number, so it suits
        // joints with one variable.
        if (joint && group->containsJoint(joint))
            home->setJointValues(joint, Eigen::VectorXd::Constant(1, value));
    }
    customHomes_[robot] = std::move(home);
}

// A custom home wins over the workcell's one, and the result can be null. A custom home belongs to
// customHomes_, so the pointer must not be kept across applyProjectSettings(), which clears that
// map.
const rm::GroupState* Simulation::homeState(const WorkcellRobot* robot) const
{
    if (const auto found = customHomes_.find(robot); found != customHomes_.end())
        return found->second.get();
    return robot ? robot->homeState : nullptr;
}

// --- state

void Simulation::setState(const rm::State& newState, const rm::CollisionRequest* request)
{
    state() = newState;
    // The request stays in force for later validity() calls until the next setState().
    if (request) {
        collisionRequest_ = *request;
    } else {
        collisionRequest_ = rm::CollisionRequest();
        // validity() derives the colliding links and parts from the contact list, so the fallback
        // request has to ask for contacts.
        collisionRequest_.contacts = true;
    }
    stateChanged_ = true;
}

void Simulation::setActiveStation(const WorkcellStation* station)
{
    setActiveStation(state(), station);
    stateChanged_ = true;
}

// A null station leaves the target untouched instead of switching every station off. Stations are
// matched by address, so the pointer must refer to an entry of workcell()->stations; a copy would
// match none and all station groups would be disabled. Stations without an active group are passed
// over.
void Simulation::setActiveStation(rm::State& target, const WorkcellStation* station) const
{
    if (!station)
        return;
    if (station->activeState)
        station->activeState->apply(target);
    std::set<const rm::Link*> enable;
    std::set<const rm::Link*> disable;
    for (const WorkcellStation& each : workcell()->stations) {
        if (!each.activeGroup)
            continue;
        auto& into = &each == station ? enable : disable;
        into.insert(each.activeGroup->links.begin(), each.activeGroup->links.end());
    }
    enableAndDisable(target, enable, disable);
}

void Simulation::setActiveTool(const WorkcellRobot* robot, const WorkcellTool* tool)
{
    setActiveTool(state(), robot, tool);
    stateChanged_ = true;
}

// Touches this robot's tools and no other robot's. Tools are matched by address, and a null tool
// disables the links of all the robot's tools, unlike a null station, which changes nothing.
void Simulation::setActiveTool(rm::State& target, const WorkcellRobot* robot, const WorkcellTool* tool) const
{
    if (!robot)
        return;
    std::set<const rm::Link*> enable;
    std::set<const rm::Link*> disable;
    for (const WorkcellTool& each : robot->tools) {
        const std::set<const rm::Link*> links = toolLinks(each);
        (&each == tool ? enable : disable).insert(links.begin(), links.end());
    }
    enableAndDisable(target, enable, disable);
}

// --- validity

const Simulation::Validity& Simulation::validity()
{
    // The returned reference points at the member, so its contents change with the next evaluation
    // that follows a change.
    if (!geometryChanged_ && !stateChanged_)
        return validity_;
    static const rm::ProfilerScope scope("Simulation::validity");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());

    rm::PlanningContext& context = *planningContext();
    // When only joint positions moved, the cache still describes the same bodies and is kept.
    if (geometryChanged_)
        context.collisionChecker->clearCache();
    const rm::CollisionResult result =
        context.collisionChecker->collide(context.state, context.collisionMatrix, collisionRequest_);
    bool feasible = false;
    // The change flags are cleared after a throw as well, so a failing validator is not run again
    // until something changes.
    try {
        feasible = context.isStateValid(context.state);
    } catch (const std::exception& error) {
        TAMSOR_LOG(warning) << "A state validator could not be evaluated, the state counts as infeasible: "
                            << error.what();
    } catch (...) {
        TAMSOR_LOG(warning) << "A state validator could not be evaluated, the state counts as infeasible";
    }

    validity_.feasible = feasible;
    validity_.colliding = result.collision;
    validity_.valid = feasible && !result.collision;
    validity_.collidingLinks.clear();
    validity_.collidingParts.clear();
    // Robot bodies carry UUIDs of their own; each is looked up once per evaluation.
    std::unordered_map<Uuid, Part*, boost::hash<Uuid>> parts;
    // An index outside the link's bodies or a nil UUID names no part and is ignored. The map also
    // remembers lookups that found no part, as null, so a robot body appearing in 100 contacts
    // costs one findItem() call.
    auto addPart = [&](const rm::Link* link, std::int64_t index) {
        if (!link || index < 0 || static_cast<std::size_t>(index) >= link->collisions.size())
            return;
        const Uuid& uuid = link->collisions[static_cast<std::size_t>(index)].uuid;
        if (uuid.is_nil())
            return;
        auto [entry, inserted] = parts.try_emplace(uuid, nullptr);
        if (inserted)
            entry->second = dynamic_cast<Part*>(project_->findItem(uuid));
        if (entry->second)
            validity_.collidingParts.insert(entry->second);
    };
    validity_.collidingLinks.reserve(result.contacts.size());
    for (const rm::Contact& contact : result.contacts) {
        // One entry per contact, so the same pair of links can appear several times.
        validity_.collidingLinks.emplace_back(contact.link1, contact.link2);
        addPart(contact.link1, contact.body1);
        addPart(contact.link2, contact.body2);
    }
    geometryChanged_ = false;
    stateChanged_ = false;
    return validity_;
}

// --- working area

void Simulation::updateWorkingArea()
{
    // A default box is empty, so the first extend() sets its bounds; without robots it stays
    // empty. Zones already built are not recut here: updateWorkingZones() has to follow for them
    // to use the new area.
    workingArea_ = Eigen::AlignedBox3d();
    for (const WorkcellRobot* robot : project_->robots())
        workingArea_.extend(calculateRobotWorkingArea(*this, *robot));
}

// --- collision bodies of project items

void Simulation::addPartBodies(const std::vector<ProjectItem*>& items)
{
    for (ProjectItem* item : items) {
        for (const WorkspacePointCloud* cloud : selfAndDescendants<WorkspacePointCloud>(item))
            updatePointCloud(cloud);
        if (!selfAndDescendants<WorkingZone>(item).empty())
            updateWorkingZones();
    }
    // Collected in a set because a part and one of its ancestors may both be in `items`; the part
    // is then still handled once.
    std::set<Part*> parts;
    for (ProjectItem* item : items) {
        for (Part* part : selfAndDescendants<Part>(item))
            parts.insert(part);
    }
    bool changed = false;
    for (Part* part : parts) {
        // Skipped before the erase below, so a body that an excluded part already had stays.
        // itemsChanged() therefore removes bodies first.
        if (!part->geometry() || part->isExcluded())
            continue;
        const UserFrame* frame = nearestAncestorOf<UserFrame>(part);
        rm::Link* link = stationLink(frame);
        if (!link)
            continue;
        // A body the part still has is replaced, so a repeated call never piles up bodies.
        eraseBodies(*link, [&](const Uuid& uuid) { return uuid == part->uuid(); });
        // The body owns a clone of the geometry. Its origin is relative to the station link, so it
        // moves with the positioner. The frame cannot be null here, since stationLink() returned a
        // link.
        rm::Body body(part->geometry()->clone(), frame->transform() * part->worldTransform());
        body.uuid = part->uuid();
        link->collisions.push_back(std::move(body));
        changed = true;
    }
    if (changed)
        markChanged();
}

void Simulation::itemsChanged(const std::vector<ProjectItem*>& items)
{
    bool hasParts = false;
    for (ProjectItem* item : items)
        hasParts = hasParts || !selfAndDescendants<Part>(item).empty();
    for (ProjectItem* item : items) {
        if (!selfAndDescendants<WorkingZone>(item).empty())
            updateWorkingZones();
        for (const WorkspacePointCloud* cloud : selfAndDescendants<WorkspacePointCloud>(item))
            updatePointCloud(cloud);
    }
    if (hasParts) {
        // Removal looks through every station's link, while addPartBodies() replaces a body only
        // on the part's present link. Without this step a part moved to another station would
        // leave its old body behind.
        removeItemBodies(items);
        addPartBodies(items);
    }
}

void Simulation::removeItemBodies(const std::vector<ProjectItem*>& items)
{
    std::set<Uuid> uuids;
    bool changed = false;
    for (ProjectItem* item : items) {
        for (ProjectItem* each : selfAndDescendants<ProjectItem>(item)) {
            uuids.insert(each->uuid());
            // Zone bodies do not carry the item's UUID, so the erase below cannot find them. They
            // are rebuilt from the zones still in the project, which means a zone disappears only
            // if its item has already been taken out.
            if (dynamic_cast<WorkingZone*>(each)) {
                updateWorkingZones();
                changed = true;
            }
        }
    }
    for (const WorkcellStation& station : workcell()->stations) {
        if (station.tcp && eraseBodies(*station.tcp, [&](const Uuid& uuid) { return uuids.contains(uuid); }))
            changed = true;
    }
    if (changed)
        markChanged();
}

// Rebuilds the zone bodies of each station from scratch, so it suits added, changed and deleted
// zones alike. Zones count for the station of their nearest user frame.
void Simulation::updateWorkingZones()
{
    const std::vector<WorkingZone*> zones = selfAndDescendants<WorkingZone>(project_);
    for (const WorkcellStation& station : workcell()->stations) {
        if (!station.tcp)
            continue;
        rm::Link& link = *station.tcp;
        eraseBodies(link, [](const Uuid& uuid) { return uuid == workingZoneBodyUuid; });
        std::vector<const WorkingZone*> allowed;
        std::vector<const WorkingZone*> others;
        for (const WorkingZone* zone : zones) {
            if (zone->disabled || zone->box.isEmpty())
                continue;
            const UserFrame* frame = nearestAncestorOf<UserFrame>(zone);
            if (!frame || frame->station() != &station)
                continue;
            (zone->type == WorkingZone::allowedRegion ? allowed : others).push_back(zone);
        }
        // The old bodies are already gone at this point, so a station that lost its last zone ends
        // up with none.
        if (allowed.empty() && others.empty())
            continue;
        std::vector<Eigen::AlignedBox3d> boxes;
        // Allowed regions work in reverse: the obstacle is whatever part of the working area they
        // leave over. Each zone is cut from all boxes remaining after the previous one. Along one
        // axis, an area of 0 to 10 with allowed zones 2 to 4 and 6 to 8 leaves 0 to 2, 4 to 6 and
        // 8 to 10 blocked.
        if (!allowed.empty()) {
            boxes.push_back(workingArea_);
            for (const WorkingZone* zone : allowed) {
                std::vector<Eigen::AlignedBox3d> outside;
                for (const Eigen::AlignedBox3d& box : boxes) {
                    const std::vector<Eigen::AlignedBox3d> parts = rm::subtractBox(box, zone->box);
                    outside.insert(outside.end(), parts.begin(), parts.end());
                }
                boxes = std::move(outside);
            }
        }
        auto addShape = [&](std::unique_ptr<rm::Shape> shape, const Eigen::Isometry3d& origin) {
            rm::Body body(std::move(shape), origin);
            body.uuid = workingZoneBodyUuid;
            link.collisions.push_back(std::move(body));
        };
        for (const WorkingZone* zone : others) {
            // A shape region with neither shape set falls back to its box; with at least one, the
            // shapes stand in for the box.
            if (zone->type != WorkingZone::shapeRegion || (!zone->firstShape() && !zone->secondShape())) {
                boxes.push_back(zone->box);
                continue;
            }
            for (const rm::Shape* shape : {zone->firstShape(), zone->secondShape()}) {
                if (shape)
                    addShape(shape->clone(), Eigen::Isometry3d::Identity());
            }
        }
        for (const Eigen::AlignedBox3d& box : boxes) {
            // The empty working area of a project without robots leaves nothing to cut.
            if (box.isEmpty())
                continue;
            // The shape carries only the size, so the origin moves it to the box's centre: a side
            // from 2 to 6 becomes length 4 at position 4.
            addShape(std::make_unique<rm::Box>(box.sizes()), Eigen::Isometry3d(Eigen::Translation3d(box.center())));
        }
    }
    markChanged();
    // markChanged() would clear the cache only at the next validity(); a direct query to the
    // checker before then must not see the old zones.
    planningContext()->collisionChecker->clearCache();
}

void Simulation::updatePointClouds()
{
    for (const WorkspacePointCloud* cloud : descendantsOf<WorkspacePointCloud>(project_))
        updatePointCloud(cloud);
}

// Replaces the cloud's body on its station link. An item without a cloud, or without a station
// link, returns early and leaves existing bodies as they are.
void Simulation::updatePointCloud(const WorkspacePointCloud* item)
{
    if (!item || !item->cloud)
        return;
    rm::Link* link = stationLink(nearestAncestorOf<UserFrame>(item));
    if (!link)
        return;
    const auto old = std::find_if(link->collisions.begin(), link->collisions.end(),
                                  [&](const rm::Body& body) { return body.uuid == item->uuid(); });
    if (old != link->collisions.end()) {
        link->collisions.erase(old);
        markChanged();
    }
    // Tested after the old body was erased, so turning collision off also removes a body added
    // earlier.
    if (item->collisionDisabled)
        return;

    auto mesh = std::make_unique<rm::Mesh>();
    // Resolution 0 wraps the whole cloud in one convex hull, so hollows and gaps between objects
    // count as solid. Other values build triangles around the points and keep such gaps.
    if (item->collisionResolution == 0) {
        FloatPoints points;
        points.reserve(item->cloud->size());
        for (const rm::PointXYZRGBNormal& point : *item->cloud)
            points.push_back(point.position());
        mesh->addSubMesh(convexHullMesh(points));
    } else {
        // Higher settings use a smaller radius: 1 gives 50, 2 gives 20, and any other value gives
        // 10.
        const double radius = item->collisionResolution == 1 ? 50.0 : item->collisionResolution == 2 ? 20.0 : 10.0;
        mesh->addSubMesh(createTriangleSoup(*item->cloud, radius));
    }
    // A cloud that yields no triangles gets no body, and its previous one is already gone.
    if (mesh->triangleCount() == 0)
        return;
    rm::Body body(std::move(mesh), item->transform);
    body.uuid = item->uuid();
    link->collisions.push_back(std::move(body));
    markChanged();
}

// --- operation states and limits

rm::State Simulation::stateFor(const WeldOperation* operation, int mode) const
{
    // Starts from the operation's stored state if it has one, otherwise from the live state. The
    // home states are applied on top, so the starting positions survive only for joints the homes
    // leave alone.
    rm::State copy = operation && operation->state() ? *operation->state() : state();
    for (const WorkcellRobot* robot : project_->robots()) {
        if (const rm::GroupState* home = homeState(robot))
            home->apply(copy);
    }
    if (!operation)
        return copy;

    const WorkcellRobot* robot = operation->robot();
    const WorkcellTool* tool = operation->tool();
    const UserFrame* frame = operation->userFrame();
    if (tool) {
        if (robot)
            setActiveTool(copy, robot, tool);
        // setActiveTool() covers one robot's tools. This loop goes over all robots, so the chosen
        // tool's wire link is the only one left enabled.
        for (const WorkcellRobot& each : workcell()->robots) {
            for (const WorkcellTool& other : each.tools) {
                if (other.wireLink)
                    copy.setLinkDisabled(other.wireLink, &other != tool);
            }
        }
    }
    if (frame && frame->station())
        setActiveStation(copy, frame->station());
    // Comes after the tool and station steps because those enable links; a link disabled in the
    // stored state must stay disabled.
    if (const rm::State* stored = operation->state()) {
        for (const rm::Link* link : stored->disabledLinks)
            copy.setLinkDisabled(link, true);
    }

    const ProcessSettings* process = operation->processSettings();
    // Modes 0 and 3 stop here with the home pose and link switches. Mode 1 can add the sensing
    // state for optical tracking and mode 2 for calibration kinds 1 and 2, while the wheel setup
    // below applies to every mode that gets past this line.
    if (mode == 0 || mode == 3 || !tool || !process)
        return copy;
    const rm::GroupState* sensing = tool->laserSensor ? tool->laserSensor->senseOnState : nullptr;
    if (mode == 1 && tool->hasOpticalTracking() && process->values.opticalTracking && sensing)
        sensing->apply(copy);
    const auto* weld = dynamic_cast<const Weld*>(operation);
    if (!weld)
        return copy;
    if (mode == 2 && sensing) {
        const CalibrationSettings* calibration = weld->calibrationSettings();
        if (calibration && (calibration->values.kind == 1 || calibration->values.kind == 2))
            sensing->apply(copy);
    }
    if (workcell()->isGrinding()) {
        if (tool->wheelJoint)
            copy.setJointPosition(tool->wheelJoint, 0, 0.0);
        // Starts from the copy's present wheel so that fields not assigned below keep their
        // values.
        rm::ToolWheel wheel = copy.toolWheel;
        wheel.outerDiameter = process->values.wheelValues[0];
        wheel.edgeDiameter = process->values.wheelValues[1];
        wheel.width = process->values.wheelValues[2];
        wheel.edgeWidth = process->values.wheelValue;
        copy.setToolWheel(wheel);
    }
    return copy;
}

// With a station link, the frame's transform is relative to that link as posed in `in`, so it
// follows the positioner. Without one the transform is returned as it is, and a null frame gives
// identity.
Eigen::Isometry3d Simulation::userFrameTransform(const UserFrame* frame, const rm::State& in) const
{
    if (!frame)
        return Eigen::Isometry3d::Identity();
    if (const rm::Link* link = stationLink(frame))
        return in.linkTransform(link) * frame->transform();
    return frame->transform();
}

Eigen::Isometry3d Simulation::userFrameTransform(const UserFrame* frame) const
{
    return userFrameTransform(frame, state());
}

Eigen::Isometry3d Simulation::userFrameTransform(const WeldOperation* operation) const
{
    return userFrameTransform(operation, state());
}

Eigen::Isometry3d Simulation::userFrameTransform(const WeldOperation* operation, const rm::State& in) const
{
    return userFrameTransform(operation ? operation->userFrame() : nullptr, in);
}

// Stations are written after the robots, so a joint shared by a robot group and a station
// positioner takes the station factor.
JointVelocities Simulation::jointSpeedLimits(double robotFactor, double robotPositionerFactor,
                                             double stationPositionerFactor) const
{
    JointVelocities velocities;
    for (const WorkcellRobot& robot : workcell()->robots) {
        storeActiveJoints(velocities, robot.manipulator, robotFactor);
        storeActiveJoints(velocities, robot.positionerGroup, robotPositionerFactor);
    }
    for (const WorkcellStation& station : workcell()->stations)
        storeActiveJoints(velocities, station.positionerGroup, stationPositionerFactor);
    return velocities;
}

// Joint limits are stored just for the station positioners; robot groups are not added, and the
// linear and angular speeds are passed on unscaled.
MotionLimits Simulation::cartesianSpeedLimits(const CartesianSpeeds& speeds) const
{
    MotionLimits limits;
    limits.maxLinearSpeed = speeds.linearSpeed;
    limits.maxAngularSpeed = speeds.angularSpeed;
    for (const WorkcellStation& station : workcell()->stations)
        storeActiveJoints(limits.jointVelocities, station.positionerGroup, speeds.stationPositionerFactor);
    return limits;
}

// The factors come from the given robot's settings but are applied to every robot and station in
// the workcell.
JointVelocities Simulation::firstJointSpeedLimits(const WorkcellRobot* robot) const
{
    const JointSpeedFactors& f = project_->robotSettings(robot).jointSpeedsA;
    return jointSpeedLimits(f.manipulatorFactor, f.robotPositionerFactor, f.stationPositionerFactor);
}

JointVelocities Simulation::secondJointSpeedLimits(const WorkcellRobot* robot) const
{
    const JointSpeedFactors& f = project_->robotSettings(robot).jointSpeedsB;
    return jointSpeedLimits(f.manipulatorFactor, f.robotPositionerFactor, f.stationPositionerFactor);
}

MotionLimits Simulation::firstCartesianSpeedLimits(const WorkcellRobot* robot) const
{
    return cartesianSpeedLimits(project_->robotSettings(robot).cartesianSpeedsA);
}

MotionLimits Simulation::secondCartesianSpeedLimits(const WorkcellRobot* robot) const
{
    return cartesianSpeedLimits(project_->robotSettings(robot).cartesianSpeedsB);
}

// Null when no station is active or the active one has no tcp link.
rm::Link* Simulation::activeStationLink() const
{
    const WorkcellStation* station = workcell()->activeStation();
    return station ? station->tcp : nullptr;
}

// Looks at all robots of the workcell, not just the active one.
bool Simulation::hasRobotPositioner() const
{
    return std::any_of(workcell()->robots.begin(), workcell()->robots.end(),
                       [](const WorkcellRobot& robot) { return robot.positionerGroup != nullptr; });
}

bool Simulation::hasStationPositioner() const
{
    return std::any_of(workcell()->stations.begin(), workcell()->stations.end(),
                       [](const WorkcellStation& station) { return station.positionerGroup != nullptr; });
}

} // namespace tamsor
