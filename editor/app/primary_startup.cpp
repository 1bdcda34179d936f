#include "app/primary_startup.h"

#include "app/application.h"
#include "app/display_units.h"
#include "app/main_window.h"
#include "app/preference_values.h"
#include "app/update_checker.h"
#include "dialogs/preferences_dialog.h"
#include "preferences/preferences.h"
#include "preferences/preferences_page.h"
#include "constants/preset_service.h"
#include "presetimport/parametric_import_dialog.h"
#include "presets/preset_remote_sync.h"
#include "properties/shape_widgets.h"
#include "viewer/view/open_cascade_view.h"
#include "concurrent/continuation.h"

#include <QApplication>
#include <QFuture>
#include <QSurfaceFormat>
#include <QTimer>
#include <QUrl>

namespace editor {

namespace {

// The update check as the preferences dialog edits it; none when the deployment has no update service.
std::optional<UpdateCheckSetting> updateCheckSetting(Application& application)
{
    if (!tamsor::UpdateChecker().enabled())
        return std::nullopt;
    return UpdateCheckSetting{[&application] { return application.checkForUpdates(); },
                              [&application](bool enabled) { application.setCheckForUpdates(enabled); }};
}

} // namespace

std::unique_ptr<MainWindow> startPrimary(Application& application, const std::optional<QString>& model)
{
    // The one format the 3D view is built and tested with; a second one in the
    // process would give a view a context it was never tried on.
    QSurfaceFormat::setDefaultFormat(tamsor::OpenCascadeView::surfaceFormat());

    // Before any window exists, so that every widget refreshing on a unit change reads the new units.
    followUnitPreferences(Preferences::instance());

    // Mesh files the user picks are read within the limits of the preferences, as they stand at each read.
    MeshShapeWidget::setImportLimits([] { return importLimits(Preferences::instance()); });

    // Whoever asks for a page of the preferences (the external mesh editing, the hand-over to
    // Tamsor) gets the dialog over the window they work in.
    setPreferencesPageOpener([&application](PreferencesPage page) {
        showPreferencesDialog(Preferences::instance(), updateCheckSetting(application), static_cast<int>(page),
                              QApplication::activeWindow());
    });

    // The one preset library of the process: the presets folder of the
    // preferences and, when the deployment has one, the preset service.
    QFuture<void> presetsScanned = QtFuture::makeReadyFuture();
    if (!PresetRemoteSync::instance()) {
        Preferences& preferences = Preferences::instance();
        auto* sync = new PresetRemoteSync(presetServiceProductionUrl, preferences.presetsPath(),
                                          application.networkAccessManager(), &application);
        sync->setLoadOptions(saveOptions(preferences));
        PresetServiceLimits limits;
        limits.deadlineMs = preferences.presetServiceDeadline() * 1000;
        sync->setLimits(limits);
        PresetRemoteSync::setInstance(sync);
        installParametricImportDialog(
            *sync, [] { return static_cast<QWidget*>(Application::activeMainWindow()); }, preferences.backgroundType());
        presetsScanned = synchroniseLocalThenRemote(*sync);
    }

    auto window = std::make_unique<MainWindow>();
    // The window lives until start-up's caller leaves, not until it is closed.
    window->setAttribute(Qt::WA_DeleteOnClose, false);

    application.checkCrashReports(Application::releaseTag(), window.get());

    // A preset link is imported into a cell, so it gets a new one to go into.
    const bool presetLink = model && Application::isPresetLink(*model);
    if (model && !presetLink)
        window->openCell(*model);
    else
        window->newCell();
    window->show();
    // A link waits for the presets folder and the service's list to be known.
    if (presetLink)
        tamsor::thenIn(window.get(), presetsScanned, [&application, url = QUrl(*model)] { application.openUrl(url); });

    QTimer::singleShot(0, window.get(), &KestruneMainWindow::promptForAutomaticUpdates);
    // Cells autosaved by a run that did not end are offered once the window is up.
    QTimer::singleShot(0, window.get(), &MainWindow::checkForAutosaveFiles);
    window->automaticUpdateCheck();
    return window;
}

} // namespace editor
