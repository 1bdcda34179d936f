/*
 * Drives the bulk rename dialog through its fields and compares the names it proposes. A main
 * prefix feeds section prefixes, these feed the rows, and a row joins prefix, middle and suffix
 * into a new name. Equal proposals are told apart by a number, and a name held by an element
 * without a row blocks confirmation. The fixture owns a world and the dialog over it; tests build
 * the tree first, then call open, then edit fields. Nothing is renamed here: newName only reports
 * the proposal.
 */
#include "dialogs/bulk_rename_dialog.h"

#include "cell/calibration.h"

#include "editor/cell/tree_builders.h"
#include "support/qt_application.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace editor::testing {
namespace {

using urdf::Element;
using urdf::JointType;
using urdf::testing::add;
using urdf::testing::addJoint;

// Compared as plain text with the style sheets, so the spacing has to agree exactly.
const QString red = "background-color: rgba(255, 0, 0, 25%)";

class BulkRenameDialogTest : public ::testing::Test
{
protected:
    // Qt needs an application object before the first widget is created.
    BulkRenameDialogTest() { rw::test::qtApplication(); }

    // Replaces a dialog opened earlier, so field pointers taken from that one dangle. Without a
    // reference, names are checked against the fixture's world.
    BulkRenameDialog& open(const std::vector<Element*>& elements, Element* reference = nullptr)
    {
        dialog = std::make_unique<BulkRenameDialog>(elements, reference ? reference : &world, nullptr);
        return *dialog;
    }
    // "prefix|middle|suffix" of the row.
    std::string fields(int row) const
    {
        std::string text;
        for (auto field :
             {BulkRenameDialog::PrefixField, BulkRenameDialog::MiddleField, BulkRenameDialog::SuffixField}) {
            text += field == BulkRenameDialog::PrefixField ? "" : "|";
            text += dialog->rowField(row, field)->text().toStdString();
        }
        return text;
    }
    // One character each for prefix, middle and suffix: "-e-" means that just the middle part can
    // be edited.
    std::string editable(int row) const
    {
        std::string flags;
        for (auto field : {BulkRenameDialog::PrefixField, BulkRenameDialog::MiddleField, BulkRenameDialog::SuffixField})
            flags += dialog->rowField(row, field)->isEnabled() ? "e" : "-";
        return flags;
    }
    // True when all three fields carry the conflict colour; one plain field makes it false.
    bool marked(int row) const
    {
        bool all = true;
        for (auto field : {BulkRenameDialog::PrefixField, BulkRenameDialog::MiddleField, BulkRenameDialog::SuffixField})
            all = all && dialog->rowField(row, field)->styleSheet() == red;
        return all;
    }
    std::string nameOf(Element* element) const { return dialog->newName(element).toStdString(); }

