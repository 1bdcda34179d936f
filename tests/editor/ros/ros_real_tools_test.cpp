// The ROS import and export against ROS as Debian installs it: the real
// rospack, catkin_make, check_urdf and catkin_lint (scripts/setup-deps.sh
// installs them), on packages made in a temporary workspace and on the shared
// test data's example-robot-data package.

#include "dialogs/ros_package_dialogs.h"
#include "ros/ros_package_serialiser.h"
#include "ros/ros_process.h"

#include "../../rm/io/description_test_support.h"
#include "editor/support/installed_tools.h"
#include "editor/support/number_lists.h"
#include "editor/support/isolated_settings.h"
#include "editor/support/memory_credential_store.h"
#include "editor/support/test_files.h"
#include "editor/support/xacro_fixture.h"
#include "editor/support/xacro_standin.h"
#include "support/qt_application.h"
#include "support/wait.h"

#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "preferences/preferences.h"
#include "preferences/tool_discovery.h"
#include "persistence/model_serialiser.h"
#include "document/document.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"
#include "rm/model/link.h"
#include "rm/model/world.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace editor {
namespace {

// One entry of a URDF document: an element (attribute empty), an attribute or
// a text, at a path of element names in which named elements carry their
// name and unnamed ones their place among siblings of the same name.
struct Entry
{
    std::string path;
    std::string attribute;
    std::string value;
};

struct Flattened
{
    std::vector<Entry> entries;
    std::map<std::string, int> elementCounts;
};

Flattened flatten(const QString& file)
{
    Flattened result;
    QFile input(file);
    EXPECT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
    QXmlStreamReader reader(&input);
    std::vector<std::string> path;
    std::vector<std::map<std::string, int>> unnamed{{}};
    const auto joined = [&] {
        std::string text;
        for (const std::string& part : path)
            text += "/" + part;
        return text;
    };
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const std::string tag = reader.name().toString().toStdString();
            ++result.elementCounts[tag];
            std::string id;
            for (const char* key : {"name", "reference", "link"}) {
                if (reader.attributes().hasAttribute(QLatin1String(key))) {
                    id = "[" + reader.attributes().value(QLatin1String(key)).toString().toStdString() + "]";
                    break;
                }
            }
            if (id.empty())
                id = "#" + std::to_string(unnamed.back()[tag]++);
            path.push_back(tag + id);
            unnamed.emplace_back();
            const std::string here = joined();
            result.entries.push_back({here, {}, {}});
            for (const QXmlStreamNamespaceDeclaration& declaration : reader.namespaceDeclarations())
                result.entries.push_back({here, "xmlns:" + declaration.prefix().toString().toStdString(),
                                          declaration.namespaceUri().toString().toStdString()});
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                result.entries.push_back({here, attribute.qualifiedName().toString().toStdString(),
                                          attribute.value().toString().toStdString()});
        } else if (reader.isEndElement()) {
            path.pop_back();
            unnamed.pop_back();
        } else if (reader.isCharacters() && !reader.isWhitespace()) {
            result.entries.push_back({joined(), "#text", reader.text().toString().trimmed().toStdString()});
        }
    }
    EXPECT_FALSE(reader.hasError()) << file.toStdString() << ": " << reader.errorString().toStdString();
    return result;
}

// The entries of the source that the written document lacks; mesh file
// references may differ.
std::vector<std::string> missingEntries(const Flattened& source, const Flattened& written)
{
    std::multimap<std::pair<std::string, std::string>, std::string> available;
    for (const Entry& entry : written.entries)
        available.emplace(std::make_pair(entry.path, entry.attribute), entry.value);
    std::vector<std::string> missing;
    for (const Entry& entry : source.entries) {
        if (entry.attribute == "filename" && entry.path.find("/mesh#") != std::string::npos)
            continue;
        auto [first, last] = available.equal_range({entry.path, entry.attribute});
        auto match = first;
        while (match != last && !testing::sameNumbers(match->second, entry.value, 1e-9))
            ++match;
        if (match == last)
            missing.push_back(entry.path + (entry.attribute.empty() ? "" : "@" + entry.attribute) + "=" + entry.value);
        else
            available.erase(match);
    }
    return missing;
}

