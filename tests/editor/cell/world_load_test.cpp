/*
 * Checks how World::load turns a robot and its planning context into the editor's element tree.
 * The loaders below read URDF and SRDF, from files or from texts, and hand both objects over; the
 * tests then compare the tree with the descriptions, with the robot kept inside the world and with
 * what the writers put out again. The root link of the robot has no element of its own, and many
 * expectations follow from that: the link count is one lower, joints from the root link drop out
 * of groups and chains, and top links hang directly under the world.
 */
#include "tree_builders.h"

#include "cell/body.h"
#include "cell/calibration.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/mimic.h"
#include "cell/tree_queries.h"
#include "persistence/srdf_writer.h"
#include "persistence/urdf_writer.h"

#include "rm/geometry/shape.h"
#include "rm/io/resource_locator.h"
#include "rm/io/urdf_reader.h"
#include "rm/model/joint.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include "../../rm/io/description_test_support.h"
#include "support/qt_message_capture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>

namespace editor::urdf {
namespace {

const std::string pandaDir = std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/panda_description";

// The order matters: the context is made for the finished robot, the SRDF is then read with both
// at hand, and World::load takes ownership of them together. Moving the unique_ptr leaves the
// robot at its address, so a pointer to it remains good.
std::unique_ptr<World> loadPanda()
{
    rm::UrdfOptions options;
    options.loadVisuals = false;
    // URDF lengths are in metres; this factor turns them into millimetres.
    options.lengthScale = 1000.0;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    std::unique_ptr<rm::World> robot = rm::loadUrdf(pandaDir + "/urdf/panda.urdf", options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(pandaDir + "/srdf/panda.srdf", *robot, *context, false);
    return World::load(std::move(robot), std::move(context));
}

// A world from URDF and SRDF texts, read at scale 1.
std::unique_ptr<World> loadTexts(const std::string& urdf, const std::string& srdf = "<robot name=\"r\"/>",
                                 rm::UrdfOptions options = {})
{
    std::istringstream urdfStream(urdf);
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdfStream, options);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    std::istringstream srdfStream(srdf);
    rm::loadSrdf(srdfStream, *robot, *context, false);
    return World::load(std::move(robot), std::move(context));
}

std::string readText(const std::string& path)
{
    // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an
    // empty text and no error.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// base -j1- upper -j2- lower, joined to the root link by the given joint.
std::string armUrdf(const std::string& rootJoint, const std::string& extra = "")
{
    // The caller supplies the joint from world to base, so a test can vary how the arm is
    // attached; extra goes in last, before the closing tag, and may add links, joints or
    // calibrations.
    return R"(<robot name="r"><link name="world"/><link name="base"/><link name="upper"/><link name="lower"/>)"
           + rootJoint + R"(
        <joint name="j1" type="revolute"><parent link="base"/><child link="upper"/><axis xyz="0 0 1"/>
          <limit lower="-3" upper="3" effort="1" velocity="1"/></joint>
        <joint name="j2" type="revolute"><parent link="upper"/><child link="lower"/><axis xyz="0 0 1"/>
          <limit lower="-3" upper="3" effort="1" velocity="1"/></joint>)"
           + extra + "</robot>";
}

// Answers the first match in the walk, or null when there is none. It searches elements, so a
// joint from the root link, which has no element, is not found even though the robot has it.
const Joint* findJoint(const World* world, const std::string& name)
{
    for (const Joint* joint : descendantsOfType<Joint>(world)) {
        if (joint->name() == name)
            return joint;
    }
    return nullptr;
}

// No origin is given, so the base sits exactly on the root link; this is the attachment that loads
// without a warning.
const std::string fixedRoot = R"(<joint name="root" type="fixed"><parent link="world"/><child link="base"/></joint>)";

TEST(WorldLoad, pandaBecomesACompleteElementTree)
{
    const std::unique_ptr<World> world = loadPanda();
    // Groups live on as elements after loading; the robot inside the world no longer holds them.
    EXPECT_TRUE(world->robot().groups.empty());
    EXPECT_EQ(world->world(), world.get());

    const auto links = descendantsOfType<Link>(world.get());
    // One less than the robot's links, since the root link has no element.
    EXPECT_EQ(links.size(), world->robot().links.size() - 1);
    for (const Element* element : descendantElements(world.get()))
        EXPECT_EQ(element->world(), world.get());

    Group* arm = findGroupByName(world.get(), "arm");
    ASSERT_NE(arm, nullptr);
    const auto armJoints = arm->getJoints();
    ASSERT_EQ(armJoints.size(), 7u);
    EXPECT_EQ(armJoints.front()->name(), "panda_joint1");
    EXPECT_EQ(armJoints.back()->name(), "panda_joint7");

    Group* both = findGroupByName(world.get(), "arm_and_hand");
    ASSERT_NE(both, nullptr);
    // Its two members are the groups arm and hand, not their joints.
    EXPECT_EQ(both->elements().size(), 2u);
    const auto states = both->childrenOfType<GroupState>();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front()->name(), "default");
    const auto values = states.front()->values();
    EXPECT_EQ(values.size(), 8u);
    // Index 3 is the fourth joint; the size check above guards this access.
    Joint* joint4 = armJoints[3];
    EXPECT_DOUBLE_EQ(states.front()->value(joint4), -2.35619);

