/*
 * Pins down the exact text the URDF writer and the number formatters produce, and checks that
 * written descriptions load back as the same world. A small hand-built cell is compared with a
 * literal document and serves again in the scaling, partial-write, failure and locale tests, while
 * two full robot descriptions go through a load, write and reload. The round trips write a URDF
 * and an SRDF as a pair, and the reading options have to agree with the writing options in
 * convention and unit. Files go to temporary folders made inside the test, so the tests share
 * constants and fixture types but no state.
 */
#include "editor/cell/description_worlds.h"
#include "editor/cell/tree_builders.h"

#include "../../rm/io/description_test_support.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mesh_resources.h"
#include "cell/mimic.h"
#include "persistence/number_text.h"
#include "persistence/resource_writer.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/model/body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addBody;
using testing::addJoint;

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps line endings as they are on disk, which the byte comparisons below need. A
    // file that cannot be opened gives an empty string, so it shows up as a mismatch rather than
    // an error.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A shape kind that URDF has no element for.
class StrangeShape : public rm::Shape
{
public:
    // The number has to stay outside the shape types the writer handles, since the failed-write
    // test counts on it being rejected.
    int type() const override { return 99; }
    void pad(double) override {}
    std::unique_ptr<rm::Shape> clone() const override { return std::make_unique<StrangeShape>(); }
    Eigen::AlignedBox3d boundingBox() const override { return {}; }
};

TEST(NumberText, formsDoNotDependOnTheLocale)
{
    // Has to be in force before the first formatting call, because a decimal comma is what would
    // spoil the expected texts. Where the locale is missing the test skips instead of passing
    // without having tested anything.
    rm::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    // The tolerance sets the number of decimals: 1e-5 gives five, 1e-8 gives eight, and 1e-5 /
    // 25.4, about 3.9e-7, gives six. Entries that vanish at that precision become a bare "0"
    // without decimals or sign, so -4e-6 at 1e-5 is "0" while -1e-5 is still "-0.00001".
    const struct
    {
        std::vector<double> values;
        double tolerance;
        std::string text;
    } vectors[] = {
        {{0, 0, 100}, 1e-5, "0 0 100.00000"},
        {{0, 0, 0.1}, 1e-8, "0 0 0.10000000"},
        {{-4e-6, 4e-6, -1e-5}, 1e-5, "0 0 -0.00001"},
        {{-0.0}, 1e-5, "0"},
        {{M_PI / 2}, 1e-16, "1.5707963267948966"},
        {{1.0 / 3}, 1e-5 / 25.4, "0.333333"},
        {{2.5}, 1e-5 / 10, "2.500000"},
    };
    for (const auto& c : vectors)
        EXPECT_EQ(formatVector(c.values, c.tolerance), c.text);
    // Single numbers carry up to 17 significant digits, enough to restore a double exactly, which
    // is why 0.1 comes out as 0.10000000000000001. Unlike in a vector, the sign of negative zero
    // is kept.
    const std::pair<double, std::string> doubles[] = {
        {0.5, "0.5"},
        {0.0, "0"},
        {-0.0, "-0"},
        {0.1, "0.10000000000000001"},
        {1e-20, "9.9999999999999995e-21"},
        {-2.35619, "-2.3561899999999998"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [value, text] : doubles)
        EXPECT_EQ(formatDouble(value), text);
}

// base (red box, grey sphere at z 100) -j1 revolute- upper (red cylinder,
// green capsule) -j2 prismatic- slider.
struct SmallCell
{
    // Members are initialised in the order they are declared, and the later ones use the pointers
    // of the earlier ones as parents, so the order cannot be changed freely.
    World world{"cell"};
    Link* base = add<Link>(&world, "base");
    Body* box = addBody(base, Body::Visual, std::make_unique<rm::Box>(Eigen::Vector3d(10, 20, 30)));
    Body* sphere = addBody(base, Body::Collision, std::make_unique<rm::Sphere>(5.0),
                           Eigen::Isometry3d(Eigen::Translation3d(0, 0, 100)));
    Joint* j1 = addJoint(base, "j1", JointType::Revolute);
    Link* upper = add<Link>(j1, "upper");
    Body* cylinder = addBody(upper, Body::Visual, std::make_unique<rm::Cylinder>(50.0, 5.0));
    Body* capsule = addBody(upper, Body::Visual, std::make_unique<rm::Capsule>(20.0, 2.5));
    Joint* j2 = addJoint(upper, "j2", JointType::Prismatic);
    Link* slider = add<Link>(j2, "slider");
    Calibration* calibration = add<Calibration>(upper, "cal");
    Measurement* sample = add<Measurement>(calibration, "m1");

    SmallCell()
    {
        // The same transform as j1's origin below, so both produce the same origin element: 100
        // along z and a quarter turn about x.
        sample->pose = Eigen::Translation3d(0, 0, 100) * Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitX());
        sample->jointValues.emplace(ref::Typed<const Joint*>(j1), 0.25);
        sample->jointValues.emplace(ref::Typed<const Joint*>(j2), 12.5);
        box->setMaterial(true, Eigen::Vector4d(1, 0, 0, 1));
        // The alpha differs from the box's by 1e-14 only, and the expected text gives both bodies
        // material "0". Colours this close have to share one material rather than define a second.
        cylinder->setMaterial(true, Eigen::Vector4d(1, 0, 0, 1 - 1e-14));
        capsule->setMaterial(true, Eigen::Vector4d(0, 1, 0, 1));
        j1->setOrigin(Eigen::Translation3d(0, 0, 100) * Eigen::AngleAxisd(M_PI / 2, Eigen::Vector3d::UnitX()));
        j1->setAxis(Eigen::Vector3d::UnitZ());
        // The first three numbers appear in the text as lower, upper and velocity. The effort is
        // written as 30 for both joints, whatever the fourth number is.
        j1->setLimits({-1.0, 1.0, 2.0, 2});
        j2->setAxis(Eigen::Vector3d::UnitX());
        j2->setLimits({0.0, 200.0, 100.0, 1});
    }
};

