#pragma once

// A whole mesh as bytes, for handing meshes between processes of this program on one machine
// (a helper process that reads a file hands its meshes back this way). Numbers travel in their
// native form, so the mesh that arrives equals the one sent to the last bit.

#include "rm/geometry/mesh.h"
#include "rm/util/byte_stream.h"

#include <memory>

namespace rm {

// Materials, sub-meshes (every array, the material index and edge length limit; not the
// half-edge structure) and file name. The scale applied so far is not sent: the mesh that arrives
// starts at (1, 1, 1), as a clone does.
void writeMeshBytes(ByteWriter& out, const Mesh& mesh);
// The mesh that writeMeshBytes wrote. Throws std::runtime_error when the bytes hold no such mesh.
std::unique_ptr<Mesh> readMeshBytes(ByteReader& in);

} // namespace rm
