/*
 * Tests rm::loadSrdf, which reads a robot's semantic description into a World (groups, group
 * states, extras) and a PlanningContext (disabled collision pairs, state validators). Most tests
 * wrap an XML fragment in a robot element, load it through the fixture into a small five-link arm
 * and compare the resulting model. The errors thrown by a strict read and the messages collected
 * by a lenient one are both pinned word for word. State shared by the tests' checks is the
 * fixture's world, its context and a snapshot of the collision matrix taken before any load. The
 * last test reads the Panda description from the test data folder instead.
 */
#include "rm/planning/srdf_reader.h"
#include "rm/util/message_sink.h"

#include "../io/description_test_support.h"

#include "rm/io/urdf_reader.h"
#include "rm/model/group_state.h"
#include "rm/model/state.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sstream>
#include <string>
#include <vector>

namespace {

using rm::SrdfLoadError;

// world -(attach)- base -j1- l1 -j2- l2 -j3 (prismatic)- l3 -fixed- tool
const char* robotUrdf = R"(<robot name="r">
  <link name="base"/><link name="l1"/><link name="l2"/><link name="l3"/><link name="tool"/>
  <joint name="j1" type="revolute"><parent link="base"/><child link="l1"/><limit lower="-2" upper="2" velocity="1"/></joint>
  <joint name="j2" type="revolute"><parent link="l1"/><child link="l2"/><limit lower="-2" upper="2" velocity="1"/></joint>
  <joint name="j3" type="prismatic"><parent link="l2"/><child link="l3"/><limit lower="-100" upper="100" velocity="1"/></joint>
  <joint name="jt" type="fixed"><parent link="l3"/><child link="tool"/></joint>
</robot>)";

// Builds a new world on each call, owned by the caller. Tests that load several documents
// successfully use this to start each one without the groups left by the previous one.
std::unique_ptr<rm::World> makeRobot()
{
    std::istringstream stream(robotUrdf);
    return rm::loadUrdf(stream);
}

// Gives each test its own arm with an untouched collision matrix. Loads within one test add up in
// the same world and context, so a test that needs a clean start for each document builds its own
// pair.
class SrdfReaderTest : public testing::Test
{
protected:
    SrdfReaderTest() : world(makeRobot()), context(world.get()), pristine(context.collisionMatrix.entries()) {}

    // Reads strictly: no list for skipped entries is passed, so an entry naming something the
    // robot lacks raises SrdfLoadError instead of being dropped.
    void load(const std::string& text, bool includeAutomatic = false)
    {
        std::istringstream stream(text);
        rm::loadSrdf(stream, *world, context, includeAutomatic);
    }

    // The message of the SrdfLoadError the text raises, or "" when it loads.
    std::string errorOf(const std::string& text, bool includeAutomatic = false)
    {
        try {
            // Only SrdfLoadError is turned into text. An exception of another type leaves the
            // helper and fails the test, so it cannot be mistaken for a document that loaded.
            load(text, includeAutomatic);
        } catch (const SrdfLoadError& error) {
            return error.what();
        }
        return {};
    }

    rm::Link* link(const char* name) { return world->linkByName(name); }
    rm::Joint* joint(const char* name) { return world->jointByName(name); }
    // Compares the whole table with the snapshot, so a change to a pair the test never names is
    // noticed too.
    bool matrixUnchanged() const { return context.collisionMatrix.entries() == pristine; }

    // The declaration order matters: members are initialised from top to bottom, the context needs
    // the world's pointer, and the snapshot must come from the finished context before any load.
    // Destruction runs the other way, so the world outlives the context built on it.
    std::unique_ptr<rm::World> world;
    rm::PlanningContext context;
    rm::AllowedCollisionMatrix::Table pristine;
};

// Wrats a fragment into a complete document. The name "r" is the same as in the URDF above.
std::string robot(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<robot name=\"r\">" + body + "</robot>";
}

// ---------------------------------------------------------------------------
// Errors

