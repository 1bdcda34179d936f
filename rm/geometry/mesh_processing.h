#pragma once

#include "rm/geometry/mesh.h"

#include <vector>

namespace rm {

// One new mesh per connected piece of each sub-mesh (connected through shared vertex indices).
// Pieces of one sub-mesh come in the order of their smallest vertex index. Each new mesh holds a
// copy of its sub-mesh's material (at index 0) if it had one; texture coordinates are dropped.
std::vector<Mesh> explodeMesh(const Mesh& mesh);

// The connected pieces of one sub-mesh, in the order of their smallest vertex index; vertices
// are renumbered in order of first use, texture coordinates are dropped. Linear in the triangles
// (disjoint sets over vertex indices). Throws std::out_of_range for a triangle that refers to a
// vertex past the end.
std::vector<SubMesh> explodeSubMesh(const SubMesh& subMesh);

// A copy in which every vertex within the relative tolerance of an earlier surviving vertex
// (|p - q|^2 <= t^2 min(|p|^2, |q|^2)) is merged into it. Triangles are kept, even collapsed ones.
// Compares all pairs: meant for small tessellated primitives.
SubMesh mergeCloseVertices(const SubMesh& subMesh, double tolerance);

// All sub-meshes folded into one; normals only when every sub-mesh has them, no texture
// coordinates or colours.
SubMesh mergeSubMeshes(const Mesh& mesh);

} // namespace rm
