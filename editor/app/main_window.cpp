/*
 * Builds the editor's main window and ties its panels, toolbars and actions to one open document.
 * The constructor goes in a fixed order: central view, ribbon and docks, then actions, then the
 * default layout, and over it the stored geometry, dock state and view settings. A document
 * reaches the panels, the undo group and the program-wide current document through showDocument,
 * which ends in updateActions to set what can be clicked. Preference changes arrive as signals,
 * and an accepted close drops the cell before it stores the layout and view state.
 */
#include "app/main_window.h"

#include "ui_main_window.h"

#include "actions/current_document.h"
#include "actions/element_actions.h"
#include "actions/preset_export.h"
#include "app/build_info.h"
#include "app/preference_values.h"
#include "app/step_import.h"
#include "app/licenses_dialog.h"
#include "app/model_dialog_action.h"
#include "cell/project_serialiser.h"
#include "constants/editor_settings_keys.h"
#include "document/document.h"
#include "document/urdf_resolver.h"
#include "icons/icons.h"
#include "library/preset_library_widget.h"
#include "panels/collision_widget.h"
#include "panels/pending_panels.h"
#include "panels/problem_toolbar.h"
#include "panels/property_widget.h"
#include "panels/urdf_context_menu.h"
#include "panels/urdf_toolbar.h"
#include "panels/urdf_widget.h"
#include "preferences/preferences.h"
#include "preferences/preferences_page.h"
#include "view/helpers_toolbar.h"
#include "view/robot_widget.h"
#include "view/selection_toolbar.h"
#include "view/simulation_widget.h"
#include "view/view_toolbar.h"
#include "viewtools/manipulation_widget.h"
#include "viewtools/manipulator_toolbar.h"
#include "widgets/filter_world_widget.h"
#include "widgets/hinted_scroll_area.h"
#include "widgets/ignore_mouse_widget.h"
#include "widgets/ribbon_widget.h"

#include <QCloseEvent>
#include <QResizeEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QStackedLayout>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>

namespace editor {

namespace {

// Long enough to read the reason Model is greyed out, twice.
constexpr int modelHintMilliseconds = 20000;

// The Manipulation panel in its dock: it scrolls rather than make the window taller when what it
// says about a selection takes more lines than the window has room for beside the docks below it.
// Its least height is the panel's without that word, so the word never grows the window; once it
// shows, the dock takes the room it needs from the docks beside it where they can give it. It
// never scrolls sideways.
class ManipulationScrollArea : public tamsor::HintedScrollArea
{
public:
    // The panel must not be null, since its size policy is read at once; setupDocks puts a plain
    // widget in the dock when there is no panel.
    ManipulationScrollArea(tamsor::ManipulationWidget* panel, QWidget* parent) : HintedScrollArea(parent), panel_(panel)
    {
        setObjectName(QStringLiteral("manipulationScroll"));
        setFrameShape(QFrame::NoFrame);
        // The panel is stretched to the width of the viewport, so its lines wrap there and its
        // height depends on that width.
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(panel->sizePolicy());
        // QScrollArea installs itself as event filter on the widget it is given, which is how
        // eventFilter below gets to see the panel's layout requests.
        setWidget(panel);
    }

    QSize minimumSizeHint() const override
    {
        const QLabel* notice = panel_->noticeLabel();
        int height = panel_->minimumSizeHint().height();
        // isHidden tells whether the label itself was hidden, so the answer holds before the
        // window is on screen too. For a panel minimum of 300 with a notice of 40 and a spacing of
        // 6, the least height stays 254.
        if (!notice->isHidden())
            height -= notice->minimumSizeHint().height() + panel_->layout()->spacing();
        // Room for the vertical scroll bar is kept even while it does not show. Without it the bar
        // would cover part of the panel's least width, and sideways scrolling is off.
        return {panel_->minimumSizeHint().width() + 2 * frameWidth() + verticalScrollBar()->sizeHint().width(),
                height + 2 * frameWidth()};
    }

    // All of the panel, its wrapped lines at the width it has (given that, no scroll bar shows).
    QSize sizeHint() const override
    {
        // Only the width of this hint is kept. QScrollArea caps its own hint, so its height could
        // fall short of the whole panel.
        QSize hint = HintedScrollArea::sizeHint();
        int height = panel_->minimumSizeHint().height();
        // Measured at the present width of the area, so the hint changes whenever the width does;
        // resizeEvent announces that.
        if (panel_->hasHeightForWidth())
            height = std::max(height, panel_->heightForWidth(width() - 2 * frameWidth()));
        hint.setHeight(height + 2 * frameWidth());
        return hint;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // A word that comes or goes changes what the panel asks for; once the panel has laid
        // itself out anew, the dock makes room for it.
        if (watched == panel_ && event->type() == QEvent::LayoutRequest) {
            // Tells the dock's layout that the hints are out of date. The zero timer then lets
            // pending layout work finish before the missing height is measured.
            updateGeometry();
            QTimer::singleShot(0, this, &ManipulationScrollArea::takeRoomFromNeighbours);
        }
        // The base class needs the event as well, to fit the panel and the scroll bars anew.
        return HintedScrollArea::eventFilter(watched, event);
    }

