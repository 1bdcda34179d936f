/*
 * Keeps parts as objects in a Bullet collision world and reports what a given shape or a stored
 * object touches. An object is known by its index in the list; disabling takes it out of the
 * broadphase but not out of the list, so indices stay valid. A query runs Bullet's contact test
 * with a callback that gathers distances, points, normals and parts, which are then moved into the
 * result. Operations on the world take one mutex, which also covers the const queries.
 */
#include "seam/bullet_contact_world.h"

#include "seam/bullet_parts_p.h"

#include "rm/geometry/mesh.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/CollisionShapes/btBvhTriangleMeshShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>

#include <stdexcept>
#include <string>

namespace tamsor {

// Records every touching or penetrating contact of one querying object.
// Bullet hands the pair over in the order of its contact manifold, which puts
// a convex object first; the callback turns each contact round to the
// querying object's side.
struct ContactResultCallback : btCollisionWorld::ContactResultCallback
{
    explicit ContactResultCallback(const btCollisionObject* query) : query(query) {}

    btScalar addSingleResult(btManifoldPoint& contact, const btCollisionObjectWrapper* first, int firstPart,
                             int firstIndex, const btCollisionObjectWrapper* second, int secondPart,
                             int secondIndex) override
    {
        // With a mesh as the query and a sphere in the world, Bullet may pass the sphere first;
        // first is then not the query, and the sphere becomes the touched object.
        const bool swapped = first->getCollisionObject() != query;
        const btCollisionObjectWrapper* querying = swapped ? second : first;
        const btCollisionObjectWrapper* touched = swapped ? first : second;
        const int touchedPart = swapped ? firstPart : secondPart;
        const int touchedIndex = swapped ? firstIndex : secondIndex;
        // The point lies on the touched object's surface: position A belongs to the manifold's
        // first object, position B to its second. The normal is turned to match, so it points from
        // the touched object towards the querying one.
        const btVector3& point = swapped ? contact.getPositionWorldOnA() : contact.getPositionWorldOnB();
        // The contact normal points from the manifold's second object to its first.
        const btVector3 outward = swapped ? -contact.m_normalWorldOnB : contact.m_normalWorldOnB;

        const btCollisionObject& object = *touched->getCollisionObject();
        btVector3 normal = outward;
        // At an edge or corner the contact normal can differ from that of the face, so a mesh hit
        // uses the normal of the triangle itself. The rotation alone brings it into world axes, as
        // a direction has no position. A negative index names no triangle and keeps the contact
        // normal; a negative part is read as part 0.
        if (const rm::BulletMeshInterface* mesh = meshInterfaceOf(object); mesh != nullptr && touchedIndex >= 0)
            normal = object.getWorldTransform().getBasis()
                     * triangleNormal(*mesh, touchedPart < 0 ? 0 : touchedPart, touchedIndex);

        distances.push_back(static_cast<double>(contact.getDistance()));
        points.push_back(rm::fromBulletVector(point));
        normals.push_back(rm::fromBulletVector(normal));
        // Null when the query is a temporary probe, which carries no part.
        parts.push_back(static_cast<const Part*>(querying->getCollisionObject()->getUserPointer()));
        parts.push_back(static_cast<const Part*>(object.getUserPointer()));
        return contact.getDistance();
    }

