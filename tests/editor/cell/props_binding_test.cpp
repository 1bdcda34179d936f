/*
 * Checks how robot, tool and station records in the model properties are tied to tree elements by
 * group name. The fixture builds one world and one set of records anew before each test, and small
 * builders fill in the fields the lookups use. The tests go from lookup in both directions through
 * binding, removing, replacing and rebinding to flat listing, preset merging and collision links.
 * Several tests change the same properties step by step, so later expectations depend on the list
 * positions left by earlier calls.
 */
#include "tree_builders.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "cell/props_binding.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"

namespace editor::urdf {
namespace {

using testing::add;

tamsor::RobotProps robot(const std::string& name, const std::string& group)
{
    tamsor::RobotProps props;
    props.name = name;
    props.manipulatorGroup = group;
    return props;
}

tamsor::ToolProps tool(const std::string& name, std::optional<std::string> group)
{
    tamsor::ToolProps props;
    props.name = name;
    props.group = std::move(group);
    return props;
}

tamsor::WorkStationProps station(const std::string& name, std::optional<std::string> group, const std::string& tcp = {})
{
    tamsor::WorkStationProps props;
    props.name = name;
    props.positionerGroup = std::move(group);
    props.tcpLink = tcp;
    return props;
}

std::vector<std::string> robotNames(const tamsor::ModelProperties& properties)
{
    std::vector<std::string> names;
    for (const auto& r : properties.robots)
        names.push_back(r.name);
    return names;
}

// A world with the groups g1, g2, pos and other; the properties bind robot R1
// (group g1, tool T on g2), robot R2 (group g2) and station S (group pos).
class PropsBindingTest : public ::testing::Test
{
protected:
    PropsBindingTest()
    {
        tamsor::RobotProps r1 = robot("R1", "g1");
        // T sits inside R1 but carries its own group, so g2 leads to the tool and g1 to the robot
        // that holds it.
        r1.tools = {tool("T", "g2"), tool("unbound", std::nullopt)};
        properties.robots = {r1, robot("R2", "g2")};
        properties.stations = {station("S", "pos", "table"), station("free", std::nullopt)};
    }

