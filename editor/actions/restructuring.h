#pragma once

#include <vector>

namespace editor {

class Document;

namespace urdf {
class Body;
class Link;
} // namespace urdf

// Element actions that rebuild the geometry of the selected bodies, each one
// undo step on the current document. The predicates look at the top-most
// selected elements; an empty selection satisfies those of convert and explode.

// Every selected element is a body with a primitive shape.
bool canConvertShapesToMeshes();
// Each selected body keeps its place and gets a mesh of its primitive.
void convertShapesToMeshes();

// Every selected element is a body with a mesh.
bool canExplodeMeshes();
// Each selected body gives way to one body per connected piece of its mesh,
// put first under its link.
void explodeMeshes();

// At least two selected elements, all bodies.
bool canMergeBodies();
// Gathers the selected bodies on the link of the current one, keeping their
// world poses, and merges the mesh bodies among them into one.
void mergeBodies();

// Replaces the mesh bodies of the list that hang from link by one merged body,
// first under the link; other bodies stay. Repeated entries count once. Opens
// no macro of its own.
void mergeBodiesInLink(const std::vector<urdf::Body*>& bodies, urdf::Link* link, Document& document);

} // namespace editor
