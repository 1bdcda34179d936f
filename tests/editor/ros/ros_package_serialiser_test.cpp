/*
 * Runs RosPackageSerialiser against a fake ROS installation on disk and checks both directions:
 * loading a package's URDF, xacro and SRDF into a project, and saving a project into a new or
 * existing package. A base fixture writes the package robot_a and builds serialisers on the fake
 * environment; a derived fixture adds helpers that read a cell, save it and turn a failure into
 * its text. Tests then look at the loaded model, the bytes of the written files, the recorded tool
 * calls or the error message. Several export, register the result with the fake installation and
 * import it again, since the lookup must know a package before it can be loaded. Lengths are
 * millimetres in the model and, with the default unit, metres in the package.
 */
#include "ros/ros_package_serialiser.h"

#include "editor/ros/fake_ros_installation.h"
#include "editor/support/hand_written_packages.h"
#include "editor/support/test_files.h"

#include "../../rm/io/description_test_support.h"

#include "cell/project.h"
#include "cell/preset.h"
#include "ids/system_uuid.h"
#include "persistence/model_serialiser.h"
#include "persistence/urdf_writer.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/model/body.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/joint.h"
#include "rm/model/link.h"
#include "rm/model/world.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <filesystem>

namespace editor {
namespace {

namespace fs = std::filesystem;
using RosSerialiserCalls = std::vector<std::vector<std::string>>;

// Whether the cell holds a group of that name.
bool rosSerialiserHasGroup(const urdf::Project& project, const std::string& name)
{
    // Type and name must both match, so a link or joint that shares the group's name does not
    // count.
    for (const urdf::Element* element : urdf::descendantElements(project.world()))
        if (dynamic_cast<const urdf::Group*>(element) && element->name() == name)
            return true;
    return false;
}

// The value of a joint in a group state of the cell; NaN when it holds none.
double rosSerialiserStateValue(const urdf::Project& project, const std::string& state, const std::string& joint)
{
    // The search goes on when a state of that name lacks the joint. The final NaN compares unequal
    // to everything, itself included, so an expected value never matches a missing joint by
    // accident.
    for (const urdf::Element* element : urdf::descendantElements(project.world())) {
        const auto* groupState = dynamic_cast<const urdf::GroupState*>(element);
        if (!groupState || element->name() != state)
            continue;
        for (const auto& [member, value] : groupState->values())
            if (member->name() == joint)
                return value;
    }
    return std::nan("");
}

// The text of one joint element of a written URDF.
std::string rosSerialiserJointText(const QByteArray& document, const std::string& joint)
{
    // Cuts from the joint's opening tag up to, but not including, its closing tag. The quote after
    // the name is part of the search text, so "m1" does not find "m10". A joint that is absent
    // gives an empty string, in which a later search for an attribute finds nothing.
    const std::string text = document.toStdString();
    const std::size_t start = text.find("<joint name=\"" + joint + "\"");
    if (start == std::string::npos)
        return {};
    return text.substr(start, text.find("</joint>", start) - start);
}

// A file that cannot be opened reads as empty. A check that some text is absent would then pass
// for a missing file, so it needs a check beside it that the file exists or holds something.
QByteArray rosSerialiserRead(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A package "robot_a" in the workspace's src: a box of 0.1, an STL and a
// COLLADA-named STL mesh, one revolute joint with limits of 90 and velocity 45.
class RosPackageSerialiserTest : public ::testing::Test
{
protected:
    RosPackageSerialiserTest()
    {
        package = ros.workspace() + QStringLiteral("/src/robot a; && 'x'");
        // The folder is not named after the package and holds a space, a semicolon, ampersands and
        // quotes. A path that is split or interpreted on its way through the shell tools would
        // therefore not be found again.
        ros.addPackage(QStringLiteral("robot_a"), package);
        ros.addPackage(QStringLiteral("example-robot-data"),
                       QString::fromStdString(rm::test::testDataDir() + "/example-robot-data"));
        // The same tetrahedron, 1 unit across, lies under the package and beside the description,
        // because mesh names are resolved against either folder.
        const QByteArray stl = QByteArray::fromStdString(rm::test::tetrahedronStl(1.0));
        testing::FakeRosInstallation::writeFile(package + QStringLiteral("/meshes/part.stl"), stl);
        testing::FakeRosInstallation::writeFile(package + QStringLiteral("/urdf/meshes/part.stl"), stl);
        // The three descriptions differ in the robot name passed here, which lets a test tell from
        // the loaded or written text which of them was read.
        testing::FakeRosInstallation::writeFile(package + QStringLiteral("/urdf/robot.urdf"),
                                                testing::meshedRobotUrdf("urdf"));
        testing::FakeRosInstallation::writeFile(package + QStringLiteral("/urdf/robot.urdf.xacro"),
                                                testing::meshedRobotUrdf("xacro"));
        testing::FakeRosInstallation::writeFile(package + QStringLiteral("/urdf/robot.XACRO"),
                                                testing::meshedRobotUrdf("XACRO"));
    }

    // Each call makes a separate serialiser on the fake installation's environment, so nothing one
    // of them learned while loading reaches the next.
    RosPackageSerialiser serialiser(RosPackageOptions options) const
    {
        return RosPackageSerialiser(std::move(options), ros.environment());
    }

    // The serialiser ends with this call and the project outlives it. Tests that ask for skipped
    // SRDF entries or the expanded description afterwards must keep a serialiser of their own.
    std::unique_ptr<urdf::Project> load(RosPackageOptions options) const
    {
        RosPackageSerialiser s = serialiser(std::move(options));
        return urdf::loadProject(s);
    }

    // The reference points into the project, which must outlive it. Casting to a reference throws
    // when the shape is of another type, so a wrong import ends the test instead of giving a null
    // pointer.
    static const rm::Box& box(const urdf::Project& project)
    {
        return dynamic_cast<const rm::Box&>(*project.world()->robot().linkByName("base")->visuals.at(0).shape);
    }
    // The index counts the link's visuals in the order of the description; in the fixture's robot
    // the base has its box at 0 and a mesh at 1.
    static const rm::Mesh& mesh(const urdf::Project& project, const char* link, std::size_t index)
    {
        return dynamic_cast<const rm::Mesh&>(*project.world()->robot().linkByName(link)->visuals.at(index).shape);
    }

    // Google Test builds a new fixture for each test, so the installation and the packages
    // registered in the constructor are set up anew and tests cannot lean on one another.
    testing::FakeRosInstallation ros;
    // The folder of robot_a. Tests write extra descriptions here, and saves into robot_a change
    // the files in it.
    QString package;
};

TEST_F(RosPackageSerialiserTest, importScalesLengthsAndMeshesByTheChosenUnit)
{
    struct Case
    {
        int unit;
        bool scaleMeshes;
        double length; // of the 0.1 box side, in mm
        double meshSize;
    };
    // The box side of 0.1 becomes 0.1 * 1000 = 100 for unit 0, stays 0.1 for unit 1 and becomes
    // 0.1 * 25.4 = 2.54 for unit 2. The mesh is 1 across as stored and takes the same factor when
    // meshes are scaled: 1000, 1 or 25.4. Without scaling it stays 1 whatever the unit.
    for (const Case c : {Case{0, true, 100.0, 1000.0}, Case{0, false, 100.0, 1.0}, Case{1, true, 0.1, 1.0},
                         Case{1, false, 0.1, 1.0}, Case{2, true, 2.54, 25.4}}) {
        // Packs both settings into one number for the failure message: unit 2 with scaling reads
        // as 21, unit 0 without scaling as 0.
        SCOPED_TRACE(c.unit * 10 + c.scaleMeshes);
        RosPackageOptions options("robot_a", "urdf/robot.urdf");
        options.distanceUnit = c.unit;
        options.scaleMeshes = c.scaleMeshes;
        options.angleUnit = 1;
        const auto project = load(options);
        EXPECT_NEAR(box(*project).size.x(), c.length, 1e-9);
        EXPECT_NEAR(mesh(*project, "base", 1).boundingBox().sizes().x(), c.meshSize, 1e-6);
        // The project is named after the package, not after the robot element, whose name in this
        // file is "urdf".
        EXPECT_EQ(project->model()->properties.name, "robot_a");
    }
}

TEST_F(RosPackageSerialiserTest, importReadsRosConventionsAndTheAngleUnit)
{
    RosPackageOptions options("robot_a", "urdf/robot.urdf");
    options.angleUnit = 0; // degrees
    const auto project = load(options);
    const rm::Joint* joint = project->world()->robot().jointByName("j1");
    // The file's 90 and 45 are taken as degrees here, giving pi/2, about 1.571, for the limit and
    // pi/4, about 0.785, for the velocity.
    EXPECT_NEAR(joint->upperLimits[0], M_PI / 2, 1e-12);
    EXPECT_NEAR(joint->maxVelocity, M_PI / 4, 1e-12);
    // A default axis of x: the revolute joint turns about its frame's x axis.
    EXPECT_NEAR(joint->origin.translation().z(), 1000.0, 1e-9);

    // Saved back into the package, the limits are degrees again.
    RosPackageSerialiser back = serialiser(options);
    // The save converts with the unit the load used, so pi/2 goes back to 90. It overwrites
    // urdf/robot.urdf, the file that is loaded once more at the end of this test.
    back.save(*project);
    const QByteArray written = rosSerialiserRead(package + QStringLiteral("/urdf/robot.urdf"));
    EXPECT_TRUE(written.contains(R"(lower="-90" upper="90")")) << written.toStdString();
    EXPECT_TRUE(written.contains(R"(velocity="45")")) << written.toStdString();

    options.angleUnit = 1;
    // With angle unit 1 the number is taken as it stands: the 90 in the file becomes a limit of 90
    // radians, which shows that the conversion follows the option and not the file.
    EXPECT_NEAR(load(options)->world()->robot().jointByName("j1")->upperLimits[0], 90.0, 1e-12);
}

TEST_F(RosPackageSerialiserTest, packageReferencesResolveThroughTheLookupOrTheDescriptionFolder)
{
    const std::string folder = package.toStdString();
    // Stands in for the lookup and knows robot_a alone. An empty result means that the package was
    // not found, which sends the locator to the description's folder.
    const RosPackageFinder finder = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "robot_a")
            return folder;
        return std::nullopt;
    };
    const RosResourceLocator locator(folder + "/urdf/robot.urdf", finder);
    // A known package gives its folder followed by the rest of the URI. For the unknown robot_b
    // the package name is dropped and "meshes/base.stl" is joined to the folder of the
    // description, the same result as for the relative name after it. An absolute path is left
    // alone.
    EXPECT_EQ(locator("package://robot_a/meshes/base.stl"), folder + "/meshes/base.stl");
    EXPECT_EQ(locator("package://robot_b/meshes/base.stl"), folder + "/urdf/meshes/base.stl");
    EXPECT_EQ(locator("meshes/base.stl"), folder + "/urdf/meshes/base.stl");
    EXPECT_EQ(locator("/abs/base.stl"), "/abs/base.stl");
    // Hyphens are allowed inside a name. A semicolon, a leading hyphen, two dots or an empty name
    // yield no package name, nor does a reference without the package scheme, so such text never
    // counts as something to look up.
    EXPECT_EQ(RosResourceLocator::packageName("package://example-robot-data/x"), "example-robot-data");
    for (const char* bad : {"package://a;b/x", "package://-h/x", "package://../x", "package:///x", "meshes/x"})
        EXPECT_EQ(RosResourceLocator::packageName(bad), std::nullopt) << bad;
}

// A file URI names the file wherever the description lies; a package URI
// without a package name is an error that says so, not a path made up from
// the description's folder.
TEST_F(RosPackageSerialiserTest, fileReferencesResolveAndAMalformedPackageReferenceSaysSo)
{
    // Makes a robot of one link with one mesh. The escaping is needed because the package folder
    // holds ampersands, which would otherwise break the XML before the reference was ever
    // resolved.
    const auto description = [&](const QString& reference) {
        return R"(<robot name="refs"><link name="base"><visual><geometry><mesh filename=")"
               + reference.toHtmlEscaped().toUtf8() + R"("/></geometry></visual></link></robot>)";
    };
    testing::FakeRosInstallation::writeFile(
        package + QStringLiteral("/urdf/file.urdf"),
        description(QStringLiteral("file://") + package + QStringLiteral("/meshes/part.stl")));
    RosPackageOptions options("robot_a", "urdf/file.urdf");
    options.angleUnit = 1;
    const auto project = load(options);
    // The tetrahedron is 1 across unscaled and 1000 across when scaled from metres, so more than
    // 0.5 proves that its vertices were read under either setting.
    EXPECT_GT(mesh(*project, "base", 0).boundingBox().sizes().x(), 0.5);

    testing::FakeRosInstallation::writeFile(package + QStringLiteral("/urdf/malformed.urdf"),
                                            description(QStringLiteral("package:///meshes/part.stl")));
    // The text matters as well as the type, hence a try block with a failure for the case that
    // nothing is thrown. An exception of another type escapes and fails the test too.
    try {
        load(RosPackageOptions("robot_a", "urdf/malformed.urdf"));
        ADD_FAILURE() << "loaded";
    } catch (const urdf::ProjectLoadError& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("Error loading 'package:///meshes/part.stl': malformed package URI"), std::string::npos)
            << text;
        // The fallback path must not appear: a message naming a file in the description's folder
        // would send the user to a place the reference never meant.
        EXPECT_EQ(text.find("/urdf/meshes/part.stl"), std::string::npos) << text;
    }
}

