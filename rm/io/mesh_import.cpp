#include "rm/io/mesh_import.h"

#include "rm/io/classic_locale_p.h"
#include "rm/io/mesh_import_p.h"

#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>

namespace rm {

namespace {

namespace fs = std::filesystem;

constexpr unsigned int importFlags = aiProcessPreset_TargetRealtime_Quality | aiProcess_RemoveComponent
                                     | aiProcess_OptimizeMeshes | aiProcess_OptimizeGraph;
static_assert(importFlags == 0x679ADB);

// Text after the last "." of the whole name (directories included), lower case.
std::string fileExtension(const std::string& filename)
{
    const auto dot = filename.rfind('.');
    return dot == std::string::npos ? std::string() : detail::asciiLower(filename.substr(dot + 1));
}

std::string_view lastPathComponent(std::string_view path)
{
    const auto cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// "*<number>" refers to an embedded texture by index; text that is no number reads as 0.
long long embeddedIndex(std::string_view digits)
{
    bool negative = false;
    std::size_t i = 0;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-'))
        negative = digits[i++] == '-';
    long long value = 0;
    for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i) {
        value = value * 10 + (digits[i] - '0');
        if (value > (1LL << 40))
            return -1; // far past any texture count
    }
    return negative ? -value : value;
}

Texture embeddedTexture(const aiTexture& texture)
{
    if (texture.mHeight != 0) {
        TextureImage image;
        image.texels.resize(texture.mWidth, texture.mHeight);
        static_assert(sizeof(aiTexel) == sizeof(std::uint32_t));
        if (image.texels.size() > 0 && texture.pcData)
            std::memcpy(image.texels.data(), texture.pcData, image.texels.size() * sizeof(std::uint32_t));
        return image;
    }
    EncodedTexture encoded;
    std::copy(std::begin(texture.achFormatHint), std::end(texture.achFormatHint), encoded.formatHint.begin());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(texture.pcData);
    if (bytes)
        encoded.data.assign(bytes, bytes + texture.mWidth);
    return encoded;
}

Material convertMaterial(const aiMaterial& source, const aiScene& scene, const std::string& meshFile)
{
    Material material;
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS)
        material.name = std::string(name.C_Str(), name.length);
    aiColor4D diffuse;
    if (source.Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == aiReturn_SUCCESS)
        material.channels[Material::Diffuse].color = Eigen::Vector4f(diffuse.r, diffuse.g, diffuse.b, diffuse.a);
    material.channels[Material::Diffuse].texture = loadMeshTexture(source, scene, meshFile, aiTextureType_DIFFUSE);
    material.channels[Material::Ambient].texture = loadMeshTexture(source, scene, meshFile, aiTextureType_LIGHTMAP);
    return material;
}

// The file's only material is the one the library invents for files that have none.
bool onlyDefaultMaterial(const aiScene& scene)
{
    if (scene.mNumMaterials != 1)
        return false;
    aiString name;
    return scene.mMaterials[0]->Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS
           && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
}

Eigen::Isometry3d toPose(const aiMatrix4x4& m)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() << m.a1, m.a2, m.a3, m.b1, m.b2, m.b3, m.c1, m.c2, m.c3;
    pose.translation() << m.a4, m.b4, m.c4;
    return pose;
}

