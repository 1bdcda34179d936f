#pragma once

#include "rm/geometry/mesh.h"

#include <cmath>
#include <initializer_list>

namespace rm::test {

inline SubMesh makeSubMesh(std::initializer_list<Eigen::Vector3d> points, std::initializer_list<Triangle> triangles)
{
    SubMesh subMesh;
    subMesh.vertices.resize(3, static_cast<Eigen::Index>(points.size()));
    Eigen::Index i = 0;
    for (const Eigen::Vector3d& p : points)
        subMesh.vertices.col(i++) = p;
    subMesh.triangles = triangles;
    return subMesh;
}

// A closed unit cube [0, 1]^3 of twelve outward-facing triangles.
inline SubMesh makeCube()
{
    SubMesh cube;
    cube.vertices.resize(3, 8);
    for (int i = 0; i < 8; ++i)
        cube.vertices.col(i) = Eigen::Vector3d(i & 1, (i >> 1) & 1, (i >> 2) & 1);
    cube.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                      {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
    return cube;
}

// A grid of (n x n) quads, two triangles each, with the given spacing: in the z = 0 plane, or
// waving up and down by the given height (slowly, over some 60 quads).
inline SubMesh makeGrid(int n, double spacing = 1.0, double wave = 0.0)
{
    SubMesh grid;
    grid.vertices.resize(3, static_cast<Eigen::Index>(n + 1) * (n + 1));
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            grid.vertices.col(y * (n + 1) + x) =
                Eigen::Vector3d(x * spacing, y * spacing, wave * std::sin(x * 0.05) * std::cos(y * 0.05));
    grid.triangles.reserve(static_cast<std::size_t>(2 * n * n));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const auto a = static_cast<std::uint64_t>(y * (n + 1) + x);
            const auto b = a + 1;
            const auto c = a + static_cast<std::uint64_t>(n + 1);
            const auto d = c + 1;
            grid.triangles.push_back({a, b, d});
            grid.triangles.push_back({a, d, c});
        }
    }
    return grid;
}

// A sphere of the given radius around the origin in latitude bands: segments around, segments + 1
// bands from pole to pole, 2 segments^2 triangles (100 gives 20,000, 1000 gives 2,000,000). Wound
// to face outwards, or inwards as some exporters write closed parts.
inline SubMesh makeSphere(int segments, double radius, bool inward = false)
{
    SubMesh sphere;
    const int rings = segments + 1;
    sphere.vertices.resize(3, static_cast<Eigen::Index>(2 + segments * (rings - 1)));
    sphere.vertices.col(0) = Eigen::Vector3d(0, 0, radius);
    sphere.vertices.col(1) = Eigen::Vector3d(0, 0, -radius);
    const double pi = std::acos(-1.0);
    for (int r = 1; r < rings; ++r) {
        const double theta = pi * r / rings;
        for (int k = 0; k < segments; ++k) {
            const double phi = 2.0 * pi * k / segments;
            sphere.vertices.col(2 + (r - 1) * segments + k) =
                radius
                * Eigen::Vector3d(std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta));
        }
    }
    const auto at = [segments](int r, int k) {
        return static_cast<std::uint64_t>(2 + (r - 1) * segments + k % segments);
    };
    const auto add = [&sphere, inward](std::uint64_t a, std::uint64_t b, std::uint64_t c) {
        sphere.triangles.push_back(inward ? Triangle{a, c, b} : Triangle{a, b, c});
    };
    sphere.triangles.reserve(static_cast<std::size_t>(2 * segments * (rings - 1)));
    for (int k = 0; k < segments; ++k) {
        add(0, at(1, k), at(1, k + 1));
        add(1, at(rings - 1, k + 1), at(rings - 1, k));
        for (int r = 1; r + 1 < rings; ++r) {
            add(at(r, k), at(r + 1, k), at(r + 1, k + 1));
            add(at(r, k), at(r + 1, k + 1), at(r, k + 1));
        }
    }
    return sphere;
}

inline Material coloredMaterial(float r, float g, float b, const char* name = nullptr)
{
    Material material;
    if (name)
        material.name = name;
    material.channels[Material::Diffuse].color = Eigen::Vector4f(r, g, b, 1.0f);
    return material;
}

} // namespace rm::test
