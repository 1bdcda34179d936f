// A ROS description with what the cell does not model (inertia, dynamics,
// transmissions, limits of fixed and continuous joints, materials no body
// uses, end effectors, virtual and passive joints, reasons, chains, unknown
// elements) written as a ROS package writes it, and as a cell writes it and
// reads it back: every element and attribute returns with its value, and the
// cell's file holds millimetres only.

#include "../../rm/io/description_test_support.h"
#include "editor/support/description_fixtures.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "persistence/number_text.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <pugixml.hpp>

#include <gtest/gtest.h>

#include <charconv>
#include <functional>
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

// Strictly unless `skipped` is given, as the ROS import reads (leaving out
// and listing what names things the robot lacks).
std::unique_ptr<World> readWorld(const std::string& urdf, const std::string& srdf, rm::UrdfConventions conventions,
                                 double lengthScale, std::vector<std::string>* skipped = nullptr)
{
    rm::UrdfOptions options;
    options.lengthScale = lengthScale;
    options.conventions = conventions;
    options.allowBodiesWithoutShape = true;
    // The fixtures' meshes are the shared test data's.
    options.resourceLocator = rm::PackageResourceLocator({rm::test::testDataDir()});
    std::istringstream urdfStream(urdf);
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdfStream, options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    std::istringstream srdfStream(srdf);
    rm::loadSrdf(srdfStream, *robot, *context, true, skipped, lengthScale);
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

// How often each element and each element@attribute occurs in a document.
std::map<std::string, int> documentCounts(const std::string& text)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str())) << text;
    std::map<std::string, int> counts;
    struct Counter
    {
        std::map<std::string, int>& counts;
        void walk(const pugi::xml_node& node)
        {
            for (const pugi::xml_node& child : node.children()) {
                if (child.type() != pugi::node_element)
                    continue;
                ++counts[child.name()];
                for (const pugi::xml_attribute& attribute : child.attributes())
                    ++counts[std::string(child.name()) + "@" + attribute.name()];
                walk(child);
            }
        }
    };
    Counter{counts}.walk(document);
    return counts;
}

// The elements and attributes whose number the written document changes.
std::vector<std::string> countDifferences(const std::string& source, const std::string& written)
{
    const auto before = documentCounts(source);
    auto after = documentCounts(written);
    std::vector<std::string> differences;
    for (const auto& [key, count] : before) {
        const int now = after.count(key) ? after.at(key) : 0;
        if (now != count)
            differences.push_back(key + ": " + std::to_string(count) + " -> " + std::to_string(now));
        after.erase(key);
    }
    for (const auto& [key, count] : after)
        differences.push_back(key + ": 0 -> " + std::to_string(count));
    return differences;
}

// The text of the first element of that tag and name, up to its end.
std::string elementText(const std::string& document, const std::string& tag, const std::string& name)
{
    const std::size_t start = document.find("<" + tag + " name=\"" + name + "\"");
    if (start == std::string::npos)
        return {};
    const std::size_t close = document.find('>', start);
    if (document[close - 1] == '/')
        return document.substr(start, close + 1 - start);
    const std::string end = "</" + tag + ">";
    return document.substr(start, document.find(end, start) + end.size() - start);
}

// Without line breaks and the indentation after them.
std::string oneLine(const std::string& text)
{
    std::string result;
    bool lineStart = false;
    for (char c : text) {
        if (c == '\n') {
            lineStart = true;
            continue;
        }
        if (lineStart && (c == '\t' || c == ' '))
            continue;
        lineStart = false;
        result += c;
    }
    return result;
}

// A description read as the ROS import reads it, with nothing left out, and
// the same through a cell: saved, read as the cell loader reads it, and
// written as a package again.
struct ThroughACell
{
    explicit ThroughACell(const std::string& urdf, const std::string& srdf)
    {
        std::vector<std::string> skipped;
        imported = readWorld(urdf, srdf, rm::UrdfConventions::Ros, 1000, &skipped);
        EXPECT_EQ(skipped, std::vector<std::string>());
        package = packageFiles(*imported);
        cell = cellFiles(*imported);
        reopened = readWorld(cell.first, cell.second, rm::UrdfConventions::Cell, 1.0);
        again = packageFiles(*reopened);
    }

