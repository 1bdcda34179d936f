// Cells the editor writes open again, in the editor and as the core
// library's workcell, whatever the description they came from held, and keep
// the robot's name.

#include "persistence/model_serialiser.h"

#include "editor/cell/description_worlds.h"
#include "editor/persistence/ur5_workcell.h"
#include "editor/support/description_fixtures.h"
#include "editor/support/isolated_settings.h"
#include "support/qt_application.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/mesh_resources.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "model/cell_loader.h"
#include "workcell/workcell.h"

#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace editor::urdf {
namespace {

std::string reopenRead(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path;
    return file.readAll().toStdString();
}

std::string reopenRobotName(const std::string& file)
{
    std::smatch match;
    const std::string text = reopenRead(file);
    return std::regex_search(text, match, std::regex(R"re(<robot name="([^"]*)")re")) ? match[1].str() : "(none)";
}

void reopenSave(Project& project, const std::string& directory)
{
    ModelSerialiser serialiser(directory);
    serialiser.setSigningKeySource([] { return std::nullopt; });
    serialiser.save(project);
}

// Mimics of joints the description does not have: the import reads them as
// ROS tools do (the joints move on their own) and keeps them for the ROS
// tools; the cell keeps them too and opens again.
TEST(CellReopen, aCellOfADescriptionWithMimicsOfUnknownJointsOpensAgain)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    editor::testing::IsolatedSettings settings;
    const std::string description = R"(<robot name="hand">
  <link name="palm"/><link name="pinky"/><link name="ring"/>
  <joint name="pinky_q2" type="revolute"><parent link="palm"/><child link="pinky"/>
    <limit lower="0" upper="1" velocity="1"/><mimic joint="pinky_q1" multiplier="0.5"/></joint>
  <joint name="ring_q2" type="revolute"><parent link="palm"/><child link="ring"/><limit lower="0" upper="1" velocity="1"/>
    <mimic expression="a + b"><variable name="a" joint="ring_q1"/><variable name="b" joint="pinky_q2"/></mimic></joint>
</robot>)";
    rm::UrdfOptions options;
    options.lengthScale = 1000;
    options.conventions = rm::UrdfConventions::Ros;
    std::vector<std::string> skipped;
    options.skipped = &skipped;
    std::istringstream stream(description);
    std::unique_ptr<rm::World> robot = rm::loadUrdf(stream, options);
    ASSERT_EQ(skipped.size(), 2u);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    Project imported("hand");
    imported.setWorld(World::load(std::move(robot), std::move(context)));

    QTemporaryDir work;
    const std::string directory = work.filePath(QStringLiteral("hand")).toStdString();
    reopenSave(imported, directory);
    const std::string urdf = reopenRead(directory + "/model.urdf");
    EXPECT_NE(urdf.find(R"(<mimic joint="pinky_q1" multiplier="0.5" />)"), std::string::npos) << urdf;

    ModelSerialiser opener(directory);
    std::unique_ptr<Project> opened;
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(opened = Project::load(opener));
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    EXPECT_NE(warnings.find("'pinky_q1'"), std::string::npos) << warnings;
    for (const char* name : {"pinky_q2", "ring_q2"}) {
        const Joint* joint = findJointByName(opened->world(), name);
        ASSERT_TRUE(joint) << name;
        EXPECT_FALSE(joint->hasMimic()) << name;
    }
    // Saved again, the kept mimics are still there for the ROS tools.
    const std::string again = work.filePath(QStringLiteral("again")).toStdString();
    reopenSave(*opened, again);
    EXPECT_NE(reopenRead(again + "/model.urdf").find(R"(<variable name="a" joint="ring_q1" />)"), std::string::npos);

    // The core library opens such a cell as well: the UR5's with a kept mimic as the import keeps it.
    const auto ur5 = testing::ur5Cell();
    findJointByName(ur5->world(), "wrist_3_joint")
        ->modelJoint()
        ->extras.elements.push_back({"", R"(<mimic joint="gripper_q1" multiplier="2"/>)"});
    const std::string workcell = work.filePath(QStringLiteral("ur5")).toStdString();
    reopenSave(*ur5, workcell);
    ASSERT_NE(reopenRead(workcell + "/model.urdf").find("gripper_q1"), std::string::npos);
    tamsor::CellLoader loader(workcell);
    ASSERT_EQ(loader.error(), "");
    std::string error;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const std::unique_ptr<tamsor::Workcell> cell = tamsor::Workcell::load(&loader, error, false, true);
    ::testing::internal::GetCapturedStderr();
    ::testing::internal::GetCapturedStdout();
    EXPECT_NE(cell, nullptr) << error;
}

// The semantic description's robot name survives an open and a save: the
// name the SRDF gave it, or the robot's own when it gave none.
TEST(CellReopen, theRobotKeepsItsNameThroughOpenAndSave)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    editor::testing::IsolatedSettings settings;
    QTemporaryDir work;

    const std::string ur5 = work.filePath(QStringLiteral("ur5")).toStdString();
    reopenSave(*testing::ur5Cell(), ur5);
    EXPECT_EQ(reopenRobotName(ur5 + "/model.srdf"), "ur5");
    EXPECT_EQ(reopenRobotName(ur5 + "/model.urdf"), "ur5");

    // A cell made in the editor from copies of a robot is named after the cell.
    Project pandas("pandas");
    {
        const auto panda = testing::loadWorld(testing::pandaUrdf, testing::pandaSrdf,
                                              testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, false));
        auto cell = std::make_unique<Link>("cell");
        for (int i = 0; i < 2; ++i) {
            auto* mount = cell->addChild(std::make_unique<Joint>("mount_" + std::to_string(i)));
            mount->addChild(panda->firstChildLink()->cloneTree());
        }
        pandas.world()->addChild(std::move(cell));
    }
    const std::string first = work.filePath(QStringLiteral("first")).toStdString();
    reopenSave(pandas, first);
    EXPECT_EQ(reopenRobotName(first + "/model.srdf"), "pandas");
    ModelSerialiser opener(first);
    const std::unique_ptr<Project> opened = Project::load(opener);
    const std::string second = work.filePath(QStringLiteral("second")).toStdString();
    reopenSave(*opened, second);
    EXPECT_EQ(reopenRobotName(second + "/model.srdf"), "pandas");
    EXPECT_EQ(reopenRobotName(second + "/model.urdf"), "pandas");
}

