#pragma once

// Internal to the STEP import: how a file's request, its progress and its links and meshes travel
// between CADReader and the helper process that reads the file.

#include <Eigen/Geometry>

#include "rm/util/byte_stream.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace editor::steptransfer {

inline constexpr std::uint32_t stepRequestMagic = 0x52575349; // "RWSI"
inline constexpr std::uint32_t stepProtocolVersion = 1;

// What the helper reports while it reads, one kind of news per interim answer.
enum class News : std::uint8_t
{
    Progress = 1,
    Message = 2,
    Failure = 3,
    Warning = 4,
    // Still at work, where the work reports no progress of its own (meshing the parts).
    Alive = 5,
};

// The elements of the tree a file gave, in pre-order.
enum class Node : std::uint8_t
{
    Joint = 1,
    Link = 2,
    Body = 3,
};

inline std::string_view viewOf(const std::vector<char>& bytes)
{
    return {bytes.data(), bytes.size()};
}

inline void writePose(rm::ByteWriter& out, const Eigen::Isometry3d& pose)
{
    out.raw(pose.matrix().data(), 16 * sizeof(double));
}

inline Eigen::Isometry3d readPose(rm::ByteReader& in)
{
    Eigen::Isometry3d pose;
    in.raw(pose.matrix().data(), 16 * sizeof(double));
    return pose;
}

inline std::vector<char> news(News kind, std::string_view text)
{
    std::vector<char> bytes;
    rm::ByteWriter out(bytes);
    out.value(kind);
    out.text(text);
    return bytes;
}

} // namespace editor::steptransfer
