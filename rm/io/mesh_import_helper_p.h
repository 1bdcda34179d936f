#pragma once

// Internal to mesh import: the helper processes that import files in the formats
// whose readers can crash, hang or run away with memory.

#include "rm/geometry/mesh.h"

#include <cstddef>
#include <memory>
#include <string>

namespace rm {

struct MeshImportOptions;

namespace detail {

// Imports the file in a helper process (see MeshImportOptions) and returns what
// it read. Throws MeshLoadError with the library's message when the file cannot
// be read, and one naming the file and what happened when the helper crashed,
// overran the deadline or the memory limit, or could not be started.
std::unique_ptr<Mesh> importInHelper(const std::string& filename, const MeshImportOptions& options);

// The helper's side: answers the import requests arriving on the descriptor
// until it is closed, each within `memoryLimit` bytes (0: no limit). Returns
// the exit code of the helper program.
int serveMeshImports(int fd, std::size_t memoryLimit);

} // namespace detail
} // namespace rm
