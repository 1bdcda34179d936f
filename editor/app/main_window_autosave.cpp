// Autosave and recovery of the main window: a snapshot of the modified cell
// written in the background to the window's private autosave file, and the
// offer at start-up to reopen what a run that did not end normally left.

#include "app/main_window.h"

#include "app/cell_saving.h"
#include "app/preference_values.h"

#include "cell/project.h"
#include "cell/project_serialiser.h"
#include "concurrent/user_file_pool.h"
#include "document/document.h"
#include "log/log.h"
#include "persistence/save_options.h"
#include "preferences/preferences.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryFile>
#include <QTimer>
#include <QUndoStack>

#include <sys/stat.h>

#include <memory>
#include <utility>

namespace editor {

namespace {

QString& supportAddress()
{
    static QString address;
    return address;
}

QString cellName(const Document& document)
{
    const auto serialiser = document.serialiser();
    return serialiser ? QString::fromStdString(serialiser->name()) : document.unsavedName();
}

// Removes the file of a window that went away while its autosave ran.
void removeOrphanedAutosave(const QString& path)
{
    if (QFile::exists(path) && !QFile::remove(path))
        TAMSOR_LOG(debug) << "Failed to remove orphaned autosave file";
}

} // namespace

QString MainWindow::autosaveFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)).filePath(QStringLiteral("autosave"));
}

void MainWindow::setSupportAddress(const QString& address)
{
    supportAddress() = address;
}

void MainWindow::setupAutosave()
{
    if (!autosaveTimer_) {
        autosaveTimer_ = new QTimer(this);
        connect(autosaveTimer_, &QTimer::timeout, this, &MainWindow::autosave);
    }
    autosaveTimer_->stop();
    const Preferences& preferences = Preferences::instance();
    if (!preferences.autosaveEnabled())
        return;
    if (autosaveIntervalOverride_.count() > 0)
        autosaveTimer_->setInterval(autosaveIntervalOverride_);
    else
        autosaveTimer_->setInterval(std::chrono::minutes(std::max(1, preferences.autosaveInterval())));
    autosaveTimer_->start();
}

void MainWindow::setAutosaveInterval(std::chrono::milliseconds interval)
{
    autosaveIntervalOverride_ = interval;
    setupAutosave();
}

std::chrono::milliseconds MainWindow::autosaveInterval() const
{
    return autosaveTimer_ && autosaveTimer_->isActive() ? autosaveTimer_->intervalAsDuration()
                                                        : std::chrono::milliseconds(0);
}

void MainWindow::autosave()
{
    // A cell being written by a save is left alone; the next interval tries again.
    if (saving_ || autosaving_)
        return;
    if (!document_ || document_->undoStack()->isClean())
        return;
    if (autosaveFile_.isEmpty()) {
        const QString folder = autosaveFolder();
        QTemporaryFile file(QDir(folder).filePath(QStringLiteral("rigwright-autosave-XXXXXX.kxmodel")));
        file.setAutoRemove(false);
        if (!makePrivateFolder(folder) || !file.open()) {
            TAMSOR_LOG(warning) << "Failed to create a temporary file for autosave";
            return;
        }
        autosaveFile_ = file.fileName();
    }
    autosaving_ = true;
    autosaveStale_ = false;
    autosaveTimer_->blockSignals(true);
    // The file holds this cell's unsaved work only until the cell is saved, undone to its saved
    // state, or replaced.
    connect(document_->undoStack(), &QUndoStack::cleanChanged, this, &MainWindow::autosavedCellCleanChanged,
            Qt::UniqueConnection);
    connect(document_.get(), &QObject::destroyed, this, &MainWindow::dropAutosave, Qt::UniqueConnection);

    const QString text = tr("Autosaving to %1...").arg(autosaveFile_);
    TAMSOR_LOG(debug) << text.toStdString();
    autosaveIndicator_ = new QWidget(statusBar());
    auto* layout = new QHBoxLayout(autosaveIndicator_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* label = new QLabel(text, autosaveIndicator_);
    auto* bar = new QProgressBar(autosaveIndicator_);
    bar->setRange(0, 0);
    for (QWidget* part : {static_cast<QWidget*>(label), static_cast<QWidget*>(bar)}) {
        part->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        layout->addWidget(part);
    }
    layout->addStretch();
    statusBar()->addWidget(autosaveIndicator_, 0);

    // The copy shares the meshes and lets editing go on meanwhile.
    std::shared_ptr<urdf::Project> copy(document_->project()->clone());
    urdf::SaveOptions options = saveOptions(Preferences::instance());
    // The cell's name goes in the archive's comment, outside the cell: whoever opens the file as a
    // cell archive and saves it writes none of it.
    options.archiveComment = autosaveComment(cellName(*document_)).toStdString();
    // Autosave archives are not signed: no passphrase is held for them.
    options.signingKey = {};
    const QString path = autosaveFile_;
    auto gone = windowGone_;
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        QString error;
        try {
            error = watcher->result();
        } catch (...) {
            error = tr("Unknown error");
        }
        watcher->deleteLater();
        autosaveCompleted(error);
    });
    watcher->setFuture(tamsor::runOnUserFilePool([copy, options, path, gone]() {
        QString error;
        try {
            error = writeAutosave(*copy, options, path);
        } catch (...) {
            error = QStringLiteral("Unknown error");
        }
        if (gone->load())
            removeOrphanedAutosave(path);
        return error;
    }));
}