    // Declared before dialog so that it is destroyed after it; the dialog is built from pointers
    // into this tree.
    urdf::World world{"cell"};
    std::unique_ptr<BulkRenameDialog> dialog;
};

TEST_F(BulkRenameDialogTest, anEmptyListShowsOnlyTheMainPrefixAndMayBeConfirmed)
{
    auto* link = add<urdf::Link>(&world, "alone_link");
    open({});
    EXPECT_EQ(dialog->windowTitle(), "Bulk rename items");
    EXPECT_EQ(dialog->rowCount(), 0);
    EXPECT_EQ(dialog->mainPrefixField()->text(), "");
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    EXPECT_EQ(dialog->confirmButton()->text(), "Rename elements");
    // Unlisted elements keep their names.
    EXPECT_EQ(nameOf(link), "alone_link");
    EXPECT_TRUE(dialog->findChildren<QScrollArea*>().isEmpty());

    dialog->setLabelText("Some names are taken.");
    dialog->setConfirmText("Insert preset");
    EXPECT_EQ(dialog->confirmButton()->text(), "Insert preset");
    bool labelFound = false;
    // The label is searched for by its text, and it has to wrap because the text can be long.
    for (const QLabel* label : dialog->findChildren<QLabel*>())
        labelFound = labelFound || (label->text() == "Some names are taken." && label->wordWrap());
    EXPECT_TRUE(labelFound);
}

TEST_F(BulkRenameDialogTest, singleRowSectionsKeepTheirNamesUntilTheMainPrefixChanges)
{
    auto* fence = add<urdf::Link>(&world, "cell_fence_link");
    auto* table = add<urdf::Link>(&world, "cell_table_link");
    // Passed in reverse, to show that the row order comes from the tree and not from the list.
    open({table, fence});
    // The leading part that both names share, without its underscore.
    EXPECT_EQ(dialog->mainPrefixField()->text(), "cell");
    ASSERT_EQ(dialog->rowCount(), 2);
    // One section per topmost element, in tree order; a lone name gets no section prefix.
    EXPECT_EQ(dialog->rowOf(fence), 0);
    EXPECT_EQ(fields(0), "|cell_fence|link");
    EXPECT_EQ(fields(1), "|cell_table|link");
    EXPECT_NE(dialog->sectionField(0), dialog->sectionField(1));
    EXPECT_EQ(dialog->sectionField(0)->text(), "");
    // The current holders are the rows' own elements: no conflict.
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    EXPECT_EQ(nameOf(fence), "cell_fence_link");

    // The new prefix goes in front of the unsplit name: "yard", "cell_fence" and "link" give
    // "yard_cell_fence_link", so "cell" stays in the middle part.
    dialog->mainPrefixField()->setText("yard");
    EXPECT_EQ(dialog->sectionField(1)->text(), "yard");
    EXPECT_EQ(nameOf(fence), "yard_cell_fence_link");
    EXPECT_EQ(nameOf(table), "yard_cell_table_link");
}

// robot_base_link - robot_fixed_joint (fixed) - robot_flange, and a calibration
// under the base whose name does not start with the section prefix.
class SectionTest : public BulkRenameDialogTest
{
protected:
    // base is set by its member initializer before this body runs, so the rest of the tree can
    // hang from it. The dialog comes last, once the tree is complete, and gets the elements out of
    // tree order.
    SectionTest()
    {
        fixed = addJoint(base, "robot_fixed_joint");
        flange = add<urdf::Link>(fixed, "robot_flange");
        calibration = add<urdf::Calibration>(base, "tool_calibration");
        open({flange, calibration, base, fixed});
    }

