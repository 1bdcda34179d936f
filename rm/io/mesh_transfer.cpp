/*
 * Turns what the mesh library read, and finished meshes, into a run of bytes and back.
 * appendSceneParts and readSceneParts carry the float arrays of a scene from the helper process to
 * its caller, padded to 8 bytes so that the reader can point into the buffer instead of copying.
 * writeMeshBytes and readMeshBytes carry a built Mesh in doubles, without padding, and copy it
 * into new sub-meshes. Both pairs share the encoding of materials and textures. The stream names
 * no fields, so a reader has to take values in the exact order and width in which its writer put
 * them.
 */
#include "rm/io/mesh_transfer_p.h"

#include "rm/io/mesh_bytes.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace rm::detail {

namespace {

// The byte in front of each texture, telling readTexture which layout follows. The numbers are
// part of the stream, so both ends must agree on them.
enum class TextureKind : std::uint8_t
{
    None = 0,
    File = 1,
    Image = 2,
    Encoded = 3,
};

// Thrown out of readSceneParts, this runtime_error makes importInHelper discard the helper and
// report that it gave no usable answer.
[[noreturn]] void malformed()
{
    throw std::runtime_error("malformed mesh data");
}

// Bits telling which float arrays follow the header of a mesh: positions and colours alone give 1
// + 8 = 9. An absent array takes no bytes, and its pointer stays null on reading.
enum MeshFlags : std::uint8_t
{
    HasPositions = 1,
    HasNormals = 2,
    HasTextureCoordinates = 4,
    HasColors = 8,
};

void writeMaterial(ByteWriter& out, const Material& material);
Material readMaterial(ByteReader& in);

void writeTexture(ByteWriter& out, const std::optional<Texture>& texture)
{
    if (!texture) {
        out.value(TextureKind::None);
        return;
    }
    if (const auto* file = std::get_if<TextureFile>(&*texture)) {
        out.value(TextureKind::File);
        out.text(file->path);
        out.text(file->relativePath);
        out.text(file->rootDirectory);
    } else if (const auto* image = std::get_if<TextureImage>(&*texture)) {
        out.value(TextureKind::Image);
        // Rows go before columns because readTexture needs them to know how many bytes one column
        // takes.
        out.value<std::uint64_t>(static_cast<std::uint64_t>(image->texels.rows()));
        out.value<std::uint64_t>(static_cast<std::uint64_t>(image->texels.cols()));
        out.raw(image->texels.data(), static_cast<std::size_t>(image->texels.size()) * sizeof(std::uint32_t));
    } else {
        // std::get throws when the variant holds another type, so a further kind of texture needs
        // its own branch ahead of this one.
        const auto& encoded = std::get<EncodedTexture>(*texture);
        out.value(TextureKind::Encoded);
        // Travels without a length: the reader fills as many bytes as the hint of a fresh
        // EncodedTexture holds.
        out.raw(encoded.formatHint.data(), encoded.formatHint.size());
        out.value<std::uint64_t>(encoded.data.size());
        out.raw(encoded.data.data(), encoded.data.size());
    }
}

std::optional<Texture> readTexture(ByteReader& in)
{
    switch (in.value<TextureKind>()) {
    case TextureKind::None:
        return std::nullopt;
    case TextureKind::File: {
        TextureFile file;
        file.path = in.text();
        file.relativePath = in.text();
        file.rootDirectory = in.text();
        return file;
    }
    case TextureKind::Image: {
        TextureImage image;
        const auto rows = in.value<std::uint64_t>();
        // A column takes 4 bytes per row, so with 256 rows the columns are counted in units of
        // 1024 bytes. Without rows the unit would be 0; 1 is used instead, and a column count
        // other than 0 is then refused.
        const std::uint64_t columns = in.count(sizeof(std::uint32_t) * (rows == 0 ? 1 : rows));
        if (rows == 0 && columns != 0)
            malformed();
        image.texels.resize(static_cast<Eigen::Index>(rows), static_cast<Eigen::Index>(columns));
        in.raw(image.texels.data(), static_cast<std::size_t>(image.texels.size()) * sizeof(std::uint32_t));
        return image;
    }
    case TextureKind::Encoded: {
        EncodedTexture encoded;
        in.raw(encoded.formatHint.data(), encoded.formatHint.size());
        encoded.data.resize(in.count(1));
        in.raw(encoded.data.data(), encoded.data.size());
        return encoded;
    }
    }
    // Reached when the kind byte is none of the four values, for example 4.
    malformed();
}

} // namespace

