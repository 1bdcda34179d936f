/*
 * Sends synthetic mouse and wheel events to the view and checks what comes out: selected and
 * detected objects, signals, and the navigation permissions. The controller buffers input until
 * the next draw, so a test calls settle() before it looks at the outcome; click() already does so.
 * Spies are created after the scene is set up, which keeps the signals of the set-up out of the
 * counts.
 */
#include "view_fixture.h"

#include <QWheelEvent>

#include <string>
#include <vector>

namespace tamsor::test {
namespace {

using ViewInputGl = ViewFixture;

// The conversions are static, so this test needs neither a view nor a display.
TEST(ViewInputKeys, qtButtonsAndModifiersBecomeVirtualKeys)
{
    EXPECT_EQ(OpenCascadeView::mouseButtonsToKeys(Qt::LeftButton), 0x2000u);
    EXPECT_EQ(OpenCascadeView::mouseButtonsToKeys(Qt::MiddleButton), 0x4000u);
    // Flags combine by OR: 0x2000 for left and 0x8000 for right give 0xA000. A button without a
    // counterpart, like the back button below, contributes 0.
    EXPECT_EQ(OpenCascadeView::mouseButtonsToKeys(Qt::RightButton | Qt::LeftButton), 0xA000u);
    EXPECT_EQ(OpenCascadeView::mouseButtonsToKeys(Qt::BackButton), 0u);
    EXPECT_EQ(OpenCascadeView::modifiersToKeyFlags(Qt::ShiftModifier), 0x100u);
    // Control and Alt are 0x200 and 0x400, together 0x600.
    EXPECT_EQ(OpenCascadeView::modifiersToKeyFlags(Qt::ControlModifier | Qt::AltModifier), 0x600u);
    EXPECT_EQ(OpenCascadeView::modifiersToKeyFlags(Qt::MetaModifier | Qt::KeypadModifier), 0u);
}

TEST_F(ViewInputGl, clickOnTheBoxPicksItAndOnTheBackgroundPicksNothing)
{
    const auto box = showRedCube();
    QSignalSpy selectionChanged(view.get(), &OpenCascadeView::selectionChanged);
    click(QPoint(kWidth / 2, kHeight / 2));
    ASSERT_EQ(view->selectedObjects().size(), 1);
    EXPECT_EQ(view->selectedObjects().front(), box);
    // Only a lower bound, so the test does not depend on how often one click reports a change.
    EXPECT_GE(selectionChanged.count(), 1);

    // The corner lies outside the fitted cube. Clicking there has to clear the selection made
    // above, not just leave it alone.
    click(QPoint(3, 3));
    EXPECT_TRUE(view->selectedObjects().isEmpty());
}

TEST_F(ViewInputGl, theBoxUnderTheCursorIsDetected)
{
    const auto box = showRedCube();
    // A move with no button held is plain hovering, which detects without selecting.
    sendMouse(QEvent::MouseMove, QPoint(kWidth / 2, kHeight / 2), Qt::NoButton, Qt::NoButton);
    settle();
    EXPECT_EQ(view->detectedObject(), box);
    sendMouse(QEvent::MouseMove, QPoint(2, 2), Qt::NoButton, Qt::NoButton);
    settle();
    EXPECT_TRUE(view->detectedObject().IsNull());
}

TEST_F(ViewInputGl, clickSignalsNeedPressAndReleaseAtTheSamePixel)
{
    // One list shared by all three handlers records the order of the signals, which separate spies
    // would not show.
    std::vector<std::string> events;
    QObject::connect(view.get(), &OpenCascadeView::mouseClicked, [&] { events.push_back("clicked"); });
    QObject::connect(view.get(), &OpenCascadeView::mouseRightClick, [&] { events.push_back("right"); });
    QPoint menuAt;
    QObject::connect(view.get(), &QWidget::customContextMenuRequested, [&](const QPoint& p) {
        events.push_back("menu");
        menuAt = p;
    });

    click(QPoint(40, 50), Qt::RightButton);
    EXPECT_EQ(events, (std::vector<std::string>{"clicked", "right", "menu"}));
    EXPECT_EQ(menuAt, QPoint(40, 50));

    events.clear();
    click(QPoint(40, 50), Qt::LeftButton);
    EXPECT_EQ(events, (std::vector<std::string>{"clicked"}));

    events.clear();
    sendMouse(QEvent::MouseButtonPress, QPoint(40, 50), Qt::LeftButton, Qt::LeftButton);
    // A single pixel, from 40 to 41, is enough for the press and release not to count as a click.
    sendMouse(QEvent::MouseMove, QPoint(41, 50), Qt::NoButton, Qt::LeftButton);
    sendMouse(QEvent::MouseButtonRelease, QPoint(41, 50), Qt::LeftButton, Qt::NoButton);
    settle();
    EXPECT_TRUE(events.empty());
}

TEST_F(ViewInputGl, endingAnOrbitEmitsViewpointChangedOnce)
{
    showRedCube();
    QSignalSpy viewpoint(view.get(), &OpenCascadeView::viewpointChanged);
    sendMouse(QEvent::MouseButtonPress, QPoint(20, 20), Qt::LeftButton, Qt::LeftButton);
    // Settling after each step has the moves handled one by one instead of merged. The last step
    // reaches (70, 45), where the button is then released.
    for (int step = 1; step <= 5; ++step) {
        sendMouse(QEvent::MouseMove, QPoint(20 + 10 * step, 20 + 5 * step), Qt::NoButton, Qt::LeftButton);
        settle();
    }
    // Nothing may be signalled while the orbit is still going on.
    EXPECT_EQ(viewpoint.count(), 0);
    sendMouse(QEvent::MouseButtonRelease, QPoint(70, 45), Qt::LeftButton, Qt::NoButton);
    settle();
    // The second round gives a repeated signal time to arrive, so that a count of one really means
    // once.
    settle();
    EXPECT_EQ(viewpoint.count(), 1);
}

TEST_F(ViewInputGl, shiftDuringAPanStartsNoRectangleSelection)
{
    const auto box = showRedCube();
    // The right button starts a pan, which has to stay in charge until that button is released.
    sendMouse(QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton, Qt::RightButton);
    sendMouse(QEvent::MouseMove, QPoint(20, 15), Qt::NoButton, Qt::RightButton);
    settle();
    // Shift together with the left button would be a rectangle selection over the box.
    sendMouse(QEvent::MouseMove, QPoint(kWidth - 10, kHeight - 10), Qt::NoButton, Qt::RightButton | Qt::LeftButton,
              Qt::ShiftModifier);
    settle();
    // The left button goes up first while the right one is still held: the button argument names
    // the one that changed, the buttons argument those still down.
    sendMouse(QEvent::MouseButtonRelease, QPoint(kWidth - 10, kHeight - 10), Qt::LeftButton, Qt::RightButton,
              Qt::ShiftModifier);
    sendMouse(QEvent::MouseButtonRelease, QPoint(kWidth - 10, kHeight - 10), Qt::RightButton, Qt::NoButton);
    settle();
    // The path from (10, 10) to (310, 230) encloses the box, so a rectangle selection would have
    // picked it.
    EXPECT_TRUE(view->selectedObjects().isEmpty());
}

TEST_F(ViewInputGl, everyWheelNotchEmitsViewpointChangedOnce)
{
    showRedCube();
    QSignalSpy viewpoint(view.get(), &OpenCascadeView::viewpointChanged);
    const double scaleBefore = view->view()->Scale();
    const QPointF centre(kWidth / 2, kHeight / 2);
    // An angle delta of 120 is one notch of a usual wheel, as Qt counts in eighths of a degree.
    // The pixel delta stays null.
    QWheelEvent notch(centre, view->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.get(), &notch);
    settle();
    EXPECT_EQ(viewpoint.count(), 1);
    EXPECT_GT(view->view()->Scale(), scaleBefore); // zoomed in
}

TEST_F(ViewInputGl, interactionModeAndPanLockSetTheNavigationPermissions)
{
    // Mode 5 sets bits 1 and 4, which allow rotation and zooming. Panning does not follow the
    // mode: it stays off until the pan lock is released.
    view->setInteractionMode(5);
    EXPECT_TRUE(view->ToAllowRotation());
    EXPECT_TRUE(view->ToAllowZooming());
    EXPECT_FALSE(view->ToAllowPanning());
    view->setPanLock(false);
    EXPECT_TRUE(view->ToAllowPanning());
    // Neither bit 1 nor bit 4 is set here, so rotation and zooming go off, while panning keeps
    // what the lock gave it.
    view->setInteractionMode(2 | 8); // unknown bits are ignored
    EXPECT_FALSE(view->ToAllowRotation());
    EXPECT_FALSE(view->ToAllowZooming());
    EXPECT_TRUE(view->ToAllowPanning());
}

TEST_F(ViewInputGl, setSelectedSelectsEachObjectOnceAndEmitsNothing)
{
    EXPECT_TRUE(view->selectedObjects().isEmpty());
    const opencascade::handle<AIS_InteractiveObject> a = addBox(gp_Pnt(0, 0, 0), 10, 10, 10, Quantity_NOC_RED);
    const opencascade::handle<AIS_InteractiveObject> b = addBox(gp_Pnt(50, 0, 0), 10, 10, 10, Quantity_NOC_BLUE);
    QSignalSpy selectionChanged(view.get(), &OpenCascadeView::selectionChanged);
    // The first handle is passed twice on purpose: a selection that toggled would drop it again at
    // the second occurrence. The result keeps the order of first occurrence.
    view->setSelected({a, b, a});
    const auto selected = view->selectedObjects();
    // Stops the test here on a wrong size, before the elements are indexed.
    ASSERT_EQ(selected.size(), 2);
    EXPECT_EQ(selected[0], a);
    EXPECT_EQ(selected[1], b);
    // An empty list clears the selection.
    view->setSelected({});
    EXPECT_TRUE(view->selectedObjects().isEmpty());
    // Lets a delayed signal arrive before the count is checked for zero.
    settle();
    EXPECT_EQ(selectionChanged.count(), 0);
}

} // namespace
} // namespace tamsor::test
