#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace editor {

class Application;
class MainWindow;

// The primary instance's start-up up to the event loop: the OpenGL format of
// the 3D views, the display units following the preferences, the main window,
// the crash report an earlier run left, the cell or preset link named on the
// command line (else a new cell), the window shown, the first-run update prompt
// queued and an automatic update check when one is due. The caller runs the
// event loop and destroys the window before the application.
std::unique_ptr<MainWindow> startPrimary(Application& application, const std::optional<QString>& model);

} // namespace editor
