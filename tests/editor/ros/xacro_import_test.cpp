// xacro descriptions of a ROS package, expanded by a stand-in xacro that
// really expands them: an import leaves every file of the package as it was
// (the expansion is the editor's own, one file per description), relative
// references start from the chosen file's folder, and Write into Package
// writes the edits into a plain URDF beside the xacro, naming exactly the
// files it writes and never a file changed by someone else since the import.

#include "ros/ros_package_serialiser.h"

#include "editor/ros/fake_ros_installation.h"
#include "editor/support/installed_tools.h"
#include "editor/support/test_files.h"
#include "editor/support/xacro_fixture.h"

#include "support/qt_application.h"

#include "cell/group.h"
#include "cell/joint.h"
#include "cell/project.h"
#include "cell/project_errors.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "document/document.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/model/body.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/world.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace editor {
namespace {

using Files = std::map<QString, QByteArray>;
using Change = urdf::ImportedFileWrite::Change;

// The lines of after that before lacks, and the other way round, as texts.
std::pair<std::vector<std::string>, std::vector<std::string>> changedLines(const QByteArray& before,
                                                                           const QByteArray& after)
{
    const QList<QByteArray> left = before.split('\n');
    const QList<QByteArray> right = after.split('\n');
    std::pair<std::vector<std::string>, std::vector<std::string>> lines;
    for (const QByteArray& line : left)
        if (!right.contains(line))
            lines.first.push_back(line.trimmed().toStdString());
    for (const QByteArray& line : right)
        if (!left.contains(line))
            lines.second.push_back(line.trimmed().toStdString());
    return lines;
}

class XacroImportTest : public ::testing::Test
{
protected:
    XacroImportTest()
    {
        rw::test::qtApplication();
        ros.useXacroStandIn();
        folder = ros.workspace() + QStringLiteral("/src/xacro_robots");
        testing::writeXacroFixture(folder);
        ros.addPackage(QStringLiteral("xacro_robots"), folder);
    }

    std::shared_ptr<RosPackageSerialiser> serialiser(const std::string& urdf, const std::string& srdf = {}) const
    {
        RosPackageOptions options("xacro_robots", urdf);
        if (!srdf.empty())
            options.srdfFile = srdf;
        options.angleUnit = 1;
        options.scaleMeshes = true;
        return std::make_shared<RosPackageSerialiser>(options, ros.environment());
    }

    Files files() const { return testing::filesWithBytes(folder); }
    QString path(const std::string& relative) const
    {
        return folder + QLatin1Char('/') + QString::fromStdString(relative);
    }

    static double meshSize(const urdf::Project& project, const char* link)
    {
        const rm::Link* found = project.world()->robot().linkByName(link);
        EXPECT_NE(found, nullptr) << link;
        if (!found || found->visuals.empty())
            return 0;
        return dynamic_cast<const rm::Mesh&>(*found->visuals.at(0).shape).boundingBox().sizes().x();
    }

    static void moveJoint(Document& document, const char* name, double dy)
    {
        urdf::Joint* joint = urdf::findJointByName(document.project()->world(), name);
        ASSERT_NE(joint, nullptr) << name;
        Eigen::Isometry3d origin = joint->origin();
        origin.translation().y() += dy;
        document.setJointOrigin(joint, origin);
    }

