#include "editor/document/document_fixture.h"
#include "editor/support/scripted_asker.h"

#include "actions/current_document.h"
#include "actions/delete_selection.h"

#include "cell/group.h"

namespace editor::testing {
namespace {

// The document fixture as current document, with a preset group "arm" and a
// group "joints" of the semantic description, each over both joints.
class DeleteSelectionTest : public DocumentTest
{
protected:
    DeleteSelectionTest()
    {
        arm = addUndoably(world, 1, new urdf::PresetGroup("arm"));
        arm->setElements({j1, j2});
        joints = addUndoably(world, 2, new urdf::Group("joints"));
        joints->setElements({j1, j2});
        stack().clear();
        setCurrentDocument(document.get());
    }
    ~DeleteSelectionTest() override { setCurrentDocument(nullptr); }

    urdf::Group* arm = nullptr;
    urdf::Group* joints = nullptr;
    ScriptedAnswers answers;
};

// The question names what goes: a preset group, or a group.
TEST_F(DeleteSelectionTest, aGroupAsksWhetherItsElementsGoTooAndRemovesInOneStep)
{
    const std::pair<urdf::Group*, const char*> groups[] = {
        {arm, "Remove Preset: This preset group is associated with %1 elements. Also remove these elements?"},
        {joints, "Remove Group: This group is associated with %1 elements. Also remove these elements?"},
    };
    for (const auto& [group, question] : groups) {
        const std::size_t covered = group->encompassed<urdf::Element>().size();
        ASSERT_GT(covered, 0u);
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(group->name() + (yes ? " yes" : " no"));
            answers.log.questions.clear();
            answers.log.reply = yes;
            document->viewState().setSelection({group});
            deleteSelection();
            ASSERT_EQ(answers.log.questions.size(), 1);
            EXPECT_EQ(answers.log.questions.front(), QString(question).arg(covered));
            ASSERT_EQ(stack().count(), 1);
            EXPECT_EQ(stack().text(0), "Remove URDF Elements");
            // Yes takes the root link along, and with it everything below; the other group stays.
            EXPECT_EQ(world->childCount(), yes ? 1u : 2u);
            stack().undo();
            stack().clear();
            EXPECT_EQ(group->parent(), world);
            EXPECT_EQ(j1->parent(), base);
        }
    }
}

TEST_F(DeleteSelectionTest, elementsWithoutGroupsGoWithoutAQuestion)
{
    document->viewState().setSelection({lower, lowerCollision});
    EXPECT_TRUE(canDeleteSelection());
    deleteSelection();
    EXPECT_TRUE(answers.log.questions.isEmpty());
    EXPECT_EQ(j2->childCount(), 0u);

    document->viewState().setSelection({});
    EXPECT_FALSE(canDeleteSelection());
    setCurrentDocument(nullptr);
    EXPECT_FALSE(canDeleteSelection());
}

} // namespace
} // namespace editor::testing
