// The main window's commands that write whole cells: save in place, save as a
// new archive or directory, save a copy, hand the cell to Tamsor, and ask
// before unsaved work is lost. Every save runs on the thread pool behind a
// busy dialog and ends in one completion step on the GUI thread.

#include "app/main_window.h"

#include "ui_main_window.h"

#include "app/cell_loading.h"
#include "app/cell_saving.h"
#include "app/preference_values.h"

#include "cell/cancellation.h"
#include "cell/model_conversions.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "cell/world.h"
#include "cell/project_serialiser.h"
#include "constants/editor_settings_keys.h"
#include "concurrent/user_file_pool.h"
#include "dialogs/preset_dialog.h"
#include "document/document.h"
#include "log/log.h"
#include "persistence/archive_model_serialiser.h"
#include "persistence/model_serialiser.h"
#include "persistence/preset_serialiser.h"
#include "preferences/preferences.h"
#include "preferences/preferences_page.h"
#include "widgets/save_file_dialog.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTimer>
#include <QUndoStack>
#include <QVariant>

#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <exception>
#include <set>
#include <string>
#include <utility>

namespace editor {

namespace {

// The document property that carries the recovered autosave file with its cell.
constexpr char recoveredPathProperty[] = "rigwrightRecoveredAutosave";

std::string& cellVerifyingKey()
{
    static std::string key;
    return key;
}

std::string joined(const std::vector<std::string>& texts, const std::string& separator)
{
    std::string all;
    for (const std::string& text : texts) {
        if (!all.empty())
            all += separator;
        all += text;
    }
    return all;
}

// The cells whose saves have told, in this run of the program, that they were not signed.
std::set<std::string>& cellsToldUnsigned()
{
    static std::set<std::string> cells;
    return cells;
}

// A cell is known by its record's identity, which its copies and new places keep.
std::string cellIdentity(const Document& document, const urdf::ProjectSerialiser& serialiser)
{
    if (const urdf::Model* model = document.project()->model())
        return boost::uuids::to_string(model->properties.uuid);
    return serialiser.filePath();
}

} // namespace

void MainWindow::setupSaveActions()
{
    connect(ui->actionSave, &QAction::triggered, this, &MainWindow::saveCommand);
    connect(ui->actionSaveAs, &QAction::triggered, this, &MainWindow::saveAsCommand);
    connect(ui->actionSaveCopy, &QAction::triggered, this, &MainWindow::saveCopyCommand);
    connect(ui->actionSaveAsDirectory, &QAction::triggered, this, &MainWindow::saveAsDirectoryCommand);
    connect(ui->actionOpenInTamsor, &QAction::triggered, this, &MainWindow::openInTamsorCommand);
    connect(ui->actionClose, &QAction::triggered, this, &MainWindow::closeCellCommand);
    for (QAction* action : {ui->actionSave, ui->actionSaveAs, ui->actionSaveCopy, ui->actionSaveAsDirectory,
                            ui->actionOpenInTamsor, ui->actionClose})
        action->setVisible(true);
    setupToolActions();
    setupAutosave();
    connect(&Preferences::instance(), &Preferences::autosaveChanged, this, &MainWindow::setupAutosave);
}

void MainWindow::setRecoveredAutosavePath(Document& document, const QString& path)
{
    document.setProperty(recoveredPathProperty, path);
}

void MainWindow::setCellVerifyingKey(const std::string& publicKeyPem)
{
    cellVerifyingKey() = publicKeyPem;
}

QString MainWindow::recoveredAutosavePathOf(const Document& document)
{
    return document.property(recoveredPathProperty).toString();
}

void MainWindow::whenNotSaving(std::function<void()> work)
{
    if (saving_)
        afterSave_.append(std::move(work));
    else
        work();
}

bool MainWindow::saveDeferred(std::shared_ptr<urdf::ProjectSerialiser> serialiser, SaveCallback callback,
                              SaveTarget target)
{
    if (!document_ || !serialiser || saving_)
        return false;
    Document* document = document_.get();
    std::function<CellSaveResult()> task;
    std::shared_ptr<urdf::Cancellation> cancellation;
    if (auto preset = std::dynamic_pointer_cast<urdf::PresetSerialiser>(serialiser)) {
        // A preset is described again before it is written.
        PresetDialog dialog(*document->project(), this);
        try {
            dialog.setPreset(preset->loadPresetData());
        } catch (const std::exception& e) {
            TAMSOR_LOG(warning) << "Could not read the preset's description: " << e.what();
        }
        if (dialog.exec() != QDialog::Accepted || document_.get() != document)
            return false;
        PresetData contents = dialog.preset();
        urdf::PreviewImage preview = urdf::toPreviewImage(dialog.captureThumbnail());
        // Stopped on the user's request until its new archive replaces the old one.
        cancellation = std::make_shared<urdf::Cancellation>();
        serialiser->setCancellation(cancellation);
        task = [document, preset, cancellation, contents = std::move(contents), preview = std::move(preview)]() {
            CellSaveResult result;
            try {
                auto written = urdf::Preset::fromProject(*document->project(), contents);
                written->preview = preview;
                preset->savePreset(*written);
                result.saved = true;
            } catch (const std::exception& e) {
                if (cancellation->requested())
                    result.cancelled = true;
                else
                    result.error = QString::fromUtf8(e.what());
            }
            return result;
        };
    } else {
        // A save that can be stopped is stopped on the user's request until its commit point;
        // from there on it runs to its end.
        if (serialiser->savesCancellably())
            cancellation = std::make_shared<urdf::Cancellation>();
        serialiser->setCancellation(cancellation);
        task = [document, serialiser, cancellation]() {
            CellSaveResult result;
            result.saved = document->save(serialiser, result.error);
            if (!result.saved && cancellation && cancellation->requested()) {
                result.cancelled = true;
                result.error.clear();
            }
            return result;
        };
    }

    // Until the completion step has run, nothing may replace or change the
    // cell that the task reads: opens and insertions wait, the busy dialog
    // holds every window and cannot be closed. Cancel asks the save to stop;
    // the dialog stays until the save has cleaned up or committed.
    saving_ = true;
    QPointer<QProgressDialog> busy;
    std::function<void()> cancel;
    if (cancellation) {
        cancel = [this, &busy, cancellation] {
            if (!busy)
                return;
            if (cancellation->request())
                busy->setLabelText(tr("Cancelling the save..."));
            if (auto* button = busy->findChild<QPushButton*>(QStringLiteral("cancelButton")))
                button->setEnabled(false);
        };
    }
    busy = showProgressDialog(tr("Saving cell..."), cancel);
    QTimer committing;
    if (cancellation) {
        // Past its commit point the save can no longer be stopped: Cancel goes grey.
        committing.setInterval(50);
        connect(&committing, &QTimer::timeout, this, [&busy, &committing, cancellation] {
            if (!busy || !cancellation->committing())
                return;
            if (auto* button = busy->findChild<QPushButton*>(QStringLiteral("cancelButton")))
                button->setEnabled(false);
            committing.stop();
        });
        committing.start();
    }
    QEventLoop waiting;
    bool saved = false;
    auto* watcher = new QFutureWatcher<CellSaveResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [&, watcher] {
        CellSaveResult result;
        try {
            result = watcher->result();
        } catch (...) {
            result.error = failureText(std::current_exception());
        }
        watcher->deleteLater();
        committing.stop();
        delete busy.data();
        // Later saves through this serialiser bring their own request.
        serialiser->setCancellation(nullptr);
        saved = result.saved;
        saveCompleted(result, serialiser, callback, target);
        waiting.quit();
    });
    // Written on the pool of the user's files; the meshes inside are exported on the computation pool.
    watcher->setFuture(tamsor::runOnUserFilePool(std::move(task)));
    waiting.exec();
    saving_ = false;