    // Narrower, the lines wrap into more of them: the dock makes room for those too.
    void resizeEvent(QResizeEvent* event) override
    {
        HintedScrollArea::resizeEvent(event);
        // Height changes are left alone: takeRoomFromNeighbours itself changes the height and
        // would otherwise set itself off again.
        if (event->size().width() != event->oldSize().width()) {
            updateGeometry();
            QTimer::singleShot(0, this, &ManipulationScrollArea::takeRoomFromNeighbours);
        }
    }

private:
    void takeRoomFromNeighbours()
    {
        // The dock became the parent when makeDock handed it this area. Anywhere else the cast
        // gives null and nothing is resized.
        auto* dock = qobject_cast<QDockWidget*>(parentWidget());
        auto* window = dock ? qobject_cast<QMainWindow*>(dock->parentWidget()) : nullptr;
        // With a hint of 320 and a height of 250, 70 are missing, and a dock of 280 asks for 350.
        // Nothing missing means no call, so a dock the user made taller is never shrunk here.
        const int missing = sizeHint().height() - height();
        if (window && !dock->isFloating() && isVisible() && missing > 0)
            window->resizeDocks({dock}, {dock->height() + missing}, Qt::Vertical);
    }

    // Owned by the scroll area as its widget, not through this pointer.
    tamsor::ManipulationWidget* panel_;
};

QDockWidget* makeDock(const QString& title, const QString& objectName, QWidget* content, QMainWindow* window)
{
    auto* dock = new QDockWidget(title, window);
    // saveState and restoreState match docks by this name, so changing one makes a stored layout
    // lose that dock's place.
    dock->setObjectName(objectName);
    dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    dock->setWidget(content);
    return dock;
}

// The platform's standard keys of an action; where the platform has none (no desktop on Linux
// names one for Save As), the action keeps the key of the form.
void setStandardShortcuts(QAction* action, QKeySequence::StandardKey key)
{
    // The platform can name several keys for one command; all are set, and menus show the first.
    const QList<QKeySequence> standard = QKeySequence::keyBindings(key);
    if (!standard.isEmpty())
        action->setShortcuts(standard);
}

} // namespace

// Members are built in the order the class declares them, not the order of this list, so
// simulationWidget_ must stay declared before manipulationWidget_, which asks it for its
// manipulator. The widgets are children of the window and are deleted with it.
MainWindow::MainWindow(QWidget* parent)
    : KestruneMainWindow(parent), ui(std::make_unique<Ui::MainWindow>()), windowSettings_(new QSettings(this)),
      undoGroup_(new QUndoGroup(this)), urdfWidget_(new UrdfWidget(this)),
      simulationWidget_(new SimulationWidget(this)), propertyWidget_(new PropertyWidget(this)),
      // The manipulation panel works through the 3D view's manipulator, which exists only with OpenGL.
      manipulationWidget_(simulationWidget_->manipulatorHelper()
                              ? new tamsor::ManipulationWidget(simulationWidget_->manipulatorHelper(), this)
                              : nullptr),
      presetLibraryWidget_(new PresetLibraryWidget(this)), robotWidget_(new RobotWidget(this)),
      collisionWidget_(new CollisionWidget(this)), manipulatorToolbar_(new tamsor::ManipulatorToolbar(this)),
      selectionToolbar_(new SelectionToolbar(this)), viewToolbar_(new ViewToolbar(this)),
      urdfToolbar_(new UrdfToolbar(this)), problemToolbar_(new ProblemToolbar(this)),
      helpersToolbar_(new HelpersToolbar(this)), urdfResolver_(new UrdfResolver(this))
{
    // Must come before everything below: the file toolbar, the ribbon and the menus all take their
    // actions from the form.
    ui->setupUi(this);
    setAttribute(Qt::WA_DeleteOnClose);
    fileToolbar_ = new FileToolbar(this, ui->actionNew, ui->actionOpen, ui->actionSave, ui->actionImportStep,
                                   ui->actionModel, ui->actionValidators, ui->actionOpenInTamsor);
    setWindowIcon(tamsor::icon(tamsor::Icon::Rigwright));

    setupCentralWidget();
    setupRibbon();
    addToolBarBreak(Qt::TopToolBarArea);
    setupDocks();
    applyInitialGeometry();
    updateWindowTitle();
    setupActions();
    setupPresetImport();
    updateActions();
    updateRecentProjects();
    // Gives every dock and toolbar a place first, so the window is complete when no stored state
    // exists or it cannot be read.
    setToDefaultLayout();

    // On a first run both values are empty; the two restore calls then return false and leave the
    // initial geometry and the default layout as they are.
    restoreGeometry(windowSettings_->value(settings::mainWindowGeometry).toByteArray());
    restoreState(windowSettings_->value(settings::mainWindowState).toByteArray(), 0);

    // Queued, so the background is updated from the event loop, after the code that emitted the
    // change has returned.
    connect(this, &KestruneMainWindow::themeChanged, simulationWidget_, &SimulationWidget::updateBackground,
            Qt::QueuedConnection);
    // Needs the connections from setupDocks: the selection mode and view flags are set on their
    // toolbars, and modeChanged and flagsChanged pass them to the 3D view.
    restoreViewState();
}

MainWindow::~MainWindow()
{
    // Autosave ends while document_ is still set.
    endAutosave();
    // The panels let go of the document before it goes.
    std::unique_ptr<Document> document = std::move(document_);
    // document_ is null after the move, so the panels are handed null, and the old pointer serves
    // only to recognise the current document. The local pointer deletes the document when the body
    // ends, before the child widgets are destroyed.
    showDocument(document.get());
}

// This and the accessors after it hand out objects of the form that belong to the window; callers
// must not delete them or keep them longer than it lives.
QAction* MainWindow::newAction() const
{
    return ui->actionNew;
}

QAction* MainWindow::openAction() const
{
    return ui->actionOpen;
}

QAction* MainWindow::saveAction() const
{
    return ui->actionSave;
}

QAction* MainWindow::importStepAction() const
{
    return ui->actionImportStep;
}

QAction* MainWindow::modelAction() const
{
    return ui->actionModel;
}

QAction* MainWindow::validatorsAction() const
{
    return ui->actionValidators;
}

QAction* MainWindow::openInTamsorAction() const
{
    return ui->actionOpenInTamsor;
}

QMenu* MainWindow::recentProjectsMenu() const
{
    return ui->menuRecentProjects;
}

// Lays the toolbars over the 3D view instead of beside it. A column at the left edge holds
// selection and view controls, and a row along the top holds the manipulator and helper toolbars.
void MainWindow::setupCentralWidget()
{
    auto* central = new QWidget(this);
    auto* overlay = new IgnoreMouseWidget(this);

    auto* side = new QVBoxLayout;
    auto* main = new QVBoxLayout;
    auto* top = new QHBoxLayout;
    auto* overlayLayout = new QHBoxLayout(overlay);
    overlayLayout->addLayout(side);
    overlayLayout->addLayout(main);
    main->addLayout(top);
    main->addStretch();

    // This stretch and the one after the helpers share the spare width, which centres the two
    // toolbars.
    top->addStretch();
    manipulatorToolbar_->setOrientation(Qt::Horizontal);
    top->addWidget(manipulatorToolbar_);
    top->addSpacing(50);
    top->addWidget(helpersToolbar_);
    top->addStretch();

    selectionToolbar_->setOrientation(Qt::Vertical);
    side->addWidget(selectionToolbar_);
    side->addStretch();
    viewToolbar_->setOrientation(Qt::Vertical);
    side->addWidget(viewToolbar_);
    side->addStretch();

    auto* stack = new QStackedLayout(central);
    // Shows both layers at once, each over the full area; the default mode would hide whichever is
    // not current.
    stack->setStackingMode(QStackedLayout::StackAll);
    stack->addWidget(overlay);
    stack->addWidget(simulationWidget_);
    stack->setCurrentWidget(overlay);
    // The view came in last and would lie on top; the overlay must.
    overlay->raise();

    setCentralWidget(central);
}

// The buttons use the same QAction objects as the menus. Icons set later in setupActions and
// states set in updateActions therefore show here without further code.
void MainWindow::setupRibbon()
{
    ribbon_ = new tamsor::RibbonWidget(this);
    tamsor::RibbonGroup* project = ribbon_->addGroup(tr("Project"));
    project->addAction(ui->actionOpen);
    project->addAction(ui->actionNew);
    project->addAction(ui->actionSave);
    ribbon_->addGroup(tr("Import"))->addAction(ui->actionImportStep);
    tamsor::RibbonGroup* configuration = ribbon_->addGroup(tr("Configuration"));
    configuration->addAction(ui->actionModel);
    configuration->addAction(ui->actionValidators);
    configuration->addAction(ui->actionCreateRobot);
    ribbon_->addGroup(tr("Analysis"))->addAction(ui->actionAnalyseCollision);
    ribbon_->addGroup(tr("Export"))->addAction(ui->actionOpenInTamsor);

    // Finds just the buttons that exist now, so groups and actions must be added above this loop
    // to get the common look.
    for (QToolButton* button : ribbon_->findChildren<QToolButton*>()) {
        button->setAutoRaise(true);
        button->setMinimumSize(48, 48);
    }
    ui->ribbon->addWidget(ribbon_);
}

// Creates the docks and wires the panels to each other and to the preferences. The docks get their
// places later, in setToDefaultLayout, which relies on all six existing.
void MainWindow::setupDocks()
{
    urdfDock = makeDock(tr("URDF"), QStringLiteral("URDFDock"), urdfWidget_, this);
    // The toolbar takes the place of the dock's title bar.
    urdfDock->setTitleBarWidget(urdfToolbar_);
    presetLibraryDock =
        makeDock(tr("Preset Library"), QStringLiteral("PresetLibraryWidgetDock"), presetLibraryWidget_, this);
    // The library's filter opens with the key of the "Find" command, whatever it is bound to.
    const auto findKey = [] {
        // Looked up anew at each call; without a binding for Find the key is an empty string.
        const std::map<ShortcutAction, QString> keybinds = Preferences::instance().keybinds();
        const auto found = keybinds.find(ShortcutAction::Find);
        return found != keybinds.end() ? found->second : QString();
    };
    // Set once by hand, since the signal below comes only with a change.
    presetLibraryWidget_->setFindKey(findKey());
    connect(&Preferences::instance(), &Preferences::keybindsChanged, presetLibraryWidget_,
            [this, findKey] { presetLibraryWidget_->setFindKey(findKey()); });
    propertyDock = makeDock(tr("Properties"), QStringLiteral("PropertyDock"), propertyWidget_, this);
    // An empty widget as title bar leaves the dock without a visible one.
    propertyDock->setTitleBarWidget(new QWidget(propertyDock));
    // Without OpenGL there is no panel and the dock gets an empty widget, so the layout code needs
    // no test for it. The cast gives both branches one type.
    manipulationDock =
        makeDock(tr("Manipulation"), QStringLiteral("ManipulationDock"),
                 manipulationWidget_ ? static_cast<QWidget*>(new ManipulationScrollArea(manipulationWidget_, this))
                                     : new QWidget(this),
                 this);
    robotDock = makeDock(tr("Jog"), QStringLiteral("RobotDock"), robotWidget_, this);
    collisionDock = makeDock(tr("Collision Checker"), QStringLiteral("CollisionDock"), collisionWidget_, this);

    // Fixed names: a stored layout finds its toolbars by them.
    fileToolbar_->setObjectName(QStringLiteral("CellFileControls"));
    manipulatorToolbar_->setObjectName(QStringLiteral("TransformControls"));
    selectionToolbar_->setObjectName(QStringLiteral("SelectionControls"));
    viewToolbar_->setObjectName(QStringLiteral("ViewControls"));
    urdfToolbar_->setObjectName(QStringLiteral("UrdfControls"));
    helpersToolbar_->setObjectName(QStringLiteral("TransformHelpers"));
    problemToolbar_->setObjectName(QStringLiteral("Problems"));

    connect(selectionToolbar_, &SelectionToolbar::modeChanged, simulationWidget_, &SimulationWidget::setSelectionMode);
    connect(viewToolbar_, &ViewToolbar::flagsChanged, simulationWidget_, &SimulationWidget::setViewFlags);
    connect(urdfToolbar_->filterWidget, &FilterWorldWidget::changed, urdfWidget_,
            [this] { urdfWidget_->setWorldFilter(urdfToolbar_->filterWidget->filter()); });
    if (manipulationWidget_)
        connect(helpersToolbar_, &HelpersToolbar::transformPicked, manipulationWidget_,
                &tamsor::ManipulationWidget::setGlobalTransform);

    Preferences& preferences = Preferences::instance();
    // A function instead of a value, so each call sees the preference as it is at that moment.
    problemToolbar_->setOptionsProvider([] {
        validation::ValidationOptions options;
        options.disableBetweenFixed = Preferences::instance().disableBetweenFixed();
        return options;
    });
    // Slots run in the order they were connected. followUnitPreferences has to be connected
    // earlier, or changeUnits would still read the old display units.
    if (manipulationWidget_)
        connect(&preferences, &Preferences::unitsChanged, manipulationWidget_,
                &tamsor::ManipulationWidget::changeUnits);
    // The snap steps show in the display units too.
    connect(&preferences, &Preferences::unitsChanged, manipulatorToolbar_, &tamsor::ManipulatorToolbar::changeUnits);
    connect(&preferences, &Preferences::backgroundChanged, this, &MainWindow::updateViewportFromPreferences);
    connect(&preferences, &Preferences::multisamplingChanged, this, &MainWindow::updateViewportFromPreferences);
    // One signal covers both the snap steps and the handles, so both are sent each time.
    // restoreViewState sends the same pair by hand at start.
    connect(manipulatorToolbar_, &tamsor::ManipulatorToolbar::settingsChanged, simulationWidget_, [this] {
        simulationWidget_->setSnapSettings(manipulatorToolbar_->snapSettings());
        simulationWidget_->setManipulatorParts(ManipulatorParts(manipulatorToolbar_->enabledHandles()));
    });
}

// Takes four fifths of the primary screen each way, so 1920 by 1080 gives 1536 by 864. It is only
// the starting point: a stored geometry replaces it later in the constructor, and without a screen
// Qt's own default stays.
void MainWindow::applyInitialGeometry()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QSize size(qRound(screen->size().width() * 0.8), qRound(screen->size().height() * 0.8));
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen->virtualGeometry()));
}

