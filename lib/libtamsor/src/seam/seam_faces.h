#pragma once

// Face queries of the seam geometry: normals of CAD faces (pointing into the
// material), the faces of a shape near a point, the wall face that bounds a
// weld at a place along its path, and the parts that most often supply it.
// Nothing is found: empty lists, null faces, false or -1. The geometry
// kernel's own errors pass through (Standard_ConstructionError, "gp_Vec::
// Normalized() - vector has zero norm", where a surface has no normal).

#include <Eigen/Core>
#include <TopoDS_Face.hxx>
#include <TopoDS_Shape.hxx>

#include <cstddef>
#include <limits>
#include <vector>

namespace tamsor {

class Part;
class WeldOperation;

struct WallVectorFace
{
    // The wall vector; zero when no wall was found.
    Eigen::Vector3d direction = Eigen::Vector3d::Zero();
    // Null when no wall was found.
    TopoDS_Face face;
};

struct ClosestShape
{
    // Null when no distance could be computed.
    TopoDS_Shape shape;
    double distance = std::numeric_limits<double>::max();
    // On the shape.
    Eigen::Vector3d point = Eigen::Vector3d::Zero();
};

// The face's normal where the point projects onto its surface; false, and the
// normal untouched, when it does not project.
bool faceNormalAt(const TopoDS_Face& face, const Eigen::Vector3d& point, Eigen::Vector3d& normal);
// The distance between point and face, -1 when it cannot be computed. The
// normal is written only when the nearest point lies inside the face (not on
// an edge or vertex).
double distanceToFace(const Eigen::Vector3d& point, const TopoDS_Face& face, Eigen::Vector3d& normal);
// The first of the nearest shapes.
ClosestShape closestShape(const std::vector<TopoDS_Shape>& shapes, const Eigen::Vector3d& point);
// The normal of the nearest face when it lies at most 50 away.
bool nearestFaceNormal(const Eigen::Vector3d& point, const std::vector<TopoDS_Face>& faces, Eigen::Vector3d& normal);

// The faces of the shape, in exploration order, whose nearest extremum to the
// point lies at a squared distance strictly below the bound; with a non-zero
// direction only those whose normal there is parallel or antiparallel to it.
std::vector<TopoDS_Face> findClosestFace(const Eigen::Vector3d& point, const TopoDS_Shape& shape,
                                         const Eigen::Vector3d& direction, double boundSquared);
// The wall face beside the weld at the path fraction, with the wall vector
// that runs along it away from the seam.
WallVectorFace findWallVectorFace(const WeldOperation& operation, double fraction, const TopoDS_Shape& shape);
// The parts (searched through their CAD shapes) that most often supply the
// weld's wall along its path, best first; never all of those that supply it,
// at most `limit`.
std::vector<Part*> wallParts(const WeldOperation& operation, const std::vector<Part*>& parts, std::size_t limit);

} // namespace tamsor
