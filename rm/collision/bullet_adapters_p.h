#pragma once

// Bridge from robot-model shapes and poses to Bullet (single precision). This
// header is the Bullet-facing side of the collision code and includes Bullet;
// code that only asks for collisions includes collision_checker.h instead.

#include <BulletCollision/CollisionShapes/btCollisionShape.h>
#include <BulletCollision/CollisionShapes/btTriangleIndexVertexArray.h>
#include <LinearMath/btTransform.h>
#include <LinearMath/btVector3.h>

#include <Eigen/Geometry>

#include <cstdint>
#include <memory>

namespace rm {

class Mesh;
class Shape;

// One Bullet shape for a robot-model shape, in the same local frame (cylinder,
// capsule and cone along z). A mesh becomes its convex hull. Throws
// std::runtime_error for kinds Bullet cannot take (octrees).
std::unique_ptr<btCollisionShape> toBulletShape(const Shape& shape);

// A whole mesh (all its sub-meshes) as one flat indexed part for Bullet's
// concave mesh shapes, with one classification byte per triangle for ray
// queries. Bullet keeps pointers into the arrays, so the interface is neither
// copied nor moved and must outlive every shape built on it.
class BulletMeshInterface : public btTriangleIndexVertexArray
{
public:
    static std::unique_ptr<BulletMeshInterface> create(const Mesh& mesh);

    explicit BulletMeshInterface(const Mesh& mesh);
    ~BulletMeshInterface() override;

    BulletMeshInterface(const BulletMeshInterface&) = delete;
    BulletMeshInterface& operator=(const BulletMeshInterface&) = delete;

    // Flag of a triangle by its index over the whole mesh (the index Bullet
    // reports for subpart 0). Not range-checked.
    std::uint8_t triangleFlag(int triangle) const { return triangleFlags[triangle]; }

    Eigen::Matrix<float, 3, Eigen::Dynamic> vertices;
    Eigen::Matrix<int, 3, Eigen::Dynamic> triangles;
    Eigen::Matrix<std::uint8_t, Eigen::Dynamic, 1> triangleFlags;
};

// Narrowing conversions into Bullet and widening back.
btTransform toBulletTransform(const Eigen::Isometry3d& pose);
btVector3 toBulletVector(const Eigen::Vector3d& v);
Eigen::Vector3d fromBulletVector(const btVector3& v);

} // namespace rm
