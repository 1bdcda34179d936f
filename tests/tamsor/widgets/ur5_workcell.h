/*
 * Builds a complete cell in the constructor, so that a test gets a robot, tool, station and task
 * from one object. The world is loaded and extended first, then the planning context is made for
 * it, and finally both go to a Workcell that is built from a record. The link, group and state
 * names in that record have to match those created in the world. A test should check `built`, with
 * `error` for the reason, before it uses the accessors.
 */
#pragma once

// The UR5 of the test data as a cell: read at millimetre scale with the ROS
// conventions, mounted 600 mm along x, a tool frame 100 mm out of its flange,
// a table station and a reference frame, built with its own collaborative-arm
// solver.

#include "tamsor/workcell/workcell_test_support.h"

#include "workcell/workcell.h"

#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/group_state.h"
#include "rm/model/joint.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tamsor::test {

class Ur5Workcell
{
public:
    static inline const char* const armJoints[] = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                                   "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};

    Ur5Workcell()
    {
        std::string dir = RIGWRIGHT_TESTDATA_DIR;
        dir += "/example-robot-data/robots/ur_description";
        rm::UrdfOptions options;
        // URDF lengths are in metres, so a factor of 1000 gives the millimetres used for the
        // origins below.
        options.lengthScale = 1000.0;
        options.loadVisuals = false;
        options.conventions = rm::UrdfConventions::Ros;
        options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
        std::unique_ptr<rm::World> world = rm::loadUrdf(dir + "/urdf/ur5_robot.urdf", options);

        world->jointByName("world_joint")->origin = Eigen::Translation3d(600, 0, 0) * Eigen::Isometry3d::Identity();
        // The tool frame hangs on tool0 and moves with the arm. The table and the fixture hang on
        // the world link, so moving the arm's joints leaves them where they are.
        attach(*world, "tool0", "tool_mount", "tcp", Eigen::Isometry3d(Eigen::Translation3d(0, 0, 100)));
        attach(*world, "world", "table_mount", "table_tcp",
               Eigen::Translation3d(-400, 300, 0) * Eigen::AngleAxisd(1.0, Eigen::Vector3d::UnitZ()));
        attach(*world, "world", "fixture_mount", "fixture", Eigen::Isometry3d(Eigen::Translation3d(0, -500, 200)));

        // The world takes ownership of the group and hands back a plain pointer for filling it.
        rm::JointGroup* manipulator = world->addGroup(std::make_unique<rm::JointGroup>("manipulator"));
        for (const char* name : armJoints)
            manipulator->addJoint(world->jointByName(name));
        // The fixed joint adds no value of its own: a state of the group still takes six numbers.
        manipulator->addJoint(world->jointByName("ee_fixed_joint"));
        // The home state gives each arm joint one value, zero. It must be in the group before the
        // build, because the record refers to it by the name "home".
        rm::GroupState home(manipulator, "home");
        for (const char* name : armJoints)
            home.setJointValues(world->jointByName(name), Eigen::VectorXd::Zero(1));
        manipulator->addGroupState(home);

        // The context is given a plain pointer to the world. Moving the unique_ptr into the
        // Workcell below does not move the world itself, so that pointer stays valid.
        auto context = std::make_unique<rm::PlanningContext>(world.get());
        rm::loadSrdf(dir + "/srdf/ur5.srdf", *world, *context, false);
        cell = std::make_unique<Workcell>(std::move(world), std::move(context));

        // The solver prints its parameters; keep the test output clean.
        testing::internal::CaptureStdout();
        built = cell->build(cellRecord(), *cell->world, *cell->context, error);
        testing::internal::GetCapturedStdout();
    }

    // This and tcp() follow the active robot and tool without checking them, so they rely on a
    // successful build.
    rm::JointGroup* group() const { return cell->activeRobot()->manipulator; }
    rm::Link* tcp() const { return cell->activeRobot()->activeTool()->tcp; }
    rm::Link* link(const char* name) const { return cell->world->linkByName(name); }

    // A state of the arm at the given six joint values.
    rm::State state(const Eigen::VectorXd& q) const
    {
        rm::State s(cell->world.get());
        s.setGroupPositions(group(), q);
        return s;
    }

    std::unique_ptr<Workcell> cell;
    std::string error;
    bool built = false;

private:
    // Adds a link and a fixed joint that holds it at `origin` relative to `parent`. The parent is
    // looked up by name and has to exist already; the world owns both new objects.
    static void attach(rm::World& world, const char* parent, const char* jointName, const char* linkName,
                       const Eigen::Isometry3d& origin)
    {
        rm::Link* link = world.addLink(std::make_unique<rm::Link>(linkName));
        rm::Joint* joint = world.addJoint(std::make_unique<rm::FixedJoint>(jointName));
        joint->origin = origin;
        joint->setParentLink(world.linkByName(parent));
        joint->setChildLink(link);
    }

    // The numbers tie the record together: the robot is 1, the tool 2, the station 3 and the task
    // 4, and the task refers to its robot and station by 1 and 3. Changing one of them means
    // changing the reference too.
    static ModelProperties cellRecord()
    {
        ModelProperties model;
        model.uuid = uuidNumber(100);
        model.name = "ur5 cell";
        RobotProps robot = robotRecord("UR5", 1);
        robot.manipulatorGroup = "manipulator";
        robot.flangeLink = "tool0";
        robot.homeGroup = "manipulator";
        robot.homeGroupState = "home";
        robot.kinematics.type = KinematicsType::UniversalRobot;
        ToolProps tool = toolRecord("Gripper", 2);
        tool.tcpLink = "tcp";
        tool.createWireLink = false;
        robot.tools.push_back(tool);
        model.robots.push_back(robot);
        WorkStationProps station = test::record<WorkStationProps>("Table", 3);
        station.tcpLink = "table_tcp";
        model.stations.push_back(station);
        TaskProps task;
        task.uuid = uuidNumber(4);
        task.name = "Pick";
        task.robotUuid = uuidNumber(1);
        task.stationUuid = uuidNumber(3);
        model.tasks.push_back(task);
        model.referenceLinks.push_back({"Fixture", "fixture"});
        return model;
    }
};

} // namespace tamsor::test
