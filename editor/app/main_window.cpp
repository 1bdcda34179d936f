#include "app/main_window.h"

namespace editor {

MainWindow::MainWindow(QWidget* parent) : KestruneMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Rigwright"));
    resize(1280, 800);
}

} // namespace editor
