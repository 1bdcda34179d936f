#pragma once

// Internal to mesh import: the helper processes that import mesh files, since the mesh
// library's readers can crash, hang or run away with memory on a bad file.

#include "rm/geometry/mesh.h"
#include "rm/util/helper_process.h"

#include <memory>
#include <string>
#include <string_view>

namespace rm {

struct MeshImportOptions;

namespace detail {

// Imports the file in a helper process (see MeshImportOptions) and returns what it read. Throws
// MeshLoadError with the library's message when the file cannot be read, and one naming the file
// and what happened when the helper crashed, overran the deadline or the memory limit, or could
// not be started.
std::unique_ptr<Mesh> importInHelper(const std::string& filename, const MeshImportOptions& options);

// The helper's side of one import request: reads the file and hands what it read over.
void serveMeshImport(std::string_view request, HelperReplies& replies);

} // namespace detail
} // namespace rm