TEST_F(RosPackageSerialiserTest, xacroRunsOnlyForALastSuffixXacroAndWritesNothingIntoThePackage)
{
    // Taken before the first load, so that the comparisons below cover names and bytes of the
    // package's files across the loads that follow.
    const std::map<QString, QByteArray> original = testing::filesWithBytes(package);
    // The upper-case suffix is read as plain URDF. This load has to come first, since the
    // expansion folder exists once a real xacro run has been made.
    load(RosPackageOptions("robot_a", "urdf/robot.XACRO"));
    EXPECT_FALSE(QDir(ros.expansionFolder()).exists());

    // Drops the lookup made by the load above, so that the two calls counted below belong to the
    // xacro load alone.
    ros.clearCalls();
    // Kept in a variable because the path of the expanded file is asked of the serialiser that did
    // the loading.
    RosPackageSerialiser xacro = serialiser(RosPackageOptions("robot_a", "urdf/robot.urdf.xacro"));
    const auto project = urdf::loadProject(xacro);
    const QString expansion = QString::fromStdString(xacro.expandedDescription());
    EXPECT_TRUE(rosSerialiserRead(expansion).contains("name=\"xacro\""));
    EXPECT_EQ(QFileInfo(expansion).absolutePath(), ros.expansionFolder());
    // The editor's own folder, which nobody else can enter.
    const QFile::Permissions others =
        QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(ros.expansionFolder()) & others, QFile::Permissions());
    EXPECT_EQ(testing::filesWithBytes(package), original);
    const auto calls = ros.calls();
    // An assertion that stops the test, because the next line reads the second entry.
    ASSERT_EQ(calls.size(), 2u);
    // The path arrives as one argument although it holds spaces and shell operators, so the
    // command line was quoted on the way.
    EXPECT_EQ(calls[1], (std::vector<std::string>{"xacro", package.toStdString() + "/urdf/robot.urdf.xacro"}));

    // Makes the fake xacro end with an error while the rest of the installation goes on working.
    ros.setFlag("xacro-fails", true);
    try {
        load(RosPackageOptions("robot_a", "urdf/robot.urdf.xacro"));
        ADD_FAILURE() << "no error";
    } catch (const urdf::ProjectLoadError& error) {
        const std::string text = error.what();
        // Searching backwards from position 0 can match at position 0 alone, so a result of 0
        // means that the message starts with this text. The same idiom is used for prefixes in the
        // tests below.
        EXPECT_EQ(text.rfind("Could not launch the xacro preprocessor. Ensure xacro is installed and added to your "
                             "PATH.\n\n\"xacro ",
                             0),
                  0u)
            << text;
        EXPECT_NE(text.find("ended with exit code 1"), std::string::npos) << text;
    }
    // A failed run leaves the expansion of the last good one.
    EXPECT_TRUE(rosSerialiserRead(expansion).contains("name=\"xacro\""));
    // Still equal to the snapshot taken before any load, so neither the good run nor the failed
    // one left a file in the user's package.
    EXPECT_EQ(testing::filesWithBytes(package), original);
}

