/*
 * Numbers the directed edges of a sub-mesh's triangles and links those running in opposite
 * directions between the same two vertices, in one pass. Each triangle first enters its three
 * edges in a map, then looks up their reverses, so a pair is linked when its later triangle is
 * reached.
 */
#include "rm/geometry/half_edge_connectivity.h"

#include "rm/geometry/sub_mesh.h"

#include <map>
#include <utility>

namespace rm {

HalfEdgeConnectivity HalfEdgeConnectivity::build(const SubMesh& subMesh)
{
    const std::size_t triangleCount = subMesh.triangles.size();
    const std::size_t vertexCount = static_cast<std::size_t>(subMesh.vertices.cols());

    HalfEdgeConnectivity result;
    result.halfEdges.resize(3 * triangleCount);
    result.faceHalfEdges.resize(triangleCount, 0);
    result.vertexHalfEdges.resize(vertexCount, 0);

    // Keyed by (start, end) vertex; a repeated directed edge overwrites the earlier entry.
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> directedEdges;
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const Triangle& triangle = subMesh.triangles[t];
        const auto first = static_cast<std::int32_t>(3 * t);
        result.faceHalfEdges[t] = first;
        std::int32_t corners[3];
        for (int k = 0; k < 3; ++k)
            corners[k] = static_cast<std::int32_t>(triangle[k]);

        for (int k = 0; k < 3; ++k) {
            const std::int32_t h = first + k;
            directedEdges[{corners[k], corners[(k + 1) % 3]}] = h;
            // Every corner index must be below vertexCount, the size of this array.
            result.vertexHalfEdges[static_cast<std::size_t>(corners[k])] = h;
            HalfEdge& edge = result.halfEdges[static_cast<std::size_t>(h)];
            edge.vertex = corners[k];
            edge.oppositeVertex = corners[(k + 2) % 3];
            edge.face = static_cast<std::int32_t>(t);
            // Needed because the default 0 is a valid half-edge index.
            edge.twin = -1;
            edge.next = first + (k + 1) % 3;
        }
        for (int k = 0; k < 3; ++k) {
            const std::int32_t h = first + k;
            // With triangles (0,1,2) and (2,1,3), half-edge 3 runs 2 to 1, finds half-edge 1 under
            // (1,2), and the two become twins.
            const auto reverse = directedEdges.find({corners[(k + 1) % 3], corners[k]});
            if (reverse != directedEdges.end()) {
                const std::int32_t r = reverse->second;
                result.halfEdges[static_cast<std::size_t>(r)].twin = h;
                result.halfEdges[static_cast<std::size_t>(h)].twin = r;
            }
        }
    }
    return result;
}

} // namespace rm