struct Robot
{
    const char* package;
    std::string urdf;
    std::string srdf;
};

const std::vector<Robot>& robots()
{
    static const std::vector<Robot> list = {
        {"panda_cell", "robots/panda_description/urdf/panda.urdf", "robots/panda_description/srdf/panda.srdf"},
        {"ur5_cell", "robots/ur_description/urdf/ur5_robot.urdf", "robots/ur_description/srdf/ur5.srdf"},
    };
    return list;
}

QString dataPackage()
{
    return QString::fromStdString(rm::test::testDataDir() + "/example-robot-data");
}

// The tools run as from a ROS user's terminal on Debian: the test data and
// the workspace's sources on the package path, rospack's cache in a folder
// of the test's own.
class RosRealToolsTest : public ::testing::Test
{
protected:
    RosRealToolsTest()
    {
        EXPECT_TRUE(root.isValid());
        QDir().mkpath(workspace() + QStringLiteral("/src"));
        previousPackagePath = qgetenv("ROS_PACKAGE_PATH");
        previousRosHome = qgetenv("ROS_HOME");
        qputenv("ROS_PACKAGE_PATH", (QString::fromStdString(rm::test::testDataDir()) + QLatin1Char(':') + workspace()
                                     + QStringLiteral("/src"))
                                        .toUtf8());
        qputenv("ROS_HOME", (root.path() + QStringLiteral("/ros_home")).toUtf8());
    }
    ~RosRealToolsTest() override
    {
        restore("ROS_PACKAGE_PATH", previousPackagePath);
        restore("ROS_HOME", previousRosHome);
    }
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString workspace() const { return root.path() + QStringLiteral("/ws"); }

    std::unique_ptr<urdf::Project> load(const std::string& package, const std::string& urdf, const std::string& srdf,
                                        const RosEnvironment& environment, std::vector<std::string>* skipped = nullptr)
    {
        RosPackageOptions options(package, urdf, srdf);
        options.scaleMeshes = true;
        options.angleUnit = 1;
        RosPackageSerialiser serialiser(options, environment);
        auto project = urdf::loadProject(serialiser);
        if (skipped)
            *skipped = serialiser.skippedSrdfEntries();
        return project;
    }

    // Into the workspace, as the export dialog chooses it.
    void save(urdf::Project& project, const std::string& package, const RosEnvironment& environment)
    {
        RosPackageOptions options(package, "urdf/model.urdf", "srdf/model.srdf");
        options.angleUnit = 1;
        options.workspace = workspace().toStdString();
        RosPackageSerialiser(options, environment).save(project);
    }

    QTemporaryDir root;
    testing::IsolatedSettings settings;
    QMap<QString, QString> secrets;
    Preferences preferences{std::make_unique<testing::MemoryCredentialStore>(&secrets)};
    QByteArray previousPackagePath;
    QByteArray previousRosHome;
};

TEST_F(RosRealToolsTest, defaultPreferencesFindRosAsDebianInstallsIt)
{
    if (!QDir(QStringLiteral("/opt/ros")).exists()) {
        // No setup script to source: the tools run from PATH.
        EXPECT_EQ(preferences.rosLocation(), QStringLiteral("/usr"));
        EXPECT_EQ(preferences.rosVersion(), systemRosDistributionName());
        EXPECT_NE(preferences.rosVersion(), QString());
        EXPECT_EQ(rosEnvironment(preferences).setupDirectories(), QStringList());
    }
    RosProcess runner(rosEnvironment(preferences).setupDirectories());
    EXPECT_EQ(runner.findPackage("example-robot-data"), dataPackage().toStdString()) << runner.failure().toStdString();

    for (const Robot& robot : robots()) {
        SCOPED_TRACE(robot.urdf);
        std::vector<std::string> skipped;
        const auto project = load("example-robot-data", robot.urdf, robot.srdf, rosEnvironment(preferences), &skipped);
        EXPECT_GT(project->world()->robot().joints.size(), 9u);
        EXPECT_EQ(skipped, std::vector<std::string>());
    }

    // What the real rospack says of a package it does not know reaches the user.
    try {
        load("no_such_package", "urdf/x.urdf", "", rosEnvironment(preferences));
        ADD_FAILURE() << "loaded";
    } catch (const urdf::ProjectLoadError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("rospack find no_such_package"), std::string::npos) << text;
        EXPECT_NE(text.find("[rospack] Error: package 'no_such_package' not found"), std::string::npos) << text;
    }
}

