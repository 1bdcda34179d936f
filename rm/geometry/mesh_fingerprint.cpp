/*
 * Folds a mesh into one 64-bit value by feeding its arrays, scale and materials, in a fixed order,
 * through a running state. Each sub-mesh is digested on its own first and only its result enters
 * the mesh digest, which lets a caller supply remembered sub-mesh values. Lengths and presence
 * flags go in beside the data, so that the same bytes divided differently among fields feed a
 * different sequence.
 */
#include "rm/geometry/mesh_fingerprint.h"

#include "rm/geometry/mesh.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <variant>

namespace rm {

namespace {

// Eight bytes a step, four steps side by side over long arrays: the digest
// must cost little next to copying the file, and a save takes one of every
// mesh before it writes any. Digests are compared within one process only.
class Digest
{
public:
    void bytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        // The length goes in first, so moving a value from the end of one array to the start of
        // the next changes what is mixed.
        word(size);
        if (size >= 64) {
            // Four chains that do not wait for each other's multiplications, started from
            // different states. An array of 100 bytes takes three rounds of 32 and leaves 4 bytes
            // for the tail.
            std::uint64_t lanes[4] = {state_, state_ ^ 1, state_ ^ 2, state_ ^ 3};
            for (; size >= 32; p += 32, size -= 32) {
                for (int lane = 0; lane < 4; ++lane) {
                    std::uint64_t value;
                    std::memcpy(&value, p + 8 * lane, 8);
                    lanes[lane] = mix(lanes[lane], value);
                }
            }
            state_ = lanes[0];
            for (int lane = 1; lane < 4; ++lane)
                word(lanes[lane]);
        }
        for (; size >= 8; p += 8, size -= 8) {
            std::uint64_t value;
            std::memcpy(&value, p, 8);
            word(value);
        }
        // An empty array may come as a null pointer, which memcpy must not see even for no bytes.
        std::uint64_t tail = 0;
        if (size > 0)
            std::memcpy(&tail, p, size);
        // Mixed in even when no bytes are left over; the length above tells an absent tail from
        // one of zero bytes.
        word(tail);
    }
    void text(std::string_view value) { bytes(value.data(), value.size()); }
    void word(std::uint64_t value) { state_ = mix(state_, value); }
    std::uint64_t value() const { return state_; }

private:
    static std::uint64_t mix(std::uint64_t state, std::uint64_t value)
    {
        // For a fixed value each of these steps can be undone (the multiplier is odd), so two
        // different states stay different when the same value follows. The shift brings high bits
        // down, which the multiplication alone never does.
        state ^= value;
        state *= 0x9E3779B97F4A7C15ULL;
        return state ^ (state >> 29);
    }

    std::uint64_t state_ = 0xCBF29CE484222325ULL;
};

void channel(Digest& digest, const MaterialChannel& channel)
{
    digest.word(channel.color ? 1 : 0);
    if (channel.color)
        digest.bytes(channel.color->data(), sizeof(float) * 4);
    // Shifted by one so that 0 is left to mean no texture; a TextureFile, alternative 0, gives 1.
    digest.word(channel.texture ? channel.texture->index() + 1 : 0);
    if (!channel.texture)
        return;
    if (const auto* file = std::get_if<TextureFile>(&*channel.texture)) {
        digest.text(file->path);
        digest.text(file->relativePath);
        digest.text(file->rootDirectory);
    } else if (const auto* image = std::get_if<TextureImage>(&*channel.texture)) {
        // The row count tells a 2 by 8 image from a 4 by 4 one with the same 16 texels.
        digest.word(static_cast<std::uint64_t>(image->texels.rows()));
        digest.bytes(image->texels.data(), image->texels.size() * sizeof(std::uint32_t));
    } else if (const auto* encoded = std::get_if<EncodedTexture>(&*channel.texture)) {
        digest.bytes(encoded->formatHint.data(), encoded->formatHint.size());
        digest.bytes(encoded->data.data(), encoded->data.size());
    }
}

} // namespace

std::uint64_t subMeshFingerprint(const SubMesh& subMesh)
{
    Digest digest;
    digest.bytes(subMesh.vertices.data(), subMesh.vertices.size() * sizeof(double));
    digest.bytes(subMesh.normals.data(), subMesh.normals.size() * sizeof(double));
    digest.bytes(subMesh.textureCoordinates.data(), subMesh.textureCoordinates.size() * sizeof(double));
    digest.bytes(subMesh.vertexColors.data(), subMesh.vertexColors.size() * sizeof(Eigen::Vector4d));
    digest.bytes(subMesh.triangles.data(), subMesh.triangles.size() * sizeof(Triangle));
    digest.word(static_cast<std::uint64_t>(static_cast<std::int64_t>(subMesh.materialIndex)));
    return digest.value();
}

std::uint64_t meshFingerprint(const Mesh& mesh)
{
    return meshFingerprint(mesh, [](const std::shared_ptr<const SubMesh>& part) { return subMeshFingerprint(*part); });
}

std::uint64_t meshFingerprint(const Mesh& mesh,
                              const std::function<std::uint64_t(const std::shared_ptr<const SubMesh>&)>& partDigest)
{
    Digest digest;
    digest.bytes(mesh.scale().data(), sizeof(double) * 3);
    digest.word(mesh.subMeshes.size());
    // Order counts: the same sub-meshes listed differently are mixed in another sequence.
    for (const auto& subMesh : mesh.subMeshes)
        digest.word(partDigest(subMesh));
    digest.word(mesh.materials.size());
    for (const Material& material : mesh.materials) {
        // Tells a missing name from an empty one.
        digest.word(material.name ? 1 : 0);
        if (material.name)
            digest.text(*material.name);
        for (const MaterialChannel& c : material.channels)
            channel(digest, c);
    }
    return digest.value();
}

} // namespace rm
