// The main window's commands on whole cells: new, open (files, directories,
// recent projects), the background load behind them, and the window title.

#include "app/main_window.h"

#include "app/application.h"
#include "app/cell_loading.h"
#include "app/cell_saving.h"
#include "app/preference_values.h"

#include "cell/cancellation.h"
#include "cell/project.h"
#include "cell/project_serialiser.h"
#include "cell/world.h"
#include "constants/editor_settings_keys.h"
#include "document/asker.h"
#include "document/document.h"
#include "log/log.h"
#include "preferences/preferences.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QShortcut>
#include <QStandardPaths>
#include <QUndoStack>
#include <QUrl>

#include <exception>
#include <utility>

namespace editor {

namespace {

QString documentsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

// A window whose cell may make way for a loaded one: none, or one without
// unsaved work and without elements (such as the new cell at start-up).
bool holdsNoWork(const Document* document)
{
    return !document || (!document->hasUnsavedWork() && document->project()->world()->children().empty());
}

// A busy dialog that only its owner ends, so that no nested loop returns before the work it waits
// for is done. Where the work can be stopped, its Cancel button asks for that, and so do Escape and
// the window's close button while Cancel can be pressed; elsewhere they do nothing. The owner ends
// the dialog once the work has stopped.
class SteadyProgressDialog : public QProgressDialog
{
public:
    explicit SteadyProgressDialog(QWidget* parent) : QProgressDialog(parent)
    {
        // The dialog's own answer to a cancel resets and hides it: here the owner decides.
        disconnect(this, SIGNAL(canceled()), this, SLOT(cancel()));
    }

    // Null for no Cancel button.
    void offerCancel(std::function<void()> cancel)
    {
        if (cancel) {
            cancelButton_ = new QPushButton(MainWindow::tr("Cancel"), this);
            cancelButton_->setObjectName(QStringLiteral("cancelButton"));
            setCancelButton(cancelButton_);
            connect(this, &QProgressDialog::canceled, this, std::move(cancel));
        } else {
            setCancelButton(nullptr);
        }
        // Every cancel button given to the dialog brings an Escape shortcut of its own, and two of
        // them cancel each other out: Escape goes through reject() instead.
        for (QShortcut* shortcut : findChildren<QShortcut*>())
            shortcut->setEnabled(false);
    }

