// Writing the writers' changes into a description a person wrote: comments,
// layout and number texts of what did not change stay byte for byte.

#include "persistence/description_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace editor {
namespace {

// As a user may write a URDF: comments, a commented-out joint, blanks for
// indentation, numbers in forms of their own.
const std::string userUrdf = R"(<?xml version="1.0" encoding="utf-8"?>
<!-- Two links and a joint, kept in version control -->
<robot name="arm">
  <!-- the base -->
  <link name="base"/>
  <link   name="tip" >
     <visual>
        <geometry><box size="0.1 0.1 0.1"/></geometry>
     </visual>
  </link>
  <joint name="j1" type="revolute">  <!-- the only joint -->
    <origin xyz="0. 0 2.6e-1" rpy='0 0 0'/>
    <parent link="base"/>
    <child link="tip"/>
    <limit lower="-1" upper="1" effort="10" velocity="1"/>
  </joint>
  <!-- <joint name="j2" type="fixed"><parent link="tip"/><child link="tool"/></joint> -->
</robot>
)";

// What the writers make of it, and of it edited.
const std::string writtenUrdf = "<robot name=\"arm\">\n"
                                "\t<link name=\"base\" />\n"
                                "\t<link name=\"tip\">\n"
                                "\t\t<visual>\n"
                                "\t\t\t<origin xyz=\"0 0 0\" rpy=\"0 0 0\" />\n"
                                "\t\t\t<geometry>\n"
                                "\t\t\t\t<box size=\"0.1 0.1 0.1\" />\n"
                                "\t\t\t</geometry>\n"
                                "\t\t</visual>\n"
                                "\t</link>\n"
                                "\t<joint name=\"j1\" type=\"revolute\">\n"
                                "\t\t<origin xyz=\"0 0 0.26\" rpy=\"0 0 0\" />\n"
                                "\t\t<parent link=\"base\" />\n"
                                "\t\t<child link=\"tip\" />\n"
                                "\t\t<axis xyz=\"1 0 0\" />\n"
                                "\t\t<limit lower=\"-1\" upper=\"1\" effort=\"10\" velocity=\"1\" />\n"
                                "\t</joint>\n"
                                "</robot>\n";

// Builds the inputs and expectations of the cases by editing one spot of a base text, so each case
// shows just its difference. Only the first occurrence of `from` changes. Where a fragment
// repeats, the caller has to widen it: the joint's rpy is matched together with the following
// "<parent", because the visual's origin carries the same rpy text earlier in writtenUrdf.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    const std::size_t at = text.find(from);
    // A fragment that is not found would leave the text as it was and turn an edit case into
    // another "nothing changed" case, so it fails the test and prints the fragment. It has to be
    // an EXPECT: the ASSERT macros return without a value and do not compile in a function that
    // returns a string.
    EXPECT_NE(at, std::string::npos) << from;
    // The failure above does not stop the function, and std::string::replace throws
    // std::out_of_range when given npos as its position.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// Holds what varies between the cases of one table. The source text and the writers' text of the
// unedited model are the same for a whole table, so the loops pass them in directly.
struct MergeCase
{
    const char* name;
    // The writers' text after the edit. The merge sees the edit only as the difference between
    // this and the unedited writers' text.
    std::string current;
    std::string expected;
    // Paths of the elements whose source text was given up and written anew, from the root down,
    // such as "robot 'arm' > group 'arm'". Empty means that every change found a place inside the
    // existing text.
    std::vector<std::string> rewritten;
};

