#pragma once

#include "bounds/bounds_types.h"

#include <Eigen/Core>

#include <vector>

namespace editor::bounds {

// One piece of work of cylindrify: depth 1 is the whole mesh.
struct CylinderPiece
{
    int depth = 1;
    Eigen::Matrix3Xi triangles = Eigen::Matrix3Xi(3, 0);
    Eigen::Matrix3Xd vertices = Eigen::Matrix3Xd(3, 0);
    // Fractions of the whole mesh's z span (the single-axis variant only).
    double lower = 0.0;
    double upper = 1.0;
};

// Cylinders that follow the mesh (three indices per triangle): a piece whose
// cylinder differs from its hull by more than maxError in volume is cut in two
// across the cylinder's axis, down to maxDepth; nearly coaxial neighbours are
// merged at the end. With singleAxis every cylinder lies about the frame's z axis.
std::vector<OrientedCylinder3d> cylindrify(const Eigen::Matrix3Xd& vertices, const std::vector<int>& triangles,
                                           double maxError, int maxDepth, bool singleAxis);
std::vector<OrientedCylinder3d> cylindrify(const Eigen::Matrix3Xd& vertices, const Eigen::Matrix3Xi& triangles,
                                           double maxError, int maxDepth);
// Pieces are slabs of the whole mesh's z range, halved at their middle.
std::vector<OrientedCylinder3d> cylindrifyAligned(const Eigen::Matrix3Xd& vertices, const Eigen::Matrix3Xi& triangles,
                                                  double maxError, int maxDepth);

// A cylinder and the points it holds (a piece's vertices).
struct FittedCylinder
{
    OrientedCylinder3d cylinder;
    Eigen::Matrix3Xd points = Eigen::Matrix3Xd(3, 0);
};

// The enclosed volume, exact for a closed mesh that is star-shaped about the
// mean of its vertices (a convex hull).
double meshVolume(Mesh3d mesh);

// Runs of neighbours whose axes are within 2 degrees, whose ends are less than 1
// apart and whose radii differ by less than 0.5 become one cylinder, when it can:
// the merged cylinder lies about the length-weighted mean of the two axes (about
// the frame's z axis with aboutZAxis) around the points of both, with the least
// volume about that axis, and it replaces the two only while its volume exceeds
// theirs together by no more than maxError. So every point stays inside a
// cylinder.
std::vector<OrientedCylinder3d> mergeCylinders(std::vector<FittedCylinder> fitted, double maxError, bool aboutZAxis);

} // namespace editor::bounds
