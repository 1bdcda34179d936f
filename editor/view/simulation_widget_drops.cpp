// Drops on the 3D view: presets from the library or as one file, and STEP files.
#include "view/simulation_widget.h"

#include "view/preset_drops.h"

#include "log/log.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFuture>
#include <QMimeData>
#include <QPointer>
#include <QPromise>
#include <QUrl>

namespace editor {

namespace {

const QString kPresetMimeType = QStringLiteral("application/x-library-kxpreset");

// A URL that is not a local file gives an empty path here and so matches no suffix. Case is
// ignored, so PART.STEP counts as .step.
bool hasSuffix(const QUrl& url, const QString& suffix)
{
    return url.toLocalFile().endsWith(suffix, Qt::CaseInsensitive);
}

bool isStepFile(const QUrl& url)
{
    return hasSuffix(url, QStringLiteral(".step")) || hasSuffix(url, QStringLiteral(".stp"));
}

bool isSinglePresetFile(const QList<QUrl>& urls)
{
    return urls.size() == 1 && hasSuffix(urls.front(), QStringLiteral(".kxpreset"));
}

// Wraps a value that is already at hand in a finished future, so that dragEnterEvent handles a
// library payload and a file still being imported with the same continuation.
QFuture<std::string> finishedFuture(std::string value)
{
    QPromise<std::string> promise;
    QFuture<std::string> future = promise.future();
    promise.start();
    promise.addResult(std::move(value));
    promise.finish();
    return future;
}

} // namespace

void SimulationWidget::dragEnterEvent(QDragEnterEvent* event)
{
    const QMimeData* data = event->mimeData();
    std::optional<QFuture<std::string>> pending;
    if (data->hasFormat(kPresetMimeType)) {
        if (!document_ || !presetDrops_)
            return;
        const QByteArray payload = data->data(kPresetMimeType);
        pending = finishedFuture(std::string(payload.constData(), std::size_t(payload.size())));
    }
    const QList<QUrl> urls = data->urls();
    // Exactly one preset file counts: two of them in one drag are neither imported nor, lacking a
    // STEP suffix, accepted below.
    if (isSinglePresetFile(urls)) {
        if (!document_ || !presetDrops_)
            return;
        pending = presetDrops_->importFromFilesystem(urls.front().toLocalFile());
    }
    if (pending) {
        QPointer<SimulationWidget> host(this);
        // The import may finish well after this event, when the document or the preset library may
        // have been unbound. Both are therefore read again from the widget instead of being
        // captured.
        pending->then(this, [host](const std::string& id) {
            if (!host)
                return;
            TAMSOR_LOG(debug) << "Dragging preset " << id;
            if (!host->document_ || !host->presetDrops_)
                return;
            host->presetDrops_->beginDrag(host->document_, host, id);
        });
        event->acceptProposedAction();
        return;
    }
    // std::all_of is true for an empty list, hence the test before it. A drag mixing a.step with
    // b.txt is not accepted here.
    if (!urls.isEmpty() && std::all_of(urls.begin(), urls.end(), isStepFile))
        event->acceptProposedAction();
}

void SimulationWidget::dropEvent(QDropEvent* event)
{
    const QMimeData* data = event->mimeData();
    // Presets were handed to beginDrag from dragEnterEvent, so their drop emits nothing here.
    if (data->hasFormat(kPresetMimeType))
        return;
    const QList<QUrl> urls = data->urls();
    if (isSinglePresetFile(urls))
        return;
    QStringList paths;
    for (const QUrl& url : urls) {
        if (isStepFile(url))
            paths.append(url.toLocalFile());
    }
    if (!paths.isEmpty())
        emit stepFilesDropped(paths);
}

} // namespace editor