// Joints come before links, and a material is defined once, right after the first link that uses
// it. Identity origins are left out, as on j2 and the box. Vectors have fixed decimals, while
// radii, lengths and limits use the shortest-looking form of formatDouble, such as "5" or "2.5".
const char* const smallCellText = R"(<robot name="cell">
	<joint name="j1" type="revolute">
		<parent link="base" />
		<child link="upper" />
		<origin xyz="0 0 100.00000" rpy="1.5707963267948966 0 0" />
		<axis xyz="0 0 1.00000" />
		<limit lower="-1" upper="1" effort="30" velocity="2" />
	</joint>
	<joint name="j2" type="prismatic">
		<parent link="upper" />
		<child link="slider" />
		<axis xyz="1.00000 0 0" />
		<limit lower="0" upper="200" effort="30" velocity="100" />
	</joint>
	<link name="base">
		<visual>
			<geometry>
				<box size="10.00000 20.00000 30.00000" />
			</geometry>
			<material name="0" />
		</visual>
		<collision>
			<geometry>
				<sphere radius="5" />
			</geometry>
			<origin xyz="0 0 100.00000" rpy="0 0 0" />
		</collision>
	</link>
	<material name="0">
		<color rgba="1.00000 0 0 1.00000" />
	</material>
	<link name="upper">
		<visual>
			<geometry>
				<cylinder length="50" radius="5" />
			</geometry>
			<material name="0" />
		</visual>
		<visual>
			<geometry>
				<capsule length="20" radius="2.5" />
			</geometry>
			<material name="1" />
		</visual>
	</link>
	<material name="1">
		<color rgba="0 1.00000 0 1.00000" />
	</material>
	<link name="slider" />
	<calibration name="cal">
		<parent link="upper" />
		<measurement name="m1">
			<origin xyz="0 0 100.00000" rpy="1.5707963267948966 0 0" />
			<joint name="j1" value="0.25" />
			<joint name="j2" value="12.5" />
		</measurement>
	</calibration>
