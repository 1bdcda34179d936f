/*
 * Builds and tears down what a Bullet world over part shapes owns, and turns part shapes into
 * Bullet ones. makePartShape yields a shape plus, for meshes, the interface that shape reads from;
 * the owner keeps both in BulletWorldParts until its destructor. After a query, meshInterfaceOf
 * leads from a struck object back to its mesh, and triangleNormal computes the face normal from
 * the vertices stored there.
 */
#include "seam/bullet_parts_p.h"
#include "seam/bullet_world_parts.h"

#include "rm/geometry/mesh.h"
#include "rm/geometry/shape.h"

#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>

namespace tamsor {

// Members initialise in declaration order, so each raw pointer passed on here already refers to a
// finished object.
BulletWorldParts::BulletWorldParts()
    : configuration(std::make_unique<btDefaultCollisionConfiguration>()),
      dispatcher(std::make_unique<btCollisionDispatcher>(configuration.get())),
      broadphase(std::make_unique<btDbvtBroadphase>()),
      world(std::make_unique<btCollisionWorld>(dispatcher.get(), broadphase.get(), configuration.get()))
{}

BulletWorldParts::~BulletWorldParts()
{
    // Disabled objects are already out of the world.
    for (const auto& object : objects)
        if (object->getBroadphaseHandle() != nullptr)
            world->removeCollisionObject(object.get());
    // Objects point at shapes and shapes at mesh interfaces, so users go before what they use. The
    // world goes before the broad phase and dispatcher it was given.
    objects.clear();
    shapes.clear();
    meshInterfaces.clear();
    world.reset();
    broadphase.reset();
    dispatcher.reset();
    configuration.reset();
}

BulletPartShape makePartShape(const rm::Shape& shape)
{
    BulletPartShape result;
    if (shape.type() == rm::ShapeType::Mesh) {
        result.meshInterface = rm::BulletMeshInterface::create(static_cast<const rm::Mesh&>(shape));
        result.shape = std::make_unique<btBvhTriangleMeshShape>(result.meshInterface.get(), true, true);
    } else {
        result.shape = rm::toBulletShape(shape);
    }
    return result;
}

btVector3 triangleNormal(const btStridingMeshInterface& mesh, int subPart, int triangle)
{
    const unsigned char* vertexBase = nullptr;
    int vertexCount = 0;
    PHY_ScalarType vertexType{};
    int vertexStride = 0;
    const unsigned char* indexBase = nullptr;
    int indexStride = 0;
    int faceCount = 0;
    PHY_ScalarType indexType{};
    mesh.getLockedReadOnlyVertexIndexBase(&vertexBase, vertexCount, vertexType, vertexStride, &indexBase, indexStride,
                                          faceCount, indexType, subPart);
    // Strides are in bytes, hence the arithmetic on byte pointers before the cast. Indices are
    // read as int and coordinates as float, so the mesh interface must store exactly those types.
    const auto* indices = reinterpret_cast<const int*>(indexBase + triangle * indexStride);
    const auto vertex = [&](int index) {
        const auto* v = reinterpret_cast<const float*>(vertexBase + index * vertexStride);
        return btVector3(v[0], v[1], v[2]);
    };
    const btVector3 a = vertex(indices[0]);
    const btVector3 b = vertex(indices[1]);
    const btVector3 c = vertex(indices[2]);
    mesh.unLockReadOnlyVertexBase(subPart);
    // Vertex order sets the sign: a = (0,0,0), b = (1,0,0), c = (0,1,0) gives (0,0,1), and
    // swapping b and c gives (0,0,-1).
    const btVector3 normal = (b - a).cross(c - a);
    return normal / normal.length();
}

const rm::BulletMeshInterface* meshInterfaceOf(const btCollisionObject& object)
{
    const btCollisionShape* shape = object.getCollisionShape();
    if (shape == nullptr || shape->getShapeType() != TRIANGLE_MESH_SHAPE_PROXYTYPE)
        return nullptr;
    // Every triangle mesh of these worlds is built by makePartShape.
    return static_cast<const rm::BulletMeshInterface*>(
        static_cast<const btBvhTriangleMeshShape*>(shape)->getMeshInterface());
}

} // namespace tamsor
