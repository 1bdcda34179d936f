#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace rm {

class Mesh;
struct SubMesh;

// A 64-bit digest of everything a mesh export writes: the sub-meshes' arrays,
// materials (names, colours, textures) and the scale, not the file name. Equal
// meshes give equal digests; it tells an unedited mesh from an edited one, it
// is no protection against someone crafting a collision.
std::uint64_t meshFingerprint(const Mesh& mesh);

// The digest of one sub-mesh's arrays and material index: the part of
// meshFingerprint that costs.
std::uint64_t subMeshFingerprint(const SubMesh& subMesh);

// meshFingerprint with each sub-mesh's digest taken from partDigest, which
// must answer subMeshFingerprint of it (or compute it): a caller that knows
// some sub-meshes did not change since it digested them skips their arrays.
std::uint64_t meshFingerprint(const Mesh& mesh,
                              const std::function<std::uint64_t(const std::shared_ptr<const SubMesh>&)>& partDigest);

} // namespace rm
