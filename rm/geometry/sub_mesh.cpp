/*
 * Measures, moves and pads one indexed triangle mesh, and colours its triangles red or blue by how
 * sharply they bend against their neighbours. Triangles refer to vertex columns by index, and
 * normals, texture coordinates and colours are kept per vertex alongside them. The classification
 * reads half-edge connectivity that calculateHalfEdges derives from the triangles, so that call
 * comes first and has to be repeated when triangles or the number of vertices change. Colouring
 * takes the flags from classifyEdges, then duplicates vertices along the borders between the two
 * flags and stores connectivity updated to match.
 */
#include "rm/geometry/sub_mesh.h"

#include "rm/util/profiler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace rm {

namespace {

// Inverted limits, so that extending the box by a first point yields just that point.
Eigen::AlignedBox3d emptyBox()
{
    constexpr double big = std::numeric_limits<double>::max();
    return Eigen::AlignedBox3d(Eigen::Vector3d::Constant(big), Eigen::Vector3d::Constant(-big));
}

// A triangle without area has a zero cross product; returning it unchanged avoids 0 / 0, which
// would spread NaN into sums and angles.
Eigen::Vector3d normalizedOrZero(const Eigen::Vector3d& n)
{
    const double squared = n.squaredNorm();
    return squared > 0.0 ? Eigen::Vector3d(n / std::sqrt(squared)) : n;
}

// Stale or foreign connectivity would make the index arithmetic below run off its arrays.
void checkConnectivityMatches(const HalfEdgeConnectivity& connectivity, const SubMesh& subMesh)
{
    // Expects one first half-edge per face, three half-edges per triangle and one entry per
    // vertex. Only these counts are compared, so after an edit that keeps them the caller has to
    // recalculate the connectivity itself.
    const std::size_t triangleCount = subMesh.triangles.size();
    if (connectivity.faceHalfEdges.size() != triangleCount || connectivity.halfEdges.size() != 3 * triangleCount
        || connectivity.vertexHalfEdges.size() != subMesh.vertexCount())
        throw std::logic_error("Half-edge connectivity does not match the sub-mesh's triangles; recalculate it");
}

// White fills new colour entries until a triangle paints them; red stands for flag 1 and blue for
// flag 0.
const Eigen::Vector4d white(1.0, 1.0, 1.0, 1.0);
const Eigen::Vector4d red(1.0, 0.0, 0.0, 1.0);
const Eigen::Vector4d blue(0.0, 0.0, 1.0, 1.0);

} // namespace

Eigen::AlignedBox3d SubMesh::boundingBox() const
{
    Eigen::AlignedBox3d box = emptyBox();
    // minCoeff needs at least one column, so a mesh without vertices keeps the empty box. Vertices
    // that no triangle uses count towards the bounds too.
    if (vertices.cols() > 0) {
        box.min() = vertices.rowwise().minCoeff();
        box.max() = vertices.rowwise().maxCoeff();
    }
    return box;
}

// Moves each vertex along the plain mean of the unit normals of its triangles, whatever their
// areas. The mean is not scaled back to unit length: three triangles facing +x, +y and +z give
// (1/3, 1/3, 1/3), so a distance of 0.3 moves their common vertex by 0.1 along each axis.
void SubMesh::pad(double distance)
{
    const Eigen::Index n = vertices.cols();
    Eigen::Matrix3Xd sums = Eigen::Matrix3Xd::Zero(3, n);
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(n), 0);

    // All triangle normals come from the positions before the pad.
    for (const Triangle& triangle : triangles) {
        const Eigen::Vector3d a = vertices.col(static_cast<Eigen::Index>(triangle[0]));
        const Eigen::Vector3d b = vertices.col(static_cast<Eigen::Index>(triangle[1]));
        const Eigen::Vector3d c = vertices.col(static_cast<Eigen::Index>(triangle[2]));
        const Eigen::Vector3d normal = normalizedOrZero((b - a).cross(c - b));
        for (int k = 0; k < 3; ++k) {
            // A corner repeated within the triangle counts once.
            if ((k >= 1 && triangle[k] == triangle[0]) || (k == 2 && triangle[2] == triangle[1]))
                continue;
            // A triangle without area adds a zero normal but is still counted, which shortens the
            // mean.
            sums.col(static_cast<Eigen::Index>(triangle[k])) += normal;
            ++counts[triangle[k]];
        }
    }
    for (Eigen::Index j = 0; j < n; ++j) {
        const std::uint32_t count = counts[static_cast<std::size_t>(j)];
        // Vertices outside every triangle have no direction to move in and stay put; the test also
        // prevents a division by zero.
        if (count > 0)
            vertices.col(j) += sums.col(j) / static_cast<double>(count) * distance;
    }
}

