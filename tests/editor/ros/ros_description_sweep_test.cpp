// Every description of the test data's example-robot-data package, packages
// of the shapes public robots use that the test data lacks (see
// description_fixtures.h), the hand-written packages other tests import, and
// every description of a package described with xacro (expanded by the
// stand-in xacro on PATH), imported and exported as a package, and saved as a
// cell, opened and exported again: nothing of the URDF and the SRDF is lost,
// rewritten or added on the way, every number returns as the same double, the
// packages pass the real check_urdf and catkin_lint, once installed with
// catkin_make every mesh reference resolves through rospack, and no file of
// the imported package changes.

#include "ros/ros_package_serialiser.h"
#include "ros/ros_process.h"

#include "../../rm/io/description_test_support.h"
#include "editor/support/description_fixtures.h"
#include "editor/support/hand_written_packages.h"
#include "editor/support/installed_tools.h"
#include "editor/support/isolated_settings.h"
#include "editor/support/memory_credential_store.h"
#include "editor/support/number_lists.h"
#include "editor/support/test_files.h"
#include "editor/support/xacro_fixture.h"
#include "editor/support/xacro_standin.h"

#include "cell/project.h"
#include "cell/world.h"
#include "persistence/model_serialiser.h"
#include "preferences/preferences.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <clocale>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace editor {
namespace {

// A description as entries: each element and each attribute at a path of
// element names, where an element is told from its siblings by its name (or
// link, or the pair of links of a disabled pair), else by its place among
// siblings of its kind.
struct SweepDocument
{
    struct Entry
    {
        std::string path;
        std::string attribute; // empty for the element itself
        std::string value;
    };
    std::vector<Entry> entries;
    std::map<std::string, int> counts; // by element, and by element@attribute
};

std::string sweepIdentity(const QXmlStreamAttributes& attributes, const std::string& tag)
{
    if (tag == "disable_collisions") {
        std::string a = attributes.value(QLatin1String("link1")).toString().toStdString();
        std::string b = attributes.value(QLatin1String("link2")).toString().toStdString();
        if (b < a)
            std::swap(a, b);
        return "[" + a + "|" + b + "]";
    }
    if (tag == "chain")
        return "[" + attributes.value(QLatin1String("base_link")).toString().toStdString() + "|"
               + attributes.value(QLatin1String("tip_link")).toString().toStdString() + "]";
    for (const char* key : {"name", "link"}) {
        if (attributes.hasAttribute(QLatin1String(key)))
            return "[" + attributes.value(QLatin1String(key)).toString().toStdString() + "]";
    }
    return {};
}

SweepDocument sweepRead(const QString& file)
{
    SweepDocument document;
    QFile input(file);
    EXPECT_TRUE(input.open(QIODevice::ReadOnly)) << file.toStdString();
    QXmlStreamReader reader(&input);
    std::vector<std::string> path;
    std::vector<std::map<std::string, int>> places{{}};
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const std::string tag = reader.name().toString().toStdString();
            ++document.counts[tag];
            std::string id = sweepIdentity(reader.attributes(), tag);
            if (id.empty())
                id = "#" + std::to_string(places.back()[tag]++);
            path.push_back(tag + id);
            places.emplace_back();
            std::string here;
            for (const std::string& part : path)
                here += "/" + part;
            document.entries.push_back({here, {}, {}});
            for (const QXmlStreamAttribute& attribute : reader.attributes()) {
                const std::string name = attribute.qualifiedName().toString().toStdString();
                ++document.counts[tag + "@" + name];
                document.entries.push_back({here, name, attribute.value().toString().toStdString()});
            }
        } else if (reader.isEndElement()) {
            path.pop_back();
            places.pop_back();
        }
    }
    EXPECT_FALSE(reader.hasError()) << file.toStdString() << ": " << reader.errorString().toStdString();
    return document;
}

// What of the source the written document lacks or gives another value;
// only mesh file references may differ.
std::vector<std::string> sweepDifferences(const SweepDocument& source, const SweepDocument& written)
{
    std::multimap<std::pair<std::string, std::string>, std::string> available;
    for (const SweepDocument::Entry& entry : written.entries)
        available.emplace(std::make_pair(entry.path, entry.attribute), entry.value);
    std::vector<std::string> differences;
    for (const SweepDocument::Entry& entry : source.entries) {
        const bool meshReference = entry.attribute == "filename" && entry.path.find("/mesh#") != std::string::npos;
        auto [first, last] = available.equal_range({entry.path, entry.attribute});
        auto match = first;
        while (match != last && !meshReference && !testing::sameNumbers(match->second, entry.value))
            ++match;
        if (match == last)
            differences.push_back(entry.path + (entry.attribute.empty() ? "" : "@" + entry.attribute) + "="
                                  + entry.value);
        else
            available.erase(match);
    }
    return differences;
}

