#pragma once

#include "rm/geometry/point_cloud.h"
#include "rm/geometry/sub_mesh.h"

#include <Eigen/Core>

#include <array>
#include <cstddef>
#include <vector>

namespace tamsor {

using FloatPoints = std::vector<Eigen::Vector3f>;

// The vertices of the points' convex hull, in the hull computer's order. Flat
// or collinear inputs give their outline; fewer than three distinct points
// give at most two vertices.
FloatPoints convexHullPoints(const FloatPoints& points);

// The closed convex hull as triangles, each face fanned from its first vertex;
// no normals.
rm::SubMesh convexHullMesh(const FloatPoints& points);

// Three indices of a large triangle of a closed polygon of at least three
// points (a hull's vertices in their order), found by walking three pointers
// round it; (0, 1, 2) for three points.
std::array<std::size_t, 3> largestHullTriangle(const FloatPoints& hull);

// One triangle per local neighbourhood: around each point not yet covered, the
// largest triangle of the hull of its neighbours within `radius` (the point
// itself left out); every point of a neighbourhood that gave a triangle is
// covered. Neighbours come nearest first, ties by index, so equal clouds give
// equal soups. Three vertices and one face normal per triangle, none shared.
rm::SubMesh createTriangleSoup(const rm::PointCloud& cloud, double radius);

} // namespace tamsor