TEST_F(RosPackageSerialiserTest, loadFailuresAreProjectLoadErrorsWithTheirTexts)
{
    // Returns the error text, or "loaded" when nothing is thrown, so that an unexpected success
    // shows up in the comparison as a plain mismatch. Exceptions of other types pass through and
    // fail the test.
    const auto message = [&](RosPackageOptions options) -> std::string {
        try {
            load(std::move(options));
        } catch (const urdf::ProjectLoadError& error) {
            return error.what();
        }
        return "loaded";
    };
    // What rospack said and where, not only that nothing was found.
    const std::string unknown = message(RosPackageOptions("robot_z", "urdf/robot.urdf"));
    EXPECT_EQ(
        unknown.rfind("ROS Package does not exist on the system\n\n\"rospack find robot_z\" ended with exit code 1, "
                      "after sourcing ",
                      0),
        0u)
        << unknown;
    // The path of the setup script varies with the installation, so it is searched for on its own
    // after the fixed prefix has been checked.
    EXPECT_NE(unknown.find(ros.distribution().toStdString() + "/setup.bash"), std::string::npos) << unknown;
    // The files are named, with the line where the reader stopped.
    const std::string folder = package.toStdString();
    EXPECT_EQ(message(RosPackageOptions("robot_a", "urdf/missing.urdf")), folder + "/urdf/missing.urdf does not exist");
    testing::FakeRosInstallation::writeFile(package + QStringLiteral("/srdf/bad.srdf"), "<robot>\n<group>\n</robot>");
    EXPECT_EQ(message(RosPackageOptions("robot_a", "urdf/robot.urdf", "srdf/bad.srdf")),
              folder + "/srdf/bad.srdf, line 3: Could not parse SRDF: Start-end tags mismatch");
    testing::FakeRosInstallation::writeFile(package + QStringLiteral("/urdf/bad.urdf"),
                                            "<robot>\n<link name=a/>\n</robot>");
    EXPECT_EQ(message(RosPackageOptions("robot_a", "urdf/bad.urdf")),
              folder + "/urdf/bad.urdf, line 2: Could not parse URDF: Error parsing element attribute");
}

// A description without links is no robot, whatever else it holds: the
// import says so instead of making an empty cell whose package ROS tools refuse.
TEST_F(RosPackageSerialiserTest, aDescriptionWithoutLinksIsNoRobot)
{
    const std::string folder = package.toStdString();
    // With and without a name, with and without a closing tag, and with a material as the only
    // content: none of these may stand in for a link.
    for (const char* text : {"<robot></robot>", "<robot/>", R"(<robot name="named"/>)",
                             R"(<robot name="m"><material name="red"><color rgba="1 0 0 1"/></material></robot>)"}) {
        // The same file is rewritten on each turn, so the expected message can stay the same and
        // the text under test is added to a failure by hand.
        testing::FakeRosInstallation::writeFile(package + QStringLiteral("/urdf/empty.urdf"), text);
        try {
            load(RosPackageOptions("robot_a", "urdf/empty.urdf"));
            ADD_FAILURE() << text << " loaded";
        } catch (const urdf::ProjectLoadError& error) {
            EXPECT_EQ(std::string(error.what()), folder + "/urdf/empty.urdf holds no robot: it declares no <link>")
                << text;
        }
    }
    // A robot of its root link alone is one.
    testing::FakeRosInstallation::writeFile(package + QStringLiteral("/urdf/world.urdf"),
                                            R"(<robot name="w"><link name="world"/></robot>)");
    // The loaded project is dropped at once; what counts is that a single link without joints or
    // shapes passes the check for links.
    EXPECT_NO_THROW(load(RosPackageOptions("robot_a", "urdf/world.urdf")));
}

TEST_F(RosPackageSerialiserTest, pandaImportsWithItsGroupsAndOneLookupPerPackage)
{
    const std::string description = "robots/panda_description/urdf/panda.urdf";
    RosPackageOptions options("example-robot-data", description, "robots/panda_description/srdf/panda.srdf");
    // Set on purpose: the size checks below need the STL meshes scaled from metres, while the
    // joints are compared in millimetres either way.
    options.scaleMeshes = true;
    options.angleUnit = 1;
    RosPackageSerialiser s = serialiser(options);
    const auto project = urdf::loadProject(s);
    EXPECT_TRUE(rosSerialiserHasGroup(*project, "arm_and_hand"));
    EXPECT_TRUE(s.skippedSrdfEntries().empty()) << s.skippedSrdfWarning();
    // The URDF, the SRDF and the meshes lie in the same package, yet the tools are asked once. The
    // list is compared whole, so it also shows that xacro was not run for a plain URDF.
    EXPECT_EQ(ros.calls(), (RosSerialiserCalls{{"rospack", "find", "example-robot-data"}}));
    // COLLADA carries its unit and is not scaled again; STL is scaled from metres. Both come out in
    // millimetres, link0 being some 100 to 300 mm across.
    const rm::Link* link0 = project->world()->robot().linkByName("panda_link0");
    ASSERT_TRUE(link0);
    // The visual and the collision shape of link0 come from different mesh formats, so the loop
    // covers both ways of reaching millimetres.
    for (const rm::Body* body : {&link0->visuals.at(0), &link0->collisions.at(0)}) {
        // The largest side of the bounding box. A link of about 0.2 m would give 0.2 if it were
        // left unscaled and 200000 if it were scaled twice, and both fall outside the bounds of
        // 100 and 300.
        const double size = body->shape->boundingBox().sizes().maxCoeff();
        EXPECT_GT(size, 100.0);
        EXPECT_LT(size, 300.0);
    }

    // The same robot as the reader gives it with the ROS conventions in millimetres.
    rm::UrdfOptions direct;
    // The same factor of 1000 that the serialiser applies with its default distance unit; another
    // value here would make every joint offset differ.
    direct.lengthScale = 1000.0;
    direct.conventions = rm::UrdfConventions::Ros;
    // Joints are all that is compared below, so the visual meshes need not be read a second time.
    direct.loadVisuals = false;
    // Drops the package name and finds the rest in the test data, so the reference robot is read
    // without the ROS lookup under test.
    direct.resourceLocator = [](const std::string& name) {
        return rm::test::testDataDir() + "/example-robot-data/" + RosResourceLocator::relativePath(name);
    };
    const auto reference = rm::loadUrdf(rm::test::testDataDir() + "/example-robot-data/" + description, direct);
    // Goes through the joints of the reference and looks each one up by name. The order may
    // differ, and a joint that the project has beyond these would not be reported.
    for (const auto& joint : reference->joints) {
        const rm::Joint* loaded = project->world()->robot().jointByName(joint->name);
        ASSERT_TRUE(loaded) << joint->name;
        EXPECT_TRUE(loaded->origin.isApprox(joint->origin, 1e-12)) << joint->name;
    }
}

TEST_F(RosPackageSerialiserTest, srdfEntriesNamingMissingLinksAreSkippedAndListed)
{
    // One of the two joints of the group and one of the two links of the collision pair are
    // missing from the URDF, so the file holds exactly one fault of each kind.
    testing::FakeRosInstallation::writeFile(
        package + QStringLiteral("/srdf/robot.srdf"),
        R"(<robot name="r"><group name="arm"><joint name="j1"/><joint name="gone"/></group>
<disable_collisions link1="base" link2="removed" reason="Adjacent"/></robot>)");
    RosPackageSerialiser s = serialiser(RosPackageOptions("robot_a", "urdf/robot.urdf", "srdf/robot.srdf"));
    const auto project = urdf::loadProject(s);
    // The group survives with j1: a missing member is left out without taking its group along.
    EXPECT_TRUE(rosSerialiserHasGroup(*project, "arm"));
    EXPECT_EQ(s.skippedSrdfEntries().size(), 2u);
    EXPECT_NE(s.skippedSrdfWarning().find("removed"), std::string::npos);

    // The SRDF still lies in the package, but these options do not name it. It is read when it is
    // asked for and not because it is there.
    RosPackageSerialiser none = serialiser(RosPackageOptions("robot_a", "urdf/robot.urdf"));
    EXPECT_FALSE(rosSerialiserHasGroup(*urdf::loadProject(none), "arm"));
}

// The SRDF's own virtual joint is no missing joint: only what the URDF lacks
// is listed, and what names the virtual joint reaches the cell.
TEST_F(RosPackageSerialiserTest, theSkippedEntriesNameOnlyWhatTheRobotLacks)
{
    // The virtual joint is named in a group and in a group state, and has seven values where j1
    // has one. Next to it j9 and j8 exist neither in the URDF nor as virtual joints, so those two
    // alone should be listed.
    testing::FakeRosInstallation::writeFile(package + QStringLiteral("/srdf/robot.srdf"), R"(<robot name="r">
  <virtual_joint name="root_joint" type="floating" parent_frame="world" child_link="base"/>
  <group name="all"></group>
  <group name="arm"><joint name="root_joint"/><joint name="j1"/><joint name="j9"/></group>
  <group_state name="pose" group="all"><joint name="root_joint" value="0 0 0.5 0 0 0 1"/><joint name="j1" value="0.5"/>
    <joint name="j8" value="1"/></group_state>
</robot>)");
    RosPackageSerialiser s = serialiser(RosPackageOptions("robot_a", "urdf/robot.urdf", "srdf/robot.srdf"));
    const auto project = urdf::loadProject(s);
    // The whole list is compared, so an extra entry fails as well as a missing one. The group's
    // entry comes before that of the group state.
    EXPECT_EQ(s.skippedSrdfEntries(),
              (std::vector<std::string>{"Could not find joint 'j9' for group (group 'arm')",
                                        "Could not find joint for group state (joint 'j8' of group state 'pose' of "
                                        "group 'all')"}));
    EXPECT_EQ(s.skippedSrdfWarning().find("root_joint"), std::string::npos) << s.skippedSrdfWarning();
    // The value is taken unchanged although its neighbours in the same state are a seven-value
    // joint and an unknown one, so neither spoils the rest of the state.
    EXPECT_EQ(rosSerialiserStateValue(*project, "pose", "j1"), 0.5);
}

