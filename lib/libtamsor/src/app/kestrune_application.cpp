/*
 * Sets up what the whole program shares, namely logging, crash handling, settings, the icon theme,
 * a thread pool and a network manager, and stores the update preferences. The order in the
 * constructor matters, because later steps use the names and the log path set by earlier ones.
 * startCrashHandler records the database folder that checkCrashReports later searches for reports
 * of earlier runs. A watcher on the application's palette keeps the icon theme in step with the
 * colour scheme.
 */
#include "app/kestrune_application.h"

#include "app/catalogue_icon_style.h"

#include "app/crash_report_client.h"
#include "app/crash_report_database.h"
#include "app/crash_reporter_dialog.h"
#include "app/kestrune_main_window.h"
#include "icons/icons.h"
#include "log/log.h"
#include "log/log_files.h"
#include "tamsor/build_info.h"
#include "widgets/colour_scheme.h"

#include <QDir>
#include <QIcon>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QThreadPool>

#include <cmath>

namespace {

const QString makerName = QStringLiteral("Kestrune");
const QString checkForUpdatesKey = QStringLiteral("checkForUpdates");
const QString lastUpdateCheckKey = QStringLiteral("lastUpdateCheck");
const QString skippedUpdateVersionKey = QStringLiteral("skippedUpdateVersion");

} // namespace

