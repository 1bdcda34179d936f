/*
 * Connects preset drops to the process-wide preset synchroniser and to the main window that shows
 * the document.
 */
#include "app/window_preset_drops.h"

#include "app/application.h"
#include "app/main_window.h"

#include "presets/preset_exception.h"
#include "presets/preset_remote_sync.h"
#include "view/preset_drag_context.h"

#include <QPromise>

namespace editor {

QFuture<std::string> WindowPresetDrops::importFromFilesystem(const QString& path)
{
    if (PresetRemoteSync* sync = PresetRemoteSync::instance())
        return sync->importFromFilesystem(path);
    // Without a synchroniser the caller gets an already finished future that throws NoLocalPath
    // when its result is read, so nobody waits on it.
    QPromise<std::string> promise;
    promise.start();
    promise.setException(PresetException(PresetException::NoLocalPath));
    promise.finish();
    return promise.future();
}

void WindowPresetDrops::beginDrag(Document* document, SimulationWidget* host, const std::string& presetId)
{
    auto* context = new PresetDragContext(document, host);
    MainWindow* window = Application::mainWindowForDocument(document);
    if (!window)
        return;
    // The window is the connection's context, so a drop after its destruction calls nothing. The
    // id is captured by copy because the drop comes after this call has returned.
    QObject::connect(context, &PresetDragContext::dropped, window,
                     [window, presetId](urdf::Element* destination, const Eigen::Isometry3d& offset) {
                         window->importPresetAfterDrop(presetId, destination, offset);
                     });
}

} // namespace editor