void MainWindow::autosaveCompleted(const QString& error)
{
    if (!error.isEmpty()) {
        TAMSOR_LOG(error) << "Autosave failed: " << error.toStdString();
        QString text =
            tr("This cell failed to autosave. Try copying elements over to a new cell to avoid losing progress.");
        if (!supportAddress().isEmpty())
            text += QLatin1Char(' ')
                    + tr("Please contact Kestrune at <strong>%1</strong> to report this issue.")
                          .arg(supportAddress().toHtmlEscaped());
        QMessageBox box(QMessageBox::Critical, tr("Autosave failed"), text, QMessageBox::Ok, this);
        box.setDetailedText(error);
        box.exec();
    }
    if (autosaveIndicator_) {
        statusBar()->removeWidget(autosaveIndicator_);
        autosaveIndicator_->deleteLater();
        autosaveIndicator_ = nullptr;
    }
    autosaving_ = false;
    autosaveTimer_->blockSignals(false);
    if (std::exchange(autosaveStale_, false) || !document_ || document_->undoStack()->isClean())
        dropAutosave();
}

void MainWindow::dropAutosave()
{
    if (autosaving_) {
        autosaveStale_ = true;
        return;
    }
    if (!autosaveFile_.isEmpty() && QFile::exists(autosaveFile_) && !QFile::remove(autosaveFile_))
        TAMSOR_LOG(warning) << "Could not remove the autosave file " << autosaveFile_.toStdString();
}

void MainWindow::autosavedCellCleanChanged(bool clean)
{
    if (clean)
        dropAutosave();
}

void MainWindow::endAutosave()
{
    // A running autosave removes the file itself once it has written it.
    windowGone_->store(true);
    windowGone_ = std::make_shared<std::atomic_bool>(false);
    if (!autosaveFile_.isEmpty())
        QFile::remove(autosaveFile_);
    autosaveFile_.clear();
}

void MainWindow::checkForAutosaveFiles()
{
    QStringList ownFiles;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<MainWindow*>(widget); window && !window->autosaveFile_.isEmpty())
            ownFiles << window->autosaveFile_;
    const QStringList files = recoverableAutosaveFiles(autosaveFolder(), ownFiles);
    if (files.isEmpty())
        return;
    // Two texts rather than "%n file(s)": without a translation loaded, Qt's plural forms read "(s)".
    const QString question =
        files.size() == 1 ? tr("Rigwright failed to exit successfully last time it was run. Would you like to recover "
                               "1 automatically saved file from last session?")
                          : tr("Rigwright failed to exit successfully last time it was run. Would you like to recover "
                               "%1 automatically saved files from last session?")
                                .arg(files.size());
    QMessageBox box(QMessageBox::Question, tr("Recover autosave files"), question, QMessageBox::Yes | QMessageBox::No,
                    this);
    if (box.exec() != QMessageBox::Yes) {
        for (const QString& file : files)
            QFile::remove(file);
        return;
    }
    for (const QString& file : files) {
        openPath(file, [file](Document* document) {
            if (!document)
                return; // offered again at the next start
            // A recovered cell has never been saved; its file goes once it is, or once the
            // cell is closed (its work discarded, or saved elsewhere meanwhile). Only a run that
            // does not end keeps it, to be offered again.
            document->setSerialiser(nullptr);
            document->setUnsavedName(recoveredCellName(file));
            setRecoveredAutosavePath(*document, file);
            QObject::connect(document, &QObject::destroyed, [file] { QFile::remove(file); });
        });
    }
}

} // namespace editor
