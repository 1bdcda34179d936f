#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tamsor {

using Sha1Digest = std::array<std::uint8_t, 20>;

// SHA-1 of the file's bytes, read in blocks so that large meshes never sit in
// memory whole; nullopt when the file cannot be opened or read.
std::optional<Sha1Digest> readSha1(const std::string& path);

// As readSha1, but a file that cannot be read gives the digest of empty input.
Sha1Digest sha1File(const std::string& path);

// Two lower-case hexadecimal digits per byte.
std::string toHex(const Sha1Digest& digest);

} // namespace tamsor
