#pragma once

#include "bounds/bounds_types.h"

#include <Eigen/Core>

namespace editor::bounds {

// A rectangle of the plane: its axes u and v are the columns of rotation.
struct OrientedBox2d
{
    Eigen::Matrix2d rotation = Eigen::Matrix2d::Identity();
    // Full lengths along u and v.
    Eigen::Vector2d extents = Eigen::Vector2d::Zero();
};

// The box along the axes of the input frame (only the vertices are read); a
// mesh without vertices gives zero extents at the origin.
OrientedBox3d calculateAlignedBox(const Mesh3d& mesh);

// The box of least volume among one frame per triangle normal, normally of a
// convex hull: the extents come from the vertices. A mesh without a usable
// triangle gives the aligned box.
OrientedBox3d calculateOrientedBox(const Mesh3d& mesh);
// The box grown in its own frame, as little as needed, to hold the points too.
OrientedBox3d growToHold(const OrientedBox3d& box, const Eigen::Matrix3Xd& points);
// The rectangle of least area around the rows (one point each); its placement
// is not part of the result.
OrientedBox2d calculateOrientedBox(const Eigen::MatrixX2d& points);

// The normals (one row each) with the sign that makes a normal and its opposite
// equal: into z > 0, or when horizontal into y > 0, or along x into x > 0.
Eigen::MatrixX3d canonicalNormals(const Eigen::MatrixX3d& normals);
// Azimuth (column 0) and polar angle (column 1) of each normal; NaN for a zero row.
Eigen::MatrixX2d normalAngles(const Eigen::MatrixX3d& normals);

} // namespace editor::bounds
