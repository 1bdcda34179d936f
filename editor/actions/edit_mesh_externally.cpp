#include "actions/edit_mesh_externally.h"

#include "actions/action_text.h"
#include "actions/current_document.h"
#include "document/asker.h"
#include "document/document.h"
#include "models/view_state.h"
#include "document/external_mesh_files.h"
#include "document/undo_commands.h"
#include "document/undo_macro.h"
#include "preferences/preferences_page.h"
#include "cell/body.h"
#include "cell/link.h"
#include "cell/project.h"
#include "cell/world.h"

#include "log/log.h"

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_export.h"
#include "rm/io/mesh_import.h"
#include "rm/model/body.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUndoCommand>
#include <QUndoStack>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace editor {

namespace {

using detail::tr;

QWidget* mainWindowOfActiveWindow()
{
    for (QWidget* widget = QApplication::activeWindow(); widget; widget = widget->parentWidget()) {
        if (auto* window = qobject_cast<QMainWindow*>(widget))
            return window;
    }
    return nullptr;
}

const rm::Mesh* meshOf(const urdf::Body* body)
{
    const rm::Shape* shape = body->shape();
    return shape && shape->type() == rm::ShapeType::Mesh ? static_cast<const rm::Mesh*>(shape) : nullptr;
}

urdf::Link* linkOf(const urdf::Body* body)
{
    return dynamic_cast<urdf::Link*>(body->parent());
}

// First child of every read-back step, naming the edit it belongs to, so that
// a read-back recognises its own step on top of the stack.
class ReadBackMarker : public QUndoCommand
{
public:
    explicit ReadBackMarker(std::uint64_t edit) : edit_(edit) {}
    std::uint64_t edit() const { return edit_; }
    void redo() override {}
    void undo() override {}

private:
    std::uint64_t edit_;
};

std::uint64_t nextEdit()
{
    static std::uint64_t last = 0;
    return ++last;
}

// One mesh file of the output folder, read and ready to go into the cell.
struct ReadMesh
{
    urdf::Body* target = nullptr;
    bool addsBody = false;
    std::unique_ptr<rm::Mesh> mesh;
    Eigen::Isometry3d worldPose = Eigen::Isometry3d::Identity();
};

// The resource name of a mesh coming back for target. The editor's file
// names are lookup keys only; the cell keeps naming its meshes itself.
std::string resourceName(const urdf::Body* target)
{
    const rm::Mesh* current = meshOf(target);
    if (!current || current->filename().empty())
        return "meshes/" + uuidText(target->uuid()).toStdString() + ".glb";
    std::filesystem::path name(current->filename());
    name.replace_extension(".glb");
    return name.generic_string();
}

// Why a command did not succeed, for the warning box: the text of its stop
// (timedOut with the time-out for %1) or, when it ended by itself, failed.
QString commandFailure(const CommandResult& run, std::chrono::seconds timeout, const QString& timedOut,
                       const QString& cancelled, const QString& failed)
{
    switch (run.stop) {
    case CommandResult::Stop::TimedOut:
        return timedOut.arg(static_cast<qlonglong>(timeout.count()));
    case CommandResult::Stop::Cancelled:
        return cancelled;
    case CommandResult::Stop::None:
        break;
    }
    return failed;
}

// Connected to the watcher of one edit; runs on every change of a watched file.
class ReadBack
{
public:
    ReadBack(QFileSystemWatcher* watcher, std::shared_ptr<QTemporaryDir> dir, QStringList postSave,
             std::chrono::seconds timeout, rm::HelperLimits importLimits, QWidget* window, Document* document,
             std::vector<tamsor::Uuid> bodies)
        : watcher_(watcher), dir_(std::move(dir)), postSave_(std::move(postSave)), timeout_(timeout),
          importLimits_(importLimits), window_(window), document_(document), bodies_(std::move(bodies)),
          edit_(nextEdit())
    {}

