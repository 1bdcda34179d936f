#pragma once

#include "rm/geometry/mesh.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace rm {

// A mesh file that could not be read; what() is the mesh library's own message.
class MeshLoadError : public std::runtime_error
{
public:
    explicit MeshLoadError(const std::string& message) : std::runtime_error(message) {}
};

// Reads any mesh file the mesh library understands. One sub-mesh per mesh reference in the
// file's node tree, already carried into the file's root frame; COLLADA and FBX coordinates are
// multiplied by 1000. The file name of the result is left empty. Throws MeshLoadError.
std::unique_ptr<Mesh> loadMesh(const std::string& filename);

// True when loadMesh converts the file's coordinates to millimetres itself (COLLADA and FBX, by
// the extension in any case), so that callers scaling meshes by a unit leave it alone.
bool meshFileCarriesItsUnit(const std::string& filename);

// File extensions (without dot) that loadMesh accepts, for file dialogs; STEP is left out since
// it goes through the CAD import.
std::vector<std::string> importExtensions();

} // namespace rm
