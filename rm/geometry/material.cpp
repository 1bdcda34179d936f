/*
 * Compares materials by tolerance, channel by channel, which is how the by-material merge in
 * mesh_processing.cpp groups sub-meshes.
 */
#include "rm/geometry/material.h"

#include <algorithm>

namespace rm {

bool MaterialChannel::operator==(const MaterialChannel& other) const
{
    if (!color || !other.color)
        return !color && !other.color;
    constexpr float precision = 1e-4f;
    const Eigen::Vector4f& a = *color;
    const Eigen::Vector4f& b = *other.color;
    // Both sides are squared, sparing the roots; a zero colour equals only another zero colour.
    return (a - b).squaredNorm() <= precision * precision * std::min(a.squaredNorm(), b.squaredNorm());
}

bool Material::operator==(const Material& other) const
{
    return channels[0] == other.channels[0] && channels[1] == other.channels[1];
}

} // namespace rm
