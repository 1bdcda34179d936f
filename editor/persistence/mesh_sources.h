#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace rm {
class Mesh;
}

namespace editor::urdf {

// The file a mesh was last read from or saved to, as it was then. Kept for
// the whole program, not per serialiser: a cell saved under a new name copies
// its unedited meshes from wherever they were read.
struct MeshSource
{
    std::filesystem::path file;
    std::uint64_t fingerprint = 0;
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified;
};

// Notes the mesh's file as it is on disk now; nothing when it cannot be read.
void rememberMeshSource(const rm::Mesh* mesh, const std::filesystem::path& file, std::uint64_t fingerprint);

// The file the mesh can be copied from: it still holds what the mesh was read
// from or saved as (same digest, same size and time), else nothing.
std::optional<std::filesystem::path> unchangedMeshSource(const rm::Mesh* mesh, std::uint64_t fingerprint);

} // namespace editor::urdf