void SubMesh::scale(const Eigen::Vector3d& factors)
{
    // Scales about the frame's origin. Only an odd number of negative factors mirrors: (-1, 1, 1)
    // has a negative product and reverses the triangles, while (-1, -1, 1) is a half turn with
    // positive product and leaves them alone.
    vertices.row(0) *= factors.x();
    vertices.row(1) *= factors.y();
    vertices.row(2) *= factors.z();
    // A mirroring scale turns the surface inside out; reversing the triangles
    // keeps their fronts facing outwards.
    if (factors.prod() < 0)
        for (Triangle& t : triangles)
            std::swap(t[1], t[2]);
}

void SubMesh::transform(const Eigen::Isometry3d& pose)
{
    // The linear part of an isometry is a pure rotation, so it keeps unit normals at unit length.
    // Normals are directions and take no translation.
    const Eigen::Matrix3d rotation = pose.linear();
    vertices = (rotation * vertices).colwise() + pose.translation();
    normals = rotation * normals;
}

void SubMesh::calculateHalfEdges()
{
    static const ProfilerScope scope("rm::SubMesh::calculateHalfEdges");
    ScopedTimer timer(scope, Profiler::instance());
    // Built from the current triangles and replaces any earlier connectivity as a whole.
    halfEdgeConnectivity = HalfEdgeConnectivity::build(*this);
}

// Unit normal on the side from which the corners run counter-clockwise, or zero for a triangle
// without area. The index must be in range; it is not checked.
Eigen::Vector3d SubMesh::triangleNormal(std::int32_t triangle) const
{
    const Triangle& corners = triangles[static_cast<std::size_t>(triangle)];
    const Eigen::Vector3d p0 = vertices.col(static_cast<Eigen::Index>(corners[0]));
    const Eigen::Vector3d p1 = vertices.col(static_cast<Eigen::Index>(corners[1]));
    const Eigen::Vector3d p2 = vertices.col(static_cast<Eigen::Index>(corners[2]));
    return normalizedOrZero((p1 - p0).cross(p2 - p0));
}

// Gives one flag per triangle. A first pass measures the angle across each edge and counts flat
// and sharp edges per triangle; a second turns the counts into flags. Without connectivity there
// are no neighbours to compare, and every triangle gets 1.
std::vector<std::uint8_t> SubMesh::classifyEdges() const
{
    const std::size_t triangleCount = triangles.size();
    if (!halfEdgeConnectivity)
        return std::vector<std::uint8_t>(triangleCount, 1);
    const HalfEdgeConnectivity& connectivity = *halfEdgeConnectivity;
    checkConnectivityMatches(connectivity, *this);
    const std::vector<HalfEdge>& halfEdges = connectivity.halfEdges;

    constexpr double degree = M_PI / 180.0;
    constexpr double flatAngle = 0.5 * degree;
    constexpr double sharpAngle = 60.0 * degree;
    constexpr double boundaryAngle = 90.0 * degree;

    std::vector<int> flatCounts(triangleCount, 0);
    std::vector<int> sharpCounts(triangleCount, 0);
    std::vector<double> shortestEdges(triangleCount, std::numeric_limits<double>::max());
    // Edges without a twin keep 90 degrees, so they count as sharp.
    std::vector<double> angles(halfEdges.size(), boundaryAngle);

    for (std::size_t t = 0; t < triangleCount; ++t) {
        const Eigen::Vector3d normal = triangleNormal(static_cast<std::int32_t>(t));
        auto h = static_cast<std::size_t>(connectivity.faceHalfEdges[t]);
        for (int step = 0; step < 3; ++step, h = static_cast<std::size_t>(halfEdges[h].next)) {
            const HalfEdge& edge = halfEdges[h];
            const HalfEdge& next = halfEdges[static_cast<std::size_t>(edge.next)];
            // A half-edge stores its start vertex, so its end is the start of the next one.
            const double length = (vertices.col(edge.vertex) - vertices.col(next.vertex)).norm();
            shortestEdges[t] = std::min(shortestEdges[t], length);
            if (edge.twin != -1) {
                const auto w = static_cast<std::size_t>(edge.twin);
                const double dot = normal.dot(triangleNormal(halfEdges[w].face));
                // Rounding can push the dot product of two unit normals just past 1, where acos
                // gives NaN. Coplanar neighbours give 0 degrees and the faces at a cube's edge
                // give 90. A zero normal also gives 90, so a triangle without area looks sharp
                // against its neighbours.
                const double angle = std::acos(std::clamp(dot, -1.0, 1.0));
                angles[h] = angle;
                angles[w] = angle;
            }
            // Exactly 0.5 degrees is still flat, while exactly 60 is not yet sharp; an edge of 30
            // degrees counts as neither.
            if (flatAngle >= angles[h])
                ++flatCounts[t];
            if (angles[h] > sharpAngle)
                ++sharpCounts[t];
        }
    }

    // Passes a triangle that has fewer than two flat edges, a shortest edge within edgeLengthLimit
    // and at least one shared edge that is not flat. Open edges cannot satisfy the last condition,
    // so a lone triangle fails.
    auto passes = [&](std::size_t u) {
        if (flatCounts[u] >= 2 || shortestEdges[u] > edgeLengthLimit)
            return false;
        auto h = static_cast<std::size_t>(connectivity.faceHalfEdges[u]);
        for (int step = 0; step < 3; ++step, h = static_cast<std::size_t>(halfEdges[h].next)) {
            if (halfEdges[h].twin != -1 && angles[h] > flatAngle)
                return true;
        }
        return false;
    };

    std::vector<std::uint8_t> flags(triangleCount, 0);
    for (std::size_t t = 0; t < triangleCount; ++t) {
        // On a cube with two triangles per face, each triangle has a flat diagonal and two edges
        // of 90 degrees, so it comes here. The neighbour's own test is run rather than its flag
        // read, so the order of triangles does not matter. A triangle with three open edges counts
        // three sharp ones and takes the other branch.
        if (sharpCounts[t] == 2) {
            // A sliver between two sharp edges takes the verdict of its first neighbour.
            auto h = static_cast<std::size_t>(connectivity.faceHalfEdges[t]);
            for (int step = 0; step < 3; ++step, h = static_cast<std::size_t>(halfEdges[h].next)) {
                if (halfEdges[h].twin != -1) {
                    const auto neighbour = halfEdges[static_cast<std::size_t>(halfEdges[h].twin)].face;
                    flags[t] = passes(static_cast<std::size_t>(neighbour)) ? 1 : 0;
                    break;
                }
            }
        } else {
            flags[t] = passes(t) ? 1 : 0;
        }
    }
    return flags;
}