void expectSameDescription(const QString& source, const QString& written)
{
    SCOPED_TRACE(written.toStdString());
    const SweepDocument before = sweepRead(source);
    const SweepDocument after = sweepRead(written);
    std::vector<std::string> counts;
    for (const auto& [key, count] : before.counts) {
        const auto other = after.counts.find(key);
        const int written = other == after.counts.end() ? 0 : other->second;
        if (written != count)
            counts.push_back(key + ": " + std::to_string(count) + " -> " + std::to_string(written));
    }
    for (const auto& [key, count] : after.counts) {
        if (!before.counts.count(key))
            counts.push_back(key + ": 0 -> " + std::to_string(count));
    }
    EXPECT_EQ(counts, std::vector<std::string>());
    EXPECT_EQ(sweepDifferences(before, after), std::vector<std::string>());
}

QString sweepDataPackage()
{
    return QString::fromStdString(rm::test::testDataDir() + "/example-robot-data");
}

struct SweepDescription
{
    std::string name; // the test's name: the URDF's stem, or the package's kind
    std::string urdf; // relative to the package
    std::string srdf; // empty when none belongs to it
    // Empty for example-robot-data, else the package that writePackage writes
    // into a folder of its own.
    std::string package = {};
    std::function<void(const QString& folder)> writePackage = {};
};

std::ostream& operator<<(std::ostream& stream, const SweepDescription& description)
{
    return stream << description.urdf;
}

// A catkin package holding the files, by their paths relative to it.
std::function<void(const QString&)> sweepPackage(const std::string& name,
                                                 std::vector<std::pair<std::string, QByteArray>> files)
{
    return [name, files](const QString& folder) {
        testing::writeCatkinPackageFiles(folder, name);
        for (const auto& [path, bytes] : files)
            testing::writeFile(folder + QLatin1Char('/') + QString::fromStdString(path), bytes);
    };
}

// Every URDF of the package, with the SRDF of its robot folder named like it
// (or like the part of its name before an '_'); then the fixtures, the
// hand-written packages and the xacro package's descriptions.
std::vector<SweepDescription> sweepDescriptions()
{
    std::vector<SweepDescription> list;
    const QDir package(sweepDataPackage());
    QDirIterator it(package.path(), {QStringLiteral("*.urdf")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo urdf(it.next());
        SweepDescription description;
        description.name = urdf.completeBaseName().toStdString();
        description.urdf = package.relativeFilePath(urdf.filePath()).toStdString();
        const QDir robot(urdf.absolutePath() + QStringLiteral("/../srdf"));
        for (const QFileInfo& srdf : robot.entryInfoList({QStringLiteral("*.srdf")}, QDir::Files, QDir::Name)) {
            const QString stem = srdf.completeBaseName();
            if (stem == urdf.completeBaseName() || urdf.completeBaseName().startsWith(stem + QLatin1Char('_')))
                description.srdf = package.relativeFilePath(srdf.absoluteFilePath()).toStdString();
        }
        list.push_back(description);
    }
    std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.urdf < b.urdf; });
    for (const testing::DescriptionFixture& fixture : testing::descriptionFixtures()) {
        const std::string urdf = "urdf/" + fixture.name + ".urdf";
        const std::string srdf = "srdf/" + fixture.name + ".srdf";
        list.push_back({fixture.name, urdf, srdf, fixture.name,
                        sweepPackage(fixture.name, {{urdf, QByteArray::fromStdString(fixture.urdf)},
                                                    {srdf, QByteArray::fromStdString(fixture.srdf)}})});
    }
    for (const testing::HandWritten form : {testing::HandWritten{false}, testing::HandWritten{true}}) {
        list.push_back({form.tabs ? "tabs_and_crlf" : "hand_written", "urdf/arm.urdf", "srdf/arm.srdf", "fixture_arm",
                        sweepPackage("fixture_arm", {{"urdf/arm.urdf", testing::handWrittenUrdf(form)},
                                                     {"srdf/arm.srdf", testing::handWrittenSrdf(form)}})});
    }
    list.push_back({"spelled", "urdf/arm.urdf", "srdf/arm.srdf", "fixture_spelled",
                    sweepPackage("fixture_spelled", {{"urdf/arm.urdf", testing::spelledUrdf()},
                                                     {"srdf/arm.srdf", testing::spelledSrdf()}})});
    list.push_back({"edit_arm", "urdf/arm.urdf", "srdf/arm.srdf", "edit_arm",
                    sweepPackage("edit_arm", {{"urdf/arm.urdf", testing::editArmUrdf()},
                                              {"srdf/arm.srdf", testing::editArmSrdf()}})});
    const QByteArray part = QByteArray::fromStdString(rm::test::tetrahedronStl(1.0));
    list.push_back({"meshed_robot", "urdf/robot.urdf", "srdf/robot.srdf", "robot_a",
                    sweepPackage("robot_a", {{"urdf/robot.urdf", testing::meshedRobotUrdf("robot_a")},
                                             {"srdf/robot.srdf", testing::meshedRobotSrdf()},
                                             {"meshes/part.stl", part},
                                             {"urdf/meshes/part.stl", part}})});
    const testing::XacroFixture xacro;
    const auto writeXacro = [xacro](const QString& folder) { testing::writeXacroFixture(folder, xacro); };
    for (const auto& [name, urdf, srdf] :
         std::vector<std::array<std::string, 3>>{{"xacro_quadrotor", xacro.quadrotor, xacro.quadrotorSrdf},
                                                 {"xacro_quadrotor_without_srdf", xacro.quadrotor, ""},
                                                 {"xacro_rover", xacro.rover, ""},
                                                 {"xacro_package_plain_arm", xacro.plainArm, ""},
                                                 {"xacro_package_own_urdf", xacro.ownUrdf, ""}})
        list.push_back({name, urdf, srdf, xacro.package, writeXacro});
    return list;
}

