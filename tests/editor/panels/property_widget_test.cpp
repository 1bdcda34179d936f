/*
 * Tests which element a PropertyWidget shows for a given selection and how its header presents it.
 * Selections go through the view state of the fixture's document, and the panel follows with its
 * title, one type button per selected kind, and a page or summary for the shown element. A pin
 * cuts the shown element loose from the selection until it is released or the element is removed.
 * Page factories are registered globally, so the fixture takes the group's factory out again after
 * each test.
 */
#include "editor/panels/panel_fixture.h"

#include "cell/group.h"

#include <QApplication>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>

namespace editor::testing {
namespace {

// A page that records what it was given.
class RecordingPage : public ElementPage
{
public:
    using ElementPage::ElementPage;
    void setDocument(Document* document) override { this->document = document; }
    void setElement(urdf::Element* element) override { this->element = element; }

    // Public, so a test can compare what the page stack passed on. Both stay null until the stack
    // calls the setters.
    Document* document = nullptr;
    urdf::Element* element = nullptr;
};

class PropertyWidgetTest : public PanelTest
{
protected:
    PropertyWidgetTest() { panel.setDocument(document.get()); }
    // The factory registered by a test captures a local variable of that test by reference, so it
    // must not stay registered once the test is over.
    ~PropertyWidgetTest() override { registerPropertyPage(PropertyPageKind::Group, {}); }

    QStringList buttonTexts() const
    {
        QStringList texts;
        for (const QToolButton* button : panel.visibleTypeButtons())
            texts << button->text();
        return texts;
    }