    const QList<std::function<void()>> waited = std::exchange(afterSave_, {});
    for (const auto& work : waited)
        work();
    return saved;
}

void MainWindow::saveCompleted(const CellSaveResult& result, const std::shared_ptr<urdf::ProjectSerialiser>& serialiser,
                               const SaveCallback& callback, SaveTarget target)
{
    if (result.cancelled) {
        // Nothing was written: the cell stays modified, and whoever asked learns it was not saved.
        TAMSOR_LOG(info) << "Saving a cell was cancelled";
        statusBar()->showMessage(tr("The save was cancelled: the cell on disk is as it was"), 10000);
        if (callback)
            callback(false, {});
        return;
    }
    if (!result.saved) {
        errorString = result.error;
        TAMSOR_LOG(warning) << "Saving a cell failed: " << result.error.toStdString();
        QMessageBox box(QMessageBox::Critical, tr("Error Saving Cell"), errorString, QMessageBox::Ok, this);
        box.setDetailedText(errorString);
        box.exec();
        return;
    }
    // Only a cell written to its own place is safe to close without asking.
    const bool ownPlace = target != SaveTarget::Copy && document_;
    if (ownPlace) {
        if (target == SaveTarget::NewPlace) {
            document_->setSerialiser(serialiser);
            // What the new place offers (the model record of a cell) is offered now.
            updateActions();
        }
        document_->undoStack()->setClean();
    }

    std::vector<std::string> warnings = serialiser->warnings();
    // That a cell is not signed is told in the box once per cell while the program runs; later saves
    // of it say so in the status bar.
    const auto unsignedNote = std::find(warnings.begin(), warnings.end(), urdf::ModelSerialiser::unsignedWarning());
    bool toldUnsigned = false;
    if (unsignedNote != warnings.end() && document_) {
        if (!cellsToldUnsigned().insert(cellIdentity(*document_, *serialiser)).second) {
            warnings.erase(unsignedNote);
            statusBar()->showMessage(tr("Saved. The cell is not signed: no cell signing certificate has been "
                                        "specified (Preferences > Integrator)."),
                                     10000);
        } else {
            toldUnsigned = true;
        }
    }
    if (!warnings.empty()) {
        QMessageBox box(QMessageBox::Warning, tr("Warning"),
                        QString::fromStdString(joined(warnings, tr(", ").toStdString())), QMessageBox::Ok, this);
        if (toldUnsigned)
            box.setInformativeText(
                tr("Later saves of this cell say so in the status bar only, until Rigwright is started again."));
        box.exec();
    }

    auto* directory = dynamic_cast<urdf::ModelSerialiser*>(serialiser.get());
    if (!Preferences::instance().privateKeyFile().isEmpty() && directory
        && !dynamic_cast<urdf::PresetSerialiser*>(serialiser.get())) {
        std::string reason;
        const bool valid =
            cellVerifyingKey().empty() ? directory->verify(reason) : directory->verify(reason, cellVerifyingKey());
        if (!valid) {
            QMessageBox box(QMessageBox::Warning, tr("Invalid cell signature"),
                            tr("The signature for this cell failed to validate. Check there are no extraneous file "
                               "processes running (eg. File journaling in MacOS). Robot code generation will be "
                               "unavailable."),
                            QMessageBox::Ok);
            box.setDetailedText(QString::fromStdString(reason));
            box.exec();
        }
    }

    if (ownPlace && document_) {
        const QString recovered = recoveredAutosavePathOf(*document_);
        if (!recovered.isEmpty()) {
            TAMSOR_LOG(info) << "Removing recovered autosave from '" << recovered.toStdString() << "'...";
            QFile::remove(recovered);
            setRecoveredAutosavePath(*document_, QString());
        }
    }
    if (callback)
        callback(true, serialiser);
}