// Export, check_urdf, catkin_make install, catkin_lint and import again, for
// the Panda, the UR5 and a cell of primitives only (no meshes folder): one
// build of the workspace for all three.
TEST_F(RosRealToolsTest, exportedPackagesPassTheRosToolsAndKeepTheirDescription)
{
    const RosEnvironment environment = rosEnvironment(preferences);
    const QString source = dataPackage() + QLatin1Char('/');
    std::map<std::string, Flattened> exported;
    for (const Robot& robot : robots()) {
        SCOPED_TRACE(robot.package);
        auto project = load("example-robot-data", robot.urdf, robot.srdf, environment);
        // As the editor names the mesh files of a cell it opens.
        project->world()->setMeshFormatId("glb2");
        save(*project, robot.package, environment);
        const QString written = workspace() + QStringLiteral("/src/") + QLatin1String(robot.package);
        const QString urdf = written + QStringLiteral("/urdf/model.urdf");
        const testing::ToolRun check = testing::runInstalledTool(QStringLiteral("check_urdf"), {urdf});
        EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();

        const Flattened before = flatten(source + QString::fromStdString(robot.urdf));
        const Flattened after = flatten(urdf);
        EXPECT_EQ(after.elementCounts, before.elementCounts);
        const std::vector<std::string> missing = missingEntries(before, after);
        EXPECT_EQ(missing, std::vector<std::string>());
        // Meshes stay in the package that holds them.
        EXPECT_FALSE(QDir(written + QStringLiteral("/meshes")).exists());
        exported[robot.package] = after;
    }

    // A cell of one box: nothing for a meshes folder.
    urdf::Project primitives("Boxes", "Ada <ada@example.com>");
    {
        auto link = std::make_unique<urdf::Link>("base");
        link->modelLink()->collisions.emplace_back(std::make_unique<rm::Box>(Eigen::Vector3d(100, 100, 100)),
                                                   Eigen::Isometry3d::Identity());
        std::vector<std::unique_ptr<urdf::Element>> links;
        links.push_back(std::move(link));
        ASSERT_TRUE(primitives.world()->insertChildren(0, links));
    }
    save(primitives, "boxes_cell", environment);
    ASSERT_FALSE(QDir(workspace() + QStringLiteral("/src/boxes_cell/meshes")).exists());

    const testing::ToolRun build = testing::runInstalledTool(
        QStringLiteral("catkin_make"), {QStringLiteral("install"), QStringLiteral("-C"), workspace(),
                                        QStringLiteral("-DPYTHON_EXECUTABLE=/usr/bin/python3")});
    ASSERT_EQ(build.exitCode, 0) << build.output.toStdString();
    for (const char* package : {"panda_cell", "ur5_cell", "boxes_cell"}) {
        SCOPED_TRACE(package);
        for (const char* file : {"/urdf/model.urdf", "/srdf/model.srdf"})
            EXPECT_TRUE(QFile::exists(workspace() + QStringLiteral("/install/share/") + QLatin1String(package)
                                      + QLatin1String(file)))
                << file;
        const testing::ToolRun lint = testing::runInstalledTool(
            QStringLiteral("catkin_lint"), {workspace() + QStringLiteral("/src/") + QLatin1String(package)});
        EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
        EXPECT_FALSE(lint.output.contains(QStringLiteral(": error:"))) << lint.output.toStdString();
    }

    // Imported again from the exported packages, then exported once more:
    // the same robot, every element kept.
    for (const Robot& robot : robots()) {
        SCOPED_TRACE(robot.package);
        auto again = load(robot.package, "urdf/model.urdf", "srdf/model.srdf", environment);
        const std::string copy = std::string(robot.package) + "_again";
        save(*again, copy, environment);
        const Flattened twice = flatten(workspace() + QStringLiteral("/src/") + QString::fromStdString(copy)
                                        + QStringLiteral("/urdf/model.urdf"));
        EXPECT_EQ(twice.elementCounts, exported[robot.package].elementCounts);
        EXPECT_EQ(missingEntries(exported[robot.package], twice), std::vector<std::string>());
    }

    // A built workspace entered under Catkin Workspaces: found through its
    // own setup script, the package path of the terminal left aside.
    qunsetenv("ROS_PACKAGE_PATH");
    RosEnvironment sourced = environment;
    sourced.catkinPaths = {workspace()};
    ASSERT_EQ(sourced.setupDirectories().size(), 1u);
    EXPECT_EQ(sourced.setupDirectories().back(), workspace() + QStringLiteral("/devel"));
    RosProcess runner(sourced.setupDirectories());
    EXPECT_EQ(runner.findPackage("boxes_cell"), (workspace() + QStringLiteral("/src/boxes_cell")).toStdString())
        << runner.failure().toStdString();
    const auto boxes = load("boxes_cell", "urdf/model.urdf", "srdf/model.srdf", sourced);
    EXPECT_TRUE(boxes->world()->robot().linkByName("base"));
}

