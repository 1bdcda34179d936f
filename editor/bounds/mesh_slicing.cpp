#include "bounds/mesh_slicing.h"

#include "rm/geometry/sub_mesh.h"
#include "rm/util/profiler.h"

#include <cmath>
#include <set>
#include <utility>
#include <vector>

namespace editor::bounds {

namespace {

// Triangles of one side as combined vertex indices: the input vertices first,
// then the cut points.
using SideTriangles = std::vector<Eigen::Vector3i>;

// The side of a triangle that no edge crosses: that of its corners off the
// plane (corners on the plane belong to both sides). A triangle lying in the
// plane goes behind.
std::size_t sideOfUncut(const Eigen::Vector3d& g)
{
    return (g.array() < 0.0).any() ? 1 : 0;
}

MeshMatrices compact(const SideTriangles& triangles, const Eigen::Matrix3Xd& combined, const std::vector<int>& sources)
{
    std::vector<int> outputIndex(sources.size(), -1);
    std::vector<int> order;
    MeshMatrices side;
    side.triangles.resize(3, static_cast<Eigen::Index>(triangles.size()));
    for (std::size_t t = 0; t < triangles.size(); ++t) {
        for (int c = 0; c < 3; ++c) {
            const int vertex = triangles[t][c];
            int& index = outputIndex[static_cast<std::size_t>(vertex)];
            if (index < 0) {
                index = static_cast<int>(order.size());
                order.push_back(vertex);
            }
            side.triangles(c, static_cast<Eigen::Index>(t)) = index;
        }
    }
    side.vertices.resize(3, static_cast<Eigen::Index>(order.size()));
    side.sourceVertices.resize(static_cast<Eigen::Index>(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        side.vertices.col(static_cast<Eigen::Index>(i)) = combined.col(order[i]);
        side.sourceVertices[static_cast<Eigen::Index>(i)] = sources[static_cast<std::size_t>(order[i])];
    }
    return side;
}

} // namespace

std::array<MeshMatrices, 2> sliceMesh(const Eigen::Matrix3Xd& vertices, const Eigen::Matrix3Xi& triangles,
                                      const Eigen::Hyperplane<double, 3>& plane)
{
    static const rm::ProfilerScope scope("bounds::sliceMesh");
    rm::ScopedTimer timer(scope, rm::Profiler::instance());
    const Eigen::Index n = vertices.cols();
    const Eigen::Index m = triangles.cols();
    const Eigen::Vector3d normal = plane.normal();
    const double offset = plane.offset();

    // g > 0: behind the plane, g < 0: in front of it. A corner's side decides
    // everything below, so that rounding can never make an edge cross whose
    // ends lie on one side.
    const Eigen::RowVectorXd g = -(normal.transpose() * vertices).array() - offset;

    std::set<std::pair<int, int>> edges;
    for (Eigen::Index f = 0; f < m; ++f)
        for (int e = 0; e < 3; ++e)
            edges.emplace(triangles(e, f), triangles((e + 1) % 3, f));
    const auto hasTwin = [&edges](int start, int end) { return edges.count({end, start}) > 0; };

    std::array<SideTriangles, 2> uncut;
    std::array<SideTriangles, 2> split;
    std::vector<Eigen::Vector3d> cutPoints;
    std::vector<int> cutSources;
    std::vector<bool> cutTwins;
    // The point where the edge from corner a to corner b crosses the plane,
    // from the corners' own plane values so that it lies between them.
    const auto addCutPoint = [&](int a, int b, int source) {
        const double s = g[a] / (g[a] - g[b]);
        cutPoints.push_back(vertices.col(a) + s * (vertices.col(b) - vertices.col(a)));
        cutSources.push_back(source);
        cutTwins.push_back(hasTwin(a, b));
        return static_cast<int>(n + cutPoints.size() - 1);
    };
    for (Eigen::Index f = 0; f < m; ++f) {
        const Eigen::Vector3i corners = triangles.col(f);
        const Eigen::Vector3d cg(g[corners[0]], g[corners[1]], g[corners[2]]);
        const int behind = (cg.array() > 0.0).count();
        const int inFront = (cg.array() < 0.0).count();
        if (behind == 0 || inFront == 0) {
            uncut[sideOfUncut(cg)].push_back(corners);
            continue;
        }
        if (behind + inFront == 2) {
            // One corner C on the plane, the edge opposite it crossing: one
            // triangle on each side, sharing C and the cut point.
            const int on = cg[0] == 0.0 ? 0 : cg[1] == 0.0 ? 1 : 2;
            const int c = corners[on];
            const int x = corners[(on + 1) % 3];
            const int y = corners[(on + 2) % 3];
            const int p = addCutPoint(x, y, x);
            const std::size_t sideOfX = g[x] > 0.0 ? 0 : 1;
            split[sideOfX].emplace_back(c, x, p);
            split[1 - sideOfX].emplace_back(c, p, y);
            continue;
        }
        // Two edges cross; they meet at the lone corner L, whose side differs
        // from that of the other two.
        const int lone = behind == 1 ? (cg[0] > 0.0   ? 0
                                        : cg[1] > 0.0 ? 1
                                                      : 2)
                                     : (cg[0] < 0.0   ? 0
                                        : cg[1] < 0.0 ? 1
                                                      : 2);
        const int a = corners[(lone + 2) % 3];
        const int l = corners[lone];
        const int b = corners[(lone + 1) % 3];
        const int p = addCutPoint(a, l, a);
        const int q = addCutPoint(l, b, b);
        const std::size_t loneSide = g[l] > 0.0 ? 0 : 1;
        split[loneSide].emplace_back(p, l, q);
        split[1 - loneSide].emplace_back(a, p, q);
        split[1 - loneSide].emplace_back(q, b, a);
    }

    // The two cut points of an edge shared by two triangles become one vertex:
    // a later point goes to the last earlier point of a shared edge at the same
    // place (relative tolerance).
    const std::size_t k = cutPoints.size();
    std::vector<int> mapping(k);
    for (std::size_t j = 0; j < k; ++j)
        mapping[j] = static_cast<int>(j);
    for (std::size_t i = 0; i < k; ++i) {
        if (!cutTwins[i])
            continue;
        for (std::size_t j = i + 1; j < k; ++j) {
            const double limit = 1e-16 * std::min(cutPoints[i].squaredNorm(), cutPoints[j].squaredNorm());
            if ((cutPoints[i] - cutPoints[j]).squaredNorm() <= limit)
                mapping[j] = static_cast<int>(i);
        }
    }
    for (SideTriangles& side : split)
        for (Eigen::Vector3i& triangle : side)
            for (int c = 0; c < 3; ++c)
                if (triangle[c] >= n)
                    triangle[c] = static_cast<int>(n) + mapping[static_cast<std::size_t>(triangle[c] - n)];

    Eigen::Matrix3Xd combined(3, n + static_cast<Eigen::Index>(k));
    combined.leftCols(n) = vertices;
    std::vector<int> sources(static_cast<std::size_t>(n) + k);
    for (Eigen::Index i = 0; i < n; ++i)
        sources[static_cast<std::size_t>(i)] = static_cast<int>(i);
    for (std::size_t j = 0; j < k; ++j) {
        combined.col(n + static_cast<Eigen::Index>(j)) = cutPoints[j];
        sources[static_cast<std::size_t>(n) + j] = cutSources[j];
    }

    std::array<MeshMatrices, 2> result;
    for (std::size_t s = 0; s < 2; ++s) {
        SideTriangles all = uncut[s];
        all.insert(all.end(), split[s].begin(), split[s].end());
        result[s] = compact(all, combined, sources);
    }
    return result;
}

MeshMatrices toMeshMatrices(const rm::SubMesh& subMesh)
{
    MeshMatrices mesh;
    mesh.vertices = subMesh.vertices;
    mesh.triangles.resize(3, static_cast<Eigen::Index>(subMesh.triangles.size()));
    for (std::size_t t = 0; t < subMesh.triangles.size(); ++t)
        for (int c = 0; c < 3; ++c)
            mesh.triangles(c, static_cast<Eigen::Index>(t)) =
                static_cast<int>(static_cast<std::uint32_t>(subMesh.triangles[t][static_cast<std::size_t>(c)]));
    return mesh;
}

rm::SubMesh toSubMesh(const MeshMatrices& mesh)
{
    rm::SubMesh subMesh;
    subMesh.vertices = mesh.vertices;
    subMesh.triangles.reserve(static_cast<std::size_t>(mesh.triangles.cols()));
    for (Eigen::Index t = 0; t < mesh.triangles.cols(); ++t)
        subMesh.triangles.push_back({static_cast<std::uint64_t>(static_cast<std::int64_t>(mesh.triangles(0, t))),
                                     static_cast<std::uint64_t>(static_cast<std::int64_t>(mesh.triangles(1, t))),
                                     static_cast<std::uint64_t>(static_cast<std::int64_t>(mesh.triangles(2, t)))});
    return subMesh;
}

} // namespace editor::bounds