    // Disabled pairs are listed on both sides and rebuild the matrix.
    std::size_t pairs = 0;
    for (Link* link : links) {
        for (Link* partner : link->disabledCollisions()) {
            EXPECT_TRUE(partner->isCollisionDisabled(link));
            // Counted once from each side, so the total must be even.
            ++pairs;
        }
    }
    EXPECT_GT(pairs, 0u);
    EXPECT_EQ(pairs % 2, 0u);
    // Built from the tree, it must equal the matrix that the planning context holds.
    const auto matrix = world->collisionMatrix();
    EXPECT_EQ(matrix.entries(), world->planningContext().collisionMatrix.entries());

    // The finger joints mimic each other through a Mimic element.
    std::size_t mimics = descendantsOfType<Mimic>(world.get()).size();
    std::size_t records = 0;
    // The number of Mimic elements must equal the number of mimic records in the robot, however
    // many the description has.
    for (const auto& joint : world->robot().joints)
        records += joint->mimic ? 1 : 0;
    EXPECT_EQ(mimics, records);
}

TEST(WorldLoad, emptyRobotGivesEmptyWorld)
{
    auto robot = std::make_unique<rm::World>("empty");
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    const auto world = World::load(std::move(robot), std::move(context));
    EXPECT_EQ(world->name(), "empty");
    // A robot without added links has nothing below the world: its root link gets no element.
    EXPECT_EQ(world->childCount(), 0u);
    EXPECT_TRUE(world->stateValidators.empty());
}

TEST(WorldLoad, bodiesComeFirstInListOrder)
{
    // Built by hand, because it needs bodies without geometry and a joint that has no child link.
    auto robot = std::make_unique<rm::World>("r");
    rm::Link* link = robot->addLink(std::make_unique<rm::Link>("l"));
    link->visuals.emplace_back(nullptr, Eigen::Isometry3d::Identity());
    link->visuals.emplace_back(nullptr, Eigen::Isometry3d::Identity());
    link->collisions.emplace_back(nullptr, Eigen::Isometry3d::Identity());
    rm::Joint* root = robot->addJoint(std::make_unique<rm::FixedJoint>("root"));
    root->setParentLink(robot->rootLink);
    root->setChildLink(link);
    rm::Joint* dangling = robot->addJoint(std::make_unique<rm::RevoluteJoint>("dangling"));
    // No child link is set; the joint must still become an element, after the bodies.
    dangling->setParentLink(link);
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    const auto world = World::load(std::move(robot), std::move(context));

    ASSERT_EQ(world->childCount(), 1u);
    Element* element = world->child(0);
    // Two visual bodies, one collision body and the dangling joint.
    ASSERT_EQ(element->childCount(), 4u);
    const auto* b0 = static_cast<Body*>(element->child(0));
    const auto* b2 = static_cast<Body*>(element->child(2));
    EXPECT_EQ(b0->kind(), Body::Visual);
    EXPECT_EQ(b2->kind(), Body::Collision);
    // The index counts within the kind: child 2 is the third body but the first collision body.
    EXPECT_EQ(b2->index(), 0);
    EXPECT_EQ(element->child(3)->type(), ElementType::Joint);
}

TEST(WorldLoad, pandaGroupsStatesAndDisabledPairsMatchTheSemanticDescription)
{
    const std::unique_ptr<World> world = loadPanda();
    std::vector<std::string> groupNames;
    elementNames(childGroups(world.get()), groupNames);
    EXPECT_EQ(groupNames, (std::vector<std::string>{"arm", "hand", "arm_and_hand"}));
    for (Group* group : childGroups(world.get()))
        EXPECT_EQ(group->type(), ElementType::Group) << group->name();

    Group* arm = findGroupByName(world.get(), "arm");
    Group* hand = findGroupByName(world.get(), "hand");
    Group* both = findGroupByName(world.get(), "arm_and_hand");
    EXPECT_TRUE(arm->isChain());
    EXPECT_EQ(arm->rootElement()->name(), "panda_link0");
    EXPECT_EQ(arm->tipLink()->name(), "panda_link7");
    EXPECT_EQ(sortedJointNames(*hand), std::vector<std::string>{"panda_finger_joint1"});
    // The nested groups contribute their joints at their own place.
    const auto bothJoints = both->getJoints();
    ASSERT_EQ(bothJoints.size(), 8u);
    EXPECT_EQ(bothJoints.front()->name(), "panda_joint1");
    EXPECT_EQ(bothJoints.back()->name(), "panda_finger_joint1");
    // A joint knows the groups that contain it, directly or through a nested group: hand has the
    // finger joint, and both contains hand.
    EXPECT_EQ(bothJoints.back()->groups(), (std::vector<Group*>{hand, both}));

    const auto states = both->childrenOfType<GroupState>();
    ASSERT_EQ(states.size(), 1u);
    std::map<std::string, double> values;
    // Keyed by name, since the stored keys are joint elements and the expected table is written in
    // names.
    for (const auto& [joint, value] : states.front()->values())
        values[joint->name()] = value;
    const std::map<std::string, double> expected{
        {"panda_finger_joint1", 0.001}, {"panda_joint1", 0.0}, {"panda_joint2", -0.785398}, {"panda_joint3", 0.0},
        {"panda_joint4", -2.35619},     {"panda_joint5", 0.0}, {"panda_joint6", 1.5707},    {"panda_joint7", 0.785398}};
    // Equal sizes plus a lookup of each expected name exclude both missing and surplus joints; at
    // throws on a missing one.
    ASSERT_EQ(values.size(), expected.size());
    for (const auto& [name, value] : expected)
        EXPECT_NEAR(values.at(name), value, 1e-12) << name;

    // Every disabled pair of the description, on both links, and nothing else.
    const std::string srdf = readText(pandaDir + "/srdf/panda.srdf");
    // Taken from the raw SRDF text and not from the reader, so that an error in reading cannot
    // hide in both sets.
    std::set<std::pair<std::string, std::string>> described;
    const std::regex pair(R"re(<disable_collisions link1="([^"]+)" link2="([^"]+)")re");
    for (auto it = std::sregex_iterator(srdf.begin(), srdf.end(), pair); it != std::sregex_iterator(); ++it) {
        // Entered in both orders, because the loaded tree lists a pair on both links.
        described.emplace((*it)[1], (*it)[2]);
        described.emplace((*it)[2], (*it)[1]);
    }
    std::set<std::pair<std::string, std::string>> loaded;
    for (const Link* link : descendantsOfType<Link>(world.get())) {
        for (const Link* partner : link->disabledCollisions())
            loaded.emplace(link->name(), partner->name());
    }
    EXPECT_EQ(loaded, described);
}

TEST(WorldLoad, loadsAlikeUnderACommaDecimalLocale)
{
    // Loaded before the locale changes, to serve as the yardstick.
    const std::unique_ptr<World> reference = loadPanda();
    rm::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    const std::unique_ptr<World> world = loadPanda();
    Group* both = findGroupByName(world.get(), "arm_and_hand");
    Group* referenceBoth = findGroupByName(reference.get(), "arm_and_hand");
    const auto values = both->childrenOfType<GroupState>().front()->values();
    const auto referenceValues = referenceBoth->childrenOfType<GroupState>().front()->values();
    ASSERT_EQ(values.size(), referenceValues.size());
    // The two worlds have different joint objects, so the values are matched by name.
    std::map<std::string, double> byName;
    for (const auto& [joint, value] : values)
        byName[joint->name()] = value;
    // Compared exactly: the same digits must give the same double, whereas a comma-decimal parse
    // would stop at the point.
    for (const auto& [joint, value] : referenceValues)
        EXPECT_EQ(byName.at(joint->name()), value) << joint->name();
    const auto mimics = descendantsOfType<Mimic>(world.get());
    const auto referenceMimics = descendantsOfType<Mimic>(reference.get());
    ASSERT_EQ(mimics.size(), 1u);
    EXPECT_EQ(mimics[0]->expression(), referenceMimics[0]->expression());
    EXPECT_EQ(mimics[0]->expression(), "x * 1 + 0");
}

TEST(WorldLoad, mimicFactorsSurviveInShortestForm)
{
    const std::string mimic = R"(<link name="finger"/><joint name="follower" type="prismatic">
        <parent link="lower"/><child link="finger"/><axis xyz="1 0 0"/><limit lower="-1" upper="1" effort="1" velocity="1"/>
        <mimic joint="j2" multiplier="1e-7" offset="-0.125"/></joint>)";
    for (const bool comma : {false, true}) {
        // Filled only in the second pass. Where the locale is not installed, that pass is left out
        // and the first still counts.
        std::optional<rm::test::CommaDecimalLocale> locale;
        if (comma && !locale.emplace().ok())
            continue;
        SCOPED_TRACE(comma ? "comma-decimal locale" : "C locale");
        const auto world = loadTexts(armUrdf(fixedRoot, mimic));
        const auto mimics = descendantsOfType<Mimic>(world.get());
        ASSERT_EQ(mimics.size(), 1u);
        // 1e-7 comes back as 1e-07, and the offset keeps its sign behind the plus.
        EXPECT_EQ(mimics[0]->expression(), "x * 1e-07 + -0.125");
        const Joint* j2 = findJoint(world.get(), "j2");
        EXPECT_EQ(mimics[0]->variables(), (std::map<const Joint*, std::string>{{j2, "x"}}));

        rm::State state(&world->robot());
        // Setting j2 is enough: the state derives the follower as 2.0 * 1e-7 - 0.125.
        state.setJointPositions(j2->modelJoint(), Eigen::VectorXd::Constant(1, 2.0));
        const rm::Joint* follower = world->robot().jointByName("follower");
        EXPECT_DOUBLE_EQ(state.jointPositions(follower)[0], 2e-7 - 0.125);
    }
}