// The save of an imported description writes the cell as every later save
// writes it: an arm with two hands whose groups are listed in another order
// than the hands hang, a mobile manipulator whose URDF lists its links out of
// the tree's order, a humanoid, an arm on a link named "world", arms whose
// frames are turned about several axes.
TEST(CellReopen, theSaveOfAnImportWritesWhatEveryLaterSaveWrites)
{
    QApplication& app = rw::test::qtApplication();
    (void)app;
    editor::testing::IsolatedSettings settings;
    QTemporaryDir work;
    for (const editor::testing::DescriptionFixture& fixture : editor::testing::descriptionFixtures()) {
        SCOPED_TRACE(fixture.name);
        std::istringstream urdf(fixture.urdf);
        std::unique_ptr<rm::World> robot =
            rm::loadUrdf(urdf, testing::descriptionOptions(rm::UrdfConventions::Ros, 1000, true));
        auto context = std::make_unique<rm::PlanningContext>(robot.get());
        std::istringstream srdf(fixture.srdf);
        std::vector<std::string> skipped;
        rm::loadSrdf(srdf, *robot, *context, true, &skipped, 1000);
        EXPECT_EQ(skipped, std::vector<std::string>());
        Project imported(fixture.name);
        imported.setWorld(World::load(std::move(robot), std::move(context)));
        // As the main window names the meshes of every cell it opens.
        imported.world()->setMeshFormatId(defaultMeshFormatId);

        std::vector<std::string> folders;
        for (int save = 0; save < 3; ++save)
            folders.push_back(work.filePath(QString::fromStdString(fixture.name + std::to_string(save))).toStdString());
        reopenSave(imported, folders[0]);
        for (std::size_t save = 1; save < folders.size(); ++save) {
            ModelSerialiser opener(folders[save - 1]);
            const std::unique_ptr<Project> opened = Project::load(opener);
            ASSERT_TRUE(opened);
            reopenSave(*opened, folders[save]);
            for (const char* file : {"/model.urdf", "/model.srdf"})
                EXPECT_EQ(reopenRead(folders[save] + file), reopenRead(folders[0] + file))
                    << file << " of save " << save;
        }
    }
}

} // namespace
} // namespace editor::urdf
