#pragma once

#include "rm/util/helper_process.h"

#include <QString>
#include <QStringList>

#include <chrono>

namespace editor {

// The mesh editing application and its command lines, placeholders ("%APP%",
// "%DIR%", "%RW_DIR%") unexpanded: the user's preferences, which the
// application passes.
struct MeshEditorSettings
{
    QString program; // empty: none is configured
    QStringList command;
    QStringList preLaunch;
    QStringList postSave;
    QStringList watchFiles;
    // Longest run of the pre-launch or the post-save command.
    std::chrono::seconds commandTimeout{600};
    // Bounds of the helper that reads the edited meshes back.
    rm::HelperLimits importLimits;
};

// A current document whose selection is not empty and holds only mesh bodies.
bool canEditMeshExternally();

// Exports the selected mesh bodies into a private working folder, runs the
// pre-launch command (within the time-out, under a busy dialog with Cancel)
// and starts the mesh editor; without a program it offers
// the preferences page of the mesh editor instead. Every time a
// watched file changes, the post-save command runs and the meshes it writes
// come back into the cell as one undo step "Edit mesh externally"; while that
// step is still the top of the undo stack the next read-back replaces it.
// Reports every failure itself.
void editMeshExternally(const MeshEditorSettings& settings);

} // namespace editor