    std::unique_ptr<World> imported;
    std::pair<std::string, std::string> package;
    std::pair<std::string, std::string> cell;
    std::unique_ptr<World> reopened;
    std::pair<std::string, std::string> again;
};

const char* const handUrdf = R"(<robot name="hand">
  <link name="base"/><link name="l1"/><link name="l2"/><link name="l3"/><link name="palm"/><link name="f1"/><link name="f2"/>
  <joint name="j1" type="revolute"><parent link="base"/><child link="l1"/><limit lower="-2" upper="2" effort="1" velocity="1"/></joint>
  <joint name="j2" type="revolute"><parent link="l1"/><child link="l2"/><limit lower="-2" upper="2" effort="1" velocity="1"/></joint>
  <joint name="j3" type="revolute"><parent link="l2"/><child link="l3"/><limit lower="-2" upper="2" effort="1" velocity="1"/></joint>
  <joint name="mount" type="fixed"><parent link="l3"/><child link="palm"/></joint>
  <joint name="f1_joint" type="prismatic"><parent link="palm"/><child link="f1"/><limit lower="0" upper="0.04" effort="1" velocity="1"/></joint>
  <joint name="f2_joint" type="prismatic"><parent link="palm"/><child link="f2"/><limit lower="0" upper="0.04" effort="1" velocity="1"/></joint>
</robot>)";

// A state lists joints of its robot, not only of its group: an empty group
// "all" with a state of every joint, and a hand state that sets an arm joint.
TEST(DescriptionRoundTrip, groupStatesKeepTheValuesOfJointsOutsideTheirGroup)
{
    const std::string srdf = R"(<robot name="hand">
  <group name="all"></group>
  <group name="hand"><joint name="f1_joint"/><joint name="f2_joint"/></group>
  <group_state name="everything" group="all"><joint name="j3" value="0.3"/><joint name="f2_joint" value="0.02"/><joint name="j1" value="0.1"/><joint name="j2" value="0.2"/><joint name="f1_joint" value="0.01"/></group_state>
  <group_state name="open" group="hand"><joint name="f1_joint" value="0.04"/><joint name="j3" value="-1.25"/><joint name="f2_joint" value="0.04"/></group_state>
</robot>)";
    const ThroughACell files(handUrdf, srdf);
    // In the order the description gave them, in metres and radians.
    const std::string everything =
        R"(<group_state name="everything" group="all"><joint name="j3" value="0.3" /><joint name="f2_joint" value="0.02" />)"
        R"(<joint name="j1" value="0.1" /><joint name="j2" value="0.2" /><joint name="f1_joint" value="0.01" /></group_state>)";
    const std::string open = R"(<group_state name="open" group="hand"><joint name="f1_joint" value="0.04" />)"
                             R"(<joint name="j3" value="-1.25" /><joint name="f2_joint" value="0.04" /></group_state>)";
    for (const std::string& written : {files.package.second, files.again.second}) {
        EXPECT_EQ(oneLine(elementText(written, "group_state", "everything")), everything) << written;
        EXPECT_EQ(oneLine(elementText(written, "group_state", "open")), open) << written;
    }
    // The cell's file holds millimetres.
    EXPECT_NE(files.cell.second.find(R"(<joint name="f2_joint" value="20" />)"), std::string::npos)
        << files.cell.second;
}

