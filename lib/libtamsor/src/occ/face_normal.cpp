/*
 * Derives a face's unit normal from its surface derivatives and its orientation.
 */
#include "occ/face_normal.h"

#include <BRep_Tool.hxx>
#include <Geom_Surface.hxx>
#include <TopAbs_Orientation.hxx>

namespace tamsor {

gp_Vec faceNormal(const TopoDS_Face& face, double u, double v)
{
    // BRep_Tool applies the face's location to the surface, so the normal is in the face's outer
    // frame.
    const Handle(Geom_Surface) surface = BRep_Tool::Surface(face);
    gp_Pnt point;
    gp_Vec du, dv;
    surface->D1(u, v, point, du, dv);
    gp_Vec normal = du.Crossed(dv);
    if (face.Orientation() != TopAbs_REVERSED)
        normal.Reverse();
    return normal.Normalized();
}

} // namespace tamsor