    void operator()(const QString& path)
    {
        QFileSystemWatcher* watcher = watcher_.data();
        if (!watcher)
            return;
        // A message box's event loop must not start a second read-back inside this one.
        const bool wasBlocked = watcher->blockSignals(true);
        const auto restore = qScopeGuard([this, path, wasBlocked] {
            // The editor may have ended, taking the watcher along, while a message box was open.
            QFileSystemWatcher* watcher = watcher_.data();
            if (!watcher)
                return;
            // Editors that save by renaming leave the old watch on a deleted
            // file, so the path is watched afresh after every save.
            if (watcher->files().contains(path))
                watcher->removePath(path);
            if (QFileInfo::exists(path))
                watcher->addPath(path);
            watcher->blockSignals(wasBlocked);
        });

        try {
            recreateFolder(dir_->path(), QStringLiteral("output"));
            const CommandResult run =
                runCommand(postSave_, timeout_, tr("Reading the meshes back from the mesh editor..."), window_.data());
            if (!run.succeeded())
                throw std::runtime_error(
                    commandFailure(run, timeout_,
                                   tr("The post-save command did not finish within %1 s and was stopped."),
                                   tr("The post-save command was cancelled."),
                                   QStringLiteral("Blender could not export the objects in the scene as *.glb files. "
                                                  "Check the debug console for more information."))
                        .toStdString());
        } catch (const std::exception& error) {
            fail(error);
            return;
        }
        // The command's wait served events: the cell may have closed meanwhile.
        if (!document_)
            return;

        QUndoStack& stack = *document_->undoStack();
        const bool replacing = ownStepOnTop(stack);
        if (replacing)
            stack.undo();
        std::vector<ReadMesh> meshes;
        try {
            std::optional<std::vector<ReadMesh>> read = readOutput();
            if (!read) {
                // Cancelled, or the cell went: nothing is pushed.
                if (document_ && replacing)
                    stack.redo();
                return;
            }
            meshes = std::move(*read);
        } catch (const std::exception& error) {
            // Nothing was pushed: the step just undone comes back as it was.
            if (replacing)
                stack.redo();
            fail(error);
            return;
        }
        try {
            const UndoMacro macro(stack, tr("Edit mesh externally"));
            stack.push(new ReadBackMarker(edit_));
            apply(meshes);
        } catch (const std::exception& error) {
            stack.undo();
            fail(error);
        }
    }

private:
    static void fail(const std::exception& error)
    {
        asker().warning(tr("Failed to export meshes."), QString::fromUtf8(error.what()));
    }

    bool ownStepOnTop(const QUndoStack& stack) const
    {
        const int index = stack.index();
        if (index == 0 || index != stack.count())
            return false;
        const QUndoCommand* top = stack.command(index - 1);
        if (!top || top->childCount() == 0)
            return false;
        const auto* marker = dynamic_cast<const ReadBackMarker*>(top->child(0));
        return marker && marker->edit() == edit_;
    }

    urdf::Body* bodyWithUuid(const tamsor::Uuid& uuid) const
    {
        return dynamic_cast<urdf::Body*>(document_->project()->world()->findItem(uuid));
    }

    // The first exported body still in the cell: new objects of the editor go beside it.
    urdf::Body* fallbackBody(const QString& fileName) const
    {
        for (const tamsor::Uuid& uuid : bodies_) {
            if (urdf::Body* body = bodyWithUuid(uuid); body && linkOf(body))
                return body;
        }
        throw std::runtime_error(
            tr("\"%1\" names no body of the cell, and none of the edited bodies is left to put it beside.")
                .arg(fileName)
                .toStdString());
    }

