#pragma once

namespace editor {

// A current document whose selection is not empty and holds only mesh bodies.
bool canEditMeshExternally();

// Exports the selected mesh bodies into a private working folder, runs the
// configured pre-launch command and starts the mesh editor. Every time a
// watched file changes, the post-save command runs and the meshes it writes
// come back into the cell as one undo step "Edit mesh externally"; while that
// step is still the top of the undo stack the next read-back replaces it.
// Reports every failure itself.
void editMeshExternally();

} // namespace editor
