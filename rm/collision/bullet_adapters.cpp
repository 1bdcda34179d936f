/*
 * Turns robot-model shapes, meshes and poses into their Bullet counterparts, narrowing double
 * values to Bullet's scalar type on the way. Primitives and convex hulls come back as
 * self-contained shapes. A mesh interface instead owns flat arrays that Bullet reads through raw
 * pointers, so those arrays must keep their size and place once the constructor has registered
 * them.
 */
#include "rm/collision/bullet_adapters_p.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"

#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btCapsuleShape.h>
#include <BulletCollision/CollisionShapes/btConeShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/CollisionShapes/btStaticPlaneShape.h>

#include <stdexcept>

namespace rm {

namespace {

btScalar narrow(double v)
{
    return static_cast<btScalar>(v);
}

} // namespace

// The type tag selects the static_cast, so type() must match the object's real class. Margins stay
// at Bullet's defaults; the collision checker sets its own afterwards and builds meshes through
// BulletMeshInterface rather than through the hull made here.
std::unique_ptr<btCollisionShape> toBulletShape(const Shape& shape)
{
    switch (shape.type()) {
    case ShapeType::Box: {
        const auto& box = static_cast<const Box&>(shape);
        // Bullet takes half extents: a box of size 2 x 1 x 0.5 is passed as (1, 0.5, 0.25).
        return std::make_unique<btBoxShape>(
            btVector3(narrow(box.size.x() / 2), narrow(box.size.y() / 2), narrow(box.size.z() / 2)));
    }
    case ShapeType::Capsule: {
        const auto& capsule = static_cast<const Capsule&>(shape);
        // Bullet's capsule height is the distance between the centres of the two end spheres, so
        // the caps add one radius at each end.
        return std::make_unique<btCapsuleShapeZ>(narrow(capsule.radius), narrow(capsule.length));
    }
    case ShapeType::Cone: {
        const auto& cone = static_cast<const Cone&>(shape);
        return std::make_unique<btConeShapeZ>(narrow(cone.radius), narrow(cone.length));
    }
    case ShapeType::Cylinder: {
        const auto& cylinder = static_cast<const Cylinder&>(shape);
        // Half extents again, with the radius serving as both x and y: radius 0.1 and length 0.4
        // give (0.1, 0.1, 0.2).
        return std::make_unique<btCylinderShapeZ>(
            btVector3(narrow(cylinder.radius), narrow(cylinder.radius), narrow(cylinder.length * 0.5)));
    }
    case ShapeType::Mesh: {
        const auto& mesh = static_cast<const Mesh&>(shape);
        // The hull starts empty and copies each point it is given, so it does not depend on the
        // mesh afterwards. Points of all sub-meshes go into one hull, which fills any gaps between
        // them.
        auto hull = std::make_unique<btConvexHullShape>(nullptr, 0, static_cast<int>(sizeof(btVector3)));
        for (const auto& sub : mesh.subMeshes)
            for (Eigen::Index i = 0; i < sub->vertices.cols(); ++i)
                hull->addPoint(toBulletVector(sub->vertices.col(i)), true);
        return hull;
    }
    case ShapeType::Plane: {
        const auto& plane = static_cast<const Plane&>(shape);
        return std::make_unique<btStaticPlaneShape>(toBulletVector(plane.normal), narrow(plane.offset));
    }
    case ShapeType::Sphere: {
        const auto& sphere = static_cast<const Sphere&>(shape);
        return std::make_unique<btSphereShape>(narrow(sphere.radius));
    }
    default:
        throw std::runtime_error("Unknown shape type to convert to bullet shape");
    }
}

std::unique_ptr<BulletMeshInterface> BulletMeshInterface::create(const Mesh& mesh)
{
    return std::make_unique<BulletMeshInterface>(mesh);
}

// The arrays are sized from the mesh's totals but filled sub-mesh by sub-mesh at running offsets,
// so the totals must equal the sums over the sub-meshes.
BulletMeshInterface::BulletMeshInterface(const Mesh& mesh)
{
    const auto triangleCount = static_cast<Eigen::Index>(mesh.triangleCount());
    const auto vertexCount = static_cast<Eigen::Index>(mesh.vertexCount());
    // All three arrays get their final size before their addresses are handed to Bullet, since a
    // later resize could move the storage.
    vertices.resize(3, vertexCount);
    triangles.resize(3, triangleCount);
    triangleFlags.resize(triangleCount);

    Eigen::Index vertexOffset = 0;
    Eigen::Index triangleOffset = 0;
    for (const auto& sub : mesh.subMeshes) {
        const auto n = static_cast<Eigen::Index>(sub->triangles.size());
        const Eigen::Index m = sub->vertices.cols();
        for (Eigen::Index t = 0; t < n; ++t) {
            const auto& tri = sub->triangles[static_cast<std::size_t>(t)];
            // Each sub-mesh numbers its vertices from zero, so its indices are shifted by the
            // vertices already stored. If the first sub-mesh has 4 vertices, triangle (0, 1, 2) of
            // the second becomes (4, 5, 6).
            for (int c = 0; c < 3; ++c)
                triangles(c, triangleOffset + t) =
                    static_cast<int>(tri[static_cast<std::size_t>(c)]) + static_cast<int>(vertexOffset);
        }
        vertices.middleCols(vertexOffset, m) = sub->vertices.cast<float>();
        const std::vector<std::uint8_t> flags = sub->classifyEdges();
        // Flags are stored at the same offset as the triangles, so a triangle index over the whole
        // mesh finds its own flag.
        for (Eigen::Index t = 0; t < n && t < static_cast<Eigen::Index>(flags.size()); ++t)
            triangleFlags[triangleOffset + t] = flags[static_cast<std::size_t>(t)];
        triangleOffset += n;
        vertexOffset += m;
    }

    // The part descriptor is copied when added, so it can be local; the arrays it points to are
    // not.
    btIndexedMesh part;
    part.m_numTriangles = static_cast<int>(triangles.cols());
    part.m_triangleIndexBase = reinterpret_cast<const unsigned char*>(triangles.data());
    // Eigen stores these matrices column by column, so each triangle or vertex is three adjacent
    // values and the stride is one column.
    part.m_triangleIndexStride = static_cast<int>(3 * sizeof(int));
    part.m_numVertices = static_cast<int>(vertices.cols());
    part.m_vertexBase = reinterpret_cast<const unsigned char*>(vertices.data());
    part.m_vertexStride = static_cast<int>(3 * sizeof(float));
    part.m_indexType = PHY_INTEGER;
    part.m_vertexType = PHY_FLOAT;
    addIndexedMesh(part, PHY_INTEGER);
}

BulletMeshInterface::~BulletMeshInterface() = default;

btTransform toBulletTransform(const Eigen::Isometry3d& pose)
{
    const Eigen::Matrix3d& r = pose.linear();
    // The btMatrix3x3 constructor expects its nine values row by row, so they are passed by
    // element instead of copying Eigen's column-major storage, which would transpose the rotation.
    const btMatrix3x3 basis(narrow(r(0, 0)), narrow(r(0, 1)), narrow(r(0, 2)), narrow(r(1, 0)), narrow(r(1, 1)),
                            narrow(r(1, 2)), narrow(r(2, 0)), narrow(r(2, 1)), narrow(r(2, 2)));
    return btTransform(basis, toBulletVector(pose.translation()));
}

btVector3 toBulletVector(const Eigen::Vector3d& v)
{
    return btVector3(narrow(v.x()), narrow(v.y()), narrow(v.z()));
}

Eigen::Vector3d fromBulletVector(const btVector3& v)
{
    // Widening does not bring back digits lost on the way in: 0.1 narrowed to float returns as
    // about 0.1000000015.
    return Eigen::Vector3d(static_cast<double>(v.x()), static_cast<double>(v.y()), static_cast<double>(v.z()));
}

} // namespace rm
