// A ROS description with what the cell does not model (inertia, dynamics,
// transmissions, limits of fixed and continuous joints, materials no body
// uses, end effectors, virtual and passive joints, reasons, chains, unknown
// elements) written as a ROS package writes it, and as a cell writes it and
// reads it back: every element and attribute returns with its value, and the
// cell's file holds millimetres only.

#include "../../rm/io/description_test_support.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "persistence/number_text.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"

#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace editor::urdf {
namespace {

const char* const keptUrdf = R"(<robot name="fixture" xmlns:xacro="http://www.ros.org/wiki/xacro">
  <material name="black"><color rgba="0 0 0 1"/></material>
  <material name="unused"><color rgba="0.1 0.2 0.3 1"/></material>
  <material name="textured"><texture filename="package://p/t.png"/></material>
  <link name="base">
    <inertial><origin xyz="0.01 -0.002 0.3" rpy="0 0.1 0.2"/><mass value="2.5"/>
      <inertia ixx="0.00315" ixy="8.2904e-07" ixz="0" iyy="0.004" iyz="-1e-05" izz="0.005"/></inertial>
    <visual><origin xyz="0.0123456789 0 0"/><geometry><box size="0.1 0.2 0.3"/></geometry>
      <material name="black"><color rgba="0 0 0 0.9"/></material></visual>
    <collision><geometry><box size="0.1 0.2 0.3"/></geometry></collision>
  </link>
  <link name="arm">
    <visual><geometry><cylinder radius="0.05" length="0.3"/></geometry><material name="black"/></visual>
    <visual><geometry><sphere radius="0.01"/></geometry>
      <material name="orange"><color rgba="1 0.423529411765 0.0392156862745 1"/></material></visual>
    <collision><geometry><cylinder radius="0.05" length="0.3"/></geometry></collision>
  </link>
  <link name="slider"><collision><geometry><box size="0.01 0.01 0.01"/></geometry></collision></link>
  <link name="follower"><collision><geometry><box size="0.01 0.01 0.01"/></geometry></collision></link>
  <link name="wheel"><collision><geometry><sphere radius="0.1"/></geometry></collision></link>
  <link name="tool"/>
  <joint name="j1" type="revolute"><parent link="base"/><child link="arm"/><origin xyz="0 0 0.333" rpy="0 0 0"/>
    <axis xyz="0.7071 0.7071 0"/><limit lower="-2.8973" upper="2.8973" effort="87" velocity="2.175"/></joint>
  <joint name="j2" type="prismatic"><parent link="arm"/><child link="slider"/><axis xyz="0 0 1"/>
    <limit lower="-0.04" upper="0.04" effort="20" velocity="0.2"/>
    <safety_controller soft_lower_limit="-0.035" soft_upper_limit="0.035" k_position="100" k_velocity="40"/>
    <calibration rising="0.01"/><dynamics damping="0.3" friction="2"/></joint>
  <joint name="j5" type="prismatic"><parent link="slider"/><child link="follower"/><axis xyz="0 0 1"/>
    <limit lower="-0.08" upper="0.08" effort="20" velocity="0.4"/><mimic joint="j2" multiplier="2" offset="0.01"/></joint>
  <joint name="j3" type="continuous"><parent link="arm"/><child link="wheel"/><axis xyz="0 1 0"/>
    <limit lower="-3.14" upper="3.14" effort="10" velocity="1"/></joint>
  <joint name="j4" type="fixed"><parent link="arm"/><child link="tool"/><origin xyz="0 0 0.1034"/>
    <axis xyz="0 0 1"/><limit lower="0" upper="0" effort="0" velocity="0"/></joint>
  <transmission name="t1"><type>transmission_interface/SimpleTransmission</type><joint name="j1"/></transmission>
</robot>
)";