TEST(WorldLoad, chainsFromTheRootLinkSkipItsFixedJointsWithOneWarning)
{
    // As ROS descriptions do it: the chain starts at the root link "world".
    const std::string srdf = R"(<robot name="r">
        <group name="arm"><chain base_link="world" tip_link="lower"/></group>
        <group name="upper_arm"><chain base_link="world" tip_link="upper"/></group></robot>)";
    // Must exist before the load, so that it can catch the messages sent during it.
    rw::test::QtMessageCapture messages;
    const auto world = loadTexts(armUrdf(fixedRoot), srdf);
    // Two chains start at the root link, yet one warning is expected.
    EXPECT_EQ(messages.count("starts at the root link"), 1) << messages.all().join("\n").toStdString();
    Group* arm = findGroupByName(world.get(), "arm");
    ASSERT_NE(arm, nullptr);
    // The fixed joint root lies on the chain but has no element, so j1 and j2 remain.
    EXPECT_EQ(sortedJointNames(*arm), (std::vector<std::string>{"j1", "j2"}));
    EXPECT_TRUE(arm->isChain());
    EXPECT_EQ(sortedJointNames(*findGroupByName(world.get(), "upper_arm")), std::vector<std::string>{"j1"});
}

TEST(WorldLoad, realDescriptionWithAWorldLinkLoadsItsRootChain)
{
    const std::string ur = std::string(RIGWRIGHT_TESTDATA_DIR) + "/example-robot-data/robots/ur_description";
    const std::string srdf = R"(<robot name="ur5"><group name="manipulator">
        <chain base_link="world" tip_link="tool0"/></group></robot>)";
    rw::test::QtMessageCapture messages;
    rm::UrdfOptions options;
    options.loadVisuals = false;
    options.resourceLocator = rm::PackageResourceLocator({RIGWRIGHT_TESTDATA_DIR});
    const auto world = loadTexts(readText(ur + "/urdf/ur5_robot.urdf"), srdf, options);
    EXPECT_EQ(messages.count("starts at the root link"), 1);
    Group* manipulator = findGroupByName(world.get(), "manipulator");
    ASSERT_NE(manipulator, nullptr);
    // The group may also hold fixed joints on the way to tool0, so the revolute ones are counted
    // apart.
    std::size_t moving = 0;
    for (const Joint* joint : manipulator->getJoints())
        moving += joint->jointType() == JointType::Revolute ? 1 : 0;
    EXPECT_EQ(moving, 6u);
    EXPECT_EQ(manipulator->tipLink()->name(), "tool0");
}

