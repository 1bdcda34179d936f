#include "rm/io/mesh_export.h"

#include "rm/io/classic_locale_p.h"
#include "rm/io/mesh_import_p.h"
#include "rm/util/file_copy.h"
#include "rm/util/message_sink.h"

#include <assimp/Exporter.hpp>
#include <assimp/IOStream.hpp>
#include <assimp/IOSystem.hpp>
#include <assimp/commonMetaData.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <variant>

namespace rm {

namespace {

namespace fs = std::filesystem;

// The exporters do not look at what their writes return, and the library's own
// files close without a check: a full disk would leave a cut-off mesh that
// reads as written. These files remember the first write that failed.
struct WriteFailure
{
    int error = 0;
    std::string file;

    void note(const std::string& path, int reason)
    {
        if (error == 0) {
            error = reason != 0 ? reason : EIO;
            file = path;
        }
    }
};

class CheckedStream : public Assimp::IOStream
{
public:
    CheckedStream(std::FILE* file, std::string path, WriteFailure& failure)
        : file_(file), path_(std::move(path)), failure_(failure)
    {}
    ~CheckedStream() override
    {
        if (std::fclose(file_) != 0)
            failure_.note(path_, errno);
    }

    size_t Read(void* buffer, size_t size, size_t count) override { return std::fread(buffer, size, count, file_); }
    size_t Write(const void* buffer, size_t size, size_t count) override
    {
        errno = 0;
        const size_t written = std::fwrite(buffer, size, count, file_);
        if (written != count)
            failure_.note(path_, errno);
        return written;
    }
    aiReturn Seek(size_t offset, aiOrigin origin) override
    {
        const int whence = origin == aiOrigin_SET ? SEEK_SET : origin == aiOrigin_CUR ? SEEK_CUR : SEEK_END;
        return std::fseek(file_, static_cast<long>(offset), whence) == 0 ? aiReturn_SUCCESS : aiReturn_FAILURE;
    }
    size_t Tell() const override { return static_cast<size_t>(std::ftell(file_)); }
    size_t FileSize() const override
    {
        const long at = std::ftell(file_);
        std::fseek(file_, 0, SEEK_END);
        const long size = std::ftell(file_);
        std::fseek(file_, at, SEEK_SET);
        return size < 0 ? 0 : static_cast<size_t>(size);
    }
    void Flush() override
    {
        if (std::fflush(file_) != 0)
            failure_.note(path_, errno);
    }

private:
    std::FILE* file_;
    std::string path_;
    WriteFailure& failure_;
};

class CheckedFiles : public Assimp::IOSystem
{
public:
    CheckedFiles(WriteFailure& failure, std::set<std::string>& written) : failure_(failure), written_(written) {}

    bool Exists(const char* file) const override { return fs::exists(fs::path(file)); }
    char getOsSeparator() const override { return '/'; }
    Assimp::IOStream* Open(const char* file, const char* mode) override
    {
        const bool writing = std::strchr(mode, 'w') || std::strchr(mode, 'a');
        std::FILE* opened = std::fopen(file, mode);
        if (!opened) {
            if (writing)
                failure_.note(file, errno);
            return nullptr;
        }
        if (writing)
            written_.insert(file);
        return new CheckedStream(opened, file, failure_);
    }
    void Close(Assimp::IOStream* stream) override { delete stream; }

private:
    WriteFailure& failure_;
    std::set<std::string>& written_;
};

// Extension (without dot) of the last component of the name; empty when there is none.
std::string fileExtension(const std::string& filename)
{
#ifdef _WIN32
    const auto slash = filename.find_last_of("/\\");
#else
    const auto slash = filename.rfind('/');
#endif
    const std::string component = slash == std::string::npos ? filename : filename.substr(slash + 1);
    if (component == "." || component == "..")
        return {};
    const auto dot = component.rfind('.');
    return dot == std::string::npos ? std::string() : component.substr(dot + 1);
}

bool isImageExtension(const fs::path& file)
{
    static const std::set<std::string> images{".png", ".jpg", ".jpeg", ".bmp", ".tga", ".tif",  ".tiff",
                                              ".gif", ".dds", ".hdr",  ".exr", ".ktx", ".ktx2", ".webp",
                                              ".psd", ".pic", ".pnm",  ".pgm", ".ppm", ".jp2"};
    return images.count(detail::asciiLower(file.extension().string())) > 0;
}

bool isInside(const fs::path& file, const fs::path& root)
{
    auto f = file.begin();
    for (auto r = root.begin(); r != root.end(); ++r, ++f) {
        if (r->empty())
            continue; // trailing separator of the root
        if (f == file.end() || *f != *r)
            return false;
    }
    return true;
}

void warn(const std::string& message)
{
    rm::warning() << "Warning: " << message;
}

// Copies texture files beside a saved mesh. Only image files inside the folder tree of the mesh
// they were read from are copied, always to a place inside the output folder, and never over a
// different file: a name that is taken gets a numbered variant.
class TextureCopier
{
public:
    explicit TextureCopier(fs::path outputDirectory) : outputDirectory_(std::move(outputDirectory)) {}

