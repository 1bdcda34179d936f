#pragma once

#include <QStringList>

namespace editor {

class MainWindow;

// Runs the STEP import dialog on the window's cell, a new one when none is open, with the files
// already listed; the dialog is gone when this returns.
void importStepFiles(MainWindow& window, const QStringList& files = {});

} // namespace editor