    void reject() override
    {
        if (cancelButton_ && cancelButton_->isVisible() && cancelButton_->isEnabled())
            cancelButton_->click();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        reject();
    }

private:
    QPointer<QPushButton> cancelButton_;
};

} // namespace

void MainWindow::newCell()
{
    Preferences& preferences = Preferences::instance();
    auto document = std::make_unique<Document>(newProject(tr("New Cell").toStdString(), preferences));
    document->setNewCell(true);
    applyPreferences(*document, preferences);
    if (!document_) {
        setDocument(std::move(document));
        return;
    }
    // Windows delete themselves when closed.
    auto* window = new MainWindow;
    window->setDocument(std::move(document));
    window->show();
}

void MainWindow::openCell(const QString& path)
{
    openPath(path, [path](Document* document) {
        Preferences& preferences = Preferences::instance();
        if (document && document->serialiser())
            preferences.addRecentProject(QString::fromStdString(document->serialiser()->filePath()));
        else if (!document)
            preferences.removeRecentProject(path);
    });
}

void MainWindow::openPath(const QString& chosen, OpenCallback callback)
{
    if (saving_) {
        // The cell being written must stay as it is until its save is complete.
        whenNotSaving([this, chosen, callback = std::move(callback)] { openPath(chosen, callback); });
        return;
    }
    // A cell's "model.json" chosen in the file dialog opens the cell it belongs to.
    const QString path = cellPathFor(chosen);
    if (raiseExistingWindow(path))
        return;
    std::shared_ptr<urdf::ProjectSerialiser> serialiser;
    try {
        // A preset's metadata is read here already.
        serialiser = serialiserForPath(path, saveOptions(Preferences::instance()));
    } catch (const std::exception& e) {
        errorString = QString::fromUtf8(e.what());
        TAMSOR_LOG(warning) << "Could not open " << path.toStdString() << ": " << e.what();
        showLoadError(this, errorString);
        callback(nullptr);
        return;
    }
    loadDeferred(std::move(serialiser), std::move(callback));
}

bool MainWindow::raiseExistingWindow(const QString& path)
{
    const QString wanted = QFileInfo(path).canonicalFilePath();
    if (wanted.isEmpty())
        return false;
    for (MainWindow* window : Application::mainWindows()) {
        if (QFileInfo(window->windowFilePath()).canonicalFilePath() != wanted)
            continue;
        window->raise();
        window->show();
        window->activateWindow();
        return true;
    }
    return false;
}

QProgressDialog* MainWindow::showProgressDialog(const QString& label, std::function<void()> cancel)
{
    auto* dialog = new SteadyProgressDialog(this);
    auto* bar = new QProgressBar(dialog);
    bar->setRange(0, 0);
    dialog->setBar(bar);
    dialog->setLabelText(label);
    dialog->offerCancel(std::move(cancel));
    dialog->setRange(0, 0);
    dialog->setMinimumDuration(0);
    // Application-modal: no second load or save starts from the user meanwhile.
    dialog->setModal(true);
    dialog->show();
    return dialog;
}

void MainWindow::loadDeferred(std::shared_ptr<urdf::ProjectSerialiser> serialiser, OpenCallback callback)
{
    auto cancellation = std::make_shared<urdf::Cancellation>();
    auto* watcher = new CellLoadWatcher(this);
    auto busy = std::make_shared<QPointer<QProgressDialog>>();
    // Cancel leaves the window as it was at once: the load is told to stop and nothing of it
    // reaches the window; a document it still builds is deleted where it arrives.
    *busy = showProgressDialog(loadingLabel(*serialiser), [this, watcher, busy, cancellation] {
        cancellation->request();
        disconnect(watcher, nullptr, this, nullptr);
        watcher->deleteLater();
        if (QProgressDialog* dialog = *busy) {
            dialog->hide();
            dialog->deleteLater();
        }
        TAMSOR_LOG(info) << "Opening a cell was cancelled";
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, busy, watcher, callback]() {
        const CellLoadResult result = watcher->takeResult();
        watcher->deleteLater();
        delete busy->data();
        // A load that stopped on its own request: the window was told already.
        if (result.cancelled)
            return;
        finishLoad(result, callback);
    });
    watcher->setFuture(startDocumentLoad(std::move(serialiser), std::move(cancellation)));
}

void MainWindow::finishLoad(const CellLoadResult& result, const OpenCallback& callback)
{
    if (saving_) {
        whenNotSaving([this, result, callback] { finishLoad(result, callback); });
        return;
    }
    if (!result.document) {
        errorString = result.error;
        TAMSOR_LOG(warning) << "Loading a cell failed: " << result.error.toStdString();
        // The box runs an event loop of its own; the callback is a copy in case
        // the window goes away meanwhile.
        const OpenCallback report = callback;
        showLoadError(this, result.error);
        report(nullptr);
        return;
    }
    std::unique_ptr<Document> document(result.document);
    applyPreferences(*document, Preferences::instance());
    MainWindow* target = this;
    if (!holdsNoWork(document_.get()))
        target = new MainWindow;
    Document* shown = document.get();
    target->setDocument(std::move(document));
    // A new window shows the cell, and so does this one when it was closed and kept: a cell handed
    // over to the start-up window after the user closed it.
    if (target != this || closed_) {
        closed_ = false;
        target->show();
    }
    const OpenCallback report = callback;
    if (!result.warnings.isEmpty()) {
        for (const QString& warning : result.warnings)
            TAMSOR_LOG(warning) << warning.toStdString();
        // The cell opened whole; what stays beside it is for the user to know, not to decide.
        QMessageBox::warning(target, tr("Warning"), result.warnings.join(tr(", ")), QMessageBox::Ok);
    }
    report(shown);
}

void MainWindow::setDocument(std::unique_ptr<Document> document)
{
    if (saving_) {
        TAMSOR_LOG(warning) << "The cell cannot be replaced while it is being saved";
        return;
    }
    std::unique_ptr<Document> previous = std::move(document_);
    document_ = std::move(document);
    // The panels let go of the previous document before it is deleted.
    showDocument(previous.get());
    previous.reset();
    updateWindowTitle();
    if (document_) {
        connect(document_->undoStack(), &QUndoStack::cleanChanged, this, &MainWindow::updateWindowTitle);
        connect(document_.get(), &Document::displayNameChanged, this, &MainWindow::updateWindowTitle);
    }
}

Document* MainWindow::document() const
{
    return document_.get();
}

QString MainWindow::lastError() const
{
    return errorString;
}

void MainWindow::updateWindowTitle()
{
    if (!document_) {
        setWindowTitle(QGuiApplication::applicationDisplayName());
        setWindowFilePath(QString());
        setWindowModified(false);
        return;
    }
    setWindowTitle(
        QStringLiteral("%1[*] - %2").arg(document_->displayName(), QGuiApplication::applicationDisplayName()));
    const auto serialiser = document_->serialiser();
    setWindowFilePath(serialiser ? QString::fromStdString(serialiser->filePath()) : QString());
    setWindowModified(document_->hasUnsavedWork());
}

void MainWindow::updateRecentProjects()
{
    QMenu* menu = recentProjectsMenu();
    const QList<QAction*> old = menu->actions();
    for (QAction* action : old) {
        menu->removeAction(action);
        delete action;
    }
    const QStringList projects = Preferences::instance().recentProjects();
    menu->setEnabled(!projects.isEmpty());
    for (qsizetype i = 0; i < projects.size(); ++i) {
        const QString path = projects[i];
        auto* action = new QAction(QStringLiteral("&%1. %2").arg(QString::number(i + 1), path), this);
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] { openRecentProject(path); });
        menu->addAction(action);
    }
}