    PropertyWidget panel;
};

TEST_F(PropertyWidgetTest, typeButtonsComeInTypeOrderAndPickTheirElement)
{
    // The selection starts with a link, so the link is shown, yet the buttons read "Joint,Link":
    // their order comes from the type and not from the selection.
    select({upper, lower, j1});
    EXPECT_EQ(buttonTexts().join(','), "Joint,Link");
    EXPECT_EQ(panel.shownElement(), upper);
    EXPECT_EQ(panel.title(), "<b>upper</b>: Link");
    EXPECT_TRUE(panel.typeButton(urdf::ElementType::Link)->isChecked());

    // The click makes j1 the current element and moves it to the front of the selection without
    // dropping the links, which is why Link can be clicked again below.
    panel.typeButton(urdf::ElementType::Joint)->click();
    EXPECT_EQ(view().currentElement(), j1);
    EXPECT_EQ(view().currentType, 1);
    EXPECT_EQ(panel.shownElement(), j1);
    // Back to links: the first link of the selection (now j1, lower, upper) stands for them.
    panel.typeButton(urdf::ElementType::Link)->click();
    EXPECT_EQ(panel.shownElement(), lower);
}

TEST_F(PropertyWidgetTest, aPinKeepsTheShownElementUntilReleased)
{
    select({upper});
    panel.pinButton()->setChecked(true);
    // The pinned link is no longer selected, but its type keeps a button beside the one for the
    // selected body, hence "Link,Body".
    select({lowerCollision});
    EXPECT_EQ(panel.shownElement(), upper);
    EXPECT_EQ(buttonTexts().join(','), "Link,Body");
    // While pinned, a type button still changes the current element of the view. The panel catches
    // up when the pin is released.
    panel.typeButton(urdf::ElementType::Body)->click();
    EXPECT_EQ(view().currentElement(), lowerCollision);
    EXPECT_EQ(panel.shownElement(), upper);
    panel.pinButton()->setChecked(false);
    EXPECT_EQ(panel.shownElement(), lowerCollision);
}

TEST_F(PropertyWidgetTest, removingTheShownElementOrAnAncestorEmptiesThePanel)
{
    select({lowerCollision});
    panel.pinButton()->setChecked(true);
    // Removes the parent link and not the shown body itself, so the panel has to notice that an
    // ancestor went. The pin is dropped too, as it would otherwise hold an element that has left
    // the tree.
    document->removeElement(lower);
    EXPECT_EQ(panel.shownElement(), nullptr);
    EXPECT_EQ(panel.title(), "Select an Item");
    EXPECT_FALSE(panel.pinButton()->isChecked());
    EXPECT_FALSE(panel.pinButton()->isEnabled());
}

TEST_F(PropertyWidgetTest, aRenameShowsAtTheNextChange)
{
    select({j2});
    document->renameElement(j2, "elbow");
    EXPECT_EQ(panel.title(), "<b>elbow</b>: Joint");
}

TEST_F(PropertyWidgetTest, kindsWithoutAPageShowASummaryAndThePresetGroupUsesTheGroupPage)
{
    select({j2});
    EXPECT_EQ(panel.stack().summaryText(), "Joint: j2");
    // The panel is not shown in this test, so isVisible() would be false in any case;
    // isVisibleTo() asks whether it would appear along with the panel.
    EXPECT_TRUE(panel.stack().widget()->isVisibleTo(&panel));

    RecordingPage* page = nullptr;
    // The factory stores the new page in the local pointer as well as returning it. The page gets
    // the given widget as its parent, which owns it.
    registerPropertyPage(PropertyPageKind::Group, [&](QWidget* parent) { return page = new RecordingPage(parent); });
    auto* preset = append(world, new urdf::PresetGroup("preset"));
    select({preset});
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->element, preset);
    EXPECT_EQ(page->document, document.get());
    EXPECT_EQ(panel.stack().currentPage(), page);
}

TEST_F(PropertyWidgetTest, anEmptySelectionAndTheWorldShowNothing)
{
    select({upper});
    select({});
    EXPECT_EQ(panel.title(), "Select an Item");
    EXPECT_TRUE(panel.visibleTypeButtons().isEmpty());
    EXPECT_FALSE(panel.pinButton()->isEnabled());
    // Passes the world directly to the panel, without a selection, and gets the same empty state
    // as for no selection.
    panel.setElement(world);
    EXPECT_EQ(panel.title(), "Select an Item");
    EXPECT_EQ(panel.stack().currentPage(), nullptr);
}

// Selecting a body in the view selects its link, joint and group too: the header then holds four
// type buttons and a title, and must not make the dock, and with it the 3D view, change width.
TEST_F(PropertyWidgetTest, theHeaderNeverWidensThePanelAndNamesItsButtonsWhenThereIsRoom)
{
    urdf::Group* arm = append(world, new urdf::Group("a_group_with_a_long_name_for_its_title"));
    panel.show();
    // Measured with nothing selected, when the header has no type buttons. Four buttons and a long
    // title must not raise this minimum.
    const int before = panel.minimumSizeHint().width();
    select({baseVisual, base, j1, arm});
    ASSERT_EQ(panel.visibleTypeButtons().size(), 4);
    EXPECT_LE(panel.minimumSizeHint().width(), before);

    // At 220 there is room for the icons alone, at 700 the names fit beside them. The tool tip
    // carries the name in both cases, so no button goes unnamed.
    const std::pair<int, Qt::ToolButtonStyle> widths[] = {{220, Qt::ToolButtonIconOnly},
                                                          {700, Qt::ToolButtonTextBesideIcon}};
    for (const auto& [width, style] : widths) {
        panel.resize(width, 400);
        // Lets pending layout work finish, so styles and positions belong to the new width.
        QApplication::processEvents();
        EXPECT_EQ(panel.width(), width);
        for (const QToolButton* button : panel.visibleTypeButtons()) {
            EXPECT_EQ(button->toolButtonStyle(), style) << width;
            EXPECT_EQ(button->toolTip(), button->text());
            // Maps the right edge of the button into panel coordinates: at width 220 it may lie at
            // 220 at most, or the button would be cut off.
            EXPECT_LE(button->mapTo(&panel, QPoint(button->width(), 0)).x(), width);
        }
    }
}

} // namespace
} // namespace editor::testing