    urdf::Link* base = add<urdf::Link>(&world, "robot_base_link");
    urdf::Joint* fixed = nullptr;
    urdf::Link* flange = nullptr;
    urdf::Calibration* calibration = nullptr;
};

TEST_F(SectionTest, rowsSplitNamesAfterTheSectionPrefix)
{
    EXPECT_EQ(dialog->mainPrefixField()->text(), "robot");
    ASSERT_EQ(dialog->rowCount(), 4);
    EXPECT_EQ(dialog->sectionField(0)->text(), "robot");
    // The root first, then its listed children last to first.
    EXPECT_EQ(dialog->rowOf(base), 0);
    // The calibration was added to base after the fixed joint, so it comes first among the
    // children.
    EXPECT_EQ(dialog->rowOf(calibration), 1);
    EXPECT_EQ(dialog->rowOf(fixed), 2);
    EXPECT_EQ(dialog->rowOf(flange), 3);
    EXPECT_EQ(fields(0), "robot|base|link");
    // Not beginning with the prefix: matched as a whole.
    EXPECT_EQ(fields(1), "robot|tool|calibration");
    EXPECT_EQ(fields(2), "robot|fixed|joint");
    // No kind word in the name: no middle part.
    EXPECT_EQ(fields(3), "robot||link");
    // An empty middle part brings no second underscore, and "flange" is dropped from the name.
    EXPECT_EQ(nameOf(flange), "robot_link");
    // Only middle parts are edited, and a link below a listed fixed joint follows the joint.
    EXPECT_EQ(editable(0), "-e-");
    EXPECT_EQ(editable(2), "-e-");
    EXPECT_EQ(editable(3), "---");
}

TEST_F(SectionTest, aListedFixedJointDrivesTheMiddlePartBelowIt)
{
    // Row 2 is the fixed joint. Its middle part is copied to the flange in row 3, whose own field
    // is locked; base lies above the joint and keeps "base".
    dialog->rowField(2, BulkRenameDialog::MiddleField)->setText("wrist");
    EXPECT_EQ(nameOf(fixed), "robot_wrist_joint");
    EXPECT_EQ(nameOf(flange), "robot_wrist_link");
    EXPECT_EQ(nameOf(base), "robot_base_link");
}

TEST_F(SectionTest, prefixesFlowFromMainToSectionsToRows)
{
    dialog->mainPrefixField()->setText("arm");
    EXPECT_EQ(dialog->sectionField(0)->text(), "arm");
    EXPECT_EQ(nameOf(calibration), "arm_tool_calibration");
    // Prefixes flow downwards only: the section takes "left" while the main prefix stays "arm".
    dialog->sectionField(0)->setText("left");
    EXPECT_EQ(dialog->mainPrefixField()->text(), "arm");
    EXPECT_EQ(nameOf(base), "left_base_link");
    // An emptied section empties its rows' prefixes.
    dialog->sectionField(0)->clear();
    // The underscore goes with the prefix, so the name does not begin with one.
    EXPECT_EQ(nameOf(base), "base_link");
    EXPECT_EQ(nameOf(flange), "link");
}

TEST_F(SectionTest, showChildrenTogglesOnlyItsOwnSection)
{
    const QList<QScrollArea*> areas = dialog->findChildren<QScrollArea*>();
    ASSERT_EQ(areas.size(), 1);
    // Asks isHidden and not isVisible: the dialog itself is not shown, so isVisible would be false
    // whatever the toggle did.
    EXPECT_TRUE(areas[0]->isHidden());
    QLabel* toggle = nullptr;
    for (QLabel* label : dialog->findChildren<QLabel*>()) {
        // Both states of the link text contain this part, so the label is found whichever one is
        // showing.
        if (label->text().contains("children..."))
            toggle = label;
    }
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "<a href='#'>Show children...</a>");
    // Emitting the signal by hand stands for a click on the link.
    emit toggle->linkActivated("#");
    EXPECT_FALSE(areas[0]->isHidden());
    EXPECT_EQ(toggle->text(), "<a href='#'>Hide children...</a>");
    emit toggle->linkActivated("#");
    EXPECT_TRUE(areas[0]->isHidden());
    EXPECT_EQ(toggle->text(), "<a href='#'>Show children...</a>");
}

TEST_F(BulkRenameDialogTest, equalProposalsAreNumberedInRowOrder)
{
    // No kind word, so every row proposes just its prefix and "link".
    auto* a = add<urdf::Link>(&world, "pref_a");
    auto* b = add<urdf::Link>(&world, "pref_b");
    auto* c = add<urdf::Link>(&world, "pref_c");
    // Each of the links is topmost and so forms a section of its own, which lets one prefix be
    // cleared separately later.
    open({a, b, c});
    EXPECT_EQ(nameOf(a), "link");
    // The first holder of a name stays without a number. The number follows the prefix, and with
    // an empty prefix the name starts with the underscore.
    EXPECT_EQ(nameOf(b), "_2_link");
    EXPECT_EQ(nameOf(c), "_3_link");

    dialog->mainPrefixField()->setText("p");
    EXPECT_EQ(nameOf(a), "p_link");
    EXPECT_EQ(nameOf(b), "p_2_link");
    EXPECT_EQ(nameOf(c), "p_3_link");

    // Clearing one section: that row loses its prefix, the others renumber.
    dialog->sectionField(0)->clear();
    EXPECT_EQ(nameOf(a), "link");
    // With a out of the way, b is the first to propose "p_link" and needs no number; c becomes the
    // second.
    EXPECT_EQ(nameOf(b), "p_link");
    EXPECT_EQ(nameOf(c), "p_2_link");

    // Clearing the main prefix empties every section and every row prefix.
    dialog->mainPrefixField()->clear();
    EXPECT_EQ(dialog->sectionField(2)->text(), "");
    EXPECT_EQ(nameOf(a), "link");
    EXPECT_EQ(nameOf(b), "_2_link");
    EXPECT_EQ(nameOf(c), "_3_link");
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
}