    // The path written into the material, or nothing when the texture is left out.
    std::optional<std::string> copy(const TextureFile& texture)
    {
        const fs::path source(texture.path);
        std::error_code ec;
        if (!fs::exists(source, ec))
            return std::nullopt;
        const fs::path resolved = fs::canonical(source, ec);
        if (ec) {
            warn("texture " + texture.path + " is not copied: " + ec.message());
            return std::nullopt;
        }
        if (!fs::is_regular_file(resolved, ec)) {
            warn("texture " + texture.path + " is not copied: it is not a regular file");
            return std::nullopt;
        }
        if (!isImageExtension(resolved)) {
            warn("texture " + texture.path + " is not copied: it is not an image file");
            return std::nullopt;
        }
        if (!texture.rootDirectory.empty()) {
            const fs::path root = fs::weakly_canonical(fs::path(texture.rootDirectory), ec);
            if (ec || !isInside(resolved, root)) {
                warn("texture " + texture.path + " is not copied: it lies outside the folder of its mesh "
                     + texture.rootDirectory);
                return std::nullopt;
            }
        }

        const auto known = copied_.find(resolved);
        if (known != copied_.end())
            return known->second;

        const fs::path wanted = safeRelativePath(texture.relativePath, resolved.extension());
        const fs::path stem = wanted.parent_path() / wanted.stem();
        const fs::path extension = wanted.extension();
        for (int attempt = 0; attempt < 10000; ++attempt) {
            fs::path candidate = wanted;
            if (attempt > 0)
                candidate = fs::path(stem.string() + "_" + std::to_string(attempt)) += extension;
            const std::string key = candidate.generic_string();
            if (taken_.count(key))
                continue;
            const fs::path target = outputDirectory_ / candidate;
            const fs::file_status status = fs::symlink_status(target, ec);
            if (!fs::exists(status)) {
                fs::create_directories(target.parent_path());
                // A sub-folder of the output that is a link to elsewhere must not carry the copy out.
                if (!isInside(fs::canonical(target.parent_path()), fs::canonical(outputDirectory_))) {
                    warn("texture " + texture.path + " is not copied: " + target.parent_path().string()
                         + " lies outside the output folder");
                    return std::nullopt;
                }
                if (std::error_code copyError; !copyWholeFile(resolved, target, copyError))
                    throw fs::filesystem_error("Could not copy the texture", resolved, target, copyError);
            } else if (!(fs::equivalent(target, resolved, ec) && !ec)
                       && !(fs::is_regular_file(status) && sameContents(target, resolved))) {
                continue; // another file already has this name
            }
            taken_.insert(key);
            copied_.emplace(resolved, key);
            return key;
        }
        warn("texture " + texture.path + " is not copied: no free file name for it");
        return std::nullopt;
    }

    // The paths (relative to the output folder) that the materials refer to.
    std::set<std::string> referred() const
    {
        std::set<std::string> paths;
        for (const auto& [source, key] : copied_)
            paths.insert(key);
        return paths;
    }

private:
    // A path that stays inside the output folder: no root, no "..".
    static fs::path safeRelativePath(const std::string& relativePath, const fs::path& sourceExtension)
    {
        const fs::path requested = fs::path(relativePath).lexically_normal();
        bool safe = !requested.empty() && requested.is_relative() && !requested.has_root_name();
        for (const fs::path& part : requested)
            if (part == "..")
                safe = false;
        fs::path result = safe ? requested : requested.filename();
        if (result.empty() || result == "." || result == ".." || result.filename().empty())
            result = fs::path("texture") += sourceExtension;
        if (result != requested)
            warn("texture path \"" + relativePath + "\" does not stay inside the output folder; written as "
                 + result.generic_string());
        return result;
    }