namespace {

void writeMaterial(ByteWriter& out, const Material& material)
{
    // A flag byte goes before each optional value, so that a missing name stays distinct from an
    // empty one.
    out.value<std::uint8_t>(material.name ? 1 : 0);
    if (material.name)
        out.text(*material.name);
    // The number of channels is not written. Both ends walk the channels of their own Material, so
    // a change to that array changes the stream.
    for (const MaterialChannel& channel : material.channels) {
        out.value<std::uint8_t>(channel.color ? 1 : 0);
        if (channel.color)
            out.raw(channel.color->data(), sizeof(float) * 4);
        writeTexture(out, channel.texture);
    }
}

Material readMaterial(ByteReader& in)
{
    Material material;
    if (in.value<std::uint8_t>() != 0)
        material.name = in.text();
    for (MaterialChannel& channel : material.channels) {
        if (in.value<std::uint8_t>() != 0) {
            Eigen::Vector4f color;
            in.raw(color.data(), sizeof(float) * 4);
            channel.color = color;
        }
        channel.texture = readTexture(in);
    }
    return material;
}

// Writes one array and pads it to the next multiple of 8: the positions of three vertices are 9
// floats or 36 bytes, followed by 4 bytes of padding. The reader must align after each array too.
void writeFloats(ByteWriter& out, const float* values, std::uint64_t count)
{
    out.raw(values, count * sizeof(float));
    out.align(8);
}

} // namespace

// The layout is a count and the materials, a count and the meshes, then a count and the
// references. serveMeshImport refuses a request with another protocolVersion, so a changed layout
// needs a new number there to keep an older helper from answering.
void appendSceneParts(std::vector<char>& bytes, const SceneParts& parts)
{
    ByteWriter out(bytes);
    out.value<std::uint64_t>(parts.materials.size());
    for (const Material& material : parts.materials)
        writeMaterial(out, material);
    // Names and textures can have odd lengths, so the padding here brings the mesh section back to
    // a multiple of 8.
    out.align(8);

    out.value<std::uint64_t>(parts.meshes.size());
    for (const MeshArrays& mesh : parts.meshes) {
        // Only faces of three corners or more make triangles; they travel as
        // their first three indices.
        std::uint64_t triangles = 0;
        // The count stands ahead of the indices, hence this first pass. Faces of 2, 3 and 4
        // corners give a count of 2, and 6 indices follow later.
        if (mesh.faces) {
            for (std::uint64_t f = 0; f < mesh.faceCount; ++f)
                triangles += mesh.faces[f].mNumIndices >= 3 ? 1 : 0;
        } else {
            triangles = mesh.faceCount;
        }
        const auto n = mesh.vertexCount;
        out.value<std::uint64_t>(n);
        out.value<std::uint64_t>(triangles);
        out.value(mesh.materialIndex);
        out.value<std::uint8_t>((mesh.positions ? HasPositions : 0) | (mesh.normals ? HasNormals : 0)
                                | (mesh.textureCoordinates ? HasTextureCoordinates : 0)
                                | (mesh.colors ? HasColors : 0));
        out.align(8);
        if (mesh.positions)
            writeFloats(out, mesh.positions, 3 * n);
        if (mesh.normals)
            writeFloats(out, mesh.normals, 3 * n);
        if (mesh.textureCoordinates)
            writeFloats(out, mesh.textureCoordinates, 3 * n);
        if (mesh.colors)
            writeFloats(out, mesh.colors, 4 * n);
        // The test has to match the one used for counting above; otherwise the reader would take a
        // wrong number of indices and lose its place.
        if (mesh.faces) {
            for (std::uint64_t f = 0; f < mesh.faceCount; ++f)
                if (mesh.faces[f].mNumIndices >= 3)
                    out.raw(mesh.faces[f].mIndices, 3 * sizeof(std::uint32_t));
        } else {
            out.raw(mesh.triangles, 3 * triangles * sizeof(std::uint32_t));
        }
        out.align(8);
    }

    out.value<std::uint64_t>(parts.references.size());
    for (const SceneParts::Reference& reference : parts.references) {
        out.value(reference.mesh);
        out.value(reference.matrix);
    }
}

