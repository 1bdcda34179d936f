#pragma once

// What a Bullet collision world over the shapes of parts owns: the world with
// its configuration, dispatcher and broad phase, and the shapes, mesh
// interfaces and objects added to it. Shared by the ray caster and the contact
// world; Bullet's types stay declared only.

#include <memory>
#include <vector>

class btBroadphaseInterface;
class btCollisionDispatcher;
class btCollisionObject;
class btCollisionShape;
class btCollisionWorld;
class btDefaultCollisionConfiguration;

namespace rm {
class BulletMeshInterface;
} // namespace rm

namespace tamsor {

struct BulletWorldParts
{
    BulletWorldParts();
    // Takes the objects still in the world out of it, then frees everything in
    // the reverse order of its making.
    ~BulletWorldParts();
    BulletWorldParts(const BulletWorldParts&) = delete;
    BulletWorldParts& operator=(const BulletWorldParts&) = delete;

    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btCollisionWorld> world;
    std::vector<std::unique_ptr<rm::BulletMeshInterface>> meshInterfaces;
    std::vector<std::unique_ptr<btCollisionShape>> shapes;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
};

} // namespace tamsor
