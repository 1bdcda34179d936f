#pragma once

// Closed triangle meshes built by hand for the collision tests.

#include "rm/geometry/mesh.h"

#include <array>
#include <vector>

namespace rm::test {

// A prism over a counter-clockwise polygon in the xy plane, from z0 to z1,
// with outward-facing triangles.
inline SubMesh prism(const std::vector<Eigen::Vector2d>& polygon, double z0, double z1)
{
    const std::size_t n = polygon.size();
    SubMesh sub;
    sub.vertices.resize(3, static_cast<Eigen::Index>(2 * n));
    for (std::size_t i = 0; i < n; ++i) {
        sub.vertices.col(static_cast<Eigen::Index>(i)) = Eigen::Vector3d(polygon[i].x(), polygon[i].y(), z0);
        sub.vertices.col(static_cast<Eigen::Index>(n + i)) = Eigen::Vector3d(polygon[i].x(), polygon[i].y(), z1);
    }
    // Fan from vertex 0: fine for the star-shaped polygons used here.
    for (std::uint64_t i = 1; i + 1 < n; ++i) {
        sub.triangles.push_back({n + 0, n + i, n + i + 1});
        sub.triangles.push_back({0, i + 1, i});
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t j = (i + 1) % n;
        sub.triangles.push_back({i, j, n + j});
        sub.triangles.push_back({i, n + j, n + i});
    }
    return sub;
}

// Axis-aligned box mesh centred at the origin.
inline Mesh boxMesh(const Eigen::Vector3d& size)
{
    const double x = size.x() / 2, y = size.y() / 2;
    Mesh mesh;
    mesh.addSubMesh(prism({{-x, -y}, {x, -y}, {x, y}, {-x, y}}, -size.z() / 2, size.z() / 2));
    return mesh;
}

// An L in the xy plane, (0..2 x 0..1) and (0..1 x 1..2), 1 thick in z; the
// notch is the square (1..2 x 1..2).
inline Mesh lShapedMesh()
{
    Mesh mesh;
    mesh.addSubMesh(prism({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, 0.0, 1.0));
    return mesh;
}

// Separate triangles, given corner by corner, as one sub-mesh.
inline Mesh triangleMesh(const std::vector<std::array<Eigen::Vector3d, 3>>& corners)
{
    SubMesh sub;
    sub.vertices.resize(3, static_cast<Eigen::Index>(3 * corners.size()));
    for (std::uint64_t t = 0; t < corners.size(); ++t) {
        for (std::uint64_t c = 0; c < 3; ++c)
            sub.vertices.col(static_cast<Eigen::Index>(3 * t + c)) = corners[t][c];
        sub.triangles.push_back({3 * t, 3 * t + 1, 3 * t + 2});
    }
    Mesh mesh;
    mesh.addSubMesh(sub);
    return mesh;
}

// Two sub-meshes: one triangle over 3 vertices, then a quad (2 triangles) over 4.
inline Mesh twoPartMesh()
{
    Mesh mesh;
    SubMesh a;
    a.vertices.resize(3, 3);
    a.vertices << 0, 1, 0, 0, 0, 1, 0, 0, 0;
    a.triangles.push_back({0, 1, 2});
    SubMesh b;
    b.vertices.resize(3, 4);
    b.vertices << 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1;
    b.triangles.push_back({0, 1, 2});
    b.triangles.push_back({0, 2, 3});
    mesh.addSubMesh(a);
    mesh.addSubMesh(b);
    return mesh;
}

} // namespace rm::test
