// Preset import into the window's cell: from the world tree's drops, from
// "kxpreset:" links and through the meta-object.
#include "app/main_window.h"

#include "app/application.h"
#include "app/window_preset_drops.h"

#include "cell/element.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/model_conversions.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "cell/world.h"
#include "dialogs/bulk_rename_dialog.h"
#include "document/document.h"
#include "library/preset_library_view.h"
#include "library/preset_library_widget.h"
#include "log/log.h"
#include "panels/urdf_widget.h"
#include "view/simulation_widget.h"
#include "presets/preset_exception.h"
#include "presets/preset_id.h"
#include "presets/preset_remote_sync.h"
#include "concurrent/continuation.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFuture>
#include <QFutureWatcher>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>
#include <optional>
#include <vector>

namespace editor {

// What the insertion step needs of the cell: the document it was started on
// (gone or replaced: the import is abandoned) and the destination by UUID, so
// that no pointer into the cell is kept while the preset loads.
struct MainWindow::PresetInsertion
{
    enum class Target
    {
        World,
        Link,
        Joint
    };

    std::string id;
    QPointer<Document> document;
    Target target = Target::World;
    tamsor::Uuid destination{};
    Eigen::Isometry3d origin = Eigen::Isometry3d::Identity();
    // Set when the cell's elements changed before the preset was inserted.
    bool abandoned = false;
};

namespace {

// The names that both sorted lists hold, each once.
std::vector<std::string> clashingNames(const std::vector<std::string>& cell, const std::vector<std::string>& preset)
{
    std::vector<std::string> common;
    std::set_intersection(cell.begin(), cell.end(), preset.begin(), preset.end(), std::back_inserter(common));
    common.erase(std::unique(common.begin(), common.end()), common.end());
    return common;
}

} // namespace

void MainWindow::setupPresetImport()
{
    urdfWidget_->setPresetImport(
        [this](const std::string& id, urdf::Element* destination, const Eigen::Isometry3d& origin) {
            importPresetAfterDrop(id, destination, origin);
        });
    // Holds no state: one serves every window.
    static WindowPresetDrops viewDrops;
    simulationWidget_->setPresetDrops(&viewDrops);
    // Edit opens the archive in the window the user works in; none holding the
    // active window, Edit is offered to no one.
    presetLibraryWidget_->view()->setEditor({[] { return Application::activeMainWindow() != nullptr; },
                                             [](const QString& archive) {
                                                 if (MainWindow* window = Application::activeMainWindow())
                                                     window->openCell(archive);
                                             }});
}

void MainWindow::importPresetAfterDrop(const std::string& id, urdf::Element* destination,
                                       const Eigen::Isometry3d& origin)
{
    // The import runs after the drop is over: it may wait for a download or ask
    // for new names, and the drag's source should not wait for that.
    QPointer<Document> document(document_.get());
    std::optional<boost::uuids::uuid> where;
    if (destination)
        where = destination->uuid();
    QMetaObject::invokeMethod(
        this,
        [this, id, document, where, origin] {
            if (document != document_.get())
                return;
            urdf::Element* again = nullptr;
            if (document_ && where) {
                again = dynamic_cast<urdf::Element*>(document_->project()->world()->findItem(*where));
                if (!again)
                    return;
            }
            importPreset(id, again, origin);
        },
        Qt::QueuedConnection);
}

void MainWindow::openPresetUrl(const QUrl& url)
{
    if (url.scheme().compare(QLatin1String("kxpreset"), Qt::CaseInsensitive) != 0)
        return;
    TAMSOR_LOG(info) << "Opening preset link " << url.toString().toStdString();
    // "kxpreset:///a/b" and "kxpreset:a/b" both name the preset "a/b".
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    importPreset(path.toStdString());
}

void MainWindow::showPresetFailure(const QString& text)
{
    QMessageBox::critical(this, tr("Failed to import preset"), text, QMessageBox::Ok);
}

void MainWindow::importPreset(const std::string& id, urdf::Element* destination, const Eigen::Isometry3d& origin)
{
    PresetRemoteSync* sync = PresetRemoteSync::instance();
    // An id from outside names a file of the presets folder and nothing else.
    if (!sync || !presetArchivePath(sync->presetsPath(), id)) {
        TAMSOR_LOG(warning) << "Failed to import preset " << id << ": "
                            << (sync ? "the id is not a preset of the presets folder" : "there is no preset library");
        showPresetFailure(PresetException(PresetException::PresetNotFound).message());
        return;
    }

    auto insertion = std::make_shared<PresetInsertion>();
    insertion->id = id;
    insertion->origin = origin;
    if (destination && destination->type() == urdf::ElementType::Link)
        insertion->target = PresetInsertion::Target::Link;
    else if (destination && destination->type() == urdf::ElementType::Joint)
        insertion->target = PresetInsertion::Target::Joint;
    if (insertion->target != PresetInsertion::Target::World)
        insertion->destination = destination->uuid();

    if (saving_) {
        // The destination is looked up again once the save is complete.
        whenNotSaving([this, insertion] {
            urdf::Element* again = nullptr;
            if (document_ && insertion->target != PresetInsertion::Target::World)
                again = dynamic_cast<urdf::Element*>(document_->project()->world()->findItem(insertion->destination));
            if (insertion->target == PresetInsertion::Target::World || again)
                importPreset(insertion->id, again, insertion->origin);
        });
        return;
    }

    if (!document_)
        newCell();
    if (!document_)
        return;
    insertion->document = document_.get();

    QFuture<QString> download = sync->download(id);
    QFuture<const urdf::Preset*> loaded =
        tamsor::thenIn(sync, download, [sync, id](const QString&) { return sync->importPreset(id); }).unwrap();

    // Cancelled, or the cell was replaced while the dialog ran: nothing more happens.
    if (!waitWithProgress(download) || !insertion->document || insertion->document != document_.get()) {
        insertion->abandoned = true;
        loaded.cancel();
        return;
    }

    // The next change of the cell's elements before the insertion abandons
    // the import; so does the document going away.
    // A load that has ended is not cancelled: the flag stops its insertion,
    // and cancelling a finished chain from inside a change that the insertion
    // itself makes is not safe.
    QtFuture::connect(insertion->document.data(), &Document::itemsHaveChanged)
        .then([insertion, loaded]() mutable {
            insertion->abandoned = true;
            if (!loaded.isFinished())
                loaded.cancel();
        })
        .onCanceled([insertion, loaded]() mutable {
            insertion->abandoned = true;
            if (!loaded.isFinished())
                loaded.cancel();
        });

    // The failure handlers run on this thread, where the continuation ends, and only while the
    // window is there: a window that is gone cancels the chain.
    tamsor::thenIn(this, loaded, [this, insertion](const urdf::Preset* preset) { insertPreset(preset, insertion); })
        .onFailed([this, id](const PresetException& e) {
            if (e.code() == PresetException::ImportCancelled)
                return;
            TAMSOR_LOG(warning) << "Failed to import preset " << id << ": " << e.message().toStdString()
                                << (e.detail().isEmpty() ? "" : " (" + e.detail().toStdString() + ")");
            // The reason underneath is what the user can act on (a refused certificate, a time-out).
            showPresetFailure(e.detail().isEmpty() ? e.message() : e.message() + QStringLiteral(": ") + e.detail());
        })
        .onFailed([this, id](const std::exception& e) {
            TAMSOR_LOG(warning) << "Failed to import preset " << id << ": " << e.what();
            showPresetFailure(QString::fromUtf8(e.what()));
        })
        .onFailed([this, id] {
            TAMSOR_LOG(warning) << "Failed to import preset " << id << ": unknown error";
            showPresetFailure(tr("Unknown error"));
        });
}

bool MainWindow::waitWithProgress(const QFuture<QString>& download)
{
    // A preset that is already local needs no dialog.
    if (download.isFinished())
        return true;
    QDialog dialog(this);
    dialog.setModal(true);
    dialog.setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(&dialog);
    auto* label = new QLabel(&dialog);
    label->setAlignment(Qt::AlignCenter);
    auto* bar = new QProgressBar(&dialog);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
    layout->addWidget(label);
    layout->addWidget(bar);
    layout->addWidget(buttons);

    QFutureWatcher<QString> watcher;
    connect(&watcher, &QFutureWatcherBase::progressRangeChanged, bar, &QProgressBar::setRange);
    connect(&watcher, &QFutureWatcherBase::progressValueChanged, bar, &QProgressBar::setValue);
    connect(&watcher, &QFutureWatcherBase::progressTextChanged, label, &QLabel::setText);
    connect(&watcher, &QFutureWatcherBase::finished, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    watcher.setFuture(download);
    if (dialog.exec() == QDialog::Accepted)
        return true;
    // The download stops; its end is not waited for, the chain after it is cancelled.
    watcher.cancel();
    return false;
}

void MainWindow::insertPreset(const urdf::Preset* preset, const std::shared_ptr<PresetInsertion>& insertion)
{
    // Only into the cell the import was started on, and only while it stayed as it was.
    const auto stillValid = [this, &insertion] {
        return !insertion->abandoned && insertion->document && insertion->document == document_.get();
    };
    if (!stillValid() || !preset || !preset->world)
        return;
    if (saving_) {
        whenNotSaving([this, preset, insertion] { insertPreset(preset, insertion); });
        return;
    }
    urdf::World* world = document_->project()->world();
    // The destination as it is now; one that went away abandons the import.
    const auto resolve = [&]() -> std::optional<PresetDestination> {
        switch (insertion->target) {
        case PresetInsertion::Target::Link:
            if (auto* link = dynamic_cast<urdf::Link*>(world->findItem(insertion->destination)))
                return PresetDestination(link);
            return std::nullopt;
        case PresetInsertion::Target::Joint:
            if (auto* joint = dynamic_cast<urdf::Joint*>(world->findItem(insertion->destination)))
                return PresetDestination(joint);
            return std::nullopt;
        case PresetInsertion::Target::World:
            break;
        }
        return PresetDestination(world);
    };

    try {
        std::optional<PresetDestination> destination = resolve();
        if (!destination)
            return;
        const std::vector<std::string> clashes =
            clashingNames(urdf::sortedElementNames(world), urdf::sortedElementNames(preset->world.get()));
        if (clashes.empty()) {
            document_->loadPreset(*preset, *destination, insertion->origin);
            TAMSOR_LOG(info) << "Imported preset " << insertion->id;
            return;
        }

        // The synchroniser's preset stays as it is: the renaming works on a copy.
        const std::unique_ptr<urdf::Preset> copy = preset->clone();
        std::vector<urdf::Element*> renamed;
        for (const std::string& name : clashes) {
            if (urdf::Element* element = urdf::findByName(copy->world.get(), name))
                renamed.push_back(element);
        }
        BulkRenameDialog dialog(renamed, world, this);
        dialog.setWindowTitle(tr("Import preset"));
        dialog.setLabelText(tr("This preset contains elements that would result in the world having <em>duplicate "
                               "names</em>. Please enter a <em>prefix</em> with which to rename these elements "
                               "first."));
        dialog.setConfirmText(tr("Add Preset"));
        if (dialog.exec() != QDialog::Accepted)
            return;
        // The dialog ran an event loop: the cell may have changed meanwhile.
        if (!stillValid() || !(destination = resolve()))
            return;
        for (urdf::Element* element : renamed) {
            const std::string oldName = element->name();
            const std::string newName = dialog.newName(element).toStdString();
            // The element first: the preset's data never names an element
            // that kept its old name.
            if (!element->setName(newName)) {
                const QString text = tr("The element \"%1\" could not be renamed to \"%2\".")
                                         .arg(QString::fromStdString(oldName), QString::fromStdString(newName));
                TAMSOR_LOG(warning) << "Failed to import preset " << insertion->id << ": " << text.toStdString();
                showPresetFailure(text);
                return;
            }
            urdf::renameInPresetData(copy->contents, oldName, newName);
        }
        document_->loadPreset(*copy, *destination, insertion->origin);
        TAMSOR_LOG(info) << "Imported preset " << insertion->id;
    } catch (const std::exception& e) {
        TAMSOR_LOG(warning) << "Failed to import preset " << insertion->id << ": " << e.what();
        showPresetFailure(QString::fromUtf8(e.what()));
    }
}

} // namespace editor
