#pragma once

#include <cstdint>

namespace rm {

class Mesh;

// A 64-bit digest of everything a mesh export writes: the sub-meshes' arrays,
// materials (names, colours, textures) and the scale, not the file name. Equal
// meshes give equal digests; it tells an unedited mesh from an edited one, it
// is no protection against someone crafting a collision.
std::uint64_t meshFingerprint(const Mesh& mesh);

} // namespace rm