// Each case makes an edit in writtenUrdf and spells out the matching edit in userUrdf. The results
// are compared as whole strings, so a comment, blank or number form lost far from the edit fails
// the case as well.
TEST(DescriptionMergeTest, onlyTheChangedElementsReachTheUserText)
{
    // Numbers in a list are handled one by one: the writers' "0 0 0.26" becoming "0 0 0.3" turns
    // the source's "0. 0 2.6e-1" into "0. 0 0.3". Placement goes by neighbours in the writers'
    // text: the axis lands after the child element that precedes it there, while the visual's
    // origin has nothing before it and lands before the geometry. The new link is written after
    // the joint but belongs after the link "tip", and j0 is written after j1 but must land before
    // it because j1 mimics it.
    const std::vector<MergeCase> cases = {
        {"nothing changed", writtenUrdf, userUrdf, {}},
        {"a changed number takes the new text, its neighbours keep theirs",
         replaced(writtenUrdf, "xyz=\"0 0 0.26\"", "xyz=\"0 0 0.3\""),
         replaced(userUrdf, "xyz=\"0. 0 2.6e-1\"", "xyz=\"0. 0 0.3\""),
         {}},
        {"an attribute in single quotes stays in them",
         replaced(writtenUrdf, "rpy=\"0 0 0\" />\n\t\t<parent", "rpy=\"0 0 1\" />\n\t\t<parent"),
         replaced(userUrdf, "rpy='0 0 0'", "rpy='0 0 1'"),
         {}},
        {"a removed element takes its own line and no comment",
         replaced(writtenUrdf, "\t<link name=\"base\" />\n", ""),
         replaced(userUrdf, "  <link name=\"base\"/>\n", ""),
         {}},
        {"an added element follows the last of its kind, indented and closed like its siblings",
         replaced(writtenUrdf, "</joint>\n", "</joint>\n\t<link name=\"tool\">\n\t\t<inertial />\n\t</link>\n"),
         replaced(userUrdf, "  </link>\n", "  </link>\n  <link name=\"tool\">\n    <inertial/>\n  </link>\n"),
         {}},
        {"an element written out as its default, missing in the source, is added when it changes",
         replaced(writtenUrdf, "<axis xyz=\"1 0 0\" />", "<axis xyz=\"0 0 1\" />"),
         replaced(userUrdf, "    <child link=\"tip\"/>\n", "    <child link=\"tip\"/>\n    <axis xyz=\"0 0 1\"/>\n"),
         {}},
        {"a child of an empty element opens it",
         replaced(writtenUrdf, "\t<link name=\"base\" />\n", "\t<link name=\"base\">\n\t\t<inertial />\n\t</link>\n"),
         replaced(userUrdf, "  <link name=\"base\"/>\n", "  <link name=\"base\">\n    <inertial/>\n  </link>\n"),
         {}},
        {"a renamed element keeps its place and its text",
         replaced(replaced(writtenUrdf, "<link name=\"tip\">", "<link name=\"end\">"), "<child link=\"tip\"",
                  "<child link=\"end\""),
         replaced(replaced(userUrdf, "<link   name=\"tip\" >", "<link   name=\"end\" >"), "<child link=\"tip\"",
                  "<child link=\"end\""),
         {}},
        {"an attribute that appears follows its predecessor's counterpart",
         replaced(writtenUrdf, "<joint name=\"j1\" type=\"revolute\">",
                  "<joint name=\"j1\" type=\"revolute\" extra=\"a&amp;b\">"),
         replaced(userUrdf, "<joint name=\"j1\" type=\"revolute\">",
                  "<joint name=\"j1\" type=\"revolute\" extra=\"a&amp;b\">"),
         {}},
        {"an attribute that goes takes the blanks before it",
         replaced(writtenUrdf, " effort=\"10\"", ""),
         replaced(userUrdf, " effort=\"10\"", ""),
         {}},
        {"a new joint goes before a joint that now mimics it, which readers take only after it",
         replaced(replaced(writtenUrdf, "\t</joint>\n",
                           "\t</joint>\n\t<joint name=\"j0\" type=\"revolute\">\n\t\t<parent link=\"base\" />\n"
                           "\t\t<child link=\"tip\" />\n\t</joint>\n"),
                  "velocity=\"1\" />\n", "velocity=\"1\" />\n\t\t<mimic joint=\"j0\" />\n"),
         replaced(replaced(userUrdf, "  <joint name=\"j1\"",
                           "  <joint name=\"j0\" type=\"revolute\">\n    <parent link=\"base\"/>\n"
                           "    <child link=\"tip\"/>\n  </joint>\n  <joint name=\"j1\""),
                  "velocity=\"1\"/>\n", "velocity=\"1\"/>\n    <mimic joint=\"j0\"/>\n"),
         {}},
        {"a default the source left out goes before its successor when nothing comes before it",
         replaced(writtenUrdf, "<origin xyz=\"0 0 0\" rpy=\"0 0 0\" />\n\t\t\t<geometry>",
                  "<origin xyz=\"0 0 0.5\" rpy=\"0 0 0\" />\n\t\t\t<geometry>"),
         replaced(userUrdf, "        <geometry><box",
                  "        <origin xyz=\"0 0 0.5\" rpy=\"0 0 0\"/>\n        <geometry><box"),
         {}},
    };
    for (const MergeCase& test : cases) {
        // Adds the case's name to each failure reported in this round of the loop. The checks are
        // EXPECTs, so one failing case does not hide the ones after it.
        SCOPED_TRACE(test.name);
        // The order of the arguments matters: the user's source, the writers' text before the
        // edit, then the writers' text after it. What differs between the first two, such as the
        // axis that userUrdf leaves out, is no change and must not reach the result.
        const DescriptionMerge merged = mergeDescription(userUrdf, writtenUrdf, test.current);
        EXPECT_EQ(merged.text, test.expected);
        // The text alone does not tell whether a change was fitted in or its element was written
        // anew, so the list is checked separately. It is empty for all cases of this table.
        EXPECT_EQ(merged.rewritten, test.rewritten);
    }
}