const char* const keptSrdf = R"(<robot name="fixture_srdf">
  <virtual_joint name="fixed_base" type="fixed" parent_frame="world" child_link="base"/>
  <group name="arm"><chain base_link="base" tip_link="slider"/></group>
  <group name="wheel" solver="kdl"><joint name="j3"/><note text="kept"/></group>
  <group_state name="home" group="arm" kind="rest"><joint name="j1" value="0.5"/><joint name="j2" value="0.01"/></group_state>
  <end_effector name="tool" parent_link="slider" group="wheel"/>
  <passive_joint name="j3"/>
  <disable_collisions link1="arm" link2="base" reason="Adjacent"/>
  <disable_collisions link1="wheel" link2="arm" reason="Never"/>
  <anything_else a="b"><child/></anything_else>
</robot>
)";

// One entry per element and attribute of a document, at a path of element
// names in which an element is told from its siblings by its name, link or
// pair of links, else by its place among siblings of its kind.
std::map<std::string, std::string> documentEntries(const std::string& text)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str())) << text;
    std::map<std::string, std::string> entries;
    struct Walker
    {
        std::map<std::string, std::string>& entries;
        void walk(const pugi::xml_node& node, const std::string& path)
        {
            std::map<std::string, int> places;
            for (const pugi::xml_node& child : node.children()) {
                if (child.type() != pugi::node_element)
                    continue;
                std::string id;
                if (std::string(child.name()) == "disable_collisions") {
                    std::string a = child.attribute("link1").value();
                    std::string b = child.attribute("link2").value();
                    id = "[" + std::min(a, b) + "|" + std::max(a, b) + "]";
                } else if (child.attribute("name")) {
                    id = std::string("[") + child.attribute("name").value() + "]";
                } else if (child.attribute("link")) {
                    id = std::string("[") + child.attribute("link").value() + "]";
                } else {
                    id = "#" + std::to_string(places[child.name()]++);
                }
                const std::string here = path + "/" + child.name() + id;
                entries[here] = "";
                for (const pugi::xml_attribute& attribute : child.attributes())
                    entries[here + "@" + attribute.name()] = attribute.value();
                if (child.text() && !child.text().empty() && !child.first_child().first_child())
                    entries[here + "#text"] = child.text().get();
                walk(child, here);
            }
        }
    };
    Walker{entries}.walk(document, "");
    return entries;
}

// Each number of both within 1e-9 of the other relative to the larger, or equal texts.
bool sameNumbers(const std::string& a, const std::string& b)
{
    if (a == b)
        return true;
    std::istringstream left(a);
    std::istringstream right(b);
    left.imbue(std::locale::classic());
    right.imbue(std::locale::classic());
    double x = 0.0;
    double y = 0.0;
    int compared = 0;
    while (left >> x) {
        if (!(right >> y) || std::abs(x - y) > 1e-9 * std::max(std::abs(x), std::abs(y)))
            return false;
        ++compared;
    }
    return compared > 0 && left.eof() && !(right >> y);
}

// What the written document lacks, adds or gives another value.
std::vector<std::string> documentDifferences(const std::string& source, const std::string& written)
{
    const auto before = documentEntries(source);
    const auto after = documentEntries(written);
    std::vector<std::string> differences;
    for (const auto& [path, value] : before) {
        const auto other = after.find(path);
        if (other == after.end())
            differences.push_back("lost " + path + "=" + value);
        else if (!sameNumbers(value, other->second))
            differences.push_back("changed " + path + "=" + value + " to " + other->second);
    }
    for (const auto& [path, value] : after) {
        if (!before.count(path))
            differences.push_back("added " + path + "=" + value);
    }
    return differences;
}

std::unique_ptr<World> readWorld(const std::string& urdf, const std::string& srdf, rm::UrdfConventions conventions,
                                 double lengthScale)
{
    rm::UrdfOptions options;
    options.lengthScale = lengthScale;
    options.conventions = conventions;
    options.allowBodiesWithoutShape = true;
    std::istringstream urdfStream(urdf);
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdfStream, options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    std::istringstream srdfStream(srdf);
    rm::loadSrdf(srdfStream, *robot, *context, true, nullptr, lengthScale);
    return World::load(std::move(robot), std::move(context));
}

