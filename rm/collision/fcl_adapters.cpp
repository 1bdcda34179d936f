/*
 * Converts robot-model shapes into FCL geometries by switching on the shape's type tag and casting
 * to the matching class. Primitives hand over their dimensions, while a mesh goes through a helper
 * that merges its sub-meshes into one bounding-volume hierarchy. An octree without a tree and an
 * unknown type throw, whereas a mesh without triangles yields null, so callers have to check the
 * result before building an object on it.
 */
#include "rm/collision/fcl_adapters_p.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/octomap_tree.h"
#include "rm/geometry/shapes.h"

#include <fcl/geometry/bvh/BVH_model.h>
#include <fcl/geometry/octree/octree.h>
#include <fcl/geometry/shape/box.h>
#include <fcl/geometry/shape/capsule.h>
#include <fcl/geometry/shape/cone.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/geometry/shape/plane.h>
#include <fcl/geometry/shape/sphere.h>
#include <fcl/math/bv/OBBRSS.h>

#include <stdexcept>
#include <vector>

namespace rm {

namespace {

// Each sub-mesh's vertices and triangles are copied, so the model keeps no pointer into the mesh
// and can outlive it.
std::unique_ptr<fcl::CollisionGeometry<double>> meshModel(const Mesh& mesh)
{
    if (mesh.triangleCount() == 0)
        return nullptr;
    auto model = std::make_unique<fcl::BVHModel<fcl::OBBRSS<double>>>();
    // The zeros are only size hints; FCL grows its arrays as sub-models arrive.
    model->beginModel(0, 0);
    for (const auto& sub : mesh.subMeshes) {
        std::vector<fcl::Vector3<double>> points;
        points.reserve(static_cast<std::size_t>(sub->vertices.cols()));
        for (Eigen::Index i = 0; i < sub->vertices.cols(); ++i)
            points.emplace_back(sub->vertices.col(i));
        std::vector<fcl::Triangle> triangles;
        triangles.reserve(sub->triangles.size());
        // Indices stay local to the sub-mesh: FCL offsets each sub-model itself.
        for (const auto& t : sub->triangles)
            triangles.emplace_back(static_cast<std::size_t>(t[0]), static_cast<std::size_t>(t[1]),
                                   static_cast<std::size_t>(t[2]));
        model->addSubModel(points, triangles);
    }
    // This call builds the hierarchy over everything added so far; the model cannot be queried
    // before it.
    model->endModel();
    return model;
}

} // namespace

std::unique_ptr<fcl::CollisionGeometry<double>> toFclShape(const Shape& shape)
{
    switch (shape.type()) {
    case ShapeType::Box: {
        const auto& box = static_cast<const Box&>(shape);
        return std::make_unique<fcl::Box<double>>(box.size.x(), box.size.y(), box.size.z());
    }
    case ShapeType::Capsule: {
        const auto& capsule = static_cast<const Capsule&>(shape);
        return std::make_unique<fcl::Capsule<double>>(capsule.radius, capsule.length);
    }
    case ShapeType::Cone: {
        const auto& cone = static_cast<const Cone&>(shape);
        return std::make_unique<fcl::Cone<double>>(cone.radius, cone.length);
    }
    case ShapeType::Cylinder: {
        const auto& cylinder = static_cast<const Cylinder&>(shape);
        return std::make_unique<fcl::Cylinder<double>>(cylinder.radius, cylinder.length);
    }
    case ShapeType::Mesh:
        return meshModel(static_cast<const Mesh&>(shape));
    case ShapeType::Plane: {
        const auto& plane = static_cast<const Plane&>(shape);
        return std::make_unique<fcl::Plane<double>>(plane.normal, plane.offset);
    }
    case ShapeType::Sphere: {
        const auto& sphere = static_cast<const Sphere&>(shape);
        return std::make_unique<fcl::Sphere<double>>(sphere.radius);
    }
    case ShapeType::OcTree: {
        const auto& octree = static_cast<const OcTree&>(shape);
        if (!octree.octree)
            throw std::runtime_error("Octree shape without a tree cannot be converted to an fcl shape");
        // The geometry shares ownership of the tree, so the cells are not copied and stay alive
        // even if the shape is destroyed first.
        return std::make_unique<fcl::OcTree<double>>(std::shared_ptr<const octomap::OcTree>(octree.octree));
    }
    default:
        throw std::runtime_error("Unknown shape type to convert to fcl shape");
    }
}

} // namespace rm