bool MainWindow::saveCell()
{
    if (!document_ || !document_->serialiser())
        return false;
    return saveDeferred(document_->serialiser(), [](bool saved, std::shared_ptr<urdf::ProjectSerialiser> used) {
        if (saved && dynamic_cast<urdf::ModelSerialiser*>(used.get()))
            Preferences::instance().addRecentProject(QString::fromStdString(used->filePath()));
    });
}

void MainWindow::saveCell(const QString& path, SaveCallback callback)
{
    auto archive =
        std::make_shared<urdf::ArchiveModelSerialiser>(path.toStdString(), saveOptions(Preferences::instance()));
    saveDeferred(archive, std::move(callback), SaveTarget::Copy);
}

void MainWindow::saveCell(const QString& path)
{
    saveCell(path, [path](bool saved, const std::shared_ptr<urdf::ProjectSerialiser>&) {
        if (saved)
            Preferences::instance().addRecentProject(path);
    });
}

void MainWindow::savePromptDeferred(SaveCallback callback, SaveTarget target)
{
    // The dialog completes a bare name to ".kxmodel" itself, so that it asks before replacing that file.
    QString path =
        tamsor::getSaveFileName(this, tr("Save Kestrune Cell"), fileDialogLocation(),
                                tr("Kestrune Cell Files (*.kxmodel)"), nullptr, QFileDialog::DontUseNativeDialog);
    if (path.isEmpty()) {
        if (callback)
            callback(false, {});
        return;
    }
    windowSettings_->setValue(settings::mainWindowSaveLocation, QFileInfo(path).absolutePath());
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".kxmodel");
    auto archive =
        std::make_shared<urdf::ArchiveModelSerialiser>(path.toStdString(), saveOptions(Preferences::instance()));
    saveDeferred(archive, std::move(callback), target);
}