TEST(WorldLoad, rootJointsThatAreNotFixedInPlaceAreReported)
{
    // The plain fixed joint is silent. A fixed joint with an offset of 1 along z and a revolute
    // one give one warning each, because the tree has no element for this joint that could keep an
    // offset or a motion.
    const struct
    {
        const char* joint;
        int warnings;
    } cases[] = {
        {R"(<joint name="root" type="fixed"><parent link="world"/><child link="base"/></joint>)", 0},
        {R"(<joint name="root" type="fixed"><origin xyz="0 0 1"/><parent link="world"/><child link="base"/></joint>)",
         1},
        {R"(<joint name="root" type="revolute"><parent link="world"/><child link="base"/>
            <limit lower="-1" upper="1" effort="1" velocity="1"/></joint>)",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joint);
        rw::test::QtMessageCapture messages;
        const auto world = loadTexts(armUrdf(c.joint));
        EXPECT_EQ(messages.count("Joint \"root\" from the root link is not fixed in place"), c.warnings);
        // The link still lands directly under the world; the deviation is reported, not refused.
        EXPECT_EQ(world->linkByName("base")->parent(), world.get());
    }
}

TEST(WorldLoad, unrepresentableReferencesFailNamingTheObject)
{
    // In the first case the link exists in the robot but has no element; in the second the name
    // matches no link at all. Each has its own message, naming the calibration.
    const struct
    {
        std::string urdfExtra;
        std::string srdf;
        std::string message;
    } cases[] = {
        {R"(<calibration name="cal"><parent link="world"/></calibration>)", "<robot name=\"r\"/>",
         "Link \"world\" of \"cal\" has no element in the cell"},
        {R"(<calibration name="cal"><parent link="nowhere"/></calibration>)", "<robot name=\"r\"/>",
         "Calibration \"cal\" names no parent link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        try {
            loadTexts(armUrdf(fixedRoot, c.urdfExtra), c.srdf);
            // Reached only if nothing was thrown. An exception of another type is not caught here
            // and fails the test by itself.
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

// The root link and its joints to the top links have no element. A
// description fixed to a link named "world" names them all the same (ROS's
// readers take them): groups, states and pairs keep naming them, none of them
// adds a member or a value, and the semantic description names them again.
TEST(WorldLoad, theRootLinkAndItsJointsStayNamedByGroupsStatesAndPairs)
{
    const std::string srdf = R"(<robot name="r">
  <group name="g"><joint name="root"/><link name="world"/><joint name="j1"/></group>
  <group_state name="home" group="g"><joint name="root" value="0"/><joint name="j1" value="0.5"/></group_state>
  <disable_collisions link1="world" link2="base" reason="Adjacent"/>
  <disable_collisions link1="upper" link2="world"/>
</robot>)";
    const auto world = loadTexts(armUrdf(fixedRoot), srdf);
    const auto* group = world->childrenOfType<Group>().at(0);
    // root has no element and world is a link, so of the three listed members just j1 yields a
    // joint. The cast is needed because findJoint answers a const joint.
    EXPECT_EQ(group->getJoints(), std::vector<Joint*>{const_cast<Joint*>(findJoint(world.get(), "j1"))});
    ASSERT_EQ(group->listedMembers.size(), 3u);
    // The entry for root stays in the list without an element, so the position and number of the
    // listed members match the description.
    EXPECT_FALSE(group->listedMembers[0].element);
    EXPECT_EQ(group->listedMembers[1].name, "world");
    const auto* state = group->childrenOfType<GroupState>().at(0);
    // The value for root has no joint element to belong to, so only j1 counts.
    EXPECT_EQ(state->values().size(), 1u);

    std::ostringstream semantic;
    editor::writeSrdf(semantic, *world);
    const std::string written = semantic.str();
    // Searched as exact text, so the writer's attribute order and the space before the closing
    // slash are part of the check.
    for (const char* kept :
         {R"(<joint name="root" />)", R"(<link name="world" />)", R"(<joint name="root" value="0" />)",
          R"(<disable_collisions link1="world" link2="base" reason="Adjacent" />)",
          R"(<disable_collisions link1="upper" link2="world" />)"})
        EXPECT_NE(written.find(kept), std::string::npos) << kept << "\n" << written;

    // A pair follows its link's new name and goes with it.
    Link* upper = world->linkByName("upper");
    ASSERT_TRUE(upper);
    ASSERT_TRUE(upper->setName("upper_arm"));
    std::ostringstream renamed;
    editor::writeSrdf(renamed, *world);
    EXPECT_NE(renamed.str().find(R"(<disable_collisions link1="upper_arm" link2="world" />)"), std::string::npos)
        << renamed.str();
}

TEST(WorldLoad, aChainThatDoesNotLeadToItsTipFailsNamingTheGroup)
{
    std::istringstream urdf(armUrdf(fixedRoot));
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdf, {});
    // A chain from a link to itself leads nowhere; the reader refuses it, so it is set up by hand.
    rm::JointGroup* group = robot->addGroup(std::make_unique<rm::JointGroup>("g"));
    group->members.push_back(rm::Chain{robot->linkByName("lower"), robot->linkByName("lower")});
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    try {
        World::load(std::move(robot), std::move(context));
        ADD_FAILURE() << "loaded";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Chain of \"g\" from \"lower\" to \"lower\" does not lead from its base link to its tip link");
    }
}