// An SRDF with line ends "\r\n", tabs, a commented-out group and a group given
// as a chain, which the writers give as its joints.
const std::string userSrdf = "<?xml version=\"1.0\"?>\r\n"
                             "<!-- semantic description -->\r\n"
                             "<robot name=\"arm\">\r\n"
                             "\t<group name=\"arm\">\r\n"
                             "\t\t<chain base_link=\"base\" tip_link=\"tip\"/>\r\n"
                             "\t</group>\r\n"
                             "\t<!--\r\n"
                             "\t<group name=\"later\">\r\n"
                             "\t\t<joint name=\"j1\"/>\r\n"
                             "\t</group>\r\n"
                             "\t-->\r\n"
                             "\t<group name=\"hand\">\r\n"
                             "\t\t<link name=\"tip\"/>\r\n"
                             "\t</group>\r\n"
                             "\t<group_state name=\"zero\" group=\"arm\">\r\n"
                             "\t\t<joint name=\"j1\" value=\"0.\"/>\r\n"
                             "\t</group_state>\r\n"
                             "\t<disable_collisions link1=\"tip\" link2=\"base\" reason=\"Adjacent\"/>\r\n"
                             "</robot>\r\n";

// Describes the same model as userSrdf but differs in more than layout: the chain is two joints,
// the state stands before the group "hand" instead of after it, the pair has its links swapped,
// and "0." is "0". Matching elements by position would therefore pair the state with the wrong
// element.
const std::string writtenSrdf = "<robot name=\"arm\">\n"
                                "\t<group name=\"arm\">\n"
                                "\t\t<joint name=\"j1\" />\n"
                                "\t\t<joint name=\"j2\" />\n"
                                "\t</group>\n"
                                "\t<group_state name=\"zero\" group=\"arm\">\n"
                                "\t\t<joint name=\"j1\" value=\"0\" />\n"
                                "\t</group_state>\n"
                                "\t<group name=\"hand\">\n"
                                "\t\t<link name=\"tip\" />\n"
                                "\t</group>\n"
                                "\t<disable_collisions link1=\"base\" link2=\"tip\" reason=\"Adjacent\" />\n"
                                "</robot>\n";

