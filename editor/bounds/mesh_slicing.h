#pragma once

#include <Eigen/Geometry>

#include <array>

namespace rm {
struct SubMesh;
}

namespace editor::bounds {

// A triangle mesh as matrices.
struct MeshMatrices
{
    Eigen::Matrix3Xd vertices = Eigen::Matrix3Xd(3, 0);
    // Corners of one triangle per column, in winding order.
    Eigen::Matrix3Xi triangles = Eigen::Matrix3Xi(3, 0);
    // For a slice: the input vertex each vertex stems from; else empty.
    Eigen::VectorXi sourceVertices;
};

// The mesh cut by the plane n.x + d = 0 (n of unit length):
// element 0 holds what lies behind it, element 1 what lies in front. Every
// triangle that the plane crosses is split along the cut, which stays open, so
// no side reaches past the plane and together they are the input surface.
// Corners on the plane belong to both sides: a triangle that only touches the
// plane joins the side of its other corners, one lying in the plane goes behind.
std::array<MeshMatrices, 2> sliceMesh(const Eigen::Matrix3Xd& vertices, const Eigen::Matrix3Xi& triangles,
                                      const Eigen::Hyperplane<double, 3>& plane);

// Positions and triangles only; sourceVertices stays empty.
MeshMatrices toMeshMatrices(const rm::SubMesh& subMesh);
rm::SubMesh toSubMesh(const MeshMatrices& mesh);

} // namespace editor::bounds
