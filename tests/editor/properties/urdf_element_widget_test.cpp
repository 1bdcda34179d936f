#include "editor/properties/property_fixture.h"

#include "properties/named_element_widget.h"
#include "widgets/element_selector.h"

#include "cell/link.h"

#include <QAction>
#include <QFormLayout>

namespace editor::testing {
namespace {

// A page with one control whose apply logs the element it is given and
// renames it, so that each apply leaves a step in the macro.
class LoggingPage : public UrdfElementWidget
{
public:
    explicit LoggingPage(QWidget* parent = nullptr) : UrdfElementWidget(parent), control(new QAction(this))
    {
        connect(control, &QAction::triggered, this, &LoggingPage::propertySlot);
        registerProperty(
            control,
            [this](urdf::Element* element) {
                applied << QString::fromStdString(element->name());
                if (element->type() != urdf::ElementType::Body)
                    document()->renameElement(element, element->name() + "_x");
            },
            QStringLiteral("Log"));
    }

    QAction* control;
    QStringList applied;
    int loads = 0;

protected:
    void load(urdf::Element* element) override
    {
        UrdfElementWidget::load(element);
        ++loads;
        // A control that fires while the page fills itself applies nothing.
        control->trigger();
    }
};

class UrdfElementWidgetTest : public PanelTest
{
protected:
    UrdfElementWidgetTest() { page.setDocument(document.get()); }

    void show(urdf::Element* element) { page.setElement(element); }
    int steps() { return stack().count(); }

    LoggingPage page;
};

TEST_F(UrdfElementWidgetTest, anEditIsOneMacroOverTheShownElementThenTheSelection)
{
    select({j2, upper, baseVisual, j1});
    stack().clear();
    // The page shows j1, as a pinned page would while the selection names others first.
    show(j1);
    EXPECT_TRUE(page.applied.isEmpty()) << "loading pushes nothing";
    EXPECT_EQ(steps(), 0);

    page.control->trigger();
    EXPECT_EQ(page.applied.join(','), "j1,j2,upper,");
    ASSERT_EQ(steps(), 1);
    EXPECT_EQ(lastStep(), "Log [Rename Element, Rename Element, Rename Element]");
    EXPECT_EQ(j1->name(), "j1_x");
    EXPECT_EQ(upper->name(), "upper_x");

    // Its own edit did not reload the page; an undo elsewhere does.
    const int loads = page.loads;
    stack().undo();
    EXPECT_EQ(page.loads, loads + 1);
    EXPECT_EQ(j1->name(), "j1");
}

TEST_F(UrdfElementWidgetTest, aPinnedElementAndTheSelectionBothChange)
{
    show(upper);
    select({lower});
    page.control->trigger();
    EXPECT_EQ(page.applied.join(','), "upper,lower");
    select({upper});
    page.applied.clear();
    page.control->trigger();
    EXPECT_EQ(page.applied.join(','), "upper_x") << "the shown element is applied once";
}

TEST_F(UrdfElementWidgetTest, changesOfOtherElementsLeaveThePageAlone)
{
    show(upper);
    const int loads = page.loads;
    document->renameElement(lower, "forearm");
    EXPECT_EQ(page.loads, loads);
    document->renameElement(upper, "arm");
    EXPECT_EQ(page.loads, loads + 1);
}

TEST_F(UrdfElementWidgetTest, theParentRowMovesTheSelection)
{
    select({upper});
    show(upper);
    ElementSelector* parent = page.parentSelector();
    EXPECT_EQ(parent->text(), "j1");

    // The parent it already has: nothing confirmed, nothing moved.
    parent->setText(QStringLiteral("j1"));
    emit parent->editingFinished();
    EXPECT_EQ(steps(), 0);

    // An empty text moves to the end of the world, the move handlers may ask.
    answers.log.reply = true;
    parent->clear();
    emit parent->editingFinished();
    EXPECT_EQ(upper->parent(), world);
    EXPECT_EQ(world->child(world->childCount() - 1), upper);
    EXPECT_TRUE(asked().starts_with("Clearing Transformation: ")) << asked();

    // Only the parent candidates of an allowed kind are offered.
    show(upper);
    parent->setText(QStringLiteral("base"));
    EXPECT_FALSE(parent->isValid()) << "a link is no parent of a link";
    parent->setText(QStringLiteral("j2"));
    EXPECT_FALSE(parent->isValid()) << "j2 lies below upper";
    parent->setText(QStringLiteral("j1"));
    EXPECT_TRUE(parent->isValid());
}

TEST_F(UrdfElementWidgetTest, theParentRowShowsKindIconsUnlessEveryKindMayAdopt)
{
    show(upper);
    EXPECT_EQ(page.parentSelector()->actions().size(), 1) << "joints and the world; the world has no icon";
    page.setParentVisible(false);
    EXPECT_TRUE(page.parentSelector()->isHidden());
    EXPECT_TRUE(page.formLayout()->labelForField(page.parentSelector())->isHidden());
}

// The page never reads an element that left the cell, whichever way it went.
TEST_F(UrdfElementWidgetTest, aRemovedElementLeavesThePageEmpty)
{
    select({lowerCollision});
    show(lowerCollision);
    document->removeElement(lowerCollision);
    EXPECT_EQ(page.element(), nullptr);
    EXPECT_TRUE(page.parentSelector()->text().isEmpty());
    page.control->trigger();
    EXPECT_TRUE(page.applied.isEmpty());
    stack().undo();
    select({lowerCollision});
    show(lowerCollision);
    stack().redo();
    EXPECT_EQ(page.element(), nullptr);
    // The removed body is freed once its step goes.
    stack().undo();
    stack().redo();
    stack().clear();
    page.control->trigger();
    EXPECT_TRUE(page.applied.isEmpty());

    // Undoing the creation of the shown element, then closing the document.
    auto* link = append(world, new urdf::Link("extra"));
    show(link);
    stack().undo();
    EXPECT_EQ(page.element(), nullptr);
    stack().redo();
    show(link);
    document.reset();
    EXPECT_EQ(page.element(), nullptr);
    EXPECT_EQ(page.document(), nullptr);
}

} // namespace
} // namespace editor::testing
