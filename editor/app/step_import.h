#pragma once

#include <QStringList>

namespace editor {

class MainWindow;

// Runs the STEP import dialog on the window's cell, a new one when none is open, with the files
// already listed. When this returns the dialog is closed; it is deleted once its reader has stopped.
void importStepFiles(MainWindow& window, const QStringList& files = {});

} // namespace editor