// Started from the desktop, the editor has no shell that set ROS_PACKAGE_PATH:
// a folder of packages under Catkin Workspaces is what the real rospack
// searches then, for lookups and for the import dialog's list.
TEST_F(RosRealToolsTest, aFolderOfPackagesInThePreferenceIsFoundWithoutAPreparedShell)
{
    rw::test::qtApplication();
    qunsetenv("ROS_PACKAGE_PATH");
    RosEnvironment environment = rosEnvironment(preferences);
    RosProcess unset(environment.setupDirectories(), environment.packageFolders());
    EXPECT_EQ(unset.findPackage("example-robot-data"), std::nullopt);

    environment.catkinPaths = {QString::fromStdString(rm::test::testDataDir())};
    RosProcess runner(environment.setupDirectories(), environment.packageFolders());
    EXPECT_EQ(runner.findPackage("example-robot-data"), dataPackage().toStdString()) << runner.failure().toStdString();
    const auto project = load("example-robot-data", robots().at(0).urdf, robots().at(0).srdf, environment);
    EXPECT_GT(project->world()->robot().joints.size(), 9u);

    RosPackageDialog dialog(environment);
    QListWidget* list = dialog.findChild<QListWidget*>(QStringLiteral("packages"));
    ASSERT_TRUE(rw::test::waitUntil([&] { return list->isEnabled(); }, 60000));
    QStringList rows;
    for (int i = 0; i < list->count(); ++i)
        rows.append(list->item(i)->text());
    EXPECT_TRUE(rows.contains(QStringLiteral("example-robot-data"))) << rows.join('\n').toStdString();
}

// What the cell model does not represent survives a save as a cell too: the
// UR5 saved as a cell directory, opened again and exported is the UR5.
TEST_F(RosRealToolsTest, aCellSaveKeepsTheDescriptionForTheNextExport)
{
    const RosEnvironment environment = rosEnvironment(preferences);
    const Robot& ur5 = robots().at(1);
    auto imported = load("example-robot-data", ur5.urdf, ur5.srdf, environment);
    const std::string cell = (root.path() + QStringLiteral("/ur5 cell")).toStdString();
    urdf::ModelSerialiser directory(cell);
    directory.save(*imported);
    urdf::ModelSerialiser reopened(cell);
    auto project = urdf::loadProject(reopened);
    save(*project, "ur5_from_cell", environment);

    const QString urdf = workspace() + QStringLiteral("/src/ur5_from_cell/urdf/model.urdf");
    const testing::ToolRun check = testing::runInstalledTool(QStringLiteral("check_urdf"), {urdf});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    const Flattened before = flatten(dataPackage() + QLatin1Char('/') + QString::fromStdString(ur5.urdf));
    const Flattened after = flatten(urdf);
    EXPECT_EQ(after.elementCounts, before.elementCounts);
    EXPECT_EQ(missingEntries(before, after), std::vector<std::string>());
}