SceneParts readSceneParts(std::string_view bytes)
{
    // The matrices are copied as plain bytes, and the library's unsigned int face indices are read
    // back as std::uint32_t.
    static_assert(std::is_trivially_copyable_v<aiMatrix4x4> && sizeof(unsigned int) == sizeof(std::uint32_t));
    ByteReader in(bytes);
    SceneParts parts;
    // A material takes at least its five flag bytes.
    const std::uint64_t materialCount = in.count(5);
    for (std::uint64_t m = 0; m < materialCount; ++m)
        parts.materials.push_back(readMaterial(in));
    in.align(8);

    // The header of a mesh takes at least 24 bytes: 8 + 8 + 4 + 1 = 21, padded to a multiple of 8.
    const std::uint64_t meshCount = in.count(3 * 8);
    for (std::uint64_t m = 0; m < meshCount; ++m) {
        MeshArrays mesh;
        mesh.vertexCount = in.value<std::uint64_t>();
        mesh.faceCount = in.value<std::uint64_t>();
        mesh.materialIndex = in.value<std::uint32_t>();
        const auto flags = in.value<std::uint8_t>();
        in.align(8);
        // Returns a pointer to one array inside the buffer. The division guards the product: 2^62
        // vertices with 4 colour values each would wrap to 0 and pass for an empty array.
        const auto floats = [&](std::uint64_t perVertex) {
            if (mesh.vertexCount > std::numeric_limits<std::uint64_t>::max() / perVertex)
                malformed();
            const float* values = in.view<float>(perVertex * mesh.vertexCount);
            in.align(8);
            return values;
        };
        if (flags & HasPositions)
            mesh.positions = floats(3);
        if (flags & HasNormals)
            mesh.normals = floats(3);
        if (flags & HasTextureCoordinates)
            mesh.textureCoordinates = floats(3);
        if (flags & HasColors)
            mesh.colors = floats(4);
        // Three indices per face could wrap in the same way.
        if (mesh.faceCount > std::numeric_limits<std::uint64_t>::max() / 3)
            malformed();
        // appendSceneParts has already reduced the faces to triangles, so faceCount counts
        // triangles here and faces stays null.
        mesh.triangles = in.view<std::uint32_t>(3 * mesh.faceCount);
        in.align(8);
        parts.meshes.push_back(mesh);
    }

    // References are packed without padding; they are copied out by value rather than pointed to.
    const std::uint64_t referenceCount = in.count(sizeof(std::uint32_t) + sizeof(aiMatrix4x4));
    for (std::uint64_t r = 0; r < referenceCount; ++r) {
        SceneParts::Reference reference;
        reference.mesh = in.value<std::uint32_t>();
        reference.matrix = in.value<aiMatrix4x4>();
        parts.references.push_back(reference);
    }
    // Bytes left over mean that writer and reader disagree about the layout, so the parts read so
    // far are not used either.
    if (!in.atEnd())
        malformed();
    return parts;
}

} // namespace rm::detail

