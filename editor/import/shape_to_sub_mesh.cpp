#include "import/shape_to_sub_mesh.h"

#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace editor {

namespace {

constexpr int roundSegments = 16;
constexpr int sphereRings = 8;
constexpr double planeSide = 1000.0;

struct Builder
{
    std::vector<Eigen::Vector3d> points;
    std::vector<rm::Triangle> triangles;

    std::uint64_t add(const Eigen::Vector3d& point)
    {
        points.push_back(point);
        return points.size() - 1;
    }

    void triangle(std::uint64_t a, std::uint64_t b, std::uint64_t c) { triangles.push_back({a, b, c}); }
    // Corners counter-clockwise seen from the front.
    void quad(std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
    {
        triangle(a, b, c);
        triangle(a, c, d);
    }

    rm::SubMesh subMesh() const
    {
        rm::SubMesh result;
        result.vertices.resize(3, static_cast<Eigen::Index>(points.size()));
        for (std::size_t i = 0; i < points.size(); ++i)
            result.vertices.col(static_cast<Eigen::Index>(i)) = points[i];
        result.triangles = triangles;
        return result;
    }
};

// One station of a solid of revolution about z: a pole (one vertex on the axis)
// or a circle of the given radius.
struct Station
{
    double z;
    double radius;
    bool pole;
};

// Stations run from bottom to top; poles only at either end. Neighbouring
// stations are joined, so the solid is closed when both ends are poles.
rm::SubMesh revolve(const std::vector<Station>& stations)
{
    Builder builder;
    std::vector<std::uint64_t> first(stations.size());
    for (std::size_t s = 0; s < stations.size(); ++s) {
        const Station& station = stations[s];
        if (station.pole) {
            first[s] = builder.add({0.0, 0.0, station.z});
            continue;
        }
        first[s] = builder.points.size();
        for (int j = 0; j < roundSegments; ++j) {
            const double angle = 2.0 * std::numbers::pi * j / roundSegments;
            builder.add({station.radius * std::cos(angle), station.radius * std::sin(angle), station.z});
        }
    }
    const auto around = [](std::uint64_t start, int j) {
        return start + static_cast<std::uint64_t>(j % roundSegments);
    };
    for (std::size_t s = 0; s + 1 < stations.size(); ++s) {
        const std::uint64_t lower = first[s];
        const std::uint64_t upper = first[s + 1];
        for (int j = 0; j < roundSegments; ++j) {
            if (stations[s].pole)
                builder.triangle(lower, around(upper, j + 1), around(upper, j));
            else if (stations[s + 1].pole)
                builder.triangle(upper, around(lower, j), around(lower, j + 1));
            else
                builder.quad(around(lower, j), around(lower, j + 1), around(upper, j + 1), around(upper, j));
        }
    }
    return builder.subMesh();
}

rm::SubMesh box(const Eigen::Vector3d& size)
{
    Builder builder;
    // Corner i has bit 0 for +x, bit 1 for +y, bit 2 for +z.
    for (int i = 0; i < 8; ++i) {
        builder.add(
            {(i & 1 ? 0.5 : -0.5) * size.x(), (i & 2 ? 0.5 : -0.5) * size.y(), (i & 4 ? 0.5 : -0.5) * size.z()});
    }
    constexpr std::array<std::array<std::uint64_t, 4>, 6> faces{{
        {0, 4, 6, 2}, // -x
        {1, 3, 7, 5}, // +x
        {0, 1, 5, 4}, // -y
        {2, 6, 7, 3}, // +y
        {0, 2, 3, 1}, // -z
        {4, 5, 7, 6}, // +z
    }};
    for (const auto& face : faces)
        builder.quad(face[0], face[1], face[2], face[3]);
    return builder.subMesh();
}

// Circles of a sphere of the given radius from bottom to top, the bands from
// ring `from` to ring `to` (ring 0 and sphereRings are the poles), moved by shift along z.
void sphereStations(std::vector<Station>& stations, double radius, int from, int to, double shift)
{
    for (int k = from; k <= to; ++k) {
        const double polar = std::numbers::pi * k / sphereRings;
        const bool pole = k == 0 || k == sphereRings;
        stations.push_back({shift - radius * std::cos(polar), pole ? 0.0 : radius * std::sin(polar), pole});
    }
}

rm::SubMesh sphere(double radius)
{
    std::vector<Station> stations;
    sphereStations(stations, radius, 0, sphereRings, 0.0);
    return revolve(stations);
}

rm::SubMesh capsule(double length, double radius)
{
    // Two hemispheres, their equators apart by the length.
    std::vector<Station> stations;
    sphereStations(stations, radius, 0, sphereRings / 2, -0.5 * length);
    sphereStations(stations, radius, sphereRings / 2, sphereRings, 0.5 * length);
    return revolve(stations);
}

rm::SubMesh cylinder(double length, double radius)
{
    const double half = 0.5 * length;
    return revolve({{-half, 0.0, true}, {-half, radius, false}, {half, radius, false}, {half, 0.0, true}});
}

rm::SubMesh cone(double length, double radius)
{
    const double half = 0.5 * length;
    return revolve({{-half, 0.0, true}, {-half, radius, false}, {half, 0.0, true}});
}

rm::SubMesh plane(const Eigen::Vector3d& normal, double offset)
{
    // A zero normal has no plane; the square then lies across z.
    const Eigen::Vector3d n = normal.isZero(0.0) ? Eigen::Vector3d::UnitZ() : normal;
    // The point of {n . p = offset} nearest the origin, also for a normal that is not unit.
    const Eigen::Vector3d centre = n * (offset / n.squaredNorm());
    const Eigen::Vector3d u = 0.5 * planeSide * n.unitOrthogonal();
    const Eigen::Vector3d v = n.normalized().cross(u);
    Builder builder;
    builder.add(centre - u - v);
    builder.add(centre + u - v);
    builder.add(centre + u + v);
    builder.add(centre - u + v);
    builder.quad(0, 1, 2, 3);
    return builder.subMesh();
}

} // namespace

rm::SubMesh shapeToSubMesh(const rm::Shape& shape)
{
    switch (shape.type()) {
    case rm::ShapeType::Box:
        return box(static_cast<const rm::Box&>(shape).size);
    case rm::ShapeType::Capsule: {
        const auto& capsuleShape = static_cast<const rm::Capsule&>(shape);
        return capsule(capsuleShape.length, capsuleShape.radius);
    }
    case rm::ShapeType::Cone: {
        const auto& coneShape = static_cast<const rm::Cone&>(shape);
        return cone(coneShape.length, coneShape.radius);
    }
    case rm::ShapeType::Cylinder: {
        const auto& cylinderShape = static_cast<const rm::Cylinder&>(shape);
        return cylinder(cylinderShape.length, cylinderShape.radius);
    }
    case rm::ShapeType::Plane: {
        const auto& planeShape = static_cast<const rm::Plane&>(shape);
        return plane(planeShape.normal, planeShape.offset);
    }
    case rm::ShapeType::Sphere:
        return sphere(static_cast<const rm::Sphere&>(shape).radius);
    default:
        return {};
    }
}

} // namespace editor
