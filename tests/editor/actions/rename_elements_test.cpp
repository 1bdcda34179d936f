/*
 * Tests renaming several elements at once: applying a list of new names as one undo step, choosing
 * which elements are candidates, and running the dialog that proposes the names. Most tests use
 * the fixture's links base, upper and lower and compare their names before and after undo. A robot
 * record that names two of these links shows whether references follow a rename. The last test
 * loads its own document from description texts and compares the SRDF written before and after an
 * exchange.
 */
#include "editor/document/document_fixture.h"
#include "editor/support/isolated_settings.h"

#include "actions/current_document.h"
#include "actions/rename_elements.h"
#include "dialogs/bulk_rename_dialog.h"
#include "cell/group.h"
#include "cell/group_state.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/tree_queries.h"
#include "cell/world.h"
#include "persistence/srdf_writer.h"
#include "support/qt_application.h"

#include "rm/io/urdf_reader.h"
#include "rm/model/world.h"
#include "rm/planning/planning_context.h"
#include "rm/planning/srdf_reader.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <sstream>
#include <utility>

namespace editor::testing {
namespace {

using Names = std::vector<std::pair<urdf::Element*, std::string>>;

// The document fixture as current document, with a robot record naming the
// arm's links and references left alone unless a test asks.
class RenameElementsTest : public DocumentTest
{
protected:
    RenameElementsTest()
    {
        document->setReferenceUpdates({});
        tamsor::RobotProps robot;
        robot.name = "robot";
        robot.flangeLink = "lower";
        robot.additionallyPaddedLinks = {"upper"};
        // Written straight into the model and not through the undo stack, so the tests can still
        // expect exactly one step after a rename.
        document->project()->model()->properties.robots.push_back(robot);
        setCurrentDocument(document.get());
    }
    ~RenameElementsTest() override { setCurrentDocument(nullptr); }

    // The order of the elements is fixed, so the position tells who bears a name:
    // "base,lower,upper" means that upper is now called "lower" and lower is called "upper".
    std::string armNames() const { return base->name() + "," + upper->name() + "," + lower->name(); }
    // Looked up anew at each call, so a test reads the present record even if an edit or an undo
    // has put another in its place.
    const tamsor::RobotProps& robot() const { return document->project()->model()->properties.robots.front(); }

    // Runs the action; while its dialog is open, react works on it. A dialog
    // that react leaves open is rejected, so that a failing test cannot hang.
    void runAction(std::function<void(BulkRenameDialog&)> react)
    {
        bool reached = false;
        // Queued before the action starts, because renameElements returns only once its dialog is
        // closed. The timer fires inside the dialog's event loop, while the captured locals are
        // still alive.
        QTimer::singleShot(0, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<BulkRenameDialog*>(widget);
                if (!dialog || !dialog->isVisible())
                    continue;
                reached = true;
                react(*dialog);
                if (dialog->isVisible())
                    dialog->reject();
            }
        });
        renameElements();
        // Without this check, an action that opens no dialog would pass the test that expects no
        // change.
        EXPECT_TRUE(reached);
    }

    IsolatedSettings settings;
};