TEST_F(BulkRenameDialogTest, numberingNeverLeavesTwoRowsWithOneName)
{
    // With prefix p the rows propose p_link, p_link and p_2_link; numbering the
    // second would collide with the third.
    auto* a = add<urdf::Link>(&world, "q_a");
    auto* b = add<urdf::Link>(&world, "q_b");
    auto* two = add<urdf::Link>(&world, "2_link");
    open({a, b, two});
    dialog->mainPrefixField()->setText("p");
    const std::set<std::string> names{nameOf(a), nameOf(b), nameOf(two)};
    EXPECT_EQ(names.size(), 3u) << nameOf(a) << " " << nameOf(b) << " " << nameOf(two);
    EXPECT_EQ(nameOf(a), "p_link");
    // The second "p_link" gets number 2 and so takes the very name that the third row proposes.
    // That row is numbered in turn, again after the prefix: "p" and "2_link" become "p_2_2_link".
    EXPECT_EQ(nameOf(b), "p_2_link");
    EXPECT_EQ(nameOf(two), "p_2_2_link");
}

TEST_F(BulkRenameDialogTest, measurementsAreToldApartByThePrefixNumber)
{
    auto* link = add<urdf::Link>(&world, "bench_link");
    auto* calibration = add<urdf::Calibration>(link, "cal_calibration");
    auto* first = add<urdf::Measurement>(calibration, "tip_measurement");
    auto* second = add<urdf::Measurement>(calibration, "m2");
    open({calibration, first, second});
    dialog->mainPrefixField()->setText("p");
    // The calibration keeps its middle part "cal", whereas the measurements below lose "tip" and
    // "m2" and would both be "p_measurement" without numbers.
    EXPECT_EQ(nameOf(calibration), "p_cal_calibration");
    // Children come last to first, so the second measurement is numbered first.
    EXPECT_EQ(nameOf(second), "p_measurement");
    EXPECT_EQ(nameOf(first), "p_2_measurement");
}

TEST_F(BulkRenameDialogTest, movingJointsNumberTheirRowsByLevelAndLockThem)
{
    auto* base = add<urdf::Link>(&world, "base");
    auto* j1 = addJoint(base, "j1", JointType::Revolute);
    auto* upper = add<urdf::Link>(j1, "upper");
    auto* j2 = addJoint(upper, "j2", JointType::Prismatic);
    auto* lower = add<urdf::Link>(j2, "lower");
    // base is left out, so j1 is the topmost listed element and starts the section.
    open({lower, j2, upper, j1});
    ASSERT_EQ(dialog->rowCount(), 4);
    // The level stands in the suffix field. A moving joint and the link below it share a number:
    // j1 and upper have 1, j2 and lower have 2.
    EXPECT_EQ(fields(0), "||joint_1");
    EXPECT_EQ(fields(1), "||link_1");
    EXPECT_EQ(fields(2), "||joint_2");
    EXPECT_EQ(fields(3), "||link_2");
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(editable(row), "---") << row;
    dialog->mainPrefixField()->setText("arm");
    EXPECT_EQ(nameOf(j2), "arm_joint_2");
    EXPECT_EQ(nameOf(lower), "arm_link_2");
}