    // The meshes of the output folder, read on the thread pool while the window paints; empty when
    // the user cancelled the read.
    std::optional<std::vector<ReadMesh>> readOutput() const
    {
        const QDir output(dir_->path() + QStringLiteral("/output"));
        const QFileInfoList entries =
            output.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        struct Read
        {
            QFileInfo entry;
            std::unique_ptr<rm::Mesh> mesh;
            Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
        };
        struct Reads
        {
            std::vector<Read> items;
            QString failure;
        };
        auto reads = std::make_shared<Reads>();
        for (const QFileInfo& entry : entries)
            if (entry.isFile() && entry.suffix() == QLatin1String("glb"))
                reads->items.push_back({entry, nullptr, Eigen::Isometry3d::Identity()});
        const bool finished = runWhileServingEvents(
            [reads, limits = importLimits_](const std::atomic<bool>& cancelled) {
                for (Read& read : reads->items) {
                    if (cancelled.load())
                        return;
                    const QString stem = read.entry.completeBaseName();
                    try {
                        read.pose =
                            readSideFile(read.entry.absolutePath() + QLatin1Char('/') + stem + QStringLiteral(".json"));
                        rm::MeshImportOptions options;
                        options.memoryLimit = limits.memoryLimit;
                        options.deadline = limits.deadline;
                        options.cancelled = &cancelled;
                        read.mesh = rm::loadMesh(read.entry.absoluteFilePath().toStdString(), options);
                    } catch (const rm::MeshLoadError& error) {
                        reads->failure = tr("The mesh file \"%1\" cannot be read: %2")
                                             .arg(QDir::toNativeSeparators(read.entry.absoluteFilePath()),
                                                  QString::fromUtf8(error.what()));
                        return;
                    } catch (const std::exception& error) {
                        reads->failure = QString::fromUtf8(error.what());
                        return;
                    }
                }
            },
            tr("Reading the edited meshes..."), window_.data());
        if (!finished)
            return std::nullopt;
        if (!reads->failure.isEmpty())
            throw std::runtime_error(reads->failure.toStdString());
        // The cell may have closed while the files were read.
        if (!document_)
            return std::nullopt;

        std::vector<ReadMesh> meshes;
        for (Read& read : reads->items) {
            const QString stem = read.entry.completeBaseName();
            const qsizetype dot = stem.indexOf(QLatin1Char('.'));
            const QString namePart = dot < 0 ? stem : stem.left(dot);
            ReadMesh mesh;
            mesh.addsBody = dot >= 0;
            if (const std::optional<tamsor::Uuid> uuid = parseUuidText(namePart); uuid) {
                if (urdf::Body* body = bodyWithUuid(*uuid); body && linkOf(body))
                    mesh.target = body;
            }
            if (!mesh.target) {
                TAMSOR_LOG(warning) << "Could not find a body corresponding to \"" << namePart.toStdString()
                                    << "\". Using the first selected body.";
                mesh.target = fallbackBody(read.entry.fileName());
                mesh.addsBody = true;
            }
            mesh.worldPose = read.pose;
            mesh.mesh = std::move(read.mesh);
            if (!mesh.mesh)
                mesh.mesh = std::make_unique<rm::Mesh>();
            mesh.mesh->setFilename(resourceName(mesh.target));
            meshes.push_back(std::move(mesh));
        }
        return meshes;
    }

    void apply(std::vector<ReadMesh>& meshes) const
    {
        QUndoStack& stack = *document_->undoStack();
        for (ReadMesh& read : meshes) {
            urdf::Link* link = linkOf(read.target);
            urdf::Body* changed = read.target;
            if (read.addsBody) {
                auto record = std::make_unique<rm::Body>(std::move(read.mesh), Eigen::Isometry3d::Identity());
                auto body = std::make_unique<urdf::Body>(read.target->kind(), std::move(record));
                changed = body.get();
                std::unique_ptr<urdf::Element> element = std::move(body);
                if (!document_->addElement(element, link, read.target->indexInParent()))
                    throw std::runtime_error(tr("The link refused a new body.").toStdString());
            } else {
                stack.push(new SetBodyShape(document_, read.target, std::move(read.mesh)));
            }
            const Eigen::Isometry3d linkPose = link->transform(document_->state());
            stack.push(new SetBodyTransform(document_, changed, linkPose.inverse() * read.worldPose));
        }
    }

    QPointer<QFileSystemWatcher> watcher_;
    std::shared_ptr<QTemporaryDir> dir_;
    QStringList postSave_;
    std::chrono::seconds timeout_;
    rm::HelperLimits importLimits_;
    // Where the busy dialog of the post-save command goes.
    QPointer<QWidget> window_;
    // The connection ends with the document, so the handler never outlives
    // it; but the document may go while the post-save command runs.
    QPointer<Document> document_;
    // Looked up afresh at every read-back: the bodies may be gone by then.
    std::vector<tamsor::Uuid> bodies_;
    std::uint64_t edit_;
};

} // namespace

bool canEditMeshExternally()
{
    const Document* document = currentDocument();
    if (!document)
        return false;
    const QList<urdf::Element*> selection = document->viewState().selection();
    return !selection.isEmpty() && std::all_of(selection.begin(), selection.end(), [](const urdf::Element* element) {
        const auto* body = dynamic_cast<const urdf::Body*>(element);
        return body && meshOf(body);
    });
}