// As the ROS export writes a package's files.
std::pair<std::string, std::string> packageFiles(const World& world)
{
    UrdfWriteOptions urdfOptions;
    urdfOptions.alwaysWriteOrigin = 1;
    urdfOptions.lengthScale = 1000;
    urdfOptions.conventions = rm::UrdfConventions::Ros;
    urdfOptions.plainMimics = true;
    urdfOptions.singleRoot = true;
    urdfOptions.shortestNumbers = true;
    SrdfWriteOptions srdfOptions;
    srdfOptions.lengthScale = 1000;
    srdfOptions.shortestNumbers = true;
    std::ostringstream srdf;
    writeSrdf(srdf, world, srdfOptions);
    return {urdfToString(world, urdfOptions), srdf.str()};
}

// As a cell directory save writes them.
std::pair<std::string, std::string> cellFiles(const World& world)
{
    std::ostringstream srdf;
    writeSrdf(srdf, world);
    return {urdfToString(world), srdf.str()};
}

TEST(DescriptionRoundTrip, aPackageWrittenDirectlyOrThroughACellHoldsTheWholeDescription)
{
    rm::test::CommaDecimalLocale comma;
    const auto imported = readWorld(keptUrdf, keptSrdf, rm::UrdfConventions::Ros, 1000);
    const auto [urdf, srdf] = packageFiles(*imported);
    EXPECT_EQ(documentDifferences(keptUrdf, urdf), std::vector<std::string>());
    EXPECT_EQ(documentDifferences(keptSrdf, srdf), std::vector<std::string>());
    // Unchanged numbers keep the description's text; the kept elements their form.
    for (const char* text : {R"(<axis xyz="0.7071 0.7071 0" />)", R"(xyz="0.0123456789 0 0")",
                             R"(<inertia ixx="0.00315" ixy="8.2904e-07" ixz="0" iyy="0.004" iyz="-1e-05" izz="0.005")",
                             R"(<mimic joint="j2" multiplier="2" offset="0.01" />)", R"(rgba="0 0 0 0.9")"})
        EXPECT_NE(urdf.find(text), std::string::npos) << text << "\n" << urdf;
    EXPECT_NE(srdf.find(R"(<chain base_link="base" tip_link="slider" />)"), std::string::npos) << srdf;

    const auto [cellUrdf, cellSrdf] = cellFiles(*imported);
    // One unit in the cell's file: the kept content is in millimetres (and kg·mm²) too.
    for (const char* text :
         {R"(<origin xyz="10 -2 300" rpy=)", R"(<inertia ixx="3150" ixy="0.82904" ixz="0")", R"(iyz="-10" izz="5000")",
          R"(soft_lower_limit="-35" soft_upper_limit="35")", R"(k_velocity="0.04")", R"(<calibration rising="10" />)",
          R"(damping="3e-04" friction="2")", R"(<box size="100 200 300" />)"})
        EXPECT_NE(cellUrdf.find(text), std::string::npos) << text << "\n" << cellUrdf;
    EXPECT_EQ(cellUrdf.find("0.00315"), std::string::npos) << cellUrdf;

    const auto reopened = readWorld(cellUrdf, cellSrdf, rm::UrdfConventions::Cell, 1.0);
    const auto [again, againSrdf] = packageFiles(*reopened);
    EXPECT_EQ(documentDifferences(keptUrdf, again), std::vector<std::string>());
    EXPECT_EQ(documentDifferences(keptSrdf, againSrdf), std::vector<std::string>());
    // A second cell save gives the same numbers: the cell's own are kept as it wrote them.
    const auto [secondUrdf, secondSrdf] = cellFiles(*reopened);
    EXPECT_EQ(documentEntries(secondUrdf), documentEntries(cellUrdf));
    EXPECT_EQ(documentEntries(secondSrdf), documentEntries(cellSrdf));
}

