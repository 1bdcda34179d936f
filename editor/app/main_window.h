#pragma once

#include "app/kestrune_main_window.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <Eigen/Geometry>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QDockWidget;
class QMenu;
class QProgressDialog;
class QSettings;
class QTimer;
class QUndoGroup;
class QUrl;
template <typename T>
class QFuture;

namespace tamsor {
class ManipulationWidget;
class ManipulatorToolbar;
class RibbonWidget;
} // namespace tamsor

namespace editor {

struct CellLoadResult;
struct CellSaveResult;
class Document;
class FileToolbar;
class HelpersToolbar;
class CollisionWidget;
class PresetLibraryWidget;
class ProblemToolbar;
class PropertyWidget;
class RobotWidget;
class SelectionToolbar;
class SimulationWidget;
class UrdfResolver;
class UrdfToolbar;
class UrdfWidget;
class ViewToolbar;

namespace urdf {
class Element;
class Preset;
class ProjectSerialiser;
struct ImportedSavePlan;
} // namespace urdf

namespace Ui {
class MainWindow;
}

// The editor's top-level window: menus, ribbon, the 3D view of the open cell
// with its floating toolbars, and the docked panels around it. It holds at
// most one document and hands it to every panel; the layout and the view
// modes are kept in the per-user settings between runs.
class MainWindow : public KestruneMainWindow
{
    Q_OBJECT

public:
    // Told the document once it is shown, or null after a failure was reported; a load the user
    // cancelled tells nothing (the window stays as it was).
    using OpenCallback = std::function<void(Document*)>;
    // Told once, on the GUI thread: true and the serialiser that wrote the
    // cell, or false and none when the user cancelled (the file prompt or the
    // save itself); not told of a failure.
    using SaveCallback = std::function<void(bool, std::shared_ptr<urdf::ProjectSerialiser>)>;

    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Opening cells (main_window_files.cpp).
    // Opens a cell directory, cell archive or preset archive and keeps the recent list.
    void openCell(const QString& path);
    void openPath(const QString& path, OpenCallback callback);
    // Raises the window that already shows the path; false when none does.
    bool raiseExistingWindow(const QString& path);
    // Takes the document (null: none) and hands it to the panels.
    void setDocument(std::unique_ptr<Document> document);
    Document* document() const;
    // The text of the last failed load of this window.
    QString lastError() const;
    // Imports the preset a "kxpreset:" link names into this window's cell
    // (main_window_presets.cpp); other links are ignored.
    void openPresetUrl(const QUrl& url);

    // Saving cells (main_window_save.cpp).
    // Saves the cell through its own serialiser; true when it was written.
    bool saveCell();
    // Save for a cell imported from files of its own (a ROS package): asks
    // whether to save it as a cell (then Save As) or to write into them,
    // naming exactly the files that writing into them writes. Writes nothing
    // while the cell is unchanged. Whether it was written.
    bool saveImportedCell();
    // The question's account of such a save: the plan's note, then its
    // refusal or the files it writes, named inside folder; a long list is
    // cut short and detail receives all of it.
    static QString importedSaveText(const urdf::ImportedSavePlan& plan, const QString& folder, QString* detail);
    // Writes a copy of the cell as a new archive at path; the cell keeps its place.
    void saveCell(const QString& path, SaveCallback callback);
    // The same, adding path to the recent projects once written.
    void saveCell(const QString& path);
    // Whether a save of this window is being written right now.
    bool isSaving() const { return saving_; }
    // The recovered autosave file that goes away once this cell is saved to its place.
    static void setRecoveredAutosavePath(Document& document, const QString& path);
    static QString recoveredAutosavePathOf(const Document& document);
    // The PEM public key a saved cell's signature is checked with; empty: the deployment's.
    static void setCellVerifyingKey(const std::string& publicKeyPem);

