#pragma once

#include <TopoDS_Face.hxx>
#include <gp_Vec.hxx>

namespace tamsor {

// Unit normal of the face at surface parameters (u, v): the cross product of the surface's
// derivatives in u and v, negated unless the face is reversed (the seam tools work with the side
// facing into the material). Throws Standard_ConstructionError where the surface has no normal.
gp_Vec faceNormal(const TopoDS_Face& face, double u, double v);

} // namespace tamsor