// Checks that elements are matched by what identifies them, since the order in writtenSrdf is not
// that of userSrdf. Expected texts keep "\r\n", tabs and the source's own order of links, while
// the edits are made in the "\n" text of the writers.
TEST(DescriptionMergeTest, groupsStatesAndPairsAreFoundByTheirIdentityInAnyOrder)
{
    // This and the next two strings are exact slices of writtenSrdf and serve as search fragments.
    // A change to writtenSrdf has to be made here too, or replaced() no longer finds them and
    // reports a failure.
    const std::string handGroup = "\t<group name=\"hand\">\n\t\t<link name=\"tip\" />\n\t</group>\n";
    const std::string armGroup =
        "\t<group name=\"arm\">\n\t\t<joint name=\"j1\" />\n\t\t<joint name=\"j2\" />\n\t</group>\n";
    // Taken out together with armGroup, because the state refers to that group by name. The
    // matching fragment in the source spells the value "0.", so the two removals use different
    // texts.
    const std::string zeroState = "\t<group_state name=\"zero\" group=\"arm\">\n\t\t<joint name=\"j1\" value=\"0\" "
                                  "/>\n\t</group_state>\n";
    // In the pair case the source keeps link1="tip" and link2="base" although the writers swap
    // them; only the reason changes. The last case is the one that rewrites: dropping j2 leaves
    // j1, which the chain from "base" to "tip" cannot express by losing a part, so the whole group
    // is written as joints, with the source's tabs and line ends, and its path is reported. The
    // state, the comments and the other group keep their text.
    const std::vector<MergeCase> cases = {
        {"nothing changed", writtenSrdf, userSrdf, {}},
        {"a deleted group takes its lines, the commented-out group stays",
         replaced(writtenSrdf, handGroup, ""),
         replaced(userSrdf, "\t<group name=\"hand\">\r\n\t\t<link name=\"tip\"/>\r\n\t</group>\r\n", ""),
         {}},
        {"a deleted group goes with its state",
         replaced(replaced(writtenSrdf, armGroup, ""), zeroState, ""),
         replaced(
             replaced(userSrdf,
                      "\t<group name=\"arm\">\r\n\t\t<chain base_link=\"base\" tip_link=\"tip\"/>\r\n\t</group>\r\n",
                      ""),
             "\t<group_state name=\"zero\" group=\"arm\">\r\n\t\t<joint name=\"j1\" "
             "value=\"0.\"/>\r\n\t</group_state>\r\n",
             ""),
         {}},
        {"a state value written another way takes the new value",
         replaced(writtenSrdf, "value=\"0\"", "value=\"0.5\""),
         replaced(userSrdf, "value=\"0.\"", "value=\"0.5\""),
         {}},
        {"a collision pair is found with its links either way round",
         replaced(writtenSrdf, "reason=\"Adjacent\"", "reason=\"Never\""),
         replaced(userSrdf, "reason=\"Adjacent\"", "reason=\"Never\""),
         {}},
        {"a new group follows its predecessor with the source's line ends",
         replaced(writtenSrdf, handGroup,
                  handGroup + "\t<group name=\"tool\">\n\t\t<group name=\"hand\" />\n\t</group>\n"),
         replaced(userSrdf, "\t\t<link name=\"tip\"/>\r\n\t</group>\r\n",
                  "\t\t<link name=\"tip\"/>\r\n\t</group>\r\n\t<group name=\"tool\">\r\n\t\t<group "
                  "name=\"hand\"/>\r\n\t</group>\r\n"),
         {}},
        {"a member that the source's form of the group cannot lose rewrites the group",
         replaced(writtenSrdf, "\t\t<joint name=\"j2\" />\n", ""),
         replaced(userSrdf, "<group name=\"arm\">\r\n\t\t<chain base_link=\"base\" tip_link=\"tip\"/>\r\n\t</group>",
                  "<group name=\"arm\">\r\n\t\t<joint name=\"j1\"/>\r\n\t</group>"),
         {"robot 'arm' > group 'arm'"}},
    };
    for (const MergeCase& test : cases) {
        SCOPED_TRACE(test.name);
        // The source has "\r\n" and both writers' texts have "\n". The line ends alone must not
        // count as a change, and text that is added has to come out with "\r\n".
        const DescriptionMerge merged = mergeDescription(userSrdf, writtenSrdf, test.current);
        EXPECT_EQ(merged.text, test.expected);
        EXPECT_EQ(merged.rewritten, test.rewritten);
    }
}

