/*
 * Builds small worlds in memory, writes them as SRDF and compares the result with the expected
 * text, either whole and byte for byte or by the fragment that matters. A string helper passes the
 * world and its write options to the writer; the preset form and the file form are called
 * directly. Together the tests fix the order of elements, number formatting, escaping, the
 * rewriting of validator expressions and what a refused write leaves behind.
 */
#include "editor/cell/description_worlds.h"
#include "editor/cell/tree_builders.h"

#include "../../rm/io/description_test_support.h"

#include "cell/group.h"
#include "cell/group_state.h"
#include "persistence/srdf_writer.h"

#include "rm/planning/srdf_reader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace editor::urdf {
namespace {

using testing::add;
using testing::addJoint;

const std::string header = "<?xml version=\"1.0\"?>\n<!-- Generated with Kestrune Moldrake -->\n";

std::string srdfText(const World& world, const SrdfWriteOptions& options = {})
{
    std::ostringstream stream;
    writeSrdf(stream, world, options);
    return stream.str();
}

// base -j1- upper -j2- lower, plus a separate rigid tool: tool -fix- tip.
struct SemanticCell : testing::SmallArm
{
    // Members are initialised in the order they are declared, after the base class that brings
    // world, base, j1 and j2. A parent must therefore stand above its children: fix needs tool,
    // tip needs fix, home needs arm.
    Link* tool = add<Link>(&world, "tool");
    Joint* fix = addJoint(tool, "fix");
    Link* tip = add<Link>(fix, "tip");
    Group* arm = add<Group>(&world, "arm");
    PresetGroup* preset = add<PresetGroup>(&world, "gripper");
    GroupState* home = add<GroupState>(arm, "home");
    GroupState* idle = add<GroupState>(arm, "idle");