    fs::path outputDirectory_;
    std::map<fs::path, std::string> copied_;
    std::set<std::string> taken_;
};

// Assimp keeps in the scene's private block which post-processing steps were
// applied, and its exporter skips those of the steps it enforces. Its layout
// in Assimp 5.2: the importer that read the scene, the steps, the copy flag.
struct AssimpScenePrivate
{
    void* originalImporter;
    unsigned int stepsApplied;
    bool isCopy;
};

// Records that the scene's meshes are joined, so that the exporter does not
// join them once more. False, recording nothing, when the block does not read
// as that of a scene built by hand: then its layout is not the one above.
bool markJoined(aiScene& scene)
{
    auto* block = static_cast<AssimpScenePrivate*>(scene.mPrivate);
    if (!block || block->originalImporter || block->stepsApplied != 0u || block->isCopy)
        return false;
    block->stepsApplied |= aiProcess_JoinIdenticalVertices;
    return true;
}

// Where a writer looks for the meshes in the node tree.
enum class Layout
{
    Root,         // meshes and size on the root node
    OneChild,     // the writer drops the root's transformation: both go on a single child
    ChildPerMesh, // the writer writes each child of the root as one object, and nothing of the root
};

// What the library's writer of an offered format needs so that the whole mesh reaches its file
// and its reader gives back the mesh that was written. Formats not listed are not offered.
struct FormatNeeds
{
    std::string_view id;
    Layout layout = Layout::Root;
    // The writer does not carry node transformations into its file as its reader takes them
    // back, so the size goes into the positions.
    bool sizeInPositions = false;
    // The reader turns the file's z-up into the library's y-up, a quarter turn about x; turned
    // the other way before writing, the mesh comes back as it was.
    bool readerTurnsUp = false;
    // The writer negates every normal (taking it for the flip of the winding that it does not do).
    bool writerNegatesNormals = false;
    // The reader refuses a file without faces.
    bool readerNeedsAFace = false;
    // The writer puts every mesh into one vertex list, filling the colours of a mesh without
    // any with transparent black (text) or -1 (binary): white stands in for "no colour" there.
    bool oneVertexList = false;
    // The binary writer declares byte colours but writes four floats per vertex.
    bool coloursWrittenAsFloats = false;
};

constexpr FormatNeeds offeredFormats[] = {
    {.id = "collada"},
    {.id = "x", .writerNegatesNormals = true},
    {.id = "obj"},
    {.id = "objnomtl"},
    {.id = "stl", .readerNeedsAFace = true},
    {.id = "stlb", .readerNeedsAFace = true},
    {.id = "ply", .readerNeedsAFace = true, .oneVertexList = true},
    {.id = "plyb", .readerNeedsAFace = true, .oneVertexList = true, .coloursWrittenAsFloats = true},
    {.id = "3ds", .sizeInPositions = true, .readerTurnsUp = true, .readerNeedsAFace = true},
    {.id = "gltf2"},
    {.id = "glb2"},
    {.id = "assbin"},
    {.id = "x3d"},
    {.id = "fbxa", .layout = Layout::OneChild},
    {.id = "3mf", .layout = Layout::ChildPerMesh, .sizeInPositions = true},
};

const FormatNeeds* needsOf(std::string_view id)
{
    for (const FormatNeeds& needs : offeredFormats)
        if (needs.id == id)
            return &needs;
    return nullptr;
}

// The binary PLY writer of this library version declares "uchar" colours and writes each
// channel as a float. When the file's size says so, the header is made to declare what is
// there ("float" is as long as "uchar", so nothing moves). Empty when the file is sound.
std::string declareFloatColours(const std::string& filename, const aiScene& scene)
{
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
    bool normals = false;
    unsigned int uvComponents = 0;
    bool colours = false;
    for (unsigned int i = 0; i < scene.mNumMeshes; ++i) {
        const aiMesh& mesh = *scene.mMeshes[i];
        vertices += mesh.mNumVertices;
        faces += mesh.mNumFaces;
        normals = normals || mesh.HasNormals();
        if (mesh.HasTextureCoords(0))
            uvComponents = std::max(uvComponents, mesh.mNumUVComponents[0]);
        colours = colours || mesh.HasVertexColors(0);
    }
    if (!colours)
        return {};

    std::fstream file(fs::path(filename), std::ios::in | std::ios::out | std::ios::binary);
    std::string head(65536, '\0');
    file.read(head.data(), static_cast<std::streamsize>(head.size()));
    head.resize(static_cast<std::size_t>(file.gcount()));
    file.clear();
    const std::string headerEnd = "end_header\n";
    const std::size_t at = head.find(headerEnd);
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fs::path(filename), ec);
    if (!file || at == std::string::npos || ec)
        return "its header can not be read back";
    const std::uint64_t body = size - (at + headerEnd.size());
    const std::uint64_t stride = 12u + (normals ? 12u : 0u) + 4u * uvComponents;
    const std::uint64_t faceBytes = faces * (1u + 3u * 4u); // a byte count, three 32-bit indices
    if (body == vertices * (stride + 4u) + faceBytes)
        return {}; // bytes, as declared
    if (body != vertices * (stride + 16u) + faceBytes)
        return "its size does not match its header";
    std::string header = head.substr(0, at);
    for (const char* channel : {"red", "green", "blue", "alpha"}) {
        const std::string declared = std::string("property uchar ") + channel + "\n";
        const std::size_t line = header.find(declared);
        if (line == std::string::npos)
            return "its header declares no byte colours";
        header.replace(line, declared.size(), std::string("property float ") + channel + "\n");
    }
    file.seekp(0);
    file.write(header.data(), static_cast<std::streamsize>(header.size()));
    file.flush();
    if (!file)
        return "its header can not be rewritten";
    return {};
}

std::vector<ExportFormat> listFormats()
{
    Assimp::Exporter exporter;
    std::vector<ExportFormat> formats;
    formats.reserve(exporter.GetExportFormatCount());
    for (std::size_t i = 0; i < exporter.GetExportFormatCount(); ++i) {
        const aiExportFormatDesc* d = exporter.GetExportFormatDescription(i);
        if (d)
            formats.push_back(
                {d->id ? d->id : "", d->description ? d->description : "", d->fileExtension ? d->fileExtension : ""});
    }
    return formats;
}

aiVector3D toAiVector(const Eigen::Vector3d& v)
{
    return aiVector3D(static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z()));
}

