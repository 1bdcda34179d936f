#pragma once

#include <Eigen/Core>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace rm {

// An image file on disk that a material refers to.
struct TextureFile
{
    // Where the image is read from; absolute once the mesh was loaded from a file.
    std::string path;
    // Path, relative to the directory of a saved mesh, under which the image is copied next to it.
    std::string relativePath;
    // Folder tree the image must stay inside to be copied on export (the directory of the mesh
    // file it came from). Empty for textures made in code, which are trusted.
    std::string rootDirectory;
};

// An uncompressed image held in memory. One row per image column (x), one column per image
// row (y), so that memory order is the image's row-by-row order; texel bytes in memory are
// blue, green, red, alpha.
struct TextureImage
{
    Eigen::Matrix<std::uint32_t, Eigen::Dynamic, Eigen::Dynamic> texels;
};

// An encoded image file (png, jpg, ...) held in memory.
struct EncodedTexture
{
    // Zero-terminated format hint: the image format's usual file extension.
    std::array<char, 9> formatHint{};
    std::vector<std::uint8_t> data;
};

// Export dispatches on the index of the alternative, so the order is fixed.
using Texture = std::variant<TextureFile, TextureImage, EncodedTexture>;

struct MaterialChannel
{
    // Red, green, blue, alpha in 0..1.
    std::optional<Eigen::Vector4f> color;
    std::optional<Texture> texture;

    // Colours compare with relative precision 1e-4; textures are not compared.
    bool operator==(const MaterialChannel& other) const;
    bool operator!=(const MaterialChannel& other) const { return !(*this == other); }
};

struct Material
{
    // Channel indices.
    enum : int
    {
        Diffuse = 0,
        Ambient = 1,
    };

    std::optional<std::string> name;
    std::array<MaterialChannel, 2> channels;

    // Compares the channels only; names do not matter.
    bool operator==(const Material& other) const;
    bool operator!=(const Material& other) const { return !(*this == other); }
};

} // namespace rm