TEST_F(SrdfReaderTest, everyErrorHasItsFixedTextAndLeavesWorldAndMatrixAlone)
{
    // Pairs a whole document with the exact text its error must carry.
    struct Case
    {
        std::string document;
        std::string message;
    };
    // Each document disables a valid pair and adds a valid group before it
    // fails, so that a partial application would show.
    const std::string valid =
        R"(<group name="ok"><joint name="j1"/></group><disable_collisions link1="l1" link2="l2"/>)";
    // The first four documents fail before any entry is read: no root element, broken nesting, or
    // a root whose name differs from robot in case. In the last one, "top" leads into the cycle
    // without being part of it, so the message starts at "a"; "ok" is a harmless branch of "b" and
    // is not named either.
    const std::vector<Case> cases = {
        {"", "Could not parse SRDF"},
        {"<!-- only a comment -->", "Could not parse SRDF"},
        {"<robot><group></robot>", "Could not parse SRDF"},
        {"<Robot/>", "The root element is not <robot>"},
        {robot(valid + R"(<group name="g"><chain base_link="base" tip_link="nope"/></group>)"),
         "Could not find base or tip link for chain"},
        {robot(valid + R"(<group name="g"><chain base_link="l1" tip_link="l1"/></group>)"),
         "Invalid chain from 'l1 to l1"},
        {robot(valid + R"(<group name="g"><joint name="jx"/></group>)"), "Could not find joint 'jx' for group"},
        {robot(valid + R"(<group name="g"><link name="lx"/></group>)"), "Could not find link 'lx' for group"},
        {robot(valid + R"(<group_state name="s" group="nope"/>)"), "Could not find group for group state"},
        {robot(valid + R"(<group_state name="s" group="ok"><joint name="jx" value="1"/></group_state>)"),
         "Could not find joint for group state"},
        {robot(valid + R"(<disable_collisions link1="l1" link2="zz"/>)"),
         "Could not find pair 'l1' and 'zz' to disable collision"},
        {robot(valid + R"(<disable_collisions link1="l1" link2="zz" automatic="false"/>)"),
         "Could not find pair 'l1' and 'zz' to disable collision"},
        {robot(
             valid
             + R"(<state_validator name="v" expression="a"><variable name="a" joint="j1" link="l1"/></state_validator>)"),
         "Variable cannot refer to both a joint and link"},
        {robot(valid + R"(<state_validator name="v" expression="a"><variable name="a" joint="jx"/></state_validator>)"),
         "Could not find validator joint target 'jx'"},
        {robot(valid + R"(<state_validator name="v" expression="a"><variable name="a" link="lx"/></state_validator>)"),
         "Could not find validator link target 'lx'"},
        {robot(valid + R"(<state_validator name="v" expression="a"><variable name="a"/></state_validator>)"),
         "Could not find validator link target ''"},
        {robot(valid + R"(<group name="g"><group name="g"/></group>)"), "Group cannot reference itself"},
        {robot(valid + R"(<group name="g"><group name="nope"/></group>)"), "Could not find group 'nope' for group"},
        {robot(valid + R"(<group name="a"><group name="b"/></group><group name="b"><group name="a"/></group>)"),
         "The groups 'a' -> 'b' -> 'a' reference each other in a cycle"},
        {robot(valid + R"(<group name="top"><group name="a"/></group>
                          <group name="a"><joint name="j1"/><group name="b"/></group>
                          <group name="b"><group name="ok"/><group name="c"/></group>
                          <group name="c"><group name="a"/></group>)"),
         "The groups 'a' -> 'b' -> 'c' -> 'a' reference each other in a cycle"},
    };
    // All cases run against the same world and context. That works only because each failed load
    // leaves groups and matrix as they were; a leak from one case would also show in the ones
    // after it.
    for (const Case& c : cases) {
        // The automatic pair must fail only when automatic pairs are read.
        const bool includeAutomatic = c.document.find("automatic") != std::string::npos;
        EXPECT_EQ(errorOf(c.document, includeAutomatic), c.message) << c.document;
        // Groups and matrix are checked, but not the validators, since those may remain after a
        // failure, as validatorsStayRegisteredWhenALaterStepFails shows.
        EXPECT_TRUE(world->groups.empty()) << c.document;
        EXPECT_TRUE(matrixUnchanged()) << c.document;
    }
}

