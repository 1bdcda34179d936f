/*
 * Shows Qt icons in the 3D view, either as a point marker with a fixed size on screen or as a
 * textured square with a size in model units. Both render the icon to a QImage and pass it through
 * toPixMap. A null icon still gives a valid object, just without the image.
 */
#include "viewer/presentation/icon_presentation.h"

#include "occ/geometry_conversion.h"
#include "viewer/presentation/pixmap.h"

#include <BRepBuilderAPI_MakeFace.hxx>
#include <Geom_CartesianPoint.hxx>
#include <Geom_Plane.hxx>
#include <Geom_RectangularTrimmedSurface.hxx>
#include <Graphic3d_AspectFillArea3d.hxx>
#include <Graphic3d_AspectMarker3d.hxx>
#include <Prs3d_PointAspect.hxx>
#include <Prs3d_ShadingAspect.hxx>
#include <TopLoc_Location.hxx>
#include <TopoDS_Face.hxx>

#include <QIcon>
#include <QPixmap>

namespace tamsor {

opencascade::handle<AIS_Point> iconMarker(const QIcon& icon, int pixelSize)
{
    opencascade::handle<AIS_Point> point = new AIS_Point(new Geom_CartesianPoint(0.0, 0.0, 0.0));
    if (icon.isNull())
        return point;
    const QPixmap pixmap = icon.pixmap(pixelSize, QIcon::Normal, QIcon::Off);
    // n & (n - 1) is zero for a power of two, so 32 becomes 33 while 24 stays 24.
    const int markerSize = (pixelSize & (pixelSize - 1)) == 0 ? pixelSize + 1 : pixelSize;
    const QImage image = pixmap.scaled(markerSize, markerSize, Qt::IgnoreAspectRatio, Qt::FastTransformation).toImage();
    opencascade::handle<Graphic3d_AspectMarker3d> marker = new Graphic3d_AspectMarker3d(toPixMap(image));
    point->Attributes()->SetPointAspect(new Prs3d_PointAspect(marker));
    return point;
}

opencascade::handle<AIS_TexturedShape> iconPlane(const QIcon& icon, const Eigen::Isometry3d& placement, int pixelSize,
                                                 double scale)
{
    const double side = pixelSize * scale;
    const double half = side / 2.0;
    opencascade::handle<Geom_Plane> plane = new Geom_Plane(gp_Pnt(0, 0, 0), gp_Dir(1, 0, 0));
    opencascade::handle<Geom_RectangularTrimmedSurface> square =
        new Geom_RectangularTrimmedSurface(plane, 0.0, side, 0.0, side);
    const TopoDS_Face face = BRepBuilderAPI_MakeFace(square, 1e-7);

    // u runs along local +Z and v along local -Y: shift by half a side to centre the square.
    Eigen::Isometry3d centred = placement;
    // A pixelSize of 64 and a scale of 0.5 give a side of 32, so the corner moves by +16 along
    // local Y and -16 along local Z.
    centred.translation() += placement.linear().col(1) * half - placement.linear().col(2) * half;
    const TopoDS_Shape placed = face.Moved(TopLoc_Location(toTrsf(centred)));

    opencascade::handle<AIS_TexturedShape> shape = new AIS_TexturedShape(placed);
    // The negative v scale mirrors the image on squares whose local Y axis points towards positive
    // Z.
    if (placement.linear().col(1).z() > 0.0)
        shape->SetTextureScale(true, 1.0, -1.0);
    if (icon.isNull())
        return shape;
    shape->SetTexturePixMap(toPixMap(icon.pixmap(pixelSize).toImage()));
    const opencascade::handle<Graphic3d_AspectFillArea3d> fill = shape->Attributes()->ShadingAspect()->Aspect();
    shape->SetTransparency(0.01);
    // Blending lets the icon's transparent pixels show what is behind the square.
    fill->SetAlphaMode(Graphic3d_AlphaMode_Blend, 0.5f);
    return shape;
}

} // namespace tamsor