</robot>
)";

TEST(UrdfWriter, smallCellIsWrittenInFull)
{
    SmallCell cell;
    EXPECT_EQ(urdfToString(cell.world), smallCellText);
}

TEST(UrdfWriter, lengthScaleAppliesToEveryLengthAndPrismaticLimits)
{
    SmallCell cell;
    UrdfWriteOptions options;
    // Lengths are divided by the scale: 100 becomes 0.1 and the prismatic limit 200 becomes 0.2.
    // The decimals grow with it, from five to eight, so no precision is lost. The limits of the
    // revolute j1 are angles and stay at -1 and 1.
    options.lengthScale = 1000;
    // Brings out the identity origins that the default leaves out; the last expected string looks
    // for one.
    options.alwaysWriteOrigin = 1;
    const std::string text = urdfToString(cell.world, options);
    for (const char* expected :
         {R"(<origin xyz="0 0 0.10000000" rpy="1.5707963267948966 0 0" />)",
          R"(<limit lower="-1" upper="1" effort="30" velocity="2" />)",
          R"(<limit lower="0" upper="0.20000000000000001" effort="30" velocity="0.10000000000000001" />)",
          R"(<box size="0.01000000 0.02000000 0.03000000" />)", R"(<sphere radius="0.0050000000000000001" />)",
          R"(<origin xyz="0 0 0" rpy="0 0 0" />)"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(UrdfWriter, writtenFilesReadBackUnderBothConventions)
{
    rm::test::TemporaryFolder folder;
    for (const auto conventions : {rm::UrdfConventions::Cell, rm::UrdfConventions::Ros}) {
        // Built anew for each convention, so nothing from the first pass carries over, though the
        // second pass overwrites the same two files.
        SmallCell cell;
        // A rotation about all three axes tells the two readings of "rpy" apart.
        cell.j1->setOrigin(Eigen::Translation3d(1, 2, 3) * Eigen::AngleAxisd(0.3, Eigen::Vector3d::UnitX())
                           * Eigen::AngleAxisd(-0.5, Eigen::Vector3d::UnitY())
                           * Eigen::AngleAxisd(2.0, Eigen::Vector3d::UnitZ()));
        const std::string urdf = (folder.path() / "model.urdf").string();
        const std::string srdf = (folder.path() / "model.srdf").string();
        UrdfWriteOptions options;
        options.conventions = conventions;
        writeUrdf(urdf, cell.world, options);
        writeSrdf(srdf, cell.world);
        rm::UrdfOptions reading;
        // Has to equal the convention used for writing. With the other one the three-axis rotation
        // of j1 would come back as a different orientation.
        reading.conventions = conventions;
        const auto loaded = testing::loadWorld(urdf, srdf, reading);
        testing::expectSameWorld(cell.world, *loaded);
    }
}

TEST(UrdfWriter, mimicsComeAfterTheJointsTheyRead)
{
    testing::SmallArm arm;
    Joint* j3 = addJoint(arm.lower, "j3", JointType::Revolute);
    add<Link>(j3, "tip");
    // j1 mimics j2, j2 mimics j3: written j3, j2, j1.
    auto* m1 = add<Mimic>(arm.j1);
    // j1 also lists itself as a variable. The writer has to drop that entry, which the last check
    // looks for.
    m1->setVariables({{arm.j2, "b"}, {arm.j1, "self"}});
    m1->setExpression("2*b");
    auto* m2 = add<Mimic>(arm.j2);
    m2->setVariables({{j3, "c"}});
    m2->setExpression("c + 1e-7");
    const std::string text = urdfToString(arm.world);
    // Searches for the opening of the joint element, so a mention of the joint inside a mimic
    // variable or a link does not count as its position.
    const auto at = [&](const std::string& name) { return text.find("<joint name=\"" + name + "\""); };
    EXPECT_LT(at("j3"), at("j2"));
    EXPECT_LT(at("j2"), at("j1"));
    EXPECT_NE(text.find(R"(<mimic expression="2*b">)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<variable name="b" joint="j2" />)"), std::string::npos) << text;
    EXPECT_EQ(text.find(R"(joint="j1" />)"), std::string::npos) << "a joint never mimics itself\n" << text;
}

TEST(UrdfWriter, jointsOfNoGroupComeFirst)
{
    testing::SmallArm arm;
    Link* other = add<Link>(&arm.world, "other");
    Joint* loose = addJoint(other, "loose", JointType::Revolute);
    add<Link>(loose, "looseTip");
    auto* group = add<Group>(&arm.world, "arm");
    // The loose joint was added after j1 and j2, so only their membership in this group can put it
    // ahead of them.
    group->setElements({arm.j1, arm.j2});
    const std::string text = urdfToString(arm.world);
    EXPECT_LT(text.find("name=\"loose\""), text.find("name=\"j1\""));
    EXPECT_LT(text.find("name=\"loose\""), text.find("name=\"j2\""));
    EXPECT_EQ(text.find("<group"), std::string::npos);
}

TEST(UrdfWriter, partsOfATreeWriteWhatTheyHold)
{
    SmallCell cell;
    // A link alone names its materials but defines none.
    const std::string link = urdfToString(*cell.upper);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // "starts with" test.
    EXPECT_EQ(link.rfind("<link name=\"upper\">", 0), 0u) << link;
    EXPECT_NE(link.find("<material name=\"1\" />"), std::string::npos);
    EXPECT_EQ(link.find("<color"), std::string::npos);

    auto* group = add<Group>(&cell.world, "g");
    // Only j2 is a member, yet the links on both its ends, upper and slider, are written too. j1
    // leads to upper but is not a member, so it stays out.
    group->setElements({cell.j2});
    const std::string groupText = urdfToString(*group);
    EXPECT_EQ(groupText.rfind("<robot>", 0), 0u) << groupText;
    EXPECT_NE(groupText.find("name=\"j2\""), std::string::npos);
    EXPECT_NE(groupText.find("<link name=\"slider\""), std::string::npos);
    EXPECT_NE(groupText.find("<link name=\"upper\""), std::string::npos);
    EXPECT_EQ(groupText.find("name=\"j1\""), std::string::npos);

    // Kinds that have no place in URDF write nothing.
    auto* state = add<GroupState>(group, "home");
    EXPECT_EQ(urdfToString(*state), "");
    World empty("nothing");
    EXPECT_EQ(urdfToString(empty), "<robot name=\"nothing\" />\n");
}

TEST(UrdfWriter, aFailedWriteLeavesThePreviousFile)
{
    rm::test::TemporaryFolder folder;
    const std::string path = folder.write("model.urdf", "previous");
    SmallCell cell;
    // The capsule belongs to the second link, so the writer meets the unknown shape only after
    // valid content. The old file survives only if it is not touched before the whole text is
    // ready.
    cell.capsule->setShape(std::make_unique<StrangeShape>());
    try {
        writeUrdf(path, cell.world);
        FAIL() << "an unknown shape must fail";
    } catch (const UrdfWriteError& error) {
        EXPECT_STREQ(error.what(), "Invalid internal shape type.");
    }
    EXPECT_EQ(readFile(path), "previous");

    EXPECT_THROW(writeUrdf((folder.path() / "missing" / "model.urdf").string(), cell.world), UrdfWriteError);
    // Counts every entry of the folder, so a leftover partial file or a newly created "missing"
    // folder would make it more than one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "no temporary file stays";
}

TEST(UrdfWriter, fileBytesDoNotDependOnTheLocale)
{
    rm::test::TemporaryFolder folder;
    SmallCell cell;
    const std::string path = (folder.path() / "model.urdf").string();
    writeUrdf(path, cell.world);
    const std::string plain = readFile(path);
    // The file is the text of urdfToString with an XML declaration and a generator comment in
    // front.
    EXPECT_EQ(plain,
              std::string("<?xml version=\"1.0\"?>\n<!-- Generated with Kestrune Rigwright -->\n") + smallCellText);
    // Switched on only after the reference bytes were written, so the second write to the same
    // path is the only one made under the comma locale.
    rm::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    writeUrdf(path, cell.world);
    EXPECT_EQ(readFile(path), plain);
}

// The cell save: a ROS description loaded in millimetres, written in the cell
// convention with its meshes exported next to it, and read back.
TEST(UrdfWriter, pandaRoundTripsThroughACellDirectory)
{
    const auto panda = testing::loadWorld(testing::pandaUrdf, testing::pandaSrdf,
                                          testing::descriptionOptions(rm::UrdfConventions::Ros, 1000));
    assignMeshFilenames(*panda, "stlb");
    rm::test::TemporaryFolder folder;
    const std::string urdf = (folder.path() / "model.urdf").string();
    const std::string srdf = (folder.path() / "model.srdf").string();
    RelativeResourceWriter meshes(folder.path().string(), "stlb");
    UrdfWriteOptions options;
    // The options hold just a pointer, so the resource writer has to outlive the writeUrdf call.
    // Convention and scale keep their defaults, which the default reading options further down
    // match.
    options.resourceWriter = &meshes;
    writeUrdf(urdf, *panda, options);
    writeSrdf(srdf, *panda);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / "meshes/collision/panda_link0_1.stl"));

    const auto loaded = testing::loadWorld(urdf, srdf, rm::UrdfOptions{});
    // Vectors are written with a fixed number of decimals, so the reloaded world is compared
    // within a tolerance, not exactly.
    testing::expectSameWorld(*panda, *loaded, 1e-4);
    // The group, its states and the disabled collisions come from the SRDF, so these checks show
    // that the second file was read as well.
    const Group* arm = findGroupByName(loaded.get(), "arm_and_hand");
    ASSERT_NE(arm, nullptr);
    EXPECT_FALSE(arm->childrenOfType<GroupState>().empty());
    EXPECT_FALSE(loaded->linkByName("panda_link0")->disabledCollisions().empty());
}

// ROS descriptions written back in their own convention and unit.
TEST(UrdfWriter, rosDescriptionsRoundTripWithTheRosConventions)
{
    const std::pair<std::string, std::string> descriptions[] = {
        {testing::pandaUrdf, testing::pandaSrdf},
        {testing::ur5Urdf, testing::ur5Srdf},
    };
    for (const auto& [urdfSource, srdfSource] : descriptions) {
        SCOPED_TRACE(urdfSource);
        const rm::UrdfOptions reading = testing::descriptionOptions(rm::UrdfConventions::Ros, 1000);
        const auto original = testing::loadWorld(urdfSource, srdfSource, reading);
        rm::test::TemporaryFolder folder;
        const std::string urdf = (folder.path() / "robot.urdf").string();
        const std::string srdf = (folder.path() / "robot.srdf").string();
        UrdfWriteOptions options;
        options.conventions = rm::UrdfConventions::Ros;
        // Undoes the factor of 1000 applied on loading: 0.1 in the source is 100 in the world and
        // 0.1 again in the written file, which the same reading options can then load.
        options.lengthScale = 1000;
        writeUrdf(urdf, *original, options);
        writeSrdf(srdf, *original);
        // Mesh names stay package URIs, which the same locator resolves.
        const auto loaded = testing::loadWorld(urdf, srdf, reading);
        testing::expectSameWorld(*original, *loaded, 1e-4);
    }
}

} // namespace
} // namespace editor::urdf