aiString toAiString(const std::string& text)
{
    aiString result;
    result.Set(text.substr(0, MAXLEN - 1));
    return result;
}

aiVector3D normalised(aiVector3D v)
{
    v.NormalizeSafe();
    return v;
}

// A normal that single-precision normalising turns into the given one, or
// into one that it leaves as it is. Normalising a unit normal again moves it
// by a unit in the last place or leaves it; some pairs it swaps for each other
// at every pass: the partner of such a one goes in.
aiVector3D beforeNormalising(const aiVector3D& normal)
{
    aiVector3D current = normal;
    for (int step = 0; step < 8; ++step) {
        const aiVector3D next = normalised(current);
        if (next == current)
            return current;
        if (normalised(next) == current)
            return next;
        current = next;
    }
    return current;
}

struct SceneBuilder
{
    TextureCopier& copier;
    std::vector<std::unique_ptr<aiTexture>> textures;

    void addTexture(aiMaterial& target, const Texture& texture, int channel)
    {
        const MaterialKey key = materialTextureKey(channel);
        switch (texture.index()) {
        case 0: {
            if (const auto written = copier.copy(std::get<TextureFile>(texture))) {
                const aiString path = toAiString(*written);
                target.AddProperty(&path, key.key, key.type, key.index);
            }
            break;
        }
        case 1:
            throw std::runtime_error("Exporting embedded RGBA textures is currently unsupported.");
        case 2: {
            const auto& encoded = std::get<EncodedTexture>(texture);
            auto embedded = std::make_unique<aiTexture>();
            embedded->mWidth = static_cast<unsigned int>(encoded.data.size());
            embedded->mHeight = 0;
            const std::size_t texels = (encoded.data.size() + sizeof(aiTexel) - 1) / sizeof(aiTexel);
            embedded->pcData = new aiTexel[std::max<std::size_t>(texels, 1)];
            if (!encoded.data.empty())
                std::memcpy(embedded->pcData, encoded.data.data(), encoded.data.size());
            std::copy(encoded.formatHint.begin(), encoded.formatHint.end(), embedded->achFormatHint);
            embedded->achFormatHint[HINTMAXTEXTURELEN - 1] = '\0';
            const aiString reference = toAiString("*" + std::to_string(textures.size()));
            textures.push_back(std::move(embedded));
            target.AddProperty(&reference, key.key, key.type, key.index);
            break;
        }
        default:
            break;
        }
    }

    std::unique_ptr<aiMaterial> convert(const Material& material, std::size_t index)
    {
        auto result = std::make_unique<aiMaterial>();
        const aiString name = toAiString(material.name ? *material.name : "Material " + std::to_string(index));
        result->AddProperty(&name, AI_MATKEY_NAME);
        for (int channel = 0; channel < 2; ++channel) {
            const MaterialChannel& source = material.channels[static_cast<std::size_t>(channel)];
            if (source.color) {
                const aiColor4D color((*source.color)[0], (*source.color)[1], (*source.color)[2], (*source.color)[3]);
                const MaterialKey key = materialColorKey(channel);
                result->AddProperty(&color, 1, key.key, key.type, key.index);
            }
            if (source.texture)
                addTexture(*result, *source.texture, channel);
        }
        return result;
    }