TEST(WorldLoad, stateValidatorsBecomeRecordsWithElementReferences)
{
    // The raw string is XML, so the less-than sign is escaped; the expression read is a < 1 and b.
    const std::string srdf = R"(<robot name="r">
        <state_validator name="reach" expression="a &lt; 1 and b">
          <variable name="a" joint="j2"/><variable name="b" link="upper"/></state_validator></robot>)";
    const auto world = loadTexts(armUrdf(fixedRoot), srdf);
    ASSERT_EQ(world->stateValidators.size(), 1u);
    const StateValidator& record = world->stateValidators.front();
    EXPECT_EQ(record.name, "reach");
    std::map<std::string, const Element*> variables;
    // A variable refers to a joint or to a link, two different reference types in one variant;
    // both are followed from the world to a plain element for the comparison.
    for (const auto& [reference, name] : record.variables) {
        if (const auto* joint = std::get_if<ref::Typed<const Joint*>>(&reference))
            variables[name] = ref::followJoint(world.get(), *joint);
        else
            variables[name] = ref::followLink(world.get(), std::get<ref::Typed<Link*>>(reference));
    }
    EXPECT_EQ(variables, (std::map<std::string, const Element*>{{"a", findJoint(world.get(), "j2")},
                                                                {"b", world->linkByName("upper")}}));
    const auto& registered = world->planningContext().stateValidators;
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered.front().first, "reach");

    rm::State state(&world->robot());
    // The same record is registered with the planning context as a callable. With j2 at its start
    // value a is 0 and the state passes; at 2.0 the condition a < 1 fails.
    EXPECT_TRUE(registered.front().second(state));
    state.setJointPositions(world->robot().jointByName("j2"), Eigen::VectorXd::Constant(1, 2.0));
    EXPECT_FALSE(registered.front().second(state));
}

