#pragma once

namespace rm {
class Shape;
struct SubMesh;
} // namespace rm

namespace editor {

// One triangle sub-mesh of any shape in the shape's own frame. Primitives are
// centred on the origin, round ones about z with 16 segments (spheres and
// capsules 8 rings per hemisphere); they carry no normals and no colours, and
// their triangles face as the generators below state (box and tube sides and
// the cylinder's top fan inwards). A plane becomes a square of side 1000
// centred on the plane. A mesh becomes its sub-meshes one after the other with
// one colour per vertex (the sub-mesh's own, its material's diffuse colour, or
// white); normals only when every sub-mesh has them. Octrees give an empty
// sub-mesh.
rm::SubMesh shapeToSubMesh(const rm::Shape& shape);

} // namespace editor
