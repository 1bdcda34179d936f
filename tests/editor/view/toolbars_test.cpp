/*
 * Checks the editor's tool bars from outside: which actions they hold, the shortcuts and tool tips
 * those carry, and the signals sent when a choice changes. Each test builds its own bar and drives
 * it either through a setter or by triggering an action, then reads back the bar's state and,
 * where signals matter, a QSignalSpy's record of them. Setters and triggers are expected to report
 * through the same signal, so the spy's order of calls is part of what is tested. The last test
 * compares icons across several bars under both icon themes.
 */
#include "panels/urdf_context_menu.h"
#include "panels/urdf_toolbar.h"
#include "view/helpers_toolbar.h"
#include "view/selection_toolbar.h"
#include "view/view_toolbar.h"

#include "icons/icons.h"
#include "viewtools/manipulator_toolbar.h"

#include "support/icon_images.h"
#include "support/qt_application.h"

#include <QAction>
#include <QSignalSpy>
#include <QToolButton>

#include <gtest/gtest.h>

namespace editor {
namespace {

class ToolbarsTest : public ::testing::Test
{
protected:
    // Runs before each test body, because the bars are widgets and a widget needs the application
    // object to exist first.
    void SetUp() override { rw::test::qtApplication(); }
};

TEST_F(ToolbarsTest, selectionToolbarStartsCombinedWithTheDefaultKeys)
{
    SelectionToolbar toolbar;
    EXPECT_EQ(toolbar.mode(), SelectionToolbar::Combined);
    // Pairs each mode's action with its expected key, so that a failure in the loop below names
    // the key at fault.
    const std::pair<QAction*, const char*> keys[] = {{toolbar.combinedAction, "G"},
                                                     {toolbar.linksAction, "L"},
                                                     {toolbar.jointsAction, "J"},
                                                     {toolbar.bodiesAction, "B"},
                                                     {toolbar.meshVerticesAction, "V"}};
    for (const auto& [action, key] : keys) {
        EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(key))) << key;
        EXPECT_EQ(action->shortcutContext(), Qt::WindowShortcut);
        EXPECT_TRUE(action->isCheckable());
    }
    EXPECT_EQ(toolbar.windowTitle(), QStringLiteral("Selection"));
    EXPECT_EQ(toolbar.bodiesAction->text(), QStringLiteral("Select bodies"));
    EXPECT_EQ(toolbar.meshVerticesAction->toolTip(),
              QStringLiteral("<b>Selection Mode</b><br><em>Mesh vertices (<b>V</b>)</em><p>Select vertices, the "
                             "individual points on a body. These can be used to extract positions or to produce "
                             "collision bounds</p>"));
}

