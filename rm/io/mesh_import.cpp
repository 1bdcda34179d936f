#include "rm/io/mesh_import.h"

#include "rm/io/archive_formats_p.h"
#include "rm/io/classic_locale_p.h"
#include "rm/io/mesh_import_helper_p.h"
#include "rm/io/mesh_import_p.h"

#include <assimp/Importer.hpp>
#include <assimp/commonMetaData.h>
#include <assimp/config.h>
#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <utility>

namespace rm {

namespace {

namespace fs = std::filesystem;

// Without the step that merges materials of equal properties: it drops the
// names of all but one and joins sub-meshes that the file keeps apart (the
// library's list of materials to keep does not help, it marks them all alike).
constexpr unsigned int importFlags = (aiProcessPreset_TargetRealtime_Quality | aiProcess_RemoveComponent
                                      | aiProcess_OptimizeMeshes | aiProcess_OptimizeGraph)
                                     & ~aiProcess_RemoveRedundantMaterials;
static_assert(importFlags == 0x678ADB);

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

// The materials the file's meshes use are only the one the library invents for files that have
// none (some readers add it beside the file's own, unused): the meshes are drawn in the viewer's
// colour. The program writes that material, by its name, into a file of a format that needs one.
bool onlyDefaultMaterial(const aiScene& scene)
{
    const auto isDefault = [&](unsigned int index) {
        aiString name;
        return index < scene.mNumMaterials && scene.mMaterials[index]
               && scene.mMaterials[index]->Get(AI_MATKEY_NAME, name) == aiReturn_SUCCESS
               && std::strcmp(name.C_Str(), AI_DEFAULT_MATERIAL_NAME) == 0;
    };
    if (scene.mNumMeshes == 0 || !scene.mMeshes)
        return scene.mNumMaterials == 1 && isDefault(0);
    for (unsigned int m = 0; m < scene.mNumMeshes; ++m)
        if (!scene.mMeshes[m] || !isDefault(scene.mMeshes[m]->mMaterialIndex))
            return false;
    return true;
}

Eigen::Isometry3d toPose(const aiMatrix4x4& m)
{
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    pose.linear() << m.a1, m.a2, m.a3, m.b1, m.b2, m.b3, m.c1, m.c2, m.c3;
    pose.translation() << m.a4, m.b4, m.c4;
    return pose;
}

// Maps the pages of a large array being filled in one go: on some machines a
// page fault costs more than filling the page. Only a hint; nothing changes
// where the system does not know it.
void prefault(void* data, std::size_t size)
{
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t page = 4096;
    if (size < 16 * page)
        return;
    const auto first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto last = (reinterpret_cast<std::uintptr_t>(data) + size) / page * page;
    if (last > first)
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)size;
#endif
}

// One sub-mesh for a reference to the mesh, carried into the file's root frame
// by the reference's pose as it is filled (no temporaries: fresh memory is dear).
// Normals are renormalised, since scaled nodes and the factor 1000 of COLLADA
// and FBX stretch them; one that is of unit length as far as single precision
// tells stays as the file has it, so that writing it again gives its bytes.
std::unique_ptr<SubMesh> convertMesh(const detail::MeshArrays& source, const Eigen::Isometry3d& pose,
                                     unsigned int materialCount, const std::string& filename)
{
    // A few units in the last place of a float near 1.
    constexpr double unitLengthTolerance = 4.0 * std::numeric_limits<float>::epsilon();
    auto subMesh = std::make_unique<SubMesh>();
    const auto n = static_cast<Eigen::Index>(source.vertexCount);
    if (n > 0 && !source.positions)
        throw MeshLoadError("The mesh file " + filename + " has a mesh without vertex positions.");
    const Eigen::Matrix3d rotation = pose.linear();
    const Eigen::Vector3d translation = pose.translation();
    subMesh->vertices.resize(3, n);
    prefault(subMesh->vertices.data(), sizeof(double) * static_cast<std::size_t>(subMesh->vertices.size()));
    for (Eigen::Index i = 0; i < n; ++i) {
        const float* v = source.positions + 3 * i;
        subMesh->vertices.col(i) = rotation * Eigen::Vector3d(v[0], v[1], v[2]) + translation;
    }
    if (source.normals && n > 0) {
        subMesh->normals.resize(3, n);
        prefault(subMesh->normals.data(), sizeof(double) * static_cast<std::size_t>(subMesh->normals.size()));
        for (Eigen::Index i = 0; i < n; ++i) {
            const float* v = source.normals + 3 * i;
            const Eigen::Vector3d normal = rotation * Eigen::Vector3d(v[0], v[1], v[2]);
            const double length = normal.norm();
            subMesh->normals.col(i) = length > 0.0 && std::abs(length - 1.0) > unitLengthTolerance
                                          ? Eigen::Vector3d(normal / length)
                                          : normal;
        }
    }
    if (source.textureCoordinates && n > 0) {
        subMesh->textureCoordinates.resize(2, n);
        prefault(subMesh->textureCoordinates.data(),
                 sizeof(double) * static_cast<std::size_t>(subMesh->textureCoordinates.size()));
        for (Eigen::Index i = 0; i < n; ++i) {
            const float* uv = source.textureCoordinates + 3 * i;
            subMesh->textureCoordinates.col(i) << uv[0], uv[1];
        }
    }
    if (source.colors && n > 0) {
        subMesh->vertexColors.resize(static_cast<std::size_t>(n));
        for (Eigen::Index i = 0; i < n; ++i) {
            const float* c = source.colors + 4 * i;
            subMesh->vertexColors[static_cast<std::size_t>(i)] = Eigen::Vector4d(c[0], c[1], c[2], c[3]);
        }
    }
    subMesh->triangles.reserve(source.faceCount);
    prefault(subMesh->triangles.data(), sizeof(Triangle) * subMesh->triangles.capacity());
    const auto take = [&](const Triangle& triangle) {
        for (std::uint64_t corner : triangle)
            if (corner >= source.vertexCount)
                throw MeshLoadError("The mesh file " + filename + " has a face with a vertex index out of range.");
        subMesh->triangles.push_back(triangle);
    };
    if (source.faces) {
        for (std::uint64_t f = 0; f < source.faceCount; ++f) {
            const aiFace& face = source.faces[f];
            if (face.mNumIndices < 3)
                continue; // only triangles survive the post-processing; be safe all the same
            take({face.mIndices[0], face.mIndices[1], face.mIndices[2]});
        }
    } else {
        for (std::uint64_t f = 0; f < source.faceCount; ++f) {
            const std::uint32_t* t = source.triangles + 3 * f;
            take({t[0], t[1], t[2]});
        }
    }
    if (source.materialIndex < materialCount)
        subMesh->materialIndex = static_cast<std::int32_t>(source.materialIndex);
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
    const std::string extension = detail::lowerCaseExtension(filename);
    return extension == "dae" || extension == "fbx";
}

namespace {

// What a mesh file this process wrote looked like, so that reading it back
// can tell it unchanged.
struct WrittenFile
{
    std::uintmax_t size = 0;
    fs::file_time_type time;
    std::uint64_t hash = 0;
};

std::mutex writtenMutex;
std::map<std::string, WrittenFile> writtenFiles;

std::optional<WrittenFile> describeFile(const std::string& filename, std::string& key)
{
    std::error_code error;
    key = fs::weakly_canonical(fs::absolute(filename, error), error).string();
    if (error)
        return std::nullopt;
    WrittenFile file;
    file.size = fs::file_size(key, error);
    if (error)
        return std::nullopt;
    file.time = fs::last_write_time(key, error);
    if (error)
        return std::nullopt;
    // Eight bytes a step (the tail padded with zeros, the size is compared
    // apart): a byte at a time took longer than writing the mesh. The digest
    // lives in this process only, so its form is free.
    std::ifstream stream(key, std::ios::binary);
    std::uint64_t hash = 14695981039346656037ull;
    std::vector<char> buffer(std::size_t(1) << 16);
    std::uintmax_t total = 0;
    while (stream) {
        stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        const auto got = static_cast<std::size_t>(stream.gcount());
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(got),
                  buffer.begin() + static_cast<std::ptrdiff_t>((got + 7) / 8 * 8), '\0');
        for (std::size_t i = 0; i < got; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, buffer.data() + i, sizeof word);
            hash = (hash ^ word) * 0x9e3779b97f4a7c15ull;
            hash ^= hash >> 29;
        }
        total += got;
    }
    if (total != file.size)
        return std::nullopt;
    file.hash = hash;
    return file;
}

} // namespace