TEST_F(BulkRenameDialogTest, aNameHeldOutsideTheListIsAConflictButAnExchangeIsNot)
{
    auto* base = add<urdf::Link>(&world, "arm_base_link");
    // The joints one and two are siblings below base. The unlisted "arm_three_joint" hangs
    // elsewhere in the world and serves as the outside holder of a name.
    auto* one = addJoint(base, "arm_one_joint");
    auto* two = addJoint(base, "arm_two_joint");
    auto* other = add<urdf::Link>(&world, "other_link");
    addJoint(other, "arm_three_joint");
    auto* separated = add<urdf::Link>(one, "arm_separated_link");
    auto* below = add<urdf::Calibration>(separated, "arm_below_calibration");
    open({base, one, two, below});
    ASSERT_EQ(dialog->rowCount(), 3);
    // Listed, but cut off from its section by an unlisted link.
    EXPECT_EQ(dialog->rowOf(below), -1);
    EXPECT_EQ(nameOf(below), "arm_below_calibration");
    // two was added after one, so it comes first: row 1 is two, row 2 is one.
    EXPECT_EQ(dialog->rowOf(two), 1);

    // The two joints exchange names.
    dialog->rowField(1, BulkRenameDialog::MiddleField)->setText("one");
    // After the first edit both rows say "one"; the exchange is complete only with this line, and
    // the state is checked after it.
    dialog->rowField(2, BulkRenameDialog::MiddleField)->setText("two");
    EXPECT_EQ(nameOf(two), "arm_one_joint");
    EXPECT_EQ(nameOf(one), "arm_two_joint");
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
    EXPECT_FALSE(marked(1));
    EXPECT_EQ(dialog->mainPrefixField()->styleSheet(), "");

    // A name held by an element without a row.
    dialog->rowField(1, BulkRenameDialog::MiddleField)->setText("three");
    // "arm_three_joint" belongs to a joint outside the list that will not give it up. The mark
    // falls on the row concerned and on the main prefix, and confirming is barred until the name
    // changes.
    EXPECT_TRUE(marked(1));
    EXPECT_FALSE(marked(0));
    EXPECT_FALSE(marked(2));
    EXPECT_EQ(dialog->mainPrefixField()->styleSheet(), red);
    EXPECT_FALSE(dialog->confirmButton()->isEnabled());

    dialog->rowField(1, BulkRenameDialog::MiddleField)->setText("four");
    EXPECT_FALSE(marked(1));
    EXPECT_TRUE(dialog->confirmButton()->isEnabled());
}

TEST_F(BulkRenameDialogTest, initialConflictsAreNumberedAwayThroughTheMainPrefix)
{
    // listed holds the names shown in the dialog, taken those already in the reference world.
    // mainPrefix and firstName are what the dialog should come up with by itself when it opens.
    struct Case
    {
        const char* what;
        std::vector<std::string> listed;
        std::vector<std::string> taken;
        const char* mainPrefix;
        const char* firstName;
    };
    // Traced for the third case: "arm_a_link" is taken, so the prefix becomes "arm_1"; that gives
    // "arm_1_arm_a_link", also taken, so it counts on to "arm_2". In the last case the two names
    // share no leading part, so the count starts from an empty prefix.
    const Case cases[] = {
        {"free names stay", {"arm_a_link", "arm_b_link"}, {"arm_c_link"}, "arm", "arm_a_link"},
        {"a plain prefix gets _1", {"arm_a_link", "arm_b_link"}, {"arm_a_link"}, "arm_1", "arm_1_arm_a_link"},
        {"and counts on while taken",
         {"arm_a_link", "arm_b_link"},
         {"arm_a_link", "arm_1_arm_a_link"},
         "arm_2",
         "arm_2_arm_a_link"},
        // A numbered prefix is tried once more as the prefix of every row.
        {"a numbered prefix is retried first",
         {"cell_3_a_link", "cell_3_b_link"},
         {"cell_3_a_link"},
         "cell_3",
         "cell_3_cell_3_a_link"},
        {"then counts on",
         {"cell_3_a_link", "cell_3_b_link"},
         {"cell_3_a_link", "cell_3_cell_3_a_link"},
         "cell_4",
         "cell_4_cell_3_a_link"},
        {"an empty prefix becomes _1", {"a_link", "zz_link"}, {"a_link"}, "_1", "_1_a_link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The listed elements come from a copy outside the reference, as on preset import.
        urdf::World reference("cell");
        urdf::World copy("preset");
        for (const std::string& name : c.taken)
            add<urdf::Link>(&reference, name);
        std::vector<Element*> listed;
        for (const std::string& name : c.listed)
            listed.push_back(add<urdf::Link>(&copy, name));
        dialog = std::make_unique<BulkRenameDialog>(listed, &reference, nullptr);
        EXPECT_EQ(dialog->mainPrefixField()->text().toStdString(), c.mainPrefix);
        EXPECT_EQ(nameOf(listed.front()), c.firstName);
        EXPECT_TRUE(dialog->confirmButton()->isEnabled());
        // Both worlds end with this pass of the loop, but the dialog is a fixture member and would
        // outlive them; it has to go first.
        dialog.reset();
    }
}

} // namespace
} // namespace editor::testing