// ---------------------------------------------------------------------------
// Export

class RosPackageExportTest : public RosPackageSerialiserTest
{
protected:
    // Names both descriptions relative to the package and keeps radians, matching the angle unit
    // of the cells saved with it. Callers get a copy and may change fields such as the workspace
    // before saving.
    static RosPackageOptions exportOptions(const std::string& name)
    {
        RosPackageOptions options(name, "urdf/model.urdf", "srdf/model.srdf");
        options.angleUnit = 1;
        return options;
    }

    // The robot_a description read in metres, to be exported.
    std::unique_ptr<urdf::Project> cell() const
    {
        // Reads robot_a from disk on each call, so tests that alter the loaded project or its
        // meshes do not affect the next one.
        RosPackageOptions options("robot_a", "urdf/robot.urdf");
        options.angleUnit = 1;
        options.scaleMeshes = true;
        return load(options);
    }

    // Makes a new serialiser for each save, so the save has to find out from the disk and the
    // lookup whether the package is there. Tests of an import that is written back keep one
    // serialiser for both steps.
    void save(urdf::Project& project, RosPackageOptions options) const
    {
        RosPackageSerialiser s = serialiser(std::move(options));
        s.save(project);
    }

    // Catches any standard exception, not save errors alone, and returns its text. Success gives
    // "saved", so one string comparison covers both outcomes.
    std::string saveError(urdf::Project& project, RosPackageOptions options) const
    {
        try {
            save(project, std::move(options));
        } catch (const std::exception& error) {
            return error.what();
        }
        return "saved";
    }
};

TEST_F(RosPackageExportTest, newPackageHoldsTheLayoutFilesWithTheirPlaceholdersFilled)
{
    auto project = cell();
    {
        // Numbers are written alike under a comma-decimal locale.
        const std::string previous = std::setlocale(LC_ALL, nullptr);
        // The previous name was copied into a string because a later setlocale call may overwrite
        // the text that the first one returned. On a system without this locale the call changes
        // nothing and the save runs under the old one.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        save(*project, exportOptions("my_cell"));
        // The locale belongs to the whole process, so it is put back before the checks and before
        // other tests run.
        std::setlocale(LC_ALL, previous.c_str());
    }
    const QString made = ros.workspace() + QStringLiteral("/src/my_cell/");
    for (const char* file : {"package.xml", "CMakeLists.txt", "launch/rviz.launch", "rviz/urdf.rviz", "urdf/model.urdf",
                             "srdf/model.srdf", "meshes/part.stl"})
        EXPECT_TRUE(QFileInfo(made + QLatin1String(file)).isFile()) << file;
    const QByteArray manifest = rosSerialiserRead(made + QStringLiteral("package.xml"));
    EXPECT_TRUE(manifest.contains("<name>my_cell</name>"));
    // The author comes from the environment as one string and is split here into the name and the
    // address attribute.
    EXPECT_TRUE(manifest.contains(R"(<author email="ada@example.com">Ada Lovelace</author>)"));
    EXPECT_TRUE(rosSerialiserRead(made + QStringLiteral("CMakeLists.txt")).contains("project(my_cell)"));
    EXPECT_TRUE(
        rosSerialiserRead(made + QStringLiteral("launch/rviz.launch")).contains("$(find my_cell)/rviz/urdf.rviz"));
    // The root of the written description: the cell's own root link is not written.
    EXPECT_TRUE(rosSerialiserRead(made + QStringLiteral("rviz/urdf.rviz")).contains("Fixed Frame: 'base'"));
    // A percent sign would be left over from a placeholder that was not filled. Missing files read
    // as empty and would pass, which the checks above for the same files rule out.
    for (const char* file : {"package.xml", "CMakeLists.txt", "launch/rviz.launch", "rviz/urdf.rviz"})
        EXPECT_FALSE(rosSerialiserRead(made + QLatin1String(file)).contains('%')) << file;

    // 100 mm are written as 0.1; the robot keeps its own name.
    const QByteArray written = rosSerialiserRead(made + QStringLiteral("urdf/model.urdf"));
    EXPECT_TRUE(written.contains("<robot name=\"urdf\">"));
    EXPECT_TRUE(written.contains("size=\"0.1 0.2 0.3\"")) << written.toStdString();
    EXPECT_TRUE(written.contains("package://my_cell/meshes/part.stl")) << written.toStdString();

    // Imported again, the same world.
    ros.addPackage(QStringLiteral("my_cell"), made);
    // The package was registered just before this, since a package that merely lies in the
    // workspace is unknown to the fake lookup.
    RosPackageOptions again("my_cell", "urdf/model.urdf", "srdf/model.srdf");
    again.angleUnit = 1;
    again.scaleMeshes = true;
    const auto reloaded = load(again);
    EXPECT_NEAR(box(*reloaded).size.x(), 100.0, 1e-9);
    EXPECT_TRUE(reloaded->world()->robot().jointByName("j1")->origin.isApprox(
        project->world()->robot().jointByName("j1")->origin, 1e-12));
    // The mesh was 1 in the source file and 1000 in the cell. It comes back as 1000 after scaling
    // by 1000, so the exported file holds 1 again and the scale was not applied twice.
    EXPECT_NEAR(mesh(*reloaded, "base", 1).boundingBox().sizes().x(), 1000.0, 1e-6);
}

// The Panda of the test data as a user imports it: meshes scaled, angles in radians.
RosPackageOptions pandaOptions()
{
    const std::string panda = "robots/panda_description/";
    RosPackageOptions options("example-robot-data", panda + "urdf/panda.urdf", panda + "srdf/panda.srdf");
    options.scaleMeshes = true;
    options.angleUnit = 1;
    return options;
}

TEST_F(RosPackageExportTest, pandaExportedAndImportedAgainIsTheSameRobot)
{
    const auto project = load(pandaOptions());
    save(*project, exportOptions("my_cell"));
    const QString made = ros.workspace() + QStringLiteral("/src/my_cell");
    // Without this the second load could not find the new package by name.
    ros.addPackage(QStringLiteral("my_cell"), made);
    // The meshes stay in the package that holds them.
    EXPECT_TRUE(rosSerialiserRead(made + QStringLiteral("/urdf/model.urdf"))
                    .contains("package://example-robot-data/robots/panda_description/meshes/visual/link0.dae"));

    RosPackageOptions again("my_cell", "urdf/model.urdf", "srdf/model.srdf");
    again.scaleMeshes = true;
    again.angleUnit = 1;
    const auto reloaded = load(again);
    EXPECT_TRUE(rosSerialiserHasGroup(*reloaded, "arm_and_hand"));
    const rm::World& before = project->world()->robot();
    const rm::World& after = reloaded->world()->robot();
    // Equal counts together with the lookup by name below mean that no joint was lost, added or
    // renamed. The assertion stops the test early, before a long list of follow-up failures.
    ASSERT_EQ(after.joints.size(), before.joints.size());
    for (const auto& joint : before.joints) {
        const rm::Joint* other = after.jointByName(joint->name);
        ASSERT_TRUE(other) << joint->name;
        // The largest absolute difference between entries of the two 4 by 4 matrices. The
        // tolerance is absolute, so it bounds offsets to a millionth of a millimetre and also
        // covers the rounding of angles written as text.
        EXPECT_LT((other->origin.matrix() - joint->origin.matrix()).cwiseAbs().maxCoeff(), 1e-6) << joint->name;
        // Fixed joints have no variables, so there is no first limit to read for them.
        if (joint->variableCount() > 0) {
            EXPECT_NEAR(other->upperLimits[0], joint->upperLimits[0], 1e-9) << joint->name;
        }
    }
}