    testing::FakeRosInstallation ros;
    testing::XacroFixture fixture;
    QString folder;
};

// The package's own model.urdf is not xacro's output, before or after an
// import of either robot; each robot has a file of its own in the editor's
// folder, and the macros, properties and include are expanded.
TEST_F(XacroImportTest, importingTwoXacroRobotsLeavesEveryFileOfThePackageAsItWas)
{
    const Files original = files();
    const auto quadrotor = serialiser(fixture.quadrotor, fixture.quadrotorSrdf);
    const auto rover = serialiser(fixture.rover);
    const std::unique_ptr<urdf::Project> flying = urdf::loadProject(*quadrotor);
    const std::unique_ptr<urdf::Project> driving = urdf::loadProject(*rover);
    EXPECT_EQ(testing::changedFiles(original, files()), std::vector<std::string>());

    const QString first = QString::fromStdString(quadrotor->expandedDescription());
    const QString second = QString::fromStdString(rover->expandedDescription());
    EXPECT_NE(first, second);
    for (const QString& expansion : {first, second}) {
        EXPECT_EQ(QFileInfo(expansion).absolutePath(), ros.expansionFolder());
        EXPECT_FALSE(expansion.startsWith(folder));
        const QByteArray text = testing::readAll(expansion);
        EXPECT_FALSE(text.contains("xacro:")) << text.toStdString();
    }
    EXPECT_TRUE(testing::readAll(first).contains("name=\"quadrotor\""));
    EXPECT_TRUE(testing::readAll(second).contains("name=\"rover\""));

    const rm::World& quad = flying->world()->robot();
    for (const char* link :
         {"base_link", "front_left_rotor", "front_right_rotor", "back_left_rotor", "back_right_rotor"})
        EXPECT_NE(quad.linkByName(link), nullptr) << link;
    const rm::Joint* backRight = quad.jointByName("back_right_rotor_joint");
    ASSERT_NE(backRight, nullptr);
    EXPECT_NEAR(backRight->origin.translation().x(), -200.0, 1e-9);
    EXPECT_NEAR(backRight->origin.translation().z(), 60.0, 1e-9) << "the macro's parameter over its default";
    EXPECT_NEAR(quad.jointByName("front_left_rotor_joint")->origin.translation().z(), 50.0, 1e-9);
    const rm::World& car = driving->world()->robot();
    EXPECT_NEAR(car.jointByName("right_wheel_joint")->origin.translation().y(), -400.0, 1e-9) << "a block parameter";
    EXPECT_NE(car.linkByName("mast"), nullptr) << "xacro:if";
    EXPECT_NE(urdf::findGroupByName(flying->world(), "front"), nullptr);

    // The package's own description is still its own.
    const std::unique_ptr<urdf::Project> own = urdf::loadProject(*serialiser(fixture.ownUrdf));
    EXPECT_NE(own->world()->robot().linkByName("plate"), nullptr);
    EXPECT_EQ(own->world()->robot().linkByName("base_link"), nullptr);
}

// A xacro expanded elsewhere reads its references as the file the user chose
// does, as the same text saved as a plain URDF beside it does: relative ones
// from the chosen file's folder (also those written in the included file),
// "package://" ones through the package.
TEST_F(XacroImportTest, relativeReferencesStartFromTheChosenFilesFolderAsForAPlainUrdf)
{
    const auto quadrotor = serialiser(fixture.quadrotor);
    const std::unique_ptr<urdf::Project> expanded = urdf::loadProject(*quadrotor);
    testing::writeFile(path("robots/quadrotor_plain.urdf"),
                       testing::readAll(QString::fromStdString(quadrotor->expandedDescription())));
    const std::unique_ptr<urdf::Project> plain = urdf::loadProject(*serialiser("robots/quadrotor_plain.urdf"));
    const std::unique_ptr<urdf::Project> rover = urdf::loadProject(*serialiser(fixture.rover));
    struct Row
    {
        const urdf::Project* project;
        const char* link;
        double size; // of the tetrahedron the reference reached, in mm
    };
    for (const Row& row : {Row{expanded.get(), "base_link", 300}, Row{expanded.get(), "back_left_rotor", 50},
                           Row{plain.get(), "base_link", 300}, Row{plain.get(), "front_right_rotor", 50},
                           Row{rover.get(), "left_wheel", 100}, Row{rover.get(), "chassis", 300}}) {
        SCOPED_TRACE(row.link);
        EXPECT_NEAR(meshSize(*row.project, row.link), row.size, 1e-3);
    }
}

// An unedited cell writes nothing; an edit of the SRDF alone writes the SRDF
// alone; an edit of the robot makes the plain URDF beside the xacro: the
// expansion with that one line changed, which the ROS tools read and which
// imports as the edited robot. The xacro files are never written.
TEST_F(XacroImportTest, writeIntoPackageWritesExactlyTheFilesItNamesAndNeverTheXacro)
{
    const Files original = files();
    const auto quadrotor = serialiser(fixture.quadrotor, fixture.quadrotorSrdf);
    Document document(urdf::loadProject(*quadrotor));
    const QByteArray expansion = testing::readAll(QString::fromStdString(quadrotor->expandedDescription()));
    urdf::ImportedSavePlan plan = quadrotor->planImportedSave(*document.project());
    EXPECT_EQ(plan.files.size(), 0u);
    EXPECT_EQ(plan.refusal, "");
    EXPECT_NE(plan.note.find("robots/quadrotor_base.xacro is a xacro file"), std::string::npos) << plan.note;
    EXPECT_NE(plan.note.find("robots/quadrotor_base.urdf"), std::string::npos) << plan.note;
    quadrotor->save(*document.project());
    EXPECT_EQ(testing::changedFiles(original, files()), std::vector<std::string>());

    document.removeElement(urdf::findGroupByName(document.project()->world(), "front"));
    plan = quadrotor->planImportedSave(*document.project());
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].path, path(fixture.quadrotorSrdf).toStdString());
    EXPECT_EQ(plan.files[0].change, Change::Edited);
    quadrotor->save(*document.project());
    const Files semantic = files();
    EXPECT_EQ(testing::changedFiles(original, semantic), std::vector<std::string>{fixture.quadrotorSrdf});

    moveJoint(document, "front_right_rotor_joint", -50);
    plan = quadrotor->planImportedSave(*document.project());
    const std::string plainFile = "robots/quadrotor_base.urdf";
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].path, path(plainFile).toStdString());
    EXPECT_EQ(plan.files[0].change, Change::Created);
    quadrotor->save(*document.project());
    const Files edited = files();
    EXPECT_EQ(testing::changedFiles(semantic, edited), std::vector<std::string>{plainFile});
    const auto [gone, added] = changedLines(expansion, edited.at(QString::fromStdString(plainFile)));
    EXPECT_EQ(gone, std::vector<std::string>{"<origin xyz=\"0.2 -0.2 0.05\" rpy=\"0 0 0\"/>"});
    EXPECT_EQ(added, std::vector<std::string>{"<origin xyz=\"0.2 -0.25 0.05\" rpy=\"0 0 0\"/>"});
    const testing::ToolRun check = testing::runInstalledTool(QStringLiteral("check_urdf"), {path(plainFile)});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();

    const std::unique_ptr<urdf::Project> again = urdf::loadProject(*serialiser(plainFile));
    EXPECT_NEAR(again->world()->robot().jointByName("front_right_rotor_joint")->origin.translation().y(), -250.0, 1e-9);
    EXPECT_NEAR(meshSize(*again, "base_link"), 300, 1e-3);
}