    // Must stay declared before the group pointers: members are initialised in declaration order,
    // and each add below inserts into this world.
    World world{"cell"};
    Group* g1 = add<Group>(&world, "g1");
    Group* g2 = add<Group>(&world, "g2");
    Group* pos = add<Group>(&world, "pos");
    Group* other = add<Group>(&world, "other");
    tamsor::ModelProperties properties;
};

TEST_F(PropsBindingTest, setOfAnElementIsFoundByItsGroupName)
{
    struct Case
    {
        const Element* element;
        std::size_t index;
        std::string name;
    };
    // The index is the position in the ComponentProps variant: 1 is a tool, 2 a station, 3 a
    // robot. Index 0 is OtherProps, which the lookups give when no record matches.
    const std::vector<Case> cases = {
        {g1, 3, "R1"},
        {g2, 1, "T"}, // R1's tools come before R2
        {pos, 2, "S"},
    };
    for (const Case& c : cases) {
        const ComponentProps props = propsFor(properties, c.element);
        EXPECT_EQ(props.index(), c.index) << c.element->name();
        std::visit([&](const auto& held) { EXPECT_EQ(held.name, c.name); }, props);
    }
    // Without an element the answer is a default OtherProps; an unbound group still gets one that
    // carries its group name and the default UUID.
    EXPECT_EQ(std::get<OtherProps>(propsFor(properties, nullptr)), OtherProps{});
    EXPECT_EQ(std::get<OtherProps>(propsFor(properties, other)), (OtherProps{"", "other", defaultPropsUuid}));
    // Unset groups never match, not even the empty name; stations are not found by their TCP link.
    EXPECT_EQ(propsForName(properties, "").index(), 0u);
    EXPECT_EQ(propsForName(properties, "table").index(), 0u);
}

TEST_F(PropsBindingTest, setsNameTheirGroupElements)
{
    // The way back: the record's group name is looked up in the world, so an unset group or a name
    // that no element has gives null.
    EXPECT_EQ(propsElement(propsFor(properties, g1), &world), g1);
    EXPECT_EQ(propsElement(station("S", "pos"), &world), pos);
    EXPECT_EQ(propsElement(tool("T", std::nullopt), &world), nullptr);
    EXPECT_EQ(propsElement(OtherProps{"x", "missing", defaultPropsUuid}, &world), nullptr);
    EXPECT_EQ(propsGroupName(station("S", std::nullopt)), "");
}

// The calls build on each other. The list grows from R1, R2 to R1, R2, R3, R4 and ends with a
// second R4, which is why the checks below can use fixed positions.
TEST_F(PropsBindingTest, bindingPlacesEachKindWhereItBelongs)
{
    // A robot carried by an element takes its name as positioner group.
    tamsor::RobotProps r3 = robot("R3", "g3");
    r3.positionerGroup = "elsewhere";
    bindProps(properties, r3, pos);
    EXPECT_EQ(properties.robots.back().positionerGroup, "pos");
    bindProps(properties, robot("R4", "g4"), nullptr);
    EXPECT_EQ(properties.robots.back().positionerGroup, std::nullopt);

    // A tool joins the robot bound to the element, else the first robot.
    Group* g3 = add<Group>(&world, "g3");
    // g3 was no element yet when R3 was bound; the lookup compares names at the time of the call,
    // so R3 with manipulator group g3 is found now.
    bindProps(properties, tool("T2", "t2"), g3);
    ASSERT_EQ(properties.robots[2].name, "R3");
    EXPECT_EQ(properties.robots[2].tools, std::vector<tamsor::ToolProps>{tool("T2", "t2")});
    // g2 is bound to R1's tool, not to R2: the tool goes to the first robot.
    bindProps(properties, tool("T3", "t3"), g2);
    EXPECT_EQ(properties.robots[0].tools.back().name, "T3");
    EXPECT_TRUE(properties.robots[1].tools.empty());

    bindProps(properties, station("S2", "p2"), g1);
    EXPECT_EQ(properties.stations.back().name, "S2");
    const auto before = properties;
    bindProps(properties, OtherProps{"o", "other", defaultPropsUuid}, g1);
    EXPECT_EQ(properties, before);
    // No lookup for an existing record: the same robot twice is two records.
    bindProps(properties, robot("R4", "g4"), nullptr);
    const std::vector<std::string> names = robotNames(properties);
    EXPECT_EQ(std::count(names.begin(), names.end(), "R4"), 2);
}

TEST(PropsBinding, toolWithoutAnyRobotGetsADefaultOne)
{
    tamsor::ModelProperties properties;
    bindProps(properties, tool("T", "t"), nullptr);
    ASSERT_EQ(properties.robots.size(), 1u);
    // The expected robot has default fields apart from its tool: no name or group is derived from
    // the tool.
    tamsor::RobotProps expected;
    expected.tools = {tool("T", "t")};
    EXPECT_EQ(properties.robots[0], expected);
}

TEST_F(PropsBindingTest, removingDropsEveryRecordOfThatName)
{
    // T now exists under both robots with different groups. Removal goes by name alone, so the
    // argument without a group takes out both, while the tools with other names stay.
    properties.robots[1].tools = {tool("T", "x"), tool("keep", "y")};
    removeProps(properties, tool("T", std::nullopt));
    EXPECT_EQ(properties.robots[0].tools, (std::vector<tamsor::ToolProps>{tool("unbound", std::nullopt)}));
    EXPECT_EQ(properties.robots[1].tools, (std::vector<tamsor::ToolProps>{tool("keep", "y")}));
    removeProps(properties, station("S", std::nullopt));
    EXPECT_EQ(properties.stations.size(), 1u);
    removeProps(properties, robot("R1", ""));
    EXPECT_EQ(robotNames(properties), std::vector<std::string>{"R2"});
}

TEST_F(PropsBindingTest, replacingWithAnotherKindThrowsAndChangesNothing)
{
    const auto before = properties;
    // g1 is bound to a robot record and pos to a station, so a set of another kind cannot be
    // assigned to them. The exception must come before anything is written.
    EXPECT_THROW(replaceBoundProps(properties, *g1, tool("x", "g1")), std::bad_variant_access);
    EXPECT_THROW(replaceBoundProps(properties, *pos, robot("x", "pos")), std::bad_variant_access);
    EXPECT_EQ(properties, before);
    replaceBoundProps(properties, *other, robot("x", "other")); // nothing bound: no change
    EXPECT_EQ(properties, before);
    replaceBoundProps(properties, *g1, robot("R1b", "g1"));
    EXPECT_EQ(properties.robots[0].name, "R1b");
}

TEST_F(PropsBindingTest, rebindingMovesTheRecord)
{
    // A tool leaves every robot and joins the one bound to the new element.
    properties.robots[1].tools = {tool("T", "elsewhere")};
    // The set bound to g2 is R1's T with group g2. Both tools named T are removed, then that one
    // is appended to R1, the robot of g1; the T with group "elsewhere" is gone afterwards.
    rebindProps(properties, *g2, g1);
    EXPECT_EQ(properties.robots[0].tools,
              (std::vector<tamsor::ToolProps>{tool("unbound", std::nullopt), tool("T", "g2")}));
    EXPECT_TRUE(properties.robots[1].tools.empty());

    // A robot moves to the end under its new carrier; without one it keeps the old.
    rebindProps(properties, *g1, pos);
    EXPECT_EQ(robotNames(properties), (std::vector<std::string>{"R2", "R1"}));
    EXPECT_EQ(properties.robots.back().positionerGroup, "pos");
    rebindProps(properties, *g1, nullptr);
    EXPECT_EQ(properties.robots.back().positionerGroup, "pos");

    // A station moves to the end; an other-component changes nothing.
    rebindProps(properties, *pos, g1);
    EXPECT_EQ(properties.stations.back().name, "S");
    const auto before = properties;
    rebindProps(properties, *other, g1);
    EXPECT_EQ(properties, before);
}

TEST_F(PropsBindingTest, flatListAndChildGroupsSkipOtherComponents)
{
    Model model(properties);
    const std::vector<ComponentProps> all = allProps(model);
    std::vector<std::string> listed;
    for (const ComponentProps& props : all)
        std::visit([&](const auto& held) { listed.push_back(held.name); }, props);
    // The tools of a robot come directly before it, and the stations follow the robots.
    EXPECT_EQ(listed, (std::vector<std::string>{"T", "unbound", "R1", "R2", "S", "free"}));
    // Index 2 is R1, after its two tools. Its tools are listed on their own, so the robot's copy
    // carries none.
    EXPECT_TRUE(std::get<tamsor::RobotProps>(all[2]).tools.empty());

    const auto children = childGroupProps(model, world);
    // Four groups stand under the world, but nothing is bound to other, so it is left out; the
    // rest keep tree order.
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0].first, g1);
    EXPECT_EQ(children[1].first, g2);
    EXPECT_EQ(children[1].second.index(), 1u);
    EXPECT_EQ(children[2].first, pos);
}