// The SRDF's own virtual joint is a joint of the description: a group may
// hold it and a state give its pose, several numbers of which are lengths.
TEST(DescriptionRoundTrip, referencesToTheVirtualJointsOfTheDescriptionAreKept)
{
    const std::string srdf = R"(<robot name="hand">
  <virtual_joint name="root_joint" type="floating" parent_frame="world" child_link="base"/>
  <virtual_joint name="odom" type="planar" parent_frame="odom" child_link="base"/>
  <group name="arm"><joint name="root_joint"/><joint name="j1"/><joint name="odom"/><joint name="j2"/></group>
  <group_state name="raised" group="arm"><joint name="j1" value="0.5"/><joint name="root_joint" value="0. 0. 0.26 0. 0. 0. 1."/><joint name="odom" value="1.5 -0.25 0.7854"/></group_state>
</robot>)";
    const ThroughACell files(handUrdf, srdf);
    const std::string group = R"(<group name="arm"><joint name="root_joint" /><joint name="j1" /><joint name="odom" />)"
                              R"(<joint name="j2" /></group>)";
    EXPECT_EQ(oneLine(elementText(files.package.second, "group", "arm")), group) << files.package.second;
    EXPECT_EQ(oneLine(elementText(files.again.second, "group", "arm")), group) << files.again.second;
    EXPECT_EQ(
        oneLine(elementText(files.package.second, "group_state", "raised")),
        R"(<group_state name="raised" group="arm"><joint name="j1" value="0.5" />)"
        R"(<joint name="root_joint" value="0. 0. 0.26 0. 0. 0. 1." /><joint name="odom" value="1.5 -0.25 0.7854" />)"
        R"(</group_state>)");
    // The positions are lengths: millimetres in the cell, metres again in the package.
    EXPECT_NE(files.cell.second.find(R"(<joint name="root_joint" value="0 0 260 0. 0. 0. 1." />)"), std::string::npos)
        << files.cell.second;
    EXPECT_NE(files.cell.second.find(R"(<joint name="odom" value="1500 -250 0.7854" />)"), std::string::npos)
        << files.cell.second;
    const std::string state = oneLine(elementText(files.again.second, "group_state", "raised"));
    EXPECT_NE(state.find(R"(<joint name="root_joint" value="0 0 0.26 0. 0. 0. 1." />)"), std::string::npos) << state;
    EXPECT_NE(state.find(R"(<joint name="odom" value="1.5 -0.25 0.7854" />)"), std::string::npos) << state;
    // The reader of cells is strict: it knows the virtual joints as well.
    ASSERT_TRUE(files.reopened);
}

// Groups are written as their description listed them: chains (also ones
// that run up the tree, or up and down again) with joints they also name,
// members in the order given.
TEST(DescriptionRoundTrip, groupsKeepTheFormTheirDescriptionGave)
{
    const std::string srdf = R"(<robot name="hand">
  <group name="arm"><joint name="j1"/><chain base_link="base" tip_link="l3"/><joint name="j3"/><link name="palm"/></group>
  <group name="upward"><chain base_link="l3" tip_link="l1"/></group>
  <group name="across"><chain base_link="f1" tip_link="f2"/></group>
  <group name="mixed"><group name="across"/><joint name="j2"/><chain base_link="l1" tip_link="l2"/><group name="upward"/></group>
</robot>)";
    const ThroughACell files(handUrdf, srdf);
    const std::pair<const char*, const char*> groups[] = {
        {"arm", R"(<group name="arm"><joint name="j1" /><chain base_link="base" tip_link="l3" /><joint name="j3" />)"
                R"(<link name="palm" /></group>)"},
        {"upward", R"(<group name="upward"><chain base_link="l3" tip_link="l1" /></group>)"},
        {"across", R"(<group name="across"><chain base_link="f1" tip_link="f2" /></group>)"},
        {"mixed",
         R"(<group name="mixed"><group name="across" /><joint name="j2" /><chain base_link="l1" tip_link="l2" />)"
         R"(<group name="upward" /></group>)"},
    };
    for (const auto& [name, text] : groups) {
        EXPECT_EQ(oneLine(elementText(files.package.second, "group", name)), text) << files.package.second;
        EXPECT_EQ(oneLine(elementText(files.cell.second, "group", name)), text) << files.cell.second;
        EXPECT_EQ(oneLine(elementText(files.again.second, "group", name)), text) << files.again.second;
    }
}

