#include "app/main_window.h"

namespace editor {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("Rigwright"));
    resize(1280, 800);
}

} // namespace editor
