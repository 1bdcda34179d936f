// Publishing: the saved cell is written as one archive into a new private
// folder, which is opened in the file browser beside the portal's upload page.
// The cell itself does not change: not its place, not its clean state.

#include "app/main_window.h"

#include "app/cell_saving.h"
#include "app/preference_values.h"

#include "cell/project.h"
#include "cell/project_serialiser.h"
#include "constants/editor_settings_keys.h"
#include "concurrent/user_file_pool.h"
#include "deployment/service_endpoints.h"
#include "document/document.h"
#include "log/log.h"
#include "persistence/archive_model_serialiser.h"
#include "preferences/preferences.h"

#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrl>

#include <exception>
#include <utility>

namespace editor {

QUrl MainWindow::publishingPortal()
{
    const QString configured = QSettings().value(settings::accountPortal).toString().trimmed();
    if (!configured.isEmpty()) {
        QUrl portal(configured, QUrl::StrictMode);
        // Only a web address is opened in the browser.
        if (portal.isValid() && (portal.scheme() == QLatin1String("https") || portal.scheme() == QLatin1String("http")))
            return portal;
        TAMSOR_LOG(warning) << "Ignoring the account portal setting: " << configured.toStdString();
    }
    return tamsor::accountPortalUrl;
}

void MainWindow::publishCell()
{
    if (!document_ || saving_)
        return;
    Document* document = document_.get();
    const std::shared_ptr<urdf::ProjectSerialiser> own = document->serialiser();
    if (!own) {
        QMessageBox::warning(this, tr("Export Publish"),
                             tr("This cell has not been saved yet. Please save it before publishing."),
                             QMessageBox::Ok);
        return;
    }
    if (!own->supportsModelConfiguration()) {
        QMessageBox::warning(this, tr("Export Publish"), tr("This cell does not support publishing."), QMessageBox::Ok);
        return;
    }
    const QUrl portal = publishingPortal();
    if (portal.isEmpty())
        return;

    // A new folder each time, private to the user and kept after the export.
    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/rigwright-publish-XXXXXX"));
    const auto fail = [this](const QString& error) {
        TAMSOR_LOG(info) << "Export cell failed: " << error.toStdString();
        QMessageBox box(QMessageBox::Critical, tr("Export Publish"), error, QMessageBox::Ok, this);
        box.exec();
    };
    if (!folder.isValid()) {
        fail(folder.errorString());
        return;
    }
    folder.setAutoRemove(false);
    const QString folderPath = QFileInfo(folder.path()).canonicalFilePath();
    QFile::setPermissions(folderPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const urdf::Model* model = document->project()->model();
    const QString name = model ? QString::fromStdString(model->properties.name) : QString();
    const QString version = model ? QString::fromStdString(model->properties.version) : QString();
    // The cell's name cannot lead the archive out of its folder.
    const QString archivePath = QDir(folderPath).absoluteFilePath(proposedArchiveName(name, version));
    if (QFileInfo(archivePath).absolutePath() != folderPath) {
        fail(tr("The archive name \"%1\" does not stay inside the export folder.").arg(archivePath));
        return;
    }
    TAMSOR_LOG(info) << "Exporting cell for publishing to: " << archivePath.toStdString();

    auto archive =
        std::make_shared<urdf::ArchiveModelSerialiser>(archivePath.toStdString(), saveOptions(Preferences::instance()));
    // Written on the thread pool like a save: opens and insertions wait, the
    // busy dialog holds the windows until the archive is complete.
    saving_ = true;
    QProgressDialog* busy = showProgressDialog(tr("Publishing cell..."));
    QEventLoop waiting;
    CellSaveResult result;
    auto* watcher = new QFutureWatcher<CellSaveResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [&, watcher] {
        try {
            result = watcher->result();
        } catch (const std::exception& e) {
            result.error = QString::fromUtf8(e.what());
        } catch (...) {
            result.error = tr("Unknown error");
        }
        watcher->deleteLater();
        waiting.quit();
    });
    watcher->setFuture(tamsor::runOnUserFilePool([document, archive] {
        CellSaveResult written;
        written.saved = document->save(archive, written.error);
        return written;
    }));
    waiting.exec();
    delete busy;
    saving_ = false;

    if (!result.saved) {
        fail(result.error);
    } else {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folderPath)))
            TAMSOR_LOG(info) << "Failed to open file explorer at: " << folderPath.toStdString();
        const QUrl page = portal.resolved(QUrl(QStringLiteral("workcells/create")));
        if (!QDesktopServices::openUrl(page))
            TAMSOR_LOG(info) << "Failed to open default browser to publish page: " << page.toString().toStdString();
    }

    const QList<std::function<void()>> waited = std::exchange(afterSave_, {});
    for (const auto& work : waited)
        work();
}

} // namespace editor
