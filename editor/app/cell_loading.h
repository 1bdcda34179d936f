#pragma once

// The parts of opening a cell that need no window: the serialiser a path asks
// for, the background task that builds the document, the watcher that hands
// it over, and the texts the user sees while it runs or when it fails.

#include <QFuture>
#include <QFutureWatcher>
#include <QString>
#include <QStringList>

#include <exception>
#include <memory>

class QThread;
class QWidget;

namespace editor {

class Document;

namespace urdf {
class Cancellation;
class ProjectSerialiser;
struct SaveOptions;
} // namespace urdf

// What a background load yields: the document, or the text of the failure that
// stopped it. Each load carries its own text, so loads that run side by side
// never share one.
struct CellLoadResult
{
    // Belongs to whoever takes the result from its watcher; null after a failure.
    Document* document = nullptr;
    QString error;
    // The user stopped the load: no document, and no failure to report.
    bool cancelled = false;
    // What the load found and left in the cell's place without it stopping the load.
    QStringList warnings{};
};

// The cell a chosen path stands for: a file of a cell folder ("model.json",
// "model.urdf", "model.srdf", "preview.png", "signature.json" beside a
// "model.json") stands for its folder; any other path for itself.
QString cellPathFor(const QString& path);

// The serialiser for a path, chosen by the lower-cased suffix of its file name:
// none is a cell directory, "kxpreset" a preset archive (its "preset.json" is
// read here, under the package name "imported"), anything else a cell archive.
// Throws what reading the preset's metadata throws.
std::shared_ptr<urdf::ProjectSerialiser> serialiserForPath(const QString& path, const urdf::SaveOptions& options);

// "Loading %1..." with the serialiser's kind.
QString loadingLabel(const urdf::ProjectSerialiser& serialiser);

// Builds the document through the serialiser and moves it to the target thread
// before returning it, so nothing else touches it on the way. A std::exception
// becomes the result's error text; any other exception passes out. With a
// cancellation, the serialiser polls it while it reads; a load it stopped, or
// that ended after the request, yields no document and is marked cancelled.
CellLoadResult loadDocument(const std::shared_ptr<urdf::ProjectSerialiser>& serialiser, QThread* target,
                            const std::shared_ptr<urdf::Cancellation>& cancellation = {});

// loadDocument on the pool of the user's files, for the calling thread.
QFuture<CellLoadResult> startDocumentLoad(std::shared_ptr<urdf::ProjectSerialiser> serialiser,
                                          std::shared_ptr<urdf::Cancellation> cancellation = {});

// The text of a failure; an exception that the task runner wrapped gives the
// text of the one it wraps.
QString failureText(const std::exception_ptr& failure);

// Watches one load. The result is taken once; when the watcher goes away
// before that (its window was closed while the cell loaded), the document the
// load builds is deleted on the GUI thread as soon as it exists.
class CellLoadWatcher : public QFutureWatcher<CellLoadResult>
{
public:
    explicit CellLoadWatcher(QObject* parent = nullptr) : QFutureWatcher<CellLoadResult>(parent) {}
    ~CellLoadWatcher() override;

    // Waits for the load. A failure stored in the future, or a future without
    // a result, becomes the error text.
    CellLoadResult takeResult();
    bool resultTaken() const { return taken_; }

private:
    bool taken_ = false;
};

// The modal "Error Loading Cell" box, which shows the failure text (it names the file and the problem);
// returns when the user has closed it.
void showLoadError(QWidget* parent, const QString& reason);

} // namespace editor