    // Autosave and recovery (main_window_autosave.cpp).
    // The private folder of autosave files: "autosave" in the per-user data folder.
    static QString autosaveFolder();
    // This window's autosave file; empty until its first autosave.
    QString autosaveFileName() const { return autosaveFile_; }
    // The address named in the "Autosave failed" text; none leaves the sentence out.
    static void setSupportAddress(const QString& address);
    // Ticks every interval instead of every so many minutes of the preferences
    // (which still switch autosave on and off); zero goes back to the preferences.
    void setAutosaveInterval(std::chrono::milliseconds interval);
    // How often the autosave timer ticks; zero while autosave is off.
    std::chrono::milliseconds autosaveInterval() const;

    // The actions the "Project" toolbar is built from.
    QAction* newAction() const;
    QAction* openAction() const;
    QAction* saveAction() const;
    QAction* importStepAction() const;
    QAction* modelAction() const;
    QAction* validatorsAction() const;
    QAction* openInTamsorAction() const;
    QAction* undoAction() const { return undoAction_; }
    QAction* redoAction() const { return redoAction_; }
    QMenu* recentProjectsMenu() const;

    UrdfWidget* urdfWidget() const { return urdfWidget_; }
    SimulationWidget* simulationWidget() const { return simulationWidget_; }
    PropertyWidget* propertyWidget() const { return propertyWidget_; }
    tamsor::ManipulationWidget* manipulationWidget() const { return manipulationWidget_; }
    PresetLibraryWidget* presetLibraryWidget() const { return presetLibraryWidget_; }
    RobotWidget* robotWidget() const { return robotWidget_; }
    CollisionWidget* collisionWidget() const { return collisionWidget_; }
    tamsor::ManipulatorToolbar* manipulatorToolbar() const { return manipulatorToolbar_; }
    SelectionToolbar* selectionToolbar() const { return selectionToolbar_; }
    ViewToolbar* viewToolbar() const { return viewToolbar_; }
    UrdfToolbar* urdfToolbar() const { return urdfToolbar_; }
    FileToolbar* fileToolbar() const { return fileToolbar_; }
    ProblemToolbar* problemToolbar() const { return problemToolbar_; }
    HelpersToolbar* helpersToolbar() const { return helpersToolbar_; }
    tamsor::RibbonWidget* ribbon() const { return ribbon_; }
    QUndoGroup* undoGroup() const { return undoGroup_; }
    QSettings* windowSettings() const { return windowSettings_; }

    // "<h2>Kestrune Rigwright</h2>", what the program is, version and revision.
    static QString aboutText();

    // Publishing (main_window_publish.cpp).
    // The account web portal: the settings store's override, else the
    // deployment's; empty hides "Publish".
    static QUrl publishingPortal();
    // Writes the saved cell as one archive into a new private folder and opens
    // the folder and the portal's upload page; the cell stays as it was.
    void publishCell();

public slots:
    // Opening cells (main_window_files.cpp).
    void newCell();
    void openCellAction();
    void openCellDirectoryAction();
    void updateWindowTitle();
    void updateRecentProjects();
    void openRecentProject(const QString& path);

    // Saving and closing cells (main_window_save.cpp).
    void saveCommand();
    void saveAsCommand();
    void saveCopyCommand();
    void saveAsDirectoryCommand();
    void openInTamsorCommand();
    // Closes the cell after asking, leaving the window without one.
    void closeCellCommand();

    // Preset import (main_window_presets.cpp): fetches and loads the preset
    // behind a progress dialog, then inserts it below a link or joint (any
    // other destination: the world) at origin as one undo step; names that
    // the cell already holds are renamed with a prefix first. A new cell is
    // made when there is none. Failures are shown, cancellations are not.
    void importPreset(const std::string& id, editor::urdf::Element* destination = nullptr,
                      const Eigen::Isometry3d& origin = Eigen::Isometry3d::Identity());
    // The same once the drop that asked for it is over; nothing happens when
    // the cell or the destination has gone by then.
    void importPresetAfterDrop(const std::string& id, editor::urdf::Element* destination,
                               const Eigen::Isometry3d& origin);

    // Tool dialogs on the open cell (main_window_tools.cpp); without a cell they do nothing.
    // Runs the registered state-validator editor modally on the cell.
    void editStateValidatorsAction();
    // Runs the robot generator modally; it adds its robot as one undo step.
    void createRobot();