// New text takes the file's own spelling: the close of its empty elements,
// its quotes, its elements on one line where it writes them so, blank lines
// where they set its elements apart. A new element joins the others of its
// kind, and one that goes takes the blank line that set it apart along.
TEST(DescriptionMergeTest, newTextTakesTheSpellingAndPlaceTheFileGivesItsKind)
{
    // Blank lines between the kinds and the groups, the states after all groups.
    const std::string apart = "<robot name=\"r\">\n"
                              "    <group name=\"arm\">\n"
                              "        <joint name=\"j1\"/>\n"
                              "    </group>\n"
                              "\n"
                              "    <group name=\"hand\">\n"
                              "        <joint name=\"j2\"/>\n"
                              "    </group>\n"
                              "\n"
                              "    <group_state name=\"home\" group=\"arm\">\n"
                              "        <joint name=\"j1\" value=\"0\"/>\n"
                              "    </group_state>\n"
                              "\n"
                              "    <disable_collisions link1=\"a\" link2=\"b\" reason=\"Adjacent\"/>\n"
                              "    <disable_collisions link1=\"b\" link2=\"c\"/>\n"
                              "</robot>\n";
    // The state "home" directly follows its group here, ahead of the group "hand", whereas the
    // source puts it after all groups. A new element's predecessor in this text is therefore not
    // always the right neighbour for it in the source.
    const std::string written = "<robot name=\"r\">\n"
                                "\t<group name=\"arm\">\n"
                                "\t\t<joint name=\"j1\" />\n"
                                "\t</group>\n"
                                "\t<group_state name=\"home\" group=\"arm\">\n"
                                "\t\t<joint name=\"j1\" value=\"0\" />\n"
                                "\t</group_state>\n"
                                "\t<group name=\"hand\">\n"
                                "\t\t<joint name=\"j2\" />\n"
                                "\t</group>\n"
                                "\t<disable_collisions link1=\"a\" link2=\"b\" reason=\"Adjacent\" />\n"
                                "\t<disable_collisions link1=\"b\" link2=\"c\" />\n"
                                "</robot>\n";
    // Doubles as the anchor for insertions: replacing it with itself plus more text adds an
    // element right behind the group "hand".
    const std::string hand = "\t<group name=\"hand\">\n\t\t<joint name=\"j2\" />\n\t</group>\n";
    // Goes in right behind the group "hand" in the writers' text. In the source it has to end up
    // behind the state "home", the last of its kind there, and not behind the group.
    const std::string openState = "\t<group_state name=\"open\" group=\"hand\">\n\t\t<joint name=\"j2\" value=\"0.5\" "
                                  "/>\n\t</group_state>\n";
    // A URDF whose elements are all set apart, links and joints mixed.
    const std::string everyApart = "<robot name=\"r\">\n"
                                   "  <link name=\"a\"/>\n"
                                   "\n"
                                   "  <joint name=\"j1\" type=\"fixed\">\n"
                                   "    <parent link=\"a\"/>\n"
                                   "    <child link=\"b\"/>\n"
                                   "  </joint>\n"
                                   "\n"
                                   "  <link name=\"b\"/>\n"
                                   "</robot>\n";
    // The joint comes first and the links follow, while the source runs link a, joint j1, link b.
    // The new joint j2 is thus expected between j1 and link b, and the new link c after link b,
    // each with a blank line before it.
    const std::string writtenEveryApart = "<robot name=\"r\">\n"
                                          "\t<joint name=\"j1\" type=\"fixed\">\n"
                                          "\t\t<parent link=\"a\" />\n"
                                          "\t\t<child link=\"b\" />\n"
                                          "\t</joint>\n"
                                          "\t<link name=\"a\" />\n"
                                          "\t<link name=\"b\" />\n"
                                          "</robot>\n";
    // One element a line, in single quotes.
    const std::string oneLine = "<robot name='r'>\n"
                                "  <group name='arm'><joint name='j1'/></group>\n"
                                "  <group_state name='home' group='arm'><joint name='j1' value='0'/></group_state>\n"
                                "  <disable_collisions link1='a' link2='b'/>\n"
                                "</robot>\n";
    // The same content as oneLine, but in double quotes and with each child on a line of its own.
    // The quotes and the one-line form of the new elements can therefore come only from the
    // source.
    const std::string writtenOneLine = "<robot name=\"r\">\n"
                                       "\t<group name=\"arm\">\n"
                                       "\t\t<joint name=\"j1\" />\n"
                                       "\t</group>\n"
                                       "\t<group_state name=\"home\" group=\"arm\">\n"
                                       "\t\t<joint name=\"j1\" value=\"0\" />\n"
                                       "\t</group_state>\n"
                                       "\t<disable_collisions link1=\"a\" link2=\"b\" />\n"
                                       "</robot>\n";
    // A group and its state added as one block behind the state "home". The merge has to take them
    // apart: the group goes after the group "arm", the state after "home".
    const std::string newHand = "\t<group name=\"hand\">\n\t\t<joint name=\"j2\" />\n\t</group>\n"
                                "\t<group_state name=\"open\" group=\"hand\">\n\t\t<joint name=\"j2\" value=\"0.5\" "
                                "/>\n\t</group_state>\n";
    // Unlike MergeCase it carries the source and baseline, because this table mixes several
    // documents. It has no list of rewritten elements, as none of these cases may rewrite one.
    struct Case
    {
        const char* name;
        // The references must name strings that outlive the table, like the constants declared
        // above it. A temporary here would be gone once the vector has copied the cases, and the
        // loop would read a dangling reference.
        const std::string& source;
        const std::string& baseline;
        std::string current;
        std::string expected;
    };
    // Blank lines follow the habit of the kind: a new group gets one before it, a new pair does
    // not, because the existing pairs stand together. The new pair a/c is written between the two
    // others but belongs after b/c, the last in the source. Deleting the group "hand" removes the
    // blank line after it, so one still separates its neighbours. Deleting both pairs removes the
    // blank line before them, so none is left in front of the closing robot tag.
    const std::vector<Case> cases = {
        {"a new state follows the file's last state, set apart like it", apart, written,
         replaced(written, hand, hand + openState),
         replaced(apart, "    </group_state>\n",
                  "    </group_state>\n\n    <group_state name=\"open\" group=\"hand\">\n"
                  "        <joint name=\"j2\" value=\"0.5\"/>\n    </group_state>\n")},
        {"a new group follows the file's last group, set apart like them", apart, written,
         replaced(written, hand, hand + "\t<group name=\"tool\">\n\t\t<joint name=\"j3\" />\n\t</group>\n"),
         replaced(apart, "        <joint name=\"j2\"/>\n    </group>\n",
                  "        <joint name=\"j2\"/>\n    </group>\n\n    <group name=\"tool\">\n"
                  "        <joint name=\"j3\"/>\n    </group>\n")},
        {"a new pair follows the last pair, and like the pairs nothing sets it apart", apart, written,
         replaced(written, "reason=\"Adjacent\" />\n",
                  "reason=\"Adjacent\" />\n\t<disable_collisions link1=\"a\" "
                  "link2=\"c\" />\n"),
         replaced(apart, "link2=\"c\"/>\n", "link2=\"c\"/>\n    <disable_collisions link1=\"a\" link2=\"c\"/>\n")},
        {"a deleted group takes the blank line after it", apart, written, replaced(written, hand, ""),
         replaced(apart, "    <group name=\"hand\">\n        <joint name=\"j2\"/>\n    </group>\n\n", "")},
        {"a deleted last element takes the blank line before it", apart, written,
         replaced(replaced(written, "\t<disable_collisions link1=\"a\" link2=\"b\" reason=\"Adjacent\" />\n", ""),
                  "\t<disable_collisions link1=\"b\" link2=\"c\" />\n", ""),
         replaced(apart,
                  "\n    <disable_collisions link1=\"a\" link2=\"b\" reason=\"Adjacent\"/>\n"
                  "    <disable_collisions link1=\"b\" link2=\"c\"/>\n",
                  "")},
        {"a new link and joint of a file that sets every element apart are set apart too", everyApart,
         writtenEveryApart,
         replaced(replaced(writtenEveryApart, "\t</joint>\n",
                           "\t</joint>\n\t<joint name=\"j2\" type=\"fixed\">\n\t\t<parent link=\"b\" />\n"
                           "\t\t<child link=\"c\" />\n\t</joint>\n"),
                  "\t<link name=\"b\" />\n", "\t<link name=\"b\" />\n\t<link name=\"c\" />\n"),
         replaced(replaced(everyApart, "  </joint>\n",
                           "  </joint>\n\n  <joint name=\"j2\" type=\"fixed\">\n    <parent link=\"b\"/>\n"
                           "    <child link=\"c\"/>\n  </joint>\n"),
                  "  <link name=\"b\"/>\n", "  <link name=\"b\"/>\n\n  <link name=\"c\"/>\n")},
        {"new elements of a file of one-line elements are one line each, in its quotes", oneLine, writtenOneLine,
         replaced(writtenOneLine, "\t</group_state>\n", "\t</group_state>\n" + newHand),
         replaced(replaced(oneLine, "<joint name='j1'/></group>\n",
                           "<joint name='j1'/></group>\n  <group name='hand'><joint name='j2'/></group>\n"),
                  "</group_state>\n",
                  "</group_state>\n  <group_state name='open' group='hand'><joint name='j2' "
                  "value='0.5'/></group_state>\n")},
        {"a member added to a one-line group stays on its line", oneLine, writtenOneLine,
         replaced(writtenOneLine, "\t\t<joint name=\"j1\" />\n\t</group>",
                  "\t\t<joint name=\"j1\" />\n\t\t<link name=\"l\" />\n\t</group>"),
         replaced(oneLine, "<joint name='j1'/></group>", "<joint name='j1'/><link name='l'/></group>")},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const DescriptionMerge merged = mergeDescription(test.source, test.baseline, test.current);
        EXPECT_EQ(merged.text, test.expected);
        // Even an element moved to another place or put on one line has to be inserted as new
        // text. A non-empty list would mean that an existing element lost its own spelling.
        EXPECT_EQ(merged.rewritten, std::vector<std::string>());
    }
}