std::unique_ptr<SubMesh> convertMesh(const aiMesh& source, unsigned int materialCount, const std::string& filename)
{
    auto subMesh = std::make_unique<SubMesh>();
    const auto n = static_cast<Eigen::Index>(source.mNumVertices);
    if (n > 0 && !source.mVertices)
        throw MeshLoadError("The mesh file " + filename + " has a mesh without vertex positions.");
    subMesh->vertices.resize(3, n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const aiVector3D& v = source.mVertices[i];
        subMesh->vertices.col(i) << v.x, v.y, v.z;
    }
    if (source.mNormals && n > 0) {
        subMesh->normals.resize(3, n);
        for (Eigen::Index i = 0; i < n; ++i) {
            const aiVector3D& v = source.mNormals[i];
            subMesh->normals.col(i) << v.x, v.y, v.z;
        }
    }
    if (source.HasTextureCoords(0) && n > 0) {
        subMesh->textureCoordinates.resize(2, n);
        for (Eigen::Index i = 0; i < n; ++i) {
            const aiVector3D& uv = source.mTextureCoords[0][i];
            subMesh->textureCoordinates.col(i) << uv.x, uv.y;
        }
    }
    if (source.HasVertexColors(0) && n > 0) {
        subMesh->vertexColors.resize(static_cast<std::size_t>(n));
        for (Eigen::Index i = 0; i < n; ++i) {
            const aiColor4D& c = source.mColors[0][i];
            subMesh->vertexColors[static_cast<std::size_t>(i)] = Eigen::Vector4d(c.r, c.g, c.b, c.a);
        }
    }
    subMesh->triangles.reserve(source.mNumFaces);
    for (unsigned int f = 0; f < source.mNumFaces; ++f) {
        const aiFace& face = source.mFaces[f];
        if (face.mNumIndices < 3)
            continue; // only triangles survive the post-processing; be safe all the same
        Triangle triangle{face.mIndices[0], face.mIndices[1], face.mIndices[2]};
        for (std::uint64_t corner : triangle)
            if (corner >= source.mNumVertices)
                throw MeshLoadError("The mesh file " + filename + " has a face with a vertex index out of range.");
        subMesh->triangles.push_back(triangle);
    }
    if (source.mMaterialIndex < materialCount)
        subMesh->materialIndex = static_cast<std::int32_t>(source.mMaterialIndex);
    return subMesh;
}

// The library's post-processing steps trust the indices and counts they are given: an index
// past the vertices corrupts the heap in the degenerate-face step, and a face without corners
// trips an assertion in triangulation that aborts the process (Debian builds the library with
// its assertions, which cannot be redirected safely: the steps are not exception-safe). So the
// raw scene is checked before any step runs.
void checkRawScene(const aiScene& scene, const std::string& filename)
{
    const auto fail = [&](const std::string& problem) {
        throw MeshLoadError("The mesh file " + filename + " " + problem + ".");
    };
    if (scene.mNumMeshes > 0 && !scene.mMeshes)
        fail("has no mesh data");
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh* mesh = scene.mMeshes[m];
        if (!mesh)
            fail("has no mesh data");
        if (mesh->mNumVertices > 0 && !mesh->mVertices)
            fail("has a mesh without vertex positions");
        if (mesh->mNumFaces > 0 && !mesh->mFaces)
            fail("has a mesh without faces");
        for (unsigned int f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            if (face.mNumIndices == 0 || !face.mIndices)
                fail("has a face without vertices");
            for (unsigned int i = 0; i < face.mNumIndices; ++i)
                if (face.mIndices[i] >= mesh->mNumVertices)
                    fail("has a face with a vertex index out of range");
        }
    }
}

void renormalize(Eigen::Matrix3Xd& normals)
{
    for (Eigen::Index i = 0; i < normals.cols(); ++i) {
        const double length = normals.col(i).norm();
        if (length > 0.0)
            normals.col(i) /= length;
    }
}

} // namespace

std::optional<Texture> loadMeshTexture(const aiMaterial& material, const aiScene& scene, const std::string& meshFile,
                                       aiTextureType type)
{
    if (material.GetTextureCount(type) == 0)
        return std::nullopt;
    aiString texturePath;
    if (material.GetTexture(type, 0, &texturePath) != aiReturn_SUCCESS)
        return std::nullopt;
    const std::string path(texturePath.C_Str(), texturePath.length);

    if (!path.empty() && path[0] == '*') {
        const long long index = embeddedIndex(std::string_view(path).substr(1));
        if (index >= 0 && index < static_cast<long long>(scene.mNumTextures))
            return embeddedTexture(*scene.mTextures[index]);
    } else {
        const std::string_view name = lastPathComponent(path);
        for (unsigned int i = 0; i < scene.mNumTextures; ++i) {
            const aiTexture* texture = scene.mTextures[i];
            if (lastPathComponent(std::string_view(texture->mFilename.C_Str(), texture->mFilename.length)) == name)
                return embeddedTexture(*texture);
        }
    }

    // Files written on Windows separate folders with backslashes.
    std::string portable = path;
#ifndef _WIN32
    std::replace(portable.begin(), portable.end(), '\\', '/');
#endif
    const fs::path meshDirectory = fs::absolute(fs::path(meshFile)).parent_path().lexically_normal();
    fs::path file(portable);
    if (file.is_relative())
        file = meshDirectory / file;

    TextureFile result;
    result.path = file.lexically_normal().string();
    result.relativePath = fs::path(meshFile).stem().string() + file.extension().string();
    result.rootDirectory = meshDirectory.string();
    return result;
}

