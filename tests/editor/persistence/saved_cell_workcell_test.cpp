// A cell as the editor saves it, opened the way the core library opens cells.

#include "persistence/model_serialiser.h"

#include "editor/support/isolated_settings.h"
#include "editor/cell/description_worlds.h"
#include "editor/persistence/ur5_workcell.h"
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

TEST(SavedCellWorkcell, aSavedUr5CellLoadsAsAWorkcellWhoseRobotSolvesItsTcpPoses)
{
    // The application object is fetched first, so that the settings, the serialiser and the loader
    // are made with it already in place.
    QApplication& app = rw::test::qtApplication();
    (void)app;
    editor::testing::IsolatedSettings settings;
    QTemporaryDir work;
    const std::string directory = work.filePath(QStringLiteral("cell")).toStdString();
    ModelSerialiser serialiser(directory);
    // Without a key the save has nothing to sign with, which is why the load further down reports
    // an error reading the signature.
    serialiser.setSigningKeySource([] { return std::nullopt; });
    serialiser.save(*testing::ur5Cell());

    tamsor::CellLoader loader(directory);
    ASSERT_EQ(loader.error(), "");
    std::string error;
    ::testing::internal::CaptureStdout();
    // A workcell comes back even though its contents could not be verified, so error is not empty
    // on success: the pointer tells whether the load worked, while verified and error tell about
    // the signature.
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
    // Home replaces the joint values in the state, so the solver has to find the target from
    // elsewhere; starting at q it would be there already.
    robot.homeState->apply(state);
    ASSERT_FALSE(state.linkTransform(tool.tcp).isApprox(target, 1e-3));
    ASSERT_TRUE(state.setFromInverseKinematics(robot.manipulator, tool.tcp, target));
    EXPECT_TRUE(state.linkTransform(tool.tcp).isApprox(target, 1e-6));
    // A pose of a six-axis arm usually has several joint solutions, so this asks for more than the
    // pose: the solver, starting at home, must return to q itself. Another home or q may land on a
    // different solution and fail here with the pose still right.
    EXPECT_LT((state.groupPositions(robot.manipulator).head(6) - q).cwiseAbs().maxCoeff(), 1e-6);
    EXPECT_TRUE(cell->context->isStateValid(state));
}

} // namespace
} // namespace editor::urdf
