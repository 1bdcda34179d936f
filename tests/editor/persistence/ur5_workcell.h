#pragma once

// The UR5 of the test data as a cell that the core library loads as a workcell.

#include "editor/cell/description_worlds.h"
#include "editor/cell/tree_builders.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/tree_queries.h"

#include "ids/uuid.h"

#include <memory>
#include <string>
#include <vector>

namespace editor::urdf::testing {

inline const std::vector<std::string> ur5Joints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                                   "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};

// The UR5 as an imported description becomes a cell the core library builds
// a workcell of: a manipulator group with a home state, a torch TCP on the
// flange and a station frame on the floor, stationOffset millimetres away.
inline std::unique_ptr<Project> ur5Cell(const std::string& cellName = "ur5 cell", double stationOffset = 700,
                                        bool loadVisuals = false)
{
    auto project = std::make_unique<Project>(cellName);
    project->setWorld(loadWorld(ur5Urdf, ur5Srdf, descriptionOptions(rm::UrdfConventions::Ros, 1000, loadVisuals)));
    World& world = *project->world();
    assignMeshFilenames(world);

    auto* group = add<Group>(&world, "manipulator");
    for (const std::string& name : ur5Joints)
        group->addElement(findJointByName(&world, name));
    group->addElement(findJointByName(&world, "ee_fixed_joint"));
    auto* home = add<GroupState>(group, "home");
    home->setValue(findJointByName(&world, "shoulder_lift_joint"), -1.2);
    home->setValue(findJointByName(&world, "elbow_joint"), 1.4);

    Joint* torchMount = addJoint(findLinkByName(&world, "tool0"), "torch_mount");
    torchMount->setOrigin(Eigen::Isometry3d(Eigen::Translation3d(0, 30, 180)));
    add<Link>(torchMount, "torch_tcp");
    Joint* stationMount = addJoint(findLinkByName(&world, "base_link"), "station_mount");
    stationMount->setOrigin(Eigen::Isometry3d(Eigen::Translation3d(stationOffset, 0, 0)));
    add<Link>(stationMount, "station_tcp");

    tamsor::ModelProperties& model = project->model()->properties;
    tamsor::RobotProps robot;
    robot.uuid = tamsor::newItemUuid();
    robot.name = "UR5";
    robot.manipulatorGroup = "manipulator";
    robot.kinematics.type = tamsor::KinematicsType::UniversalRobot;
    robot.flangeLink = "tool0";
    robot.homeGroup = "manipulator";
    robot.homeGroupState = "home";
    tamsor::ToolProps tool;
    tool.uuid = tamsor::newItemUuid();
    tool.name = "Torch";
    tool.tcpLink = "torch_tcp";
    robot.tools.push_back(tool);
    model.robots.push_back(robot);
    tamsor::WorkStationProps station;
    station.uuid = tamsor::newItemUuid();
    station.name = "Floor";
    station.tcpLink = "station_tcp";
    model.stations.push_back(station);
    tamsor::TaskProps task;
    task.uuid = tamsor::newItemUuid();
    task.name = "Weld";
    task.robotUuid = robot.uuid;
    task.stationUuid = station.uuid;
    model.tasks.push_back(task);
    return project;
}

} // namespace editor::urdf::testing