// What the user changed in a group is written: a chain that lost a joint
// gives way to the joints it still has, a member taken out is gone, a new one
// follows the members the description listed.
TEST(DescriptionRoundTrip, editedGroupsWriteWhatTheyHold)
{
    const std::string srdf = R"(<robot name="hand">
  <group name="arm"><chain base_link="base" tip_link="l3"/><joint name="f1_joint"/><joint name="f2_joint"/></group>
</robot>)";
    const auto world = readWorld(handUrdf, srdf, rm::UrdfConventions::Ros, 1000);
    Group* arm = findGroupByName(world.get(), "arm");
    ASSERT_NE(arm, nullptr);
    std::vector<Element*> members;
    for (Element* member : arm->elements()) {
        if (member->name() != "j2" && member->name() != "f1_joint")
            members.push_back(member);
    }
    for (Joint* joint : descendantsOfType<Joint>(world.get())) {
        if (joint->name() == "mount")
            members.push_back(joint);
    }
    arm->setElements(members);
    EXPECT_EQ(oneLine(elementText(packageFiles(*world).second, "group", "arm")),
              R"(<group name="arm"><joint name="f2_joint" /><joint name="j1" /><joint name="j3" />)"
              R"(<joint name="mount" /></group>)");
}

// The preset form holds what the preset's own description has: values of the
// group's joints only, no virtual joint.
TEST(DescriptionRoundTrip, thePresetFormWritesOnlyWhatThePresetHolds)
{
    const std::string srdf = R"(<robot name="hand">
  <virtual_joint name="root_joint" type="floating" parent_frame="world" child_link="base"/>
  <group name="hand"><joint name="root_joint"/><joint name="f1_joint"/><joint name="f2_joint"/></group>
  <group_state name="open" group="hand"><joint name="root_joint" value="0 0 0 0 0 0 1"/><joint name="f1_joint" value="0.04"/><joint name="j3" value="-1.25"/></group_state>
</robot>)";
    const auto world = readWorld(handUrdf, srdf, rm::UrdfConventions::Ros, 1000);
    std::ostringstream preset;
    writePresetSrdf(preset, *findGroupByName(world.get(), "hand"));
    EXPECT_EQ(oneLine(elementText(preset.str(), "group", "hand")),
              R"(<group name="hand"><joint name="f1_joint" /><joint name="f2_joint" /></group>)");
    EXPECT_EQ(oneLine(elementText(preset.str(), "group_state", "open")),
              R"(<group_state name="open" group="hand"><joint name="f1_joint" value="40" /></group_state>)");
}

// A package gets nothing its description did not hold: no limits for a
// continuous joint without them, no lower and upper the limits left out, no
// material definition for a body that names the material another body
// defined inline.
TEST(DescriptionRoundTrip, exportAddsNothingTheDescriptionLacked)
{
    const std::string urdf = R"(<robot name="lacking">
  <link name="base"><visual><geometry><box size="0.1 0.1 0.1"/></geometry><material name="steel"><color rgba="0.5 0.5 0.6 1"/></material></visual></link>
  <link name="wheel"><visual><geometry><sphere radius="0.1"/></geometry><material name="steel"/></visual></link>
  <link name="head"/>
  <link name="slide"/>
  <joint name="spin" type="continuous"><parent link="base"/><child link="wheel"/><axis xyz="0 1 0"/></joint>
  <joint name="nod" type="revolute"><parent link="base"/><child link="head"/><limit effort="5" velocity="2"/></joint>
  <joint name="push" type="prismatic"><parent link="base"/><child link="slide"/><limit upper="0.2" effort="5" velocity="0.1"/></joint>
</robot>)";
    const ThroughACell files(urdf, "<robot name=\"lacking\"/>");
    for (const std::string& written : {files.package.first, files.again.first}) {
        EXPECT_EQ(countDifferences(urdf, written), std::vector<std::string>()) << written;
        EXPECT_EQ(oneLine(elementText(written, "joint", "spin")).find("<limit"), std::string::npos) << written;
        EXPECT_NE(oneLine(elementText(written, "joint", "nod")).find(R"(<limit effort="5" velocity="2" />)"),
                  std::string::npos)
            << written;
        EXPECT_NE(
            oneLine(elementText(written, "joint", "push")).find(R"(<limit upper="0.2" effort="5" velocity="0.1" />)"),
            std::string::npos)
            << written;
    }
}