namespace tamsor {

QString buildRevision()
{
    return QStringLiteral(RIGWRIGHT_BUILD_REVISION);
}

QString buildDate()
{
    return QStringLiteral(__DATE__);
}

QString platformIdentifier()
{
    return QStringLiteral("linux-x64");
}

// Starts from the current scheme, so the first signal marks a real change and not the initial
// state.
ColourSchemeWatcher::ColourSchemeWatcher(QObject* parent) : QObject(parent), dark_(isDarkColourScheme())
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

bool ColourSchemeWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application sees the events of its other objects too; the second test keeps
    // only the one delivered to the application itself.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) {
        const bool dark = isDarkColourScheme();
        // A palette can change without crossing between light and dark, and such a change is not
        // signalled.
        if (dark != dark_) {
            dark_ = dark;
            emit colourSchemeChanged(dark);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tamsor

KestruneApplication::KestruneApplication(const QString& productName, const QString& productVersion, int& argc,
                                         char** argv, Role role)
    : SingleApplication(argc, argv, productName, role)
{
    networkAccessManager_ = new QNetworkAccessManager(this);
    // With no application name this opens the settings shared across the organisation, unlike
    // settings_ below, which belongs to this application.
    organizationSettings_ = new QSettings(QSettings::NativeFormat, QSettings::UserScope, makerName, QString(), this);
    threadPool_ = new QThreadPool(this);
    // The names come before logging, the crash handler and settings_: the log setup takes the
    // application name, and the standard data folder and a default QSettings are both derived from
    // these names.
    setApplicationName(productName);
    setApplicationVersion(productVersion);
    setOrganizationName(makerName);
    setOrganizationDomain(QStringLiteral(RIGWRIGHT_ORGANIZATION_DOMAIN));
    setupLogging();
    // Follows setupLogging because the handler is given the path of this run's log file.
    startCrashHandler();
    setStyle(new tamsor::CatalogueIconStyle);
    tamsor::registerIconThemes();
    updateIconTheme();
    colourSchemeWatcher_ = new tamsor::ColourSchemeWatcher(this);
    connect(colourSchemeWatcher_, &tamsor::ColourSchemeWatcher::colourSchemeChanged, this,
            &KestruneApplication::updateIconTheme);
    settings_ = new QSettings(this);
    threadPool_->setThreadPriority(QThread::IdlePriority);
    threadPool_->setMaxThreadCount(threadPoolMaximum(QThread::idealThreadCount()));
}

KestruneApplication::~KestruneApplication()
{
    tamsor::shutdownLogging();
    // Released after logging has shut down, so the client is still in place during that step.
    crashReportClient_.reset();
}

KestruneApplication* KestruneApplication::instance()
{
    // Null when there is no application or it is of another type, so callers have to check.
    return qobject_cast<KestruneApplication*>(QCoreApplication::instance());
}

int KestruneApplication::threadPoolMaximum(int idealThreadCount)
{
    // Leaves about a quarter of the threads to the rest of the system: 8 give 6, and 2 give 1.5,
    // rounded to 2. A single one gives 0.75, rounded to 1, so the pool can still run tasks.
    return int(std::lround(0.75 * idealThreadCount));
}

QString KestruneApplication::updateChannel() const
{
    return QStringLiteral("stable");
}

bool KestruneApplication::checkForUpdates() const
{
    // Without a stored choice the answer is no, so checking has to be switched on first.
    return settings_->value(checkForUpdatesKey, false).toBool();
}

void KestruneApplication::setCheckForUpdates(bool check)
{
    settings_->setValue(checkForUpdatesKey, check);
}

QDateTime KestruneApplication::lastUpdateCheck() const
{
    // An invalid date means that no check has been recorded yet.
    return settings_->value(lastUpdateCheckKey, QDateTime()).toDateTime();
}

void KestruneApplication::setLastUpdateCheck()
{
    settings_->setValue(lastUpdateCheckKey, QDateTime::currentDateTime());
}

QVersionNumber KestruneApplication::skippedUpdateVersion() const
{
    // A null version stands for no skipped version.
    if (!settings_->contains(skippedUpdateVersionKey))
        return {};
    return QVersionNumber::fromString(settings_->value(skippedUpdateVersionKey).toString());
}

void KestruneApplication::setSkippedUpdateVersion(const QVersionNumber& version)
{
    settings_->setValue(skippedUpdateVersionKey, version.toString());
}

void KestruneApplication::checkCrashReports(const QString& release, QWidget* parent)
{
    // The path is empty when the database folders could not be made; opening it then fails, and no
    // dialog appears.
    tamsor::showPendingCrashReport(crashDatabasePath_, release, parent);
}

QList<QWidget*> KestruneApplication::mainWindows()
{
    QList<QWidget*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<KestruneMainWindow*>(widget))
            windows.append(widget);
    return windows;
}

void KestruneApplication::updateIconTheme()
{
    const QString theme = tamsor::isDarkColourScheme() ? tamsor::darkIconTheme : tamsor::lightIconTheme;
    if (QIcon::themeName() != theme)
        QIcon::setThemeName(theme);
}

void KestruneApplication::setupLogging()
{
    logFilePath_ = tamsor::setupLogFiles(applicationName(), QDateTime::currentDateTime());
    // Every log starts by naming the program that wrote it.
    TAMSOR_LOG(debug) << applicationName().toStdString() << ' ' << applicationVersion().toStdString() << " (revision "
                      << tamsor::buildRevision().toStdString() << ')';
}

void KestruneApplication::startCrashHandler()
{
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) + QStringLiteral("/crashpad");
    if (!tamsor::prepareCrashReportDatabase(path)) {
        TAMSOR_LOG(warning) << "Could not create crashpad database directory";
        return;
    }
    // Set before the handler is tried, so reports left by earlier runs can be offered even when
    // this run installs none.
    crashDatabasePath_ = QDir(path).absolutePath();
    if (!tamsor::crashHandlingAvailable()) {
        // Sanitizer builds catch crashes themselves; the log says why no report will be written.
        TAMSOR_LOG(debug) << "No crash handler in this build: crashes are not reported";
        return;
    }
    crashReportClient_ = std::make_unique<tamsor::CrashReportClient>();
    const std::vector<tamsor::CrashReportClient::Annotation> annotations{
        {"revision", tamsor::buildRevision().toStdString()},
        {"channel", "stable"},
        {"build_date", tamsor::buildDate().toStdString()},
    };
    if (!crashReportClient_->install(crashDatabasePath_, logFilePath_, annotations)) {
        TAMSOR_LOG(warning) << "Failed to start the crashpad handler";
        // Leaves the pointer null, so a client that is set is one whose handlers were installed.
        crashReportClient_.reset();
        return;
    }
    TAMSOR_LOG(debug) << "Registered the crashpad handler";
}

#include "moc_kestrune_application.cpp"
