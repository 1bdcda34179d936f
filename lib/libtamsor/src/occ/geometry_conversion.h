#pragma once

// Conversions between the Eigen geometry of the core library and OpenCASCADE's own types, the
// pick ray under a view pixel, and line tests against spheres, planes and shapes.

#include <Standard_Handle.hxx>
#include <gp_Ax1.hxx>
#include <gp_Dir.hxx>
#include <gp_Lin.hxx>
#include <gp_Pnt.hxx>
#include <gp_Trsf.hxx>
#include <gp_Vec.hxx>

#include <Eigen/Geometry>

#include <optional>

class Graphic3d_ArrayOfPoints;
class TopoDS_Shape;
class V3d_View;

namespace rm {
class PointCloud;
}

namespace tamsor {

// The points origin + t * direction for every real t; direction need not be a unit vector.
struct Line
{
    Eigen::Vector3d origin = Eigen::Vector3d::Zero();
    Eigen::Vector3d direction = Eigen::Vector3d::UnitZ();
};

// The points p with normal · p = distance.
struct Plane
{
    Eigen::Vector3d normal = Eigen::Vector3d::UnitZ();
    double distance = 0.0;
};

inline gp_Pnt toPnt(const Eigen::Vector3d& v)
{
    return gp_Pnt(v.x(), v.y(), v.z());
}
inline Eigen::Vector3d fromPnt(const gp_Pnt& p)
{
    return {p.X(), p.Y(), p.Z()};
}
inline gp_Vec toVec(const Eigen::Vector3d& v)
{
    return gp_Vec(v.x(), v.y(), v.z());
}
inline Eigen::Vector3d fromVec(const gp_Vec& v)
{
    return {v.X(), v.Y(), v.Z()};
}
// Throws Standard_ConstructionError for a vector of zero length.
inline gp_Dir toDir(const Eigen::Vector3d& v)
{
    return gp_Dir(v.x(), v.y(), v.z());
}
inline Eigen::Vector3d fromDir(const gp_Dir& d)
{
    return {d.X(), d.Y(), d.Z()};
}

// The linear block is taken as a rotation: scale and shear do not survive.
gp_Trsf toTrsf(const Eigen::Isometry3d& pose);
// Rotation and translation; the transform's scale factor is dropped.
Eigen::Isometry3d fromTrsf(const gp_Trsf& trsf);

Line toLine(const gp_Ax1& axis);
gp_Ax1 toAx1(const Line& line);

// The ray through pixel (x, y) of the view (device pixels, truncated toward zero): a point on the
// projection plane and the unit projection direction.
gp_Ax1 viewRay(double x, double y, opencascade::handle<V3d_View> view);

// Whether the whole line (both directions) passes through the sphere; touching does not count.
bool intersectsSphere(const Line& line, const Eigen::Vector3d& centre, double radius);
// Where the line meets the plane. A line parallel to the plane gives its own origin, so that a
// caller placing something under the cursor keeps a finite point.
Eigen::Vector3d intersectPlane(const Plane& plane, const Line& line);
// Where segment a-b crosses the plane n · p + c = 0; an end within 1e-4 of the plane counts.
std::optional<Eigen::Vector3d> intersectSegment(const Eigen::Vector3d& n, double c, const Eigen::Vector3d& a,
                                                const Eigen::Vector3d& b);
// The line's nearest hit on an edge (point and tangent), vertex (point only) or any other shape
// (point and unit face normal).
bool intersectShape(const TopoDS_Shape& shape, const gp_Lin& line, gp_Pnt& point, gp_Vec& direction);

// Finite points of the cloud with their normals and colours.
opencascade::handle<Graphic3d_ArrayOfPoints> toPointArray(const rm::PointCloud& cloud);

} // namespace tamsor