// An inline material keeps its name, also an empty one; a mimic keeps the
// defaults it wrote out, through a cell too.
TEST(DescriptionRoundTrip, inlineMaterialsKeepTheirNamesAndMimicsTheDefaultsTheyWrote)
{
    const std::string urdf = R"(<robot name="named">
  <link name="base"><visual><geometry><box size="0.1 0.1 0.1"/></geometry><material name=""><color rgba="0.9 0.8 0.7 1"/></material></visual></link>
  <link name="a"><visual><geometry><box size="0.1 0.1 0.1"/></geometry><material name=""><color rgba="0.9 0.8 0.7 1"/></material></visual></link>
  <link name="b"/>
  <joint name="ja" type="revolute"><parent link="base"/><child link="a"/><limit lower="-1" upper="1" effort="5" velocity="2"/></joint>
  <joint name="jb" type="revolute"><parent link="a"/><child link="b"/><limit lower="-1" upper="1" effort="5" velocity="2"/><mimic joint="ja" multiplier="1" offset="0"/></joint>
</robot>)";
    const ThroughACell files(urdf, "<robot name=\"named\"/>");
    for (const std::string& written : {files.package.first, files.again.first}) {
        EXPECT_EQ(documentDifferences(urdf, written), std::vector<std::string>()) << written;
        EXPECT_EQ(countDifferences(urdf, written), std::vector<std::string>()) << written;
        EXPECT_NE(
            oneLine(elementText(written, "link", "a")).find(R"(<material name=""><color rgba="0.9 0.8 0.7 1" />)"),
            std::string::npos)
            << written;
        EXPECT_NE(written.find(R"(<mimic joint="ja" multiplier="1" offset="0" />)"), std::string::npos) << written;
    }
}

// Through a cell, whose rotations and default axis are others, a ROS
// description's angles and missing axes come back as written: the cell keeps
// the angles beside its own and marks the axes it writes only for its default.
// What the user changes is written in the form of the file.
TEST(DescriptionRoundTrip, anglesAndDefaultAxesComeBackThroughACell)
{
    const std::string urdf = R"(<robot name="turned">
  <link name="base"><inertial><origin xyz="0 0 0.1" rpy="0.3 0.2 0.1"/><mass value="1"/><inertia ixx="0.1" ixy="0" ixz="0" iyy="0.1" iyz="0" izz="0.1"/></inertial>
    <collision><origin xyz="0.04 0.04 0.09" rpy="1.57 0 -0.785"/><geometry><box size="0.1 0.1 0.1"/></geometry></collision></link>
  <link name="arm"/>
  <joint name="roll" type="revolute"><parent link="base"/><child link="arm"/><origin xyz="0 0 0.2" rpy="0.5 -0.25 1.25"/>
    <limit lower="-1" upper="1" effort="5" velocity="2"/></joint>
</robot>)";
    const ThroughACell files(urdf, "<robot name=\"turned\"/>");
    EXPECT_NE(files.cell.first.find(R"(ros_rpy="1.57 0 -0.785")"), std::string::npos) << files.cell.first;
    EXPECT_NE(files.cell.first.find(R"(<axis xyz="1.00000 0 0" implied="" />)"), std::string::npos) << files.cell.first;
    for (const std::string& written : {files.package.first, files.again.first}) {
        EXPECT_EQ(documentDifferences(urdf, written), std::vector<std::string>()) << written;
        EXPECT_EQ(countDifferences(urdf, written), std::vector<std::string>()) << written;
        for (const char* text : {R"(rpy="1.57 0 -0.785")", R"(rpy="0.5 -0.25 1.25")", R"(rpy="0.3 0.2 0.1")"})
            EXPECT_NE(written.find(text), std::string::npos) << text << "\n" << written;
        EXPECT_EQ(written.find("ros_rpy"), std::string::npos) << written;
        EXPECT_EQ(written.find("implied"), std::string::npos) << written;
    }

    // Turned and given another axis in the cell, the joint is written as it is now.
    Joint* roll = findJointByName(files.reopened.get(), "roll");
    ASSERT_NE(roll, nullptr);
    Eigen::Isometry3d turned = roll->origin();
    turned.rotate(Eigen::AngleAxisd(0.5, Eigen::Vector3d::UnitZ()));
    roll->setOrigin(turned);
    roll->setAxis(Eigen::Vector3d::UnitY());
    const std::string cell = cellFiles(*files.reopened).first;
    const std::string package = packageFiles(*files.reopened).first;
    for (const std::string& written : {cell, package}) {
        const std::string joint = oneLine(elementText(written, "joint", "roll"));
        EXPECT_EQ(joint.find("ros_rpy"), std::string::npos) << joint;
        EXPECT_EQ(joint.find("implied"), std::string::npos) << joint;
        EXPECT_EQ(joint.find(R"(rpy="0.5 -0.25 1.25")"), std::string::npos) << joint;
        EXPECT_NE(joint.find(R"(<axis xyz="0 1)"), std::string::npos) << joint;
    }
}