    SemanticCell()
    {
        // Given as j2, j1, base, yet written as the link and then j1 and j2: the output does not
        // follow the order of this list.
        arm->setElements({j2, j1, base});
        preset->setElements({tool});
        // 0.1 comes out with 17 significant digits as 0.10000000000000001, enough to read back the
        // same double, and the zero below keeps its sign as -0.
        home->setValue(j1, 0.1);
        home->setValue(j2, -0.0);
        base->disableCollision(upper);
        StateValidator validator;
        validator.name = "reach";
        validator.expression = "q1 < 1 and not blocked";
        validator.variables.emplace(ref::makeTyped<const Joint*>(&world, j1).value(), "q1");
        validator.variables.emplace(ref::makeTyped<Link*>(&world, tip).value(), "blocked");
        world.stateValidators.push_back(validator);
    }
};

TEST(SrdfWriter, worldIsWrittenInFull)
{
    SemanticCell cell;
    EXPECT_EQ(srdfText(cell.world), header + R"(<robot name="cell">
	<group name="arm">
		<link name="base" />
		<joint name="j1" />
		<joint name="j2" />
	</group>
	<group_state name="home" group="arm">
		<joint name="j1" value="0.10000000000000001" />
		<joint name="j2" value="-0" />
	</group_state>
	<group_state name="idle" group="arm" />
	<group name="gripper" preset="">
		<link name="tool" />
	</group>
	<disable_collisions link1="base" link2="upper" />
	<state_validator name="reach" expression="q1 &lt; 1 and not blocked">
		<variable name="q1" joint="j1" />
		<variable name="blocked" link="tip" />
	</state_validator>
</robot>
)");

    World empty("nothing");
    EXPECT_EQ(srdfText(empty), header + "<robot name=\"nothing\" />\n");
}

TEST(SrdfWriter, pairsOfASuppliedMatrixNotChosenByTheUserAreAutomatic)
{
    SemanticCell cell;
    SrdfWriteOptions options;
    options.collisionMatrix = cell.world.collisionMatrix();
    // This pair is disabled in the matrix alone, whereas base and upper were disabled on the link
    // itself; that difference decides which of the two gets the automatic attribute.
    options.collisionMatrix->setEnabled(cell.tool->modelLink(), cell.tip->modelLink(), false);
    const std::string text = srdfText(cell.world, options);
    EXPECT_NE(text.find(R"(<disable_collisions link1="base" link2="upper" />)"), std::string::npos) << text;
    EXPECT_NE(text.find(R"(<disable_collisions link1="tool" link2="tip" automatic="" />)"), std::string::npos) << text;
}

// A cell read back makes its links in the order of its file, which is the
// tree's: pairs in the order the links were made would come out otherwise.
TEST(SrdfWriter, pairsFollowTheTreeNotTheOrderInWhichTheLinksWereMade)
{
    World world("cell");
    Link* c = add<Link>(&world, "c");
    // Inserting at rows 0 and 1 gives the tree order a, b, c although c was made first. The pairs
    // are also disabled from the later link, so the expected link1 comes from the tree and not
    // from the caller.
    Link* a = world.insertChild(0, std::make_unique<Link>("a"));
    Link* b = world.insertChild(1, std::make_unique<Link>("b"));
    c->disableCollision(b);
    b->disableCollision(a);
    c->disableCollision(a);
    const std::string text = srdfText(world);
    const std::size_t ab = text.find(R"(<disable_collisions link1="a" link2="b" />)");
    const std::size_t ac = text.find(R"(<disable_collisions link1="a" link2="c" />)");
    const std::size_t bc = text.find(R"(<disable_collisions link1="b" link2="c" />)");
    // Checking bc alone is enough: a fragment that is not found gives npos, the largest value of
    // its type, so a missing ab or ac breaks one of the comparisons below.
    ASSERT_NE(bc, std::string::npos) << text;
    EXPECT_LT(ab, ac) << text;
    EXPECT_LT(ac, bc) << text;
}

TEST(SrdfWriter, legacyExpressionsRewriteWholeWordsOnly)
{
    // Spaces round a replaced word go with it and its case is ignored: (x > 1) AND  not(y) becomes
    // (x > 1)&&!(y). Letters inside longer words, quoted text and the word or stay as they are.
    const std::pair<std::string, std::string> cases[] = {
        {"a and b", "a&&b"},
        {"a and not b", "a&&!b"},
        {"not a", "!a"},
        {"(x > 1) AND  not(y)", "(x > 1)&&!(y)"},
        {"band or notice and nota", "band or notice&&nota"},
        {"a != b", "a != b"},
        {"s == 'this and not that' and t", "s == 'this and not that'&&t"},
        {"x+y*2 <= 3.5", "x+y*2 <= 3.5"},
        {"", ""},
    };
    for (const auto& [stored, legacy] : cases)
        EXPECT_EQ(legacyExpression(stored), legacy) << stored;

    // The reader turns the operators back into words.
    EXPECT_EQ(rm::rewriteValidatorExpression(legacyExpression("a and not b")), "a and  not b");

    SemanticCell cell;
    SrdfWriteOptions options;
    options.legacyExpressions = true;
    EXPECT_NE(srdfText(cell.world, options).find(R"(expression="q1 &lt; 1&amp;&amp;!blocked")"), std::string::npos);
    EXPECT_EQ(cell.world.stateValidators[0].expression, "q1 < 1 and not blocked");
}

TEST(SrdfWriter, presetFormKeepsWhatLiesInsideTheGroup)
{
    SemanticCell cell;
    // Pairs with base or tool have an end outside the group of slide and are left out; tip and
    // finger, the two ends of slide, stay. Likewise the reach validator goes because it uses j1,
    // and open stays because it names slide alone.
    cell.tool->disableCollision(cell.base);
    cell.tool->disableCollision(cell.tip);
    Joint* slide = addJoint(cell.tip, "slide", JointType::Prismatic);
    Link* finger = add<Link>(slide, "finger");
    cell.preset->setElements({slide});
    StateValidator inside;
    inside.name = "open";
    inside.expression = "s > 0";
    inside.variables.emplace(ref::makeTyped<const Joint*>(&cell.world, slide).value(), "s");
    cell.world.stateValidators.push_back(inside);
    cell.tip->disableCollision(finger);

    std::ostringstream stream;
    writePresetSrdf(stream, *cell.preset);
    EXPECT_EQ(stream.str(), header + R"(<robot name="gripper">
	<group name="gripper" preset="">
		<joint name="slide" />
	</group>
	<disable_collisions link1="tip" link2="finger" />
	<state_validator name="open" expression="s > 0">
		<variable name="s" joint="slide" />
	</state_validator>
</robot>
)");
}

TEST(SrdfWriter, refusedMembersAndFailedFilesLeaveThePreviousFile)
{
    rm::test::TemporaryFolder folder;
    const std::string path = folder.write("model.srdf", "previous");
    SemanticCell cell;
    // Groups refuse preset groups as members; a reference made by hand gets one in.
    cell.arm->referenceSet().insert(ref::Typed<Element*>(cell.preset));
    // Three members and the forced-in preset group make four, which shows that the write below
    // meets the member it has to refuse.
    ASSERT_EQ(cell.arm->elements().size(), 4u);
    try {
        writeSrdf(path, cell.world);
        FAIL() << "a preset group member must fail";
    } catch (const SrdfWriteError& error) {
        EXPECT_STREQ(error.what(), "Invalid element inside PresetGroup");
    }
    std::ifstream file(path);
    std::string content;
    std::getline(file, content);
    EXPECT_EQ(content, "previous");

    // A stream that was never opened cannot take output, and a path whose parent folder does not
    // exist cannot be opened; both must surface as the same error type.
    std::ofstream closed;
    EXPECT_THROW(writeSrdf(closed, cell.world), SrdfWriteError);
    EXPECT_THROW(writeSrdf((folder.path() / "missing" / "model.srdf").string(), World("w")), SrdfWriteError);
}

TEST(SrdfWriter, valuesAreWrittenAlikeUnderACommaLocale)
{
    SemanticCell cell;
    // Written before the locale changes, so it is the reference; a writer that followed the locale
    // would put a comma into 0.1.
    const std::string plain = srdfText(cell.world);
    rm::test::CommaDecimalLocale comma;
    if (!comma.ok())
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    EXPECT_EQ(srdfText(cell.world), plain);
}

} // namespace
} // namespace editor::urdf