void MainWindow::saveAsDeferred(SaveCallback callback)
{
    savePromptDeferred(
        [callback](bool saved, std::shared_ptr<urdf::ProjectSerialiser> used) {
            // The completion step has already moved the cell to the new archive.
            if (saved && dynamic_cast<urdf::ModelSerialiser*>(used.get()))
                Preferences::instance().addRecentProject(QString::fromStdString(used->filePath()));
            if (callback)
                callback(saved, std::move(used));
        },
        SaveTarget::NewPlace);
}

void MainWindow::saveCommand()
{
    if (!document_)
        return;
    if (document_->serialiser())
        saveInPlace();
    else
        saveAsCommand();
}

bool MainWindow::saveInPlace()
{
    if (document_->serialiser()->savesIntoImportedFiles())
        return saveImportedCell();
    return saveCell();
}

bool MainWindow::saveAsCell()
{
    // Not saved until the save says so: a cancelled prompt or a failure keeps the cell unsaved.
    bool saved = false;
    saveAsDeferred([&saved](bool done, const std::shared_ptr<urdf::ProjectSerialiser>&) { saved = done; });
    return saved;
}

bool MainWindow::saveImportedCell()
{
    if (!document_ || !document_->serialiser())
        return false;
    if (document_->undoStack()->isClean())
        return true;
    const std::shared_ptr<urdf::ProjectSerialiser> imported = document_->serialiser();
    QMessageBox box(QMessageBox::Question, tr("Save Cell"),
                    tr("This cell was imported from the %1 \"%2\". Save it as a cell of its own, or write it into "
                       "the %1?")
                        .arg(QString::fromUtf8(imported->typeName()), QString::fromStdString(imported->name())),
                    QMessageBox::NoButton, this);
    urdf::ImportedSavePlan plan;
    {
        // Worked out as the save will do it, from what the load kept: no tool runs.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        plan = imported->planImportedSave(*document_->project());
        QApplication::restoreOverrideCursor();
    }
    QString detail;
    const QString informative = importedSaveText(plan, QString::fromStdString(imported->directory()), &detail);
    box.setInformativeText(informative);
    if (!detail.isEmpty())
        box.setDetailedText(detail);
    QPushButton* asCell = box.addButton(tr("Save as Cell..."), QMessageBox::AcceptRole);
    QPushButton* into = box.addButton(tr("Write into Package"), QMessageBox::DestructiveRole);
    // Nothing is written that the save would have to refuse halfway.
    into->setEnabled(plan.refusal.empty());
    QPushButton* exported =
        plan.offerExport ? box.addButton(tr("Export ROS Package..."), QMessageBox::ActionRole) : nullptr;
    box.addButton(QMessageBox::Cancel);
    box.setDefaultButton(asCell);
    box.exec();
    if (box.clickedButton() == into)
        return saveCell();
    if (exported && box.clickedButton() == exported) {
        // A copy: the cell stays unsaved in its place.
        exportRosPackage();
        return false;
    }
    if (box.clickedButton() != asCell)
        return false;
    return saveAsCell();
}

QString MainWindow::importedSaveText(const urdf::ImportedSavePlan& plan, const QString& folder, QString* detail)
{
    using Change = urdf::ImportedFileWrite::Change;
    QStringList lines;
    for (const urdf::ImportedFileWrite& file : plan.files) {
        QString path = QString::fromStdString(file.path);
        // Named inside the package, which the text names once.
        if (!folder.isEmpty() && path.startsWith(folder + QLatin1Char('/')))
            path = path.mid(folder.size() + 1);
        path = QDir::toNativeSeparators(path);
        switch (file.change) {
        case Change::Edited:
            lines << tr("%1 (changed where the cell was edited)").arg(path);
            break;
        case Change::Created:
            lines << tr("%1 (new file)").arg(path);
            break;
        case Change::Replaced:
            lines << tr("%1 (the file there is replaced)").arg(path);
            break;
        }
    }
    QString text;
    if (!plan.note.empty())
        text = QString::fromStdString(plan.note) + QStringLiteral("\n\n");
    if (!plan.refusal.empty())
        return text + tr("It cannot be written into: %1").arg(QString::fromStdString(plan.refusal));
    if (lines.isEmpty())
        return text + tr("Writing into it changes no file: the package holds what the cell describes.");
    // A long list (many new mesh files) ends in a count; the details hold all of it.
    constexpr int shownLines = 12;
    QStringList shown = lines;
    if (lines.size() > shownLines) {
        shown = lines.mid(0, shownLines - 1);
        shown << tr("... and %n more (see the details)", nullptr, int(lines.size()) - (shownLines - 1));
        if (detail)
            *detail = lines.join(QLatin1Char('\n'));
    }
    const QString where =
        folder.isEmpty()
            ? tr("Writing into it writes exactly these files:")
            : tr("Writing into it writes exactly these files in %1:").arg(QDir::toNativeSeparators(folder));
    return text + where + QLatin1Char('\n') + shown.join(QLatin1Char('\n'));
}

