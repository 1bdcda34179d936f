#pragma once

#include <cstdint>
#include <vector>

namespace rm {

struct SubMesh;

// One directed edge of a triangle. Indices are 32-bit, so a sub-mesh with connectivity must
// keep its vertex indices and 3 * triangleCount - 1 within that range.
struct HalfEdge
{
    std::int32_t vertex = 0;         // start vertex
    std::int32_t oppositeVertex = 0; // the triangle's corner that is not on this edge
    std::int32_t face = 0;           // triangle the half-edge belongs to
    std::int32_t twin = 0;           // the reverse half-edge in the neighbouring triangle, -1 on a boundary
    std::int32_t next = 0;           // next half-edge of the same triangle
};

// Half-edge structure of a sub-mesh: half-edge 3t + k of triangle t starts at corner k and ends
// at corner (k + 1) mod 3.
struct HalfEdgeConnectivity
{
    std::vector<HalfEdge> halfEdges;
    // First half-edge of every triangle (3t).
    std::vector<std::int64_t> faceHalfEdges;
    // A half-edge starting at every vertex (the last one created); 0 for an unused vertex.
    std::vector<std::int64_t> vertexHalfEdges;

    // Builds the structure for the triangles of the sub-mesh. Where more than two triangles share
    // an edge, each new half-edge pairs with the latest reverse one, so earlier twins may no longer
    // point back.
    static HalfEdgeConnectivity build(const SubMesh& subMesh);
};

} // namespace rm