void MainWindow::openRecentProject(const QString& path)
{
    openCell(path);
}

void MainWindow::openCellAction()
{
    const QString filters = QStringLiteral("Kestrune Definition (*.kxmodel *.kxpreset);;Kestrune Cell (*.kxmodel);;"
                                           "Kestrune Presets (*.kxpreset);;All Files (*.*)");
    // The name a save would propose is only offered when such a file is there to open.
    QString start = fileDialogLocation();
    if (!QFileInfo(start).isFile())
        start = QFileInfo(start).isDir() ? start : QFileInfo(start).absolutePath();
    const QString file = QFileDialog::getOpenFileName(this, tr("Open a cell file"), start, filters, nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    if (file.isEmpty())
        return;
    windowSettings_->setValue(settings::mainWindowSaveLocation, QFileInfo(file).absolutePath());
    openCell(file);
}

void MainWindow::openCellDirectoryAction()
{
    const QString directory =
        QFileDialog::getExistingDirectory(this, tr("Open a cell directory"), directoryDialogLocation(),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (directory.isEmpty())
        return;
    windowSettings_->setValue(settings::mainWindowSaveDirectoryLocation, QFileInfo(directory).dir().absolutePath());
    openCell(directory);
}

QString MainWindow::fileDialogLocation() const
{
    // The remembered folder may be gone (a removed drive): the dialog opens in what is left of it.
    const QDir folder(
        existingFolder(windowSettings_->value(settings::mainWindowSaveLocation, documentsFolder()).toString()));
    if (!document_ || !document_->project()->model())
        return folder.absolutePath();
    const auto& properties = document_->project()->model()->properties;
    return folder.absoluteFilePath(
        proposedArchiveName(QString::fromStdString(properties.name), QString::fromStdString(properties.version)));
}

QString MainWindow::directoryDialogLocation() const
{
    return existingFolder(
        windowSettings_->value(settings::mainWindowSaveDirectoryLocation, documentsFolder()).toString());
}

} // namespace editor
