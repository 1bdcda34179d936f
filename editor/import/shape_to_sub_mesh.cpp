/*
 * Turns a shape into a triangle mesh in the shape's own frame. shapeToSubMesh picks a tessellator
 * by type code. Round shapes run along z, centred on the origin, and are assembled from fans,
 * tubes and hemispheres. Lists of rim indices let a cap reuse the vertices of the side it closes,
 * while appendSubMesh shifts the indices of separate pieces so that they can share one vertex
 * table. The generated pieces hold only vertices and triangles; a mesh shape also brings colours
 * and, where all its parts have them, normals.
 */
#include "import/shape_to_sub_mesh.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/mesh_processing.h"
#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"

#include <cmath>
#include <cstdint>
#include <numbers>
#include <utility>
#include <vector>

namespace editor {

namespace {

// Corners lie on the true circle, so the flat faces between them run slightly inside the round
// surface. More segments bring them closer at the cost of more triangles.
constexpr int roundSegments = 16;
// Steps from the equator to the pole, 90 / 8 = 11.25 degrees each.
constexpr int hemisphereRings = 8;
// Side length of the finite square that stands in for an endless plane.
constexpr double planeExtent = 1000.0;
// Used where sphere and capsule pieces meet and bring their own copies of the same rim points.
constexpr double mergeTolerance = 0.01;

using Ring = std::vector<std::uint64_t>;

rm::SubMesh fromPoints(const std::vector<Eigen::Vector3d>& points, std::vector<rm::Triangle> triangles)
{
    rm::SubMesh result;
    result.vertices.resize(3, static_cast<Eigen::Index>(points.size()));
    for (std::size_t i = 0; i < points.size(); ++i)
        result.vertices.col(static_cast<Eigen::Index>(i)) = points[i];
    result.triangles = std::move(triangles);
    return result;
}

// Callers pass k from 0 to n - 1 and close the ring by taking the next index modulo n, so the
// point at the full turn is not stored twice. With n = 16, k = 4 gives a quarter turn.
double ringAngle(int k, int n)
{
    return 2.0 * std::numbers::pi * k / n;
}

// b's vertices, normals and re-based triangles after into's; everything else stays into's.
void appendSubMesh(rm::SubMesh& into, const rm::SubMesh& b)
{
    // The old vertex count has to be read before the resize, as it is also the amount added to b's
    // indices. Behind a hemisphere of 129 vertices, b's triangle 0, 1, 16 becomes 129, 130, 145.
    const Eigen::Index shift = into.vertices.cols();
    into.vertices.conservativeResize(3, shift + b.vertices.cols());
    into.vertices.rightCols(b.vertices.cols()) = b.vertices;
    // Normals are counted separately from vertices, since a piece may have none; the two counts
    // can therefore differ after an append.
    const Eigen::Index normals = into.normals.cols();
    into.normals.conservativeResize(3, normals + b.normals.cols());
    into.normals.rightCols(b.normals.cols()) = b.normals;
    const auto offset = static_cast<std::uint64_t>(shift);
    into.triangles.reserve(into.triangles.size() + b.triangles.size());
    for (const rm::Triangle& t : b.triangles)
        into.triangles.push_back({t[0] + offset, t[1] + offset, t[2] + offset});
}

rm::SubMesh concatenateSubMeshes(const rm::SubMesh& a, const rm::SubMesh& b)
{
    rm::SubMesh result = a;
    appendSubMesh(result, b);
    return result;
}

// Closes a ring with one triangle per edge, all meeting in a new vertex at the mean of the ring's
// points. The ring must not be empty, because its size is the divisor. The new vertex goes at the
// end, so existing indices, including those of other rings, remain valid.
rm::SubMesh addCapFan(const rm::SubMesh& subMesh, const Ring& ring)
{
    rm::SubMesh result = subMesh;
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    for (const std::uint64_t index : ring)
        centre += subMesh.vertices.col(static_cast<Eigen::Index>(index));
    centre /= static_cast<double>(ring.size());
    const Eigen::Index c = result.vertices.cols();
    result.vertices.conservativeResize(3, c + 1);
    result.vertices.col(c) = centre;
    for (std::size_t k = 0; k < ring.size(); ++k)
        result.triangles.push_back({ring[k], static_cast<std::uint64_t>(c), ring[(k + 1) % ring.size()]});
    return result;
}

// The rim takes indices 0 to n - 1 at half the length below the origin, and the apex takes index n
// at half the length above it. The rim is returned too, so that the caller can close the base.
std::pair<rm::SubMesh, Ring> tessellateConeSide(double radius, double length, int n)
{
    std::vector<Eigen::Vector3d> points;
    Ring base;
    for (int k = 0; k < n; ++k) {
        const double a = ringAngle(k, n);
        points.emplace_back(radius * std::cos(a), radius * std::sin(a), -0.5 * length);
        base.push_back(static_cast<std::uint64_t>(k));
    }
    points.emplace_back(0.0, 0.0, 0.5 * length);
    std::vector<rm::Triangle> triangles;
    const auto apex = static_cast<std::uint64_t>(n);
    for (int k = 0; k < n; ++k)
        triangles.push_back({static_cast<std::uint64_t>(k), apex, static_cast<std::uint64_t>((k + 1) % n)});
    return {fromPoints(points, std::move(triangles)), base};
}

struct Tube
{
    rm::SubMesh mesh;
    Ring bottom;
    Ring top;
};

// Open at both ends. The bottom ring has indices 0 to n - 1 and the top ring n to 2n - 1, so
// adding n to a bottom index gives the vertex straight above it.
Tube tessellateTube(double radius, double length, int n)
{
    std::vector<Eigen::Vector3d> points;
    Tube tube;
    for (int side = 0; side < 2; ++side) {
        const double z = side == 0 ? -0.5 * length : 0.5 * length;
        for (int k = 0; k < n; ++k) {
            const double a = ringAngle(k, n);
            points.emplace_back(radius * std::cos(a), radius * std::sin(a), z);
            (side == 0 ? tube.bottom : tube.top).push_back(static_cast<std::uint64_t>(side * n + k));
        }
    }
    std::vector<rm::Triangle> triangles;
    const auto un = static_cast<std::uint64_t>(n);
    for (int k = 0; k < n; ++k) {
        const auto i = static_cast<std::uint64_t>(k);
        // The modulo closes the wall: with n = 16 the last strip, k = 15, joins 15 and 31 to 0 and
        // 16.
        const auto next = static_cast<std::uint64_t>((k + 1) % n);
        triangles.push_back({i, i + un, next + un});
        triangles.push_back({next + un, next, i});
    }
    tube.mesh = fromPoints(points, std::move(triangles));
    return tube;
}

// Rows of points rise from the equator at z = 0, and a single vertex forms the pole. With 16
// segments and 8 rings that makes 8 * 16 + 1 = 129 vertices and 7 * 32 + 16 = 240 triangles.
rm::SubMesh tessellateHemisphere(double radius, int segments, int rings)
{
    std::vector<Eigen::Vector3d> points;
    for (int i = 0; i < rings; ++i) {
        // The angle stops one step short of 90 degrees, at 78.75 for 8 rings. A row at the pole
        // itself would be 16 copies of one point.
        const double e = i * (0.5 * std::numbers::pi) / rings;
        for (int j = 0; j < segments; ++j) {
            const double a = ringAngle(j, segments);
            points.emplace_back(radius * std::cos(e) * std::cos(a), radius * std::cos(e) * std::sin(a),
                                radius * std::sin(e));
        }
    }
    points.emplace_back(0.0, 0.0, radius);
    std::vector<rm::Triangle> triangles;
    const auto S = static_cast<std::uint64_t>(segments);
    // Each pass joins row i to row i + 1, so it ends one row early; the topmost row is joined to
    // the pole below. For 16 segments and 8 rings that row starts at 112 and the pole is 128.
    for (int i = 0; i + 1 < rings; ++i) {
        const auto row = static_cast<std::uint64_t>(i) * S;
        for (std::uint64_t j = 0; j < S; ++j) {
            const std::uint64_t next = (j + 1) % S;
            triangles.push_back({row + j, row + next, row + S + next});
            triangles.push_back({row + S + next, row + S + j, row + j});
        }
    }
    const auto last = static_cast<std::uint64_t>(rings - 1) * S;
    const auto pole = static_cast<std::uint64_t>(rings) * S;
    for (std::uint64_t j = 0; j < S; ++j)
        triangles.push_back({last + j, last + (j + 1) % S, pole});
    return fromPoints(points, std::move(triangles));
}

// 180 degrees about x: the upper half becomes the lower one, still facing outward.
void turnAboutX(rm::SubMesh& subMesh)
{
    // Two sign changes make a rotation, whereas negating z alone would mirror the surface and
    // reverse its winding. Only vertices are turned, which is enough for hemispheres, as they
    // carry no normals.
    subMesh.vertices.row(1) *= -1.0;
    subMesh.vertices.row(2) *= -1.0;
}

rm::SubMesh tessellateBox(const Eigen::Vector3d& size)
{
    const Eigen::Vector3d h = 0.5 * size;
    // Corners 0 to 3 go round the bottom, and corner i + 4 lies straight above corner i. The six
    // sides share these eight vertices and take two triangles each.
    const std::vector<Eigen::Vector3d> points{
        {-h.x(), -h.y(), -h.z()}, {-h.x(), h.y(), -h.z()}, {h.x(), h.y(), -h.z()}, {h.x(), -h.y(), -h.z()},
        {-h.x(), -h.y(), h.z()},  {-h.x(), h.y(), h.z()},  {h.x(), h.y(), h.z()},  {h.x(), -h.y(), h.z()},
    };
    return fromPoints(points, {{0, 1, 2},
                               {2, 3, 0},
                               {6, 5, 4},
                               {4, 7, 6},
                               {0, 4, 7},
                               {7, 3, 0},
                               {1, 5, 4},
                               {4, 0, 1},
                               {2, 6, 5},
                               {5, 1, 2},
                               {3, 7, 6},
                               {6, 2, 3}});
}

rm::SubMesh tessellateCone(double radius, double length)
{
    auto [side, base] = tessellateConeSide(radius, length, roundSegments);
    return addCapFan(side, base);
}

rm::SubMesh tessellateCylinder(double radius, double length)
{
    const Tube tube = tessellateTube(radius, length, roundSegments);
    // The second fan can still use the bottom ring because the first only appended. The tube's 32
    // vertices are followed by the top centre at 32 and the bottom centre at 33.
    return addCapFan(addCapFan(tube.mesh, tube.top), tube.bottom);
}

rm::SubMesh tessellateSphere(double radius)
{
    const rm::SubMesh upper = tessellateHemisphere(radius, roundSegments, hemisphereRings);
    rm::SubMesh lower = upper;
    turnAboutX(lower);
    // Both halves bring the 16 equator points, so 258 vertices go into the merge, which is there
    // to join the halves along that seam.
    return rm::mergeCloseVertices(concatenateSubMeshes(upper, lower), mergeTolerance);
}

rm::SubMesh tessellateCapsule(double radius, double length)
{
    rm::SubMesh upper = tessellateHemisphere(radius, roundSegments, hemisphereRings);
    // Copied before the upper half is raised, so that the lower one is turned about its own
    // equator and then shifted down just once. For length 1 and radius 0.2 the halves end up at
    // 0.5 to 0.7 and -0.7 to -0.5, with the wall between them.
    rm::SubMesh lower = upper;
    upper.vertices.row(2).array() += 0.5 * length;
    turnAboutX(lower);
    lower.vertices.row(2).array() -= 0.5 * length;
    // The wall needs no caps, since its two rings coincide with the equators of the shifted
    // hemispheres. The length is that of the wall alone, so the whole capsule measures length + 2
    // * radius.
    const Tube wall = tessellateTube(radius, length, roundSegments);
    return rm::mergeCloseVertices(concatenateSubMeshes(concatenateSubMeshes(lower, wall.mesh), upper), mergeTolerance);
}

rm::SubMesh tessellatePlane(const Eigen::Vector3d& normal, double offset)
{
    const double half = 0.5 * planeExtent;
    std::vector<Eigen::Vector3d> points{{-half, -half, 0.0}, {-half, half, 0.0}, {half, half, 0.0}, {half, -half, 0.0}};
    // A zero normal names no plane: the square stays across z, through the origin.
    const bool hasNormal = !normal.isZero(0.0);
    // The offset is measured along the unit normal, so the normal's own length does not matter:
    // normal (0, 0, 2) with offset 3 puts the square at z = 3.
    const Eigen::Vector3d u = hasNormal ? normal.normalized() : Eigen::Vector3d::UnitZ();
    const Eigen::Quaterniond rotation = Eigen::Quaterniond::FromTwoVectors(Eigen::Vector3d::UnitZ(), u);
    // Centred on the plane, so that it lies in it for every normal.
    const Eigen::Vector3d centre = hasNormal ? Eigen::Vector3d(offset * u) : Eigen::Vector3d::Zero();
    for (Eigen::Vector3d& point : points)
        point = rotation * point + centre;
    return fromPoints(points, {{0, 1, 2}, {2, 3, 0}});
}

rm::SubMesh tessellateMesh(const rm::Mesh& mesh)
{
    rm::SubMesh result;
    bool everyHasNormals = true;
    for (const auto& part : mesh.subMeshes) {
        // Colours are settled per vertex, because the joined parts may have different materials.
        // White is the default, a diffuse material colour replaces it, and the part's own vertex
        // colours override both.
        rm::SubMesh::Colors colours(part->vertexCount(), Eigen::Vector4d::Ones());
        if (const rm::Material* material = mesh.material(*part)) {
            if (const auto& diffuse = material->channels[rm::Material::Diffuse].color)
                colours.assign(part->vertexCount(), diffuse->cast<double>());
        }
        if (part->hasVertexColors())
            colours = part->vertexColors;
        everyHasNormals = everyHasNormals && part->hasNormals();
        appendSubMesh(result, *part);
        // Added for every part, coloured or not, so that the colours keep the same order as the
        // vertices.
        result.vertexColors.insert(result.vertexColors.end(), colours.begin(), colours.end());
    }
    // Normals for some vertices only would not match the vertices up.
    if (!everyHasNormals)
        result.normals.resize(3, 0);
    // appendSubMesh does not carry texture coordinates over, so the result has none.
    result.textureCoordinates.resize(2, 0);
    result.materialIndex = -1;
    return result;
}

} // namespace

// The casts rely on type() naming the actual class of the shape, so a new type code needs its own
// case.
rm::SubMesh shapeToSubMesh(const rm::Shape& shape)
{
    switch (shape.type()) {
    case rm::ShapeType::Box:
        return tessellateBox(static_cast<const rm::Box&>(shape).size);
    case rm::ShapeType::Capsule: {
        const auto& capsule = static_cast<const rm::Capsule&>(shape);
        return tessellateCapsule(capsule.radius, capsule.length);
    }
    case rm::ShapeType::Cone: {
        const auto& cone = static_cast<const rm::Cone&>(shape);
        return tessellateCone(cone.radius, cone.length);
    }
    case rm::ShapeType::Cylinder: {
        const auto& cylinder = static_cast<const rm::Cylinder&>(shape);
        return tessellateCylinder(cylinder.radius, cylinder.length);
    }
    case rm::ShapeType::Mesh:
        return tessellateMesh(static_cast<const rm::Mesh&>(shape));
    case rm::ShapeType::Plane: {
        const auto& plane = static_cast<const rm::Plane&>(shape);
        return tessellatePlane(plane.normal, plane.offset);
    }
    case rm::ShapeType::Sphere:
        return tessellateSphere(static_cast<const rm::Sphere&>(shape).radius);
    default:
        // A type without a tessellator gives an empty mesh, which adds no vertices or triangles
        // when bodies are gathered.
        return {};
    }
}

} // namespace editor