// What ROS tools read of the exported Panda: group states in the package's
// metres and radians, one robot name, standard mimics, RViz on the robot's root.
TEST_F(RosPackageExportTest, pandaExportIsWhatRosToolsRead)
{
    const auto project = load(pandaOptions());
    // 0.001 m of the prismatic finger joint; revolute values stay radians.
    EXPECT_NEAR(rosSerialiserStateValue(*project, "default", "panda_finger_joint1"), 1.0, 1e-12);
    EXPECT_NEAR(rosSerialiserStateValue(*project, "default", "panda_joint2"), -0.785398, 1e-12);

    save(*project, exportOptions("my_cell"));
    const QString made = ros.workspace() + QStringLiteral("/src/my_cell");
    const QByteArray srdf = rosSerialiserRead(made + QStringLiteral("/srdf/model.srdf"));
    // The SRDF must carry the robot name of the URDF, not the name of the package it was exported
    // to.
    EXPECT_TRUE(srdf.contains(R"(<robot name="panda">)")) << srdf.toStdString();
    EXPECT_TRUE(srdf.contains(R"(<joint name="panda_finger_joint1" value="0.001" />)")) << srdf.toStdString();
    EXPECT_TRUE(srdf.contains(R"(<joint name="panda_joint2" value="-0.785398" />)")) << srdf.toStdString();
    const QByteArray urdf = rosSerialiserRead(made + QStringLiteral("/urdf/model.urdf"));
    // The name is followed by a space because further attributes come after it in this element.
    EXPECT_TRUE(urdf.contains(R"(<robot name="panda" )")) << urdf.left(300).toStdString();
    // Multiplier 1 and offset 0 are the standard's defaults and are left out, so the element
    // shrinks to the name of the joint.
    EXPECT_NE(rosSerialiserJointText(urdf, "panda_finger_joint2").find(R"(<mimic joint="panda_finger_joint1" />)"),
              std::string::npos)
        << urdf.toStdString();
    // Searched in the whole file: no joint of this robot may fall back to the expression form,
    // which standard URDF does not have.
    EXPECT_FALSE(urdf.contains("expression="));
    EXPECT_TRUE(rosSerialiserRead(made + QStringLiteral("/rviz/urdf.rviz")).contains("Fixed Frame: 'panda_link0'"));

    ros.addPackage(QStringLiteral("my_cell"), made);
    RosPackageOptions again("my_cell", "urdf/model.urdf", "srdf/model.srdf");
    again.scaleMeshes = true;
    again.angleUnit = 1;
    const auto reloaded = load(again);
    // The written 0.001 is multiplied by 1000 on import and gives 1 again, while the revolute
    // value has no length in it and passes through untouched.
    EXPECT_NEAR(rosSerialiserStateValue(*reloaded, "default", "panda_finger_joint1"), 1.0, 1e-12);
    EXPECT_NEAR(rosSerialiserStateValue(*reloaded, "default", "panda_joint2"), -0.785398, 1e-12);
}

// A mimic linear in one joint is written in the standard form; any other keeps its expression.
TEST_F(RosPackageExportTest, linearMimicsAreWrittenInTheStandardForm)
{
    // What goes into the description, and the piece of text expected within the same joint after
    // the export.
    struct Case
    {
        const char* mimic;
        const char* written;
    };
    // Expressions count as linear whatever their spacing, sign or order: "x * 5e-1 + -3" gives
    // multiplier 0.5 and offset -3, and plain "x" gives 1 and 0, which are omitted. The last two
    // must stay as they are, one being a square and the other using two joints.
    const std::vector<Case> cases{
        {R"(<mimic joint="j1" multiplier="2" offset="0.5"/>)", R"(<mimic joint="j1" multiplier="2" offset="0.5" />)"},
        {R"(<mimic expression="x"><variable name="x" joint="j1"/></mimic>)", R"(<mimic joint="j1" />)"},
        {R"(<mimic expression=" -1.5*x - 0.25 "><variable name="x" joint="j1"/></mimic>)",
         R"(<mimic joint="j1" multiplier="-1.5" offset="-0.25" />)"},
        {R"(<mimic expression="x * 5e-1 + -3"><variable name="x" joint="j1"/></mimic>)",
         R"(<mimic joint="j1" multiplier="0.5" offset="-3" />)"},
        {R"(<mimic expression="x * x"><variable name="x" joint="j1"/></mimic>)", R"(expression="x * x")"},
        {R"(<mimic expression="x + 2 * y"><variable name="x" joint="j1"/><variable name="y" joint="m0"/></mimic>)",
         R"(expression="x + 2 * y")"},
    };
    // The common part of the robot: j1 is the joint that the mimics follow, and arm is the parent
    // of the links added for the cases.
    QByteArray text = R"(<robot name="mimics"><link name="base"/><link name="arm"/>
<joint name="j1" type="revolute"><parent link="base"/><child link="arm"/><limit lower="-1" upper="1" velocity="1"/></joint>)";
    // Case i becomes joint m plus i with a child link of its own. The last case refers to m0, so
    // the first entry of the table must remain a joint that can be followed.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The cast picks one overload of number; size_t is a different type on different platforms
        // and could otherwise be ambiguous.
        const QByteArray index = QByteArray::number(qulonglong(i));
        text += "<link name=\"l" + index + "\"/><joint name=\"m" + index
                + "\" type=\"revolute\"><parent link=\"arm\"/><child link=\"l" + index
                + "\"/><limit lower=\"-1\" upper=\"1\" velocity=\"1\"/>" + cases[i].mimic + "</joint>";
    }
    testing::FakeRosInstallation::writeFile(package + QStringLiteral("/urdf/mimics.urdf"), text + "</robot>");
    RosPackageOptions options("robot_a", "urdf/mimics.urdf");
    options.angleUnit = 1;
    const auto project = load(options);
    RosPackageOptions target("mimic_cell", "urdf/model.urdf");
    target.angleUnit = 1;
    save(*project, target);
    const QByteArray written = rosSerialiserRead(ros.workspace() + QStringLiteral("/src/mimic_cell/urdf/model.urdf"));
    // Looks inside the text of the one joint, because the short form with j1 alone could otherwise
    // be matched by another case's joint.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_NE(rosSerialiserJointText(written, "m" + std::to_string(i)).find(cases[i].written), std::string::npos)
            << cases[i].mimic << "\n"
            << written.toStdString();
}

TEST_F(RosPackageExportTest, loadAndSaveRunOnAWorkerThread)
{
    // Both variables are written by the worker and read here after it has finished. The wait
    // provides the ordering, so no lock is needed.
    std::unique_ptr<urdf::Project> project;
    std::string failure;
    // Creating the thread does not start it. Exceptions are caught inside the function, since one
    // that left it would end the process; the text is handed out through failure instead.
    QThread* worker = QThread::create([&] {
        try {
            project = cell();
            save(*project, exportOptions("threaded"));
        } catch (const std::exception& error) {
            failure = error.what();
        }
    });
    worker->start();
    // Waits for at most 60 seconds. The thread may be deleted only once it has finished, as
    // destroying a running QThread is fatal, so the assertion stands before the delete.
    ASSERT_TRUE(worker->wait(60000));
    delete worker;
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(project);
    EXPECT_TRUE(QFileInfo(ros.workspace() + QStringLiteral("/src/threaded/urdf/model.urdf")).isFile());
}