class RosDescriptionSweepTest : public ::testing::TestWithParam<SweepDescription>
{
protected:
    RosDescriptionSweepTest()
    {
        EXPECT_TRUE(root.isValid());
        QDir().mkpath(workspace() + QStringLiteral("/src"));
        previousPackagePath = qgetenv("ROS_PACKAGE_PATH");
        previousRosHome = qgetenv("ROS_HOME");
        // The package is found through the Catkin Workspaces preference alone, as from a desktop start.
        qunsetenv("ROS_PACKAGE_PATH");
        qputenv("ROS_HOME", (root.path() + QStringLiteral("/ros_home")).toUtf8());
        environment = rosEnvironment(preferences);
        environment.catkinPaths = {QString::fromStdString(rm::test::testDataDir()), fixtures(), workspace()};
        // xacro's expansions go to a folder of the test's own, not the user's cache.
        environment.expansionFolder = root.path() + QStringLiteral("/cache/xacro");
        // Debian ships no xacro: the stand-in answers as xacro does, first on PATH.
        testing::installXacroStandIn(root.path() + QStringLiteral("/bin"));
        previousPath = qgetenv("PATH");
        qputenv("PATH", (root.path() + QStringLiteral("/bin:")).toUtf8() + previousPath);
        if (GetParam().writePackage)
            GetParam().writePackage(sourcePackage());
    }
    ~RosDescriptionSweepTest() override
    {
        restore("ROS_PACKAGE_PATH", previousPackagePath);
        restore("ROS_HOME", previousRosHome);
        restore("PATH", previousPath);
    }
    static void restore(const char* name, const QByteArray& value)
    {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }

    QString workspace() const { return root.path() + QStringLiteral("/ws"); }
    // Where the fixtures' packages lie, apart from the workspace the exports are built in.
    QString fixtures() const { return root.path() + QStringLiteral("/fixtures"); }
    std::string sourcePackageName() const
    {
        return GetParam().package.empty() ? std::string("example-robot-data") : GetParam().package;
    }
    QString sourcePackage() const
    {
        return GetParam().package.empty() ? sweepDataPackage()
                                          : fixtures() + QLatin1Char('/') + QString::fromStdString(GetParam().package);
    }
    QString package(const std::string& name) const
    {
        return workspace() + QStringLiteral("/src/") + QString::fromStdString(name);
    }

    // The description's package as the import dialog gives it.
    RosPackageOptions sourceOptions() const
    {
        RosPackageOptions source(sourcePackageName(), GetParam().urdf);
        if (!GetParam().srdf.empty())
            source.srdfFile = GetParam().srdf;
        source.scaleMeshes = true;
        source.angleUnit = 1;
        return source;
    }

