/*
 * Checks how URDF text and files become a World: which input is refused and with what message, how
 * links, joints, mimics, bodies, materials, calibrations and meshes are built, and what is kept of
 * content the model has no place for. Most tests wrap a small document with robot(), load it with
 * read() and look parts up by name; errorOf() turns a failed load into its message. Warnings go to
 * stderr, so a test that checks them captures it around the load. Lengths come out multiplied by
 * lengthScale, while angles stay as written.
 */
#include "rm/io/urdf_reader.h"

#include "description_test_support.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/model/state.h"
#include "rm/model/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rm::UrdfLoadError;
using rm::UrdfOptions;
using rm::World;

// Loads through the stream form, which knows no file path, so mesh names cannot be looked up
// beside a document. The returned World owns its links and joints: the raw pointers the tests take
// from it are valid only while it lives.
std::unique_ptr<World> read(const std::string& text, UrdfOptions options = {})
{
    std::istringstream stream(text);
    return rm::loadUrdf(stream, std::move(options));
}

// Adds the root element the reader insists on, so a test spells out only the content it is about.
std::string robot(const std::string& body)
{
    return "<robot name=\"r\">" + body + "</robot>";
}

// The message of the UrdfLoadError the text raises, or "" when it loads.
std::string errorOf(const std::string& text, UrdfOptions options = {})
{
    // Only UrdfLoadError is turned into text. An exception of another type passes through and
    // fails the calling test, so a wrong error type cannot go unnoticed.
    try {
        read(text, std::move(options));
    } catch (const UrdfLoadError& error) {
        return error.what();
    }
    return {};
}

// Reference for the default convention, computed apart from the reader. The product X * Y * Z
// turns a vector about the fixed z axis first, then y, then x. The ROS convention multiplies in
// the reverse order.
Eigen::Matrix3d rotationXyz(double roll, double pitch, double yaw)
{
    return (Eigen::AngleAxisd(roll, Eigen::Vector3d::UnitX()) * Eigen::AngleAxisd(pitch, Eigen::Vector3d::UnitY())
            * Eigen::AngleAxisd(yaw, Eigen::Vector3d::UnitZ()))
        .toRotationMatrix();
}

// Declares both ends of a joint, so that a case which appends one joint fails only for the reason
// it is about. Callers wrap it in std::string because two character pointers cannot be joined with
// '+'.
const char* twoLinks = "<link name=\"a\"/><link name=\"b\"/>";

// ---------------------------------------------------------------------------
// Errors

struct ErrorCase
{
    // Printed when the case fails, to tell the entries of the table apart.
    const char* what;
    std::string document;
    // The complete text of the exception, not just a part of it.
    std::string message;
};

// Messages are compared whole, so a change of wording, quoting or named element fails here.
// Element names are case-sensitive, and a missing joint type reads as an empty one. An axis of
// length 9e-13 is refused as zero, while 1e-9 is accepted in jointAxesAreNormalisedOnReading. A
// joint whose child is "world" closes a cycle even though the document never declares that link,
// because the link a without a parent is hung from the same root.
TEST(UrdfReaderTest, everyErrorHasItsFixedText)
{
    const std::vector<ErrorCase> cases = {
        {"empty document", "", "Could not parse URDF: No document element found"},
        {"not robot", "<robut/>", "The root element is not <robot>"},
        {"root in other case", "<Robot/>", "The root element is not <robot>"},
        {"joint type",
         robot(std::string(twoLinks)
               + R"(<joint name="j" type="floating"><parent link="a"/><child link="b"/></joint>)"),
         "Unsupported joint type 'floating'"},
        {"joint type missing",
         robot(std::string(twoLinks) + R"(<joint name="j"><parent link="a"/><child link="b"/></joint>)"),
         "Unsupported joint type ''"},
        {"mimic of unknown joint",
         robot(std::string(twoLinks)
               + R"(<joint name="j" type="revolute"><parent link="a"/><child link="b"/><mimic joint="nope"/></joint>)"),
         "Could not find joint to mimic. Joint 'j' mimics 'nope', which does not exist"},
        {"expression mimic of unknown joint",
         robot(
             std::string(twoLinks)
             + R"(<joint name="j" type="revolute"><parent link="a"/><child link="b"/><mimic joint="nope" expression="2*x"/></joint>)"),
         "Could not find joint to mimic. Joint 'j' mimics 'nope', which does not exist"},
        {"mimic variable of unknown joint",
         robot(
             std::string(twoLinks)
             + R"(<joint name="j" type="revolute"><parent link="a"/><child link="b"/><mimic expression="y"><variable name="y" joint="nope"/></mimic></joint>)"),
         "Could not find joint to mimic in variable. Joint 'j' mimics 'nope', which does not exist"},
        {"zero axis",
         robot(std::string(twoLinks)
               + R"(<joint name="j" type="revolute"><parent link="a"/><child link="b"/><axis xyz="0 0 0"/></joint>)"),
         "The axis of joint 'j' has zero length"},
        {"axis without numbers",
         robot(std::string(twoLinks)
               + R"(<joint name="j" type="prismatic"><parent link="a"/><child link="b"/><axis/></joint>)"),
         "The axis of joint 'j' has zero length"},
        {"axis below 1e-12",
         robot(
             std::string(twoLinks)
             + R"(<joint name="j" type="continuous"><parent link="a"/><child link="b"/><axis xyz="0 9e-13 0"/></joint>)"),
         "The axis of joint 'j' has zero length"},
        {"parent link",
         robot(std::string(twoLinks) + R"(<joint name="j" type="fixed"><parent link="x"/><child link="b"/></joint>)"),
         "Could not find parent link 'x'"},
        {"child link",
         robot(std::string(twoLinks) + R"(<joint name="j" type="fixed"><parent link="a"/><child link="y"/></joint>)"),
         "Could not find child link 'y' from parent 'a'"},
        {"geometry kind", robot(R"(<link name="a"><collision><geometry><torus/></geometry></collision></link>)"),
         "Unsupported geometry type"},
        {"text before the shape",
         robot(R"(<link name="a"><collision><geometry>text<box size="1 1 1"/></geometry></collision></link>)"),
         "Unsupported geometry type"},
        {"empty geometry", robot(R"(<link name="a"><collision><geometry/></collision></link>)"), "Body has no shape"},
        {"no geometry", robot(R"(<link name="a"><visual/></link>)"), "Body has no shape"},
        {"cycle through the root",
         robot(R"(<link name="a"/><joint name="j" type="fixed"><parent link="a"/><child link="world"/></joint>)"),
         "The joints form a cycle through link 'world'"},
        {"cycle between links", robot(R"(<link name="a"/><link name="b"/>
                  <joint name="j1" type="fixed"><parent link="a"/><child link="b"/></joint>
                  <joint name="j2" type="fixed"><parent link="b"/><child link="a"/></joint>)"),
         "The joints form a cycle through link 'a'"},
        {"joint onto its own parent",
         robot(R"(<link name="a"/><joint name="j" type="fixed"><parent link="a"/><child link="a"/></joint>)"),
         "The joints form a cycle through link 'a'"},
    };
    for (const ErrorCase& c : cases)
        EXPECT_EQ(errorOf(c.document), c.message) << c.what;
}

TEST(UrdfReaderTest, parseErrorCarriesItsOffsetAndOtherErrorsMinusOne)
{
    // The link is never closed, so the parser meets </robot> where it expects </link>. The text is
    // 30 characters long, so the offset has to lie between 1 and 30.
    const std::string text = "<robot><link name=\"a\"></robot>";
    try {
        read(text);
        // Reached only when nothing was thrown. FAIL() returns from the test and does not throw,
        // so the handler below never sees it.
        FAIL() << "no error";
    } catch (const UrdfLoadError& error) {
        // rfind with position 0 looks only at the start of the text, which makes it a test for a
        // prefix. The parser's own wording after the prefix is left open.
        EXPECT_EQ(std::string(error.what()).rfind("Could not parse URDF: ", 0), 0u) << error.what();
        EXPECT_GT(error.offset, 0);
        EXPECT_LE(error.offset, static_cast<int>(text.size()));
    }
    try {
        read("<other/>");
        FAIL() << "no error";
    } catch (const UrdfLoadError& error) {
        // This document parses well and is refused only for its root element, so there is no text
        // position to report and the offset is -1.
        EXPECT_EQ(error.offset, -1);
    }
}

TEST(UrdfReaderTest, missingFileIsAParseError)
{
    try {
        // The path form reports a file it cannot open with the exception type and the prefix used
        // for text that does not parse, so a caller needs only one handler.
        rm::loadUrdf(std::string("/nonexistent/folder/robot.urdf"));
        FAIL() << "no error";
    } catch (const UrdfLoadError& error) {
        EXPECT_EQ(std::string(error.what()).rfind("Could not parse URDF: ", 0), 0u) << error.what();
    }
}

// A folder opens like a file here and reads as an endless stream: the parser asked for 2^63 bytes.
TEST(UrdfReaderTest, aFolderOrAMissingFileIsNamedInsteadOfParsed)
{
    rm::test::TemporaryFolder folder;
    // The folder bears the name of a URDF file, so the file extension cannot give it away.
    std::filesystem::create_directory(folder.path() / "model.urdf");
    const struct
    {
        std::string path;
        const char* problem;
    } cases[] = {
        {folder / "model.urdf", " is a folder, not a file"},
        {folder / "missing.urdf", " does not exist"},
    };
    for (const auto& c : cases) {
        try {
            rm::loadUrdf(c.path);
            // ADD_FAILURE() records the failure and goes on, so the second case still runs when
            // the first one loads.
            ADD_FAILURE() << c.path << " loaded";
        } catch (const UrdfLoadError& error) {
            // The path appears exactly as the caller gave it. The right side is a std::string, so
            // the text is compared and not the pointer.
            EXPECT_EQ(error.what(), "Could not parse URDF: " + c.path + c.problem);
            // Nothing was parsed, so there is no position either, although the message has the
            // prefix of a parse error.
            EXPECT_EQ(error.offset, -1);
        }
    }
}

TEST(UrdfReaderTest, allowancesKeepMissingChildLinksAndShapelessBodies)
{
    // With the default options this document is refused, both for the missing link 'gone' and for
    // the empty geometry. With the two allowances the joint and the body stay in the world with
    // null pointers, so code that works on such a world has to test childLink and shape before
    // using them.
    UrdfOptions options;
    options.allowMissingChildLinks = true;
    options.allowBodiesWithoutShape = true;
    const auto world = read(robot(R"(<link name="a"><collision><geometry/></collision></link>
        <joint name="j" type="revolute"><parent link="a"/><child link="gone"/></joint>)"),
                            options);
    const rm::Joint* joint = world->jointByName("j");
    ASSERT_NE(joint, nullptr);
    EXPECT_EQ(joint->parentLink, world->linkByName("a"));
    EXPECT_EQ(joint->childLink, nullptr);
    ASSERT_EQ(world->linkByName("a")->collisions.size(), 1u);
    EXPECT_EQ(world->linkByName("a")->collisions[0].shape, nullptr);
}