TEST_F(RosPackageExportTest, authorWithoutAddressGivesAnEmptyEmail)
{
    EXPECT_EQ(splitRosAuthor(QStringLiteral("Ada Lovelace <ada@example.com>")),
              std::make_pair(QStringLiteral("Ada Lovelace"), QStringLiteral("ada@example.com")));
    // Blanks around the name are trimmed and the address is empty, which the code after this has
    // to replace where an address is required.
    EXPECT_EQ(splitRosAuthor(QStringLiteral(" Ada ")), std::make_pair(QStringLiteral("Ada"), QString()));
    std::string error;
    const QString folder = ros.root() + QStringLiteral("/escaped");
    // Calls the template writer directly with a folder of its own, so no workspace, lookup or cell
    // takes part.
    ASSERT_TRUE(
        writeRosPackageTemplates(folder.toStdString(), "p", QStringLiteral("A & B <a+b@x.org>"), "world", error));
    // The ampersand in the name has to be escaped for XML, while the plus sign in the address is
    // left as it is.
    EXPECT_TRUE(rosSerialiserRead(folder + QStringLiteral("/package.xml"))
                    .contains(R"(<author email="a+b@x.org">A &amp; B</author>)"));
    // Catkin refuses a maintainer without a valid address: a missing or broken one becomes the placeholder.
    for (const char* author : {" Ada ", "Ada <a\"b@x>", "<ada@example.com>"}) {
        const QString other = ros.root() + QStringLiteral("/placeholder");
        // The folder is emptied before each author, so that the manifest read below was written
        // for this one and is not left over from the last turn.
        QDir(other).removeRecursively();
        ASSERT_TRUE(writeRosPackageTemplates(other.toStdString(), "p", QString::fromUtf8(author), "world", error));
        const QByteArray manifest = rosSerialiserRead(other + QStringLiteral("/package.xml"));
        // Makes the two checks for absent text meaningful, since they would also pass on an empty
        // or missing manifest.
        EXPECT_TRUE(manifest.contains(R"(<maintainer email=")")) << author;
        EXPECT_FALSE(manifest.contains(R"(email="")")) << author;
        // The third author is an address without a name. The maintainer element then needs some
        // text of its own and must not be left empty.
        EXPECT_FALSE(manifest.contains("<maintainer email=\"name@example.com\"></maintainer>")) << author;
    }
}

TEST_F(RosPackageExportTest, workspaceFailuresLeaveNothingBehind)
{
    auto project = cell();
    RosEnvironment environment = ros.environment();
    // A folder that exists and can be written to but is not a catkin workspace, as opposed to the
    // path below that does not exist at all. The two give different messages.
    const QString bare = ros.root() + QStringLiteral("/bare");
    QDir().mkpath(bare);

    RosPackageOptions options = exportOptions("my_cell");
    options.workspace = bare.toStdString();
    EXPECT_EQ(saveError(*project, options), "Not a valid catkin directory");
    // Hidden entries are included, because a package is put together under a name that starts with
    // a dot and a leftover would otherwise go unseen.
    EXPECT_EQ(QDir(bare).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());

    options.workspace = (ros.root() + QStringLiteral("/nonexistent")).toStdString();
    EXPECT_EQ(saveError(*project, options), "Could not find a writable catkin path as an export target");

    // The first writable workspace decides, even when a later one would do.
    RosPackageSerialiser first(exportOptions("my_cell"),
                               RosEnvironment{environment.distributionPath,
                                              {QStringLiteral("/nonexistent"), bare, ros.workspace()},
                                              environment.author,
                                              "stl",
                                              environment.expansionFolder});
    // The nonexistent entry is passed over, and the bare folder after it is the first that can be
    // written to. It is refused even though the valid workspace follows.
    try {
        first.save(*project);
        ADD_FAILURE() << "saved";
    } catch (const urdf::ProjectSaveError& error) {
        EXPECT_STREQ(error.what(), "Not a valid catkin directory");
    }

    // Ten characters are compared: the seven of the name, two quotes and the space. This checks
    // that the message opens with the refused name without fixing the rest of the wording.
    EXPECT_EQ(saveError(*project, exportOptions("My-Cell")).substr(0, 10), "'My-Cell' ");
    // A failing writer leaves no half-built package in src.
    QDir(ros.workspace() + QStringLiteral("/src")).mkpath(QStringLiteral("taken"));
    // Listed after the folder "taken" was made, so that the comparison at the end sees only what
    // the failing save adds.
    const QStringList before = QDir(ros.workspace() + QStringLiteral("/src"))
                                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden);
    RosPackageOptions broken = exportOptions("my_cell");
    broken.srdfFile = "../taken"; // a folder where the SRDF file would go
    // The failure comes while the package is being written, after the workspace and name were
    // accepted, so there is something to clean up.
    EXPECT_NE(saveError(*project, broken), "saved");
    EXPECT_EQ(QDir(ros.workspace() + QStringLiteral("/src"))
                  .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
              before);
}

TEST_F(RosPackageExportTest, exportingAgainRewritesTheDescriptionAndKeepsMeshes)
{
    auto project = cell();
    save(*project, exportOptions("my_cell"));
    const QString made = ros.workspace() + QStringLiteral("/src/my_cell");
    // The second save has to find the package through the lookup, which makes it an update of an
    // existing package instead of a new one.
    ros.addPackage(QStringLiteral("my_cell"), made);
    // Replaces the mesh by bytes that no mesh writer would produce, so a rewritten file would be
    // noticed. The description is removed for the opposite reason: its presence afterwards proves
    // that it was written again.
    testing::FakeRosInstallation::writeFile(made + QStringLiteral("/meshes/part.stl"), "kept");
    QFile::remove(made + QStringLiteral("/urdf/model.urdf"));
    // Leaves just the calls of the second save in the record that is compared whole below.
    ros.clearCalls();
    save(*project, exportOptions("my_cell"));
    EXPECT_EQ(rosSerialiserRead(made + QStringLiteral("/meshes/part.stl")), "kept");
    EXPECT_TRUE(QFile::exists(made + QStringLiteral("/urdf/model.urdf")));
    // One lookup per package, however many meshes name it; robot_a keeps its own mesh file.
    EXPECT_EQ(ros.calls(), (RosSerialiserCalls{{"rospack", "find", "my_cell"}, {"rospack", "find", "robot_a"}}));
}

// The build script installs the folders the package has: catkin fails on one that is missing.
TEST_F(RosPackageExportTest, theBuildScriptInstallsOnlyTheFoldersThePackageHas)
{
    // Built in code with a single link and no shapes, since a cell read from robot_a would bring a
    // mesh and with it a meshes folder.
    urdf::Project boxes("Boxes", "Ada <ada@example.com>");
    {
        std::vector<std::unique_ptr<urdf::Element>> links;
        links.push_back(std::make_unique<urdf::Link>("base"));
        ASSERT_TRUE(boxes.world()->insertChildren(0, links));
    }
    save(boxes, exportOptions("my_cell"));
    const QString made = ros.workspace() + QStringLiteral("/src/my_cell");
    // Reads the file again on each call, because the script is rewritten between the checks.
    const auto script = [&] { return rosSerialiserRead(made + QStringLiteral("/CMakeLists.txt")); };
    EXPECT_TRUE(script().contains("foreach(dir urdf srdf launch rviz)")) << script().toStdString();

    // Without an SRDF there is no srdf folder to install.
    RosPackageOptions withoutSrdf("plain_cell", "urdf/model.urdf");
    withoutSrdf.angleUnit = 1;
    save(boxes, withoutSrdf);
    const QString plainScript = rosSerialiserRead(ros.workspace() + QStringLiteral("/src/plain_cell/CMakeLists.txt"));
    EXPECT_TRUE(plainScript.contains("foreach(dir urdf launch rviz)")) << plainScript.toStdString();

    // Saved again with a mesh of its own: the script installs the new folder too.
    ros.addPackage(QStringLiteral("my_cell"), made);
    // The mesh robot replaces the boxes in the same package. The script is still as the export
    // made it, so it may be updated and meshes joins the list.
    auto project = cell();
    save(*project, exportOptions("my_cell"));
    ASSERT_TRUE(QDir(made + QStringLiteral("/meshes")).exists());
    EXPECT_TRUE(script().contains("foreach(dir meshes urdf srdf launch rviz)")) << script().toStdString();

    // A script the user changed is theirs.
    testing::FakeRosInstallation::writeFile(made + QStringLiteral("/CMakeLists.txt"), "project(mine)\n");
    QDir(made + QStringLiteral("/meshes")).removeRecursively();
    save(*project, exportOptions("my_cell"));
    EXPECT_EQ(script(), "project(mine)\n");
}

// Installed, a package is whole: its build script installs every folder its
// mesh references point into (those of a cell's meshes too, which the
// package holds under the cell's own names), and its manifest depends on
// every other package whose files the description names.
TEST_F(RosPackageExportTest, aPackageInstallsEveryFolderItsMeshesLieInAndDependsOnThePackagesItNames)
{
    const auto panda = load(pandaOptions());
    save(*panda, exportOptions("direct"));
    const QString direct = ros.workspace() + QStringLiteral("/src/direct");
    EXPECT_TRUE(rosSerialiserRead(direct + QStringLiteral("/package.xml"))
                    .contains("  <run_depend>example-robot-data</run_depend>\n</package>"));
    // The description refers to meshes in the other package and nothing is copied, so there is no
    // meshes folder to install and the dependency takes its place.
    EXPECT_TRUE(
        rosSerialiserRead(direct + QStringLiteral("/CMakeLists.txt")).contains("foreach(dir urdf srdf launch rviz)"));

    // Holds the saved cell and is removed with its contents when the test ends, so it has to
    // outlive the reopened project's use of the meshes.
    QTemporaryDir work;
    const std::string folder = work.filePath(QStringLiteral("panda")).toStdString();
    urdf::ModelSerialiser cellSave(folder);
    cellSave.setSigningKeySource([] { return std::nullopt; });
    cellSave.save(*panda);
    urdf::ModelSerialiser cellOpen(folder);
    // After being saved and opened again, the cell has its meshes in its own folder and no longer
    // in example-robot-data. The export must therefore bring them into the package, unlike the
    // direct export above.
    const auto reopened = urdf::loadProject(cellOpen);
    save(*reopened, exportOptions("through_cell"));
    const QString made = ros.workspace() + QStringLiteral("/src/through_cell");
    const QByteArray urdf = rosSerialiserRead(made + QStringLiteral("/urdf/model.urdf"));
    // Every mesh lies in the package, below folders the script installs.
    const QByteArray script = rosSerialiserRead(made + QStringLiteral("/CMakeLists.txt"));
    // Captures the first folder below the package in each mesh reference. A slash is required
    // after it, so a file directly in the package root would not match.
    const QRegularExpression reference(QStringLiteral("filename=\"package://through_cell/([^/\"]+)/[^\"]+\""));
    QSet<QString> folders;
    for (auto it = reference.globalMatch(QString::fromUtf8(urdf)); it.hasNext();)
        folders.insert(it.next().captured(1));
    // Without a match the loop below would check nothing and pass.
    EXPECT_FALSE(folders.isEmpty()) << urdf.toStdString();
    EXPECT_FALSE(urdf.contains("package://example-robot-data"));
    for (const QString& name : folders) {
        EXPECT_TRUE(QFileInfo(made + QLatin1Char('/') + name).isDir()) << name.toStdString();
        // Looks for the folder as a whole word within the list of the foreach line. The name goes
        // into the pattern as it is, so this relies on folder names without special characters.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("foreach\\(dir [^)]*\\b%1\\b").arg(name))
                        .match(QString::fromUtf8(script))
                        .hasMatch())
            << name.toStdString() << "\n"
            << script.toStdString();
    }

    // Written into again: a manifest the export made gains what the description now needs, once.
    ros.addPackage(QStringLiteral("through_cell"), made);
    // Saves the project that was loaded straight from ROS over the copy made from the cell. Its
    // references point into example-robot-data again, so the existing manifest now needs a
    // dependency it did not have.
    save(*panda, exportOptions("through_cell"));
    const QByteArray manifest = rosSerialiserRead(made + QStringLiteral("/package.xml"));
    EXPECT_EQ(manifest.count("<run_depend>example-robot-data</run_depend>"), 1) << manifest.toStdString();
    // A further save with nothing new must leave the manifest as it is to the byte, which also
    // shows that the dependency is not added a second time.
    save(*panda, exportOptions("through_cell"));
    EXPECT_EQ(rosSerialiserRead(made + QStringLiteral("/package.xml")), manifest);
    // The folders of the meshes written before stay installed while they are there.
    EXPECT_TRUE(rosSerialiserRead(made + QStringLiteral("/CMakeLists.txt")).contains(folders.begin()->toUtf8()));
}

