/*
 * Turns loose points into surfaces with Bullet's convex hull computer. convexHullPoints and
 * convexHullMesh run computeHull on their input and copy out the vertices, or the vertices and
 * faces. For a whole cloud, createTriangleSoup gathers the neighbours of each point not yet
 * covered, hulls them, lets largestHullTriangle pick three corners and marks the neighbourhood as
 * covered. Because covered points start no search of their own, the result depends on the order of
 * the points in the cloud.
 */
#include "simulation/point_cloud_mesh.h"

#include "rm/geometry/knn_search.h"
#include "rm/util/profiler.h"

#include <LinearMath/btConvexHullComputer.h>

#include <algorithm>
#include <limits>
#include <memory>

namespace tamsor {

namespace {

// Bullet is built in single precision here, so the points go in as they are.
void computeHull(btConvexHullComputer& computer, const FloatPoints& points)
{
    // Bullet steps through the raw memory by this stride, so each vector has to be three packed
    // floats.
    static_assert(sizeof(Eigen::Vector3f) == 3 * sizeof(float));
    // An empty vector has no front() to point at, and Bullet takes an int count. The arrays are
    // cleared because createTriangleSoup reuses one computer and would otherwise read the previous
    // neighbourhood's hull again.
    if (points.empty() || points.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        computer.vertices.clear();
        computer.edges.clear();
        computer.faces.clear();
        return;
    }
    computer.compute(points.front().data(), static_cast<int>(sizeof(Eigen::Vector3f)), static_cast<int>(points.size()),
                     0.0f, 0.0f);
}

void hullVertices(const btConvexHullComputer& computer, FloatPoints& out)
{
    out.resize(static_cast<std::size_t>(computer.vertices.size()));
    for (int i = 0; i < computer.vertices.size(); ++i) {
        const btVector3& v = computer.vertices[i];
        out[static_cast<std::size_t>(i)] = Eigen::Vector3f(v.x(), v.y(), v.z());
    }
}

// Indices wrap by the point count, so the walk may ask for c + 1 = n and get point 0. The points
// must not be empty, or the modulo divides by zero.
double triangleArea(const FloatPoints& p, std::size_t a, std::size_t b, std::size_t c)
{
    const std::size_t n = p.size();
    const Eigen::Vector3f& pa = p[a % n];
    return 0.5 * static_cast<double>((p[b % n] - pa).cross(p[c % n] - pa).norm());
}

} // namespace

FloatPoints convexHullPoints(const FloatPoints& points)
{
    btConvexHullComputer computer;
    computeHull(computer, points);
    FloatPoints hull;
    hullVertices(computer, hull);
    return hull;
}

rm::SubMesh convexHullMesh(const FloatPoints& points)
{
    btConvexHullComputer computer;
    computeHull(computer, points);
    rm::SubMesh mesh;
    mesh.vertices.resize(3, computer.vertices.size());
    for (int i = 0; i < computer.vertices.size(); ++i) {
        const btVector3& v = computer.vertices[i];
        mesh.vertices.col(i) = Eigen::Vector3d(v.x(), v.y(), v.z());
    }
    // A face of k vertices gives k - 2 triangles: for corners 0, 1, 2, 3 the walk starts at edge
    // 1-2, adds (0, 1, 2) and (0, 2, 3), and stops at edge 3-0.
    for (int f = 0; f < computer.faces.size(); ++f) {
        const btConvexHullComputer::Edge* first = &computer.edges[computer.faces[f]];
        const int fan = first->getSourceVertex();
        // A face of k vertices is walked edge by edge from its first one; the
        // walk stops at the edge that returns to the fan's centre.
        for (const btConvexHullComputer::Edge* edge = first->getNextEdgeOfFace();
             edge != first && edge->getTargetVertex() != fan; edge = edge->getNextEdgeOfFace()) {
            mesh.triangles.push_back({static_cast<std::uint64_t>(fan),
                                      static_cast<std::uint64_t>(edge->getSourceVertex()),
                                      static_cast<std::uint64_t>(edge->getTargetVertex())});
        }
    }
    return mesh;
}

std::array<std::size_t, 3> largestHullTriangle(const FloatPoints& hull)
{
    const std::size_t n = hull.size();
    // With fewer than three points these indices reach past the hull; createTriangleSoup drops
    // such hulls before calling.
    if (n <= 3)
        return {0, 1, 2};
    std::array<std::size_t, 3> best{0, 1, 2};
    double bestArea = triangleArea(hull, 0, 1, 2);
    std::size_t a = 0;
    std::size_t b = 1;
    std::size_t c = 2;
    // Every pointer only moves forward and stops after a full turn, so a walk
    // over a degenerate polygon (all areas equal) still ends.
    for (;;) {
        double area = triangleArea(hull, a, b, c);
        std::size_t bSteps = 0;
        // On a unit square the first area is 0.5. c moves from 2 to 3 as the area stays equal,
        // then b from 1 to 2; every further step gives 0 and stops the walk. Since 0.5 does not
        // beat the best so far, (0, 1, 2) is kept.
        for (;;) {
            std::size_t cSteps = 0;
            while (cSteps++ < n && triangleArea(hull, a, b, c + 1) >= area) {
                c = (c + 1) % n;
                area = triangleArea(hull, a, b, c);
            }
            if (bSteps++ < n && triangleArea(hull, a, b + 1, c) >= area) {
                b = (b + 1) % n;
                area = triangleArea(hull, a, b, c);
                continue;
            }
            break;
        }
        if (area > bestArea) {
            bestArea = area;
            best = {a % n, b % n, c % n};
        }
        a = (a + 1) % n;
        b = (a + 1) % n;
        c = (a + 2) % n;
        if (a == 0)
            break;
    }
    return best;
}

rm::SubMesh createTriangleSoup(const rm::PointCloud& cloud, double radius)
{
    static const rm::ProfilerScope scope("createTriangleSoup");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());

