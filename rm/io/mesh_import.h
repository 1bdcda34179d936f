#pragma once

#include "rm/geometry/mesh.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rm {

// A mesh file that could not be read; what() is the mesh library's own message, or says what
// became of the helper process that read it.
class MeshLoadError : public std::runtime_error
{
public:
    explicit MeshLoadError(const std::string& message) : std::runtime_error(message) {}
};

// How loadMesh imports files. The mesh library's readers can crash, hang or take all memory on a
// bad file (in any of its formats), so every file is imported by a helper program in a process of
// its own, which hands the mesh back; nothing a file does there reaches the caller's process.
// Helpers are kept and reused, one per file being imported at a time.
struct MeshImportOptions
{
    // Memory one helper may take, in bytes; beyond it the import is stopped. 0: no limit.
    std::size_t memoryLimit = std::size_t(2) << 30;
    // Time one file may take; beyond it the import is stopped.
    std::chrono::milliseconds deadline = std::chrono::seconds(60);
    // The helper program. Empty: the one the environment variable RIGWRIGHT_MESH_IMPORT_WORKER
    // names, else "rm_mesh_import_worker" next to the running program, else the one this build
    // made.
    std::string workerPath;
    // False imports every file in the calling process, for files known to be sound (archives
    // excepted, see loadMesh).
    bool isolate = true;
    // Polled while a helper imports the file; once set, the helper is stopped and the import
    // fails as cancelled. Null: the import runs to its end.
    const std::atomic<bool>* cancelled = nullptr;
};

// Reads any mesh file the mesh library understands. One sub-mesh per mesh reference in the
// file's node tree, already carried into the file's root frame; COLLADA and FBX coordinates are
// multiplied by 1000. The file name of the result is left empty. Throws MeshLoadError: with the
// mesh library's own message when it cannot read the file, and with the file name and what
// happened when a helper crashed, overran its deadline or memory limit, or could not start.
// Files that saveMesh of this process wrote, unchanged since, are read in the calling process,
// except archives (3MF and the like, and any file that holds a zip archive, whatever its name),
// which are only ever read in a helper: the readers of archives end the process on some damaged
// ones. Without isolation such a file is refused with a MeshLoadError.
std::unique_ptr<Mesh> loadMesh(const std::string& filename, const MeshImportOptions& options = {});

// True when loadMesh converts the file's coordinates to millimetres itself (COLLADA and FBX, by
// the extension in any case), so that callers scaling meshes by a unit leave it alone.
bool meshFileCarriesItsUnit(const std::string& filename);

// File extensions (without dot) that loadMesh accepts, for file dialogs; STEP is left out since
// it goes through the CAD import.
std::vector<std::string> importExtensions();

} // namespace rm