// The colour a body names a material of the robot by is the robot's, not
// that of another body's material of the same name.
TEST(DescriptionRoundTrip, aBodyMaterialNamedLikeARobotMaterialDoesNotRedefineIt)
{
    const auto imported = readWorld(keptUrdf, keptSrdf, rm::UrdfConventions::Ros, 1000);
    const auto color = [&](const World& world, const char* link, int index) {
        return world.robot().linkByName(link)->visuals.at(std::size_t(index)).color;
    };
    EXPECT_EQ(color(*imported, "base", 0), Eigen::Vector4d(0, 0, 0, 0.9));
    EXPECT_EQ(color(*imported, "arm", 0), Eigen::Vector4d(0, 0, 0, 1));
    const auto [cellUrdf, cellSrdf] = cellFiles(*imported);
    const auto reopened = readWorld(cellUrdf, cellSrdf, rm::UrdfConventions::Cell, 1.0);
    EXPECT_EQ(color(*reopened, "base", 0), Eigen::Vector4d(0, 0, 0, 0.9));
    EXPECT_EQ(color(*reopened, "arm", 0), Eigen::Vector4d(0, 0, 0, 1));
    const auto written = documentEntries(packageFiles(*reopened).first);
    EXPECT_EQ(written.at("/robot[fixture]/material[black]/color#0@rgba"), "0 0 0 1");
    EXPECT_EQ(written.at("/robot[fixture]/link[base]/visual#0/material[black]/color#0@rgba"), "0 0 0 0.9");
}

// A value the user changed is written in the cell's own form, and a kept
// axis or limits of a fixed joint give way when the joint gets a kind that
// writes its own.
TEST(DescriptionRoundTrip, changedValuesAndKindsWriteTheirOwnForm)
{
    const auto imported = readWorld(keptUrdf, keptSrdf, rm::UrdfConventions::Ros, 1000);
    Joint* j1 = nullptr;
    Joint* j4 = nullptr;
    for (Joint* joint : descendantsOfType<Joint>(imported.get())) {
        if (joint->name() == "j1")
            j1 = joint;
        if (joint->name() == "j4")
            j4 = joint;
    }
    ASSERT_TRUE(j1 && j4);
    Eigen::Isometry3d moved = j1->origin();
    moved.translation().z() += 0.5;
    j1->setOrigin(moved);
    std::string cell = cellFiles(*imported).first;
    EXPECT_NE(cell.find(R"(<origin xyz="0 0 333.50000" rpy="0 0 0" />)"), std::string::npos) << cell;
    EXPECT_NE(packageFiles(*imported).first.find(R"(<origin xyz="0 0 0.3335" rpy="0 0 0" />)"), std::string::npos);

    j4->setType(JointType::Revolute);
    const std::string revolute = packageFiles(*imported).first;
    const std::size_t start = revolute.find(R"(<joint name="j4")");
    ASSERT_NE(start, std::string::npos) << revolute;
    const std::string j4Text = revolute.substr(start, revolute.find("</joint>", start) - start);
    EXPECT_NE(j4Text.find("<axis"), std::string::npos) << j4Text;
    EXPECT_EQ(j4Text.find("<axis"), j4Text.rfind("<axis")) << j4Text;
    EXPECT_EQ(j4Text.find("<limit"), j4Text.rfind("<limit")) << j4Text;
}

TEST(NumberText, scaledNumbersReadBackToTheSameValue)
{
    rm::test::CommaDecimalLocale comma;
    EXPECT_EQ(shortestDouble(0.1), "0.1");
    EXPECT_EQ(shortestDouble(-0.0), "0");
    EXPECT_EQ(shortestDouble(1e-20), "1e-20");
    EXPECT_EQ(scaledDouble(100.0, 1000.0), "0.1");
    EXPECT_EQ(scaledDoubles({0.0123456789 * 1000.0, -2.0, 0.0}, 1000.0), "0.0123456789 -0.002 0");
    EXPECT_EQ(roundedDouble(0.09999999999999999), "0.1");
    EXPECT_EQ(roundedDouble(1.7434333809970408e-18), "0");
    // Every number a document may hold, read in metres and written again, is the same double.
    for (const double metres : {0.333, 0.1034, -0.0123456789, 8.2904e-07, 1.0 / 3.0, 2.7518e-02, 123456.789}) {
        const double millimetres = metres * 1000.0;
        const std::string text = scaledDouble(millimetres, 1000.0);
        double read = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), read);
        EXPECT_EQ(read * 1000.0, millimetres) << text;
        EXPECT_LE(text.size(), shortestDouble(metres).size()) << text;
    }
}

} // namespace
} // namespace editor::urdf
