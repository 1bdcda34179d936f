#pragma once

namespace rm {
class Shape;
struct SubMesh;
} // namespace rm

namespace editor {

// A closed triangle mesh of a primitive in the shape's own frame, vertices
// shared between neighbouring triangles and fronts facing outwards; no
// normals and no material. Round shapes use 16 segments (spheres and capsules
// 8 rings), a plane becomes a square of side 1000 around its point nearest
// the origin. Octrees and meshes give an empty sub-mesh.
rm::SubMesh shapeToSubMesh(const rm::Shape& shape);

} // namespace editor