// Write into Package: the user's own files get back everything they held.
TEST_F(RosPackageExportTest, writingIntoTheImportedPackageKeepsWhatItsDescriptionsHeld)
{
    const QByteArray srdf = testing::meshedRobotSrdf();
    testing::FakeRosInstallation::writeFile(package + QStringLiteral("/srdf/robot.srdf"), srdf);
    RosPackageOptions options("robot_a", "urdf/robot.urdf", "srdf/robot.srdf");
    options.angleUnit = 0;
    options.scaleMeshes = true;
    // One serialiser does both the import and the two saves below, and the options keep degrees,
    // the unit in which this URDF gives its limits.
    RosPackageSerialiser imported = serialiser(options);
    const auto project = urdf::loadProject(imported);
    // Read after the import and before the first save, so it is the user's text as it was loaded.
    const QByteArray description = rosSerialiserRead(package + QStringLiteral("/urdf/robot.urdf"));
    imported.save(*project);
    // Unedited, the files are the user's to the byte.
    EXPECT_EQ(rosSerialiserRead(package + QStringLiteral("/srdf/robot.srdf")), srdf);
    EXPECT_EQ(rosSerialiserRead(package + QStringLiteral("/urdf/robot.urdf")), description);

    // An edit reaches the file in the description's own units: degrees and lengths in the package's unit.
    urdf::Joint* joint = urdf::findJointByName(project->world(), "j1");
    ASSERT_TRUE(joint);
    // The limits are copied, changed and set as a whole, so velocity and effort keep the values
    // that were read and should reappear unchanged in the file.
    urdf::JointLimits limits = joint->limits();
    limits.lower = -M_PI / 4;
    limits.upper = M_PI / 4;
    joint->setLimits(limits);
    imported.save(*project);
    const QByteArray written = rosSerialiserRead(package + QStringLiteral("/srdf/robot.srdf"));
    // Only the URDF's joint was edited. These elements of the SRDF, its own robot name included,
    // must come through the save even though the edit has nothing to do with them.
    for (const char* text :
         {R"(<robot name="robot_a_semantics">)",
          R"(<virtual_joint name="world_joint" type="fixed" parent_frame="world" child_link="base"/>)",
          R"(<chain base_link="base" tip_link="arm"/>)", R"(<end_effector name="hand" parent_link="arm" group="arm"/>)",
          R"(<passive_joint name="j1"/>)", R"(<disable_collisions link1="arm" link2="base" reason="Adjacent"/>)"})
        EXPECT_TRUE(written.contains(text)) << text << "\n" << written.toStdString();
    const QByteArray urdf = rosSerialiserRead(package + QStringLiteral("/urdf/robot.urdf"));
    // From -pi/4 and pi/4 come -45 and 45, and the velocity is back at its original 45 degrees.
    EXPECT_NE(rosSerialiserJointText(urdf, "j1").find(R"(<limit lower="-45" upper="45" velocity="45" effort="1"/>)"),
              std::string::npos)
        << urdf.toStdString();
    // The offset of 1000 mm is written as 1 m. The rotation stays in radians, pi/2 with all its
    // digits, because the angle unit applies to the joint's limits and velocity and not to rpy.
    EXPECT_NE(rosSerialiserJointText(urdf, "j1").find(R"(<origin xyz="0 0 1" rpy="0 0 1.5707963267948966"/>)"),
              std::string::npos)
        << urdf.toStdString();
}

// A package the tools could not be asked about is named so, and no second
// package is made beside the one that may well be there.
TEST_F(RosPackageExportTest, aLookupThatCouldNotBeMadeIsNotAMissingPackage)
{
    // Loaded with the working installation, so that the save further down can fail for no other
    // reason than the lookup.
    const auto project = cell();
    RosEnvironment broken = ros.environment();
    // Changes the copy alone; the fixture's installation keeps working and is used again at the
    // end of the test.
    broken.distributionPath = ros.root() + QStringLiteral("/broken");
    // A setup script that returns an error when it is sourced, so rospack is never asked and
    // cannot say that the package is missing.
    testing::FakeRosInstallation::writeFile(broken.distributionPath + QStringLiteral("/setup.bash"), "return 3\n");
    RosPackageSerialiser loading(RosPackageOptions("robot_a", "urdf/robot.urdf"), broken);
    try {
        urdf::loadProject(loading);
        ADD_FAILURE() << "loaded";
    } catch (const urdf::ProjectLoadError& error) {
        const std::string text = error.what();
        EXPECT_EQ(text.rfind("Could not look up the ROS package 'robot_a'\n\n", 0), 0u) << text;
        EXPECT_NE(text.find("could not source " + broken.distributionPath.toStdString()), std::string::npos) << text;
    }
    // The workspace is valid and the name is free, so treating the failed lookup as a missing
    // package would create new_cell there. The check after this makes sure it did not.
    RosPackageSerialiser saving(exportOptions("new_cell"), broken);
    try {
        saving.save(*project);
        ADD_FAILURE() << "saved";
    } catch (const urdf::ProjectSaveError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Could not look up the ROS package 'new_cell'", 0), 0u)
            << error.what();
    }
    EXPECT_FALSE(QFileInfo::exists(ros.workspace() + QStringLiteral("/src/new_cell")));

    // The tools' own answer that a package is not there keeps its words.
    try {
        // Uses the healthy environment: here rospack runs and answers that there is no such
        // package, which must keep a message different from a lookup that failed.
        load(RosPackageOptions("robot_z", "urdf/robot.urdf"));
        ADD_FAILURE() << "loaded";
    } catch (const urdf::ProjectLoadError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("ROS Package does not exist on the system", 0), 0u) << error.what();
    }
}

