#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace editor {

// The mesh nodes and faces picked on one body in the 3D view's vertex mode.
// The document only stores, copies and purges it.
struct MeshSelection
{
    // A picked node: its position in the body's frame.
    using Node = std::array<double, 3>;
    using Face = std::array<std::int32_t, 3>;

    std::vector<Node> nodes;
    std::vector<Face> faces;

    bool operator==(const MeshSelection&) const = default;
};

} // namespace editor
