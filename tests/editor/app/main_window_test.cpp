/*
 * Exercises MainWindow as a whole: its first layout, its menus and ribbon, how it spreads a
 * document to its panels, and what it keeps between runs. The fixture builds windows, and a test
 * then hands one a document through setDocument() or triggers its actions and reads the result
 * back from the panels and toolbars. Stored settings are read while a window is built and written
 * when it closes, so a test has to fill the store before makeWindow() and read it after
 * closeWindow(). Preferences, the icon theme, the length unit, the current document and the
 * element menu belong to the process, so what a test changes there must be put back.
 */
#include "app/main_window.h"

#include "editor/document/document_fixture.h"
#include "editor/support/isolated_settings.h"
#include "support/icon_images.h"

#include "actions/current_document.h"
#include "app/build_info.h"
#include "app/licenses_dialog.h"
#include "cell/project_serialiser.h"
#include "constants/editor_settings_keys.h"
#include "constants/shortcuts.h"
#include "document/resolver_list.h"
#include "icons/icons.h"
#include "library/preset_library_view.h"
#include "library/preset_library_widget.h"
#include "panels/collision_widget.h"
#include "panels/pending_panels.h"
#include "panels/problem_toolbar.h"
#include "panels/urdf_context_menu.h"
#include "panels/urdf_toolbar.h"
#include "panels/urdf_widget.h"
#include "preferences/preferences.h"
#include "preferences/preferences_page.h"
#include "units/units.h"
#include "view/helpers_toolbar.h"
#include "view/selection_toolbar.h"
#include "view/simulation_widget.h"
#include "view/view_toolbar.h"
#include "viewtools/manipulator_toolbar.h"
#include "widgets/ignore_mouse_widget.h"
#include "widgets/ribbon_widget.h"

#include <QDockWidget>
#include <QDoubleSpinBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QShortcut>
#include <QScreen>
#include <QSettings>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUndoGroup>

#include <gtest/gtest.h>

namespace editor::testing {
namespace {

// A serialiser that only answers what the window asks of it.
class MainWindowTestSerialiser : public urdf::ProjectSerialiser
{
public:
    // The flag is the one answer that varies between tests. It decides whether the window offers
    // actionModel for a document that carries this serialiser.
    explicit MainWindowTestSerialiser(bool modelConfiguration) : modelConfiguration_(modelConfiguration) {}
    std::unique_ptr<urdf::Model> loadModel() override { return nullptr; }
    std::unique_ptr<urdf::World> loadWorld() override { return nullptr; }
    std::string name() const override { return "stand-in"; }
    const char* typeName() const override { return "Stand-in"; }
    bool supportsModelConfiguration() const override { return modelConfiguration_; }
    void save(urdf::Project&) override {}

private:
    bool modelConfiguration_;
};

// Builds a document whose world holds a single link named "base", so that a test has something to
// select and delete. Without an argument the document keeps the state of a cell that was never
// saved.
std::unique_ptr<Document> mainWindowTestDocument(std::shared_ptr<urdf::ProjectSerialiser> serialiser = {})
{
    auto project = emptyProject("cell");
    add<urdf::Link>(project->world(), "base");
    auto document = std::make_unique<Document>(std::move(project));
    // A null pointer is not passed on: setSerialiser() is called for a real serialiser only, which
    // keeps "none set" apart from "set to null".
    if (serialiser)
        document->setSerialiser(std::move(serialiser));
    return document;
}

// Turns a menu into a list that can be joined and compared as one string. Texts keep their
// mnemonic ampersands and a separator becomes "-", so New, a separator and Save read
// "&New|-|&Save" once joined with a bar. The menu must not be null, as it is dereferenced at once.
QStringList mainWindowMenuEntries(const QMenu* menu)
{
    QStringList entries;
    for (const QAction* action : menu->actions())
        entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return entries;
}

// Owns every window made through makeWindow() and resets shared state after each test. Members are
// destroyed after the destructor's body has run, so the settings object is still in place while
// the windows are deleted.
class MainWindowTest : public ::testing::Test
{
protected:
    MainWindowTest()
    {
        // The application object has to exist before icon themes and widgets are used, so this
        // call stays first. The light theme is then the known start for each test, whatever theme
        // an earlier one left behind.
        rw::test::qtApplication();
        tamsor::registerIconThemes();
        QIcon::setThemeName(tamsor::lightIconTheme);
    }

    ~MainWindowTest() override
    {
        // A window that a test has closed or deleted itself left a null QPointer in the list, and
        // deleting null does nothing. The remaining ones go first, before the process-wide state
        // below is reset, so that no window is there to react to it.
        for (const QPointer<MainWindow>& window : windows)
            delete window.data();
        setCurrentDocument(nullptr);
        // An opener set by a test may hold references to that test's local variables, so it must
        // not outlive the test.
        setPreferencesPageOpener({});
        // The element menu is the program's one: the next tests find its default keys.
        UrdfContextMenu::instance()->updateKeybinds(resolveKeybinds(QVariant()));
    }

    // The returned pointer is only borrowed: the fixture deletes the window unless the test does
    // so earlier. Stored settings must be in place before this call, because the constructor
    // already applies them.
    MainWindow* makeWindow()
    {
        auto* window = new MainWindow;
        windows.append(window);
        return window;
    }

    // As the user closes it: the layout is stored and the window goes.
    void closeWindow(MainWindow* window)
    {
        // The deletion on close is a deferred one, which waits in the event queue. No event loop
        // runs here, so the queue is flushed by hand for that event type. The guard then shows
        // that the object is really gone, and callers must not touch the window afterwards.
        QPointer<MainWindow> guard(window);
        EXPECT_TRUE(window->close());
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(guard.isNull()) << "the window deletes itself on close";
    }