TEST_F(RosPackageExportTest, aMeshThatCannotBeWrittenLeavesNoFileAndFailsTheSave)
{
    auto project = cell();
    // Changes the name under which the mesh is to be saved and leaves its shape data alone. The
    // extension belongs to no known format, so the failure comes when the mesh is written.
    dynamic_cast<rm::Mesh&>(*project->world()->robot().linkByName("arm")->visuals.at(0).shape)
        .setFilename("meshes/broken.nosuchformat");
    RosPackageOptions options("robot_a", "urdf/robot.urdf");
    options.angleUnit = 1;
    // Hidden files are listed as well, since a mesh is first written under a hidden name and must
    // not be left behind in that form.
    const QStringList before = QDir(package + QStringLiteral("/meshes")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_THROW(save(*project, options), urdf::ProjectSaveError);
    EXPECT_EQ(QDir(package + QStringLiteral("/meshes")).entryList(QDir::Files | QDir::Hidden), before);
}

// A mesh that cannot be written is named where it goes, in the package the user chose, never by
// the names it is assembled under (".NAME.partial-N", ".part.partial-N.ext"); nor was it named at
// all before, when the mesh library's words named no file.
TEST_F(RosPackageExportTest, aMeshThatCannotBeWrittenIsNamedWhereItGoes)
{
    auto project = cell();
    // The same unwritable extension is tried below in two places: a package that exists already
    // and one that is still being put together.
    dynamic_cast<rm::Mesh&>(*project->world()->robot().linkByName("arm")->visuals.at(0).shape)
        .setFilename("meshes/broken.nosuchformat");
    RosPackageOptions into("robot_a", "urdf/robot.urdf");
    into.angleUnit = 1;
    const std::string intoError = saveError(*project, into);
    // The whole message is compared: the final path in the package comes first, then the mesh
    // library's own words.
    EXPECT_EQ(intoError, "Could not write the mesh file " + package.toStdString()
                             + "/meshes/broken.nosuchformat: The file extension nosuchformat can not be saved.");

    // A new package is assembled in a folder with a temporary name, yet the message has to give
    // the path it would have had under src/my_cell.
    const std::string newError = saveError(*project, exportOptions("my_cell"));
    EXPECT_EQ(newError, "Could not write the mesh file " + ros.workspace().toStdString()
                            + "/src/my_cell/meshes/broken.nosuchformat: The file extension nosuchformat can not be "
                              "saved.");
    EXPECT_FALSE(QFileInfo::exists(ros.workspace() + QStringLiteral("/src/my_cell")));
}

// Side files of a mesh (an OBJ's material library) are written under the names the mesh file
// gives them. Before, an OBJ written into the package named its material library after the
// hidden name it was assembled under, and that file stayed in the package.
TEST_F(RosPackageExportTest, aMeshsMaterialLibraryIsNamedAfterTheMeshFile)
{
    auto project = cell();
    // An OBJ writes a second file for its materials, which the STL meshes of the fixture do not,
    // so renaming this one mesh is enough to reach that case.
    dynamic_cast<rm::Mesh&>(*project->world()->robot().linkByName("arm")->visuals.at(0).shape)
        .setFilename("meshes/arm.obj");
    RosPackageOptions into("robot_a", "urdf/robot.urdf");
    into.angleUnit = 1;
    EXPECT_EQ(saveError(*project, into), "saved");
    // Hidden files are included in the list so that the loop below can catch one left from
    // assembling the mesh.
    const QStringList meshes = QDir(package + QStringLiteral("/meshes")).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(meshes.contains(QStringLiteral("arm.obj"))) << meshes.join(", ").toStdString();
    EXPECT_TRUE(meshes.contains(QStringLiteral("arm.mtl"))) << meshes.join(", ").toStdString();
    for (const QString& file : meshes)
        EXPECT_FALSE(file.startsWith('.')) << file.toStdString();
    // The name inside the OBJ has to match the file beside it, otherwise readers would not find
    // the materials.
    EXPECT_TRUE(rosSerialiserRead(package + QStringLiteral("/meshes/arm.obj")).contains("mtllib arm.mtl"));
}

TEST_F(RosPackageExportTest, unsafeMeshNamesAreWrittenOnlyInsideThePackage)
{
    auto project = cell();
    rm::World& robot = project->world()->robot();
    // An absolute path under the installation's root but outside the workspace, so the check for
    // it afterwards touches no file of the machine.
    const std::string outside = ros.root().toStdString() + "/outside/abs.stl";
    struct Case
    {
        std::string name;
        std::string reference;
    };
    // Absolute names, names that climb out with two dots and invalid package names are cut to the
    // file name below meshes. A package URI stays as it is when the other package holds the file,
    // as with link0.stl. Where the file or the package is not found, the path is kept but moves
    // into my_cell, so "unknown_pkg/m/y.stl" becomes "my_cell/m/y.stl". Spaces and semicolons in
    // file names survive.
    const std::vector<Case> cases = {
        {outside, "package://my_cell/meshes/abs.stl"},
        {"../../escape.stl", "package://my_cell/meshes/escape.stl"},
        {"meshes/../../up.stl", "package://my_cell/meshes/up.stl"},
        {"package://my_cell/../../../pkg.stl", "package://my_cell/meshes/pkg.stl"},
        {"package://example-robot-data/robots/panda_description/meshes/collision/link0.stl",
         "package://example-robot-data/robots/panda_description/meshes/collision/link0.stl"},
        {"package://example-robot-data/robots/x.stl", "package://my_cell/robots/x.stl"},
        {"package://unknown_pkg/m/y.stl", "package://my_cell/m/y.stl"},
        {"package://a;b/z.stl", "package://my_cell/meshes/z.stl"},
        {"meshes/a b;c.stl", "package://my_cell/meshes/a b;c.stl"},
    };
    auto& bodies = robot.linkByName("arm")->visuals;
    // Each case takes one visual of the arm in order, so the table and the fixture's description
    // must grow together. The assertion also keeps the loop within the list.
    ASSERT_EQ(bodies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        dynamic_cast<rm::Mesh&>(*bodies[i].shape).setFilename(cases[i].name);
    save(*project, exportOptions("my_cell"));
    const QByteArray written = rosSerialiserRead(ros.workspace() + QStringLiteral("/src/my_cell/urdf/model.urdf"));
    for (const Case& c : cases)
        EXPECT_TRUE(written.contains(QByteArray::fromStdString("filename=\"" + c.reference + "\""))) << c.name;
    // The references in the URDF look right even if a file was also written elsewhere, so the
    // places the names point to are checked as well: the absolute path, the workspace, the working
    // directory and the other package's folder.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(outside)));
    EXPECT_FALSE(QFile::exists(ros.workspace() + QStringLiteral("/escape.stl")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("../../escape.stl")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(rm::test::testDataDir() + "/example-robot-data/robots/x.stl")));
}

} // namespace
} // namespace editor

namespace editor {
namespace {

// A preset of a group made only of subgroups (the Panda's arm_and_hand of
// arm and hand) holds what its subgroups hold; one without joints is refused.
TEST_F(RosPackageExportTest, aPresetOfSubgroupsHoldsTheirJointsAndLinks)
{
    const auto project = load(pandaOptions());
    // Names the preset and its single component after the group and gives each a new identifier,
    // so repeated calls never share one.
    const auto contentsFor = [](const char* group) {
        PresetData contents;
        contents.components.push_back(OtherProps{group, group, tamsor::newSystemUuid()});
        contents.metadata.uuid = tamsor::newSystemUuid();
        contents.metadata.name = group;
        return contents;
    };
    const auto preset = urdf::Preset::fromProject(*project, contentsFor("arm_and_hand"));
    // The preset's world is turned into URDF text, so joints and links can be checked by name
    // without walking the tree.
    const std::string text = urdfToString(*preset->world);
    // The seven joints of the arm come from one subgroup, and the finger joint and link checked
    // after them from the other, so neither may be missing.
    for (int i = 1; i <= 7; ++i)
        EXPECT_NE(text.find("<joint name=\"panda_joint" + std::to_string(i) + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("<joint name=\"panda_finger_joint1\""), std::string::npos) << text;
    EXPECT_NE(text.find("<link name=\"panda_leftfinger\""), std::string::npos) << text;
    const urdf::Group* group = urdf::findGroupByName(preset->world.get(), "arm_and_hand");
    const urdf::Group* original = urdf::findGroupByName(project->world(), "arm_and_hand");
    ASSERT_TRUE(group && original);
    // Sorted names are compared because the order of the members is of no interest, only that the
    // copied group resolves to the same joints as the original.
    EXPECT_EQ(urdf::sortedJointNames(*group), urdf::sortedJointNames(*original));
    EXPECT_FALSE(group->getJoints().empty());
    // The group has to refer to the joints of the preset's own world. Pointers left over from the
    // source project would pass the comparison of names and dangle once that project is gone.
    EXPECT_EQ(group->getJoints().front()->world(), preset->world.get());

    // Only subgroups, and none of them with a joint.
    urdf::World* world = project->world();
    // The plain pointers are kept because the vector takes ownership of both groups and outer
    // still has to be linked to empty afterwards.
    auto* empty = new urdf::Group("nothing");
    auto* outer = new urdf::Group("outer");
    std::vector<std::unique_ptr<urdf::Element>> groups;
    groups.emplace_back(empty);
    groups.emplace_back(outer);
    ASSERT_TRUE(world->insertChildren(world->childCount(), groups));
    // Done after the insertion, when both groups are part of the same world. The result is a group
    // whose only member is a group without any joint.
    outer->setElements({empty});
    try {
        urdf::Preset::fromProject(*project, contentsFor("outer"));
        ADD_FAILURE() << "made";
    } catch (const urdf::ProjectSaveError& error) {
        // The message must name the group that was asked for, not the empty one inside it.
        EXPECT_NE(std::string(error.what()).find("'outer'"), std::string::npos) << error.what();
    }
}

} // namespace
} // namespace editor