TEST(PropsBinding, mergingAPresetTakesItsAliasesAndBindsUnderTheCarrier)
{
    World world("cell");
    Group* rail = add<Group>(&world, "rail");
    tamsor::ModelProperties properties;
    properties.jointNames = {{"j1", "A1"}, {"j2", "A2"}};
    PresetData preset;
    // j2 has an alias on both sides, and the preset's B2 must win; j1 and j3 exist on one side
    // each and both stay.
    preset.metadata.jointNames = {{"j2", "B2"}, {"j3", "B3"}};
    preset.metadata.robotNames = {{"arm", "Robot"}};
    preset.components = {robot("R", "arm"), tool("T", "torch")};
    mergePresetProps(properties, preset, rail);
    EXPECT_EQ(properties.jointNames, (std::map<std::string, std::string>{{"j1", "A1"}, {"j2", "B2"}, {"j3", "B3"}}));
    EXPECT_EQ(properties.robotNames.at("arm"), "Robot");
    ASSERT_EQ(properties.robots.size(), 1u);
    EXPECT_EQ(properties.robots[0].positionerGroup, "rail");
    EXPECT_EQ(properties.robots[0].tools, std::vector<tamsor::ToolProps>{tool("T", "torch")});
}

TEST(PropsBinding, collisionLinksAreStationTcpLinksAndLinksWithCollisionBodies)
{
    Project project("cell");
    World& world = *project.world();
    Link* table = add<Link>(&world, "table");
    Link* collider = add<Link>(&world, "collider");
    Link* visualOnly = add<Link>(&world, "visualOnly");
    for (const auto& [link, kind] : {std::pair{collider, Body::Collision}, std::pair{visualOnly, Body::Visual}})
        add<Body>(link, kind,
                  std::make_unique<rm::Body>(std::make_unique<rm::Sphere>(1.0), Eigen::Isometry3d::Identity()));
    // This station has no group. Its TCP link name is enough to select table, which has no body.
    project.model()->properties.stations = {station("S", std::nullopt, "table")};

    const std::vector<Element*> links = {visualOnly, collider, table};
    EXPECT_EQ(collisionLinks(links, project), (std::vector<Element*>{collider, table}));

    Preset preset("p");
    Link* presetTable = add<Link>(preset.world.get(), "table");
    preset.contents.components = {station("S", std::nullopt, "table")};
    EXPECT_EQ(collisionLinks({presetTable}, preset), std::vector<Element*>{presetTable});
    preset.contents.components.clear();
    EXPECT_TRUE(collisionLinks({presetTable}, preset).empty());
}

} // namespace
} // namespace editor::urdf