// A cell's angles for a ROS rotation lie up to the grid of their canonical
// form away from it: the ROS angles it keeps beside them stay through every
// later save, and an export after any number of them writes them back.
TEST(DescriptionRoundTrip, rosAnglesKeptBesideACellsOwnStayThroughEverySave)
{
    const char* const angles[] = {"1.5708 0 3.1416", "-0.284 -0.614 -1.511", "-2.6448 -0.2580 -3.0982",
                                  "-0.685169 0.557857 1.102831", "-1.52 1.57 -1.57"};
    std::string urdf = "<robot name=\"turns\"><link name=\"l0\"/>";
    for (std::size_t i = 1; i <= std::size(angles); ++i) {
        const std::string link = "l" + std::to_string(i);
        urdf += "<link name=\"" + link + "\"/><joint name=\"j" + std::to_string(i)
                + "\" type=\"fixed\"><parent link=\"l" + std::to_string(i - 1) + "\"/><child link=\"" + link
                + "\"/><origin xyz=\"0 0 0.1\" rpy=\"" + angles[i - 1] + "\"/></joint>";
    }
    urdf += "</robot>";
    const ThroughACell files(urdf, "<robot name=\"turns\"/>");
    std::string cell = files.cell.first;
    for (const char* text : angles)
        EXPECT_NE(cell.find(std::string("ros_rpy=\"") + text + "\""), std::string::npos) << text << "\n" << cell;
    for (int save = 2; save <= 3; ++save) {
        const auto reopened = readWorld(cell, files.cell.second, rm::UrdfConventions::Cell, 1.0);
        EXPECT_EQ(cellFiles(*reopened).first, files.cell.first) << "save " << save;
        const std::string package = packageFiles(*reopened).first;
        for (const char* text : angles)
            EXPECT_NE(package.find(std::string("rpy=\"") + text + "\""), std::string::npos) << text << "\n" << package;
        cell = cellFiles(*reopened).first;
    }
}