// The plain URDF beside a xacro is the user's as long as the editor did not
// write it: one that was there at the import is replaced only as the plan
// says, and one that someone made or changed after the import stops the save
// before it writes anything.
TEST_F(XacroImportTest, aPlainUrdfBesideTheXacroChangedSinceTheImportIsNeverOverwritten)
{
    const QString beside = path("robots/rover.urdf");
    struct Row
    {
        const char* label;
        bool thereAtImport;
        bool touchedAfter;
        Change change;       // when the save may go ahead
        const char* refusal; // else
    };
    for (const Row& row :
         {Row{"made by the save", false, false, Change::Created, ""},
          Row{"the user's, replaced", true, false, Change::Replaced, ""},
          Row{"made after the import", false, true, Change::Created, " was made since the package"},
          Row{"changed after the import", true, true, Change::Replaced, " was changed since the package"}}) {
        SCOPED_TRACE(row.label);
        QFile::remove(beside);
        if (row.thereAtImport)
            testing::writeFile(beside, "<robot name=\"rover_by_hand\"/>\n");
        const auto rover = serialiser(fixture.rover);
        Document document(urdf::loadProject(*rover));
        moveJoint(document, "left_wheel_joint", 10);
        if (row.touchedAfter)
            testing::writeFile(beside, "<robot name=\"rover_by_someone\"/>\n");
        const Files before = files();
        const urdf::ImportedSavePlan plan = rover->planImportedSave(*document.project());
        if (*row.refusal) {
            EXPECT_EQ(plan.files.size(), 0u);
            EXPECT_NE(plan.refusal.find(beside.toStdString() + row.refusal), std::string::npos) << plan.refusal;
            EXPECT_THROW(rover->save(*document.project()), urdf::ProjectSaveError);
            EXPECT_EQ(testing::changedFiles(before, files()), std::vector<std::string>());
            continue;
        }
        ASSERT_EQ(plan.files.size(), 1u);
        EXPECT_EQ(plan.files[0].path, beside.toStdString());
        EXPECT_EQ(plan.files[0].change, row.change);
        rover->save(*document.project());
        EXPECT_EQ(testing::changedFiles(before, files()), std::vector<std::string>{"robots/rover.urdf"});
        EXPECT_TRUE(testing::readAll(beside).contains("name=\"rover\""));
    }
}

