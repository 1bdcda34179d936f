#pragma once

// Internal to mesh import: what the mesh library read, as bytes, for the helper
// process that imports files in formats whose reader can crash, hang or run
// away with memory. Both ends are this library on this machine, so numbers
// travel in their native form; the arrays stay floats, as the library has
// them, and become the mesh where the caller builds it.

#include "rm/geometry/mesh.h"
#include "rm/io/mesh_import_p.h"
#include "rm/util/byte_stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rm::detail {

// Appends the parts of a read scene: materials, each mesh's arrays, the
// references.
void appendSceneParts(std::vector<char>& bytes, const SceneParts& parts);

// The parts that appendSceneParts wrote; their arrays point into `bytes`,
// which must outlive them and be aligned to 8 bytes. Throws std::runtime_error
// when the bytes do not hold exactly such parts.
SceneParts readSceneParts(std::string_view bytes);

using rm::ByteReader;
using rm::ByteWriter;

} // namespace rm::detail
