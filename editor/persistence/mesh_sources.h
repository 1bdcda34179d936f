#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
    // The files that the mesh file refers to beside it (textures, material
    // libraries), relative to its folder: they go wherever it goes.
    std::vector<std::string> beside;
};

// Notes the mesh's file as it is on disk now, with the files it refers to
// beside it; nothing when it cannot be read.
void rememberMeshSource(const rm::Mesh* mesh, const std::filesystem::path& file, std::uint64_t fingerprint,
                        std::vector<std::string> beside = {});

// The file the mesh can be copied from, with the files beside it: it still
// holds what the mesh was read from or saved as (same digest, same size and
// time), else nothing.
std::optional<MeshSource> unchangedMeshSource(const rm::Mesh* mesh, std::uint64_t fingerprint);

} // namespace editor::urdf