    // With unitNormals, each normal is one that single-precision normalising
    // leaves as it is (see saveMesh). The maps, where given, move positions and
    // normals on their way into the scene.
    static std::unique_ptr<aiMesh> convert(const SubMesh& subMesh, unsigned int materialIndex, bool unitNormals,
                                           const std::optional<Eigen::Matrix3d>& positionMap = std::nullopt,
                                           const std::optional<Eigen::Matrix3d>& normalMap = std::nullopt)
    {
        auto mesh = std::make_unique<aiMesh>();
        const auto n = static_cast<unsigned int>(subMesh.vertices.cols());
        mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh->mMaterialIndex = materialIndex;
        mesh->mNumVertices = n;
        mesh->mVertices = new aiVector3D[n];
        for (unsigned int i = 0; i < n; ++i) {
            const auto v = subMesh.vertices.col(i);
            mesh->mVertices[i] = positionMap ? toAiVector(*positionMap * v) : toAiVector(v);
        }
        if (subMesh.hasNormals()) {
            mesh->mNormals = new aiVector3D[n];
            for (unsigned int i = 0; i < n; ++i) {
                const auto v = subMesh.normals.col(i);
                const aiVector3D normal = normalMap ? toAiVector(*normalMap * v) : toAiVector(v);
                mesh->mNormals[i] = unitNormals ? beforeNormalising(normal) : normal;
            }
        }
        if (subMesh.hasVertexColors()) {
            mesh->mColors[0] = new aiColor4D[n];
            for (unsigned int i = 0; i < n; ++i) {
                const Eigen::Vector4d& c = subMesh.vertexColors.at(i);
                mesh->mColors[0][i] = aiColor4D(static_cast<float>(c[0]), static_cast<float>(c[1]),
                                                static_cast<float>(c[2]), static_cast<float>(c[3]));
            }
        }
        if (subMesh.hasTextureCoordinates()) {
            mesh->mTextureCoords[0] = new aiVector3D[n];
            mesh->mNumUVComponents[0] = 2;
            for (unsigned int i = 0; i < n; ++i) {
                const auto uv = subMesh.textureCoordinates.col(i);
                mesh->mTextureCoords[0][i] = aiVector3D(static_cast<float>(uv.x()), static_cast<float>(uv.y()), 0.0f);
            }
        }
        const auto faceCount = static_cast<unsigned int>(subMesh.triangles.size());
        mesh->mNumFaces = faceCount;
        mesh->mFaces = new aiFace[faceCount];
        for (unsigned int f = 0; f < faceCount; ++f) {
            aiFace& face = mesh->mFaces[f];
            face.mNumIndices = 3;
            face.mIndices = new unsigned int[3];
            for (int k = 0; k < 3; ++k)
                face.mIndices[k] = static_cast<unsigned int>(subMesh.triangles[f][static_cast<std::size_t>(k)]);
        }
        return mesh;
    }
};

} // namespace

// The joiner's own test: the same squared differences in single precision,
// against the same bound, so that a pair it keeps apart is kept apart here
// too (a wider bound sent meshes through the joiner for nothing).
bool detail::isJoined(const aiMesh& mesh)
{
    const unsigned int n = mesh.mNumVertices;
    std::vector<bool> used(n, false);
    for (unsigned int f = 0; f < mesh.mNumFaces; ++f) {
        const aiFace& face = mesh.mFaces[f];
        for (unsigned int k = 0; k < face.mNumIndices; ++k) {
            if (face.mIndices[k] >= n)
                return false;
            used[face.mIndices[k]] = true;
        }
    }
    if (std::find(used.begin(), used.end(), false) != used.end())
        return false;

    const auto finite = [](const aiVector3D& v) {
        return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
    };
    for (unsigned int i = 0; i < n; ++i) {
        if (!finite(mesh.mVertices[i]) || (mesh.mNormals && !finite(mesh.mNormals[i]))
            || (mesh.mTextureCoords[0] && !finite(mesh.mTextureCoords[0][i])))
            return false;
        if (mesh.mColors[0]) {
            const aiColor4D& c = mesh.mColors[0][i];
            if (!std::isfinite(c.r) || !std::isfinite(c.g) || !std::isfinite(c.b) || !std::isfinite(c.a))
                return false;
        }
    }

    // Positions the joiner takes as one compare equal here too (0 and -0 alike).
    // The joiner also takes positions a few units in the last place apart as
    // one; such pairs exist only near 0, which is flushed to 0 here. Vertices
    // of one position are chained, and each meets the earlier ones of its
    // chain: this is the costliest step of writing a mesh and of reading back
    // one this library wrote.
    struct Position
    {
        std::uint32_t x, y, z;
        bool operator==(const Position& other) const { return x == other.x && y == other.y && z == other.z; }
    };
    const auto flushedBits = [](float v) {
        const float flushed = std::abs(v) < 1e-12f ? 0.0f : v;
        std::uint32_t bits;
        std::memcpy(&bits, &flushed, sizeof bits);
        return bits;
    };
    std::vector<Position> positions(n);
    for (unsigned int i = 0; i < n; ++i) {
        const aiVector3D& p = mesh.mVertices[i];
        positions[i] = {flushedBits(p.x), flushedBits(p.y), flushedBits(p.z)};
    }
    std::size_t slots = 16;
    while (slots < 2 * static_cast<std::size_t>(n))
        slots *= 2;
    // Per taken slot the last vertex (+ 1) of one position; per vertex the one
    // before it at its position (+ 1), 0 ending the chain.
    std::vector<unsigned int> last(slots, 0);
    std::vector<unsigned int> before(n, 0);
    const auto home = [&](const Position& p) {
        std::uint64_t h = p.x;
        h = h * 0x9e3779b97f4a7c15ull ^ p.y;
        h = h * 0x9e3779b97f4a7c15ull ^ p.z;
        h *= 0x9e3779b97f4a7c15ull;
        return static_cast<std::size_t>(h >> 32) & (slots - 1);
    };

    constexpr float epsilon = 1e-5f;
    constexpr float squareEpsilon = epsilon * epsilon;
    const auto near = [&](unsigned int a, unsigned int b) {
        if (mesh.mNormals && (mesh.mNormals[a] - mesh.mNormals[b]).SquareLength() > squareEpsilon)
            return false;
        if (mesh.mTextureCoords[0]
            && (mesh.mTextureCoords[0][a] - mesh.mTextureCoords[0][b]).SquareLength() > squareEpsilon)
            return false;
        if (mesh.mTangents && (mesh.mTangents[a] - mesh.mTangents[b]).SquareLength() > squareEpsilon)
            return false;
        if (mesh.mBitangents && (mesh.mBitangents[a] - mesh.mBitangents[b]).SquareLength() > squareEpsilon)
            return false;
        if (mesh.mColors[0]) {
            const aiColor4D d = mesh.mColors[0][a] - mesh.mColors[0][b];
            if (d.r * d.r + d.g * d.g + d.b * d.b + d.a * d.a > squareEpsilon)
                return false;
        }
        return true;
    };
    for (unsigned int i = 0; i < n; ++i) {
        std::size_t slot = home(positions[i]);
        while (last[slot] != 0 && !(positions[last[slot] - 1] == positions[i]))
            slot = (slot + 1) & (slots - 1);
        for (unsigned int other = last[slot]; other != 0; other = before[other - 1])
            if (near(other - 1, i))
                return false;
        before[i] = last[slot];
        last[slot] = i + 1;
    }
    return true;
}