// Relative mesh references of a plain URDF in a folder of the package name
// files beside it: a save, edited or not, finds them there and writes no copy
// into the package's root.
TEST_F(XacroImportTest, aSaveFollowsRelativeMeshReferencesFromTheDescriptionsFolder)
{
    const Files original = files();
    const auto arm = serialiser(fixture.plainArm);
    Document document(urdf::loadProject(*arm));
    EXPECT_NEAR(meshSize(*document.project(), "base"), 200, 1e-3);
    EXPECT_EQ(arm->planImportedSave(*document.project()).files.size(), 0u);
    arm->save(*document.project());
    EXPECT_EQ(testing::changedFiles(original, files()), std::vector<std::string>());

    moveJoint(document, "j", 5);
    const urdf::ImportedSavePlan plan = arm->planImportedSave(*document.project());
    ASSERT_EQ(plan.files.size(), 1u);
    EXPECT_EQ(plan.files[0].path, path(fixture.plainArm).toStdString());
    arm->save(*document.project());
    EXPECT_EQ(testing::changedFiles(original, files()), std::vector<std::string>{fixture.plainArm});
}

// Exported, a xacro cell is a package of its own whose plain description the
// ROS tools read; the serialiser names the folder it went to, and rospack's
// list is renewed at once.
TEST_F(XacroImportTest, anExportedXacroCellIsAPlainPackageThatSaysWhereItWent)
{
    const Files original = files();
    const std::unique_ptr<urdf::Project> project = urdf::loadProject(*serialiser(fixture.quadrotor));
    RosPackageOptions options("quadrotor_cell", "urdf/model.urdf", "srdf/model.srdf");
    options.angleUnit = 1;
    options.workspace = ros.workspace().toStdString();
    RosPackageSerialiser exported(options, ros.environment());
    EXPECT_EQ(exported.directory(), "");
    ros.clearCalls();
    exported.save(*project);
    const QString written = ros.workspace() + QStringLiteral("/src/quadrotor_cell");
    EXPECT_EQ(exported.directory(), written.toStdString());
    const testing::ToolRun check =
        testing::runInstalledTool(QStringLiteral("check_urdf"), {written + QStringLiteral("/urdf/model.urdf")});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_TRUE(QFile::exists(written + QStringLiteral("/meshes/base.stl")));
    const auto calls = ros.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"rospack", "profile"}));
    EXPECT_EQ(testing::changedFiles(original, files()), std::vector<std::string>());
}

} // namespace
} // namespace editor