    // Looks a dock up by its object name, the same name Qt uses to match docks in a stored layout.
    // A missing dock is reported by name and null is returned, since the fatal ASSERT macros
    // cannot be used in a function that returns a value.
    static QDockWidget* dock(MainWindow* window, const char* name)
    {
        auto* found = window->findChild<QDockWidget*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Works as dock() does, for actions. Most tests go through this lookup, so renaming an action
    // in the form shows up as a failure that carries the old name.
    static QAction* action(MainWindow* window, const char* name)
    {
        auto* found = window->findChild<QAction*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Declared ahead of the windows and constructed before the constructor's body runs, so it is
    // in place by the time a test creates its first window.
    IsolatedSettings settings;
    // Guarded pointers, because a window may disappear before the fixture does, either through
    // closeWindow() or through a delete in the test.
    QList<QPointer<MainWindow>> windows;
};

// With nothing stored, the window must fall back to its built-in size and layout. The tests that
// store or reset a layout rely on the same dock areas as their starting point.
TEST_F(MainWindowTest, firstStartCoversMostOfTheScreenCentredWithTheDefaultLayout)
{
    MainWindow* window = makeWindow();
    const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
    // Each side is rounded on its own: a screen of 1920 by 1080 gives 1536 by 864. The size comes
    // from the primary screen, while the centring uses the virtual geometry, which spans all
    // screens of the desktop.
    const QSize expected(qRound(QGuiApplication::primaryScreen()->size().width() * 0.8),
                         qRound(QGuiApplication::primaryScreen()->size().height() * 0.8));
    EXPECT_EQ(window->geometry().size(), expected);
    EXPECT_EQ(window->geometry().center(),
              QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, expected, screen).center());
    // The geometry is checked before this and visibility after it, as isVisible() is false for
    // every child of a window that has not been shown.
    window->show();

    for (const char* name : {"URDFDock", "PropertyDock", "PresetLibraryWidgetDock"})
        EXPECT_EQ(window->dockWidgetArea(dock(window, name)), Qt::LeftDockWidgetArea) << name;
    for (const char* name : {"ManipulationDock", "CollisionDock", "RobotDock"})
        EXPECT_EQ(window->dockWidgetArea(dock(window, name)), Qt::RightDockWidgetArea) << name;
    // tabifiedDockWidgets() leaves out the dock it is asked about, so a tab group of two yields a
    // list of one. The URDF dock shares the left side but stands alone, hence the empty list for
    // it.
    EXPECT_EQ(window->tabifiedDockWidgets(dock(window, "PropertyDock")),
              QList<QDockWidget*>{dock(window, "PresetLibraryWidgetDock")});
    EXPECT_TRUE(window->tabifiedDockWidgets(dock(window, "URDFDock")).isEmpty());
    for (QDockWidget* each : window->findChildren<QDockWidget*>()) {
        EXPECT_FALSE(each->isFloating()) << each->objectName().toStdString();
        EXPECT_EQ(each->allowedAreas(), Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    }
    EXPECT_EQ(dock(window, "URDFDock")->titleBarWidget(), window->urdfToolbar());
    EXPECT_EQ(dock(window, "PresetLibraryWidgetDock")->widget(), window->presetLibraryWidget());
    EXPECT_EQ(dock(window, "CollisionDock")->widget(), window->collisionWidget());

    EXPECT_EQ(window->toolBarArea(window->problemToolbar()), Qt::BottomToolBarArea);
    EXPECT_EQ(window->problemToolbar()->objectName(), QStringLiteral("Problems"));
    EXPECT_TRUE(window->problemToolbar()->isVisible());
    EXPECT_EQ(window->toolBarArea(static_cast<QToolBar*>(window->fileToolbar())), Qt::LeftToolBarArea);
    EXPECT_TRUE(static_cast<QToolBar*>(window->fileToolbar())->isHidden());
    auto* ribbonBar = window->findChild<QToolBar*>(QStringLiteral("ribbon"));
    ASSERT_NE(ribbonBar, nullptr);
    EXPECT_EQ(window->toolBarArea(ribbonBar), Qt::TopToolBarArea);
    EXPECT_TRUE(ribbonBar->isVisible());
    EXPECT_FALSE(ribbonBar->isFloatable());

    // No stored view state: combined selection and the start flags, in the toolbars and the view.
    EXPECT_EQ(window->selectionToolbar()->mode(), SelectionToolbar::Combined);
    // 122 applied: visual bodies, grid and measurements on; the toolbar never reports the unused 32.
    EXPECT_EQ(window->viewToolbar()->flags(), ViewFlags(122 & ~32));
    // 122 is 64 + 32 + 16 + 8 + 2, so clearing 32 leaves 90. Toolbar and view use different flag
    // types, and the check here is that both hold the same number.
    EXPECT_EQ(window->simulationWidget()->viewFlags(), DisplayFlags(122 & ~32));
    EXPECT_FALSE(window->viewToolbar()->collisionAction->isChecked());
    EXPECT_FALSE(window->viewToolbar()->kinematicsAction->isChecked());
    EXPECT_EQ(window->simulationWidget()->selectionMode(), 0);
    // A toolbar built on the spot serves as the reference, so this keeps working when the
    // toolbar's defaults change.
    EXPECT_EQ(window->manipulatorToolbar()->saveSettings(), tamsor::ManipulatorToolbar().saveSettings());
    EXPECT_EQ(window->windowTitle(), QApplication::applicationDisplayName());
}

// Editing in the library depends on window activation, so canEdit() is asked twice: once before
// the window is shown, and again when it is known to be active.
TEST_F(MainWindowTest, thePresetLibraryDockShowsThePanelAndEditNeedsAnActiveMainWindow)
{
    MainWindow* window = makeWindow();
    PresetLibraryWidget* panel = window->presetLibraryWidget();
    EXPECT_FALSE(panel->view()->canEdit()) << "no main window holds the active window";
    window->show();
    // The library shares its tab group with the property dock. Raising it brings its tab to the
    // front, so that the visibility and height checks below look at a panel that is laid out.
    dock(window, "PresetLibraryWidgetDock")->raise();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QApplication::setActiveWindow(window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("filter"))->isVisible());
    EXPECT_TRUE(panel->findChild<QWidget*>(QStringLiteral("sort"))->isVisible());
    EXPECT_GT(panel->height(), 100);
    EXPECT_TRUE(panel->view()->canEdit());

    // The library's filter key follows the "Find" binding.
    Preferences& preferences = Preferences::instance();
    // An empty map means no overrides, and Find then has its default Ctrl+F. The same call at the
    // end of the test takes Ctrl+G out of the shared Preferences object again.
    preferences.setKeybinds({});
    EXPECT_EQ(panel->filterShortcut()->key(), QKeySequence(QStringLiteral("Ctrl+F")));
    preferences.setKeybinds({{ShortcutAction::Find, QStringLiteral("Ctrl+G")}});
    EXPECT_EQ(panel->filterShortcut()->key(), QKeySequence(QStringLiteral("Ctrl+G")));
    preferences.setKeybinds({});
}

// Menus, ribbon groups and keys are compared as joined strings, so a missing, added or reordered
// entry fails and the message shows the complete list.
TEST_F(MainWindowTest, menusRibbonAndKeysAreThoseOfTheForm)
{
    MainWindow* window = makeWindow();
    QStringList menus;
    // Each entry of the menu bar is expected to open a menu. A plain action placed there would
    // have no menu to take a name from.
    for (const QAction* entry : window->menuBar()->actions())
        menus << entry->menu()->objectName();
    EXPECT_EQ(menus.join(','), "menuFile,menuEdit,menuTools,menuView,menuHelp");

    const auto* file = window->findChild<QMenu*>(QStringLiteral("menuFile"));
    EXPECT_EQ(mainWindowMenuEntries(file).join('|'),
              "&New|&Open|Recent|Import|Open &Directory|-|&Save|Save As|Save a &Copy|Save as Directory|Export|Open in "
              "Tamsor|Close");
    EXPECT_EQ(mainWindowMenuEntries(window->findChild<QMenu*>(QStringLiteral("menuExport"))).join('|'),
              "Preset|ROS|Publish");
    const auto* edit = window->findChild<QMenu*>(QStringLiteral("menuEdit"));
    const QStringList editEntries = mainWindowMenuEntries(edit);
    EXPECT_EQ(editEntries.mid(0, 6).join('|'), "Preferences|Model|Validators|-|&Find Element|-");
    // Undo and redo are compared as objects and not by text, so their wording does not matter.
    // mid(6) runs to the end of the menu, which also proves that nothing follows them.
    EXPECT_EQ(edit->actions().mid(6), (QList<QAction*>{window->undoAction(), window->redoAction()}));
    const QStringList help = mainWindowMenuEntries(window->findChild<QMenu*>(QStringLiteral("menuHelp")));
    // Only the first two entries are fixed here; further ones in the Help menu do not disturb the
    // test.
    EXPECT_EQ(help.mid(0, 2).join('|'), "&About...|&View licenses...");
    EXPECT_EQ(mainWindowMenuEntries(window->findChild<QMenu*>(QStringLiteral("menuView"))).join('|'),
              "Reset Layout|Show All");

    QStringList groups;
    for (const tamsor::RibbonGroup* group : window->ribbon()->groups()) {
        QStringList buttons;
        // The casts are unchecked: a ribbon row may hold nothing but tool buttons, each with a
        // default action. Another kind of widget in a row would need this loop, and the similar
        // ones in the tests below, to change.
        for (QWidget* widget : group->rowWidgets()) {
            auto* button = static_cast<QToolButton*>(widget);
            buttons << button->defaultAction()->objectName();
            EXPECT_EQ(button->minimumSize(), QSize(48, 48));
            EXPECT_TRUE(button->autoRaise());
        }
        groups << group->title() + ':' + buttons.join(' ');
    }
    EXPECT_EQ(groups.join('|'),
              "Project:actionOpen actionNew actionSave|Import:actionImportStep|Configuration:actionModel "
              "actionValidators actionCreateRobot|Analysis:actionAnalyseCollision|Export:actionOpenInTamsor");

    // Standard keys differ between platforms, so they are given as Qt's symbolic names. Literal
    // text is used just for the keys that the program chooses itself.
    const std::vector<std::pair<const char*, QKeySequence>> keys{
        {"actionNew", QKeySequence(QKeySequence::New)},
        {"actionOpen", QKeySequence(QKeySequence::Open)},
        {"actionSave", QKeySequence(QKeySequence::Save)},
        {"actionClose", QKeySequence(QKeySequence::Close)},
        {"actionSaveCopy", QKeySequence(QStringLiteral("Ctrl+Alt+S"))},
        {"actionShowAll", QKeySequence(QStringLiteral("Alt+H"))},
    };
    for (const auto& [name, key] : keys)
        EXPECT_EQ(action(window, name)->shortcut(), key) << name;
    // Linux desktops name no standard key for Save As: the form's one stands in.
    const QList<QKeySequence> saveAs = QKeySequence::keyBindings(QKeySequence::SaveAs);
    // When the platform does name keys for Save As, the action carries the first of the list; an
    // empty list leads to Ctrl+Shift+S.
    EXPECT_EQ(action(window, "actionSaveAs")->shortcut(),
              saveAs.isEmpty() ? QKeySequence(QStringLiteral("Ctrl+Shift+S")) : saveAs.first());
    EXPECT_EQ(window->undoAction()->shortcut(), QKeySequence(QKeySequence::Undo));
    EXPECT_EQ(action(window, "actionSaveCopy")->toolTip(),
              QStringLiteral("Save a Copy of this cell without changing the active project"));
    for (const char* name : {"actionNew", "actionOpen", "actionSave", "actionPreferences", "actionModel",
                             "actionAnalyseCollision", "actionCreateRobot", "actionUpdatePreview"})
        EXPECT_FALSE(action(window, name)->icon().isNull()) << name;
}

// What the user sees side by side: the ribbon's buttons and each section of a menu between its
// separators; their icons must differ in shape, in both themes.
TEST_F(MainWindowTest, ribbonAndMenusShowIconsOfDistinctShapes)
{
    for (const QString& theme : {tamsor::lightIconTheme, tamsor::darkIconTheme}) {
        QIcon::setThemeName(theme);
        // A new window for each theme, made after the theme name is set, so that its icons are
        // looked up under that theme. The first window stays alive until the fixture removes it.
        MainWindow* window = makeWindow();
        QList<QAction*> ribbon;
        for (const tamsor::RibbonGroup* group : window->ribbon()->groups())
            for (QWidget* widget : group->rowWidgets())
                ribbon << static_cast<QToolButton*>(widget)->defaultAction();
        // An empty string is the good result. Comparing with "" instead of testing a flag puts the
        // helper's text into the failure message.
        EXPECT_EQ(rw::test::lookAlikeIcons(ribbon), "") << theme.toStdString();
        for (const QMenu* menu : window->menuBar()->findChildren<QMenu*>()) {
            // Icons are compared within one section only, so two entries on different sides of a
            // separator may look alike.
            for (const QList<QAction*>& section : rw::test::menuSections(menu->actions()))
                EXPECT_EQ(rw::test::lookAlikeIcons(section), "")
                    << theme.toStdString() << " " << menu->objectName().toStdString();
        }
    }
    QIcon::setThemeName(tamsor::lightIconTheme);
}

// Visibility has to travel from the action to whatever shows it: a menu or ribbon group without a
// visible action must go, and must return when one of its actions appears.
TEST_F(MainWindowTest, actionsOfLaterCommandsStayHiddenAndTheirEmptyMenusToo)
{
    MainWindow* window = makeWindow();
    window->show();
    // Publish needs a portal; the state-validator editor and the analysis need their dialogs registered:
    // none is there in these tests.
    for (const char* name : {"actionValidators", "actionExportPublish", "actionAnalyseCollision"})
        EXPECT_FALSE(action(window, name)->isVisible()) << name;
    for (const char* name : {"actionNew",          "actionOpen",         "actionOpenDirectory", "actionImportStep",
                             "actionPreferences",  "actionExportPreset", "actionShowAll",       "actionResetLayout",
                             "actionAbout",        "actionLicenses",     "actionFind",          "actionModel",
                             "actionSave",         "actionSaveAs",       "actionSaveCopy",      "actionSaveAsDirectory",
                             "actionOpenInTamsor", "actionClose",        "actionCreateRobot",   "actionImportRos",
                             "actionExportRos"})
        EXPECT_TRUE(action(window, name)->isVisible()) << name;

    EXPECT_TRUE(window->findChild<QMenu*>(QStringLiteral("menuImport"))->menuAction()->isVisible());
    EXPECT_TRUE(window->findChild<QMenu*>(QStringLiteral("menuTools"))->menuAction()->isVisible());
    EXPECT_TRUE(window->findChild<QMenu*>(QStringLiteral("menuExport"))->menuAction()->isVisible());
    QStringList shownGroups;
    for (const tamsor::RibbonGroup* group : window->ribbon()->groups())
        if (group->isVisible())
            shownGroups << group->title();
    // Of the five groups only Analysis is missing, because its single action is hidden.
    // Configuration stays although actionValidators is hidden, since actionModel and
    // actionCreateRobot still fill it.
    EXPECT_EQ(shownGroups.join(QLatin1Char(',')), QStringLiteral("Project,Import,Configuration,Export"));

    // Once a later command connects its action, menu and ribbon offer it.
    action(window, "actionAnalyseCollision")->setVisible(true);
    EXPECT_TRUE(window->findChild<QMenu*>(QStringLiteral("menuTools"))->menuAction()->isVisible());
    // Index 3 is Analysis, counted from Project at 0. The Tools menu was visible before the action
    // was shown, so the change itself is seen in this group.
    EXPECT_TRUE(window->ribbon()->groups().at(3)->isVisible());
}

// One window goes through all stages in turn: no document, three kinds of document, and no
// document again. This also catches state that a previous document leaves behind.
TEST_F(MainWindowTest, documentActionsFollowTheDocumentAndItsSerialiser)
{
    MainWindow* window = makeWindow();
    const std::vector<const char*> documentActions{
        "actionSave",         "actionSaveAs",        "actionSaveCopy",         "actionSaveAsDirectory",
        "actionOpenInTamsor", "actionModel",         "actionValidators",       "actionExportPreset",
        "actionExportRos",    "actionExportPublish", "actionAnalyseCollision", "actionCreateRobot",
        "actionShowAll"};
    const std::vector<const char*> alwaysEnabled{"actionNew",        "actionOpen",        "actionOpenDirectory",
                                                 "actionImportStep", "actionImportRos",   "actionPreferences",
                                                 "actionFind",       "actionResetLayout", "actionAbout",
                                                 "actionLicenses",   "actionClose"};
    // The rules as they hold once the later commands show their actions (a hidden action reads disabled).
    for (QAction* each : window->findChildren<QAction*>())
        each->setVisible(true);
    for (const char* name : documentActions)
        EXPECT_FALSE(action(window, name)->isEnabled()) << name << " without a document";

    struct Case
    {
        const char* label;
        std::shared_ptr<urdf::ProjectSerialiser> serialiser;
        bool model;
    };
    // The first two cases allow the model configuration for different reasons: one has no
    // serialiser at all, the other has one that supports it. Only a serialiser that answers false
    // turns the action off.
    const std::vector<Case> cases{
        {"new cell, never saved", nullptr, true},
        {"cell directory", std::make_shared<MainWindowTestSerialiser>(true), true},
        {"ROS package or preset", std::make_shared<MainWindowTestSerialiser>(false), false},
    };
    for (const Case& c : cases) {
        window->setDocument(mainWindowTestDocument(c.serialiser));
        for (const char* name : documentActions) {
            // actionModel is left out because its state depends on the case and is checked after
            // the loop. The name is wrapped in a std::string since comparing two char pointers
            // would compare addresses.
            if (std::string(name) != "actionModel") {
                EXPECT_TRUE(action(window, name)->isEnabled()) << name << ", " << c.label;
            }
        }
        EXPECT_EQ(action(window, "actionModel")->isEnabled(), c.model) << c.label;
        for (const char* name : alwaysEnabled)
            EXPECT_TRUE(action(window, name)->isEnabled()) << name << ", " << c.label;
    }

    // Passing null takes the document away, and the actions must then be disabled just as they
    // were before the first one arrived.
    window->setDocument(nullptr);
    for (const char* name : documentActions)
        EXPECT_FALSE(action(window, name)->isEnabled()) << name << " after the document went";
}

// Model greyed out for a cell from a ROS package or a preset says why, and what brings it back,
// where the user looks: the tool tip of the ribbon button and of the Edit entry, and the status bar,
// once as the cell arrives and again while the pointer is on the button. Before, it said nothing.
TEST_F(MainWindowTest, aGreyedOutModelSaysWhyAndWhatToDo)
{
    MainWindow* window = makeWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QAction* model = action(window, "actionModel");
    // The button has no name of its own to search for, so it is found through the action it shows.
    // Without a match the pointer stays null and the assertion below ends the test before it is
    // used.
    QToolButton* button = nullptr;
    for (const tamsor::RibbonGroup* group : window->ribbon()->groups())
        for (QWidget* widget : group->rowWidgets())
            if (static_cast<QToolButton*>(widget)->defaultAction() == model)
                button = static_cast<QToolButton*>(widget);
    ASSERT_NE(button, nullptr);

    window->setDocument(mainWindowTestDocument(std::make_shared<MainWindowTestSerialiser>(false)));
    ASSERT_FALSE(model->isEnabled());
    // The action's tool tip is the reference for the other places. Its content is checked once,
    // and status tip, button and status bar then only have to equal it.
    const QString hint = model->toolTip();
    EXPECT_TRUE(hint.contains(QStringLiteral("a Stand-in has no model.json"))) << hint.toStdString();
    EXPECT_TRUE(hint.contains(QStringLiteral("File > Save As"))) << hint.toStdString();
    EXPECT_EQ(model->statusTip(), hint);
    EXPECT_EQ(button->toolTip(), hint);
    EXPECT_EQ(window->statusBar()->currentMessage(), hint);
    // QMenu does not show the tool tips of its actions unless told to, so without this setting the
    // hint would never appear in the Edit menu.
    EXPECT_TRUE(window->findChild<QMenu*>(QStringLiteral("menuEdit"))->toolTipsVisible());

    // The pointer on the greyed-out button brings the reason back to the status bar.
    window->statusBar()->clearMessage();
    // The pointer first goes to a spot 5 pixels above and to the left of the button. The second
    // move then crosses its edge, which makes it an entry into the button and not a move within
    // it.
    QTest::mouseMove(window, window->mapFromGlobal(button->mapToGlobal(QPoint(-5, -5))));
    QTest::mouseMove(button, button->rect().center());
    QApplication::processEvents();
    EXPECT_EQ(window->statusBar()->currentMessage(), hint);

    // A cell that can be configured (after Save As, or another one) has nothing to explain.
    for (const bool saved : {true, false}) {
        // Each round starts again from a cell that cannot be configured, so the hint is known to
        // be in the status bar. Otherwise the empty message at the end would prove nothing.
        window->setDocument(mainWindowTestDocument(std::make_shared<MainWindowTestSerialiser>(false)));
        ASSERT_EQ(window->statusBar()->currentMessage(), hint);
        window->setDocument(mainWindowTestDocument(saved ? std::make_shared<MainWindowTestSerialiser>(true) : nullptr));
        EXPECT_TRUE(model->isEnabled());
        // A QAction without a tool tip of its own answers with its text, so equality here means
        // that no hint is left.
        EXPECT_EQ(model->toolTip(), model->text());
        EXPECT_TRUE(model->statusTip().isEmpty());
        EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << saved;
    }
}

// One call to setDocument() has to reach the panels and the undo group alike. A panel that is left
// out would go on working on the previous document.
TEST_F(MainWindowTest, everyPanelReceivesTheDocumentAndItsUndoStackBecomesActive)
{
    MainWindow* window = makeWindow();
    window->setDocument(mainWindowTestDocument());
    // The window has taken over the document, so the test keeps just a plain pointer for
    // comparing. It is not used again once setDocument(nullptr) has been called.
    Document* document = window->document();
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(window->simulationWidget()->document(), document);
    EXPECT_EQ(window->collisionWidget()->document(), document);
    EXPECT_EQ(window->problemToolbar()->document(), document);
    EXPECT_EQ(window->urdfToolbar()->document, document);
    EXPECT_EQ(window->undoGroup()->activeStack(), document->undoStack());
    EXPECT_EQ(document->resolvers().resolvers().size(), 1u);

    window->setDocument(nullptr);
    EXPECT_EQ(window->simulationWidget()->document(), nullptr);
    EXPECT_EQ(window->undoGroup()->activeStack(), nullptr);
}

// Stored values may be out of range or unreadable. Each case writes one combination into the
// store, builds a window from it and compares what toolbar and view ended up with.
TEST_F(MainWindowTest, storedViewStateIsCheckedBeforeUse)
{
    enum class Manipulator
    {
        Defaults,
        Stored,
        Empty
    };
    struct Case
    {
        const char* label;
        QVariant selection;
        QVariant manipulator;
        int mode;
        Manipulator expected;
    };
    const QJsonObject defaults = tamsor::ManipulatorToolbar().saveSettings();
    // Restoring an empty object need not give the same settings as a new toolbar, so its result is
    // recorded separately. It is what unreadable text must lead to, because Qt parses such text
    // into a null document whose object is empty.
    tamsor::ManipulatorToolbar fromEmpty;
    fromEmpty.restoreSettings(QJsonObject());
    const QJsonObject empty = fromEmpty.saveSettings();
    QJsonObject stored = defaults;
    // value() hands out a copy of the nested object. The edited copy must therefore be inserted
    // again below, or the changes would be lost.
    QJsonObject snap = stored.value(QLatin1String("snap")).toObject();
    snap.insert(QLatin1String("enabled"), true);
    snap.insert(QLatin1String("distance"), 25.0);
    stored.insert(QLatin1String("snap"), snap);
    // If the defaults already had these values, the case with stored settings could not tell a
    // restored toolbar from an untouched one.
    ASSERT_NE(stored, defaults);
    const QByteArray storedText = QJsonDocument(stored).toJson();

    // Modes up to 4 are accepted as stored, while 5 and -1 both end at 0. An invalid QVariant for
    // the manipulator stands for a key that was never written.
    const std::vector<Case> cases{
        {"bodies and stored settings", 3, storedText, 3, Manipulator::Stored},
        {"mesh vertices", 4, QVariant(), 4, Manipulator::Defaults},
        {"mode beyond the modes", 5, QVariant(), 0, Manipulator::Defaults},
        {"negative mode", -1, QVariant(), 0, Manipulator::Defaults},
        {"manipulator text not JSON", 1, QByteArray("{not json"), 1, Manipulator::Empty},
    };
    for (const Case& c : cases) {
        QSettings store;
        // Without clearing, the manipulator text of the first case would still be there for the
        // second, which expects the defaults.
        store.clear();
        store.setValue(settings::mainWindowSelection, c.selection);
        if (c.manipulator.isValid())
            store.setValue(settings::mainWindowManipulator, c.manipulator);
        store.sync();
        MainWindow* window = makeWindow();
        EXPECT_EQ(int(window->selectionToolbar()->mode()), c.mode) << c.label;
        EXPECT_EQ(window->simulationWidget()->selectionMode(), c.mode) << c.label;
        const QJsonObject expected = c.expected == Manipulator::Stored  ? stored
                                     : c.expected == Manipulator::Empty ? empty
                                                                        : defaults;
        EXPECT_EQ(window->manipulatorToolbar()->saveSettings(), expected) << c.label;
        // The view keeps its own copy of the snap settings, so it is compared with the toolbar:
        // restoring one must also reach the other.
        EXPECT_EQ(window->simulationWidget()->snapSettings().enabled,
                  window->manipulatorToolbar()->snapSettings().enabled)
            << c.label;
        // Removed here so that the next case starts without this window. Its entry in the
        // fixture's list turns null, and the later delete does nothing.
        delete window;
    }
}

// A full round trip: change a window, close it, look at the raw values in the store, then build a
// second window and find the changes again.
TEST_F(MainWindowTest, closingStoresLayoutAndViewStateForTheNextWindow)
{
    MainWindow* first = makeWindow();
    first->show();
    // The URDF dock moved to the right, bodies picked, collision bodies shown.
    first->addDockWidget(Qt::RightDockWidgetArea, dock(first, "URDFDock"));
    first->selectionToolbar()->setMode(SelectionToolbar::Bodies);
    first->viewToolbar()->collisionAction->toggle();
    // Flags and manipulator settings are taken now because the window no longer exists after
    // closeWindow().
    const ViewFlags flags = first->viewToolbar()->flags();
    ASSERT_NE(flags, ViewFlags(122));
    const QJsonObject manipulator = first->manipulatorToolbar()->saveSettings();
    closeWindow(first);

    QSettings store;
    EXPECT_FALSE(store.value(settings::mainWindowGeometry).toByteArray().isEmpty());
    EXPECT_FALSE(store.value(settings::mainWindowState).toByteArray().isEmpty());
    // The mode is stored as its number: 3 is what setMode(SelectionToolbar::Bodies) leaves behind,
    // matching the case with stored bodies in the test above.
    EXPECT_EQ(store.value(settings::mainWindowSelection).toInt(), 3);
    EXPECT_EQ(store.value(settings::mainWindowView).toUInt(), uint(flags));
    EXPECT_EQ(QJsonDocument::fromJson(store.value(settings::mainWindowManipulator).toByteArray()).object(),
              manipulator);

    MainWindow* second = makeWindow();
    second->show();
    EXPECT_EQ(second->dockWidgetArea(dock(second, "URDFDock")), Qt::RightDockWidgetArea);
    EXPECT_EQ(second->selectionToolbar()->mode(), SelectionToolbar::Bodies);
    EXPECT_EQ(second->viewToolbar()->flags(), flags);
    EXPECT_EQ(second->simulationWidget()->viewFlags(), DisplayFlags(flags));
    // The stored state leaves the toolbars over the view where they are.
    for (QToolBar* floating :
         {static_cast<QToolBar*>(second->selectionToolbar()), static_cast<QToolBar*>(second->viewToolbar()),
          static_cast<QToolBar*>(second->manipulatorToolbar()), static_cast<QToolBar*>(second->helpersToolbar())}) {
        // The cast gives null for any other parent, so this fails if restoring the layout moved a
        // toolbar out of the overlay.
        EXPECT_TRUE(qobject_cast<IgnoreMouseWidget*>(floating->parentWidget())) << floating->objectName().toStdString();
        EXPECT_TRUE(floating->isVisible()) << floating->objectName().toStdString();
    }
}

// The layout is disturbed in several ways at once: a floating dock, a closed one, two on the wrong
// side, a toolbar shown and another hidden. A single trigger of the action must undo them all.
TEST_F(MainWindowTest, resetLayoutBringsBackFloatingAndClosedDocks)
{
    MainWindow* window = makeWindow();
    window->show();
    dock(window, "URDFDock")->setFloating(true);
    dock(window, "RobotDock")->close();
    window->addDockWidget(Qt::LeftDockWidgetArea, dock(window, "ManipulationDock"));
    // Moving the property dock on its own also takes it out of the tab group with the library,
    // which is why the group is checked again after the reset.
    window->addDockWidget(Qt::RightDockWidgetArea, dock(window, "PropertyDock"));
    static_cast<QToolBar*>(window->fileToolbar())->show();
    window->problemToolbar()->hide();

    action(window, "actionResetLayout")->trigger();
    for (QDockWidget* each : window->findChildren<QDockWidget*>()) {
        EXPECT_FALSE(each->isFloating()) << each->objectName().toStdString();
        EXPECT_TRUE(each->isVisible()) << each->objectName().toStdString();
    }
    EXPECT_EQ(window->dockWidgetArea(dock(window, "URDFDock")), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(dock(window, "ManipulationDock")), Qt::RightDockWidgetArea);
    EXPECT_EQ(window->dockWidgetArea(dock(window, "PropertyDock")), Qt::LeftDockWidgetArea);
    EXPECT_EQ(window->tabifiedDockWidgets(dock(window, "PropertyDock")),
              QList<QDockWidget*>{dock(window, "PresetLibraryWidgetDock")});
    EXPECT_TRUE(static_cast<QToolBar*>(window->fileToolbar())->isHidden());
    EXPECT_TRUE(window->problemToolbar()->isVisible());
}

// The overlay covers the whole view, yet only its toolbars may take the mouse. The test asks Qt
// which widget lies under a point and does not send clicks.
TEST_F(MainWindowTest, theOverlayPassesClicksBesideTheToolbarsToTheView)
{
    MainWindow* window = makeWindow();
    // Room for the docks on both sides and the view between them.
    window->resize(1600, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QWidget* central = window->centralWidget();
    auto* overlay = central->findChild<IgnoreMouseWidget*>();
    ASSERT_NE(overlay, nullptr);
    EXPECT_STREQ(overlay->metaObject()->className(), "editor::IgnoreMouseWidget");
    // Both fill the central widget from its origin, so a toolbar's geometry, which is relative to
    // the overlay, can be used directly as a position in the central widget.
    EXPECT_EQ(overlay->geometry(), central->rect());
    EXPECT_EQ(window->simulationWidget()->geometry(), central->rect());

    // childAt() respects widget masks, so a point outside the overlay's mask falls through to what
    // lies below. The view may have child widgets of its own, and a hit on one of them counts as
    // well.
    const auto hitsView = [&](QPoint point) {
        QWidget* hit = central->childAt(point);
        return hit == window->simulationWidget() || window->simulationWidget()->isAncestorOf(hit);
    };
    const QRect selection = window->selectionToolbar()->geometry();
    const QRect manipulator = window->manipulatorToolbar()->geometry();
    EXPECT_LT(selection.left(), 20) << "the selection toolbar stands at the left";
    EXPECT_LT(manipulator.top(), 20) << "the transform toolbar stands at the top";
    // The centre of a toolbar can fall on a button or on the bare bar between two buttons; either
    // is accepted.
    EXPECT_TRUE(window->selectionToolbar()->isAncestorOf(central->childAt(selection.center()))
                || central->childAt(selection.center()) == window->selectionToolbar());
    EXPECT_TRUE(window->manipulatorToolbar()->isAncestorOf(central->childAt(manipulator.center()))
                || central->childAt(manipulator.center()) == window->manipulatorToolbar());
    EXPECT_TRUE(hitsView(central->rect().center()));
    // Both probes lie 5 pixels beside a toolbar, close enough to fail if the mask were the
    // bounding box of all toolbars or the entire overlay.
    EXPECT_TRUE(hitsView(QPoint(manipulator.left() - 5, manipulator.center().y())));
    EXPECT_TRUE(hitsView(QPoint(selection.right() + 5, selection.center().y())));

    // The mask follows a toolbar that grows later, and the window's resizes.
    window->resize(window->width() - 100, window->height() - 50);
    QApplication::processEvents();
    EXPECT_TRUE(overlay->mask().contains(window->manipulatorToolbar()->geometry().center()));
    EXPECT_TRUE(hitsView(central->rect().center()));
}

// Element shortcuts come from a menu that all windows share. They work away from the tree only
// because the window holds the same actions, which is checked before a key is sent.
TEST_F(MainWindowTest, elementKeysWorkWithTheFocusInThe3DView)
{
    MainWindow* window = makeWindow();
    window->setDocument(mainWindowTestDocument());
    Document* document = window->document();
    window->show();
    window->activateWindow();
    // Shortcuts fire only in the active window, so the key press has to wait for the activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    EXPECT_EQ(currentDocument(), document);

    for (QAction* element : UrdfContextMenu::instance()->elementActions())
        EXPECT_TRUE(window->actions().contains(element)) << element->text().toStdString();

    // The first child is the "base" link from mainWindowTestDocument(). Deleting it empties the
    // world, and the pointer is not used after the key press.
    tamsor::ProjectItem* base = document->project()->world()->children()[0];
    document->viewState().setSelection({base});
    window->simulationWidget()->setFocus();
    QApplication::processEvents();
    // The key goes to the widget that has the focus, as a real one would. If the platform reports
    // no focus widget, the view receives it directly.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window->simulationWidget(),
                    Qt::Key_Delete);
    EXPECT_TRUE(document->project()->world()->children().empty()) << "Delete removed the selected link";

    // A new binding reaches the window at once.
    auto keybinds = resolveKeybinds(QVariant());
    // Starts from the complete set of defaults and changes one entry, so the other keys stay
    // bound. The fixture's destructor gives the shared menu its default keys back.
    keybinds[ShortcutAction::Delete] = QStringLiteral("Ctrl+D");
    Preferences::instance().setKeybinds(keybinds);
    EXPECT_EQ(UrdfContextMenu::instance()->deleteAction->shortcut(), QKeySequence(QStringLiteral("Ctrl+D")));
}

// Changes to Preferences must reach an open window through its setters alone; the explicit update
// comes later, for a value written directly into the store.
TEST_F(MainWindowTest, viewportBackgroundFollowsThePreferences)
{
    MainWindow* window = makeWindow();
    Preferences& preferences = Preferences::instance();
    preferences.setBackgroundType(tamsor::BackgroundType::SolidColour);
    EXPECT_EQ(window->simulationWidget()->backgroundType(), tamsor::BackgroundType::SolidColour);
    preferences.setBackgroundColour(QColor(10, 20, 30));
    EXPECT_EQ(window->simulationWidget()->backgroundColour(), std::optional<QColor>(QColor(10, 20, 30)));

    // A type the view does not know leaves its type; the colour still applies.
    QSettings().setValue(settings::backgroundType, 7);
    preferences.setBackgroundColour(QColor(40, 50, 60));
    // Called by hand because the 7 bypassed the setter. The view must then keep SolidColour as its
    // type and still take the new colour.
    window->updateViewportFromPreferences();
    EXPECT_EQ(window->simulationWidget()->backgroundType(), tamsor::BackgroundType::SolidColour);
    EXPECT_EQ(window->simulationWidget()->backgroundColour(), std::optional<QColor>(QColor(40, 50, 60)));
}

TEST_F(MainWindowTest, snapStepsFollowAUnitChangeOfThePreferences)
{
    MainWindow* window = makeWindow();
    const QDoubleSpinBox* distance = window->manipulatorToolbar()->distanceInput();
    ASSERT_DOUBLE_EQ(distance->value(), 100.0);
    ASSERT_EQ(distance->suffix(), QStringLiteral("mm"));
    // The application copies the preferences' units into the process before the window hears of them.
    const tamsor::LengthUnit before = tamsor::lengthUnit();
    tamsor::setLengthUnit(tamsor::LengthUnit::Metre);
    emit Preferences::instance().unitsChanged();
    EXPECT_DOUBLE_EQ(distance->value(), 0.1);
    EXPECT_EQ(distance->suffix(), QStringLiteral("m"));
    EXPECT_DOUBLE_EQ(window->manipulatorToolbar()->snapSettings().distance, 100.0);
    // The unit belongs to the process, so it is put back for later tests, and the signal is sent
    // again to keep the window in step with it.
    tamsor::setLengthUnit(before);
    emit Preferences::instance().unitsChanged();
}

TEST_F(MainWindowTest, preferencesAboutAndLicencesOpenFromTheirActions)
{
    MainWindow* window = makeWindow();
    std::vector<PreferencesPage> opened;
    // The opener records the requested page instead of showing a dialog, so triggering the action
    // returns at once. It holds a reference to the local vector, and the fixture clears it
    // afterwards.
    setPreferencesPageOpener([&opened](PreferencesPage page) { opened.push_back(page); });
    action(window, "actionPreferences")->trigger();
    EXPECT_EQ(opened, std::vector<PreferencesPage>{PreferencesPage::General});

    QString aboutShown;
    // The message box blocks inside trigger() until it is closed. The timer therefore has to be
    // started first: it fires in the box's own event loop, copies title and text, and accepts the
    // box. Started after the trigger, it would never get its turn.
    QTimer::singleShot(0, window, [&aboutShown] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            aboutShown = box->windowTitle() + '\n' + box->text();
            box->accept();
        }
    });
    action(window, "actionAbout")->trigger();
    EXPECT_EQ(aboutShown, QStringLiteral("About\n") + MainWindow::aboutText());

    bool licencesShown = false;
    // The same arrangement for the licences dialog, which is closed with reject(). The flag
    // becomes true only if the dialog was found and has this window as its parent.
    QTimer::singleShot(0, window, [&licencesShown, window] {
        if (auto* dialog = qobject_cast<tamsor::LicensesDialog*>(QApplication::activeModalWidget())) {
            licencesShown = dialog->parentWidget() == window;
            dialog->reject();
        }
    });
    action(window, "actionLicenses")->trigger();
    EXPECT_TRUE(licencesShown);
}

// aboutText() is static, so no window is needed. The revision is inserted from sourceRevision()
// and its form is checked separately: ten lowercase hexadecimal digits, or the word "unknown".
TEST_F(MainWindowTest, aboutNamesTheProgramItsVersionAndItsRevision)
{
    const QString text = MainWindow::aboutText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<h2>Kestrune Rigwright</h2><p>"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<p>Version 0.4.7, revision %1</p>").arg(sourceRevision())));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9a-f]{10}|unknown)$")).match(sourceRevision()).hasMatch())
        << sourceRevision().toStdString();
}

} // namespace
} // namespace editor::testing
