#pragma once

#include "bounds/bounds_types.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/io/mesh_import.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <cmath>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

// Geometry for the collision-body kernels' tests, built in code, and the Panda's
// collision meshes.
namespace editor::bounds::testing {

// A triangle mesh with int indices, as the jobs hand it to the kernels.
struct SoupMesh
{
    Eigen::Matrix3Xd vertices = Eigen::Matrix3Xd(3, 0);
    std::vector<int> triangles;

    Eigen::Matrix3Xi triangleMatrix() const
    {
        return Eigen::Map<const Eigen::Matrix3Xi>(triangles.data(), 3, static_cast<Eigen::Index>(triangles.size() / 3));
    }

    void append(const SoupMesh& other)
    {
        const int offset = static_cast<int>(vertices.cols());
        Eigen::Matrix3Xd joined(3, vertices.cols() + other.vertices.cols());
        joined << vertices, other.vertices;
        vertices = joined;
        for (const int index : other.triangles)
            triangles.push_back(index + offset);
    }
};

// The closed box of the sizes centred at the pose's origin: 8 corners, 12
// triangles wound counter-clockwise seen from outside.
inline SoupMesh cuboid(const Eigen::Vector3d& size, const Eigen::Isometry3d& pose = Eigen::Isometry3d::Identity())
{
    SoupMesh mesh;
    mesh.vertices.resize(3, 8);
    for (int i = 0; i < 8; ++i) {
        const Eigen::Vector3d corner((i & 1) ? 0.5 : -0.5, (i & 2) ? 0.5 : -0.5, (i & 4) ? 0.5 : -0.5);
        mesh.vertices.col(i) = pose * Eigen::Vector3d(corner.cwiseProduct(size));
    }
    mesh.triangles = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                      2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    return mesh;
}

inline Mesh3d asMesh3d(const SoupMesh& soup)
{
    Mesh3d mesh;
    mesh.vertices = soup.vertices;
    for (std::size_t i = 0; i + 2 < soup.triangles.size(); i += 3)
        mesh.triangles.push_back({soup.triangles[i], soup.triangles[i + 1], soup.triangles[i + 2]});
    return mesh;
}

// A closed tube about the pose's z axis from z = 0 to length, with rings
// between, each of segments points; caps fanned from their centres.
inline SoupMesh closedTube(double radius, double length, int rings = 4, int segments = 24,
                           const Eigen::Isometry3d& pose = Eigen::Isometry3d::Identity())
{
    SoupMesh mesh;
    const int levels = rings + 1;
    mesh.vertices.resize(3, levels * segments + 2);
    for (int level = 0; level < levels; ++level)
        for (int s = 0; s < segments; ++s) {
            const double angle = 2.0 * std::numbers::pi * s / segments;
            mesh.vertices.col(level * segments + s) =
                pose * Eigen::Vector3d(radius * std::cos(angle), radius * std::sin(angle), length * level / rings);
        }
    const int bottom = levels * segments;
    const int top = bottom + 1;
    mesh.vertices.col(bottom) = pose * Eigen::Vector3d(0, 0, 0);
    mesh.vertices.col(top) = pose * Eigen::Vector3d(0, 0, length);
    for (int level = 0; level < rings; ++level)
        for (int s = 0; s < segments; ++s) {
            const int a = level * segments + s;
            const int b = level * segments + (s + 1) % segments;
            const int c = a + segments;
            const int d = b + segments;
            mesh.triangles.insert(mesh.triangles.end(), {a, b, d, a, d, c});
        }
    for (int s = 0; s < segments; ++s) {
        const int next = (s + 1) % segments;
        mesh.triangles.insert(mesh.triangles.end(), {bottom, next, s});
        mesh.triangles.insert(mesh.triangles.end(), {top, rings * segments + s, rings * segments + next});
    }
    return mesh;
}

inline bool insideCylinder(const OrientedCylinder3d& cylinder, const Eigen::Vector3d& point, double tolerance)
{
    const Eigen::Vector3d local = cylinder.transform.inverse() * point;
    return local.head<2>().norm() <= cylinder.radius + tolerance
           && std::abs(local.z()) <= cylinder.length / 2.0 + tolerance;
}

inline bool insideBox(const OrientedBox3d& box, const Eigen::Vector3d& point, double tolerance)
{
    const Eigen::Vector3d local = box.transform.inverse() * point;
    return (local.cwiseAbs() - box.extents / 2.0).maxCoeff() <= tolerance;
}

// The sub-meshes of a read mesh joined into one, their vertices scaled.
inline SoupMesh soupOf(const rm::Mesh& mesh, double scale)
{
    SoupMesh joined;
    for (const auto& subMesh : mesh.subMeshes) {
        SoupMesh part;
        part.vertices = subMesh->vertices * scale;
        for (const rm::Triangle& t : subMesh->triangles)
            part.triangles.insert(part.triangles.end(),
                                  {static_cast<int>(t[0]), static_cast<int>(t[1]), static_cast<int>(t[2])});
        joined.append(part);
    }
    return joined;
}

// The Panda's collision meshes (link0 to link7, hand, finger) in millimetres.
struct PandaCollisionMesh
{
    std::string name;
    SoupMesh mesh;
};

inline std::vector<PandaCollisionMesh> pandaCollisionMeshes()
{
    const std::filesystem::path folder =
        std::filesystem::path(RIGWRIGHT_TESTDATA_DIR) / "example-robot-data/robots/panda_description/meshes/collision";
    rm::MeshImportOptions options;
    options.isolate = false;
    std::vector<PandaCollisionMesh> meshes;
    for (const char* name :
         {"link0", "link1", "link2", "link3", "link4", "link5", "link6", "link7", "hand", "finger"}) {
        const std::unique_ptr<rm::Mesh> loaded =
            rm::loadMesh((folder / (std::string(name) + ".stl")).string(), options);
        meshes.push_back(PandaCollisionMesh{name, soupOf(*loaded, 1000.0)});
    }
    return meshes;
}

// The meshes of the shared test data: the Panda's and the UR5's, visual
// (COLLADA, read in millimetres) and collision (STL in metres, scaled), by their
// path below the robots folder, in name order.
inline std::vector<std::string> sharedTestMeshNames()
{
    const std::filesystem::path root = std::filesystem::path(RIGWRIGHT_TESTDATA_DIR) / "example-robot-data/robots";
    std::vector<std::string> names;
    for (const char* folder : {"panda_description/meshes/collision", "panda_description/meshes/visual",
                               "ur_description/meshes/ur5/collision", "ur_description/meshes/ur5/visual"})
        for (const auto& entry : std::filesystem::directory_iterator(root / folder))
            names.push_back(std::filesystem::relative(entry.path(), root).generic_string());
    std::sort(names.begin(), names.end());
    return names;
}

// A test name for one of them: its path with the robot's mesh folder
// shortened to "panda_" or "ur5_" and every other character than a letter or
// digit made "_".
inline std::string sharedTestMeshCaseName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param;
    for (const std::string& folder :
         {std::string("panda_description/meshes/"), std::string("ur_description/meshes/ur5/")})
        if (name.rfind(folder, 0) == 0)
            name = (folder[0] == 'p' ? "panda_" : "ur5_") + name.substr(folder.size());
    std::replace_if(
        name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

// One of them as a single mesh in millimetres, read once per test program.
inline const SoupMesh& sharedTestMesh(const std::string& name)
{
    static std::map<std::string, SoupMesh> loaded;
    const auto found = loaded.find(name);
    if (found != loaded.end())
        return found->second;
    const std::filesystem::path path =
        std::filesystem::path(RIGWRIGHT_TESTDATA_DIR) / "example-robot-data/robots" / name;
    rm::MeshImportOptions options;
    options.isolate = false;
    const std::unique_ptr<rm::Mesh> mesh = rm::loadMesh(path.string(), options);
    const double scale = rm::meshFileCarriesItsUnit(path.string()) ? 1.0 : 1000.0;
    return loaded.emplace(name, soupOf(*mesh, scale)).first->second;
}

// The largest edge of the points' aligned box.
inline double partSize(const Eigen::Matrix3Xd& points)
{
    return (points.rowwise().maxCoeff() - points.rowwise().minCoeff()).maxCoeff();
}

// How far each point lies outside the body (negative inside).
inline Eigen::VectorXd outsideOf(const OrientedBox3d& box, const Eigen::Matrix3Xd& points)
{
    const Eigen::Matrix3Xd local =
        box.transform.linear().transpose() * (points.colwise() - box.transform.translation());
    return (local.cwiseAbs().colwise() - box.extents / 2.0).colwise().maxCoeff().transpose();
}

inline Eigen::VectorXd outsideOf(const OrientedCylinder3d& cylinder, const Eigen::Matrix3Xd& points)
{
    const Eigen::Matrix3Xd local =
        cylinder.transform.linear().transpose() * (points.colwise() - cylinder.transform.translation());
    const Eigen::ArrayXd radial = local.topRows(2).colwise().norm().transpose().array() - cylinder.radius;
    const Eigen::ArrayXd axial = local.row(2).transpose().array().abs() - cylinder.length / 2.0;
    return radial.max(axial).matrix();
}

// For a convex mesh: planes (unit normal, offset) along its own face normals,
// the axes and a spread of directions over the sphere, each at the largest
// separation of its vertices, so that the largest distance of a point beyond them is a lower
// bound of its distance outside that holds whatever the triangles look like
// (sliver triangles included). Plain loops: the test code is built without
// optimisation.
inline std::vector<std::array<double, 4>> hullPlanes(const Mesh3d& hull)
{
    std::vector<std::array<double, 4>> planes;
    const double* const vertices = hull.vertices.data();
    const Eigen::Index count = hull.vertices.cols();
    const auto addDirection = [&](const Eigen::Vector3d& n) {
        const double x = n.x();
        const double y = n.y();
        const double z = n.z();
        double support = -std::numeric_limits<double>::infinity();
        for (const double* v = vertices; v != vertices + 3 * count; v += 3) {
            const double d = x * v[0] + y * v[1] + z * v[2];
            if (d > support)
                support = d;
        }
        planes.push_back({x, y, z, support});
    };
    for (const Mesh3d::Triangle& t : hull.triangles) {
        const Eigen::Vector3d a = hull.vertices.col(t[0]);
        const Eigen::Vector3d n = (hull.vertices.col(t[1]) - a).cross(hull.vertices.col(t[2]) - a);
        if (n.norm() > 0.0)
            addDirection(n.normalized());
    }
    for (int axis = 0; axis < 3; ++axis) {
        addDirection(Eigen::Vector3d::Unit(axis));
        addDirection(-Eigen::Vector3d::Unit(axis));
    }
    constexpr int spread = 128;
    for (int i = 0; i < spread; ++i) {
        const double z = 1.0 - 2.0 * (i + 0.5) / spread;
        const double angle = std::numbers::pi * (3.0 - std::sqrt(5.0)) * i;
        const double r = std::sqrt(1.0 - z * z);
        addDirection(Eigen::Vector3d(r * std::cos(angle), r * std::sin(angle), z));
    }
    return planes;
}

// How far the point lies beyond the planes; with `enough`, the first plane it
// lies farther beyond than that ends the search.
inline double beyondPlanes(const std::vector<std::array<double, 4>>& planes, const double* p,
                           double enough = std::numeric_limits<double>::infinity())
{
    const double x = p[0];
    const double y = p[1];
    const double z = p[2];
    double worst = -std::numeric_limits<double>::infinity();
    const double* plane = planes.front().data();
    for (const double* const end = plane + 4 * planes.size(); plane != end; plane += 4) {
        const double d = plane[0] * x + plane[1] * y + plane[2] * z - plane[3];
        if (d > worst) {
            worst = d;
            if (worst > enough)
                break;
        }
    }
    return worst;
}

// How far each point lies outside the convex mesh, as that lower bound.
inline std::vector<double> outsideOfHull(const Mesh3d& hull, const Eigen::Matrix3Xd& points)
{
    const std::vector<std::array<double, 4>> planes = hullPlanes(hull);
    std::vector<double> outside(static_cast<std::size_t>(points.cols()));
    for (std::size_t i = 0; i < outside.size(); ++i)
        outside[i] = beyondPlanes(planes, points.data() + 3 * i);
    return outside;
}

// The points that lie farther than the tolerance outside every one of the
// convex meshes, by that lower bound, and the farthest of them (how far
// outside the nearest mesh; 0 when there are none).
struct Misses
{
    std::size_t count = 0;
    Eigen::Index worst = -1;
    double distance = 0.0;
};

inline Misses missesOfHulls(const std::vector<Mesh3d>& hulls, const Eigen::Matrix3Xd& points, double tolerance)
{
    // The axis planes alone, the hull's box, rule most hulls out at once.
    std::vector<std::vector<std::array<double, 4>>> planes;
    std::vector<std::array<double, 6>> boxes;
    for (const Mesh3d& hull : hulls) {
        planes.push_back(hullPlanes(hull));
        std::array<double, 6> box{};
        for (int axis = 0; axis < 3; ++axis) {
            box[2 * axis] = hull.vertices.row(axis).minCoeff();
            box[2 * axis + 1] = hull.vertices.row(axis).maxCoeff();
        }
        boxes.push_back(box);
    }
    Misses misses;
    for (Eigen::Index i = 0; i < points.cols(); ++i) {
        const double* p = points.data() + 3 * i;
        double nearest = std::numeric_limits<double>::infinity();
        for (std::size_t h = 0; h < planes.size(); ++h) {
            double outsideBox = -std::numeric_limits<double>::infinity();
            for (int axis = 0; axis < 3; ++axis)
                outsideBox = std::max({outsideBox, boxes[h][2 * axis] - p[axis], p[axis] - boxes[h][2 * axis + 1]});
            if (outsideBox >= nearest)
                continue;
            nearest = std::min(nearest, beyondPlanes(planes[h], p, nearest));
            if (nearest <= tolerance)
                break;
        }
        if (nearest <= tolerance)
            continue;
        ++misses.count;
        if (nearest > misses.distance) {
            misses.distance = nearest;
            misses.worst = i;
        }
    }
    return misses;
}

} // namespace editor::bounds::testing