TEST_F(SrdfReaderTest, lenientReadSkipsEntriesNamingMissingThingsAndKeepsTheRest)
{
    // Holds one faulty entry and the single message it must leave. Where the strict text alone
    // does not tell which entry is meant, the message adds the place in parentheses, such as the
    // group or the state.
    struct Case
    {
        std::string entry;
        std::string skipped;
    };
    // The texts before the parentheses are those of the strict errors. The unknown collision pair
    // has no addition, because its message already names both links.
    const std::vector<Case> cases = {
        {R"(<group name="g"><chain base_link="base" tip_link="nope"/></group>)",
         "Could not find base or tip link for chain (chain from 'base' to 'nope' of group 'g')"},
        {R"(<group name="g"><chain base_link="l1" tip_link="l1"/></group>)",
         "Invalid chain from 'l1 to l1 (chain from 'l1' to 'l1' of group 'g')"},
        {R"(<group name="g"><joint name="jx"/></group>)", "Could not find joint 'jx' for group (group 'g')"},
        {R"(<group name="g"><link name="lx"/></group>)", "Could not find link 'lx' for group (group 'g')"},
        {R"(<group_state name="s" group="nope"/>)",
         "Could not find group for group state (group state 's' of group 'nope')"},
        {R"(<group_state name="s" group="ok"><joint name="jx" value="1"/></group_state>)",
         "Could not find joint for group state (joint 'jx' of group state 's' of group 'ok')"},
        {R"(<disable_collisions link1="l1" link2="zz"/>)", "Could not find pair 'l1' and 'zz' to disable collision"},
        {R"(<state_validator name="v" expression="a"><variable name="a" joint="jx"/></state_validator>)",
         "Could not find validator joint target 'jx' (state validator 'v')"},
        {R"(<group name="g"><group name="nope"/></group>)", "Could not find group 'nope' for group (group 'g')"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // These loads succeed and add the group "ok", so each case needs its own world; in a
        // shared one the second case would find that group duplicated.
        auto robotWorld = makeRobot();
        rm::PlanningContext robotContext(robotWorld.get());
        std::vector<std::string> skipped;
        // The faulty entry comes first, so the reader has to go on past it. It also puts the state
        // of group "ok" ahead of the group itself, which shows that states find groups declared
        // later in the document.
        std::istringstream stream(robot(
            c.entry + R"(<group name="ok"><joint name="j1"/></group><disable_collisions link1="l1" link2="l2"/>)"));
        // Passing a list for the skipped entries is what makes the read lenient.
        rm::loadSrdf(stream, *robotWorld, robotContext, false, &skipped);
        // Comparing the whole list also rules out a second message for the same entry.
        EXPECT_EQ(skipped, std::vector<std::string>{c.skipped});
        // The sound entries around the skipped one are all read.
        EXPECT_TRUE(robotWorld->groupByName("ok"));
        EXPECT_FALSE(
            robotContext.collisionMatrix.isEnabled(robotWorld->linkByName("l1"), robotWorld->linkByName("l2")));
    }
    // What is no SRDF at all still fails.
    std::vector<std::string> skipped;
    // The list is passed here as well: leniency covers single entries, not a document that cannot
    // be parsed or has the wrong root.
    for (const char* broken : {"<robot><group></robot>", "<Robot/>"}) {
        std::istringstream stream(broken);
        EXPECT_THROW(rm::loadSrdf(stream, *world, context, false, &skipped), SrdfLoadError) << broken;
    }
}

TEST_F(SrdfReaderTest, fileOverloadReportsUnreadableAndMalformedFilesAlike)
{
    rm::test::TemporaryFolder folder;
    const std::string malformed = folder.write("bad.srdf", "<robot><group name=\"a\"></robot>");
    const std::string empty = folder.write("empty.srdf", "");
    // Covers three causes with one outcome: a path that was never written, broken nesting, and a
    // file without content.
    for (const std::string& path : {folder.path().string() + "/missing.srdf", malformed, empty}) {
        try {
            rm::loadSrdf(path, *world, context, false);
            ADD_FAILURE() << path << " loaded";
        } catch (const SrdfLoadError& error) {
            // The overload taking a path has its own text, whereas the same malformed content read
            // from a stream gives "Could not parse SRDF".
            EXPECT_STREQ(error.what(), "Could not open SRDF file for reading") << path;
        }
    }
    const std::string good = folder.write("good.srdf", robot(R"(<group name="arm"><joint name="j1"/></group>)"));
    rm::loadSrdf(good, *world, context, false);
    // Exactly one group also confirms that the three failed loads before it added none to this
    // world.
    ASSERT_EQ(world->groups.size(), 1u);
}

// The texts stay as they are; a malformed document also tells where and why it is malformed, so
// that a caller can name the line, and a folder in the file's place says so.
TEST_F(SrdfReaderTest, aMalformedDocumentCarriesItsPositionAndAFolderIsNamed)
{
    // The doubled bracket stands on the third line, after two line breaks.
    const std::string text = "<robot name=\"r\">\n<group name=\"a\">\n<<joint name=\"j1\"/>\n</group>\n</robot>";
    rm::test::TemporaryFolder folder;
    const std::string file = folder.write("bad.srdf", text);
    // Runs the same text through both overloads. Only the message may differ; the parser's problem
    // and the position must be the same.
    for (const bool fromFile : {false, true}) {
        try {
            std::istringstream stream(text);
            if (fromFile)
                rm::loadSrdf(file, *world, context, false);
            else
                rm::loadSrdf(stream, *world, context, false);
            ADD_FAILURE() << "loaded";
        } catch (const SrdfLoadError& error) {
            EXPECT_STREQ(error.what(), fromFile ? "Could not open SRDF file for reading" : "Could not parse SRDF");
            EXPECT_EQ(error.xmlProblem, "Could not determine tag type");
            // An ASSERT, because the next line adds the offset to an iterator, and the value -1
            // for "no position" would step before the start of the text.
            ASSERT_GE(error.offset, 0);
            // Two line breaks before the offset place it on the third line. Counting breaks pins
            // the line without fixing the exact character.
            EXPECT_EQ(std::count(text.begin(), text.begin() + error.offset, '\n'), 2) << error.offset;
        }
    }
    // A folder has no XML to point into, so the offset stays at -1 and the message itself names
    // the path.
    try {
        rm::loadSrdf(folder.path().string(), *world, context, false);
        ADD_FAILURE() << "loaded";
    } catch (const SrdfLoadError& error) {
        EXPECT_EQ(error.what(),
                  "Could not open SRDF file for reading: " + folder.path().string() + " is a folder, not a file");
        EXPECT_EQ(error.offset, -1);
    }
    // This document is well-formed and fails only because the robot has no joint "jx". Such errors
    // carry neither an offset nor a parser problem, which lets a caller tell them from malformed
    // XML.
    try {
        std::istringstream stream(robot(R"(<group name="g"><joint name="jx"/></group>)"));
        rm::loadSrdf(stream, *world, context, false);
        ADD_FAILURE() << "loaded";
    } catch (const SrdfLoadError& error) {
        EXPECT_EQ(error.offset, -1);
        EXPECT_TRUE(error.xmlProblem.empty());
    }
    EXPECT_TRUE(world->groups.empty());
}

TEST_F(SrdfReaderTest, validatorsStayRegisteredWhenALaterStepFails)
{
    // The validators stand last in the document and the failing group first, yet both validators
    // are registered. They are therefore handled before the groups, while the collision pair is
    // not applied once a group has failed.
    const std::string text = robot(R"(
        <group name="g"><group name="missing"/></group>
        <disable_collisions link1="l1" link2="l2"/>
        <state_validator name="first" expression="1"/>
        <state_validator name="second" expression="1"/>)");
    EXPECT_EQ(errorOf(text), "Could not find group 'missing' for group");
    // The size is asserted before the elements are read, as indexing a shorter list would be
    // undefined.
    ASSERT_EQ(context.stateValidators.size(), 2u);
    EXPECT_EQ(context.stateValidators[0].first, "first");
    EXPECT_EQ(context.stateValidators[1].first, "second");
    EXPECT_TRUE(world->groups.empty());
    EXPECT_TRUE(matrixUnchanged());
}

// ---------------------------------------------------------------------------
// Groups

TEST_F(SrdfReaderTest, membersAreAddedChainsJointsLinksThenSubgroups)
{
    // The members are written in the reverse of the order in which they are taken, so a reader
    // that followed the document would give a different list.
    load(robot(R"(
        <group name="mixed" preset="false">
          <group name="later"/>
          <link name="l3"/>
          <joint name="j2"/>
          <chain base_link="base" tip_link="l1"/>
        </group>
        <group name="empty"/>
        <group name="later" preset=""><joint name="jt"/></group>
        <group name="plain"><joint name="j1"/></group>)"));
    ASSERT_EQ(world->groups.size(), 4u);
    const rm::JointGroup& mixed = *world->groups[0];
    EXPECT_EQ(mixed.name, "mixed");
    // The chain from base to l1 gives j1, the joint entry j2, the link l3 its parent joint j3, and
    // the subgroup "later" gives jt, although that group is declared further down.
    EXPECT_EQ(mixed.joints, (std::vector<rm::Joint*>{joint("j1"), joint("j2"), joint("j3"), joint("jt")}));
    // The attribute's presence counts, not its value: preset="false" and preset="" both set the
    // flag, and only leaving it out keeps it false.
    EXPECT_TRUE(mixed.preset);
    EXPECT_TRUE(world->groups[1]->joints.empty());
    EXPECT_EQ(world->groups[1]->name, "empty");
    EXPECT_TRUE(world->groups[2]->preset);
    EXPECT_FALSE(world->groups[3]->preset);
}

// The model takes the members kind by kind; the group keeps the document's
// own list of them, in its order and form, for a writer to give back.
TEST_F(SrdfReaderTest, groupsListTheirMembersInTheDocumentsOrderAndForm)
{
    using Kind = rm::SemanticMember::Kind;
    // Read leniently, because the document names a joint and a group that do not exist, which a
    // strict read would reject.
    std::vector<std::string> skipped;
    std::istringstream stream(robot(R"(
        <group name="sub"/>
        <group name="g"><link name="l2"/><joint name="j1"/><joint name="jx"/><group name="sub"/>
          <chain base_link="l3" tip_link="l1"/><joint name="j1"/><group name="gone"/></group>)"));
    rm::loadSrdf(stream, *world, context, false, &skipped);
    const rm::JointGroup* group = world->groupByName("g");
    ASSERT_NE(group, nullptr);
    // What names nothing of the robot is left out of the list as of the group.
    EXPECT_EQ(skipped.size(), 2u);
    // A chain is kept as its base and tip, not as the joints it resolves to, and the repeated j1
    // stays listed twice. The chain here runs from l3 back towards the root and is accepted.
    EXPECT_EQ(group->listedMembers, (std::vector<rm::SemanticMember>{{Kind::Link, "l2", ""},
                                                                     {Kind::Joint, "j1", ""},
                                                                     {Kind::Group, "sub", ""},
                                                                     {Kind::Chain, "l3", "l1"},
                                                                     {Kind::Joint, "j1", ""}}));
}

// The root link has no parent joint to stand for: a group naming it (ROS's
// readers take it, and descriptions fixed to a link named "world" name it)
// gains no joint and keeps the link in its list, read leniently or strictly.
// Where the URDF has no link "world", the name is a link the robot lacks.
TEST_F(SrdfReaderTest, aGroupNamingTheRootLinkListsItAndGainsNoJoint)
{
    using Kind = rm::SemanticMember::Kind;
    // The same document is used against a robot without a link "world" and one with it, so the
    // results differ only because of the URDF.
    const std::string document = robot(
        R"(<group name="g"><link name="world"/><link name="l1"/></group><group name="root"><link name="world"/></group>
           <disable_collisions link1="world" link2="base"/>)");
    EXPECT_EQ(errorOf(document), "Could not find link 'world' for group");
    {
        const std::unique_ptr<rm::World> robotModel = makeRobot();
        rm::PlanningContext planning(robotModel.get());
        std::vector<std::string> lacking;
        std::istringstream stream(document);
        rm::loadSrdf(stream, *robotModel, planning, false, &lacking);
        // Three mentions are skipped: the link in group "g", the link in group "root" and the
        // collision pair.
        EXPECT_EQ(lacking.size(), 3u);
        // The model has a root link even when the URDF names no "world". The name in the document
        // must not be taken for that root, so its pair with base stays enabled.
        EXPECT_TRUE(planning.collisionMatrix.isEnabled(robotModel->rootLink, robotModel->linkByName("base")));
    }

    std::string withWorld = robotUrdf;
    // Puts a link "world" ahead of base and fixes base to it, making it the root. The search text
    // matches only the link element, since the joint elements refer to base in another form.
    withWorld.insert(
        withWorld.find("<link name=\"base\"/>"),
        R"(<link name="world"/><joint name="mount" type="fixed"><parent link="world"/><child link="base"/></joint>)");
    for (const bool lenient : {true, false}) {
        SCOPED_TRACE(lenient ? "lenient" : "strict");
        std::istringstream urdf(withWorld);
        const std::unique_ptr<rm::World> robotModel = rm::loadUrdf(urdf);
        rm::PlanningContext planning(robotModel.get());
        std::vector<std::string> skipped;
        std::istringstream stream(document);
        // A null list selects the strict read, which reports by throwing. Reaching the checks
        // below is then already part of the result.
        rm::loadSrdf(stream, *robotModel, planning, false, lenient ? &skipped : nullptr);
        EXPECT_EQ(skipped, std::vector<std::string>());
        const rm::JointGroup* group = robotModel->groupByName("g");
        ASSERT_NE(group, nullptr);
        // Only l1 contributes, through its parent joint j1.
        EXPECT_EQ(group->joints, std::vector<rm::Joint*>{robotModel->jointByName("j1")});
        EXPECT_EQ(group->listedMembers,
                  (std::vector<rm::SemanticMember>{{Kind::Link, "world", ""}, {Kind::Link, "l1", ""}}));
        const rm::JointGroup* root = robotModel->groupByName("root");
        ASSERT_NE(root, nullptr);
        EXPECT_TRUE(root->joints.empty());
        EXPECT_EQ(root->listedMembers, (std::vector<rm::SemanticMember>{{Kind::Link, "world", ""}}));
        // Here the name does mean the root link, so the pair that was skipped for the other robot
        // is disabled.
        EXPECT_FALSE(planning.collisionMatrix.isEnabled(robotModel->rootLink, robotModel->linkByName("base")));
    }
}

// The document's own virtual joints (the robot's pose in the world) are
// joints that groups and states may name, also when read strictly: groups
// list them, states keep their values as written with the number of lengths
// they begin with, and nothing is reported missing. A virtual joint named
// like a joint of the URDF is that joint.
TEST_F(SrdfReaderTest, virtualJointsOfTheDocumentMayBeNamedByGroupsAndStates)
{
    using Kind = rm::SemanticMember::Kind;
    // Covers a floating and a planar virtual joint that the model does not have, and a fixed one
    // sharing its name with the revolute j1 of the URDF.
    const std::string document = robot(R"(
        <virtual_joint name="root_joint" type="floating" parent_frame="world" child_link="base"/>
        <virtual_joint name="odom" type="planar" parent_frame="odom" child_link="base"/>
        <virtual_joint name="j1" type="fixed" parent_frame="world" child_link="base"/>
        <group name="g"><joint name="root_joint"/><joint name="j1"/><joint name="odom"/></group>
        <group_state name="s" group="g"><joint name="root_joint" value="0. 0. 0.26 0. 0. 0. 1."/>
          <joint name="j3" value="0.5"/><joint name="odom" value="1 2 3"/><joint name="j1" value="0.25"/></group_state>)");
    std::vector<std::string> skipped;
    std::istringstream stream(document);
    // The last argument is the length scale, 1000 for a document in metres read into millimetres.
    rm::loadSrdf(stream, *world, context, false, &skipped, 1000);
    EXPECT_EQ(skipped, std::vector<std::string>());
    const rm::JointGroup* group = world->groupByName("g");
    ASSERT_NE(group, nullptr);
    // Only j1 exists in the model, so it is the group's only joint; the other two names survive in
    // the member list alone.
    EXPECT_EQ(group->joints, std::vector<rm::Joint*>{joint("j1")});
    EXPECT_EQ(group->listedMembers,
              (std::vector<rm::SemanticMember>{
                  {Kind::Joint, "root_joint", ""}, {Kind::Joint, "j1", ""}, {Kind::Joint, "odom", ""}}));
    const rm::GroupState& state = *group->groupStates.at(0);
    // The last two fields are the count of leading lengths and the scale. A floating pose starts
    // with three lengths and a planar one with two, prismatic j3 is itself a length, and j1 has
    // none because it counts as the revolute URDF joint. The text stays unscaled.
    EXPECT_EQ(state.listedValues, (std::vector<rm::SemanticValue>{{"root_joint", "0. 0. 0.26 0. 0. 0. 1.", 3, 1000},
                                                                  {"j3", "0.5", 1, 1000},
                                                                  {"odom", "1 2 3", 2, 1000},
                                                                  {"j1", "0.25", 0, 1000}}));
    // Values exist for j3 and j1 only, the joints the model has. Being outside group "g" does not
    // keep j3 out.
    EXPECT_EQ(state.values().size(), 2u);
    // The prismatic 0.5 is multiplied by 1000 to give 500, while the angle of j1 below stays 0.25.
    EXPECT_EQ(state.jointValues(joint("j3"))[0], 500.0);
    EXPECT_EQ(state.jointValues(joint("j1"))[0], 0.25);

    // The cell loader reads strictly.
    const std::unique_ptr<rm::World> other = makeRobot();
    rm::PlanningContext strict(other.get());
    std::istringstream again(document);
    EXPECT_NO_THROW(rm::loadSrdf(again, *other, strict, false));
    EXPECT_NE(other->groupByName("g"), nullptr);
}

TEST_F(SrdfReaderTest, duplicatedGroupNamesAreWarnedOnceAndAllGoToTheLastGroup)
{
    std::vector<std::string> warnings;
    {
        // The handler works only while it is in scope, so the inner block limits the capture to
        // this one load.
        rm::ScopedMessageHandler capture([&](rm::MessageLevel level, const std::string& text) {
            if (level == rm::MessageLevel::Warning)
                warnings.push_back(text);
        });
        load(robot(R"(
            <group name="arm"><joint name="j1"/></group>
            <group name="arm"><joint name="j2"/></group>
            <group name="user"><group name="arm"/></group>
            <group_state name="home" group="arm"><joint name="j2" value="0.5"/></group_state>)"));
    }
    // One warning for the name, even though a subgroup and a state refer to it as well.
    EXPECT_EQ(warnings, std::vector<std::string>{"The joint group 'arm' is duplicated"});
    ASSERT_EQ(world->groups.size(), 3u);
    // The entries of both "arm" groups are gathered in the second one, and the first stays in the
    // list empty. The state and the reference from "user" follow to the second group too.
    EXPECT_TRUE(world->groups[0]->joints.empty());
    EXPECT_TRUE(world->groups[0]->groupStates.empty());
    EXPECT_EQ(world->groups[1]->joints, (std::vector<rm::Joint*>{joint("j1"), joint("j2")}));
    ASSERT_EQ(world->groups[1]->groupStates.size(), 1u);
    EXPECT_EQ(world->groups[2]->joints, world->groups[1]->joints);
    // Lookup by name still returns the first group of that name, which here is the empty one. Code
    // that wants the joints of a duplicated group cannot rely on the name.
    EXPECT_EQ(world->groupByName("arm"), world->groups[0].get());
}

TEST_F(SrdfReaderTest, subgroupsResolveInDependencyOrderWhateverTheDocumentOrder)
{
    // "outer" refers to "inner", which refers to "middle", which refers to
    // "leaf", all declared after it: each takes its subgroups' joints complete.
    load(robot(R"(
        <group name="outer"><joint name="jt"/><group name="inner"/></group>
        <group name="inner"><joint name="j1"/><group name="middle"/></group>
        <group name="middle"><group name="leaf"/><joint name="j2"/></group>
        <group name="leaf"><joint name="j3"/></group>
        <group name="last"><group name="inner"/></group>)"));
    // "middle" writes its subgroup before j2, but a group's own joints come first, so the result
    // is j2 and then j3 from "leaf".
    const std::vector<rm::Joint*> middle{joint("j2"), joint("j3")};
    const std::vector<rm::Joint*> inner{joint("j1"), joint("j2"), joint("j3")};
    EXPECT_EQ(world->groupByName("leaf")->joints, (std::vector<rm::Joint*>{joint("j3")}));
    EXPECT_EQ(world->groupByName("middle")->joints, middle);
    EXPECT_EQ(world->groupByName("inner")->joints, inner);
    EXPECT_EQ(world->groupByName("outer")->joints,
              (std::vector<rm::Joint*>{joint("jt"), joint("j1"), joint("j2"), joint("j3")}));
    EXPECT_EQ(world->groupByName("last")->joints, inner);
    // Four joints but three variables: the fixed joint jt has none, and j1, j2 and j3 have one
    // each.
    EXPECT_EQ(world->groupByName("outer")->variableCount, 3u);
}

TEST_F(SrdfReaderTest, groupStatesStoreOneValuePerJoint)
{
    // Values are read as the number they start with: "1.5e-3" gives 0.0015, "0.25rad" gives 0.25,
    // and "abc" or a missing value gives 0. None of these raises an error, even in this strict
    // read.
    load(robot(R"(
        <group name="arm"><joint name="j1"/><joint name="j2"/><joint name="j3"/></group>
        <group_state name="home" group="arm">
          <joint name="j1" value="1.5e-3"/>
          <joint name="j2" value="0.25rad"/>
          <joint name="j3" value="abc"/>
          <joint name="jt"/>
        </group_state>
        <group_state name="twice" group="arm"><joint name="j1" value="1"/><joint name="j1" value="-2"/></group_state>)"));
    const rm::JointGroup& arm = *world->groupByName("arm");
    ASSERT_EQ(arm.groupStates.size(), 2u);
    const rm::GroupState& home = *arm.groupStates[0];
    EXPECT_EQ(home.name, "home");
    EXPECT_EQ(home.group, &arm);
    EXPECT_DOUBLE_EQ(home.jointValues(joint("j1"))[0], 0.0015);
    EXPECT_DOUBLE_EQ(home.jointValues(joint("j2"))[0], 0.25);
    EXPECT_DOUBLE_EQ(home.jointValues(joint("j3"))[0], 0.0);
    // Joints outside the group are stored as written.
    ASSERT_EQ(home.jointValues(joint("jt")).size(), 1);
    // A fixed joint has no variable of its own, yet the state holds one value for it because the
    // document listed it.
    EXPECT_DOUBLE_EQ(home.jointValues(joint("jt"))[0], 0.0);
    // The joint is written twice with 1 and then -2, and the later entry replaces the earlier one.
    EXPECT_DOUBLE_EQ(arm.groupStates[1]->jointValues(joint("j1"))[0], -2.0);
}

// A document in metres read into millimetres: only the prismatic joint's value is a length.
TEST_F(SrdfReaderTest, lengthScaleAppliesToPrismaticGroupStateValuesOnly)
{
    std::istringstream stream(robot(R"(<group name="arm"><joint name="j1"/><joint name="j3"/></group>
        <group_state name="home" group="arm"><joint name="j1" value="0.5"/><joint name="j3" value="0.001"/></group_state>)"));
    // The null list keeps the read strict; it is written out only to reach the length scale behind
    // it.
    rm::loadSrdf(stream, *world, context, false, nullptr, 1000.0);
    const rm::GroupState& home = *world->groupByName("arm")->groupStates[0];
    EXPECT_DOUBLE_EQ(home.jointValues(joint("j1"))[0], 0.5);
    // 0.001 metres times 1000 gives 1 millimetre.
    EXPECT_DOUBLE_EQ(home.jointValues(joint("j3"))[0], 1.0);
}

TEST_F(SrdfReaderTest, groupStateValuesIgnoreACommaDecimalLocale)
{
    // Switches to a locale with a decimal comma while the object is in scope. A parser that
    // followed it would stop at the point in "-0.785398" and read zero.
    rm::test::CommaDecimalLocale locale;
    if (!locale.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    load(robot(R"(<group name="arm"><joint name="j1"/></group>
        <group_state name="home" group="arm"><joint name="j1" value="-0.785398"/></group_state>)"));
    EXPECT_DOUBLE_EQ(world->groupByName("arm")->groupStates[0]->jointValues(joint("j1"))[0], -0.785398);
}

// ---------------------------------------------------------------------------
// Disabled collisions

TEST_F(SrdfReaderTest, automaticPairsApplyOnlyWhenAsked)
{
    // An empty automatic attribute already marks the pair, as its presence is what counts. The
    // last entry names one link twice and must load without an error.
    const std::string text = robot(R"(
        <disable_collisions link1="l1" link2="l2"/>
        <disable_collisions link1="l1" link2="l3" automatic=""/>
        <disable_collisions link1="l3" link2="l3"/>)");
    load(text, false);
    EXPECT_FALSE(context.collisionMatrix.isEnabled(link("l1"), link("l2")));
    // A pair written once is disabled in both orders.
    EXPECT_FALSE(context.collisionMatrix.isEnabled(link("l2"), link("l1")));
    EXPECT_TRUE(context.collisionMatrix.isEnabled(link("l1"), link("l3")));
    EXPECT_TRUE(context.collisionMatrix.isEnabled(link("l2"), link("l3")));

    // A second context on the same world starts with its own matrix, so the pairs from the first
    // load cannot affect the result.
    rm::PlanningContext automatic(world.get());
    std::istringstream stream(text);
    rm::loadSrdf(stream, *world, automatic, true);
    EXPECT_FALSE(automatic.collisionMatrix.isEnabled(link("l1"), link("l3")));
}

TEST_F(SrdfReaderTest, emptyRobotChangesNothing)
{
    load(robot(""));
    EXPECT_TRUE(world->groups.empty());
    EXPECT_TRUE(context.stateValidators.empty());
    EXPECT_TRUE(matrixUnchanged());
}

// ---------------------------------------------------------------------------
// State validators

// What the model does not hold of a semantic description stays with its
// owner: the robot's name and the elements no reader interprets, each
// group's and group state's own, each pair's reason, each validator's. A
// failed read leaves what the world held.
TEST_F(SrdfReaderTest, whatTheModelDoesNotHoldIsKeptWithItsOwner)
{
    // Nearly every kind of element carries something the reader does not interpret, such as
    // solver, kind, reason or author, so that each owner has something to keep.
    load(R"(<robot name="semantics" version="2">
  <virtual_joint name="v" type="fixed" parent_frame="world" child_link="base"/>
  <group name="arm" solver="kdl"><chain base_link="base" tip_link="l2"/><note text="kept"/></group>
  <group_state name="home" group="arm" kind="rest"><joint name="j1" value="0.5"/></group_state>
  <end_effector name="tool" parent_link="tool" group="arm"/>
  <passive_joint name="j3"/>
  <disable_collisions link1="l1" link2="base" reason="Adjacent"/>
  <disable_collisions link1="l2" link2="l3"/>
  <state_validator name="v1" expression="j &lt; 1" author="me"><variable name="j" joint="j1"/></state_validator>
</robot>)");
    using Attribute = rm::DescriptionExtras::Attribute;
    using Child = rm::DescriptionExtras::Child;
    const rm::SemanticExtras& kept = world->semanticExtras;
    EXPECT_EQ(kept.robot.attributes, (std::vector<Attribute>{{"", "name", "semantics"}, {"", "version", "2"}}));
    // Only elements that no reader interprets are kept on the robot, as their XML text and in
    // document order. Groups, states, pairs and validators are left out because they are held
    // elsewhere.
    EXPECT_EQ(
        kept.robot.elements,
        (std::vector<Child>{{"", R"(<virtual_joint name="v" type="fixed" parent_frame="world" child_link="base"/>)"},
                            {"", R"(<end_effector name="tool" parent_link="tool" group="arm"/>)"},
                            {"", R"(<passive_joint name="j3"/>)"}}));
    const rm::JointGroup* arm = world->groupByName("arm");
    ASSERT_NE(arm, nullptr);
    // Just the attribute the group does not model is kept; its name is not repeated here. The same
    // split applies to its child elements, where the chain is absent and the note remains.
    EXPECT_EQ(arm->extras.attributes, (std::vector<Attribute>{{"", "solver", "kdl"}}));
    EXPECT_EQ(arm->extras.elements, (std::vector<Child>{{"", R"(<note text="kept"/>)"}}));
    EXPECT_EQ(arm->groupStates.at(0)->extras.attributes, (std::vector<Attribute>{{"", "kind", "rest"}}));
    // Every pair in the order written, with what it held beyond its links.
    ASSERT_EQ(kept.disabledPairs.size(), 2u);
    // The lookup takes the links in the opposite order from the document, while the next line
    // finds the stored key in the order written.
    EXPECT_EQ(kept.pair("base", "l1")->attributes, (std::vector<Attribute>{{"", "reason", "Adjacent"}}));
    EXPECT_TRUE(kept.disabledPairs.count({"l1", "base"}));
    // A pair without a reason still has an entry, only with no attributes.
    EXPECT_TRUE(kept.pair("l2", "l3")->attributes.empty());
    EXPECT_EQ(kept.stateValidators.at("v1").attributes, (std::vector<Attribute>{{"", "author", "me"}}));

    // The copy is taken after the good load. The failing document brings another robot name and
    // another passive joint, which would show if extras were stored before the groups had been
    // resolved.
    const rm::SemanticExtras before = world->semanticExtras;
    EXPECT_NE(
        errorOf(R"(<robot name="other"><passive_joint name="x"/><group name="g"><joint name="nope"/></group></robot>)"),
        "");
    EXPECT_EQ(world->semanticExtras, before);
}

TEST(SrdfExpressionRewriteTest, operatorsBecomeWordsButNotEqualSurvives)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // A run of ampersands of any length here becomes one " and ", and an exclamation mark becomes
    // " not " unless an equals sign follows. The words bring their own blanks and the original
    // ones stay, so "a && !b" has two blanks before "and" and three after it.
    const std::vector<Case> cases = {
        {"a && !b", "a  and   not b"},
        {"a&b", "a and b"},
        {"a &&& b", "a  and  b"},
        {"a != b", "a != b"},
        {"!(a != b)", " not (a != b)"},
        {"!!a", " not  not a"},
        {"a!==b", "a!==b"},
        {"a!", "a not "},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rm::rewriteValidatorExpression(c.in), c.out) << c.in;
}

TEST_F(SrdfReaderTest, validatorsJudgeStatesByJointAndLinkVariables)
{
    // The raw string uses the delimiter x because the first expression ends in a bracket directly
    // followed by a quote, which would close a plain raw string there.
    load(robot(R"x(
        <state_validator name="reach" expression="a &lt; 1 &amp;&amp; !(b &gt; 50)">
          <variable name="a" joint="j1"/><variable name="b" joint="j3"/>
        </state_validator>
        <state_validator name="moved" expression="a != 0 &amp;&amp; t">
          <variable name="a" link="l1"/><variable name="a" joint="j2"/><variable name="t" link="tool"/>
        </state_validator>)x"));
    ASSERT_EQ(context.stateValidators.size(), 2u);
    EXPECT_EQ(context.stateValidators[0].first, "reach");
    EXPECT_EQ(context.stateValidators[1].first, "moved");

    rm::State state(world.get());
    // The second validator needs a non-zero "a", so j2 is moved before the first check. With j1
    // and j3 at 0, the first validator holds as well.
    state.setJointPosition(joint("j2"), 0, 0.5);
    EXPECT_TRUE(context.isStateValid(state));
    state.setJointPosition(joint("j1"), 0, 1.5);
    EXPECT_FALSE(context.isStateValid(state)) << "a < 1 fails";
    // Each step puts back the previous change before making the next, so that just one condition
    // is broken at a time.
    state.setJointPosition(joint("j1"), 0, 0.0);
    state.setJointPosition(joint("j3"), 0, 60.0);
    EXPECT_FALSE(context.isStateValid(state)) << "!(b > 50) fails";
    state.setJointPosition(joint("j3"), 0, 0.0);
    state.setJointPosition(joint("j2"), 0, 0.0);
    // "a" is declared for link l1 and then for joint j2. That j2 at 0 makes the state invalid
    // shows the later declaration is the one in force.
    EXPECT_FALSE(context.isStateValid(state)) << "a != 0 fails";
    // Restores "a" so that only the disabled tool link can make the state invalid.
    state.setJointPosition(joint("j2"), 0, 0.5);
    state.setLinkDisabled(link("tool"), true);
    EXPECT_FALSE(context.isStateValid(state)) << "a disabled link reads 0";
}

// ---------------------------------------------------------------------------
// The Panda description

TEST(PandaSrdfTest, loadsGroupsStatesAndDisabledPairs)
{
    rm::UrdfOptions options;
    options.loadVisuals = false;
    // Scales the lengths of the URDF from metres to millimetres. loadSrdf has a length scale of
    // its own, which the call below leaves at its default.
    options.lengthScale = 1000.0;
    options.resourceLocator = rm::PackageResourceLocator({rm::test::testDataDir()});
    const auto world = rm::loadUrdf(rm::test::pandaDir() + "/urdf/panda.urdf", options);
    rm::PlanningContext context(world.get());
    // Taken before the SRDF is read, so that the cells it changes can be counted afterwards.
    const rm::AllowedCollisionMatrix::Table before = context.collisionMatrix.entries();
    rm::loadSrdf(rm::test::pandaDir() + "/srdf/panda.srdf", *world, context, false);

    ASSERT_EQ(world->groups.size(), 3u);
    const rm::JointGroup* arm = world->groupByName("arm");
    const rm::JointGroup* hand = world->groupByName("hand");
    const rm::JointGroup* both = world->groupByName("arm_and_hand");
    // Stops the test if a group is missing, because all three pointers are dereferenced below.
    ASSERT_TRUE(arm && hand && both);
    EXPECT_EQ(arm->joints.size(), 7u);
    EXPECT_EQ(arm->variableCount, 7u);
    EXPECT_EQ(hand->joints.size(), 1u);
    EXPECT_EQ(both->joints.size(), 8u);
    // The combined group holds the seven arm joints and the one of the hand, with the hand's joint
    // at the end.
    EXPECT_EQ(both->joints.back(), world->jointByName("panda_finger_joint1"));

    ASSERT_EQ(both->groupStates.size(), 1u);
    const rm::GroupState& home = *both->groupStates[0];
    EXPECT_EQ(home.name, "default");
    EXPECT_EQ(home.values().size(), 8u);
    EXPECT_DOUBLE_EQ(home.jointValues(world->jointByName("panda_joint4"))[0], -2.35619);
    EXPECT_DOUBLE_EQ(home.jointValues(world->jointByName("panda_finger_joint1"))[0], 0.001);

    // 35 pairs, each written into two cells.
    const auto changed = (context.collisionMatrix.entries().array() != before.array()).count();
    // The matrix is symmetric, so 35 pairs change 35 times 2, or 70 cells. The count would come
    // out lower if a pair were listed twice or had been disabled beforehand.
    EXPECT_EQ(changed, 70);
    EXPECT_FALSE(
        context.collisionMatrix.isEnabled(world->linkByName("panda_hand"), world->linkByName("panda_leftfinger")));
    // A pair the description does not disable must stay enabled, which guards against a reader
    // that turns off too much.
    EXPECT_TRUE(context.collisionMatrix.isEnabled(world->linkByName("panda_link0"), world->linkByName("panda_link5")));
    EXPECT_TRUE(context.stateValidators.empty());
}

} // namespace