    void exportAs(urdf::Project& project, const std::string& name)
    {
        RosPackageOptions options(name, "urdf/model.urdf", "srdf/model.srdf");
        options.angleUnit = 1;
        options.workspace = workspace().toStdString();
        RosPackageSerialiser(options, environment).save(project);
    }

    // The tools' environment of the installed packages: the install space, the
    // test data and the written packages, never the workspace's sources.
    QProcessEnvironment installed() const
    {
        QProcessEnvironment tools = QProcessEnvironment::systemEnvironment();
        tools.insert(QStringLiteral("ROS_PACKAGE_PATH"), workspace() + QStringLiteral("/install/share:")
                                                             + QString::fromStdString(rm::test::testDataDir())
                                                             + QLatin1Char(':') + fixtures());
        tools.insert(QStringLiteral("ROS_HOME"), root.path() + QStringLiteral("/ros_home"));
        return tools;
    }

    // Each mesh reference of the installed package's URDF names a file that rospack's folder holds.
    void expectInstalledMeshesResolve(const std::string& name, bool withMeshes)
    {
        SCOPED_TRACE(name);
        const testing::ToolRun found = testing::runInstalledTool(
            QStringLiteral("rospack"), {QStringLiteral("find"), QString::fromStdString(name)}, installed());
        ASSERT_EQ(found.exitCode, 0) << found.output.toStdString();
        const QString folder = found.output.trimmed();
        EXPECT_EQ(folder, workspace() + QStringLiteral("/install/share/") + QString::fromStdString(name));
        std::map<QString, QString> packages;
        int references = 0;
        for (const SweepDocument::Entry& entry : sweepRead(folder + QStringLiteral("/urdf/model.urdf")).entries) {
            if (entry.attribute != "filename" || entry.path.find("/mesh#") == std::string::npos)
                continue;
            ++references;
            const QString reference = QString::fromStdString(entry.value);
            ASSERT_TRUE(reference.startsWith(QStringLiteral("package://"))) << entry.value;
            const QString rest = reference.mid(10);
            const QString owner = rest.section(QLatin1Char('/'), 0, 0);
            if (!packages.count(owner)) {
                const testing::ToolRun lookup =
                    testing::runInstalledTool(QStringLiteral("rospack"), {QStringLiteral("find"), owner}, installed());
                EXPECT_EQ(lookup.exitCode, 0) << lookup.output.toStdString();
                packages[owner] = lookup.output.trimmed();
            }
            EXPECT_TRUE(QFileInfo(packages[owner] + QLatin1Char('/') + rest.section(QLatin1Char('/'), 1)).isFile())
                << entry.value;
        }
        EXPECT_EQ(references > 0, withMeshes);
        // A package whose files the description names is one the installed package runs with.
        QFile manifest(folder + QStringLiteral("/package.xml"));
        ASSERT_TRUE(manifest.open(QIODevice::ReadOnly));
        const QByteArray text = manifest.readAll();
        for (const auto& [owner, location] : packages) {
            if (owner != QString::fromStdString(name)) {
                EXPECT_TRUE(text.contains(("<run_depend>" + owner + "</run_depend>").toUtf8())) << owner.toStdString();
            }
        }
    }

    QTemporaryDir root;
    testing::IsolatedSettings settings;
    QMap<QString, QString> secrets;
    Preferences preferences{std::make_unique<testing::MemoryCredentialStore>(&secrets)};
    RosEnvironment environment;
    QByteArray previousPackagePath;
    QByteArray previousRosHome;
    QByteArray previousPath;
};