void SubMesh::colorByClassification()
{
    // Nothing may change when there is nothing to work on.
    HalfEdgeConnectivity working = halfEdgeConnectivity.value();
    // Changes to the connectivity go into the working copy; the member keeps the old state, which
    // classifyEdges reads below, until the end.
    checkConnectivityMatches(working, *this);

    materialIndex = -1;
    // Taken before any vertex is split. Splitting adds vertices but no triangles, so the flags
    // stay valid by triangle index throughout.
    const std::vector<std::uint8_t> flags = classifyEdges();
    vertexColors.resize(vertexCount(), white);

    std::vector<HalfEdge>& halfEdges = working.halfEdges;
    std::vector<std::uint8_t> done(halfEdges.size(), 0);
    // Walks around a vertex follow twin links, which on a non-manifold edge need not lead back to
    // the start; a stamp per half-edge ends such a walk when it comes round to itself.
    std::vector<std::uint32_t> visited(halfEdges.size(), 0);
    // Raised before each walk, so old stamps never match and the array needs no clearing between
    // walks.
    std::uint32_t walk = 0;

    auto setCorner = [&](std::size_t halfEdge, std::int32_t vertex) {
        const std::size_t face = static_cast<std::size_t>(halfEdges[halfEdge].face);
        // Relies on a face's three half-edges being stored consecutively in corner order: if the
        // face starts at half-edge 6, half-edge 7 is corner 1.
        const auto corner = halfEdge - static_cast<std::size_t>(working.faceHalfEdges[face]);
        triangles[face][corner] = static_cast<std::uint64_t>(vertex);
    };

    const std::size_t triangleCount = triangles.size();
    for (std::size_t t = 0; t < triangleCount; ++t) {
        const std::uint8_t flag = flags[t];
        const Eigen::Vector4d& color = flag ? red : blue;
        auto h = static_cast<std::size_t>(working.faceHalfEdges[t]);
        for (int step = 0; step < 3; ++step, h = static_cast<std::size_t>(halfEdges[h].next)) {
            const auto hNext = static_cast<std::size_t>(halfEdges[h].next);
            auto a = halfEdges[h].vertex;
            auto b = halfEdges[hNext].vertex;
            const std::int32_t w = halfEdges[h].twin;
            const bool flagChanges =
                w != -1 && flags[static_cast<std::size_t>(halfEdges[static_cast<std::size_t>(w)].face)] != flag;
            // The side met first gets the new vertices and the other side keeps the old ones.
            if (!done[h] && flagChanges) {
                const auto n = static_cast<Eigen::Index>(vertices.cols());
                // With 8 vertices, the copies of a and b become 8 and 9. Every per-vertex array in
                // use has to grow in the same step, and conservativeResize keeps the existing
                // columns.
                vertices.conservativeResize(Eigen::NoChange, n + 2);
                vertices.col(n) = vertices.col(a);
                vertices.col(n + 1) = vertices.col(b);
                if (normals.cols() > 0) {
                    normals.conservativeResize(Eigen::NoChange, n + 2);
                    normals.col(n) = normals.col(a);
                    normals.col(n + 1) = normals.col(b);
                }
                if (textureCoordinates.cols() > 0) {
                    textureCoordinates.conservativeResize(Eigen::NoChange, n + 2);
                    textureCoordinates.col(n) = textureCoordinates.col(a);
                    textureCoordinates.col(n + 1) = textureCoordinates.col(b);
                }
                vertexColors.resize(static_cast<std::size_t>(n + 2), white);
                working.vertexHalfEdges.resize(static_cast<std::size_t>(n + 2), 0);

                const auto newA = static_cast<std::int32_t>(n);
                const auto newB = static_cast<std::int32_t>(n + 1);
                setCorner(h, newA);
                setCorner(hNext, newB);
                done[h] = 1;
                done[static_cast<std::size_t>(w)] = 1;
                // Cut before the walks, so that one going all the way round the vertex stops here
                // instead of entering this triangle again.
                halfEdges[static_cast<std::size_t>(w)].twin = -1;
                working.vertexHalfEdges[static_cast<std::size_t>(newA)] = static_cast<std::int64_t>(h);
                working.vertexHalfEdges[static_cast<std::size_t>(newB)] = static_cast<std::int64_t>(hNext);

                // Triangles of the same flag around b move to the new copy of b.
                ++walk;
                // x runs towards b, so the half-edge after it starts at b and holds the corner to
                // move; the twin of that one leads into the next triangle. Triangles of the other
                // flag are crossed unchanged, and an open edge ends the walk.
                for (std::int32_t x = halfEdges[hNext].twin; x != -1 && static_cast<std::size_t>(x) != hNext;) {
                    auto ux = static_cast<std::size_t>(x);
                    if (visited[ux] == walk)
                        break;
                    visited[ux] = walk;
                    if (flags[static_cast<std::size_t>(halfEdges[ux].face)] == flag) {
                        const auto m = static_cast<std::size_t>(halfEdges[ux].next);
                        setCorner(m, newB);
                        halfEdges[m].vertex = newB;
                        working.vertexHalfEdges[static_cast<std::size_t>(newB)] = static_cast<std::int64_t>(m);
                    }
                    x = halfEdges[static_cast<std::size_t>(halfEdges[ux].next)].twin;
                }

                // And around a, to the new copy of a.
                ++walk;
                const auto hPrev = static_cast<std::size_t>(halfEdges[hNext].next);
                // Here y itself starts at a, so its own corner moves. The half-edge before y,
                // reached by two next links, ends at a, and its twin starts the next triangle.
                for (std::int32_t y = halfEdges[hPrev].twin; y != -1 && static_cast<std::size_t>(y) != hPrev;) {
                    auto uy = static_cast<std::size_t>(y);
                    if (visited[uy] == walk)
                        break;
                    visited[uy] = walk;
                    if (flags[static_cast<std::size_t>(halfEdges[uy].face)] == flag) {
                        setCorner(uy, newA);
                        halfEdges[uy].vertex = newA;
                        working.vertexHalfEdges[static_cast<std::size_t>(newA)] = static_cast<std::int64_t>(uy);
                    }
                    const auto yNext = static_cast<std::size_t>(halfEdges[uy].next);
                    y = halfEdges[static_cast<std::size_t>(halfEdges[yNext].next)].twin;
                }

                halfEdges[h].twin = -1;
                halfEdges[h].vertex = newA;
                halfEdges[hNext].vertex = newB;
                // The colours below must go to the copies, not to the vertices left to the other
                // side.
                a = newA;
                b = newB;
            }
            vertexColors[static_cast<std::size_t>(a)] = color;
            vertexColors[static_cast<std::size_t>(b)] = color;
        }
    }

    // Corners moved to new vertices: keep each half-edge's opposite corner in step with its triangle.
    for (std::size_t t = 0; t < triangleCount; ++t) {
        // Half-edge k runs from corner k to corner k + 1, which leaves corner (k + 2) % 3
        // opposite: 2, 0 and 1 for k = 0, 1 and 2.
        const auto first = static_cast<std::size_t>(working.faceHalfEdges[t]);
        for (std::size_t k = 0; k < 3; ++k)
            halfEdges[first + k].oppositeVertex = static_cast<std::int32_t>(triangles[t][(k + 2) % 3]);
    }
    // The cuts are kept: a later classifyEdges sees the colour borders as open edges of 90
    // degrees, so its flags can differ from those used here.
    halfEdgeConnectivity = std::move(working);
}

} // namespace rm
