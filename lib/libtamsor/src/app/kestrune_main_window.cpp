/*
 * Ties the update check to a main window: the constructor makes an action when updates are
 * enabled, a check runs through a short-lived UpdateChecker, and its result restores the action
 * and may open a dialog. The action doubles as state: without it no check or prompt runs, and
 * while it is disabled a check is in progress. Closing goes through the subclass's maybeSave(),
 * and colour scheme changes are passed on as themeChanged().
 */
#include "app/kestrune_main_window.h"

#include "app/kestrune_application.h"
#include "app/update_checker.h"

#include <QAction>
#include <QCloseEvent>
#include <QMessageBox>
#include <QSettings>

namespace {

const QString hasRunKey = QStringLiteral("MainWindow/hasRun");
const QString promptedKey = QStringLiteral("MainWindow/promptedForAutomaticUpdates");
// A check is due when the last successful one lies more than this before now.
constexpr qint64 updateCheckIntervalSeconds = 3600;

} // namespace

// Whether the action exists depends on the default endpoint at this moment. Setting updateEndpoint
// later redirects a check but cannot bring the action into being.
KestruneMainWindow::KestruneMainWindow(QWidget* parent) : QMainWindow(parent)
{
    if (tamsor::UpdateChecker().enabled()) {
        checkForUpdatesAction_ = new QAction(tr("Check for Updates"), this);
        connect(checkForUpdatesAction_, &QAction::triggered, this, &KestruneMainWindow::updateCheckTriggered);
    }
    if (KestruneApplication* app = KestruneApplication::instance())
        connect(app->colourSchemeWatcher(), &tamsor::ColourSchemeWatcher::colourSchemeChanged, this,
                &KestruneMainWindow::themeChanged, Qt::QueuedConnection);
}

KestruneMainWindow::~KestruneMainWindow() = default;

void KestruneMainWindow::automaticUpdateCheck()
{
    KestruneApplication* app = KestruneApplication::instance();
    if (!app || !checkForUpdatesAction_ || !app->checkForUpdates())
        return;
    const QDateTime last = app->lastUpdateCheck();
    // With no stored time the check is due at once. A last check at 10:00 is still fresh at
    // exactly 11:00 and due just after.
    if (!last.isValid() || last.addSecs(updateCheckIntervalSeconds) < QDateTime::currentDateTime())
        checkForUpdates(true);
}

void KestruneMainWindow::checkForUpdates(bool silent)
{
    if (!checkForUpdatesAction_ || !checkForUpdatesAction_->isEnabled())
        return;
    checkForUpdatesAction_->setEnabled(false);
    checkForUpdatesAction_->setText(tr("Checking for Updates..."));
    auto* checker = new tamsor::UpdateChecker(this);
    if (!updateEndpoint.isEmpty())
        checker->endpoint = updateEndpoint;
    // Connected before the check starts, because checkForUpdate() can emit finished before it
    // returns, and the action would then stay disabled.
    connect(checker, &tamsor::UpdateChecker::finished, this,
            [this, silent](const tamsor::UpdateInformation& information) { handleUpdateResult(information, silent); });
    connect(checker, &tamsor::UpdateChecker::finished, checker, &QObject::deleteLater);
    checker->checkForUpdate();
}

void KestruneMainWindow::handleUpdateResult(const tamsor::UpdateInformation& information, bool silent)
{
    KestruneApplication* app = KestruneApplication::instance();
    // A failed check leaves the stored time alone, so it does not postpone the next automatic one.
    if (!information.failed && app)
        app->setLastUpdateCheck();
    checkForUpdatesAction_->setEnabled(true);
    checkForUpdatesAction_->setText(tr("Check for Updates"));
    if (information.updateAvailable) {
        const QVersionNumber skipped = app ? app->skippedUpdateVersion() : QVersionNumber();
        // With 2.4.0 skipped, 2.4.0 stays hidden and 2.4.1 is shown. 2.4.0-rc1 is shown too,
        // because the stored version holds numbers without a suffix.
        if (skipped.isNull() || skipped < information.version || !information.versionSuffix.isEmpty()) {
            auto* dialog = new tamsor::UpdateDialog(information);
            dialog->setAttribute(Qt::WA_DeleteOnClose);
            dialog->show();
        }
    } else if (!silent) {
        QMessageBox::information(this, tr("Update Check"),
                                 information.failed ? tr("The update check failed due to an error")
                                                    : tr("There are currently no updates available"),
                                 QMessageBox::Ok);
    }
}

void KestruneMainWindow::promptForAutomaticUpdates()
{
    KestruneApplication* app = KestruneApplication::instance();
    if (!app || !checkForUpdatesAction_)
        return;
    QSettings* settings = app->organizationSettings();
    // The first call just leaves a mark, so the question comes at the second call at the earliest.
    if (!settings->value(hasRunKey, false).toBool()) {
        settings->setValue(hasRunKey, true);
        return;
    }
    if (settings->value(promptedKey, false).toBool())
        return;
    QMessageBox box(this);
    box.setWindowTitle(tr("Update Checking"));
    box.setText(tr("Check for updates automatically?"));
    box.setInformativeText(tr("Should %1 check for updates automatically? You can always check for updates "
                              "manually from the Help menu.")
                               .arg(QCoreApplication::applicationName()));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    box.setIcon(QMessageBox::NoIcon);
    if (box.exec() == QMessageBox::Yes)
        app->setCheckForUpdates(true);
    // Stored after either answer; a "No" leaves the automatic check setting untouched.
    settings->setValue(promptedKey, true);
}

// QAction::triggered carries a checked flag; connected straight to checkForUpdates(), it would be
// taken for `silent`.
void KestruneMainWindow::updateCheckTriggered()
{
    checkForUpdates(false);
}

void KestruneMainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    // Asked after the base handler, which accepts the event; in the other order that would undo
    // the ignore().
    if (!maybeSave())
        event->ignore();
}

#include "moc_kestrune_main_window.cpp"