TEST(WorldLoad, calibrationRecordsBecomeElementsUnderTheirLinks)
{
    const std::string calibrations = R"(
        <calibration name="cal"><parent link="upper"/>
          <measurement name="m1"><origin xyz="1 2 3"/><joint name="j1" value="0.5"/><joint name="j2" value="-0.25"/></measurement>
          <measurement name="m2"/>
        </calibration>)";
    const auto world = loadTexts(armUrdf(fixedRoot, calibrations));
    // Unlike groups, the calibration records stay in the robot next to their elements.
    EXPECT_EQ(world->robot().calibrations.size(), 1u);
    const Link* upper = world->linkByName("upper");
    const auto calibrationElements = upper->childrenOfType<Calibration>();
    ASSERT_EQ(calibrationElements.size(), 1u);
    const Calibration* cal = calibrationElements.front();
    EXPECT_EQ(cal->name(), "cal");
    EXPECT_EQ(cal->world(), world.get());
    ASSERT_EQ(cal->childCount(), 2u);
    auto* m1 = static_cast<Measurement*>(cal->child(0));
    EXPECT_EQ(m1->name(), "m1");
    EXPECT_EQ(m1->world(), world.get());
    EXPECT_EQ(m1->link(), upper);
    EXPECT_TRUE(m1->pose.translation().isApprox(Eigen::Vector3d(1, 2, 3)));
    // The description names joints; after loading the references hold UUIDs, so they do not depend
    // on a joint's name.
    for (const auto& [reference, value] : m1->jointValues)
        EXPECT_TRUE(reference.isUuid());

    rm::State state(&world->robot());
    m1->applyTo(state);
    EXPECT_EQ(state.jointPositions(world->robot().jointByName("j1"))[0], 0.5);
    EXPECT_EQ(state.jointPositions(world->robot().jointByName("j2"))[0], -0.25);
    // m2 lists no joints and still becomes a measurement, with no values.
    EXPECT_TRUE(static_cast<Measurement*>(cal->child(1))->jointValues.empty());
}

