#pragma once

#include <Aspect_Drawable.hxx>
#include <Aspect_DisplayConnection.hxx>

class QWidget;

// The small Linux layer between Qt's OpenGL widget and OpenCASCADE's neutral window: OpenCASCADE
// draws with Qt's GLX context, so it must use a window and the X display of Qt's own connection.
namespace tamsor::glx {

// The X window that Qt's context renders the widget for: the widget's native ancestor (created on
// demand). OpenCASCADE reads the window's visual and makes Qt's context current on it; a GLX
// pbuffer, which Qt may have current for a hidden widget, has no visual and cannot serve.
Aspect_Drawable nativeDrawable(QWidget& widget);

// A display connection over the X display of the running Qt application (xcb platform), so that
// OpenCASCADE makes Qt's context current on the connection that created it. Without an X11
// application, a connection of OpenCASCADE's own.
opencascade::handle<Aspect_DisplayConnection> applicationDisplayConnection();

} // namespace tamsor::glx