TEST_P(RosDescriptionSweepTest, importExportAndACellRoundTripKeepTheDescription)
{
    const SweepDescription& description = GetParam();
    const RosPackageOptions source = sourceOptions();
    const std::map<QString, QByteArray> packageFiles = testing::filesWithBytes(sourcePackage());
    std::unique_ptr<urdf::Project> imported;
    // What the import read: the file itself, or xacro's expansion of it.
    QString sourceUrdf = sourcePackage() + QLatin1Char('/') + QString::fromStdString(description.urdf);
    {
        // Numbers are read and written alike under a comma-decimal locale.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        RosPackageSerialiser serialiser(source, environment);
        imported = urdf::loadProject(serialiser);
        EXPECT_EQ(serialiser.skippedSrdfWarning(), "");
        std::setlocale(LC_ALL, previous.c_str());
        // A xacro source is read from xacro's expansion, in the editor's folder.
        EXPECT_EQ(serialiser.expandedDescription().empty(),
                  !QString::fromStdString(description.urdf).endsWith(".xacro"));
        if (!serialiser.expandedDescription().empty()) {
            sourceUrdf = QString::fromStdString(serialiser.expandedDescription());
            EXPECT_TRUE(sourceUrdf.startsWith(environment.expansionFolder + QLatin1Char('/')))
                << sourceUrdf.toStdString();
        }
    }
    ASSERT_TRUE(imported);

    const std::string direct = "sweep_direct";
    exportAs(*imported, direct);

    // As a cell: saved, opened again and exported.
    const std::string cell = (root.path() + QStringLiteral("/cell")).toStdString();
    {
        urdf::ModelSerialiser saver(cell);
        saver.setSigningKeySource([] { return std::nullopt; });
        saver.save(*imported);
    }
    urdf::ModelSerialiser opener(cell);
    const std::unique_ptr<urdf::Project> reopened = urdf::loadProject(opener);
    const std::string throughCell = "sweep_cell";
    exportAs(*reopened, throughCell);

    // The cell's file holds millimetres throughout, what it keeps of the description as well.
    const SweepDocument original = sweepRead(sourceUrdf);
    const SweepDocument stored = sweepRead(QString::fromStdString(cell + "/model.urdf"));
    std::map<std::pair<std::string, std::string>, std::string> storedValues;
    for (const SweepDocument::Entry& entry : stored.entries)
        storedValues[{entry.path, entry.attribute}] = entry.value;
    int converted = 0;
    for (const SweepDocument::Entry& entry : original.entries) {
        const bool position = entry.path.find("/inertial#0/origin#0") != std::string::npos && entry.attribute == "xyz";
        const bool inertia = entry.path.find("/inertial#0/inertia#0") != std::string::npos && entry.attribute[0] == 'i';
        if (!position && !inertia)
            continue;
        QStringList millimetres;
        for (const QString& number : QString::fromStdString(entry.value).split(QLatin1Char(' '), Qt::SkipEmptyParts))
            millimetres.append(QString::number(number.toDouble() * (position ? 1e3 : 1e6), 'g', 17));
        const auto found = storedValues.find({entry.path, entry.attribute});
        ASSERT_NE(found, storedValues.end()) << entry.path;
        EXPECT_TRUE(testing::sameNumbers(found->second, millimetres.join(QLatin1Char(' ')).toStdString(), 1e-9))
            << entry.path << "@" << entry.attribute << ": " << found->second << " for " << entry.value;
        ++converted;
    }
    // The written packages hold no inertia.
    EXPECT_EQ(converted > 0, description.package.empty());

    for (const std::string& name : {direct, throughCell}) {
        SCOPED_TRACE(name);
        expectSameDescription(sourceUrdf, package(name) + QStringLiteral("/urdf/model.urdf"));
        if (!description.srdf.empty())
            expectSameDescription(sourcePackage() + QLatin1Char('/') + QString::fromStdString(description.srdf),
                                  package(name) + QStringLiteral("/srdf/model.srdf"));
        const testing::ToolRun check = testing::runInstalledTool(QStringLiteral("check_urdf"),
                                                                 {package(name) + QStringLiteral("/urdf/model.urdf")});
        EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
        const testing::ToolRun lint = testing::runInstalledTool(QStringLiteral("catkin_lint"), {package(name)});
        EXPECT_EQ(lint.exitCode, 0) << lint.output.toStdString();
        EXPECT_FALSE(lint.output.contains(QStringLiteral(": error:"))) << lint.output.toStdString();
    }

    const testing::ToolRun build = testing::runInstalledTool(
        QStringLiteral("catkin_make"), {QStringLiteral("install"), QStringLiteral("-C"), workspace(),
                                        QStringLiteral("-DPYTHON_EXECUTABLE=/usr/bin/python3")});
    ASSERT_EQ(build.exitCode, 0) << build.output.toStdString();
    const bool withMeshes = sweepRead(sourceUrdf).counts.count("mesh") != 0;
    expectInstalledMeshesResolve(direct, withMeshes);
    expectInstalledMeshesResolve(throughCell, withMeshes);
    EXPECT_EQ(testing::changedFiles(packageFiles, testing::filesWithBytes(sourcePackage())),
              std::vector<std::string>());
}

