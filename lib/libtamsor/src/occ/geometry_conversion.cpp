/*
 * Carries poses across as quaternions and lines as point and direction, builds pick rays from view
 * pixels and tests lines against geometry. The functions keep no state between calls. Only the
 * shape test reaches beyond this unit, taking its direction for a face hit from faceNormal. The
 * point array conversion filters as it copies, so its result can hold fewer points than the cloud.
 */
#include "occ/geometry_conversion.h"

#include "occ/face_normal.h"

#include "rm/geometry/point_cloud.h"

#include <BRep_Tool.hxx>
#include <GeomAPI_ExtremaCurveCurve.hxx>
#include <Graphic3d_ArrayOfPoints.hxx>
#include <Geom_Curve.hxx>
#include <Geom_Line.hxx>
#include <IntCurvesFace_ShapeIntersector.hxx>
#include <Precision.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Shape.hxx>
#include <V3d_View.hxx>
#include <gp_Quaternion.hxx>

#include <cmath>
#include <limits>

namespace tamsor {

gp_Trsf toTrsf(const Eigen::Isometry3d& pose)
{
    gp_Trsf trsf;
    const Eigen::Quaterniond q(pose.linear());
    // Eigen's quaternion constructor takes w first while gp_Quaternion takes it last, so the
    // components are passed by name here and in fromTrsf.
    trsf.SetRotation(gp_Quaternion(q.x(), q.y(), q.z(), q.w()));
    trsf.SetTranslationPart(toVec(pose.translation()));
    return trsf;
}

Eigen::Isometry3d fromTrsf(const gp_Trsf& trsf)
{
    const gp_Quaternion q = trsf.GetRotation();
    const Eigen::Quaterniond rotation(q.W(), q.X(), q.Y(), q.Z());
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    // Eigen's formula, without renormalising the quaternion.
    pose.linear() = rotation.toRotationMatrix();
    pose.translation() = fromVec(gp_Vec(trsf.TranslationPart()));
    return pose;
}

Line toLine(const gp_Ax1& axis)
{
    return {fromPnt(axis.Location()), fromDir(axis.Direction())};
}

gp_Ax1 toAx1(const Line& line)
{
    return gp_Ax1(toPnt(line.origin), toDir(line.direction));
}

gp_Ax1 viewRay(double x, double y, opencascade::handle<V3d_View> view)
{
    Standard_Real px = 0, py = 0, pz = 0, vx = 0, vy = 0, vz = 0;
    view->ConvertWithProj(Standard_Integer(x), Standard_Integer(y), px, py, pz, vx, vy, vz);
    return gp_Ax1(gp_Pnt(px, py, pz), gp_Dir(vx, vy, vz));
}

bool intersectsSphere(const Line& line, const Eigen::Vector3d& centre, double radius)
{
    // Putting the line into the sphere equation gives a quadratic in t, and a positive
    // discriminant means two crossings. With origin (0,0,-5), direction (0,0,1), the centre at
    // zero and radius 1, b = -10, a = 1 and k = 24, so 100 - 96 = 4 and the line hits. The terms
    // are narrowed to float, so near-tangent lines are decided at that precision.
    const Eigen::Vector3d offset = line.origin - centre;
    const auto b = float(2.0 * line.direction.dot(offset));
    const auto a = float(line.direction.dot(line.direction));
    const auto k = float(offset.dot(offset) - radius * radius);
    const float discriminant = b * b - k * (4.0f * a);
    return discriminant > 0.0f;
}

Eigen::Vector3d intersectPlane(const Plane& plane, const Line& line)
{
    const double denominator = plane.normal.dot(line.direction);
    if (denominator == 0.0)
        return line.origin;
    // Uses distance * normal as a point of the plane, which holds for a unit normal. For normal
    // (0,0,1), distance 2, origin (1,0,5) and direction (0,0,-1), t = -3 / -1 = 3 and the result
    // is (1,0,2).
    const double t = (plane.distance * plane.normal - line.origin).dot(plane.normal) / denominator;
    return line.origin + t * line.direction;
}

std::optional<Eigen::Vector3d> intersectSegment(const Eigen::Vector3d& n, double c, const Eigen::Vector3d& a,
                                                const Eigen::Vector3d& b)
{
    Eigen::Vector3d d = b - a;
    const double length = d.norm();
    if (d.squaredNorm() > 0.0)
        d /= length;
    // As d has unit length, t is a distance from a and can be compared with length. For n =
    // (0,0,1), c = -2, a = (0,0,0) and b = (0,0,4), t = 2 gives (0,0,2). A parallel or zero-length
    // segment divides by zero; the infinite or NaN t is turned down below, after the end tests.
    const double t = -(c + n.dot(a)) / n.dot(d);
    // The ends are tested before t, so a segment lying in the plane returns a.
    if (std::abs(n.dot(a) + c) < 1e-4)
        return a;
    if (std::abs(n.dot(b) + c) < 1e-4)
        return b;
    if (std::isnan(t) || t >= length || t <= 0.0)
        return std::nullopt;
    return a + t * d;
}

bool intersectShape(const TopoDS_Shape& shape, const gp_Lin& line, gp_Pnt& point, gp_Vec& direction)
{
    switch (shape.ShapeType()) {
    case TopAbs_EDGE: {
        Standard_Real first = 0, last = 0;
        const Handle(Geom_Curve) curve = BRep_Tool::Curve(TopoDS::Edge(shape), first, last);
        // An edge may have no 3D curve, as degenerated edges do.
        if (curve.IsNull())
            return false;
        const Handle(Geom_Line) lineCurve = new Geom_Line(line);
        GeomAPI_ExtremaCurveCurve extrema(lineCurve, curve);
        if (extrema.NbExtrema() == 0)
            return false;
        Standard_Real onLine = 0, onCurve = 0;
        // The parameters come in the order the curves were given, line first. The point taken is
        // where the curve comes closest to the line, which need not be a crossing, and the tangent
        // from D1 is not normalised.
        extrema.LowerDistanceParameters(onLine, onCurve);
        curve->D1(onCurve, point, direction);
        return true;
    }
    case TopAbs_VERTEX:
        // The point is written even when the test fails, and direction is left untouched.
        point = BRep_Tool::Pnt(TopoDS::Vertex(shape));
        return line.Distance(point) < 1e-7;
    default: {
        IntCurvesFace_ShapeIntersector intersector;
        intersector.Load(shape, 1e-7);
        // The range spans the line both ways, so hits behind its origin count too.
        intersector.PerformNearest(line, -std::numeric_limits<double>::max(), std::numeric_limits<double>::max());
        if (!intersector.IsDone() || intersector.NbPnt() == 0)
            return false;
        point = intersector.Pnt(1);
        direction = faceNormal(intersector.Face(1), intersector.UParameter(1), intersector.VParameter(1));
        return true;
    }
    }
}

opencascade::handle<Graphic3d_ArrayOfPoints> toPointArray(const rm::PointCloud& cloud)
{
    opencascade::handle<Graphic3d_ArrayOfPoints> points = new Graphic3d_ArrayOfPoints(
        Standard_Integer(cloud.points.size()), Graphic3d_ArrayFlags_VertexNormal | Graphic3d_ArrayFlags_VertexColor);
    for (const rm::PointXYZRGBNormal& p : cloud.points) {
        if (!std::isfinite(p.x))
            continue;
        // The returned index falls behind the position in the cloud once a point is skipped, so
        // the normal and colour must be set through it.
        const Standard_Integer index = points->AddVertex(gp_Pnt(p.x, p.y, p.z));
        points->SetVertexNormal(index, p.normal_x, p.normal_y, p.normal_z);
        points->SetVertexColor(index, Graphic3d_Vec4ub(p.r, p.g, p.b, p.a));
    }
    return points;
}

} // namespace tamsor