    // Offers the autosave files that an earlier run left behind (main_window_autosave.cpp).
    void checkForAutosaveFiles();
    // Writes a snapshot of the modified cell to this window's autosave file in the background.
    void autosave();
    // Starts, restarts or stops the autosave timer from the preferences.
    void setupAutosave();

    // Applies the enabling rules of the document actions.
    void updateActions();
    // Hands the key bindings of the preferences to the panels and makes the
    // element menu's actions the window's, so their keys work anywhere in it.
    void updateKeybinds();
    void updateViewportFromPreferences();
    void setToDefaultLayout();
    void showAbout();
    void showLicenses();

private slots:
    // Opens the collision analysis of the cell in a window of its own (main_window_ros.cpp).
    void analyseCollision();

protected:
    // Asks before unsaved work would be lost; true: go on closing.
    bool maybeSave() override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Why Model is greyed out for the document and what to do; empty while it is offered.
    QString modelUnavailableHint() const;
    // Opening cells (main_window_files.cpp).
    void loadDeferred(std::shared_ptr<urdf::ProjectSerialiser> serialiser, OpenCallback callback);
    // The modal busy dialog of a load or save; with cancel, its Cancel button calls it (and so do
    // Escape and the close button while Cancel is enabled), and the dialog stays until its owner
    // deletes it.
    QProgressDialog* showProgressDialog(const QString& label, std::function<void()> cancel = {});
    // The completion of a load on the GUI thread: shows the document or the failure.
    void finishLoad(const CellLoadResult& result, const OpenCallback& callback);
    // Where the open dialogs start.
    QString fileDialogLocation() const;
    QString directoryDialogLocation() const;
    // Tests enter the background load with serialiser stand-ins.
    friend class MainWindowLoadTest;
    friend class MainWindowSaveTest;
    friend class MainWindowPresetImport;

    // Saving cells (main_window_save.cpp).
    // What a save does to the cell's place: a save to its own place or to a
    // new place it moves to makes the cell clean; a copy leaves it as it was.
    enum class SaveTarget
    {
        Own,
        NewPlace,
        Copy
    };
    // Writes the cell through the serialiser on the thread pool behind the busy
    // dialog and returns only after the completion step has run; false when
    // nothing was written.
    bool saveDeferred(std::shared_ptr<urdf::ProjectSerialiser> serialiser, SaveCallback callback,
                      SaveTarget target = SaveTarget::Own);
    // Asks for an archive path and writes the cell there.
    void savePromptDeferred(SaveCallback callback, SaveTarget target = SaveTarget::Copy);
    // Like savePromptDeferred; on success the cell moves to the new archive.
    void saveAsDeferred(SaveCallback callback);
    // Saves a cell that has a place to that place, asking first about one imported from files of its
    // own; whether it was written.
    bool saveInPlace();
    // Save As, waiting for its end; whether the cell was written to the new place.
    bool saveAsCell();
    void saveCompleted(const CellSaveResult& result, const std::shared_ptr<urdf::ProjectSerialiser>& serialiser,
                       const SaveCallback& callback, SaveTarget target);
    // Starts Tamsor on the folder of the cell that was just saved.
    void startTamsor(const std::shared_ptr<urdf::ProjectSerialiser>& serialiser);
    // The end of an autosave on the GUI thread; error is empty after success.
    void autosaveCompleted(const QString& error);
    // Lets a running autosave know that the window or its cell is gone and removes the file; a
    // later autosave starts a file of its own.
    void endAutosave();
    // Lets go of the cell wholly, document and autosave file: once closed, it comes back only as
    // it is on disk.
    void dropCell();
    // The autosave file no longer holds unsaved work of the cell shown (it was saved or undone
    // to its saved state, or it made way for another): it goes, or goes once a running autosave
    // has written it, so that no later start offers it.
    void dropAutosave();
    void autosavedCellCleanChanged(bool clean);
    // Work that has to wait until the running save is complete.
    void whenNotSaving(std::function<void()> work);