void editMeshExternally(const MeshEditorSettings& settings)
{
    if (!canEditMeshExternally())
        return;
    Document* document = currentDocument();
    QWidget* window = mainWindowOfActiveWindow();

    const QString app = settings.program;
    if (app.isEmpty()) {
        if (asker().question(tr("No mesh editor configured"),
                             tr("There is no mesh editing application configured. Would you like to configure "
                                "one now?")))
            openPreferencesPage(PreferencesPage::MeshEditor);
        return;
    }

    std::vector<urdf::Body*> bodies;
    for (urdf::Element* element : document->viewState().selection()) {
        auto* body = dynamic_cast<urdf::Body*>(element);
        if (body && meshOf(body) && linkOf(body))
            bodies.push_back(body);
    }

    const QString exportFailed = tr("Failed to save *.glb files for editing");
    // Private to the user (mode 0700), removed with everything in it when the last holder lets go.
    auto dir = std::make_shared<QTemporaryDir>();
    if (!dir->isValid() || !QDir(dir->path()).mkdir(QStringLiteral("input"))) {
        asker().warning(exportFailed, tr("Could not create a working folder: %1").arg(dir->errorString()));
        return;
    }
    const QString input = dir->path() + QStringLiteral("/input/");

    // Copies go to the thread pool: the window paints while they are written.
    struct Export
    {
        std::shared_ptr<const rm::Shape> mesh;
        QString id;
        Eigen::Isometry3d pose;
    };
    struct Exports
    {
        std::vector<Export> items;
        bool exported = true;
        std::string lastError;
    };
    auto exports = std::make_shared<Exports>();
    std::vector<tamsor::Uuid> uuids;
    for (const urdf::Body* body : bodies) {
        uuids.push_back(body->uuid());
        exports->items.push_back({std::shared_ptr<const rm::Shape>(meshOf(body)->clone()), uuidText(body->uuid()),
                                  linkOf(body)->transform(document->state()) * body->origin()});
    }
    const QPointer<Document> alive(document);
    const QPointer<QWidget> windowAlive(window);
    const bool finished = runWhileServingEvents(
        [exports, input](const std::atomic<bool>& cancelled) {
            for (const Export& item : exports->items) {
                if (cancelled.load())
                    return;
                try {
                    if (!rm::saveMesh(static_cast<const rm::Mesh&>(*item.mesh),
                                      (input + item.id + QStringLiteral(".glb")).toStdString(), exports->lastError,
                                      std::nullopt, 1.0))
                        exports->exported = false;
                } catch (const std::exception& error) {
                    exports->exported = false;
                    exports->lastError = error.what();
                }
                QString sideError;
                if (!writeSideFile(input + item.id + QStringLiteral(".json"), item.pose, sideError)) {
                    exports->exported = false;
                    exports->lastError = sideError.toStdString();
                }
            }
        },
        tr("Writing the meshes for the mesh editor..."), window);
    // The wait served events: the cell or its window may be gone, and a cancel wants nothing more.
    if (!finished || !alive)
        return;
    if (!windowAlive)
        window = nullptr;

    const auto expand = [&, rwDir = scriptsHome()](const QStringList& entries) {
        return expandPlaceholders(entries, app, dir->path(), rwDir);
    };
    const QStringList command = expand(settings.command);
    const QStringList preLaunch = expand(settings.preLaunch);
    const QStringList postSave = expand(settings.postSave);
    const QStringList watchFiles = expand(settings.watchFiles);

    const QString preLaunchFailed = tr("Pre-launch command failed to execute. Check command line output for details.");
    if (!exports->exported) {
        asker().warning(exportFailed,
                        exports->lastError.empty() ? preLaunchFailed : QString::fromStdString(exports->lastError));
        return;
    }
    const CommandResult run =
        runCommand(preLaunch, settings.commandTimeout, tr("Preparing the meshes for the mesh editor..."), window);
    if (!run.succeeded()) {
        asker().warning(exportFailed, commandFailure(run, settings.commandTimeout,
                                                     tr("The pre-launch command did not finish within %1 s and was "
                                                        "stopped."),
                                                     tr("The pre-launch command was cancelled."), preLaunchFailed));
        return;
    }
    // The command's wait served events: the cell or its window may be gone.
    if (!alive)
        return;
    if (!windowAlive)
        window = nullptr;

    // Without a main window (tests, scripting) the document holds the editor,
    // so that it ends with the document instead of living on unowned.
    QObject* owner = window ? static_cast<QObject*>(window) : document;
    auto* process = new QProcess(owner);
    auto* watcher = new QFileSystemWatcher(watchFiles, process);
    // Forwarded rather than left unread, where it would pile up in memory for
    // as long as the editor runs.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setProgram(app);
    process->setArguments(command);
    QObject::connect(watcher, &QFileSystemWatcher::fileChanged, document,
                     ReadBack(watcher, dir, postSave, settings.commandTimeout, settings.importLimits, window, document,
                              std::move(uuids)));
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // finished() never comes for a program that cannot start; without this the
    // working folder would stay until the window closes and nobody would know why.
    QObject::connect(process, &QProcess::errorOccurred, process, [process, app](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        asker().warning(tr("Failed to start the mesh editor"),
                        tr("\"%1\" could not be started: %2").arg(app, process->errorString()));
        process->deleteLater();
    });
    process->start(QIODevice::ReadWrite);
}

} // namespace editor