void MainWindow::saveAsCommand()
{
    if (document_)
        saveAsDeferred({});
}

void MainWindow::saveCopyCommand()
{
    if (document_)
        savePromptDeferred({}, SaveTarget::Copy);
}

void MainWindow::saveAsDirectoryCommand()
{
    if (!document_)
        return;
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Choose a directory to save this cell"), directoryDialogLocation(),
                                          QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (folder.isEmpty())
        return;
    if (folderHoldsCell(folder)) {
        QMessageBox::critical(this, tr("Cell already exists"),
                              tr("This directory already contains a cell model. Clear the directory or save into a "
                                 "new directory."),
                              QMessageBox::Ok);
        return;
    }
    if (folderHasVisibleEntries(folder)) {
        const auto answer = QMessageBox::warning(
            this, tr("Directory is not empty"),
            tr("The directory you have selected already has files inside it. Files with the same names as the "
               "cell's files will be replaced. Would you like to continue?"),
            QMessageBox::No | QMessageBox::Yes, QMessageBox::NoButton);
        if (answer != QMessageBox::Yes)
            return;
    }
    windowSettings_->setValue(settings::mainWindowSaveDirectoryLocation, folder);
    auto cell = std::make_shared<urdf::ModelSerialiser>(folder.toStdString(), saveOptions(Preferences::instance()));
    saveDeferred(
        cell,
        [](bool saved, std::shared_ptr<urdf::ProjectSerialiser> used) {
            if (saved)
                Preferences::instance().addRecentProject(QString::fromStdString(used->filePath()));
        },
        SaveTarget::NewPlace);
}

void MainWindow::openInTamsorCommand()
{
    if (!document_)
        return;
    QPointer<MainWindow> self(this);
    SaveCallback start = [self](bool saved, std::shared_ptr<urdf::ProjectSerialiser> used) {
        if (saved && self && used)
            self->startTamsor(used);
    };
    // Tamsor takes a cell: one imported from a package is saved as one first.
    if (document_->serialiser() && !document_->serialiser()->savesIntoImportedFiles())
        saveDeferred(document_->serialiser(), std::move(start));
    else
        saveAsDeferred(std::move(start));
}

void MainWindow::startTamsor(const std::shared_ptr<urdf::ProjectSerialiser>& serialiser)
{
    QString folder = Preferences::instance().tamsorPath();
    if (folder.isEmpty())
        folder = QCoreApplication::applicationDirPath();
    const QString program = folder + QDir::separator() + QStringLiteral("tamsor");
    const QString cellFolder = QString::fromStdString(serialiser->directory());
    if (cellFolder.isEmpty())
        return;
    // The program and its one argument go to the system as they are, never
    // through a shell.
    if (QProcess::startDetached(program, {cellFolder}))
        return;
    TAMSOR_LOG(warning) << "Could not start " << program.toStdString();
    const auto answer = QMessageBox::warning(this, tr("Could not find Tamsor"),
                                             tr("Rigwright could not find Tamsor. Configure its location now?"),
                                             QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::Yes)
        openPreferencesPage(PreferencesPage::General);
}

bool MainWindow::maybeSave()
{
    if (!document_)
        return true;
    // Asked exactly when the title marks the cell as modified.
    if (!document_->hasUnsavedWork())
        return true;
    const auto answer =
        QMessageBox::warning(this, tr("Confirm Quit"), tr("Do you want to save your changes?"),
                             QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::NoButton);
    if (answer == QMessageBox::Discard)
        return true;
    if (answer != QMessageBox::Save)
        return false;
    // Not saved until the save says so: a cancelled prompt or a failure keeps the window.
    return document_->serialiser() ? saveInPlace() : saveAsCell();
}

void MainWindow::closeCellCommand()
{
    if (maybeSave())
        dropCell();
}

void MainWindow::dropCell()
{
    setDocument(nullptr);
    if (!document_)
        endAutosave();
}

} // namespace editor
