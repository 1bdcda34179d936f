#pragma once

// Internal to mesh import and export; includes the mesh library's headers.

#include "rm/geometry/material.h"
#include "rm/geometry/mesh.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rm {

// The first texture of one type of a material: an embedded texture (named "*index", or matched
// by file name), else a file resolved against the folder of the mesh file. Empty when the material
// has no texture of that type.
std::optional<Texture> loadMeshTexture(const aiMaterial& material, const aiScene& scene, const std::string& meshFile,
                                       aiTextureType type);

namespace detail {

// The glTF "copyright" text this library's writer puts into every glTF file
// it writes: meshes of triangles only, every vertex used, none a copy of
// another. The exporter passes no other asset text through.
inline constexpr const char* indexedMeshMarker = "Written with its vertices joined by Rigwright";

// Whether joining identical vertices would leave the mesh as it is: every
// vertex used, no value that is not finite, and no two vertices at one
// position whose other attributes all lie within the joiner's tolerance.
bool isJoined(const aiMesh& mesh);

// Whether a scene read without post-processing comes from a file that this
// library's writer joined (its marker), of triangles only and small enough
// never to be split.
bool writtenJoined(const aiScene& raw);

// One mesh of a read scene: the arrays of the mesh library's own mesh, or
// copies of them, as floats.
struct MeshArrays
{
    std::uint64_t vertexCount = 0;
    const float* positions = nullptr;          // x, y, z per vertex
    const float* normals = nullptr;            // x, y, z per vertex, or none
    const float* textureCoordinates = nullptr; // u, v, w per vertex, or none
    const float* colors = nullptr;             // r, g, b, a per vertex, or none
    // The library's faces, or else triangles of three indices each.
    const aiFace* faces = nullptr;
    const std::uint32_t* triangles = nullptr;
    std::uint64_t faceCount = 0;
    std::uint32_t materialIndex = 0;
};

// What a mesh is built from: the converted materials, the meshes, and every
// reference to a mesh in the node tree in depth-first pre-order, with the
// node's matrix accumulated from the root (the factor 1000 of COLLADA and FBX
// included).
struct SceneParts
{
    struct Reference
    {
        std::uint32_t mesh = 0;
        aiMatrix4x4 matrix;
    };
    Mesh::Materials materials;
    std::vector<MeshArrays> meshes;
    std::vector<Reference> references;
};

// Reads the file with the settings of loadMesh and post-processes it; null
// for a file whose meshes all went (points and lines only). Throws
// MeshLoadError. The scene belongs to the importer.
const aiScene* readScene(Assimp::Importer& importer, const std::string& filename);
// The parts of a read scene; its arrays stay the scene's.
SceneParts describeScene(const aiScene& scene, const std::string& filename);
std::unique_ptr<Mesh> buildMesh(const SceneParts& parts, const std::string& filename);

// loadMesh without a helper process.
std::unique_ptr<Mesh> loadMeshInProcess(const std::string& filename);
// Notes a mesh file that saveMesh wrote, so that reading it back, unchanged,
// needs no helper process.
void rememberWrittenMesh(const std::string& filename) noexcept;
bool writtenHere(const std::string& filename);

// Lower case for the ASCII letters only: file extensions and format ids compare
// the same whatever the user's locale.
inline std::string asciiLower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Text after the last "." of the whole name (directories included), lower case: the extension as
// the mesh library takes it.
inline std::string lowerCaseExtension(std::string_view filename)
{
    const auto dot = filename.rfind('.');
    return dot == std::string_view::npos ? std::string() : asciiLower(std::string(filename.substr(dot + 1)));
}

} // namespace detail

} // namespace rm