// What the description listed names elements by identity: the written forms
// survive new UUIDs for every element (a preset imported again) and a copy of
// the world, and a name given anew stands wherever the description named the
// element, the kept transmission and end effector included.
TEST(WorldLoad, listedFormsFollowTheElementsTheyName)
{
    // No link is named world here: the virtual joint in the SRDF ties base to the world frame, and
    // the group arm lists it by name.
    const std::string urdf = R"(<robot name="r">
  <link name="base"/><link name="upper"/><link name="fore"/>
  <joint name="shoulder" type="revolute"><parent link="base"/><child link="upper"/><axis xyz="0 0 1"/>
    <limit lower="-1" upper="1" velocity="1"/></joint>
  <joint name="elbow" type="revolute"><parent link="upper"/><child link="fore"/><axis xyz="0 0 1"/>
    <limit lower="-1" upper="1" velocity="1"/></joint>
  <transmission name="t"><type>SimpleTransmission</type><joint name="elbow"/></transmission>
</robot>)";
    const std::string srdf = R"(<robot name="r">
  <virtual_joint name="fixed_base" type="fixed" parent_frame="world" child_link="base"/>
  <group name="arm"><chain base_link="base" tip_link="fore"/><joint name="fixed_base"/></group>
  <group name="tool"><link name="fore"/></group>
  <group_state name="home" group="arm"><joint name="elbow" value="0.25"/><joint name="shoulder" value="0."/></group_state>
  <end_effector name="hand" parent_link="fore" group="tool" parent_group="arm"/>
  <passive_joint name="elbow"/>
  <disable_collisions link1="upper" link2="base" reason="Adjacent"/>