TEST_F(ToolbarsTest, selectionToolbarRebindsKeysLive)
{
    SelectionToolbar toolbar;
    // Starts from the full default table and alters three entries in different ways: a new key, an
    // empty key and a missing entry. The last two must both leave the action without a shortcut,
    // while the untouched combined entry keeps G.
    auto keybinds = defaultKeybinds();
    keybinds[ShortcutAction::SelectLinks] = QStringLiteral("Ctrl+K");
    keybinds[ShortcutAction::SelectBodies] = QString();
    keybinds.erase(ShortcutAction::SelectJoints);
    toolbar.setKeybinds(keybinds);
    EXPECT_EQ(toolbar.linksAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+K")));
    EXPECT_TRUE(toolbar.bodiesAction->shortcut().isEmpty());
    EXPECT_TRUE(toolbar.jointsAction->shortcut().isEmpty());
    EXPECT_EQ(toolbar.combinedAction->shortcut(), QKeySequence(QStringLiteral("G")));
}

TEST_F(ToolbarsTest, selectionToolbarReportsEveryModeChoice)
{
    SelectionToolbar toolbar;
    // The spy is attached before the first setMode, since that call's signal is counted too.
    QSignalSpy changed(&toolbar, &SelectionToolbar::modeChanged);
    toolbar.setMode(4);
    EXPECT_TRUE(toolbar.meshVerticesAction->isChecked());
    // Triggering the active mode again reports it again.
    toolbar.meshVerticesAction->trigger();
    toolbar.linksAction->trigger();
    // A hand-edited setting outside the modes gives Combined.
    toolbar.setMode(9);
    // The mode is already Combined after the 9, yet this call must report once more: the signal
    // tells of each choice made, not only of a change.
    toolbar.setMode(-1);
    // Asserted rather than expected, because the loop below indexes five recorded calls.
    ASSERT_EQ(changed.size(), 5);
    const int expected[] = {4, 4, 1, 0, 0};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(changed[i][0].value<SelectionToolbar::Mode>(), expected[i]) << i;
    EXPECT_EQ(toolbar.mode(), SelectionToolbar::Combined);
}

TEST_F(ToolbarsTest, viewToolbarReportsItsFlagsAndToolTips)
{
    ViewToolbar toolbar;
    // 90 is 64 + 16 + 8 + 2. The tool tips below agree with the toggles' states: one that is on
    // offers to hide, one that is off offers to show.
    EXPECT_EQ(toolbar.flags(), 90u);
    EXPECT_EQ(toolbar.windowTitle(), QStringLiteral("View"));
    const std::pair<QAction*, const char*> tips[] = {{toolbar.collisionAction, "Show collision bodies"},
                                                     {toolbar.visualAction, "Hide visual bodies"},
                                                     {toolbar.kinematicsAction, "Show kinematics view"},
                                                     {toolbar.gridAction, "Hide grid"},
                                                     {toolbar.measurementsAction, "Hide measurements"}};
    for (const auto& [action, tip] : tips)
        EXPECT_EQ(action->toolTip(), QString::fromLatin1(tip));

    QSignalSpy changed(&toolbar, &ViewToolbar::flagsChanged);
    toolbar.collisionAction->trigger();
    ASSERT_EQ(changed.size(), 1);
    // Triggering the collision action adds its bit, 1, so 90 becomes 91, and the signal carries
    // the whole new set of flags rather than the changed bit.
    EXPECT_EQ(changed[0][0].value<ViewFlags>(), 91u);
    EXPECT_EQ(toolbar.collisionAction->toolTip(), QStringLiteral("Hide collision bodies"));
}

TEST_F(ToolbarsTest, viewToolbarSetFlagsEmitsPerChangedToggleOrOnce)
{
    struct Case
    {
        ViewFlags set;
        std::vector<ViewFlags> emitted;
        ViewFlags after;
    };
    // Each case starts from 90. 122 adds only 32, which no toggle holds: the flags stay 90 and are
    // still reported once. 127 turns on 1 and then 4, giving 91 and 95, with 32 dropped again. 0
    // turns off 2, 16 and 64 in turn, giving 88, 72 and 8; the 8 stays, as no toggle clears it.
    const Case cases[] = {
        {122, {90}, 90},
        {127, {91, 95}, 95},
        {0, {88, 72, 8}, 8},
    };
    for (const Case& c : cases) {
        // A new bar for each case, so that one case's flags don't become the next one's starting
        // point.
        ViewToolbar toolbar;
        QSignalSpy changed(&toolbar, &ViewToolbar::flagsChanged);
        toolbar.setFlags(c.set);
        std::vector<ViewFlags> emitted;
        for (const QList<QVariant>& call : changed)
            emitted.push_back(call[0].value<ViewFlags>());
        EXPECT_EQ(emitted, c.emitted) << c.set;
        EXPECT_EQ(toolbar.flags(), c.after) << c.set;
    }
}

TEST_F(ToolbarsTest, fileToolbarShowsTheWindowsActionsWithOneSeparator)
{
    QWidget window;
    // The window owns the actions and the bar only shows them, so the same pointers must come back
    // from the bar.
    QList<QAction*> actions;
    for (const char* name : {"New", "Open", "Save", "Import STEP", "Model", "Validators", "Open in Tamsor"})
        actions.append(new QAction(QString::fromLatin1(name), &window));
    FileToolbar toolbar(&window, actions[0], actions[1], actions[2], actions[3], actions[4], actions[5], actions[6]);
    const QList<QAction*> shown = toolbar.actions();
    ASSERT_EQ(shown.size(), 8);
    EXPECT_TRUE(shown[4]->isSeparator());
    // The separator sits at index 4, so actions 0 to 3 keep their index and later ones move up by
    // one: action 4 is found at shown[5].
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(shown[i < 4 ? i : i + 1], actions[i]);
    EXPECT_EQ(toolbar.windowTitle(), QStringLiteral("Project"));
    // Disabled after the bar was built, to show that the button follows the action's state and
    // doesn't just copy it at the start.
    actions[2]->setEnabled(false);
    auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(actions[2]));
    ASSERT_NE(button, nullptr);
    EXPECT_FALSE(button->isEnabled());
}

// The tool bars over the 3D view show icons alone; each button of a row or column, and each entry
// of a menu section, must be told apart by its shape, in both themes.
TEST_F(ToolbarsTest, iconsShownSideBySideHaveDistinctShapes)
{
    tamsor::registerIconThemes();
    for (const QString& theme : {tamsor::lightIconTheme, tamsor::darkIconTheme}) {
        // Set before the bars are built, so that those of this pass are created under the theme
        // being checked.
        QIcon::setThemeName(theme);
        SelectionToolbar selection;
        ViewToolbar view;
        tamsor::ManipulatorToolbar manipulator;
        HelpersToolbar helpers;
        UrdfToolbar elements;
        // The overlay's side column holds the selection and view tool bars, its top row the
        // transform and helper tool bars.
        const QList<QAction*> column = selection.actions() + view.actions();
        const QList<QAction*> row = manipulator.actions() + helpers.actions();
        EXPECT_EQ(rw::test::lookAlikeIcons(column), "") << theme.toStdString();
        EXPECT_EQ(rw::test::lookAlikeIcons(row), "") << theme.toStdString();
        EXPECT_EQ(rw::test::lookAlikeIcons(elements.addMenu->actions()), "") << theme.toStdString();
        for (const QList<QAction*>& section : rw::test::menuSections(UrdfContextMenu::instance()->actions()))
            EXPECT_EQ(rw::test::lookAlikeIcons(section), "") << theme.toStdString();
    }
    // The theme name is global to the application and the loop ends on the dark one; without this,
    // later tests in the same process would run under it.
    QIcon::setThemeName(tamsor::lightIconTheme);
}

} // namespace
} // namespace editor