namespace detail {

void rememberWrittenMesh(const std::string& filename) noexcept
{
    try {
        std::string key;
        const std::optional<WrittenFile> file = describeFile(filename, key);
        const std::lock_guard lock(writtenMutex);
        if (file)
            writtenFiles[key] = *file;
        else
            writtenFiles.erase(key);
    } catch (...) {
        // Not remembering it only costs the helper process on reading it back.
    }
}

bool writtenHere(const std::string& filename)
{
    std::string key;
    std::error_code error;
    key = fs::weakly_canonical(fs::absolute(filename, error), error).string();
    if (error)
        return false;
    WrittenFile remembered;
    {
        const std::lock_guard lock(writtenMutex);
        const auto it = writtenFiles.find(key);
        if (it == writtenFiles.end())
            return false;
        remembered = it->second;
    }
    const std::optional<WrittenFile> now = describeFile(filename, key);
    return now && now->size == remembered.size && now->time == remembered.time && now->hash == remembered.hash;
}

// Post-processes a raw scene with importFlags. Joining identical vertices
// costs most of an import; a file this library wrote was joined when it was
// written, so it goes through every other step first, and the joining is left
// out when they leave every mesh joined (which makes it a step that would
// change nothing). Files from elsewhere take every step in one go.
static const aiScene* postProcess(Assimp::Importer& importer, const aiScene& raw)
{
    if (!writtenJoined(raw))
        return importer.ApplyPostProcessing(importFlags);
    // The steps that the library runs after joining, in its fixed order.
    constexpr unsigned int fromJoining =
        aiProcess_JoinIdenticalVertices | aiProcess_LimitBoneWeights | aiProcess_ImproveCacheLocality;
    static_assert((importFlags & fromJoining) == fromJoining);
    const aiScene* scene = importer.ApplyPostProcessing(importFlags & ~fromJoining);
    if (!scene)
        return nullptr;
    bool joined = true;
    for (unsigned int i = 0; i < scene->mNumMeshes && joined; ++i)
        joined = isJoined(*scene->mMeshes[i]);
    return importer.ApplyPostProcessing(joined ? fromJoining & ~aiProcess_JoinIdenticalVertices : fromJoining);
}

bool writtenJoined(const aiScene& raw)
{
    aiString marker;
    if (!raw.mMetaData || !raw.mMetaData->Get(AI_METADATA_SOURCE_COPYRIGHT, marker)
        || std::strcmp(marker.C_Str(), indexedMeshMarker) != 0)
        return false;
    // Below the sizes at which meshes are split, so that splitting, which
    // comes both before and after joining, never happens at all.
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
    for (unsigned int i = 0; i < raw.mNumMeshes; ++i) {
        const aiMesh& mesh = *raw.mMeshes[i];
        if (mesh.mPrimitiveTypes != aiPrimitiveType_TRIANGLE)
            return false;
        vertices += mesh.mNumVertices;
        faces += mesh.mNumFaces;
    }
    return vertices < AI_SLM_DEFAULT_MAX_VERTICES && 3 * faces < AI_SLM_DEFAULT_MAX_VERTICES
           && faces < AI_SLM_DEFAULT_MAX_TRIANGLES;
}

const aiScene* readScene(Assimp::Importer& importer, const std::string& filename)
{
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    importer.SetPropertyInteger(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
    importer.SetPropertyFloat(AI_CONFIG_PP_GSN_MAX_SMOOTHING_ANGLE, 60.0f);
    // Stored facet normals would make every edge hard; smooth ones are generated instead.
    if (detail::lowerCaseExtension(filename) == "stl")
        importer.SetPropertyInteger(AI_CONFIG_PP_RVC_FLAGS, aiComponent_NORMALS);

    // Read without post-processing, check, then post-process (see checkRawScene).
    const aiScene* scene = importer.ReadFile(filename, 0);
    if (scene) {
        checkRawScene(*scene, filename);
        // A scene without meshes (what the exporters write for a mesh with nothing to draw) is
        // the empty mesh; the graph-optimising step would refuse it, and leak as it does.
        if (scene->mNumMeshes == 0)
            return nullptr;
        scene = postProcess(importer, *scene);
    }
    if (!scene) {
        const std::string error = importer.GetErrorString();
        // A file with points or lines only: nothing to show, but nothing wrong either.
        if (error == "No meshes remaining" || error == "After optimizing the scene graph, no data remains")
            return nullptr;
        throw MeshLoadError(error);
    }
    return scene;
}

SceneParts describeScene(const aiScene& scene, const std::string& filename)
{
    SceneParts parts;
    const bool withMaterials = scene.mNumMaterials > 0 && scene.mMaterials && !onlyDefaultMaterial(scene);
    if (withMaterials) {
        for (unsigned int i = 0; i < scene.mNumMaterials; ++i)
            parts.materials.push_back(convertMaterial(*scene.mMaterials[i], scene, filename));
    }

    for (unsigned int m = 0; m < scene.mNumMeshes; ++m) {
        const aiMesh& source = *scene.mMeshes[m];
        MeshArrays arrays;
        arrays.vertexCount = source.mNumVertices;
        static_assert(sizeof(aiVector3D) == 3 * sizeof(float) && sizeof(aiColor4D) == 4 * sizeof(float));
        arrays.positions = source.mVertices ? &source.mVertices[0].x : nullptr;
        arrays.normals = source.mNormals ? &source.mNormals[0].x : nullptr;
        arrays.textureCoordinates = source.HasTextureCoords(0) ? &source.mTextureCoords[0][0].x : nullptr;
        arrays.colors = source.HasVertexColors(0) ? &source.mColors[0][0].r : nullptr;
        arrays.faces = source.mFaces;
        arrays.faceCount = source.mNumFaces;
        arrays.materialIndex = source.mMaterialIndex;
        parts.meshes.push_back(arrays);
    }

    // COLLADA and FBX files of our sources are in metres; everything else is taken as it is.
    aiMatrix4x4 start;
    if (meshFileCarriesItsUnit(filename))
        aiMatrix4x4::Scaling(aiVector3D(1000.0f, 1000.0f, 1000.0f), start);

    // Depth-first pre-order walk; an explicit stack keeps deep node trees off the call stack.
    std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack;
    if (scene.mRootNode)
        stack.emplace_back(scene.mRootNode, start);
    while (!stack.empty()) {
        auto [node, parent] = stack.back();
        stack.pop_back();
        const aiMatrix4x4 accumulated = parent * node->mTransformation;
        for (unsigned int i = 0; i < node->mNumMeshes; ++i) {
            const unsigned int meshIndex = node->mMeshes[i];
            if (meshIndex >= scene.mNumMeshes)
                throw MeshLoadError("The mesh file " + filename + " refers to a mesh that does not exist.");
            parts.references.push_back({meshIndex, accumulated});
        }
        for (unsigned int c = node->mNumChildren; c-- > 0;)
            stack.emplace_back(node->mChildren[c], accumulated);
    }
    return parts;
}

std::unique_ptr<Mesh> buildMesh(const SceneParts& parts, const std::string& filename)
{
    auto mesh = std::make_unique<Mesh>();
    for (const Material& material : parts.materials)
        mesh->addMaterial(material);
    const auto materialCount = static_cast<unsigned int>(mesh->materials.size());
    for (const SceneParts::Reference& reference : parts.references) {
        if (reference.mesh >= parts.meshes.size())
            throw MeshLoadError("The mesh file " + filename + " refers to a mesh that does not exist.");
        mesh->addSubMesh(convertMesh(parts.meshes[reference.mesh], toPose(reference.matrix), materialCount, filename));
    }
    // Materials that no sub-mesh uses (a reader's default one, say) are left out.
    std::vector<std::int32_t> renumbered(mesh->materials.size(), -1);
    for (const auto& subMesh : mesh->subMeshes)
        if (subMesh->materialIndex >= 0)
            renumbered[static_cast<std::size_t>(subMesh->materialIndex)] = 0;
    if (std::find(renumbered.begin(), renumbered.end(), -1) != renumbered.end()) {
        Mesh::Materials used;
        for (std::size_t i = 0; i < renumbered.size(); ++i)
            if (renumbered[i] == 0) {
                renumbered[i] = static_cast<std::int32_t>(used.size());
                used.push_back(mesh->materials[i]);
            }
        mesh->materials = std::move(used);
        for (std::size_t i = 0; i < mesh->subMeshes.size(); ++i) {
            const std::int32_t index = mesh->subMeshes[i]->materialIndex;
            if (index >= 0)
                mesh->editSubMesh(i).materialIndex = renumbered[static_cast<std::size_t>(index)];
        }
    }
    return mesh;
}

std::unique_ptr<Mesh> loadMeshInProcess(const std::string& filename)
{
    if (readerOpensArchive(filename))
        throw MeshLoadError("The mesh file " + filename + " is an archive, which is read only in a helper process");
    const ScopedClassicLocale classicLocale;
    Assimp::Importer importer;
    const aiScene* scene = readScene(importer, filename);
    if (!scene)
        return std::make_unique<Mesh>();
    return buildMesh(describeScene(*scene, filename), filename);
}

} // namespace detail

std::unique_ptr<Mesh> loadMesh(const std::string& filename, const MeshImportOptions& options)
{
    if (options.isolate && (!detail::writtenHere(filename) || detail::readerOpensArchive(filename)))
        return detail::importInHelper(filename, options);
    return detail::loadMeshInProcess(filename);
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
