#pragma once

#include "viewer/mesh/colour_record.h"

#include <Standard_Handle.hxx>

#include <memory>

class AIS_InteractiveObject;
class Graphic3d_ArrayOfTriangles;
class MeshVS_Mesh;

namespace rm {
class Body;
class Mesh;
class Shape;
} // namespace rm

namespace tamsor {

// The body's shape at the body's origin with the body's colour. Meshes refer to the body's memory:
// the body must outlive the presentation.
opencascade::handle<AIS_InteractiveObject> meshPresentation(const rm::Body& body);

// The mesh presentation of the body, ready to be displayed and drawn: its data source and the
// faces of the shading mode, built now; its edges and the picking structure of its triangles
// follow from MeshVS_RmMesh::prepareRemainder, its box picks it meanwhile. For the meshes too
// large to build where they are displayed: it runs on any thread, and the presentation keeps the
// body, which the caller made for it (a copy shares the mesh's geometry), so the caller's body
// may change or go meanwhile. Null for a body without a mesh.
opencascade::handle<AIS_InteractiveObject> preparedMeshPresentation(std::shared_ptr<const rm::Body> body);

// The bare shape; null for an unknown shape type, and for degenerate primitives (zero radius or
// length, zero plane normal) that the geometry kernel rejects.
opencascade::handle<AIS_InteractiveObject> shapePresentation(const rm::Shape& shape);

// A mesh presentation with the mesh's first material's textures. A mesh that cannot be shown
// (indices out of range, no vertices, non-finite positions) gives an empty presentation.
opencascade::handle<MeshVS_Mesh> meshVSPresentation(const rm::Mesh& mesh, const ColourRecord& colour);

// All sub-meshes in one triangle array; empty for a mesh that cannot be shown.
opencascade::handle<Graphic3d_ArrayOfTriangles> toTriangleArray(const rm::Mesh& mesh);

} // namespace tamsor
