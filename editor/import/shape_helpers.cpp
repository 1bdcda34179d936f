/*
 * Builds default shapes from three extents and gathers the points or tessellated shapes of several
 * bodies in one link's frame. Both gather functions first choose that link, then place each body
 * with bodyTransformRelativeTo and add its points through append. Only gatherBodyMeshes fills the
 * triangle indices.
 */
#include "import/shape_helpers.h"

#include "import/shape_to_sub_mesh.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"

#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"

#include <algorithm>

namespace editor {

// For the round shapes x is a diameter and y is ignored. Extents of 0.2, 0.5 and 1 give a cylinder
// of length 1 and radius 0.1, but a sphere of radius 0.5.
std::unique_ptr<rm::Shape> defaultShape(int shapeType, double x, double y, double z)
{
    switch (shapeType) {
    case rm::ShapeType::Capsule:
        return std::make_unique<rm::Capsule>(z, 0.5 * x);
    case rm::ShapeType::Cone:
        return std::make_unique<rm::Cone>(z, 0.5 * x);
    case rm::ShapeType::Cylinder:
        return std::make_unique<rm::Cylinder>(z, 0.5 * x);
    case rm::ShapeType::Plane:
        return std::make_unique<rm::Plane>(Eigen::Vector3d::UnitZ(), z);
    case rm::ShapeType::Sphere:
        return std::make_unique<rm::Sphere>(0.5 * std::max({x, y, z}));
    default:
        return std::make_unique<rm::Box>(Eigen::Vector3d(x, y, z));
    }
}

Eigen::Isometry3d bodyTransformRelativeTo(const urdf::Body& body, const urdf::Link* ancestor)
{
    Eigen::Isometry3d pose = body.origin();
    const auto* link = dynamic_cast<const urdf::Link*>(body.parent());
    while (link && link != ancestor) {
        const urdf::Joint* joint = link->parentJoint();
        if (!joint)
            break;
        // Each step goes one link up, so the joint's origin has to multiply from the left. For a
        // body two joints below the ancestor the result is upper origin * lower origin * body
        // origin.
        pose = joint->origin() * pose;
        link = joint->parentLink();
    }
    return pose;
}

namespace {

void append(SquashedBodies& into, const Eigen::Isometry3d& pose, const Eigen::Matrix3Xd& points)
{
    const Eigen::Index start = into.vertices.cols();
    // The resize keeps the columns already gathered, so indices handed out for earlier bodies stay
    // valid.
    into.vertices.conservativeResize(3, start + points.cols());
    into.vertices.rightCols(points.cols()) = (pose.linear() * points).colwise() + pose.translation();
}

} // namespace

SquashedBodies gatherBodyPoints(const std::map<urdf::Body*, std::vector<Eigen::Vector3d>>& points)
{
    std::vector<urdf::Body*> bodies;
    for (const auto& [body, list] : points)
        bodies.push_back(body);
    SquashedBodies result;
    result.link = urdf::commonRoot<urdf::Link*>(bodies);
    // The map is ordered by pointer, so the first body here is not necessarily the first in the
    // tree.
    if (!result.link && !bodies.empty())
        result.link = dynamic_cast<urdf::Link*>(bodies.front()->parent());
    for (const auto& [body, list] : points) {
        Eigen::Matrix3Xd matrix(3, static_cast<Eigen::Index>(list.size()));
        for (std::size_t i = 0; i < list.size(); ++i)
            matrix.col(static_cast<Eigen::Index>(i)) = list[i];
        append(result, bodyTransformRelativeTo(*body, result.link), matrix);
    }
    return result;
}

SquashedBodies gatherBodyMeshes(const std::vector<urdf::Body*>& bodies)
{
    SquashedBodies result;
    if (bodies.empty())
        return result;
    result.link = urdf::commonRoot<urdf::Link*>(bodies);
    if (!result.link)
        result.link = dynamic_cast<urdf::Link*>(bodies.front()->parent());
    for (urdf::Body* body : bodies) {
        const rm::Shape* shape = body->shape();
        if (!shape)
            continue;
        const rm::SubMesh mesh = shapeToSubMesh(*shape);
        // Read before append adds this body's columns. After a first body with 8 vertices the
        // offset is 8, and index 2 of the second mesh becomes 10.
        const auto offset = static_cast<std::int32_t>(result.vertices.cols());
        append(result, bodyTransformRelativeTo(*body, result.link), mesh.vertices);
        result.indices.reserve(result.indices.size() + 3 * mesh.triangles.size());
        for (const rm::Triangle& t : mesh.triangles)
            for (const std::uint64_t index : t)
                result.indices.push_back(offset + static_cast<std::int32_t>(index));
    }
    return result;
}

} // namespace editor
