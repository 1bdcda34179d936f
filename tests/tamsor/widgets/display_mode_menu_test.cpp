/*
 * Exercises the display mode menu, the scoped override that forces modes on several menus, and the
 * flag menu for points. Choosing an entry, calling the setter and stepping the toggle action
 * report through the same signal, so the tests compare the state with the signal count to see
 * which calls really changed something.
 */
#include "widgets/display_mode_menu.h"

#include <QAction>
#include <QSignalSpy>

#include "tamsor/widgets/widget_test_support.h"

#include <gtest/gtest.h>

namespace tamsor {
namespace {

// Compares the exact entry text and returns null without a match. Entries that are not visible are
// found too, because actions() lists them all the same.
QAction* entry(QMenu& menu, const QString& text)
{
    for (QAction* action : menu.actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

TEST(DisplayModeMenu, startsSolidAndIgnoresUnknownModes)
{
    test::qtApplicationInCLocale();
    DisplayModeMenu menu(QStringLiteral("Bodies"));
    QSignalSpy changed(&menu, &DisplayModeMenu::displayModeChanged);
    EXPECT_EQ(menu.displayMode(), Solid);
    EXPECT_FALSE(entry(menu, QStringLiteral("Wireframe"))->isVisible());

    entry(menu, QStringLiteral("Hidden"))->trigger();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(menu.displayMode(), Hidden);

    // 7 matches no mode, so Hidden stays and nothing is emitted.
    menu.setDisplayMode(7);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(menu.displayMode(), Hidden);

    // Visibility limits the menu and the toggle but not the setter: Wireframe takes effect while
    // its entry is hidden.
    menu.setDisplayMode(Wireframe);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(menu.displayMode(), Wireframe);
}

TEST(DisplayModeMenu, toggleStepsThroughTheShownModes)
{
    test::qtApplicationInCLocale();
    DisplayModeMenu menu(QStringLiteral("Bodies"));
    QSignalSpy changed(&menu, &DisplayModeMenu::displayModeChanged);
    std::vector<int> cycle;
    // Wireframe is not shown, so the cycle has three modes and the fourth step lands on
    // Transparent again.
    for (int i = 0; i < 4; ++i) {
        menu.toggleAction()->trigger();
        cycle.push_back(menu.displayMode());
    }
    EXPECT_EQ(cycle, (std::vector<int>{Transparent, Hidden, Solid, Transparent}));
    EXPECT_EQ(changed.count(), 4);

    // Wireframe checked but hidden counts as position 0: the next shown mode is the second.
    menu.setDisplayMode(Wireframe);
    menu.toggleAction()->trigger();
    EXPECT_EQ(menu.displayMode(), Transparent);

    // The cycle now has four modes and goes on from Transparent, where the step above left it, so
    // Wireframe comes next.
    menu.setModeVisible(Wireframe, true);
    cycle.clear();
    for (int i = 0; i < 4; ++i) {
        menu.toggleAction()->trigger();
        cycle.push_back(menu.displayMode());
    }
    EXPECT_EQ(cycle, (std::vector<int>{Wireframe, Hidden, Solid, Transparent}));
}

TEST(DisplayModeOverride, forcesModesAndRestoresExactlyThePreviousOnes)
{
    test::qtApplicationInCLocale();
    DisplayModeMenu bodies(QStringLiteral("Bodies"));
    DisplayModeMenu collision(QStringLiteral("Collision"));
    collision.setDisplayMode(Transparent);
    // The spies start after collision is set to Transparent, so that change is not counted.
    QSignalSpy bodiesChanged(&bodies, &DisplayModeMenu::displayModeChanged);
    QSignalSpy collisionChanged(&collision, &DisplayModeMenu::displayModeChanged);
    {
        // Leaving the block restores the modes. Each forced mode differs from the previous one, so
        // each menu emits once on entry and once on exit, which makes the two signals expected
        // below.
        DisplayModeOverride override({{&bodies, Hidden}, {&collision, Wireframe}});
        EXPECT_EQ(bodies.displayMode(), Hidden);
        EXPECT_EQ(collision.displayMode(), Wireframe);
    }
    EXPECT_EQ(bodies.displayMode(), Solid);
    EXPECT_EQ(collision.displayMode(), Transparent);
    EXPECT_EQ(bodiesChanged.count(), 2);
    EXPECT_EQ(collisionChanged.count(), 2);
}

TEST(PointDisplayFlagMenu, flagsFollowTheChecksAndTheHighlightEntryFollowsMesh)
{
    test::qtApplicationInCLocale();
    PointDisplayFlagMenu menu(QStringLiteral("Points"));
    QSignalSpy changed(&menu, &PointDisplayFlagMenu::flagsChanged);
    // 785 is 1 + 16 + 256 + 512: ShowPoints, ColourByCapture and two more flags that start set.
    // The setFlags calls below do not pass 256 or 512, yet both remain in the results.
    EXPECT_EQ(menu.flags(), 785);
    QAction* highlight = menu.action(HighlightUnseenFaces);
    ASSERT_NE(highlight, nullptr);
    EXPECT_EQ(menu.action(12345), nullptr);

    menu.setFlags(ShowMesh | ColourRandomlyPerCapture | HighlightUnseenFaces);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(menu.flags(), 2 + 32 + 1024 + 256 + 512);
    EXPECT_TRUE(highlight->isEnabled());

    // Choosing Points disables the entry but keeps it checked, so the flag stays.
    menu.action(ShowPoints)->trigger();
    EXPECT_FALSE(highlight->isEnabled());
    EXPECT_TRUE(highlight->isChecked());
    EXPECT_EQ(menu.flags() & HighlightUnseenFaces, HighlightUnseenFaces);

    // Leaving HighlightUnseenFaces out of the argument clears it, whereas disabling its entry
    // above did not.
    menu.setFlags(ShowPoints | ColourByCapture);
    EXPECT_FALSE(highlight->isEnabled());
    EXPECT_EQ(menu.flags(), 785);

    // A value matching no entry leaves that choice empty.
    menu.setFlags(4 | ColourByCapture);
    EXPECT_EQ(menu.flags(), 16 + 256 + 512);
}

} // namespace
} // namespace tamsor