void MainWindow::setupActions()
{
    // Actions of the group follow its active stack, which showDocument sets, so they need no new
    // connection when the document changes.
    undoAction_ = undoGroup_->createUndoAction(this, QString());
    redoAction_ = undoGroup_->createRedoAction(this, QString());
    undoAction_->setIcon(tamsor::icon(tamsor::Icon::Undo));
    redoAction_->setIcon(tamsor::icon(tamsor::Icon::Redo));
    undoAction_->setShortcuts(QKeySequence::Undo);
    redoAction_->setShortcuts(QKeySequence::Redo);

    setStandardShortcuts(ui->actionNew, QKeySequence::New);
    setStandardShortcuts(ui->actionOpen, QKeySequence::Open);
    setStandardShortcuts(ui->actionSave, QKeySequence::Save);
    setStandardShortcuts(ui->actionSaveAs, QKeySequence::SaveAs);
    setStandardShortcuts(ui->actionClose, QKeySequence::Close);
    ui->actionSaveCopy->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+S")));

    ui->menuEdit->addAction(undoAction_);
    ui->menuEdit->addAction(redoAction_);
    // Model greyed out says there why (updateActions); entries without a tip of their own show none.
    ui->menuEdit->setToolTipsVisible(true);
    // May be null, and then the Help menu gets no such entry.
    if (QAction* check = checkForUpdatesAction())
        ui->menuHelp->addAction(check);

    using tamsor::Icon;
    ui->actionNew->setIcon(tamsor::icon(Icon::FolderNew));
    ui->actionOpen->setIcon(tamsor::icon(Icon::FolderOpen));
    ui->actionSave->setIcon(tamsor::icon(Icon::FloppyDisk));
    ui->actionImportStep->setIcon(tamsor::icon(Icon::ImportStep));
    ui->actionImportRos->setIcon(tamsor::icon(Icon::RosLogo));
    ui->actionExportRos->setIcon(tamsor::icon(Icon::RosLogo));
    ui->actionOpenInTamsor->setIcon(tamsor::icon(Icon::KestruneSymbolic));
    ui->actionPreferences->setIcon(tamsor::icon(Icon::Wrench));
    ui->actionModel->setIcon(tamsor::icon(Icon::Gear));
    ui->actionValidators->setIcon(tamsor::icon(Icon::StateValidator));
    ui->actionAnalyseCollision->setIcon(tamsor::icon(Icon::BoxAnalyse));
    ui->actionCreateRobot->setIcon(tamsor::icon(Icon::AddRobot));
    ui->actionUpdatePreview->setIcon(tamsor::icon(Icon::Camera));

    connect(ui->actionNew, &QAction::triggered, this, &MainWindow::newCell);
    connect(ui->actionOpen, &QAction::triggered, this, &MainWindow::openCellAction);
    connect(ui->actionOpenDirectory, &QAction::triggered, this, &MainWindow::openCellDirectoryAction);
    connect(ui->actionPreferences, &QAction::triggered, this, [] { openPreferencesPage(PreferencesPage::General); });
    connect(ui->actionExportPreset, &QAction::triggered, ui->actionExportPreset, [] {
        // Read at each click, so a changed preset folder counts at once. The context menu holds
        // copies instead and needs applyMenuPreferences.
        const Preferences& preferences = Preferences::instance();
        saveSelectionAsPreset(preferences.presetsPath(), saveOptions(preferences));
    });
    connect(ui->actionShowAll, &QAction::triggered, ui->actionShowAll, [] { showAll(); });
    connect(ui->actionResetLayout, &QAction::triggered, this, &MainWindow::setToDefaultLayout);
    connect(ui->actionAbout, &QAction::triggered, this, &MainWindow::showAbout);
    connect(ui->actionLicenses, &QAction::triggered, this, &MainWindow::showLicenses);
    connect(ui->actionImportStep, &QAction::triggered, this, [this] { importStepFiles(*this); });
    // Queued: the import dialog runs after the drop has been handled, not inside it.
    connect(
        simulationWidget_, &SimulationWidget::stepFilesDropped, this,
        [this](const QStringList& paths) { importStepFiles(*this, paths); }, Qt::QueuedConnection);
    // document_ is read when the action is triggered; a pointer captured here would outlive the
    // document it names.
    connect(ui->actionModel, &QAction::triggered, this, [this] { openModelDialog(this, document_.get()); });

    // The commands of these come later; until then they are not offered at all.
    for (QAction* pending :
         {ui->actionSave, ui->actionSaveAs, ui->actionSaveCopy, ui->actionSaveAsDirectory, ui->actionOpenInTamsor,
          ui->actionClose, ui->actionValidators, ui->actionImportRos, ui->actionExportRos, ui->actionExportPublish,
          ui->actionAnalyseCollision, ui->actionCreateRobot})
        pending->setVisible(false);
    // Comes after the hiding above, so menus left without a visible entry start hidden. An entry
    // shown later by the setup calls that follow brings its menu back through the changed signal.
    setupMenuVisibility();
    setupSaveActions();
    setupRosActions();

    Preferences& preferences = Preferences::instance();
    connect(&preferences, &Preferences::recentProjectsChanged, this, &MainWindow::updateRecentProjects);
    connect(&preferences, &Preferences::keybindsChanged, this, &MainWindow::updateKeybinds);
    connect(&preferences, &Preferences::keybindsChanged, this, &MainWindow::applyMenuPreferences);
    connect(&preferences, &Preferences::presetsLocationChanged, this, &MainWindow::applyMenuPreferences);
    // The signals above report only changes, so the present values are applied once here.
    applyMenuPreferences();
    addElementActions();
}