// The names "rospack list" gives, which the import dialog lists.
QStringList listedPackages()
{
    const testing::ToolRun list = testing::runInstalledTool(QStringLiteral("rospack"), {QStringLiteral("list")});
    EXPECT_EQ(list.exitCode, 0) << list.output.toStdString();
    QStringList names;
    for (const QString& line : list.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        names << line.section(QLatin1Char(' '), 0, 0);
    return names;
}

// The package of two xacro robots with a model.urdf of its own, through the
// real rospack and check_urdf and a stand-in xacro that expands it for real
// (looking packages up with the real rospack): imports write nothing into it,
// a Write into Package writes exactly the files its question names, and an
// export is a package that catkin_lint accepts and rospack lists at once,
// although it had listed the workspace a moment before.
TEST_F(RosRealToolsTest, xacroRobotsImportAndSaveAsTheyAreAndTheirExportIsListedAtOnce)
{
    rw::test::qtApplication();
    const QString bin = root.path() + QStringLiteral("/bin");
    testing::installXacroStandIn(bin);
    struct PathFirst
    {
        QByteArray previous = qgetenv("PATH");
        ~PathFirst() { qputenv("PATH", previous); }
    } path;
    qputenv("PATH", (bin + QLatin1Char(':')).toUtf8() + path.previous);
    const testing::XacroFixture fixture;
    const QString folder = workspace() + QStringLiteral("/src/") + QString::fromStdString(fixture.package);
    testing::writeXacroFixture(folder);
    RosEnvironment environment = rosEnvironment(preferences);
    environment.expansionFolder = root.path() + QStringLiteral("/cache/xacro");
    const auto serialiser = [&](const std::string& urdf, const std::string& srdf) {
        RosPackageOptions options(fixture.package, urdf);
        if (!srdf.empty())
            options.srdfFile = srdf;
        options.angleUnit = 1;
        options.scaleMeshes = true;
        return std::make_shared<RosPackageSerialiser>(options, environment);
    };

    const std::map<QString, QByteArray> original = testing::filesWithBytes(folder);
    const auto quadrotor = serialiser(fixture.quadrotor, fixture.quadrotorSrdf);
    const auto rover = serialiser(fixture.rover, "");
    Document document(urdf::loadProject(*quadrotor));
    const std::unique_ptr<urdf::Project> driving = urdf::loadProject(*rover);
    EXPECT_EQ(testing::filesWithBytes(folder), original);
    EXPECT_NE(quadrotor->expandedDescription(), rover->expandedDescription());

    urdf::Joint* rotor = urdf::findJointByName(document.project()->world(), "back_left_rotor_joint");
    ASSERT_NE(rotor, nullptr);
    Eigen::Isometry3d origin = rotor->origin();
    origin.translation().z() += 10;
    document.setJointOrigin(rotor, origin);
    const urdf::ImportedSavePlan plan = quadrotor->planImportedSave(*document.project());
    EXPECT_EQ(plan.refusal, "");
    std::vector<std::string> named;
    for (const urdf::ImportedFileWrite& file : plan.files)
        named.push_back(QDir(folder).relativeFilePath(QString::fromStdString(file.path)).toStdString());
    EXPECT_EQ(named, std::vector<std::string>{"robots/quadrotor_base.urdf"});
    quadrotor->save(*document.project());
    std::map<QString, QByteArray> saved = testing::filesWithBytes(folder);
    const QString plain = QStringLiteral("robots/quadrotor_base.urdf");
    ASSERT_TRUE(saved.count(plain));
    saved.erase(plain);
    EXPECT_EQ(saved, original);
    const testing::ToolRun check = testing::runInstalledTool(QStringLiteral("check_urdf"), {folder + '/' + plain});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();

    EXPECT_TRUE(listedPackages().contains(QString::fromStdString(fixture.package)));
    save(*document.project(), "quadrotor_cell", environment);
    const QString exported = workspace() + QStringLiteral("/src/quadrotor_cell");
    EXPECT_TRUE(listedPackages().contains(QStringLiteral("quadrotor_cell")));
    const testing::ToolRun lint = testing::runInstalledTool(QStringLiteral("catkin_lint"), {exported});
    EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
    EXPECT_FALSE(lint.output.contains(QStringLiteral(": error:"))) << lint.output.toStdString();
    const testing::ToolRun exportedCheck =
        testing::runInstalledTool(QStringLiteral("check_urdf"), {exported + QStringLiteral("/urdf/model.urdf")});
    EXPECT_EQ(exportedCheck.exitCode, 0) << exportedCheck.output.toStdString();
}

} // namespace
} // namespace editor
