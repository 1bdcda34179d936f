#pragma once

#include <QMainWindow>

namespace editor {

// The editor's main window. For now a plain window; menus, docks and the cell view come with it.
class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace editor