void MainWindow::setupMenuVisibility()
{
    // A menu whose entries are all hidden is hidden too, and shows again with its first entry.
    for (QMenu* menu : {ui->menuImport, ui->menuExport, ui->menuTools, ui->menuFile, ui->menuEdit, ui->menuView}) {
        const auto update = [menu] {
            const QList<QAction*> actions = menu->actions();
            // Separators do not count, or a menu with nothing else visible would still show.
            const bool any = std::any_of(actions.begin(), actions.end(), [](const QAction* action) {
                return !action->isSeparator() && action->isVisible();
            });
            menu->menuAction()->setVisible(any);
        };
        // Watches the entries the menu has now. One added later is counted at the next update but
        // does not cause one by itself.
        for (QAction* action : menu->actions())
            connect(action, &QAction::changed, menu, update);
        update();
    }
}

// A shortcut works only while its action belongs to a widget in reach. Adding the context menu's
// actions to the window makes their keys work without the menu being open.
void MainWindow::addElementActions()
{
    UrdfContextMenu* menu = UrdfContextMenu::instance();
    addAction(menu->copyAction);
    addAction(menu->pasteAction);
    addAction(menu->duplicateAction);
    addAction(menu->deleteAction);
    updateKeybinds();
}

// Passes the whole key table to the context menu, the URDF toolbar and the selection toolbar, each
// of which picks its own. Runs from addElementActions at start and after every change of the
// bindings.
void MainWindow::updateKeybinds()
{
    const std::map<ShortcutAction, QString> keybinds = Preferences::instance().keybinds();
    UrdfContextMenu* menu = UrdfContextMenu::instance();
    menu->updateKeybinds(keybinds);
    urdfToolbar_->updateKeybinds(keybinds);
    selectionToolbar_->setKeybinds(keybinds);
    // Adding an action the window already has only moves it to the end, so repeated runs leave no
    // duplicates.
    for (QAction* action : menu->elementActions())
        addAction(action);
}