// Where the source says a thing in a form of its own that the change cannot
// reach, the whole document is written from the writers' text, after the
// source's own declaration and comments.
TEST(DescriptionMergeTest, aChangeWithoutAPlaceAnywhereRewritesTheRootOnly)
{
    // The colour stands inside the visual's material here. There is no material element directly
    // under the robot, which is where the writers put the colour.
    const std::string source = "<?xml version=\"1.0\"?>\n<!-- mine -->\n<robot name=\"r\">\n  <link name=\"a\">\n"
                               "    <visual><material name=\"\"><color rgba=\"1 0 0 1\"/></material></visual>\n"
                               "  </link>\n</robot>\n";
    const std::string baseline = "<robot name=\"r\">\n\t<link name=\"a\">\n\t\t<visual>\n\t\t\t<material name=\"0\" "
                                 "/>\n\t\t</visual>\n\t</link>\n\t<material name=\"0\">\n\t\t<color rgba=\"1 0 0 1\" "
                                 "/>\n\t</material>\n</robot>\n";
    // Changes the colour in the material under the robot. That element has no counterpart in the
    // source, and the visual's own material, which only refers to "0", is the same before and
    // after, so no smaller element can take up the change.
    const std::string current = replaced(baseline, "rgba=\"1 0 0 1\"", "rgba=\"0 0 1 1\"");
    const DescriptionMerge merged = mergeDescription(source, baseline, current);
    // The declaration and the comment before the root survive. The rest follows the writers'
    // structure, yet keeps the source's two blanks of indentation and its "/>" without a blank.
    // The visual, one line in the source, is spread over several.
    EXPECT_EQ(merged.text, "<?xml version=\"1.0\"?>\n<!-- mine -->\n<robot name=\"r\">\n  <link name=\"a\">\n"
                           "    <visual>\n      <material name=\"0\"/>\n    </visual>\n  </link>\n"
                           "  <material name=\"0\">\n    <color rgba=\"0 0 1 1\"/>\n  </material>\n</robot>\n");
    // Only the root is named. The link and the materials inside it are rewritten along with it and
    // get no entries of their own.
    EXPECT_EQ(merged.rewritten, std::vector<std::string>{"robot 'r'"});
}