    std::vector<char> covered(cloud.size(), 0);
    // The search keeps its own copy of the coordinates; the cloud is only
    // borrowed for the call.
    auto search = std::make_unique<rm::KnnSearch>();
    search->setSortedResults(true);
    // The empty deleter keeps the shared pointer from freeing the caller's cloud.
    search->setInputCloud(rm::PointCloud::ConstPtr(&cloud, [](const rm::PointCloud*) {}));

    std::vector<std::array<Eigen::Vector3f, 3>> triangles;
    rm::KnnSearch::Indices indices;
    std::vector<float> distances;
    FloatPoints neighbours;
    FloatPoints hull;
    btConvexHullComputer computer;
    for (std::size_t i = 0; i < cloud.size(); ++i) {
        if (covered[i])
            continue;
        // A point skipped here or below stays uncovered, so a later neighbourhood can still take
        // it in.
        if (search->radiusSearch(static_cast<int>(i), radius, indices, distances, 0) < 3)
            continue;
        std::erase(indices, static_cast<int>(i));
        neighbours.clear();
        for (int index : indices)
            neighbours.push_back(cloud[static_cast<std::size_t>(index)].position());
        computeHull(computer, neighbours);
        hullVertices(computer, hull);
        if (hull.size() <= 2)
            continue;
        const std::array<std::size_t, 3> corners = largestHullTriangle(hull);
        triangles.push_back({hull[corners[0]], hull[corners[1]], hull[corners[2]]});
        covered[i] = 1;
        for (int index : indices)
            covered[static_cast<std::size_t>(index)] = 1;
    }

    rm::SubMesh mesh;
    const auto count = static_cast<Eigen::Index>(triangles.size());
    mesh.vertices.resize(3, 3 * count);
    mesh.normals.resize(3, 3 * count);
    mesh.triangles.resize(triangles.size());
    for (Eigen::Index j = 0; j < count; ++j) {
        const auto& t = triangles[static_cast<std::size_t>(j)];
        const Eigen::Vector3d a = t[0].cast<double>();
        const Eigen::Vector3d b = t[1].cast<double>();
        const Eigen::Vector3d c = t[2].cast<double>();
        Eigen::Vector3d normal = (b - a).cross(c - a);
        // A triangle without area keeps a zero normal instead of dividing by zero.
        if (normal.squaredNorm() > 0.0)
            normal /= normal.norm();
        mesh.vertices.col(3 * j) = a;
        mesh.vertices.col(3 * j + 1) = b;
        mesh.vertices.col(3 * j + 2) = c;
        for (Eigen::Index k = 0; k < 3; ++k)
            mesh.normals.col(3 * j + k) = normal;
        const auto first = static_cast<std::uint64_t>(3 * j);
        mesh.triangles[static_cast<std::size_t>(j)] = {first, first + 1, first + 2};
    }
    return mesh;
}

} // namespace tamsor
