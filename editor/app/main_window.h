#pragma once

#include "app/kestrune_main_window.h"

namespace editor {

// The editor's main window. For now a plain window; menus, docks and the cell view come with it.
class MainWindow : public KestruneMainWindow
{
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

protected:
    // Nothing is saved from this window yet, so it may always close.
    bool maybeSave() override { return true; }
};

} // namespace editor