    // Preset import (main_window_presets.cpp).
    struct PresetInsertion;
    // Shows the download's progress until it finishes; false when the user cancelled.
    bool waitWithProgress(const QFuture<QString>& download);
    // The insertion step on the GUI thread, after a running save.
    void insertPreset(const urdf::Preset* preset, const std::shared_ptr<PresetInsertion>& insertion);
    void showPresetFailure(const QString& text);
    // Lets the world tree's and the 3D view's preset drops import into this
    // window, and the preset library's Edit open archives in it.
    void setupPresetImport();
    // ROS packages, the collision analysis and publishing (main_window_ros.cpp).
    void setupRosActions();
    // Loads a ROS package into a cell through the background load.
    void importRosPackage();
    // Writes the cell as a ROS package; the cell keeps its place and stays modified.
    void exportRosPackage();
    // Tells where an exported package went, with the choice to open its folder.
    void showRosExported(const std::string& package, const QString& folder);
    // Tool windows bound to the document close before it is replaced.
    void closeDocumentDialogs();

    void setupCentralWidget();
    void setupRibbon();
    void setupDocks();
    void setupActions();
    void setupMenuVisibility();
    // Connects and offers the commands of main_window_save.cpp.
    void setupSaveActions();
    // Connects the tool dialog commands and offers those whose dialog exists.
    void setupToolActions();
    void addElementActions();
    void applyInitialGeometry();
    void restoreViewState();
    void saveViewState();
    // Hands the current document (null too) to the panels, the undo group and
    // the element actions, after it replaced previous (which the caller still holds).
    void showDocument(Document* previous);
    // The preferences that the element menu needs besides its keys.
    void applyMenuPreferences();

    std::unique_ptr<Ui::MainWindow> ui;
    QSettings* windowSettings_;
    QUndoGroup* undoGroup_;
    UrdfWidget* urdfWidget_;
    SimulationWidget* simulationWidget_;
    PropertyWidget* propertyWidget_;
    tamsor::ManipulationWidget* manipulationWidget_;
    PresetLibraryWidget* presetLibraryWidget_;
    RobotWidget* robotWidget_;
    CollisionWidget* collisionWidget_;
    tamsor::ManipulatorToolbar* manipulatorToolbar_;
    SelectionToolbar* selectionToolbar_;
    ViewToolbar* viewToolbar_;
    UrdfToolbar* urdfToolbar_;
    FileToolbar* fileToolbar_ = nullptr;
    ProblemToolbar* problemToolbar_;
    HelpersToolbar* helpersToolbar_;
    tamsor::RibbonWidget* ribbon_ = nullptr;
    // Written on the GUI thread only, by the completion of a failed load or save.
    QString errorString;
    QDockWidget* urdfDock = nullptr;
    QDockWidget* presetLibraryDock = nullptr;
    QDockWidget* propertyDock = nullptr;
    QDockWidget* manipulationDock = nullptr;
    QDockWidget* robotDock = nullptr;
    QDockWidget* collisionDock = nullptr;
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    UrdfResolver* urdfResolver_;
    std::unique_ptr<Document> document_;
    bool saving_ = false;
    // Closed, but kept (the start-up window): hidden until a cell is opened in it again.
    bool closed_ = false;
    QTimer* autosaveTimer_ = nullptr;
    QString autosaveFile_;
    // The Model hint last given, so that it is said once and taken back when it no longer holds.
    QString modelHint_;
    // Set while an autosave runs whose file is no longer wanted.
    bool autosaveStale_ = false;
    std::chrono::milliseconds autosaveIntervalOverride_{0};
    bool autosaving_ = false;
    QWidget* autosaveIndicator_ = nullptr;
    // Set when the window or its cell goes, read by a running autosave on its worker thread.
    std::shared_ptr<std::atomic_bool> windowGone_ = std::make_shared<std::atomic_bool>(false);
    // Opens and insertions that came while a save was written, in order.
    QList<std::function<void()>> afterSave_;
    // The tool windows opened on the current document.
    QList<QPointer<QWidget>> documentDialogs_;
};

} // namespace editor