TEST(DescriptionMergeTest, aSourceThatIsNoDocumentSaysWhereItStops)
{
    const std::vector<std::pair<std::string, std::string>> broken = {
        {"<robot name=\"r\">\n<link name=\"a\">\n</robot>\n", "line 3"},
        {"<robot name=\"r\" name2=r/>", "not quoted"},
        {"<!-- only a comment -->", "no root element"},
        {"<robot/>\ntext", "text outside the root element"},
        {std::string(300, '<'), "a name is missing"},
    };
    for (const auto& [text, problem] : broken) {
        SCOPED_TRACE(text);
        try {
            // The edit from 0.26 to 0.3 is needed to provoke the error: with equal writers' texts
            // the source is returned unread, as the last check of this test shows, and nothing
            // would be thrown.
            mergeDescription(text, writtenUrdf, replaced(writtenUrdf, "0.26", "0.3"));
            // Reached only when the call returns. Without it, a broken text that is accepted would
            // pass unnoticed.
            ADD_FAILURE() << "merged";
        } catch (const DescriptionMergeError& error) {
            EXPECT_NE(std::string(error.what()).find(problem), std::string::npos) << error.what();
            // Searching backwards from position 0 can match only at the very start, so this checks
            // that the message begins with the location prefix. The check before it accepts its
            // fragment anywhere in the message.
            EXPECT_EQ(std::string(error.what()).rfind("the description, line ", 0), 0u) << error.what();
        }
    }
    // Nothing is read when nothing changed.
    EXPECT_EQ(mergeDescription("no XML", writtenUrdf, writtenUrdf).text, "no XML");
}