MaterialKey materialColorKey(int channel)
{
    return channel == Material::Ambient ? MaterialKey{"$clr.ambient", 0, 0} : MaterialKey{"$clr.diffuse", 0, 0};
}

MaterialKey materialTextureKey(int channel)
{
    return MaterialKey{_AI_MATKEY_TEXTURE_BASE,
                       channel == Material::Ambient ? static_cast<unsigned int>(aiTextureType_LIGHTMAP)
                                                    : static_cast<unsigned int>(aiTextureType_DIFFUSE),
                       0};
}

std::vector<ExportFormat> exportFormats()
{
    return listFormats();
}

std::vector<ExportFormat> offeredExportFormats()
{
    std::vector<ExportFormat> formats = listFormats();
    formats.erase(
        std::remove_if(formats.begin(), formats.end(), [](const ExportFormat& format) { return !needsOf(format.id); }),
        formats.end());
    return formats;
}

std::optional<ExportFormat> exportFormatForId(std::string_view id)
{
    for (ExportFormat& format : listFormats())
        if (format.id == id)
            return std::move(format);
    return std::nullopt;
}

std::optional<ExportFormat> exportFormatForExtension(std::string_view extension)
{
    for (ExportFormat& format : listFormats())
        if (format.fileExtension == extension)
            return std::move(format);
    return std::nullopt;
}

