/*
 * Converts Qt's native window id and X display pointer to OpenCASCADE's types, asking Qt afresh on
 * each call.
 */
#include "viewer/platform/glx_surface.h"

#include <QGuiApplication>
#include <QWidget>

#include <X11/Xlib.h>

namespace tamsor::glx {

Aspect_Drawable nativeDrawable(QWidget& widget)
{
    return Aspect_Drawable(widget.effectiveWinId());
}

opencascade::handle<Aspect_DisplayConnection> applicationDisplayConnection()
{
    // Null without an application object or on a platform other than X11.
    if (auto* app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr) {
        if (Display* display = app->display())
            return new Aspect_DisplayConnection(reinterpret_cast<Aspect_XDisplay*>(display));
    }
    return new Aspect_DisplayConnection();
}

} // namespace tamsor::glx