// Byte-order mark, document type, processing instructions, character data and
// entities are passed over, and a new value takes the quotes of the old one.
TEST(DescriptionMergeTest, documentFormsAroundTheElementsStayAsTheyAre)
{
    // The byte-order mark is given as escapes, and the "<" after them ends the last one, since it
    // is no hexadecimal digit. The source puts the gazebo element first and the joint's origin
    // last without an rpy; the baseline puts the gazebo element last and the origin first with a
    // default rpy. None of this is a change.
    const std::string source = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
                               "<!DOCTYPE robot [ <!ENTITY side \"left\"> ]>\n"
                               "<?editor keep this?>\n"
                               "<robot name='r &amp; co'>\n"
                               "  <gazebo reference=\"a\"><![CDATA[<plugin/> & more]]></gazebo>\n"
                               "  <link name='a'><!-- &side; --></link>\n"
                               "  <joint name=\"j\" type=\"fixed\"><parent link=\"a\"/><child link=\"b\"/>"
                               "<origin xyz='1 2 3'/></joint>\n"
                               "  <link name=\"b\"/>\n"
                               "</robot>\n";
    const std::string baseline = "<robot name=\"r &amp; co\">\n"
                                 "\t<link name=\"a\" />\n"
                                 "\t<link name=\"b\" />\n"
                                 "\t<joint name=\"j\" type=\"fixed\">\n"
                                 "\t\t<origin xyz=\"1 2 3\" rpy=\"0 0 0\" />\n"
                                 "\t\t<parent link=\"a\" />\n"
                                 "\t\t<child link=\"b\" />\n"
                                 "\t</joint>\n"
                                 "\t<gazebo reference=\"a\"><![CDATA[<plugin/> & more]]></gazebo>\n"
                                 "</robot>\n";
    // The new value reads 1 2 "'3' once its entities are resolved, so it contains both kinds of
    // quotes. The source attribute is in single quotes, which makes the escaping differ from the
    // one used here.
    const std::string current = replaced(baseline, "xyz=\"1 2 3\"", "xyz=\"1 2 &quot;'3'\"");
    const DescriptionMerge merged = mergeDescription(source, baseline, current);
    // Inside the single quotes the double quote can stand as it is, while each single quote has to
    // become &apos; or it would end the attribute early. The rpy that the baseline shows is not
    // added, because it did not change.
    EXPECT_EQ(merged.text, replaced(source, "xyz='1 2 3'", "xyz='1 2 \"&apos;3&apos;'"));
    EXPECT_EQ(merged.rewritten, std::vector<std::string>());

    // Character data that changed is no attribute: its element is written whole.
    const DescriptionMerge text = mergeDescription(source, baseline, replaced(baseline, "& more]]>", "& less]]>"));
    // The element is replaced where the source has it, at the front, although the writers put it
    // last. All text around it stays the same.
    EXPECT_EQ(text.text, replaced(source, "<gazebo reference=\"a\"><![CDATA[<plugin/> & more]]></gazebo>",
                                  "<gazebo reference=\"a\"><![CDATA[<plugin/> & less]]></gazebo>"));
    // Names in a path have their entities resolved, so "r &amp; co" is reported as 'r & co'. The
    // gazebo element has no name and is identified by its reference, "a".
    EXPECT_EQ(text.rewritten, std::vector<std::string>{"robot 'r & co' > gazebo 'a'"});
}

} // namespace
} // namespace editor
