#pragma once

// Triangle meshes of OpenCASCADE shapes, one sub-mesh per face colour.

#include "occ/shape_map.h"

#include <Eigen/Core>

class TopoDS_Shape;

namespace rm {
class Mesh;
}

namespace tamsor {

using ShapeColours = ShapeMap<Eigen::Vector4d>;

// Meshes the shape in place (its faces keep their triangulations) and fills the empty mesh: the
// first sub-mesh carries the shape's own colour (grey when it has none) and takes the faces without
// a colour of their own; every other colour gets a sub-mesh of its own. Vertices are given in the
// frame the shape is given in. Exceptions of the geometry library reach the caller.
void meshShape(rm::Mesh& mesh, const TopoDS_Shape& shape, const ShapeColours& colours, double linearDeflection,
               double angularDeflection);

} // namespace tamsor
