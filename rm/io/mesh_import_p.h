#pragma once

// Internal to mesh import and export; includes the mesh library's headers.

#include "rm/geometry/material.h"

#include <assimp/material.h>
#include <assimp/scene.h>

#include <optional>
#include <string>

namespace rm {

// The first texture of one type of a material: an embedded texture (named "*index", or matched
// by file name), else a file resolved against the folder of the mesh file. Empty when the material
// has no texture of that type.
std::optional<Texture> loadMeshTexture(const aiMaterial& material, const aiScene& scene, const std::string& meshFile,
                                       aiTextureType type);

namespace detail {

// Lower case for the ASCII letters only: file extensions and format ids compare
// the same whatever the user's locale.
inline std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace detail

} // namespace rm