// Pushes the mesh editor settings, the preset folder and the save options into the shared context
// menu. They are handed over as they are now, so this must run again when one of the connected
// preferences changes.
void MainWindow::applyMenuPreferences()
{
    const Preferences& preferences = Preferences::instance();
    UrdfContextMenu* menu = UrdfContextMenu::instance();
    menu->setMeshEditorSettings(meshEditorSettings(preferences));
    menu->setPresetExport(preferences.presetsPath(), saveOptions(preferences));
}

// Works from document_ and modelHint_ alone and can be called at any time; showDocument calls it
// whenever the document changes.
void MainWindow::updateActions()
{
    const bool hasDocument = document_ != nullptr;
    for (QAction* action : {ui->actionValidators, ui->actionExportPreset, ui->actionExportRos, ui->actionExportPublish,
                            ui->actionAnalyseCollision, ui->actionCreateRobot, ui->actionShowAll, ui->actionSave,
                            ui->actionSaveAs, ui->actionSaveAsDirectory, ui->actionSaveCopy, ui->actionOpenInTamsor})
        action->setEnabled(hasDocument);
    // A document without a serialiser leaves Model enabled; where there is one, it decides.
    bool model = hasDocument;
    if (hasDocument && document_->serialiser())
        model = document_->serialiser()->supportsModelConfiguration();
    ui->actionModel->setEnabled(model);
    // A greyed-out Model says why, and how to get it back: hovering it, in the ribbon or in the
    // Edit menu, shows the reason as its tool tip and in the status bar.
    const QString hint = model || !hasDocument ? QString() : modelUnavailableHint();
    ui->actionModel->setToolTip(hint);
    ui->actionModel->setStatusTip(hint);
    // Said once in the status bar as such a cell arrives, and taken back once Model is there.
    if (!hint.isEmpty() && hint != modelHint_)
        statusBar()->showMessage(hint, modelHintMilliseconds);
    else if (hint.isEmpty() && !modelHint_.isEmpty() && statusBar()->currentMessage() == modelHint_)
        statusBar()->clearMessage();
    // Stored last, because the comparisons above need the hint of the previous call.
    modelHint_ = hint;
}

