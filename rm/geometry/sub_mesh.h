#pragma once

#include "rm/geometry/half_edge_connectivity.h"

#include <Eigen/Geometry>
#include <Eigen/StdVector>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace rm {

// Three vertex indices; (b - a) x (c - b) points to the triangle's front.
using Triangle = std::array<std::uint64_t, 3>;

// A self-contained indexed triangle set with per-vertex attributes. Every present attribute
// (normals, texture coordinates, colours) holds exactly one entry per vertex.
struct SubMesh
{
    using Colors = std::vector<Eigen::Vector4d, Eigen::aligned_allocator<Eigen::Vector4d>>;

    static constexpr double defaultEdgeLengthLimit = 20.0;

    // One column per vertex.
    Eigen::Matrix3Xd vertices = Eigen::Matrix3Xd(3, 0);
    // RGBA per vertex in 0..1; empty or one per vertex.
    Colors vertexColors;
    // 3 x 0 or one column per vertex.
    Eigen::Matrix3Xd normals = Eigen::Matrix3Xd(3, 0);
    // (u, v) per vertex; 2 x 0 or one column per vertex.
    Eigen::Matrix2Xd textureCoordinates = Eigen::Matrix2Xd(2, 0);
    std::vector<Triangle> triangles;
    // Present only after calculateHalfEdges(); not refreshed when the triangles change.
    std::optional<HalfEdgeConnectivity> halfEdgeConnectivity;
    // Index into the owning mesh's materials, -1 for none.
    std::int32_t materialIndex = -1;
    // Triangles with a longer shortest edge are never flagged by classifyEdges().
    double edgeLengthLimit = defaultEdgeLengthLimit;

    std::size_t vertexCount() const { return static_cast<std::size_t>(vertices.cols()); }
    bool hasNormals() const { return normals.cols() > 0; }
    bool hasTextureCoordinates() const { return textureCoordinates.cols() > 0; }
    bool hasVertexColors() const { return !vertexColors.empty(); }

    // Box of the vertices; the empty box when there are none.
    Eigen::AlignedBox3d boundingBox() const;
    // Moves every used vertex outward along the mean unit normal of the triangles that use it.
    // Vertices used by no triangle stay where they are.
    void pad(double distance);
    // Scales positions per axis; a mirroring scale (negative product) also
    // reverses every triangle's winding. Normals and everything else stay.
    void scale(const Eigen::Vector3d& factors);
    // v -> R v + t, n -> R n (normals are not renormalised).
    void transform(const Eigen::Isometry3d& pose);

    // Builds the half-edge structure, replacing any earlier one.
    void calculateHalfEdges();
    // One flag (0 or 1, a byte each) per triangle from the dihedral angles and edge lengths; all 1
    // without connectivity.
    std::vector<std::uint8_t> classifyEdges() const;
    // Splits vertices along edges where the flag changes and paints flagged triangles red and the
    // others blue. Throws std::bad_optional_access, changing nothing, without connectivity.
    void colorByClassification();
    // Unit normal of a triangle; the zero vector for a degenerate one.
    Eigen::Vector3d triangleNormal(std::int32_t triangle) const;
};

} // namespace rm