// An attribute of several numbers of which one changed keeps the text of the
// others, through a cell too: the package writes only the changed number anew.
TEST(DescriptionRoundTrip, numbersThatStayedKeepTheirTextBesideOneThatChanged)
{
    const std::string urdf = R"(<robot name="spelled">
  <link name="base">
    <visual><origin xyz="0.0 0.0 0.05" rpy="0.0 0.0 0.5"/><geometry><box size="0.20 0.2 0.1"/></geometry>
      <material name="paint"><color rgba="0.80 0.2 0.2 1.0"/></material></visual>
    <collision><geometry><mesh filename="package://example-robot-data/robots/panda_description/meshes/collision/finger.stl" scale="1.0 1.0 1.0"/></geometry></collision>
  </link>
  <link name="arm"/>
  <joint name="j" type="revolute"><parent link="base"/><child link="arm"/><origin xyz="0.0 0.0 0.1" rpy="0.0 0.0 0.0"/>
    <axis xyz="0.0 0.0 1.0"/><limit lower="-1.0" upper="1.0" effort="1.0" velocity="1.0"/></joint>
</robot>)";
    struct Edit
    {
        const char* name;
        std::function<void(World&)> change;
        const char* written;
        // Lengths come back from a cell in its own digits, which know no "0.0".
        bool throughCell = true;
    };
    const auto visual = [](World& world) { return findLinkByName(&world, "base")->childrenOfType<Body>().at(0); };
    const auto collision = [](World& world) { return findLinkByName(&world, "base")->childrenOfType<Body>().at(1); };
    const Edit edits[] = {
        {"a joint moved along z",
         [](World& world) {
             Joint* joint = findJointByName(&world, "j");
             Eigen::Isometry3d moved = joint->origin();
             moved.translation().z() += 10;
             joint->setOrigin(moved);
         },
         R"(<origin xyz="0.0 0.0 0.11" rpy="0.0 0.0 0.0" />)", false},
        {"a joint turned about z",
         [](World& world) {
             Joint* joint = findJointByName(&world, "j");
             Eigen::Isometry3d turned = joint->origin();
             turned.rotate(Eigen::AngleAxisd(0.25, Eigen::Vector3d::UnitZ()));
             joint->setOrigin(turned);
         },
         R"(rpy="0.0 0.0 0.25" />)"},
        {"a body turned about z further",
         [&](World& world) {
             Body* body = visual(world);
             Eigen::Isometry3d turned = body->origin();
             turned.rotate(Eigen::AngleAxisd(0.25, Eigen::Vector3d::UnitZ()));
             body->setOrigin(turned);
         },
         R"(rpy="0.0 0.0 0.75" />)"},
        {"an axis turned into the xy plane",
         [](World& world) { findJointByName(&world, "j")->setAxis(Eigen::Vector3d(0, -1, 0)); },
         R"(<axis xyz="0.0 -1 0" />)"},
        {"a box made higher",
         [&](World& world) {
             Body* body = visual(world);
             auto box = std::unique_ptr<rm::Shape>(body->shape()->clone());
             static_cast<rm::Box&>(*box).size.z() = 150;
             body->setShape(std::move(box));
         },
         R"(<box size="0.20 0.2 0.15" />)", false},
        {"a colour made translucent",
         [&](World& world) { visual(world)->setMaterial(true, Eigen::Vector4d(0.8, 0.2, 0.2, 0.5)); },
         R"(<color rgba="0.80 0.2 0.2 0.5" />)"},
        {"a mesh stretched along z",
         [&](World& world) {
             Body* body = collision(world);
             auto mesh = std::unique_ptr<rm::Shape>(body->shape()->clone());
             static_cast<rm::Mesh&>(*mesh).scale(Eigen::Vector3d(1, 1, 2));
             body->setShape(std::move(mesh));
         },
         R"(scale="1.0 1.0 2" />)"},
    };
    for (const Edit& edit : edits) {
        SCOPED_TRACE(edit.name);
        const ThroughACell files(urdf, "<robot name=\"spelled\"/>");
        for (World* world : {files.imported.get(), files.reopened.get()}) {
            if (world == files.reopened.get() && !edit.throughCell)
                continue;
            edit.change(*world);
            const std::string written = packageFiles(*world).first;
            const std::string attribute = std::string(edit.written).substr(0, std::string(edit.written).find('='));
            std::string lines;
            for (std::size_t at = written.find(attribute); at != std::string::npos;
                 at = written.find(attribute, at + 1))
                lines += written.substr(written.rfind('\n', at) + 1, written.find('\n', at) - written.rfind('\n', at));
            EXPECT_NE(written.find(edit.written), std::string::npos)
                << (world == files.imported.get() ? "imported" : "through a cell") << ":\n"
                << lines;
        }
    }
}