// Empty when there is no document, when it has no serialiser, or when the serialiser supports the
// model configuration.
QString MainWindow::modelUnavailableHint() const
{
    const urdf::ProjectSerialiser* serialiser = document_ ? document_->serialiser().get() : nullptr;
    if (!serialiser || serialiser->supportsModelConfiguration())
        return {};
    // Short enough for the status bar of a small window.
    return tr("Model needs a cell: a %1 has no model.json. Save it with File > Save As to configure it.")
        .arg(QString::fromUtf8(serialiser->typeName()));
}

// Expects document_ to hold the new document, or null, already. previous is compared but not read,
// and its owner must keep it alive until this returns, since the panels still hold it on entry.
void MainWindow::showDocument(Document* previous)
{
    // Open dialogs work on the old document, so they go before any panel switches.
    closeDocumentDialogs();
    Document* document = document_.get();
    urdfWidget_->setDocument(document);
    simulationWidget_->setDocument(document);
    propertyWidget_->setDocument(document);
    helpersToolbar_->setDocument(document);
    urdfToolbar_->setDocument(document);
    problemToolbar_->setDocument(document);
    robotWidget_->setDocument(document);
    collisionWidget_->setDocument(document);
    if (document) {
        document->resolvers().add(urdfResolver_);
        // The old stack is not taken out here: a QUndoStack leaves its group when it is destroyed.
        // Making the new one active points the undo and redo actions at it.
        undoGroup_->addStack(document->undoStack());
        undoGroup_->setActiveStack(document->undoStack());
    } else {
        urdfResolver_->setDocument(nullptr);
    }
    // If the old document was the current one it is replaced in any case, even by null, so no
    // pointer to a deleted document remains. Otherwise only the active window takes over: with
    // windows A and B and B active, loading a cell in A leaves B's document current.
    if (previous && currentDocument() == previous)
        setCurrentDocument(document);
    else if (document && isActiveWindow())
        setCurrentDocument(document);
    updateActions();
}