TEST_F(RenameElementsTest, elementsExchangeNamesInOneUndoStep)
{
    // Each case gives pairs of element and wanted name, and then the names that base, upper and
    // lower end up with, in that order.
    const struct
    {
        const char* what;
        std::function<Names()> names;
        const char* expected;
    } cases[] = {
        {"two swap",
         [&] {
             // Neither name is free while the other element holds it, so a plain one-by-one rename
             // cannot do this.
             return Names{{upper, "lower"}, {lower, "upper"}};
         },
         "base,lower,upper"},
        {"three rotate",
         [&] {
             return Names{{base, "upper"}, {upper, "lower"}, {lower, "base"}};
         },
         "upper,lower,base"},
        // Each takes the name the next one gives up; the last one's is free.
        {"a chain in either order",
         [&] {
             // Taken one at a time in this order, base would ask for "upper" while upper still
             // holds it.
             return Names{{base, "upper"}, {upper, "lower"}, {lower, "tip"}};
         },
         "upper,lower,tip"},
        {"a chain backwards",
         [&] {
             // The same pairs reversed, so each name is already free when its turn comes; the
             // result must not depend on the order.
             return Names{{lower, "tip"}, {upper, "lower"}, {base, "upper"}};
         },
         "upper,lower,tip"},
        // A name held by an element outside the list stays taken, and whoever
        // waits for the name that element would free keeps its own.
        {"blocked by an unlisted holder",
         [&] {
             // The joint j1 keeps its name, so lower cannot take it and stays "lower", which in
             // turn blocks upper.
             return Names{{upper, "lower"}, {lower, "j1"}};
         },
         "base,upper,lower"},
        {"the reserved name",
         [&] {
             // "world" is refused, so upper keeps its name and lower, waiting for that name, keeps
             // its own too.
             return Names{{upper, "world"}, {lower, "upper"}};
         },
         "base,upper,lower"},
        {"two claim one name",
         [&] {
             // The first claim in the list wins: upper becomes "tip", and lower stays as it was.
             return Names{{upper, "tip"}, {lower, "tip"}};
         },
         "base,tip,lower"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        applyNewNames(*document, c.names());
        EXPECT_EQ(armNames(), c.expected);
        // One step is recorded even when some or all of the wanted names were refused.
        ASSERT_EQ(stack().count(), 1);
        EXPECT_EQ(stack().text(0), "Rename URDF Elements");
        // No temporary name survives and every name stays unique.
        const std::vector<std::string> all = urdf::sortedNames(world);
        // The names are sorted, so two equal ones would stand next to each other.
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
        for (const std::string& name : all)
            EXPECT_EQ(name.find("_renaming_"), std::string::npos) << name;
        stack().undo();
        EXPECT_EQ(armNames(), "base,upper,lower");
        stack().redo();
        EXPECT_EQ(armNames(), c.expected);
        // Brings the original names back for the next case; clear() then drops the step left for
        // redo, so that the count starts from zero.
        stack().undo();
        stack().clear();
    }
}

TEST_F(RenameElementsTest, anExchangeCarriesTheModelReferencesAlong)
{
    // The constructor switched reference updates off; this test needs the ones made on a rename.
    document->setReferenceUpdates(UpdateOnRename);
    applyNewNames(*document, {{upper, "lower"}, {lower, "upper"}});
    EXPECT_EQ(armNames(), "base,lower,upper");
    // The links changed names, so the record follows them: flange was "lower".
    EXPECT_EQ(robot().flangeLink, "upper");
    EXPECT_EQ(robot().additionallyPaddedLinks.front(), "lower");
    // Names and record change within the same step, so a single undo has to restore both.
    ASSERT_EQ(stack().count(), 1);
    stack().undo();
    EXPECT_EQ(robot().flangeLink, "lower");
    EXPECT_EQ(robot().additionallyPaddedLinks.front(), "upper");
}

TEST_F(RenameElementsTest, candidatesAreTheUniquelyNamedElementsWhatGroupsCoverIncluded)
{
    auto* arm = addUndoably(world, 1, new urdf::Group("arm"));
    // j2 joins upper and lower, so the group covers these two links but neither base nor j1.
    arm->setElements({j2});
    auto* state = addUndoably(arm, 0, new urdf::GroupState("home"));
    stack().clear();

    auto namesOf = [](const std::vector<urdf::Element*>& elements) {
        std::vector<std::string> names;
        urdf::elementNames(elements, names);
        // Sorted so that the comparison does not depend on the order of the candidates.
        std::sort(names.begin(), names.end());
        return names;
    };
    // The group stands for what it covers (its joint, the links at both ends,
    // their bodies, its state), not for itself; only named kinds stay, once each.
    EXPECT_EQ(namesOf(renameCandidates({arm, j2, lower})), (std::vector<std::string>{"j2", "lower", "upper"}));
    // Only a group is expanded: j1 does not bring in base, nor does upper bring in j2 below it.
    EXPECT_EQ(namesOf(renameCandidates({upper, j1})), (std::vector<std::string>{"j1", "upper"}));
    // A body, a group state and the world are not candidates, so nothing remains.
    EXPECT_TRUE(renameCandidates({baseVisual, state, world}).empty());
}

TEST_F(RenameElementsTest, theActionAppliesTheAcceptedProposalAsOneStep)
{
    document->viewState().setSelection({j1, upper});
    EXPECT_TRUE(canRenameElements());
    runAction([](BulkRenameDialog& dialog) {
        dialog.mainPrefixField()->setText("arm");
        dialog.accept();
    });
    // Joints and links are counted separately, so both get the number 1 after the prefix "arm".
    EXPECT_EQ(j1->name(), "arm_joint_1");
    EXPECT_EQ(upper->name(), "arm_link_1");
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Rename URDF Elements");
    stack().undo();
    EXPECT_EQ(j1->name(), "j1");
    EXPECT_EQ(upper->name(), "upper");
}

TEST_F(RenameElementsTest, aRejectedDialogChangesNothing)
{
    document->viewState().setSelection({lower});
    runAction([](BulkRenameDialog& dialog) {
        // The proposal is changed before the rejection, so names applied in spite of it would
        // show.
        dialog.mainPrefixField()->setText("arm");
        dialog.reject();
    });
    EXPECT_EQ(lower->name(), "lower");
    EXPECT_EQ(stack().count(), 0);
}

TEST_F(RenameElementsTest, nothingToRenameStillRecordsTheStep)
{
    // A selected body is enough to offer the action, though it gives no candidate and the dialog
    // opens without rows.
    document->viewState().setSelection({baseVisual});
    EXPECT_TRUE(canRenameElements());
    runAction([](BulkRenameDialog& dialog) {
        EXPECT_EQ(dialog.rowCount(), 0);
        dialog.accept();
    });
    ASSERT_EQ(stack().count(), 1);
    EXPECT_EQ(stack().text(0), "Rename URDF Elements");

    document->viewState().setSelection({});
    EXPECT_FALSE(canRenameElements());
    setCurrentDocument(nullptr);
    EXPECT_FALSE(canRenameElements());
}

// Names exchanged in one step (through temporary names) stand wherever the
// description's listed forms name them: the state keeps its order and number
// text, the chain its form, the pairs their reasons; undo gives it all back.
TEST(RenameListedElements, exchangedNamesStandWhereTheDescriptionListedThem)
{
    // A plain TEST has no fixture to create the application object that the document code may rely
    // on.
    rw::test::qtApplication();
    std::istringstream urdfText(R"(<robot name="arm">
  <link name="base"/><link name="upper"/><link name="fore"/>
  <joint name="shoulder" type="revolute"><parent link="base"/><child link="upper"/><axis xyz="0 0 1"/>
    <limit lower="-1" upper="1" velocity="1"/></joint>
  <joint name="elbow" type="revolute"><parent link="upper"/><child link="fore"/><axis xyz="0 0 1"/>
    <limit lower="-1" upper="1" velocity="1"/></joint>
</robot>)");
    // The value texts "0." and "2.6e-1" would change if they were read as numbers and printed
    // anew, so the comparison shows whether the text itself is kept.
    std::istringstream srdfText(R"(<robot name="arm">
  <group name="arm"><chain base_link="base" tip_link="fore"/></group>
  <group_state name="home" group="arm"><joint name="shoulder" value="0."/><joint name="elbow" value="2.6e-1"/></group_state>
  <end_effector name="tool" parent_link="fore" group="arm"/>
  <disable_collisions link1="upper" link2="base" reason="Adjacent"/>
  <disable_collisions link1="fore" link2="upper" reason="Adjacent"/>
</robot>)");
    rm::UrdfOptions options;
    // The same factor goes to loadSrdf below, so both descriptions are read in one unit of length.
    options.lengthScale = 1000;
    options.conventions = rm::UrdfConventions::Ros;
    std::unique_ptr<rm::World> robot = rm::loadUrdf(urdfText, options);
    // The context is built with a plain pointer to the robot. Moving the unique_ptr later does not
    // move the robot itself, so that pointer stays valid when both are handed to the world.
    auto context = std::make_unique<rm::PlanningContext>(robot.get());
    rm::loadSrdf(srdfText, *robot, *context, false, nullptr, 1000);
    auto project = std::make_unique<urdf::Project>("arm");
    project->setWorld(urdf::World::load(std::move(robot), std::move(context)));
    Document document(std::move(project));
    urdf::World* world = document.project()->world();
    const auto srdf = [&] {
        std::ostringstream text;
        writeSrdf(text, *world);
        return text.str();
    };
    const std::string before = srdf();
    // Makes sure that the chain form survives loading and writing; otherwise the comparison below
    // could pass with the form lost on both sides.
    ASSERT_NE(before.find(R"(<chain base_link="base" tip_link="fore" />)"), std::string::npos) << before;

    // All four elements are looked up while the arguments are built, so the old names still apply
    // to each lookup.
    applyNewNames(document, {{urdf::findJointByName(world, "shoulder"), "elbow"},
                             {urdf::findJointByName(world, "elbow"), "shoulder"},
                             {urdf::findLinkByName(world, "upper"), "fore"},
                             {urdf::findLinkByName(world, "fore"), "upper"}});
    std::string expected = before;
    for (const auto& [a, b] : {std::pair<std::string, std::string>("shoulder", "elbow"), {"upper", "fore"}}) {
        // The quotes belong to the pattern, so only a whole attribute value matches and not a part
        // of a longer name.
        const std::string first = '"' + a + '"';
        const std::string second = '"' + b + '"';
        // Goes from quote to quote and swaps both names in one pass. Moving past each replacement
        // matters: a "shoulder" just turned into "elbow" would otherwise be turned back.
        for (std::size_t at = 0; (at = expected.find_first_of('"', at)) != std::string::npos;) {
            if (expected.compare(at, first.size(), first) == 0) {
                expected.replace(at, first.size(), second);
                at += second.size();
            } else if (expected.compare(at, second.size(), second) == 0) {
                expected.replace(at, second.size(), first);
                at += first.size();
            } else {
                // This quote opens some other value or closes one, so the search goes on behind
                // it.
                ++at;
            }
        }
    }
    EXPECT_EQ(srdf(), expected);
    ASSERT_EQ(document.undoStack()->count(), 1);
    document.undoStack()->undo();
    EXPECT_EQ(srdf(), before);
}

} // namespace
} // namespace editor::testing
