#pragma once

// A small welding cell in memory: a six-axis arm carrying a torch with a laser,
// a table with a turntable positioner, and the model record that binds them.

#include "tamsor/workcell/workcell_test_support.h"

#include "rm/kinematics/arm_models.h"

#include "rm/geometry/shapes.h"
#include "rm/model/group_state.h"
#include "rm/planning/planning_context.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tamsor::test {

// Robot model:
//   world - mount - base_link - j1..j6 - j6_link (group "manipulator", states "home", "sensing_on", "sensing_off")
//   j6_link - torch_mount - torch_link (box) - tcp_mount - tcp
//                                            - laser_mount - laser_tcp
//                                            - occlusion_mount - laser_occlusion
//   world - table_mount - table (box) - p1 (revolute) - plate (group "positioner", state "active")
//                                     - station_mount - station_tcp
struct WeldingCellModel
{
    WeldingCellModel()
    {
        rm::test::Arm arm = rm::test::buildArm(rm::test::sphericalWristJoints());
        world = std::move(arm.world);
        manipulator = world->addGroup(std::move(arm.group));
        rm::GroupState home(manipulator, "home");
        for (rm::Joint* joint : manipulator->activeJoints)
            home.setJointValues(joint, Eigen::VectorXd::Constant(1, 0.2));
        manipulator->addGroupState(home);
        manipulator->addGroupState(rm::GroupState(manipulator, "sensing_on"));
        manipulator->addGroupState(rm::GroupState(manipulator, "sensing_off"));

        torch = attach(arm.tip, "torch_mount", "torch_link", rm::test::at(0, 0, 50));
        torch->collisions.emplace_back(std::make_unique<rm::Box>(Eigen::Vector3d(40, 40, 100)),
                                       Eigen::Isometry3d::Identity());
        tcp = attach(torch, "tcp_mount", "tcp", rm::test::at(0, 0, 150));
        attach(torch, "laser_mount", "laser_tcp", rm::test::at(60, 0, 100));
        attach(torch, "occlusion_mount", "laser_occlusion", rm::test::at(60, 0, 80));

        table = attach(world->rootLink, "table_mount", "table", rm::test::at(1500, 0, 0));
        table->collisions.emplace_back(std::make_unique<rm::Box>(Eigen::Vector3d(800, 800, 700)),
                                       Eigen::Isometry3d::Identity());
        auto turn = std::make_unique<rm::RevoluteJoint>("p1");
        turn->setLimits(Eigen::VectorXd::Constant(1, -3.0), Eigen::VectorXd::Constant(1, 3.0));
        rm::Joint* p1 = world->addJoint(std::move(turn));
        p1->setParentLink(table);
        p1->setChildLink(world->addLink(std::make_unique<rm::Link>("plate")));
        positioner = world->addGroup(std::make_unique<rm::JointGroup>("positioner"));
        positioner->addJoint(p1);
        positioner->addGroupState(rm::GroupState(positioner, "active"));
        attach(table, "station_mount", "station_tcp", rm::test::at(0, 0, 400));

        context = std::make_unique<rm::PlanningContext>(world.get());
    }

    rm::Link* attach(rm::Link* parent, const std::string& jointName, const std::string& linkName,
                     const Eigen::Isometry3d& origin)
    {
        rm::Link* link = world->addLink(std::make_unique<rm::Link>(linkName));
        rm::Joint* joint = world->addJoint(std::make_unique<rm::FixedJoint>(jointName));
        joint->origin = origin;
        joint->setParentLink(parent);
        joint->setChildLink(link);
        return link;
    }

    std::unique_ptr<rm::World> world;
    std::unique_ptr<rm::PlanningContext> context;
    rm::JointGroup* manipulator = nullptr;
    rm::JointGroup* positioner = nullptr;
    rm::Link* torch = nullptr;
    rm::Link* tcp = nullptr;
    rm::Link* table = nullptr;
};

inline ToolProps torchRecord(unsigned char uuid = 2)
{
    ToolProps tool = toolRecord("Torch", uuid);
    tool.tcpLink = "tcp";
    return tool;
}

inline RobotProps armRecord(unsigned char uuid = 1, unsigned char toolUuid = 2)
{
    RobotProps robot = robotRecord("Arm", uuid);
    robot.manipulatorGroup = "manipulator";
    robot.flangeLink = "j6_link";
    robot.homeGroup = "manipulator";
    robot.homeGroupState = "home";
    robot.tools.push_back(torchRecord(toolUuid));
    return robot;
}

// One robot with one tool, one station and one task binding the two.
inline ModelProperties weldingCellRecord()
{
    ModelProperties model;
    model.uuid = uuidNumber(100);
    model.name = "cell";
    model.robots.push_back(armRecord());
    WorkStationProps station = record<WorkStationProps>("Table", 3);
    station.tcpLink = "station_tcp";
    station.positionerGroup = "positioner";
    model.stations.push_back(station);
    TaskProps task;
    task.uuid = uuidNumber(4);
    task.name = "Weld";
    task.robotUuid = uuidNumber(1);
    task.stationUuid = uuidNumber(3);
    model.tasks.push_back(task);
    return model;
}

// Builds the record into a fresh model of the cell above. The solvers print
// their parameters; standard output stays clean.
struct BuiltCell
{
    // `prepare` changes the robot model or its context before the build.
    explicit BuiltCell(ModelProperties record, const std::function<void(WeldingCellModel&)>& prepare = {})
    {
        if (prepare)
            prepare(model);
        testing::internal::CaptureStdout();
        built = cell.build(std::move(record), *model.world, *model.context, error);
        testing::internal::GetCapturedStdout();
    }

    WeldingCellModel model;
    Workcell cell{nullptr};
    std::string error;
    bool built = false;
};

} // namespace tamsor::test