void MainWindow::changeEvent(QEvent* event)
{
    KestruneMainWindow::changeEvent(event);
    // The element actions work on the document of the window the user works in.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        setCurrentDocument(document_.get());
}

// Serves both the constructor and the reset command. Adding a dock or toolbar again moves it, so
// this works from any arrangement the user has made.
void MainWindow::setToDefaultLayout()
{
    addDockWidget(Qt::LeftDockWidgetArea, urdfDock);
    addDockWidget(Qt::LeftDockWidgetArea, propertyDock);
    addDockWidget(Qt::LeftDockWidgetArea, presetLibraryDock);
    // Puts both docks in one place as tabs, with Properties after the library.
    tabifyDockWidget(presetLibraryDock, propertyDock);

    addDockWidget(Qt::RightDockWidgetArea, manipulationDock);
    addDockWidget(Qt::RightDockWidgetArea, collisionDock);
    addDockWidget(Qt::RightDockWidgetArea, robotDock);

    addToolBar(Qt::LeftToolBarArea, fileToolbar_);
    addToolBar(Qt::BottomToolBarArea, problemToolbar_);
    // The file toolbar has its place but starts hidden; a stored state may show it.
    fileToolbar_->hide();
    urdfToolbar_->show();
    problemToolbar_->show();
    ui->ribbon->show();

    urdfDock->raise();
    for (QDockWidget* dock : {manipulationDock, collisionDock, presetLibraryDock, urdfDock, propertyDock, robotDock}) {
        // Brings back docks the user has pulled out of the window, and the next line those that
        // were closed.
        dock->setFloating(false);
        dock->show();
    }
    // The panels would take all they ask for; the 3D view keeps most of the width.
    resizeDocks({urdfDock, manipulationDock}, {width() / 5, width() / 5}, Qt::Horizontal);
}