// ---------------------------------------------------------------------------
// Structure

TEST(UrdfReaderTest, emptyRobotHoldsOnlyTheRootLink)
{
    const auto world = read("<robot/>");
    // The reader supplies the root link itself. The world therefore holds one link more than the
    // document declares, unless the document declares "world".
    ASSERT_EQ(world->links.size(), 1u);
    EXPECT_EQ(world->links[0]->name, "world");
    EXPECT_TRUE(world->joints.empty());
    // A missing name attribute reads as an empty name and is no error.
    EXPECT_EQ(world->name, "");
}

TEST(UrdfReaderTest, orphanLinksHangFromTheRootByFixedJoints)
{
    const auto world = read(robot(R"(<link name="base_link"/><link name="arm"/>
        <joint name="j" type="revolute"><parent link="base_link"/><child link="arm"/></joint>)"));
    // The name of an attachment is made of the root's name, the link's name and "_joint", here
    // "world" + "_base_link" + "_joint".
    const rm::Joint* attach = world->jointByName("world_base_link_joint");
    ASSERT_NE(attach, nullptr);
    EXPECT_NE(dynamic_cast<const rm::FixedJoint*>(attach), nullptr);
    EXPECT_EQ(attach->parentLink, world->rootLink);
    EXPECT_EQ(attach->childLink, world->linkByName("base_link"));
    EXPECT_TRUE(attach->origin.isApprox(Eigen::Isometry3d::Identity()));
    // The link arm already is the child of j. A second joint from the root would give it two
    // parents.
    EXPECT_EQ(world->jointByName("world_arm_joint"), nullptr);
    // Joints in order of addition: the document's first, then the attachments.
    ASSERT_EQ(world->joints.size(), 2u);
    EXPECT_EQ(world->joints[0]->name, "j");
}

// A description whose root is named like the world's root (the UR5's "world"
// with its "world_joint") is one tree: the two roots are one link.
TEST(UrdfReaderTest, aDeclaredWorldLinkIsTheRootAndKeepsItsJoints)
{
    const auto world = read(robot(R"(<link name="world"><inertial><mass value="1"/></inertial></link><link name="a"/>
        <joint name="world_joint" type="fixed"><parent link="world"/><child link="a"/></joint>)"));
    // Two links, not three: the declared "world" is merged with the root the reader supplies.
    // There is only one joint because a hangs from world_joint and the root needs no attachment to
    // itself.
    ASSERT_EQ(world->links.size(), 2u);
    ASSERT_EQ(world->joints.size(), 1u);
    EXPECT_EQ(world->jointByName("world_joint")->parentLink, world->rootLink);
    EXPECT_EQ(world->jointByName("world_joint")->childLink, world->linkByName("a"));
    // Set here because the document declares the root. The model has no place for the inertial
    // element, so its text is kept on the same link, where it can be found again.
    EXPECT_TRUE(world->rootLink->extras.fromDescription);
    ASSERT_EQ(world->rootLink->extras.elements.size(), 1u);
    EXPECT_EQ(world->rootLink->extras.elements[0].xml, R"(<inertial><mass value="1"/></inertial>)");
}

TEST(UrdfReaderTest, duplicatedNamesAreKeptAndReported)
{
    // The capture has to start before the load and ends with GetCapturedStderr(). Only one capture
    // of stderr may be active at a time.
    testing::internal::CaptureStderr();
    const auto world = read(robot(R"(<link name="b"/><link name="a"/><link name="a"/><link name="b"/><link name="b"/>
        <joint name="j" type="fixed"><parent link="a"/><child link="b"/></joint>
        <joint name="j" type="fixed"><parent link="world"/><child link="a"/></joint>)"));
    const std::string errors = testing::internal::GetCapturedStderr();
    // The number counts the extra copies: three links named b give 2. Links come before joints,
    // and the link names are in alphabetical order here although the document starts with b.
    EXPECT_EQ(errors, "Link 'a' has been duplicated 1 time(s).\n"
                      "Link 'b' has been duplicated 2 time(s).\n"
                      "Joint 'j' has been duplicated 1 time(s).\n");
    // The five declared links, duplicates included, and the root.
    EXPECT_EQ(world->links.size(), 6u);
    // The first link of a name receives every reference.
    EXPECT_EQ(world->jointByName("j")->childLink, world->links[1].get());
}

TEST(UrdfReaderTest, aLaterJointTakesOverAChildLink)
{
    const auto world = read(robot(R"(<link name="a"/><link name="b"/><link name="c"/>
        <joint name="first" type="fixed"><parent link="a"/><child link="c"/></joint>
        <joint name="second" type="fixed"><parent link="b"/><child link="c"/></joint>)"));
    // A link has at most one parent joint, so when second claims c, first has to let go of it. The
    // pointers then agree in both directions. As a result childLink can be null even when
    // allowMissingChildLinks is off.
    EXPECT_EQ(world->jointByName("first")->childLink, nullptr);
    EXPECT_EQ(world->jointByName("second")->childLink, world->linkByName("c"));
    EXPECT_EQ(world->linkByName("c")->parentJoint, world->jointByName("second"));
}

// Link names cannot be resolved while the joints are met in document order: here both names are
// still unknown when the joint comes up. The lookup has to wait until the links of the whole
// document are known.
TEST(UrdfReaderTest, jointsMayNameLinksDeclaredAfterThem)
{
    const auto world = read(robot(R"(<joint name="j" type="fixed"><parent link="a"/><child link="b"/></joint>
        <link name="a"/><link name="b"/>)"));
    EXPECT_EQ(world->linkByName("b")->parentJoint, world->jointByName("j"));
}

// ---------------------------------------------------------------------------
// Joints

TEST(UrdfReaderTest, continuousJointKeepsItsAxisAndVelocityButNotItsLimits)
{
    const auto world = read(robot(std::string(twoLinks) + R"(
        <joint name="j" type="continuous"><parent link="a"/><child link="b"/>
          <axis xyz="1 0 0"/><limit lower="-1" upper="1" velocity="2.5"/></joint>)"));
    const auto* joint = dynamic_cast<const rm::RevoluteJoint*>(world->jointByName("j"));
    ASSERT_NE(joint, nullptr);
    EXPECT_TRUE(joint->isContinuous());
    EXPECT_EQ(joint->axis, Eigen::Vector3d::UnitX());
    EXPECT_DOUBLE_EQ(joint->maxVelocity, 2.5);
    // The written limits of -1 and 1 are passed over for a continuous joint, which gets one full
    // turn from -pi to pi. The velocity stands in the same <limit> element and is still read, as
    // the 2.5 above shows.
    EXPECT_DOUBLE_EQ(joint->lowerLimits[0], -M_PI);
    EXPECT_DOUBLE_EQ(joint->upperLimits[0], M_PI);
}

// Axes as real descriptions write them, a little off unit length (one of
// romeo's is 5.8e-7 long), turn links by true rotations; a fixed joint's axis
// is not read at all, so even a zero one is no error there.
TEST(UrdfReaderTest, jointAxesAreNormalisedOnReading)
{
    const std::string text = robot(R"(<link name="a"/><link name="b"/><link name="c"/><link name="d"/>
        <joint name="off" type="revolute"><parent link="a"/><child link="b"/><axis xyz="0 0.99999942 0"/></joint>
        <joint name="slanted" type="continuous"><parent link="b"/><child link="c"/><axis xyz="3 0 4"/></joint>
        <joint name="slide" type="prismatic"><parent link="c"/><child link="d"/><axis xyz="1e-9 0 0"/></joint>
        <joint name="fixed" type="fixed"><parent link="d"/><child link="e"/><axis xyz="0 0 0"/></joint>
        <link name="e"/>)");
    const auto world = read(text);
    // Serves revolute, continuous and prismatic joints only. Revolute and prismatic joints each
    // have an axis of their own, so the type has to be found out first. The name must belong to
    // one of these kinds, since the last cast is used without a test for null.
    const auto axisOf = [&](const char* name) {
        const rm::Joint* joint = world->jointByName(name);
        if (const auto* revolute = dynamic_cast<const rm::RevoluteJoint*>(joint))
            return revolute->axis;
        return dynamic_cast<const rm::PrismaticJoint*>(joint)->axis;
    };
    // Dividing by the length leaves exactly 1 here. For "slanted" the length of (3, 0, 4) is 5,
    // which gives (0.6, 0, 0.8), and the 1e-9 of "slide" grows to 1 in the same way.
    EXPECT_EQ(axisOf("off"), Eigen::Vector3d::UnitY());
    EXPECT_TRUE(axisOf("slanted").isApprox(Eigen::Vector3d(0.6, 0, 0.8), 1e-15));
    EXPECT_TRUE(axisOf("slide").isApprox(Eigen::Vector3d::UnitX(), 1e-15));
    for (const char* name : {"off", "slanted", "slide"})
        EXPECT_NEAR(axisOf(name).norm(), 1.0, 1e-15) << name;

    rm::State state(world.get());
    // One value for each of the three moving joints; the fixed joint takes none. The slide gets
    // 25.0, a length, which must not affect the rotation checked below.
    state.setPositions(Eigen::Vector3d(1.3, -2.1, 25.0));
    // The link e is at the far end of the chain, so its rotation collects those of all joints
    // before it. A rotation matrix times its transpose is the identity; a matrix built from an
    // axis off unit length would miss it by far more than 1e-15.
    const Eigen::Matrix3d rotation = state.linkTransform(world->linkByName("e")).linear();
    EXPECT_LT((rotation * rotation.transpose() - Eigen::Matrix3d::Identity()).cwiseAbs().maxCoeff(), 1e-15);
}

TEST(UrdfReaderTest, onlyPrismaticLimitsAreScaledAndMissingPartsDefault)
{
    const std::string text = robot(R"(<link name="a"/><link name="b"/><link name="c"/><link name="d"/>
        <joint name="p" type="prismatic"><parent link="a"/><child link="b"/>
          <axis xyz="0 2 0"/><limit lower="-500" upper="500" velocity="100"/></joint>
        <joint name="r" type="revolute"><parent link="b"/><child link="c"/><limit lower="-2" upper="1"/></joint>
        <joint name="f" type="fixed"><parent link="c"/><child link="d"/><axis xyz="1 0 0"/><limit lower="-1" upper="1" velocity="1"/></joint>)");
    // The same document is read at three scales: the stroke of 500 becomes 500, 0.5 and 500000,
    // while the values of r and f have to stay the same.
    for (const double scale : {1.0, 0.001, 1000.0}) {
        SCOPED_TRACE(scale);
        UrdfOptions options;
        options.lengthScale = scale;
        testing::internal::CaptureStderr();
        const auto world = read(text, options);
        // Only r is reported. Its <limit> has no velocity, whereas p and f state one.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Joint 'r' has no velocity set\n");

        // A prismatic joint's stroke and speed are lengths; its axis is a direction.
        const auto* prismatic = dynamic_cast<const rm::PrismaticJoint*>(world->jointByName("p"));
        ASSERT_NE(prismatic, nullptr);
        EXPECT_DOUBLE_EQ(prismatic->lowerLimits[0], -500.0 * scale);
        EXPECT_DOUBLE_EQ(prismatic->upperLimits[0], 500.0 * scale);
        // The written axis (0, 2, 0) is normalised and not scaled, so the result is the same at
        // all three scales.
        EXPECT_EQ(prismatic->axis, Eigen::Vector3d::UnitY());
        EXPECT_DOUBLE_EQ(prismatic->maxVelocity, 100.0 * scale);

        const auto* revolute = dynamic_cast<const rm::RevoluteJoint*>(world->jointByName("r"));
        ASSERT_NE(revolute, nullptr);
        // Without an <axis> element the default convention turns about z.
        EXPECT_EQ(revolute->axis, Eigen::Vector3d::UnitZ());
        EXPECT_DOUBLE_EQ(revolute->lowerLimits[0], -2.0);
        EXPECT_DOUBLE_EQ(revolute->upperLimits[0], 1.0);
        EXPECT_FALSE(revolute->isContinuous());

        // A fixed joint has no variable, so it gets no limits to test against.
        const rm::Joint* fixed = world->jointByName("f");
        EXPECT_EQ(fixed->lowerLimits.size(), 0);
        // The fixed joint still stores the velocity from its <limit>, and it does so unscaled,
        // because only a prismatic joint's velocity is a length per time.
        EXPECT_DOUBLE_EQ(fixed->maxVelocity, 1.0);
        // One variable each for p and r.
        EXPECT_EQ(world->variableCount, 2u);
    }
}

// Limits that no position can meet still load as written, with a warning that
// names the joint and both values (prismatic ones in the scaled length).
TEST(UrdfReaderTest, invertedLimitsLoadWithAWarning)
{
    const std::string text = robot(R"(<link name="a"/><link name="b"/><link name="c"/><link name="d"/>
        <joint name="r" type="revolute"><parent link="a"/><child link="b"/><limit lower="1.5" upper="-1.5" velocity="1"/></joint>
        <joint name="p" type="prismatic"><parent link="b"/><child link="c"/><limit lower="0.2" upper="0.1" velocity="1"/></joint>
        <joint name="ok" type="revolute"><parent link="c"/><child link="d"/><limit lower="1" upper="1" velocity="1"/></joint>)");
    UrdfOptions options;
    options.lengthScale = 1000.0;
    testing::internal::CaptureStderr();
    const auto world = read(text, options);
    // The check runs on the values after scaling, so the prismatic 0.2 and 0.1 appear as 200 and
    // 100, while the angles keep their numbers. The joint "ok" has equal limits, which a single
    // position can meet, and gives no warning.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Joint 'r' has its lower limit 1.5 above its upper limit -1.5\n"
                                                      "Joint 'p' has its lower limit 200 above its upper limit 100\n");
    // The pair is stored as written and not swapped. Code that reads limits() cannot rely on the
    // lower value being the smaller one.
    EXPECT_EQ(world->jointByName("r")->limits(0), std::make_pair(1.5, -1.5));
    EXPECT_EQ(world->jointByName("p")->limits(0), std::make_pair(200.0, 100.0));
}

TEST(UrdfReaderTest, lengthsThatOverflowWhenScaledNameTheirElement)
{
    // The largest double is about 1.8e308. A length of 1e306 is still a valid number, but times
    // 1000 it would be 1e309 and become infinite. The message names the attribute, the element and
    // the joint, link or calibration that owns it, so the number can be found in a long document.
    // Negative values overflow just the same, as the body origin and the plane show.
    const std::vector<ErrorCase> cases = {
        {"joint origin",
         robot(
             std::string(twoLinks)
             + R"(<joint name="j" type="fixed"><parent link="a"/><child link="b"/><origin xyz="1e306 0 0"/></joint>)"),
         "The xyz of <origin> in joint 'j' is too large for the length scale"},
        {"body origin",
         robot(
             R"(<link name="a"><collision><origin xyz="0 0 -1e306"/><geometry><sphere radius="1"/></geometry></collision></link>)"),
         "The xyz of <origin> in link 'a' is too large for the length scale"},
        {"sphere",
         robot(R"(<link name="a"><collision><geometry><sphere radius="1e306"/></geometry></collision></link>)"),
         "The radius of <sphere> in link 'a' is too large for the length scale"},
        {"cylinder",
         robot(R"(<link name="a"><visual><geometry><cylinder radius="1" length="1e307"/></geometry></visual></link>)"),
         "The length of <cylinder> in link 'a' is too large for the length scale"},
        {"box", robot(R"(<link name="a"><collision><geometry><box size="1 1e306 1"/></geometry></collision></link>)"),
         "The size of <box> in link 'a' is too large for the length scale"},
        {"plane",
         robot(
             R"(<link name="a"><collision><geometry><plane normal="0 0 1" distance="-1e306"/></geometry></collision></link>)"),
         "The distance of <plane> in link 'a' is too large for the length scale"},
        {"prismatic limit",
         robot(
             std::string(twoLinks)
             + R"(<joint name="p" type="prismatic"><parent link="a"/><child link="b"/><limit upper="1e306" velocity="1"/></joint>)"),
         "The upper of <limit> in joint 'p' is too large for the length scale"},
        {"measurement",
         robot(R"(<calibration name="c"><measurement name="m"><origin xyz="0 1e306 0"/></measurement></calibration>)"),
         "The xyz of <origin> in calibration 'c' is too large for the length scale"},
    };
    UrdfOptions options;
    // This factor pushes the lengths in the table out of range; with the default scale of 1 the
    // same documents load.
    options.lengthScale = 1000.0;
    for (const ErrorCase& c : cases) {
        EXPECT_EQ(errorOf(c.document, options), c.message) << c.what;
        // The same numbers are fine where nothing scales them.
        EXPECT_EQ(errorOf(c.document), "") << c.what;
    }
    // Angles are not lengths: a huge revolute limit stays as it is.
    const auto world = read(
        robot(
            std::string(twoLinks)
            + R"(<joint name="r" type="revolute"><parent link="a"/><child link="b"/><limit upper="1e306" velocity="1e306"/></joint>)"),
        options);
    EXPECT_DOUBLE_EQ(world->jointByName("r")->upperLimits[0], 1e306);
}

// One chain of fixed joints covers four ways to write an origin: by rpy, by quaternion, by a zero
// quaternion and not at all. Fixed joints give no warnings about velocities, so what is captured
// on stderr can only concern the origins.
TEST(UrdfReaderTest, originsReadTranslationRpyAndQuaternion)
{
    UrdfOptions options;
    options.lengthScale = 0.001;
    testing::internal::CaptureStderr();
    const auto world = read(robot(R"(<link name="a"/><link name="b"/><link name="c"/><link name="d"/><link name="e"/>
        <joint name="rpy" type="fixed"><parent link="a"/><child link="b"/><origin xyz="1 2 3" rpy="0.1 0.2 0.3"/></joint>
        <joint name="quat" type="fixed"><parent link="b"/><child link="c"/><origin xyz="1 0 0" rpy="1 1 1" wxyz="2 0 0 2"/></joint>
        <joint name="zero" type="fixed"><parent link="c"/><child link="d"/><origin rpy="0.5 0 0" wxyz="0 0 0 0"/></joint>
        <joint name="none" type="fixed"><parent link="d"/><child link="e"/></joint>)"),
                            options);
    const std::string errors = testing::internal::GetCapturedStderr();

    const Eigen::Isometry3d& rpy = world->jointByName("rpy")->origin;
    // The translation (1, 2, 3) times the scale of 0.001. The angles next to it are taken as they
    // stand.
    EXPECT_TRUE(rpy.translation().isApprox(Eigen::Vector3d(0.001, 0.002, 0.003)));
    EXPECT_TRUE(rpy.linear().isApprox(rotationXyz(0.1, 0.2, 0.3), 1e-12));
    // Makes sure that the comparison can tell rotations apart: another order and sign of the same
    // three angles has to differ by more than 1e-3.
    EXPECT_FALSE(rpy.linear().isApprox(rotationXyz(0.3, 0.2, 0.1).transpose(), 1e-3));

    // w, x, y, z = (2, 0, 0, 2): a quarter turn about z once normalised; it
    // replaces the rpy rotation and keeps the translation.
    const Eigen::Isometry3d& quat = world->jointByName("quat")->origin;
    EXPECT_TRUE(
        quat.linear().isApprox(Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitZ()).toRotationMatrix(), 1e-12));
    EXPECT_TRUE(quat.translation().isApprox(Eigen::Vector3d(0.001, 0, 0)));
    // The quaternion (2, 0, 0, 2) has the length sqrt(8). Used without normalising, it would not
    // give a pure rotation with determinant 1.
    EXPECT_NEAR(quat.linear().determinant(), 1.0, 1e-12);

    // A zero quaternion has no direction to normalise, so the rotation becomes the identity. The
    // roll of 0.5 in the same element is not used as a fallback, because a wxyz attribute replaces
    // rpy even when it is zero.
    EXPECT_TRUE(world->jointByName("zero")->origin.linear().isIdentity());
    EXPECT_NE(errors.find("Origin quaternion '0 0 0 0' is zero"), std::string::npos) << errors;
    // Exactly one line of warnings, so the three other origins were read without complaint.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1);

    EXPECT_TRUE(world->jointByName("none")->origin.isApprox(Eigen::Isometry3d::Identity()));
}

TEST(UrdfReaderTest, rosConventionsReadRpyAsZyxAndDefaultTheAxisToX)
{
    // The conventions can only be told apart by an origin that turns about two axes and by joints
    // without an <axis>. The joint "given" is the counterpart: a written axis must not depend on
    // the convention.
    const std::string text = robot(R"(<link name="a"/><link name="b"/><link name="c"/><link name="d"/><link name="e"/>
        <joint name="turned" type="fixed"><parent link="a"/><child link="b"/><origin xyz="1 0 0" rpy="1.5707963267948966 0 1.5707963267948966"/></joint>
        <joint name="revolute" type="revolute"><parent link="b"/><child link="c"/></joint>
        <joint name="prismatic" type="prismatic"><parent link="c"/><child link="d"/></joint>
        <joint name="given" type="revolute"><parent link="d"/><child link="e"/><axis xyz="0 1 0"/></joint>)");
    struct Case
    {
        rm::UrdfConventions conventions;
        Eigen::Matrix3d rotation;
        Eigen::Vector3d defaultAxis;
    };
    // The same two quarter turns are multiplied in both orders below: roll * yaw for Cell and yaw
    // * roll for Ros.
    const Eigen::AngleAxisd roll(M_PI / 2, Eigen::Vector3d::UnitX());
    const Eigen::AngleAxisd yaw(M_PI / 2, Eigen::Vector3d::UnitZ());
    const std::vector<Case> cases = {
        {rm::UrdfConventions::Cell, (roll * yaw).toRotationMatrix(), Eigen::Vector3d::UnitZ()},
        {rm::UrdfConventions::Ros, (yaw * roll).toRotationMatrix(), Eigen::Vector3d::UnitX()},
    };
    // The two orders differ for two turned axes: after a quarter turn about x,
    // then z (ROS), the frame's x axis points along world y.
    EXPECT_TRUE(cases[1].rotation.col(0).isApprox(Eigen::Vector3d::UnitY()));
    // Without this difference the loop below would pass even if the reader ignored the option.
    EXPECT_FALSE(cases[0].rotation.isApprox(cases[1].rotation, 1e-3));
    for (const Case& c : cases) {
        UrdfOptions options;
        options.conventions = c.conventions;
        // The length scale works the same way in both conventions: the 1 in xyz becomes 1000.
        options.lengthScale = 1000.0;
        const auto world = read(text, options);
        const Eigen::Isometry3d& origin = world->jointByName("turned")->origin;
        EXPECT_TRUE(origin.linear().isApprox(c.rotation, 1e-12)) << origin.linear();
        EXPECT_TRUE(origin.translation().isApprox(Eigen::Vector3d(1000, 0, 0)));
        EXPECT_EQ(dynamic_cast<const rm::RevoluteJoint*>(world->jointByName("revolute"))->axis, c.defaultAxis);
        EXPECT_EQ(dynamic_cast<const rm::PrismaticJoint*>(world->jointByName("prismatic"))->axis, c.defaultAxis);
        // An axis written as (0, 1, 0) is taken as it stands under both conventions.
        EXPECT_EQ(dynamic_cast<const rm::RevoluteJoint*>(world->jointByName("given"))->axis, Eigen::Vector3d::UnitY());
    }
    // The cell convention stays the default.
    EXPECT_EQ(UrdfOptions{}.conventions, rm::UrdfConventions::Cell);
}

// A mimic comes in two forms. The linear one computes multiplier * source + offset from one joint.
// The other evaluates an expression whose variables are each bound to a joint by a <variable>
// element.
TEST(UrdfReaderTest, mimicsReadLinearAndExpressionForms)
{
    const auto world =
        read(robot(R"(<link name="a"/><link name="b"/><link name="c"/><link name="d"/><link name="e"/><link name="f"/>
        <joint name="src" type="revolute"><parent link="a"/><child link="b"/></joint>
        <joint name="other" type="prismatic"><parent link="b"/><child link="c"/></joint>
        <joint name="linear" type="revolute"><parent link="c"/><child link="d"/><mimic joint="src" multiplier="-2" offset="0.5"/></joint>
        <joint name="defaults" type="revolute"><parent link="d"/><child link="e"/><mimic joint="src"/></joint>
        <joint name="map" type="revolute"><parent link="e"/><child link="f"/>
          <mimic expression="u + 2*v"><variable name="v" joint="src"/><variable name="u" joint="src"/><variable name="u" joint="other"/></mimic></joint>)"));
    const rm::Joint* src = world->jointByName("src");
    const rm::Joint* other = world->jointByName("other");

    const rm::Joint* linear = world->jointByName("linear");
    ASSERT_TRUE(linear->mimic);
    EXPECT_EQ(linear->mimic->joint, src);
    EXPECT_DOUBLE_EQ(linear->mimic->multiplier, -2.0);
    EXPECT_DOUBLE_EQ(linear->mimic->offset, 0.5);
    // An empty expression is what marks the linear form.
    EXPECT_FALSE(linear->mimic->expression);

    const rm::Joint* defaults = world->jointByName("defaults");
    ASSERT_TRUE(defaults->mimic);
    // A mimic that names only its joint copies the position: multiplier 1 and offset 0.
    EXPECT_DOUBLE_EQ(defaults->mimic->multiplier, 1.0);
    EXPECT_DOUBLE_EQ(defaults->mimic->offset, 0.0);

    const rm::Joint* map = world->jointByName("map");
    ASSERT_TRUE(map->mimic);
    // The document binds u twice, first to src and then to other. The names are unique, so two
    // variables remain and the later binding of u counts.
    ASSERT_EQ(map->mimic->variables.size(), 2u);
    EXPECT_EQ(map->mimic->variables.at("u"), other);
    EXPECT_EQ(map->mimic->variables.at("v"), src);

    rm::State state(world.get());
    // Only the two source joints are set. The three mimicking joints get their positions from
    // them.
    state.setJointPosition(src, 0, 0.25);
    state.setJointPosition(other, 0, 3.0);
    // -2 * 0.25 + 0.5 = 0.
    EXPECT_DOUBLE_EQ(state.position(linear, 0), 0.0);
    EXPECT_DOUBLE_EQ(state.position(defaults, 0), 0.25);
    // u is 3.0 from other and v is 0.25 from src, so u + 2 * v = 3.5. With the first binding of u
    // it would have been 0.75.
    EXPECT_DOUBLE_EQ(state.position(map, 0), 3.5);
}

TEST(UrdfReaderTest, aMimicMayFollowAJointDeclaredAfterIt)
{
    // Grippers and hands often list the following finger first.
    const auto world = read(robot(R"(<link name="a"/><link name="b"/><link name="c"/><link name="d"/>
        <joint name="follower" type="prismatic"><parent link="a"/><child link="b"/><mimic joint="driver" multiplier="2"/></joint>
        <joint name="variables" type="revolute"><parent link="b"/><child link="c"/>
          <mimic expression="3*y"><variable name="y" joint="driver"/></mimic></joint>
        <joint name="driver" type="prismatic"><parent link="c"/><child link="d"/></joint>)"));
    // The driver comes last in the document, so both mimics name a joint the reader has not met
    // yet. Such names can only be resolved after the joints have been read.
    const rm::Joint* driver = world->jointByName("driver");
    const rm::Joint* follower = world->jointByName("follower");
    const rm::Joint* variables = world->jointByName("variables");
    ASSERT_TRUE(follower->mimic);
    EXPECT_EQ(follower->mimic->joint, driver);
    ASSERT_TRUE(variables->mimic);
    EXPECT_EQ(variables->mimic->variables.at("y"), driver);
    // The driver lists the joints that follow it, and one that uses it only as a variable of an
    // expression is listed as well. The order here is that of the document.
    EXPECT_EQ(driver->mimickingJoints,
              (std::vector<rm::Joint*>{world->jointByName("follower"), world->jointByName("variables")}));

    rm::State state(world.get());
    state.setJointPosition(driver, 0, 0.5);
    // The multiplier 2 gives 2 * 0.5 = 1.0, and the expression 3 * y gives 1.5.
    EXPECT_DOUBLE_EQ(state.position(follower, 0), 1.0);
    EXPECT_DOUBLE_EQ(state.position(variables, 0), 1.5);
}

// A mimic with both a joint and an expression needs no <variable> element: x stands for the
// position of the named joint.
TEST(UrdfReaderTest, expressionMimicOfOneJointUsesX)
{
    const auto world = read(robot(R"(<link name="a"/><link name="b"/><link name="c"/>
        <joint name="src" type="prismatic"><parent link="a"/><child link="b"/></joint>
        <joint name="follower" type="prismatic"><parent link="b"/><child link="c"/><mimic joint="src" expression="x*x + 1"/></joint>)"));
    const rm::Joint* follower = world->jointByName("follower");
    ASSERT_TRUE(follower->mimic);
    // Both members are set in this form, so a non-null joint alone does not mean that the mimic is
    // linear.
    ASSERT_TRUE(follower->mimic->expression);
    EXPECT_EQ(follower->mimic->joint, world->jointByName("src"));
    rm::State state(world.get());
    state.setJointPosition(world->jointByName("src"), 0, 3.0);
    // 3 * 3 + 1 = 10.
    EXPECT_DOUBLE_EQ(state.position(follower, 0), 10.0);
}

// ---------------------------------------------------------------------------
// Bodies, shapes and materials

TEST(UrdfReaderTest, primitiveShapesAreScaledExceptPlaneNormals)
{
    UrdfOptions options;
    // A factor of 10 makes a missed or doubled scaling show up at once in the sizes below.
    options.lengthScale = 10.0;
    const auto world = read(robot(R"(<link name="a">
        <collision><geometry><box size="1 2 3"/></geometry></collision>
        <collision><geometry><cylinder radius="0.5" length="2"/></geometry></collision>
        <collision><geometry><capsule radius="0.25" length="1"/></geometry></collision>
        <collision><geometry><cone radius="1"/></geometry></collision>
        <collision><geometry><sphere radius="0.3"/></geometry></collision>
        <collision><geometry><plane normal="0 0 2" distance="0.5"/></geometry></collision>
        <collision><geometry><sphere radius="1"/><box size="1 1 1"/></geometry><geometry><box size="4 4 4"/></geometry>
          <origin xyz="1 0 0"/><origin xyz="0 1 0"/></collision>
      </link>)"),
                            options);
    // Bodies keep the order of their elements, so the index tells which shape of the document is
    // meant.
    const auto& bodies = world->linkByName("a")->collisions;
    ASSERT_EQ(bodies.size(), 7u);
    const auto* box = dynamic_cast<const rm::Box*>(bodies[0].shape.get());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->boundingBox().sizes().isApprox(Eigen::Vector3d(10, 20, 30)));
    const auto* cylinder = dynamic_cast<const rm::Cylinder*>(bodies[1].shape.get());
    ASSERT_NE(cylinder, nullptr);
    // The radius 0.5 gives a diameter of 1, so the box measures 10 across and 20 along z, where
    // the length lies.
    EXPECT_TRUE(cylinder->boundingBox().sizes().isApprox(Eigen::Vector3d(10, 10, 20)));
    const auto* capsule = dynamic_cast<const rm::Capsule*>(bodies[2].shape.get());
    ASSERT_NE(capsule, nullptr);
    // The length of a capsule does not include its round ends: 1 + 2 * 0.25 = 1.5, which is 15
    // after scaling.
    EXPECT_TRUE(capsule->boundingBox().sizes().isApprox(Eigen::Vector3d(5, 5, 15)));
    const auto* cone = dynamic_cast<const rm::Cone*>(bodies[3].shape.get());
    ASSERT_NE(cone, nullptr);
    // The cone in the document has no length. It reads as 0, which gives a flat cone and no error.
    EXPECT_DOUBLE_EQ(cone->boundingBox().sizes().z(), 0.0);
    const auto* sphere = dynamic_cast<const rm::Sphere*>(bodies[4].shape.get());
    ASSERT_NE(sphere, nullptr);
    EXPECT_TRUE(sphere->boundingBox().sizes().isApprox(Eigen::Vector3d(6, 6, 6)));
    const auto* plane = dynamic_cast<const rm::Plane*>(bodies[5].shape.get());
    ASSERT_NE(plane, nullptr);
    // The normal (0, 0, 2) is a direction, so it is normalised and not scaled.
    EXPECT_TRUE(plane->normal.isApprox(Eigen::Vector3d::UnitZ()));
    // The distance is scaled to 5 but not divided by the length of the written normal, which would
    // have given 2.5.
    EXPECT_DOUBLE_EQ(plane->offset, 5.0);
    // The last geometry and the last origin count; only a geometry's first child.
    const auto* last = dynamic_cast<const rm::Box*>(bodies[6].shape.get());
    ASSERT_NE(last, nullptr);
    // The box of size 4 comes from the second geometry. The sphere and the box of size 1 in the
    // first one leave no trace.
    EXPECT_TRUE(last->boundingBox().sizes().isApprox(Eigen::Vector3d(40, 40, 40)));
    EXPECT_TRUE(bodies[6].origin.translation().isApprox(Eigen::Vector3d(0, 10, 0)));
}

TEST(UrdfReaderTest, visualsCanBeSkippedAndALinkWithoutCollisionIsReported)
{
    const std::string text =
        robot(R"(<link name="a"><visual><geometry><sphere radius="1"/></geometry></visual></link>)");
    testing::internal::CaptureStderr();
    const auto withVisuals = read(text);
    // The text is compared whole, so this is the only warning the document raises.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Link 'a' has visual but no collision geometry\n");
    EXPECT_EQ(withVisuals->linkByName("a")->visuals.size(), 1u);

    UrdfOptions options;
    // With visuals off the reader does not look into them at all: the <torus/> below would
    // otherwise be an unsupported geometry and fail the load.
    options.loadVisuals = false;
    testing::internal::CaptureStderr();
    const auto without =
        read(robot(R"(<link name="a"><visual><geometry><torus/></geometry></visual></link>)"), options);
    // The warning about a missing collision is tied to loaded visuals, so it does not appear
    // either.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(without->linkByName("a")->visuals.empty());
}

TEST(UrdfReaderTest, materialsAreSharedByNameInDocumentOrder)
{
    // Colours become known by name as the document is read from top to bottom. Link a refers to
    // "late" before link c defines it, "red" is defined inside a body of a and used by b, and
    // "blue" is defined at the top for the whole robot.
    const auto world = read(robot(R"(
        <material name="blue"><color rgba="0 0 1 1"/></material>
        <link name="a">
          <visual><geometry><sphere radius="1"/></geometry><material name="late"/></visual>
          <visual><geometry><sphere radius="1"/></geometry><material name="red"><color rgba="1 0 0 0.5"/></material></visual>
          <collision><geometry><sphere radius="1"/></geometry></collision>
        </link>
        <link name="b">
          <visual><geometry><sphere radius="1"/></geometry><material name="red"/></visual>
          <visual><geometry><sphere radius="1"/></geometry><material name="blue"/></visual>
          <visual><geometry><sphere radius="1"/></geometry><material name="grey"><color rgba="0.5 0.5 0.5 1"/></material></visual>
          <visual><geometry><sphere radius="1"/></geometry><material name="red"/><material name="unknown"/></visual>
          <collision><geometry><sphere radius="1"/></geometry></collision>
        </link>
        <link name="c">
          <visual><geometry><sphere radius="1"/></geometry><material name="late"><color rgba="0 1 0 1"/></material></visual>
          <collision><geometry><sphere radius="1"/></geometry></collision>
        </link>)"));
    const auto& a = world->linkByName("a")->visuals;
    const auto& b = world->linkByName("b")->visuals;
    EXPECT_FALSE(a[0].hasColor) << "a name defined later is not known yet";
    // A body without a known colour holds the default grey. Only hasColor tells whether the
    // description gave one.
    EXPECT_EQ(a[0].color, Eigen::Vector4d(0.5, 0.5, 0.5, 1.0));
    EXPECT_TRUE(a[1].hasColor);
    EXPECT_EQ(a[1].color, Eigen::Vector4d(1, 0, 0, 0.5));
    // This body defines "red" itself. Link b has only the name and still gets the same colour,
    // transparency included.
    EXPECT_TRUE(b[0].hasColor);
    EXPECT_EQ(b[0].color, Eigen::Vector4d(1, 0, 0, 0.5));
    EXPECT_TRUE(b[1].hasColor);
    EXPECT_EQ(b[1].color, Eigen::Vector4d(0, 0, 1, 1));
    // The written colour equals the default exactly, and therefore cannot be told from a colour
    // that was never given.
    EXPECT_FALSE(b[2].hasColor) << "the default grey counts as no colour";
    // The last element names an unknown material, so the body has no colour. The known "red"
    // before it is not used as a fallback.
    EXPECT_FALSE(b[3].hasColor) << "the last material element counts";
    // Collision bodies never take a colour.
    EXPECT_FALSE(world->linkByName("a")->collisions[0].hasColor);
}

// ---------------------------------------------------------------------------
// Numbers

TEST(UrdfReaderTest, numberListsReadLikeStreamExtraction)
{
    struct Case
    {
        const char* text;
        Eigen::Vector3d expected;
    };
    // Reading stops at the first text that is no number, and the components not reached stay 0: "1
    // x 3" gives (1, 0, 0) without going on to the 3. A comma stops it too. A sign can begin the
    // next number without a space, so "1-2 3" gives (1, -2, 3). In "0x10" only the 0 counts, "nan"
    // is not taken as a number, and a fourth value is ignored.
    const std::vector<Case> cases = {
        {"1 2 3", {1, 2, 3}},   {"  1.5\t-2e1\n+3  ", {1.5, -20, 3}},
        {"1 2 3 4", {1, 2, 3}}, {"1 2", {1, 2, 0}},
        {"1 x 3", {1, 0, 0}},   {"1,5 2 3", {1, 0, 0}},
        {"1-2 3", {1, -2, 3}},  {".5 5. 0x10", {0.5, 5, 0}},
        {"nan 1 2", {0, 0, 0}}, {"", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        const auto world = read(robot(
            std::string(
                R"(<link name="a"/><joint name="j" type="fixed"><parent link="world"/><child link="a"/><origin xyz=")")
            + c.text + R"("/></joint>)"));
        // isApprox() measures the difference against the smaller of the two vectors, which leaves
        // no tolerance next to zero. The cases that expect zero are therefore also tested with
        // isZero().
        EXPECT_TRUE(world->jointByName("j")->origin.translation().isApprox(c.expected)
                    || (c.expected.isZero() && world->jointByName("j")->origin.translation().isZero()))
            << '"' << c.text << "\" gave " << world->jointByName("j")->origin.translation().transpose();
    }
}

// Single attributes follow other rules than the lists above. Leading space is skipped and trailing
// text dropped, so " -0.5rad" is -0.5 and no unit is converted. Hexadecimal notation is understood
// here, and 0x1p1 is 1 * 2^1 = 2. Text without a leading number gives 0 and no error.
TEST(UrdfReaderTest, singleNumbersTakeTheirLeadingNumericPart)
{
    const auto world = read(robot(std::string(twoLinks) + R"(
        <joint name="j" type="revolute"><parent link="a"/><child link="b"/><limit lower=" -0.5rad" upper="0x1p1" velocity="abc"/></joint>)"));
    const rm::Joint* joint = world->jointByName("j");
    EXPECT_DOUBLE_EQ(joint->lowerLimits[0], -0.5);
    EXPECT_DOUBLE_EQ(joint->upperLimits[0], 2.0);
    EXPECT_DOUBLE_EQ(joint->maxVelocity, 0.0);
}

TEST(UrdfReaderTest, numbersIgnoreACommaDecimalLocale)
{
    // The locale has to be in place before the document is read. A conversion that follows it
    // would expect a comma and stop at the '.', so that "0.5" became 0.
    rm::test::CommaDecimalLocale locale;
    if (!locale.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // The document has numbers in lists (xyz, rpy) and in single attributes (radius, limits),
    // since the two are read by different rules.
    const auto world =
        read(robot(R"(<link name="a"><collision><geometry><sphere radius="0.5"/></geometry></collision></link>
        <joint name="j" type="revolute"><parent link="world"/><child link="a"/>
          <origin xyz="0.5 1.25 -2.5" rpy="0.5 0 0"/><limit lower="-1.5" upper="1.5" velocity="0.75"/></joint>)"));
    const rm::Joint* joint = world->jointByName("j");
    EXPECT_TRUE(joint->origin.translation().isApprox(Eigen::Vector3d(0.5, 1.25, -2.5)));
    EXPECT_TRUE(joint->origin.linear().isApprox(rotationXyz(0.5, 0, 0)));
    EXPECT_DOUBLE_EQ(joint->lowerLimits[0], -1.5);
    EXPECT_DOUBLE_EQ(joint->upperLimits[0], 1.5);
    EXPECT_DOUBLE_EQ(joint->maxVelocity, 0.75);
    // The radius 0.5 gives a sphere of diameter 1. Had the fraction been lost, the box would have
    // no size.
    EXPECT_TRUE(world->linkByName("a")->collisions[0].shape->boundingBox().sizes().isApprox(Eigen::Vector3d(1, 1, 1)));
}

// ---------------------------------------------------------------------------
// Calibrations

TEST(UrdfReaderTest, calibrationsReadMeasurementsAndSkipUnknownJoints)
{
    // A measurement may name a joint twice, name one that does not exist, or give no value, and a
    // calibration may name an unknown parent link. None of this stops the load.
    UrdfOptions options;
    options.lengthScale = 1000.0;
    testing::internal::CaptureStderr();
    const auto world = read(robot(std::string(twoLinks) + R"(
        <joint name="j" type="revolute"><parent link="a"/><child link="b"/></joint>
        <calibration name="cal"><parent link="b"/>
          <measurement name="m1"><origin xyz="0.001 0 0"/><joint name="j" value="0.5"/><joint name="j" value="0.75"/><joint name="ghost" value="1"/></measurement>
          <measurement name="m2"><joint name="j"/></measurement>
        </calibration>
        <calibration name="loose"><parent link="nowhere"/></calibration>)"),
                            options);
    const std::string errors = testing::internal::GetCapturedStderr();
    // The unknown joint gives the only warning. The unknown parent link of "loose" is passed over
    // in silence, and so is the revolute joint without any <limit> element.
    EXPECT_EQ(errors, "Calibration 'cal' measurement 'm1' names unknown joint 'ghost'; the entry is skipped\n");

    ASSERT_EQ(world->calibrations.size(), 2u);
    const rm::Calibration& cal = *world->calibrations[0];
    EXPECT_EQ(cal.name, "cal");
    EXPECT_EQ(cal.parentLink, world->linkByName("b"));
    ASSERT_EQ(cal.measurements.size(), 2u);
    const rm::Joint* j = world->jointByName("j");
    EXPECT_EQ(cal.measurements[0].name, "m1");
    EXPECT_TRUE(cal.measurements[0].origin.translation().isApprox(Eigen::Vector3d(1, 0, 0)));
    // The joint is the key, so the two entries for j leave one value and the later 0.75 replaces
    // 0.5. The entry for 'ghost' has no joint to be stored under.
    ASSERT_EQ(cal.measurements[0].jointValues.size(), 1u);
    EXPECT_DOUBLE_EQ(cal.measurements[0].jointValues.at(j), 0.75) << "joint values are not scaled";
    // An entry without a value attribute is kept and reads as 0.
    EXPECT_DOUBLE_EQ(cal.measurements[1].jointValues.at(j), 0.0);
    EXPECT_TRUE(cal.measurements[1].origin.isApprox(Eigen::Isometry3d::Identity()));
    // The calibration itself stays in the list, so its parentLink has to be tested for null before
    // use.
    EXPECT_EQ(world->calibrations[1]->parentLink, nullptr);
}

// ---------------------------------------------------------------------------
// Meshes

const rm::Mesh* meshOf(const rm::Body& body)
{
    // Gives null for a body without a shape and for a shape of another kind. A test that
    // dereferences the result directly relies on the body being a mesh.
    return dynamic_cast<const rm::Mesh*>(body.shape.get());
}

// Gives each test a fresh folder with two mesh files of the same content, a tetrahedron of size 1.
// One has its extension in capitals, for the rules that depend on the extension.
class UrdfMeshTest : public testing::Test
{
protected:
    UrdfMeshTest()
    {
        folder.write("meshes/tetra.stl", rm::test::tetrahedronStl(1.0));
        folder.write("meshes/upper.STL", rm::test::tetrahedronStl(1.0));
    }

    // Members are built before the constructor's body runs, so the folder exists when the meshes
    // are written. It lives as long as the test object, and the files with it.
    rm::test::TemporaryFolder folder;
};

TEST_F(UrdfMeshTest, relativeMeshNamesResolveBesideTheUrdfFile)
{
    // The path form takes the folder of robot.urdf as the place to look for relative names. The
    // second body writes the same file name with a backslash, which has to lead to the same mesh.
    const std::string path = folder.write("robot.urdf", robot(R"(<link name="a">
        <collision><geometry><mesh filename="meshes/tetra.stl"/></geometry></collision>
        <collision><geometry><mesh filename="meshes\tetra.stl" scale="2 2 2"/></geometry></collision>
        <collision><geometry><mesh filename="meshes/tetra.stl"/></geometry></collision>
      </link>)"));
    const auto world = rm::loadUrdf(path);
    const auto& bodies = world->linkByName("a")->collisions;
    ASSERT_EQ(bodies.size(), 3u);
    for (const rm::Body& body : bodies) {
        const rm::Mesh* mesh = meshOf(body);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->filename(), "meshes/tetra.stl") << "backslashes become slashes";
        // A tetrahedron has four faces, so the file was really read for all three bodies.
        EXPECT_EQ(mesh->triangleCount(), 4u);
    }
    // The scale attribute changes only its own body's copy, and is recorded.
    EXPECT_TRUE(meshOf(bodies[0])->boundingBox().sizes().isApprox(Eigen::Vector3d(1, 1, 1)));
    // The file's size of 1 times the scale of 2. The first and third bodies use the same file and
    // must still measure 1, which would fail if the scale were applied to a shared mesh.
    EXPECT_TRUE(meshOf(bodies[1])->boundingBox().sizes().isApprox(Eigen::Vector3d(2, 2, 2)));
    EXPECT_TRUE(meshOf(bodies[1])->scale().isApprox(Eigen::Vector3d(2, 2, 2)));
    EXPECT_TRUE(meshOf(bodies[2])->boundingBox().sizes().isApprox(Eigen::Vector3d(1, 1, 1)));
    EXPECT_TRUE(meshOf(bodies[2])->scale().isApprox(Eigen::Vector3d(1, 1, 1)));
    // Every body owns its own copy.
    EXPECT_NE(bodies[0].shape.get(), bodies[2].shape.get());
}

TEST_F(UrdfMeshTest, eachResolvedPathIsLocatedAndLoadedOnce)
{
    std::vector<std::string> asked;
    UrdfOptions options;
    const std::string base = folder.path().string();
    // The locator records the names it is asked for before it puts the folder in front of them. It
    // holds a reference to asked, which therefore has to outlive the load.
    options.resourceLocator = [&asked, base](const std::string& name) {
        asked.push_back(name);
        return base + "/" + name;
    };
    const auto world = read(robot(R"(<link name="a">
        <visual><geometry><mesh filename="meshes/tetra.stl"/></geometry></visual>
        <collision><geometry><mesh filename="meshes\tetra.stl"/></geometry></collision>
      </link>)"),
                            options);
    // The locator is asked once for each mesh element, even when the names are equal, so a locator
    // with side effects sees repeated calls. The second name was written with a backslash and
    // already arrives with '/'.
    EXPECT_EQ(asked, (std::vector<std::string>{"meshes/tetra.stl", "meshes/tetra.stl"}));
    EXPECT_EQ(meshOf(world->linkByName("a")->visuals[0])->filename(), "meshes/tetra.stl");
}

TEST_F(UrdfMeshTest, streamFormUsesOnlyTheCallersLocator)
{
    // No locator is set and the stream form knows no folder, so the name goes to the mesh loader
    // as written. The file meshes/none.stl is not among those the fixture wrote.
    const std::string text = robot(
        R"(<link name="a"><collision><geometry><mesh filename="meshes/none.stl"/></geometry></collision></link>)");
    const std::string message = errorOf(text);
    // Only the start of the message is fixed. What follows the colon is the loader's own reason
    // and is left open.
    EXPECT_EQ(message.rfind("Error loading 'meshes/none.stl': ", 0), 0u) << message;
}

TEST_F(UrdfMeshTest, meshLoadFailureNamesTheResolvedPath)
{
    const std::string path = folder.write("robot.urdf", robot(R"(<link name="a">
        <collision><geometry><mesh filename="meshes/missing.stl"/></geometry></collision></link>)"));
    // Nothing exists beside the file, so the name is used as it stands.
    const std::string message = [&] {
        try {
            rm::loadUrdf(path);
        } catch (const UrdfLoadError& error) {
            return std::string(error.what());
        }
        // Reached only when the load succeeds. The empty text then fails the check for the prefix
        // below.
        return std::string();
    }();
    EXPECT_EQ(message.rfind("Error loading 'meshes/missing.stl': ", 0), 0u) << message;
}

TEST_F(UrdfMeshTest, pathFormAsksTheCallersLocatorFirst)
{
    // The caller maps a scheme of its own onto the folder; a plain relative
    // name still resolves beside the URDF file.
    UrdfOptions options;
    const std::string base = folder.path().string();
    options.resourceLocator = [base](const std::string& name) {
        const std::string scheme = "cell://";
        return name.rfind(scheme, 0) == 0 ? base + "/" + name.substr(scheme.size()) : name;
    };
    // The description lies one folder deeper than the meshes, so the second name has to climb out
    // of sub/ to find its file.
    const std::string path = folder.write("sub/robot.urdf", robot(R"(<link name="a">
        <collision><geometry><mesh filename="cell://meshes/tetra.stl"/></geometry></collision>
        <collision><geometry><mesh filename="../meshes/upper.STL"/></geometry></collision></link>)"));
    const auto world = rm::loadUrdf(path, options);
    const auto& bodies = world->linkByName("a")->collisions;
    ASSERT_EQ(bodies.size(), 2u);
    // The mesh remembers the name from the document and not the path it was found under, so the
    // scheme survives the load.
    EXPECT_EQ(meshOf(bodies[0])->filename(), "cell://meshes/tetra.stl");
    EXPECT_EQ(meshOf(bodies[1])->filename(), "../meshes/upper.STL");
}

TEST_F(UrdfMeshTest, meshScalingFollowsTheExtensionRule)
{
    const std::string dae = rm::test::pandaDir() + "/meshes/visual/finger.dae";
    std::ifstream source(dae, std::ios::binary);
    // A copy of the COLLADA file with its extension in capitals. The braces stand for the
    // end-of-stream iterator, so the whole file is copied byte for byte.
    folder.write("meshes/FINGER.DAE", std::string(std::istreambuf_iterator<char>(source), {}));
    const std::string text = robot(R"(<link name="a">
        <collision><geometry><mesh filename="meshes/tetra.stl" scale="1 2 3"/></geometry></collision>
        <collision><geometry><mesh filename="meshes/upper.STL"/></geometry></collision>
        <collision><geometry><mesh filename=")"
                                   + dae + R"("/></geometry></collision>
        <collision><geometry><mesh filename="meshes/FINGER.DAE"/></geometry></collision></link>)");
    const std::string path = folder.write("robot.urdf", text);

    // Loaded with the defaults, this world gives the sizes that the scaled one is compared with.
    UrdfOptions plain;
    const auto unscaled = rm::loadUrdf(path, plain);
    UrdfOptions options;
    options.lengthScale = 0.001;
    // lengthScale alone does not touch the vertices of a mesh; this flag applies it to them as
    // well. For the first body the size becomes 1 * 0.001 * (1, 2, 3).
    options.scaleMeshes = true;
    const auto scaled = rm::loadUrdf(path, options);

    const auto& before = unscaled->linkByName("a")->collisions;
    const auto& after = scaled->linkByName("a")->collisions;
    // STL in any case is scaled; the scale attribute is applied on top and
    // recorded alone.
    EXPECT_TRUE(meshOf(after[0])->boundingBox().sizes().isApprox(Eigen::Vector3d(0.001, 0.002, 0.003)));
    EXPECT_TRUE(meshOf(after[0])->scale().isApprox(Eigen::Vector3d(1, 2, 3)));
    EXPECT_TRUE(meshOf(after[1])->boundingBox().sizes().isApprox(Eigen::Vector3d(0.001, 0.001, 0.001)));
    // COLLADA in any case is not scaled: its importer converts units itself.
    EXPECT_TRUE(meshOf(after[2])->boundingBox().sizes().isApprox(meshOf(before[2])->boundingBox().sizes()));
    // An absolute name is kept as it was written, too.
    EXPECT_EQ(meshOf(after[2])->filename(), dae);
    EXPECT_TRUE(meshOf(after[3])->boundingBox().sizes().isApprox(meshOf(before[2])->boundingBox().sizes()));
    // Without any scaling the copy in capitals measures the same as its source. The comparison
    // above therefore speaks for the extension rule and not for a difference between the files.
    EXPECT_TRUE(meshOf(before[3])->boundingBox().sizes().isApprox(meshOf(before[2])->boundingBox().sizes()));
}

// ---------------------------------------------------------------------------
// The Panda description

class PandaUrdfTest : public testing::Test
{
protected:
    // The description is in metres, and the factor 1000 turns its lengths into millimetres.
    // scaleMeshes is left at its default, so the meshes themselves keep their own unit.
    static UrdfOptions options(bool visuals)
    {
        UrdfOptions options;
        options.loadVisuals = visuals;
        options.lengthScale = 1000.0;
        options.resourceLocator = rm::PackageResourceLocator({rm::test::testDataDir()});
        return options;
    }
    static std::string urdf()
    {
        std::string file = rm::test::pandaDir();
        file += "/urdf/panda.urdf";
        return file;
    }
};

TEST_F(PandaUrdfTest, loadsWithPackageMeshesAndRightCounts)
{
    testing::internal::CaptureStderr();
    const auto world = rm::loadUrdf(urdf(), options(true));
    const std::string errors = testing::internal::GetCapturedStderr();
    // 13 links of the description and the root; 12 joints and the attachment
    // of panda_link0; 7 arm joints and 2 fingers move.
    EXPECT_EQ(world->links.size(), 14u);
    EXPECT_EQ(world->joints.size(), 13u);
    EXPECT_EQ(world->variableCount, 9u);
    EXPECT_NE(world->jointByName("world_panda_link0_joint"), nullptr);
    // A real description may raise other warnings, so only the one about duplicates is ruled out.
    EXPECT_EQ(errors.find("duplicated"), std::string::npos) << errors;

    const rm::Link* link0 = world->linkByName("panda_link0");
    ASSERT_EQ(link0->visuals.size(), 1u);
    ASSERT_EQ(link0->collisions.size(), 1u);
    const rm::Mesh* visual = meshOf(link0->visuals[0]);
    ASSERT_NE(visual, nullptr);
    EXPECT_GT(visual->triangleCount(), 0u);
    EXPECT_EQ(visual->filename(), "package://example-robot-data/robots/panda_description/meshes/visual/link0.dae");

    // Both fingers share one visual file but own their copies.
    const rm::Mesh* left = meshOf(world->linkByName("panda_leftfinger")->visuals[0]);
    const rm::Mesh* right = meshOf(world->linkByName("panda_rightfinger")->visuals[0]);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // Two different objects with the same number of vertices: changing the mesh of one finger
    // leaves the other alone.
    EXPECT_NE(left, right);
    EXPECT_EQ(left->vertexCount(), right->vertexCount());

    const rm::Joint* finger2 = world->jointByName("panda_finger_joint2");
    // The second finger follows the first and still has a variable of its own, which is why the
    // count above is 9 and not 8.
    ASSERT_TRUE(finger2->mimic);
    EXPECT_EQ(finger2->mimic->joint, world->jointByName("panda_finger_joint1"));

    const auto* joint4 = dynamic_cast<const rm::RevoluteJoint*>(world->jointByName("panda_joint4"));
    ASSERT_NE(joint4, nullptr);
    // The limits of a revolute joint are angles, so they keep the values of the description in
    // spite of the length scale of 1000.
    EXPECT_NEAR(joint4->lowerLimits[0], -3.0718, 1e-9);
    EXPECT_NEAR(joint4->upperLimits[0], -0.0698, 1e-9);
}

TEST_F(PandaUrdfTest, fingerStrokeAndSpeedAreInMillimetresAtLengthScale1000)
{
    const auto world = rm::loadUrdf(urdf(), options(false));
    for (const char* name : {"panda_finger_joint1", "panda_finger_joint2"}) {
        const rm::Joint* finger = world->jointByName(name);
        EXPECT_DOUBLE_EQ(finger->lowerLimits[0], 0.0) << name;
        EXPECT_DOUBLE_EQ(finger->upperLimits[0], 40.0) << name;
        EXPECT_DOUBLE_EQ(finger->maxVelocity, 200.0) << name;
    }
    EXPECT_DOUBLE_EQ(world->jointByName("panda_joint4")->upperLimits[0], -0.0698);
}

TEST_F(PandaUrdfTest, kinematicsAreInMillimetresAtLengthScale1000)
{
    const auto world = rm::loadUrdf(urdf(), options(false));
    EXPECT_TRUE(world->linkByName("panda_link0")->visuals.empty());
    // A new state starts with all joints at zero, which is the pose the expected flange position
    // belongs to.
    rm::State state(world.get());
    // At all zeros the flange sits 88 mm forward and 926 mm up.
    const Eigen::Vector3d flange = state.linkTransform(world->linkByName("panda_link8")).translation();
    // The tolerance is relative. For a vector about 930 mm long, 1e-9 allows an error of roughly a
    // millionth of a millimetre.
    EXPECT_TRUE(flange.isApprox(Eigen::Vector3d(88.0, 0.0, 926.0), 1e-9)) << flange.transpose();
    // Collision meshes (STL) stay in metres without mesh scaling.
    const rm::Mesh* collision = meshOf(world->linkByName("panda_link0")->collisions[0]);
    ASSERT_NE(collision, nullptr);
    // A size below 1 fits metres; scaled by 1000 with the rest, the mesh would be far larger.
    // Whoever compares meshes with link positions at this scale has to set scaleMeshes too.
    EXPECT_LT(collision->boundingBox().sizes().maxCoeff(), 1.0);
}

// ---------------------------------------------------------------------------
// Real ROS descriptions read with the ROS conventions

TEST_F(PandaUrdfTest, readsWithRosConventions)
{
    // Starts from the same options as the tests above, so only the convention differs.
    UrdfOptions rosOptions = options(false);
    rosOptions.conventions = rm::UrdfConventions::Ros;
    const auto world = rm::loadUrdf(urdf(), rosOptions);
    rm::State state(world.get());
    const Eigen::Isometry3d& flange = state.linkTransform(world->linkByName("panda_link8"));
    // The same position as with the default convention: at this pose the choice makes no
    // difference to where the flange is.
    EXPECT_TRUE(flange.translation().isApprox(Eigen::Vector3d(88.0, 0.0, 926.0), 1e-9))
        << flange.translation().transpose();
    // Pointing straight down at all zeros; the hand is turned -45 degrees about it.
    EXPECT_TRUE(flange.linear().col(2).isApprox(-Eigen::Vector3d::UnitZ(), 1e-12));
    const Eigen::Isometry3d& hand = state.linkTransform(world->linkByName("panda_hand"));
    // The hand's x axis lies midway between the world's x and y axes, so both components are cos
    // 45 degrees = sqrt(1/2).
    EXPECT_TRUE(hand.linear().col(0).isApprox(Eigen::Vector3d(M_SQRT1_2, M_SQRT1_2, 0), 1e-12)) << hand.linear();
}

// The description is read only with the ROS convention and compared with positions worked out from
// its link lengths, first with the arm stretched out and then with it upright.
TEST(Ur5UrdfTest, readsWithRosConventions)
{
    UrdfOptions options;
    options.lengthScale = 1000.0;
    options.loadVisuals = false;
    options.conventions = rm::UrdfConventions::Ros;
    options.resourceLocator = rm::PackageResourceLocator({rm::test::testDataDir()});
    const auto world = rm::loadUrdf(
        rm::test::testDataDir() + "/example-robot-data/robots/ur_description/urdf/ur5_robot.urdf", options);
    EXPECT_EQ(world->variableCount, 6u);
    rm::State state(world.get());
    // The published zero pose: the arm stretched out along x, the tool
    // offsets (shoulder, elbow, wrist) along y, the wrist hanging below the
    // shoulder height by the last link.
    const rm::Link* tool = world->linkByName("tool0");
    ASSERT_NE(tool, nullptr);
    // The translation is copied into a vector of its own, so moving the arm later does not change
    // it.
    const Eigen::Vector3d zero = state.linkTransform(tool).translation();
    // x is upper arm plus forearm, 425 + 392.25 = 817.25. z is the shoulder height less the last
    // link, 89.159 - 94.65 = -5.491.
    EXPECT_TRUE(zero.isApprox(Eigen::Vector3d(817.25, 191.45, -5.491), 1e-9)) << zero.transpose();
    // Shoulder lifted a quarter turn up: upper arm and forearm stand upright.
    state.setJointPosition(world->jointByName("shoulder_lift_joint"), 0, -M_PI / 2);
    const Eigen::Vector3d up = state.linkTransform(tool).translation();
    // The arm's length has moved from x to z, 89.159 + 425 + 392.25 = 906.409. The last link now
    // points forward and gives x its 94.65, and y does not change because the shoulder turns about
    // it.
    EXPECT_TRUE(up.isApprox(Eigen::Vector3d(94.65, 191.45, 89.159 + 425.0 + 392.25), 1e-9)) << up.transpose();
}

// Mesh files are imported side by side, yet the result and the error are those
// of reading them one after another: the first failing file in document order
// is reported, and files the read never asks for cannot fail it.
TEST_F(UrdfMeshTest, meshesImportedSideBySideGiveTheSequentialResultAndFirstError)
{
    // The sizes 1 to 6 make a file recognisable by its bounding box. If results of the parallel
    // import were handed to the wrong body, the sizes below would not match.
    for (int i = 0; i < 6; ++i)
        folder.write("meshes/t" + std::to_string(i) + ".stl", rm::test::tetrahedronStl(1.0 + i));
    folder.write("meshes/broken_a.stl", "junk"); // broken_b.stl does not exist
    const auto link = [](const std::string& name, const std::string& visual, const std::string& collision) {
        return "<link name=\"" + name + "\"><visual><geometry><mesh filename=\"meshes/" + visual
               + "\"/></geometry></visual><collision><geometry><mesh filename=\"meshes/" + collision
               + "\"/></geometry></collision></link>";
    };
    // Builds names such as "l0" and "t5.stl" for both the document and the lookups, so the two
    // cannot drift apart.
    const auto numbered = [](const char* prefix, int i, const char* suffix = "") {
        std::string text = prefix;
        text += std::to_string(i);
        text += suffix;
        return text;
    };
    std::string links;
    // Collisions use the files in rising order and visuals in falling order, so each file is asked
    // for twice and at different places in the document.
    for (int i = 0; i < 6; ++i)
        links += link(numbered("l", i), numbered("t", 5 - i, ".stl"), numbered("t", i, ".stl"));

    const auto world = rm::loadUrdf(folder.write("sound.urdf", robot(links)));
    for (int i = 0; i < 6; ++i) {
        const rm::Link* l = world->linkByName(numbered("l", i));
        // For l0 the collision is t0 with size 1 and the visual t5 with size 6; the two sizes of a
        // link add up to 7.
        EXPECT_TRUE(meshOf(l->collisions[0])->boundingBox().sizes().isApprox(Eigen::Vector3d::Constant(1.0 + i)));
        EXPECT_TRUE(meshOf(l->visuals[0])->boundingBox().sizes().isApprox(Eigen::Vector3d::Constant(6.0 - i)));
    }

    // Two files fail. The collision of x comes before the visual of y, so broken_b.stl has to be
    // reported, even if the import of broken_a.stl happens to fail earlier.
    const std::string broken = links + link("x", "t0.stl", "broken_b.stl") + link("y", "broken_a.stl", "t1.stl");
    const auto failure = [&](const rm::UrdfOptions& options) {
        try {
            rm::loadUrdf(folder.write("broken.urdf", robot(broken)), options);
        } catch (const UrdfLoadError& error) {
            return std::string(error.what());
        }
        // No error message starts like this, so a load that wrongly succeeds fails the check for
        // the prefix.
        return std::string("loaded");
    };
    rm::UrdfOptions withVisuals;
    const std::string first = failure(withVisuals);
    // A name that finds no file beside the description is used as it stands.
    EXPECT_EQ(first.rfind("Error loading 'meshes/broken_b.stl': ", 0), 0u) << first;
    // The order in which parallel imports finish can differ from run to run, so the load is
    // repeated to catch a message that depends on it.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(failure(withVisuals), first);
    rm::UrdfOptions withoutVisuals;
    // Now broken_a.stl is never asked for, because only a visual uses it. The error about
    // broken_b.stl, a collision mesh, has to stay the same.
    withoutVisuals.loadVisuals = false;
    EXPECT_EQ(failure(withoutVisuals), first);
}

} // namespace

namespace rm {

// GoogleTest finds PrintTo through the namespace of the argument's type, so it has to stand in rm
// itself and not in the unnamed namespace below. With it a failed comparison shows readable text
// such as "limit@effort=87".
void PrintTo(const DescriptionExtras::Attribute& a, std::ostream* out)
{
    *out << a.element << "@" << a.name << "=" << a.value;
}
// Prints the path below the owner and then the element's text. The path is empty for a direct
// child, so the line then starts with the colon.
void PrintTo(const DescriptionExtras::Child& c, std::ostream* out)
{
    *out << c.parent << ":" << c.xml;
}

namespace {

// Everything the model does not represent stays with its robot, link, joint
// or body, placed by the path of element names below it.
TEST(UrdfReaderExtrasTest, uninterpretedElementsAndAttributesAreKeptWithTheirOwner)
{
    // The document mixes content the model takes, such as origins, shapes and limits, with content
    // it has no place for, such as gazebo, inertial, dynamics and transmission. Only the second
    // kind should turn up as kept elements.
    const auto world = read(R"(<robot name="ur5" xmlns:xacro="http://wiki.ros.org/xacro">
  <gazebo><plugin name="ros_control"/></gazebo>
  <link name="a" note="x"><inertial><mass value="4.0"/></inertial>
    <visual name="v"><origin xyz="0 0 0"/><geometry><box size="1 1 1" hint="y"/></geometry>
      <material name="LightGrey"><color rgba="0.7 0.7 0.7 1.0"/></material></visual>
    <visual><geometry><sphere radius="1"/></geometry><material name="plain"><texture filename="t.png"/></material></visual>
    <collision><geometry><sphere radius="1"/></geometry></collision></link>
  <link name="b"/>
  <joint name="j" type="revolute"><parent link="a"/><child link="b"/>
    <limit lower="-1" upper="1" velocity="2" effort="87"/><dynamics damping="0.5"/><safety_controller k_velocity="1"/>
  </joint>
  <transmission name="t"><type>simple</type></transmission>
</robot>)");
    using Attribute = DescriptionExtras::Attribute;
    using Child = DescriptionExtras::Child;
    // An empty first field means that the attribute stands on the owner itself. Namespace
    // declarations are kept like other attributes, since a prefix in kept elements would be
    // unbound without them.
    EXPECT_EQ(world->extras.attributes,
              (std::vector<Attribute>{{"", "name", "ur5"}, {"", "xmlns:xacro", "http://wiki.ros.org/xacro"}}));
    EXPECT_EQ(world->extras.elements,
              (std::vector<Child>{{"", R"(<gazebo><plugin name="ros_control"/></gazebo>)"},
                                  {"", "<transmission name=\"t\"><type>simple</type></transmission>"}}));
    // The inertial element is kept whole, with its text as written: "4.0" does not become 4.
    const Link* a = world->linkByName("a");
    EXPECT_EQ(a->extras.attributes, (std::vector<Attribute>{{"", "note", "x"}}));
    EXPECT_EQ(a->extras.elements, (std::vector<Child>{{"", R"(<inertial><mass value="4.0"/></inertial>)"}}));
    const DescriptionExtras& visual = a->visuals.at(0).extras;
    // The paths start below the owner, so "geometry/box" is the box of this visual. Unlike kept
    // elements, the colour is not a copy of its text: "0.7 0.7 0.7 1.0" comes back as "0.7 0.7 0.7
    // 1".
    EXPECT_EQ(visual.attributes, (std::vector<Attribute>{{"", "name", "v"},
                                                         {"geometry/box", "hint", "y"},
                                                         {"material", "name", "LightGrey"},
                                                         {"material/color", "rgba", "0.7 0.7 0.7 1"}}));
    // The written origin is all zeros and gives the same pose as a missing one. Only wasWritten()
    // can tell the two apart, as the collision without an origin shows below.
    EXPECT_TRUE(visual.wasWritten("origin"));
    EXPECT_TRUE(visual.wasWritten("material/color"));
    EXPECT_FALSE(a->collisions.at(0).extras.wasWritten("origin"));
    // A material that gives no colour is kept whole.
    EXPECT_EQ(a->visuals.at(1).extras.elements,
              (std::vector<Child>{{"", R"(<material name="plain"><texture filename="t.png"/></material>)"}}));
    const Joint* joint = world->jointByName("j");
    // Of the <limit> element only effort is left over. The model takes lower, upper and velocity,
    // so they are not listed among the attributes here.
    EXPECT_EQ(joint->extras.attributes, (std::vector<Attribute>{{"limit", "effort", "87"}}));
    EXPECT_EQ(joint->extras.elements, (std::vector<Child>{{"", R"(<dynamics damping="0.5"/>)"},
                                                          {"", R"(<safety_controller k_velocity="1"/>)"}}));
}

// What a fixed or continuous joint has that its kind does not use, and the
// robot's own materials, stay as written; the numbers the model takes keep
// their text, with the document's unit and rotation convention.
TEST(UrdfReaderExtrasTest, unusedJointContentRobotMaterialsAndNumberTextsAreKept)
{
    UrdfOptions options;
    // The factor and the convention chosen here have to turn up again in the extras, because the
    // kept number texts are in the document's unit.
    options.lengthScale = 1000;
    options.conventions = UrdfConventions::Ros;
    const auto world = read(R"(<robot name="r">
  <material name="black"><color rgba="0 0 0 1"/></material>
  <material name="unused"><color rgba="0.1 0.2 0.3 1"/></material>
  <link name="a"><visual><geometry><box size="0.1 0.2 0.3"/></geometry><material name="black"><color rgba="0 0 0 0.9"/></material></visual></link>
  <link name="b"><visual><geometry><box size="1 1 1"/></geometry><material name="black"/></visual></link>
  <link name="c"/><link name="d"/><link name="e"/>
  <joint name="fixed" type="fixed"><parent link="a"/><child link="b"/><axis xyz="0 0 1"/><limit lower="0" upper="0" velocity="0"/></joint>
  <joint name="wheel" type="continuous"><parent link="a"/><child link="c"/><origin xyz="0.0123456789 0 0"/>
    <limit lower="-3.14" upper="3.14" velocity="1"/></joint>
  <joint name="slide" type="prismatic"><parent link="a"/><child link="d"/><limit lower="-0.04" upper="0.04" velocity="0.2"/></joint>
  <joint name="follow" type="prismatic"><parent link="a"/><child link="e"/><limit lower="-1" upper="1" velocity="1"/>
    <mimic joint="slide" multiplier="2" offset="0.01"/></joint>
</robot>)",
                            options);
    using Attribute = DescriptionExtras::Attribute;
    using Child = DescriptionExtras::Child;
    // The robot's own materials are kept in document order, whether a body uses them or not.
    EXPECT_EQ(world->extras.elements,
              (std::vector<Child>{{"", R"(<material name="black"><color rgba="0 0 0 1"/></material>)"},
                                  {"", R"(<material name="unused"><color rgba="0.1 0.2 0.3 1"/></material>)"}}));
    // A body's material named like one of the robot's keeps its own colour and redefines nothing.
    EXPECT_EQ(world->linkByName("a")->visuals.at(0).color, Eigen::Vector4d(0, 0, 0, 0.9));
    EXPECT_EQ(world->linkByName("b")->visuals.at(0).color, Eigen::Vector4d(0, 0, 0, 1));

    const Joint* fixed = world->jointByName("fixed");
    // For a fixed joint the two elements are kept whole, not split into single attributes.
    EXPECT_EQ(fixed->extras.elements, (std::vector<Child>{{"", R"(<axis xyz="0 0 1"/>)"},
                                                          {"", R"(<limit lower="0" upper="0" velocity="0"/>)"}}));
    const Joint* wheel = world->jointByName("wheel");
    // A continuous joint uses the velocity of its <limit> but neither bound, so the bounds go to
    // the attributes and the velocity to the numbers.
    EXPECT_EQ(wheel->extras.attributes,
              (std::vector<Attribute>{{"limit", "lower", "-3.14"}, {"limit", "upper", "3.14"}}));
    // The text is the document's own, before scaling: 0.0123456789 stands here although the model
    // holds a length 1000 times as large. No digits are lost to printing the scaled value again.
    EXPECT_EQ(wheel->extras.numbers,
              (std::vector<Attribute>{{"origin", "xyz", "0.0123456789 0 0"}, {"limit", "velocity", "1"}}));
    EXPECT_EQ(wheel->extras.lengthScale, 1000.0);
    EXPECT_TRUE(wheel->extras.rosRotations);
    // number() gives a pointer that is null when no such text was kept, hence the check before it
    // is used. The path is written the same way as for the attributes.
    const std::string* size = world->linkByName("a")->visuals.at(0).extras.number("geometry/box", "size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(*size, "0.1 0.2 0.3");

    // A linear mimic in the joints' own units: the offset of a prismatic joint is a length.
    const Joint* follow = world->jointByName("follow");
    ASSERT_NE(follow->mimic, nullptr);
    State state(world.get());
    state.setJointPositions(world->jointByName("slide"), Eigen::VectorXd::Constant(1, 5.0));
    // The offset 0.01 is scaled to 10 like other lengths, while the multiplier has no unit: 2 * 5
    // + 10 = 20.
    EXPECT_DOUBLE_EQ(state.jointPositions(follow)[0], 20.0);
}

// ROS tools log a mimic of an unknown joint and go on; so does a reader asked
// to read as they do, keeping the element for the writer.
TEST(UrdfReaderExtrasTest, anUnknownMimicIsSkippedWhenAskedAndNamesTheJoint)
{
    const std::string text = robot(R"(<link name="a"/><link name="b"/>
        <joint name="finger" type="prismatic"><parent link="a"/><child link="b"/><limit lower="0" upper="1" velocity="1"/>
        <mimic joint="gone" multiplier="1"/></joint>)");
    // Skipping has to be asked for. Under the default options the same text fails to load.
    EXPECT_THROW(read(text), UrdfLoadError);
    std::vector<std::string> skipped;
    UrdfOptions options;
    // Setting this pointer asks for the lenient reading and also says where the messages go. The
    // options only refer to the vector, which has to outlive the load.
    options.skipped = &skipped;
    const auto world = read(text, options);
    ASSERT_EQ(skipped.size(), 1u);
    // Only the two names are checked, so the wording of the message is left free.
    EXPECT_NE(skipped[0].find("'finger'"), std::string::npos) << skipped[0];
    EXPECT_NE(skipped[0].find("'gone'"), std::string::npos) << skipped[0];
    const Joint* finger = world->jointByName("finger");
    // The joint stays in the world as an ordinary one that moves on its own.
    EXPECT_EQ(finger->mimic, nullptr);
    ASSERT_EQ(finger->extras.elements.size(), 1u);
    EXPECT_EQ(finger->extras.elements[0].xml, R"(<mimic joint="gone" multiplier="1"/>)");
    // The mimic is kept as uninterpreted text, so it does not also count as an element the model
    // has taken in.
    EXPECT_FALSE(finger->extras.wasWritten("mimic"));
}

} // namespace
} // namespace rm