// Where two texts part: the first line that differs in each, with its number; empty when they are equal.
std::string firstDifference(const QByteArray& before, const QByteArray& after)
{
    const QList<QByteArray> left = before.split('\n');
    const QList<QByteArray> right = after.split('\n');
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QByteArray was = left.value(i, "(end)");
        const QByteArray now = right.value(i, "(end)");
        if (was != now)
            return "line " + std::to_string(i + 1) + ":\n-" + was.toStdString() + "\n+" + now.toStdString();
    }
    return {};
}

// The cell the import's first save makes is the cell: opened and saved again,
// and again, it gives the very bytes of all three files, and the package it
// came from keeps its own.
TEST_P(RosDescriptionSweepTest, everyLaterSaveOfTheImportedCellWritesWhatTheFirstWrote)
{
    const std::map<QString, QByteArray> packageFiles = testing::filesWithBytes(sourcePackage());
    const auto expectPackageAsItWas = [&] {
        EXPECT_EQ(testing::changedFiles(packageFiles, testing::filesWithBytes(sourcePackage())),
                  std::vector<std::string>());
    };
    RosPackageSerialiser importer(sourceOptions(), environment);
    const std::unique_ptr<urdf::Project> imported = urdf::loadProject(importer);
    ASSERT_TRUE(imported);
    expectPackageAsItWas();

    const QString cell = root.path() + QStringLiteral("/cell");
    const auto save = [&](urdf::Project& project) {
        urdf::ModelSerialiser saver(cell.toStdString());
        saver.setSigningKeySource([] { return std::nullopt; });
        saver.save(project);
        std::map<std::string, QByteArray> files;
        for (const char* name : {"model.urdf", "model.srdf", "model.json"}) {
            QFile file(cell + QLatin1Char('/') + QLatin1String(name));
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
            files[name] = file.readAll();
        }
        return files;
    };
    const std::map<std::string, QByteArray> first = save(*imported);
    expectPackageAsItWas();
    for (int round = 2; round <= 3; ++round) {
        SCOPED_TRACE("save " + std::to_string(round));
        // The last round reads and writes under a comma-decimal locale: the numbers stay the same text.
        std::optional<rm::test::CommaDecimalLocale> comma;
        if (round == 3) {
            comma.emplace();
            ASSERT_TRUE(comma->ok());
        }
        urdf::ModelSerialiser opener(cell.toStdString());
        const std::unique_ptr<urdf::Project> reopened = urdf::loadProject(opener);
        ASSERT_TRUE(reopened);
        const std::map<std::string, QByteArray> again = save(*reopened);
        for (const auto& [name, bytes] : first) {
            EXPECT_EQ(firstDifference(bytes, again.at(name)), "") << name;
        }
        expectPackageAsItWas();
    }
}

// A robot element without links is no robot: ROS's own reader refuses it, and
// the import says so rather than making a cell whose package it would refuse.
TEST(RosDescriptionSweep, aDescriptionWithoutLinksIsRefusedLikeRosToolsRefuseIt)
{
    QTemporaryDir root;
    const QString folder = root.path() + QStringLiteral("/empty_robot");
    QDir().mkpath(folder + QStringLiteral("/urdf"));
    QFile file(folder + QStringLiteral("/urdf/empty.urdf"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<robot></robot>\n");
    file.close();
    const testing::ToolRun check = testing::runInstalledTool(QStringLiteral("check_urdf"), {file.fileName()});
    EXPECT_NE(check.exitCode, 0) << check.output.toStdString();

    testing::IsolatedSettings settings;
    QMap<QString, QString> secrets;
    Preferences preferences{std::make_unique<testing::MemoryCredentialStore>(&secrets)};
    RosEnvironment environment = rosEnvironment(preferences);
    RosPackageSerialiser serialiser(RosPackageOptions("empty_robot", "urdf/empty.urdf"), environment);
    serialiser.setPackageFinderFactory(
        [folder] { return [folder](const std::string&) { return std::optional<std::string>(folder.toStdString()); }; });
    try {
        urdf::loadProject(serialiser);
        ADD_FAILURE() << "an empty robot was imported";
    } catch (const urdf::ProjectLoadError& error) {
        EXPECT_EQ(std::string(error.what()), file.fileName().toStdString() + " holds no robot: it declares no <link>");
    }
}

INSTANTIATE_TEST_SUITE_P(ExampleRobotData, RosDescriptionSweepTest, ::testing::ValuesIn(sweepDescriptions()),
                         [](const ::testing::TestParamInfo<SweepDescription>& info) { return info.param.name; });

} // namespace
} // namespace editor
