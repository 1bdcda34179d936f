#pragma once

// Shapes of parts for the Bullet worlds of the seam code, and the face normals
// of their mesh triangles. Includes Bullet; only the seam sources use it.

#include "rm/collision/bullet_adapters_p.h"

#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <memory>

namespace rm {
class Shape;
}

namespace tamsor {

struct BulletPartShape
{
    // Set for meshes only; must outlive `shape`.
    std::unique_ptr<rm::BulletMeshInterface> meshInterface;
    std::unique_ptr<btCollisionShape> shape;
};

// A mesh becomes a BVH triangle-mesh shape (quantized bounds, hierarchy built
// at once) over a mesh interface of its own; any other shape goes through
// rm::toBulletShape, which throws for kinds Bullet cannot take.
BulletPartShape makePartShape(const rm::Shape& shape);

// The unit face normal (b - a) x (c - a) of a triangle, in the mesh's frame.
btVector3 triangleNormal(const btStridingMeshInterface& mesh, int subPart, int triangle);

// The mesh interface of an object whose shape is a BVH triangle mesh; null
// for any other shape.
const rm::BulletMeshInterface* meshInterfaceOf(const btCollisionObject& object);

} // namespace tamsor