bool meshFileCarriesItsUnit(const std::string& filename)
{
    const std::string extension = fileExtension(filename);
    return extension == "dae" || extension == "fbx";
}

std::unique_ptr<Mesh> loadMesh(const std::string& filename)
{
    const std::string extension = fileExtension(filename);
    auto mesh = std::make_unique<Mesh>();

    const detail::ScopedClassicLocale classicLocale;
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer.SetPropertyInteger(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 60.0f);
    // Stored facet normals would make every edge hard; smooth ones are generated instead.
    if (extension == "stl")
        importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS);

    // Read without post-processing, check, then post-process (see checkRawScene).
    const aiScene* scene = importer.ReadFile(filename, 0);
    if (scene) {
        checkRawScene(*scene, filename);
        scene = importer.ApplyPostProcessing(importFlags);
    }
    if (!scene) {
        const std::string error = importer.GetErrorString();
        // A file with points or lines only: nothing to show, but nothing wrong either.
        if (error == "No meshes remaining")
            return mesh;
        throw MeshLoadError(error);
    }

    const bool withMaterials = scene->mNumMaterials > 0 && scene->mMaterials && !onlyDefaultMaterial(*scene);
    if (withMaterials) {
        for (unsigned int i = 0; i < scene->mNumMaterials; ++i)
            mesh->addMaterial(convertMaterial(*scene->mMaterials[i], *scene, filename));
    }

    // COLLADA and FBX files of our sources are in metres; everything else is taken as it is.
    aiMatrix4x4 start;
    if (meshFileCarriesItsUnit(filename))
        aiMatrix4x4::Scaling(aiVector3D(1000.0f, 1000.0f, 1000.0f), start);

    // Depth-first pre-order walk; an explicit stack keeps deep node trees off the call stack.
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack;
    if (scene->mRootNode)
        stack.emplace_back(scene->mRootNode, start);
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        const aiMatrix4x4 accumulated = parent * node->mTransformation;
        const Eigen::Isometry3d pose = toPose(accumulated);
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            const unsigned int meshIndex = node->mMeshes[i];
            if (meshIndex >= scene->mNumMeshes)
                throw MeshLoadError("The mesh file " + filename + " refers to a mesh that does not exist.");
            const auto materialCount = static_cast<unsigned int>(mesh->materials.size());
            auto subMesh = convertMesh(*scene->mMeshes[meshIndex], materialCount, filename);
            subMesh->transform(pose);
            // Scaled nodes (and the factor 1000 above) stretch the normals.
            renormalize(subMesh->normals);
            mesh->addSubMesh(std::move(subMesh));
        }
        for (unsigned int c = node->mNumChildren; c-- > 0;)
            stack.emplace_back(node->mChildren[c], accumulated);
    }
    return mesh;
}

std::vector<std::string> importExtensions()
{
    std::vector<std::string> extensions;
    Assimp::Importer importer;
    for (std::size_t i = 0; i < importer.GetImporterCount(); ++i) {
        const aiImporterDesc* description = importer.GetImporterInfo(i);
        if (!description || !description->mFileExtensions)
            continue;
        const std::string_view list(description->mFileExtensions);
        std::size_t pos = 0;
        while (pos < list.size()) {
            const std::size_t end = std::min(list.find(' ', pos), list.size());
            const std::string_view piece = list.substr(pos, end - pos);
            if (!piece.empty() && piece != "stp" && piece != "step")
                extensions.emplace_back(piece);
            pos = end + 1;
        }
    }
    return extensions;
}

} // namespace rm