// Reads what saveViewState wrote, under the same keys, and falls back to defaults for values that
// are missing.
void MainWindow::restoreViewState()
{
    const uint selection = windowSettings_->value(settings::mainWindowSelection, 0u).toUInt();
    const uint view = windowSettings_->value(settings::mainWindowView, 122u).toUInt();
    const QByteArray manipulator = windowSettings_->value(settings::mainWindowManipulator).toByteArray();

    // Text that is not JSON gives an empty object: the toolbar's own defaults.
    if (!manipulator.isEmpty())
        manipulatorToolbar_->restoreSettings(QJsonDocument::fromJson(manipulator).object());
    // Sent by hand and outside the condition, so the 3D view gets the toolbar's settings even when
    // none were stored.
    simulationWidget_->setSnapSettings(manipulatorToolbar_->snapSettings());
    simulationWidget_->setManipulatorParts(ManipulatorParts(manipulatorToolbar_->enabledHandles()));

    // A stored number outside the known modes falls back to the first: 4 is kept, 7 becomes 0.
    selectionToolbar_->setMode(selection <= 4 ? int(selection) : 0);
    viewToolbar_->setFlags(view);
    // The filter is applied once here, as its signal comes only when it changes.
    urdfWidget_->setWorldFilter(urdfToolbar_->filterWidget->filter());
    updateViewportFromPreferences();
}

// The counterpart of restoreViewState. The values go into the settings object only; closeEvent
// then writes them out with sync.
void MainWindow::saveViewState()
{
    windowSettings_->setValue(settings::mainWindowSelection, int(selectionToolbar_->mode()));
    windowSettings_->setValue(settings::mainWindowView, uint(viewToolbar_->flags()));
    windowSettings_->setValue(settings::mainWindowManipulator,
                              QJsonDocument(manipulatorToolbar_->saveSettings()).toJson(QJsonDocument::Indented));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The base class decides first. If the event is refused, the window stays open and neither the
    // cell nor the settings are touched.
    KestruneMainWindow::closeEvent(event);
    if (!event->isAccepted())
        return;
    // The start-up window is only hidden, and may be shown again for the next cell: what was saved
    // or thrown away here must not come back with it.
    dropCell();
    closed_ = true;
    windowSettings_->setValue(settings::mainWindowGeometry, saveGeometry());
    // The version number must equal the one given to restoreState in the constructor, or the
    // stored layout is refused.
    windowSettings_->setValue(settings::mainWindowState, saveState(0));
    saveViewState();
    // Writes now instead of at some later point, so a window opened next reads these values.
    windowSettings_->sync();
}

void MainWindow::updateViewportFromPreferences()
{
    const Preferences& preferences = Preferences::instance();
    const tamsor::BackgroundType type = preferences.backgroundType();
    // Only these two types are passed on. With another one the view keeps its type, while colour
    // and multisampling are still updated.
    if (type == tamsor::BackgroundType::SolidColour || type == tamsor::BackgroundType::Gradient)
        simulationWidget_->setBackgroundType(type);
    simulationWidget_->setBackgroundColour(preferences.backgroundColour());
    simulationWidget_->setMultisampling(preferences.multisampling());
}

QString MainWindow::aboutText()
{
    // Both values are filled in by one arg call, so a percent sign in the first is not taken for a
    // place marker.
    return QStringLiteral("<h2>Kestrune Rigwright</h2>"
                          "<p>Rigwright builds, checks and signs robot work cells for Tamsor.</p>"
                          "<p>Version %1, revision %2</p>")
        .arg(QStringLiteral(RIGWRIGHT_VERSION), sourceRevision());
}

void MainWindow::showAbout()
{
    QMessageBox::about(this, tr("About"), aboutText());
}

void MainWindow::showLicenses()
{
    tamsor::LicensesDialog dialog(this);
    // Blocks in its own event loop until the dialog is closed, which is why it can live on the
    // stack.
    dialog.exec();
}

} // namespace editor

#include "moc_main_window.cpp"