</robot>)";
    const auto world = loadTexts(urdf, srdf);
    // URDF and SRDF are joined into one string, so each comparison below covers both writers at
    // once.
    const auto texts = [](const World& of) {
        std::ostringstream semantic;
        editor::writeSrdf(semantic, of);
        return editor::urdfToString(of) + semantic.str();
    };
    // The baseline for the rest of the test; the loop first makes sure that it holds the forms in
    // question, as comparing two texts that both lack them would prove nothing.
    const std::string loaded = texts(*world);
    for (const char* kept :
         {R"(<chain base_link="base" tip_link="fore" />)", R"(<joint name="fixed_base" />)", R"(reason="Adjacent")",
          R"(<joint name="elbow" value="0.25" />)", R"(<end_effector name="hand" parent_link="fore")",
          R"(<passive_joint name="elbow")", R"(<joint name="elbow" />)"})
        EXPECT_NE(loaded.find(kept), std::string::npos) << kept << "\n" << loaded;

    rerollUuids(world.get());
    EXPECT_EQ(texts(*world), loaded);
    const std::unique_ptr<Element> copy = world->cloneTree();
    // The copy of a world is a world, so the cast holds.
    EXPECT_EQ(texts(static_cast<const World&>(*copy)), loaded);

    ASSERT_TRUE(findJointByName(world.get(), "elbow")->setName("elbow_joint"));
    ASSERT_TRUE(findLinkByName(world.get(), "fore")->setName("forearm"));
    ASSERT_TRUE(findGroupByName(world.get(), "tool")->setName("gripper"));
    // The expected text is the first output with the names swapped. The quotes in the search text
    // restrict it to whole attribute values, so "fore" does not touch a longer name that starts
    // alike.
    std::string renamed = loaded;
    // The first pair spells out its type; the bare braces after it could not be deduced on their
    // own.
    for (const auto& [old, fresh] : {std::pair<std::string, std::string>("\"elbow\"", "\"elbow_joint\""),
                                     {"\"fore\"", "\"forearm\""},
                                     {"\"tool\"", "\"gripper\""}}) {
        // Continues behind the text just inserted, so a replacement is never searched again.
        for (std::size_t at = 0; (at = renamed.find(old, at)) != std::string::npos; at += fresh.size())
            renamed.replace(at, old.size(), fresh);
    }
    EXPECT_EQ(texts(*world), renamed);
}

} // namespace
} // namespace editor::urdf