    const btCollisionObject* query;
    std::vector<double> distances;
    std::vector<Eigen::Vector3d> points;
    std::vector<Eigen::Vector3d> normals;
    // Two entries per contact where the other vectors have one: contact i has its querying part at
    // 2i and its touched part at 2i + 1, so the third contact uses entries 4 and 5.
    std::vector<const Part*> parts;
};

namespace {

// Moves the vectors out, so the callback must not be read afterwards.
PartContacts takeContacts(ContactResultCallback& callback)
{
    PartContacts result;
    result.distances = std::move(callback.distances);
    result.points = std::move(callback.points);
    result.normals = std::move(callback.normals);
    result.parts = std::move(callback.parts);
    return result;
}

} // namespace

BulletContactWorld::BulletContactWorld()
{
    // Bullet leaves this algorithm out of its default dispatch table, so it is registered before
    // any object can be tested.
    btGImpactCollisionAlgorithm::registerAlgorithm(bullet_.dispatcher.get());
}

BulletContactWorld::~BulletContactWorld() = default;

int BulletContactWorld::addObject(std::unique_ptr<btCollisionShape> shape,
                                  std::unique_ptr<rm::BulletMeshInterface> mesh, const Eigen::Isometry3d& pose,
                                  const Part* part)
{
    auto object = std::make_unique<btCollisionObject>();
    object->setCollisionShape(shape.get());
    object->setWorldTransform(rm::toBulletTransform(pose));
    // The cast only satisfies Bullet's untyped pointer; the part is handed back as const and is
    // not read here.
    object->setUserPointer(const_cast<Part*>(part));

    // Bullet keeps raw pointers to the shape and the object, so both owners move into bullet_,
    // which keeps them alive. Moving a unique_ptr leaves the pointed-to object where it is.
    const std::lock_guard lock(mutex_);
    if (mesh)
        bullet_.meshInterfaces.push_back(std::move(mesh));
    bullet_.shapes.push_back(std::move(shape));
    // Group 1 with a mask of all bits lets the objects meet each other and the query callbacks,
    // whose default filter is the same. Adding an object again elsewhere must use the same values.
    bullet_.world->addCollisionObject(object.get(), 1, -1);
    bullet_.objects.push_back(std::move(object));
    // The index is the position just filled: the first object gets 0, the third gets 2.
    return static_cast<int>(bullet_.objects.size()) - 1;
}

int BulletContactWorld::addMesh(const rm::Mesh& mesh, const Eigen::Isometry3d& pose, const Part* part)
{
    // The shape is built before addObject takes the mutex, so a large mesh does not hold up
    // queries while it is prepared.
    BulletPartShape made = makePartShape(mesh);
    return addObject(std::move(made.shape), std::move(made.meshInterface), pose, part);
}

int BulletContactWorld::addShape(const rm::Shape& shape, const Eigen::Isometry3d& pose, const Part* part)
{
    BulletPartShape made = makePartShape(shape);
    return addObject(std::move(made.shape), std::move(made.meshInterface), pose, part);
}

int BulletContactWorld::addSphere(const Eigen::Vector3d& centre, double radius, const Part* part)
{
    // A Bullet sphere is centred on its own origin, so the centre becomes the translation of the
    // pose.
    auto sphere = std::make_unique<btSphereShape>(static_cast<btScalar>(radius));
    return addObject(std::move(sphere), nullptr, Eigen::Isometry3d(Eigen::Translation3d(centre)), part);
}

// Takes no lock itself; the caller holds the mutex for as long as it uses the reference. With
// three objects, 0 to 2 pass while -1 and 3 throw.
btCollisionObject& BulletContactWorld::checkedObject(int index) const
{
    if (index < 0 || static_cast<std::size_t>(index) >= bullet_.objects.size())
        throw std::out_of_range("Contact object index " + std::to_string(index) + " is out of range ("
                                + std::to_string(bullet_.objects.size()) + " objects)");
    return *bullet_.objects[static_cast<std::size_t>(index)];
}

PartContacts BulletContactWorld::contacts(const btCollisionShape& shape, const Eigen::Isometry3d& pose) const
{
    const std::lock_guard lock(mutex_);
    // The probe is never added to the world, so other queries cannot meet it and nothing has to be
    // removed afterwards.
    btCollisionObject probe;
    probe.setCollisionShape(const_cast<btCollisionShape*>(&shape));
    probe.setWorldTransform(rm::toBulletTransform(pose));
    ContactResultCallback callback(&probe);
    bullet_.world->contactTest(&probe, callback);
    return takeContacts(callback);
}

PartContacts BulletContactWorld::contacts(int index) const
{
    const std::lock_guard lock(mutex_);
    btCollisionObject& object = checkedObject(index);
    ContactResultCallback callback(&object);
    // Bullet skips the object itself. A disabled object can still be the query; it is only missing
    // as a target for others.
    bullet_.world->contactTest(&object, callback);
    return takeContacts(callback);
}

void BulletContactWorld::disable(int index)
{
    const std::lock_guard lock(mutex_);
    btCollisionObject& object = checkedObject(index);
    // The broadphase handle doubles as the enabled flag, so disabling twice does nothing the
    // second time.
    if (object.getBroadphaseHandle() != nullptr)
        bullet_.world->removeCollisionObject(&object);
}

void BulletContactWorld::enable(int index)
{
    const std::lock_guard lock(mutex_);
    btCollisionObject& object = checkedObject(index);
    // An object must not be added twice. Adding computes its bounding box from the current
    // transform, so a move made while it was disabled is taken in.
    if (object.getBroadphaseHandle() == nullptr)
        bullet_.world->addCollisionObject(&object, 1, -1);
}

bool BulletContactWorld::isEnabled(int index) const
{
    const std::lock_guard lock(mutex_);
    return checkedObject(index).getBroadphaseHandle() != nullptr;
}

void BulletContactWorld::setSphere(int index, double radius, const Eigen::Vector3d& centre)
{
    const std::lock_guard lock(mutex_);
    btCollisionObject& object = checkedObject(index);
    // Checked before anything changes, because the cast below relies on it; a throw leaves the
    // object as it was.
    if (object.getCollisionShape()->getShapeType() != SPHERE_SHAPE_PROXYTYPE)
        throw std::invalid_argument("Contact object " + std::to_string(index) + " is not a sphere");
    // Taking the sphere out and adding it again gives the broadphase a box for the new radius and
    // centre. A sphere that was disabled is enabled afterwards.
    if (object.getBroadphaseHandle() != nullptr)
        bullet_.world->removeCollisionObject(&object);
    // The sphere's margin follows its radius.
    static_cast<btSphereShape*>(object.getCollisionShape())->setUnscaledRadius(static_cast<btScalar>(radius));
    object.getWorldTransform().setOrigin(rm::toBulletVector(centre));
    bullet_.world->addCollisionObject(&object, 1, -1);
}

void BulletContactWorld::setTransform(int index, const Eigen::Isometry3d& pose)
{
    const std::lock_guard lock(mutex_);
    checkedObject(index).setWorldTransform(rm::toBulletTransform(pose));
}

std::size_t BulletContactWorld::objectCount() const
{
    // Disabled objects count too, so valid indices run from 0 to one less than this number.
    const std::lock_guard lock(mutex_);
    return bullet_.objects.size();
}

} // namespace tamsor