bool saveMesh(const Mesh& mesh, const std::string& filename, std::string& error,
              const std::optional<ExportFormat>& format, double scaleDivisor, std::vector<std::string>* beside)
{
    if (beside)
        beside->clear();
    // Name and format are checked first, so that a save that cannot happen copies no textures.
    const std::string extension = fileExtension(filename);
    if (extension.empty()) {
        error = "The mesh file " + filename + " has no extension so can't be saved.";
        return false;
    }
    std::optional<ExportFormat> chosen = format;
    if (!chosen) {
        const std::string lowered = detail::asciiLower(extension);
        for (ExportFormat& offered : offeredExportFormats())
            if (offered.fileExtension == lowered) {
                chosen = std::move(offered);
                break;
            }
        if (!chosen) {
            error = "The file extension " + lowered + " can not be saved.";
            return false;
        }
    }
    const FormatNeeds* needs = needsOf(chosen->id);
    if (!needs) {
        error = "The mesh file " + filename + " can not be saved as " + chosen->description + " (" + chosen->id
                + "): the program can not read that format back.";
        return false;
    }

    auto scene = std::make_unique<aiScene>();
    scene->mRootNode = new aiNode();
    // Some exporters (pbrt) read the scene's metadata without checking that there is any.
    scene->mMetaData = new aiMetadata();

    std::vector<const SubMesh*> taken;
    for (const auto& subMesh : mesh.subMeshes)
        if (!subMesh->triangles.empty() && subMesh->vertices.cols() > 0)
            taken.push_back(subMesh.get());

    fs::path outputDirectory = fs::path(filename).parent_path();
    if (outputDirectory.empty())
        outputDirectory = ".";
    TextureCopier copier(outputDirectory);
    SceneBuilder builder{copier, {}};

    const bool gltf = chosen->id == "glb2" || chosen->id == "gltf2";
    const auto lastMeshMaterial = static_cast<std::int64_t>(std::max<std::size_t>(mesh.materials.size(), 1)) - 1;
    const auto clampedMaterial = [&](const SubMesh& subMesh) {
        return static_cast<std::size_t>(std::clamp<std::int64_t>(subMesh.materialIndex, 0, lastMeshMaterial));
    };
    // Scene position of each material of the mesh. A glTF file read back lists
    // its materials in the order its meshes first use them; written in that
    // order, a mesh read back writes the file again.
    std::vector<unsigned int> placeOf(mesh.materials.size());
    std::vector<std::size_t> order;
    if (gltf) {
        std::vector<bool> placed(mesh.materials.size(), false);
        for (const SubMesh* subMesh : taken)
            if (const std::size_t index = clampedMaterial(*subMesh); index < placed.size() && !placed[index]) {
                placed[index] = true;
                order.push_back(index);
            }
        for (std::size_t i = 0; i < placed.size(); ++i)
            if (!placed[i])
                order.push_back(i);
    } else {
        for (std::size_t i = 0; i < mesh.materials.size(); ++i)
            order.push_back(i);
    }
    for (std::size_t at = 0; at < order.size(); ++at)
        placeOf[order[at]] = static_cast<unsigned int>(at);

    std::vector<std::unique_ptr<aiMaterial>> materials;
    if (mesh.materials.empty()) {
        // The formats need a material; the one the library's readers invent for a file without
        // any, by its name, so that the file reads back as having none and is drawn as it was.
        // (A nameless material of a glTF file has the format's white, not the viewer's colour.)
        auto fallback = std::make_unique<aiMaterial>();
        const aiString name(AI_DEFAULT_MATERIAL_NAME);
        fallback->AddProperty(&name, AI_MATKEY_NAME);
        materials.push_back(std::move(fallback));
    } else {
        for (const std::size_t i : order)
            materials.push_back(builder.convert(mesh.materials[i], i));
    }
    scene->mNumMaterials = static_cast<unsigned int>(materials.size());
    scene->mMaterials = new aiMaterial*[materials.size()];
    for (std::size_t i = 0; i < materials.size(); ++i)
        scene->mMaterials[i] = materials[i].release();

    if (!builder.textures.empty()) {
        scene->mNumTextures = static_cast<unsigned int>(builder.textures.size());
        scene->mTextures = new aiTexture*[builder.textures.size()];
        for (std::size_t i = 0; i < builder.textures.size(); ++i)
            scene->mTextures[i] = builder.textures[i].release();
    }

    // Back to the size the geometry had in its file: undo every Mesh::scale, and the factor 1000
    // that import applies to COLLADA and FBX.
    const double s = (chosen->fileExtension == "dae" || chosen->fileExtension == "fbx") ? 0.001 : 1.0 / scaleDivisor;
    const Eigen::Vector3d& scale = mesh.scale();
    const Eigen::Vector3d factors(s / scale.x(), s / scale.y(), s / scale.z());
    aiMatrix4x4 size;
    if (!needs->sizeInPositions) {
        size.a1 = static_cast<float>(factors.x());
        size.b2 = static_cast<float>(factors.y());
        size.c3 = static_cast<float>(factors.z());
    }
    std::optional<Eigen::Matrix3d> positionMap;
    std::optional<Eigen::Matrix3d> normalMap;
    if (needs->sizeInPositions)
        positionMap = Eigen::Matrix3d(factors.asDiagonal());
    if (needs->readerTurnsUp) {
        // (x, y, z) -> (x, -z, y), undone by the reader's turn (x, y, z) -> (x, z, -y).
        Eigen::Matrix3d turn;
        turn << 1, 0, 0, 0, 0, -1, 0, 1, 0;
        positionMap = turn * positionMap.value_or(Eigen::Matrix3d::Identity());
        normalMap = turn;
    }
    if (needs->writerNegatesNormals)
        normalMap = -normalMap.value_or(Eigen::Matrix3d::Identity());

    // The glTF exporters normalise every normal in single precision, which
    // moves a normal read back from their file by a unit in the last place at
    // each save. Normals handed over as that normalising leaves them come out
    // as they went in, so a mesh read back writes the file it was read from.
    const bool normalisedByExporter = gltf;
    const bool coloured =
        std::any_of(taken.begin(), taken.end(), [](const SubMesh* m) { return m->hasVertexColors(); });
    std::vector<std::unique_ptr<aiMesh>> meshes;
    for (const SubMesh* subMesh : taken) {
        const std::size_t material = clampedMaterial(*subMesh);
        const unsigned int index = material < placeOf.size() ? placeOf[material] : 0u;
        auto& converted =
            meshes.emplace_back(SceneBuilder::convert(*subMesh, index, normalisedByExporter, positionMap, normalMap));
        if (needs->oneVertexList && coloured && !converted->mColors[0]) {
            converted->mColors[0] = new aiColor4D[converted->mNumVertices];
            std::fill_n(converted->mColors[0], converted->mNumVertices, aiColor4D(1, 1, 1, 1));
        }
    }
    if (meshes.empty() && needs->readerNeedsAFace) {
        // A mesh with nothing to draw still needs a face to be read back: one of no area, which
        // the import drops, leaving the empty mesh that was written.
        SubMesh placeholder;
        placeholder.vertices = Eigen::Matrix3Xd::Zero(3, 3);
        placeholder.normals = Eigen::Matrix3Xd::Zero(3, 3);
        placeholder.normals.row(2).setOnes();
        placeholder.triangles = {{0, 1, 2}};
        meshes.push_back(SceneBuilder::convert(placeholder, 0, false));
    }
    if (!meshes.empty()) {
        scene->mMeshes = new aiMesh*[meshes.size()];
        for (auto& converted : meshes)
            scene->mMeshes[scene->mNumMeshes++] = converted.release();
    }
    // The meshes go where the format's writer looks for them.
    const auto holder = [&](aiNode& node, unsigned int first, unsigned int count) {
        node.mNumMeshes = count;
        node.mMeshes = count > 0 ? new unsigned int[count] : nullptr;
        for (unsigned int i = 0; i < count; ++i)
            node.mMeshes[i] = first + i;
    };
    switch (needs->layout) {
    case Layout::Root:
        holder(*scene->mRootNode, 0, scene->mNumMeshes);
        scene->mRootNode->mTransformation = size;
        break;
    case Layout::OneChild: {
        auto* child = new aiNode("mesh");
        holder(*child, 0, scene->mNumMeshes);
        child->mTransformation = size;
        scene->mRootNode->addChildren(1, &child);
        break;
    }
    case Layout::ChildPerMesh:
        for (unsigned int i = 0; i < scene->mNumMeshes; ++i) {
            auto* child = new aiNode("mesh_" + std::to_string(i));
            holder(*child, i, 1);
            child->mTransformation = size;
            scene->mRootNode->addChildren(1, &child);
        }
        break;
    }

    // The glTF exporters join vertices whatever they are given; meshes that are
    // indexed already (as every imported mesh is) need not pay for it again.
    if (chosen->id == "glb2" || chosen->id == "gltf2") {
        bool joined = true;
        for (unsigned int i = 0; i < scene->mNumMeshes && joined; ++i)
            joined = detail::isJoined(*scene->mMeshes[i]);
        if (joined)
            markJoined(*scene);
        // Joined either way, which lets a later import skip joining (see readScene).
        scene->mMetaData->Add(AI_METADATA_SOURCE_COPYRIGHT, aiString(detail::indexedMeshMarker));
    }

    const detail::ScopedClassicLocale classicLocale;
    WriteFailure failure;
    std::set<std::string> written;
    {
        Assimp::Exporter exporter;
        exporter.SetIOHandler(new CheckedFiles(failure, written)); // the exporter owns it
        if (exporter.Export(scene.get(), chosen->id, filename, 0u, nullptr) != aiReturn_SUCCESS && failure.error == 0) {
            // Named the file unless the exporter's own words do.
            error = exporter.GetErrorString();
            if (error.find(filename) == std::string::npos)
                error = "Could not save the mesh file " + filename + ": " + error;
            return false;
        }
    }
    if (failure.error != 0) {
        error = "Could not write " + failure.file
                + (failure.file == filename ? "" : ", beside the mesh file " + filename) + ": "
                + std::strerror(failure.error);
        std::error_code ignored;
        fs::remove(fs::path(filename), ignored); // a cut-off file is no mesh
        fs::remove(fs::path(failure.file), ignored);
        return false;
    }
    // Some writers (3MF) reach the file without the handler above; whatever they report, a mesh
    // file must be there.
    std::error_code status;
    if (!fs::is_regular_file(fs::path(filename), status) || fs::file_size(fs::path(filename), status) == 0 || status) {
        error = "The mesh file " + filename
                + " was not written: the exporter reported success, but no file with the mesh is there.";
        return false;
    }
    if (needs->coloursWrittenAsFloats) {
        if (const std::string problem = declareFloatColours(filename, *scene); !problem.empty()) {
            error = "The mesh file " + filename + " was not written soundly: " + problem + ".";
            std::error_code ignored;
            fs::remove(fs::path(filename), ignored);
            return false;
        }
    }
    detail::rememberWrittenMesh(filename);
    if (beside) {
        std::set<std::string> files = copier.referred();
        const fs::path writtenFile = fs::path(filename).lexically_normal();
        for (const std::string& file : written) {
            const fs::path path = fs::path(file).lexically_normal();
            if (path != writtenFile)
                files.insert(path.lexically_relative(outputDirectory.lexically_normal()).generic_string());
        }
        beside->assign(files.begin(), files.end());
    }
    return true;
}

} // namespace rm
