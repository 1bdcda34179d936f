// A cell as the editor saves it, opened the way the core library opens cells.

#include "persistence/model_serialiser.h"

#include "editor/support/isolated_settings.h"
#include "editor/cell/description_worlds.h"
#include "editor/cell/tree_builders.h"
#include "support/qt_application.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/tree_queries.h"

#include "model/cell_loader.h"
#include "workcell/workcell.h"

#include "rm/kinematics/ur_kinematics.h"
#include "rm/model/group_state.h"
#include "rm/model/joint_group.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

const std::vector<std::string> ur5Joints = {"shoulder_pan_joint", "shoulder_lift_joint", "elbow_joint",
                                            "wrist_1_joint",      "wrist_2_joint",       "wrist_3_joint"};

// The UR5 as an imported description becomes a cell: a manipulator group with
// a home state, a torch TCP on the flange and a station frame on the floor.
std::unique_ptr<Project> ur5Cell()
{
    auto project = std::make_unique<Project>("ur5 cell");
    project->setWorld(testing::loadWorld(testing::ur5Urdf, testing::ur5Srdf,
                                         testing::descriptionOptions(rm::UrdfConventions::Ros, 1000)));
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
    stationMount->setOrigin(Eigen::Isometry3d(Eigen::Translation3d(700, 0, 0)));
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

TEST(SavedCellWorkcell, aSavedUr5CellLoadsAsAWorkcellWhoseRobotSolvesItsTcpPoses)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    editor::testing::IsolatedSettings settings;
    QTemporaryDir work;
    const std::string directory = work.filePath(QStringLiteral("cell")).toStdString();
    ModelSerialiser serialiser(directory);
    serialiser.setSigningKeySource([] { return std::nullopt; });
    serialiser.save(*ur5Cell());

    tamsor::CellLoader loader(directory);
    ASSERT_EQ(loader.error(), "");
    std::string error;
    ::testing::internal::CaptureStdout();
    const std::unique_ptr<tamsor::Workcell> cell = tamsor::Workcell::load(&loader, error, false, true);
    ::testing::internal::GetCapturedStdout();
    ASSERT_NE(cell, nullptr) << error;
    EXPECT_FALSE(cell->verified);
    EXPECT_EQ(error, "Could not verify cell contents (error reading signature)");
    EXPECT_EQ(cell->cellName(), "ur5 cell");

    ASSERT_EQ(cell->robots.size(), 1u);
    const tamsor::WorkcellRobot& robot = cell->robots[0];
    const tamsor::WorkcellTool& tool = robot.tools.at(0);
    EXPECT_EQ(robot.homeState->name, "home");
    EXPECT_EQ(tool.tcp->name, "torch_tcp");
    EXPECT_NE(tool.wireLink, nullptr);
    ASSERT_EQ(cell->tasks.size(), 1u);
    EXPECT_EQ(cell->tasks[0].controlledJoints.size(), 6u);
    EXPECT_NE(dynamic_cast<const rm::UrKinematics*>(robot.manipulator->kinematics.get()), nullptr);

    // The torch TCP at a known configuration, reached again from the home state.
    rm::State state(cell->world.get());
    const Eigen::VectorXd q = (Eigen::VectorXd(6) << 0.3, -1.1, 1.3, -0.9, 1.1, 0.5).finished();
    state.setGroupPositions(robot.manipulator, q);
    const Eigen::Isometry3d target = state.linkTransform(tool.tcp);
    robot.homeState->apply(state);
    ASSERT_FALSE(state.linkTransform(tool.tcp).isApprox(target, 1e-3));
    ASSERT_TRUE(state.setFromInverseKinematics(robot.manipulator, tool.tcp, target));
    EXPECT_TRUE(state.linkTransform(tool.tcp).isApprox(target, 1e-6));
    EXPECT_LT((state.groupPositions(robot.manipulator).head(6) - q).cwiseAbs().maxCoeff(), 1e-6);
    EXPECT_TRUE(cell->context->isStateValid(state));
}

} // namespace
} // namespace editor::urdf
