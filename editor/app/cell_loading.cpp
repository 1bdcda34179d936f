#include "app/cell_loading.h"

#include "dialogs/import_step_dialog.h"
#include "document/document.h"
#include "persistence/archive_model_serialiser.h"
#include "persistence/model_serialiser.h"
#include "persistence/preset_package.h"
#include "persistence/preset_serialiser.h"

#include "cell/project.h"
#include "cell/world.h"
#include "concurrent/continuation.h"
#include "concurrent/user_file_pool.h"

#include <QCoreApplication>
#include <QDir>
#include <QException>
#include <QFileInfo>
#include <QMessageBox>
#include <QScopeGuard>
#include <QThread>

#include <utility>

namespace editor {

namespace {

QString windowText(const char* text)
{
    return QCoreApplication::translate("editor::MainWindow", text);
}

} // namespace

QString cellPathFor(const QString& path)
{
    const QFileInfo file(path);
    static const QStringList cellFiles{QStringLiteral("model.json"), QStringLiteral("model.urdf"),
                                       QStringLiteral("model.srdf"), QStringLiteral("preview.png"),
                                       QStringLiteral("signature.json")};
    if (!file.isFile() || !cellFiles.contains(file.fileName()))
        return path;
    const QDir folder = file.absoluteDir();
    return QFileInfo(folder.filePath(QStringLiteral("model.json"))).isFile() ? folder.absolutePath() : path;
}

std::shared_ptr<urdf::ProjectSerialiser> serialiserForPath(const QString& path, const urdf::SaveOptions& options)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    const std::string location = path.toStdString();
    // Files that are imported, not opened, would otherwise fail as archives that are no zip files.
    if (suffix == QLatin1String("urdf") || suffix == QLatin1String("xacro"))
        throw urdf::ProjectLoadError(location + " is a URDF file: use File > Import > ROS package");
    if (isStepFile(path))
        throw urdf::ProjectLoadError(location + " is a STEP file: use File > Import > STEP");
    // A cell's own files are found through its folder (cellPathFor); any other of these is none.
    if (QFileInfo(path).isFile()
        && (suffix == QLatin1String("json") || suffix == QLatin1String("srdf") || suffix == QLatin1String("png")))
        throw urdf::ProjectLoadError(location
                                     + " is no cell: a cell is a folder with a model.json, opened with File > Open "
                                       "Directory, or a .kxmodel archive");
    if (suffix.isEmpty())
        return std::make_shared<urdf::ModelSerialiser>(location, options);
    if (suffix == QLatin1String("kxpreset"))
        return std::make_shared<urdf::PresetSerialiser>(PresetPackage::fromArchive("imported", location), options);
    return std::make_shared<urdf::ArchiveModelSerialiser>(location, options);
}

QString loadingLabel(const urdf::ProjectSerialiser& serialiser)
{
    return windowText("Loading %1...").arg(QString::fromUtf8(serialiser.typeName()));
}

CellLoadResult loadDocument(const std::shared_ptr<urdf::ProjectSerialiser>& serialiser, QThread* target,
                            const std::shared_ptr<urdf::Cancellation>& cancellation)
{
    CellLoadResult result;
    const auto stopped = [&cancellation] { return cancellation && cancellation->requested(); };
    if (cancellation)
        serialiser->setCancellation(cancellation);
    // A later save of the document must not find this load's request.
    const auto forget = qScopeGuard([&] {
        if (cancellation)
            serialiser->setCancellation(nullptr);
    });
    try {
        std::unique_ptr<urdf::Project> project = urdf::Project::load(*serialiser);
        if (stopped())
            throw urdf::ProjectLoadCancelled();
        auto document = std::make_unique<Document>(std::move(project));
        // The last look: past it the document belongs to the target thread, and a request that
        // comes later is for whoever waits there to honour.
        if (stopped())
            throw urdf::ProjectLoadCancelled();
        document->setSerialiser(serialiser);
        for (const std::string& warning : serialiser->loadWarnings())
            result.warnings << QString::fromStdString(warning);
        // Only the owning thread may hand an object on; the document's models
        // are its children and go with it.
        document->moveToThread(target);
        result.document = document.release();
    } catch (const std::exception& e) {
        // Whatever stopped a load the user no longer wants is no failure of the cell.
        if (stopped())
            result.cancelled = true;
        else
            result.error = QString::fromUtf8(e.what());
    }
    return result;
}

QFuture<CellLoadResult> startDocumentLoad(std::shared_ptr<urdf::ProjectSerialiser> serialiser,
                                          std::shared_ptr<urdf::Cancellation> cancellation)
{
    QThread* target = QThread::currentThread();
    // The cell's files are the user's: a read that never ends holds a thread of their own pool.
    return tamsor::runOnUserFilePool(
        [serialiser = std::move(serialiser), target, cancellation = std::move(cancellation)]() {
            return loadDocument(serialiser, target, cancellation);
        });
}

QString failureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const QUnhandledException& wrapper) {
        if (wrapper.exception())
            return failureText(wrapper.exception());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {}
    return windowText("Unknown error");
}

CellLoadWatcher::~CellLoadWatcher()
{
    if (taken_)
        return;
    QFuture<CellLoadResult> pending = future();
    if (pending.isFinished()) {
        if (pending.resultCount() > 0)
            delete pending.result().document;
        return;
    }
    // Still loading: the document is deleted on the GUI thread, which owns it
    // by then. A failed load leaves nothing to delete.
    QObject* gui = QCoreApplication::instance();
    if (!gui)
        return;
    tamsor::thenIn(gui, pending, [](const CellLoadResult& orphan) { delete orphan.document; });
}

CellLoadResult CellLoadWatcher::takeResult()
{
    taken_ = true;
    try {
        QFuture<CellLoadResult> done = future();
        done.waitForFinished();
        if (done.resultCount() == 0)
            return {nullptr, windowText("The load was cancelled")};
        return done.result();
    } catch (...) {
        return {nullptr, failureText(std::current_exception())};
    }
}

void showLoadError(QWidget* parent, const QString& reason)
{
    // The reason names the file and the problem: it is what the user needs, so it is shown, not folded away.
    QMessageBox box(QMessageBox::Critical, windowText("Error Loading Cell"), windowText("The cell could not be loaded"),
                    QMessageBox::Ok, parent);
    box.setInformativeText(reason);
    // Reader texts hold tag names ("<robot>"): shown as they are, never as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace editor
