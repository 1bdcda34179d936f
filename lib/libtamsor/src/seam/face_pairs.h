#pragma once

// Which two CAD faces form a seam, and which parts take part in a weld.

#include "seam/seam_sampling.h"

#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <vector>

namespace tamsor {

class Part;
class WeldOperation;

struct SeamFacePair
{
    double score = 0.0;
    TopoDS_Face firstFace;
    TopoDS_Face secondFace;
};

// The pair of faces of the shape whose mean normal (into the material) best
// opposes the seam's open directions: for every seam point the best pair of
// faces within 5 of it, then of the pairs found the one met least often among
// those of equal score. The empty pair when no point has one. Throws
// Standard_ConstructionError for a seam point whose arcMiddle is its point.
SeamFacePair seamFacePair(const std::vector<SeamPoint>& seam, const TopoDS_Shape& shape);
// Same underlying shape and equal placements; orientation is not compared.
bool isSameFace(const TopoDS_Face& first, const TopoDS_Face& second);
// The parts struck by fans of rays across the weld path (91 rays every 5
// along it), nearest first by the farthest hit from the path: the first two
// and every later one whose farthest hit lies within 1.0. Logs and returns an
// empty list when no ray strikes a part.
std::vector<Part*> partsAroundWeld(const WeldOperation& operation, const std::vector<Part*>& parts);

} // namespace tamsor