// A prismatic joint's state value comes back as the same double through the
// change of unit, also where the shortest text of another number would read
// as the same millimetres.
TEST(DescriptionRoundTrip, stateValuesOfLengthsComeBackAsWritten)
{
    const std::string srdf = R"(<robot name="hand">
  <group name="hand"><joint name="f1_joint"/><joint name="f2_joint"/></group>
  <group_state name="s" group="hand"><joint name="f1_joint" value="0.06999999999999999"/><joint name="f2_joint" value="4e-2"/><joint name="j1" value="0."/></group_state>
</robot>)";
    const ThroughACell files(handUrdf, srdf);
    for (const std::string& written : {files.package.second, files.again.second}) {
        EXPECT_EQ(documentDifferences(srdf, written), std::vector<std::string>()) << written;
        const std::string state = oneLine(elementText(written, "group_state", "s"));
        EXPECT_NE(state.find(R"(<joint name="f1_joint" value="0.06999999999999999" />)"), std::string::npos) << state;
    }
    // Values the description wrote stay in its text where their unit stays.
    EXPECT_NE(files.package.second.find(R"(<joint name="j1" value="0." />)"), std::string::npos)
        << files.package.second;
    EXPECT_NE(files.package.second.find(R"(<joint name="f2_joint" value="4e-2" />)"), std::string::npos)
        << files.package.second;
}

// The shapes public robots use, each whole and unchanged in number, exported
// directly and through a cell.
TEST(DescriptionRoundTrip, fixturesOfEveryShapeComeBackWhole)
{
    rm::test::CommaDecimalLocale comma;
    for (const editor::testing::DescriptionFixture& fixture : editor::testing::descriptionFixtures()) {
        SCOPED_TRACE(fixture.name);
        const ThroughACell files(fixture.urdf, fixture.srdf);
        for (const auto& [urdf, srdf] : {files.package, files.again}) {
            EXPECT_EQ(documentDifferences(fixture.urdf, urdf), std::vector<std::string>());
            EXPECT_EQ(countDifferences(fixture.urdf, urdf), std::vector<std::string>());
            EXPECT_EQ(documentDifferences(fixture.srdf, srdf), std::vector<std::string>());
            EXPECT_EQ(countDifferences(fixture.srdf, srdf), std::vector<std::string>());
        }
    }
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
    // Digits stay where a unit of a power of ten moves the point.
    const std::pair<std::pair<const char*, double>, const char*> shifts[] = {
        {{"0.0825 -0.316 0", 1000.0}, "82.5 -316 0"},
        {{"-0.06999999999999999", 1000.0}, "-69.99999999999999"},
        {{"8.2904e-07", 1e6}, "0.82904"},
        {{"-70.00000  1", 0.001}, "-0.07  0.001"},
        {{"+2.5E+2", 0.01}, "2.5"},
        {{"1e-30", 1000.0}, "1e-27"},
        {{"0.", 1000.0}, "0"},
    };
    for (const auto& [input, shifted] : shifts)
        EXPECT_EQ(shiftedDecimals(input.first, input.second), std::optional<std::string>(shifted)) << input.first;
    EXPECT_EQ(shiftedDecimals("0.1", 3.0), std::nullopt);
    EXPECT_EQ(shiftedDecimals("0x10", 10.0), std::nullopt);
    EXPECT_EQ(shiftedDecimals("nan", 10.0), std::nullopt);
    // The kept digits where they read back to the values and are no longer than the shortest text.
    EXPECT_EQ(keptDigits("-0.06999999999999999", 1000.0, {-0.06999999999999999 * 1000.0}, 1.0), "-69.99999999999999");
    EXPECT_EQ(keptDigits("-69.99999999999999", 0.001, {-0.06999999999999999 * 1000.0}, 1000.0), "-0.06999999999999999");
    EXPECT_EQ(keptDigits("0.22689067591", 1e6, {0.22689067591 * 1e6}, 1.0), scaledDouble(0.22689067591 * 1e6, 1.0));
    EXPECT_EQ(keptDigits("0.3", 0.001, {0.3 / 1000.0}, 1.0), "3e-04");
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
