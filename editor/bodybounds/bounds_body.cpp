/*
 * Turns computed bounds into body records and wraps all bodies below an element in one convex
 * hull. convexHullBody collects the bodies, gathers their meshes into one vertex set, takes its
 * hull and hands that to boundsToBody, which picks the shape from the alternative the variant
 * holds. A hull passes through hullMesh on the way, which adds normals and a file name.
 */
#include "bodybounds/bounds_body.h"

#include "bounds/convex_hull.h"

#include "import/shape_helpers.h"

#include "cell/body.h"
#include "cell/mesh_resources.h"
#include "cell/tree_queries.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/model/body.h"

namespace editor::bounds {

namespace {

// Merges several lambdas into one callable, so that overload resolution picks the one for the type
// the variant holds.
template <typename... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
// Deduces the bases from the lambdas in the braces, since their types have no names to write.
template <typename... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

std::unique_ptr<rm::Mesh> hullMesh(const Mesh3d& hull)
{
    rm::SubMesh subMesh;
    subMesh.vertices = hull.vertices;
    subMesh.triangles.reserve(hull.triangles.size());
    // The indices carry over unchanged because the vertices were copied in the same order.
    for (const Mesh3d::Triangle& t : hull.triangles)
        subMesh.triangles.push_back(
            {static_cast<std::uint64_t>(t[0]), static_cast<std::uint64_t>(t[1]), static_cast<std::uint64_t>(t[2])});
    subMesh.normals = vertexNormals(hull.vertices, hull.triangles);
    auto mesh = std::make_unique<rm::Mesh>();
    mesh->addSubMesh(std::move(subMesh));
    mesh->setFilename(urdf::withRandomSuffix("meshes/hull.dae"));
    return mesh;
}

} // namespace

rm::Body boundsToBody(const Bounds3d& bounds)
{
    return std::visit(Overloaded{
                          [](const OrientedBox3d& box) {
                              rm::Body body(std::make_unique<rm::Box>(box.extents), Eigen::Isometry3d::Identity());
                              body.origin = box.transform;
                              return body;
                          },
                          [](const OrientedCylinder3d& cylinder) {
                              rm::Body body(std::make_unique<rm::Cylinder>(cylinder.length, cylinder.radius),
                                            Eigen::Isometry3d::Identity());
                              body.origin = cylinder.transform;
                              return body;
                          },
                          [](const Mesh3d& mesh) {
                              // Hull vertices are in the link frame already.
                              return rm::Body(hullMesh(mesh), Eigen::Isometry3d::Identity());
                          },
                      },
                      bounds);
}

std::unique_ptr<urdf::Body> convexHullBody(const urdf::Element& element)
{
    const std::vector<urdf::Body*> bodies = urdf::descendantsOfType<urdf::Body>(&element);
    if (bodies.empty())
        return nullptr;
    const SquashedBodies gathered = gatherBodyMeshes(bodies);
    // Bodies without shape leave nothing to wrap.
    if (gathered.vertices.cols() == 0)
        return nullptr;
    // Stored as the variant's mesh alternative, so boundsToBody takes the hull branch.
    const Bounds3d hull = convexHull(gathered.vertices);
    return std::make_unique<urdf::Body>(urdf::Body::Collision, std::make_unique<rm::Body>(boundsToBody(hull)));
}

} // namespace editor::bounds
