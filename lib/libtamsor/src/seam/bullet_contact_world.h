#pragma once

// Contact queries against the geometry of parts: a Bullet collision world
// (single precision) whose objects are addressed by index and can be switched
// off and on, moved, and, for spheres, resized. Callers work in double
// precision; points and normals are converted at the boundary.

#include "seam/bullet_world_parts.h"

#include <Eigen/Geometry>

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class btCollisionObject;
class btCollisionShape;

namespace rm {
class BulletMeshInterface;
class Mesh;
class Shape;
} // namespace rm

namespace tamsor {

class Part;

// What one object touches or overlaps, one entry per contact in the order the
// contact test reported them.
struct PartContacts
{
    // 0 touching, negative the penetration depth.
    std::vector<double> distances;
    // On the surface of the touched object, world coordinates.
    std::vector<Eigen::Vector3d> points;
    // A touched mesh: the unit face normal of its triangle by vertex order. A
    // touched primitive or plane: the contact's normal, pointing out of it.
    std::vector<Eigen::Vector3d> normals;
    // Two per contact: the querying object's tag (null for a temporary shape),
    // then the touched object's.
    std::vector<const Part*> parts;
};

// Every operation takes the world's one mutex, so any mix of additions,
// queries and changes from several threads is safe. Objects are never removed:
// an index stays valid as long as the world. An index out of range throws
// std::out_of_range and leaves the world as it was.
class BulletContactWorld
{
public:
    BulletContactWorld();
    ~BulletContactWorld();

    BulletContactWorld(const BulletContactWorld&) = delete;
    BulletContactWorld& operator=(const BulletContactWorld&) = delete;

    // Each returns the new object's index; indices count up from 0.
    int addMesh(const rm::Mesh& mesh, const Eigen::Isometry3d& pose, const Part* part);
    // A mesh goes to addMesh. Throws std::runtime_error for a shape kind
    // Bullet cannot take; nothing is added then.
    int addShape(const rm::Shape& shape, const Eigen::Isometry3d& pose, const Part* part);
    int addSphere(const Eigen::Vector3d& centre, double radius, const Part* part);

    // What a temporary object of the caller's shape at the pose touches.
    PartContacts contacts(const btCollisionShape& shape, const Eigen::Isometry3d& pose) const;
    // What the object touches among the enabled objects, whether or not it is
    // enabled itself.
    PartContacts contacts(int index) const;

    // Takes the object out of the world; disabling twice needs one enable.
    void disable(int index);
    // Puts a disabled object back; does nothing for an enabled one.
    void enable(int index);
    bool isEnabled(int index) const;
    // Resizes and moves a sphere object and puts it (back) into the world.
    // Throws std::invalid_argument when the object is not a sphere.
    void setSphere(int index, double radius, const Eigen::Vector3d& centre);
    // The broad phase takes the new bounds the next time the object is put
    // back into the world.
    void setTransform(int index, const Eigen::Isometry3d& pose);

    std::size_t objectCount() const;

private:
    int addObject(std::unique_ptr<btCollisionShape> shape, std::unique_ptr<rm::BulletMeshInterface> mesh,
                  const Eigen::Isometry3d& pose, const Part* part);
    btCollisionObject& checkedObject(int index) const;

    BulletWorldParts bullet_;
    mutable std::mutex mutex_;
};

} // namespace tamsor