namespace rm {

namespace {

// Only the number of columns travels, since the number of rows is fixed by the matrix type. Ten
// columns of a three-row matrix take 8 + 240 bytes.
template <typename Matrix>
void writeColumns(ByteWriter& out, const Matrix& matrix)
{
    out.value<std::uint64_t>(static_cast<std::uint64_t>(matrix.cols()));
    out.raw(matrix.data(), static_cast<std::size_t>(matrix.size()) * sizeof(double));
}

// Counterpart of writeColumns: a column is RowsAtCompileTime doubles, which gives the unit for the
// count and the shape for the resize before the copy.
template <typename Matrix>
void readColumns(ByteReader& in, Matrix& matrix)
{
    const std::uint64_t columns = in.count(sizeof(double) * Matrix::RowsAtCompileTime);
    matrix.resize(Matrix::RowsAtCompileTime, static_cast<Eigen::Index>(columns));
    in.raw(matrix.data(), static_cast<std::size_t>(matrix.size()) * sizeof(double));
}

} // namespace

// Unlike the scene parts, the result owes nothing to alignment, because readMeshBytes copies each
// array into storage of its own.
void writeMeshBytes(ByteWriter& out, const Mesh& mesh)
{
    out.text(mesh.filename());
    out.value<std::uint64_t>(mesh.materials.size());
    for (const Material& material : mesh.materials)
        detail::writeMaterial(out, material);
    out.value<std::uint64_t>(mesh.subMeshes.size());
    for (const auto& subMesh : mesh.subMeshes) {
        writeColumns(out, subMesh->vertices);
        writeColumns(out, subMesh->normals);
        writeColumns(out, subMesh->textureCoordinates);
        out.value<std::uint64_t>(subMesh->vertexColors.size());
        out.raw(subMesh->vertexColors.data(), subMesh->vertexColors.size() * sizeof(Eigen::Vector4d));
        out.value<std::uint64_t>(subMesh->triangles.size());
        out.raw(subMesh->triangles.data(), subMesh->triangles.size() * sizeof(Triangle));
        // Written in the types of the fields, whereas readMeshBytes names std::int32_t and double;
        // a changed field type has to be followed there.
        out.value(subMesh->materialIndex);
        out.value(subMesh->edgeLengthLimit);
    }
}

// Does not ask for the end of the input, so a caller can go on reading what follows the mesh from
// the same reader.
std::unique_ptr<Mesh> readMeshBytes(ByteReader& in)
{
    // Triangles and colours are copied as whole arrays, which needs elements without padding and
    // corners of 64 bits.
    static_assert(sizeof(Triangle) == 3 * sizeof(std::uint64_t) && sizeof(Eigen::Vector4d) == 4 * sizeof(double));
    auto mesh = std::make_unique<Mesh>();
    mesh->setFilename(in.text());
    // A material takes at least its five flag bytes.
    const std::uint64_t materialCount = in.count(5);
    for (std::uint64_t m = 0; m < materialCount; ++m)
        mesh->materials.push_back(detail::readMaterial(in));
    // A sub-mesh has at least its five counts, 40 bytes: vertices, normals, texture coordinates,
    // colours and triangles.
    const std::uint64_t subMeshCount = in.count(5 * sizeof(std::uint64_t));
    for (std::uint64_t s = 0; s < subMeshCount; ++s) {
        auto subMesh = std::make_unique<SubMesh>();
        readColumns(in, subMesh->vertices);
        readColumns(in, subMesh->normals);
        readColumns(in, subMesh->textureCoordinates);
        subMesh->vertexColors.resize(in.count(sizeof(Eigen::Vector4d)));
        in.raw(subMesh->vertexColors.data(), subMesh->vertexColors.size() * sizeof(Eigen::Vector4d));
        subMesh->triangles.resize(in.count(sizeof(Triangle)));
        in.raw(subMesh->triangles.data(), subMesh->triangles.size() * sizeof(Triangle));
        subMesh->materialIndex = in.value<std::int32_t>();
        subMesh->edgeLengthLimit = in.value<double>();
        const auto vertices = static_cast<Eigen::Index>(subMesh->vertexCount());
        // Per-vertex arrays must be empty or match the vertex count, so that one index serves them
        // all. With 3 materials the material index may run from -1 to 2; with 4 vertices a corner
        // may run from 0 to 3.
        const bool consistent =
            (subMesh->normals.cols() == 0 || subMesh->normals.cols() == vertices)
            && (subMesh->textureCoordinates.cols() == 0 || subMesh->textureCoordinates.cols() == vertices)
            && (subMesh->vertexColors.empty() || static_cast<Eigen::Index>(subMesh->vertexColors.size()) == vertices)
            && subMesh->materialIndex >= -1 && subMesh->materialIndex < static_cast<std::int64_t>(materialCount)
            && std::all_of(subMesh->triangles.begin(), subMesh->triangles.end(), [&](const Triangle& triangle) {
                   return std::all_of(triangle.begin(), triangle.end(), [&](std::uint64_t corner) {
                       return corner < static_cast<std::uint64_t>(vertices);
                   });
               });
        // Checked ahead of addSubMesh, so that the mesh takes in only sub-meshes whose indices fit
        // their arrays.
        if (!consistent)
            ByteReader::fail();
        mesh->addSubMesh(std::move(subMesh));
    }
    return mesh;
}

} // namespace rm
