#include "rm/collision/bullet_collision_checker.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/bullet_adapters_p.h"
#include "rm/collision/candidate_pairs_p.h"
#include "rm/collision/link_padding_p.h"
#include "rm/collision/proximity_p.h"
#include "rm/collision/tool_wheel_model.h"
#include "rm/geometry/mesh.h"
#include "rm/geometry/shapes.h"
#include "rm/model/link.h"
#include "rm/model/world.h"
#include "rm/util/message_sink.h"
#include "rm/util/profiler.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCollisionObject.h>
#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionDispatch/btDefaultCollisionConfiguration.h>
#include <BulletCollision/Gimpact/btGImpactCollisionAlgorithm.h>
#include <BulletCollision/Gimpact/btGImpactShape.h>
#include <LinearMath/btAabbUtil2.h>

#include <cmath>
#include <utility>
#include <vector>

namespace rm {

namespace {

// What the near callback needs to know about the query running on its thread.
// One per thread, shared by every Bullet checker on it: queries never nest.
struct BulletCollisionContext
{
    const State* state = nullptr;
    const AllowedCollisionMatrix* matrix = nullptr;
    const CollisionRequest* request = nullptr;
    CollisionResult result;
};

thread_local BulletCollisionContext context;

// Enters one contact of a pair into the running query's result.
void report(BulletCollisionContext& ctx, const CollisionObjectData& ra, const CollisionObjectData& rb, double distance)
{
    ctx.result.collision = true;
    if (ctx.request->verbose)
        rm::info() << "Contact between '" << ra.link->name << "' #" << ra.body << " and '" << rb.link->name << "' #"
                   << rb.body << " (distance: " << distance << ")";
    if (ctx.request->contacts)
        ctx.result.contacts.push_back(
            Contact{ra.link, static_cast<std::int32_t>(ra.body), rb.link, static_cast<std::int32_t>(rb.body)});
}

// Whether the running query looks at the pair at all: the matrix and the
// state's disabled links.
bool pairWanted(const BulletCollisionContext& ctx, const CollisionObjectData& ra, const CollisionObjectData& rb)
{
    return ctx.matrix->isEnabled(ra.link, rb.link) && !ctx.state->isLinkDisabled(ra.link)
           && !ctx.state->isLinkDisabled(rb.link);
}

} // namespace

// A collision object together with what it owns: its shape, its record, the
// geometry the touching test reads and its pose in double precision.
struct BulletCollisionChecker::Object final : btCollisionObject
{
    BulletShapePtr shape;
    CollisionObjectData data;
    std::unique_ptr<detail::ProximityShape> proximity;
    Eigen::Isometry3d pose = Eigen::Isometry3d::Identity();
    // The shape's box in its own frame as Bullet gives it, grown like the
    // boxes of Bullet's own broadphase, far beyond the touching distance and
    // the rounding of single precision; placed at `pose` for each query.
    Eigen::Vector3d localCentre = Eigen::Vector3d::Zero();
    Eigen::Vector3d localHalf = Eigen::Vector3d::Zero();

    void measure()
    {
        btTransform identity;
        identity.setIdentity();
        btVector3 min;
        btVector3 max;
        getCollisionShape()->getAabb(identity, min, max);
        const Eigen::Vector3d lower(min.x(), min.y(), min.z());
        const Eigen::Vector3d upper(max.x(), max.y(), max.z());
        localCentre = 0.5 * (lower + upper);
        localHalf = (0.5 * (upper - lower)).array() + double(gContactBreakingThreshold);
    }
};

// Bullet's narrow phase decides in single precision, and some of its
// detectors offer no point at any positive separation, so whether bodies that
// nearly touch collide would be left to rounding. The pair is decided by the
// touching test on the bodies' own geometry and double-precision poses
// instead; Bullet's boxes pick the pairs.
void BulletCollisionChecker::narrowPhase(Object& a, Object& b)
{
    // Only a query that lists every contact goes on past the pair's first.
    struct Pair
    {
        BulletCollisionContext* ctx;
        const Object* a;
        const Object* b;
        bool every;
    };
    Pair pair{&context, &a, &b, context.request->contacts && !context.request->firstContactPerLinkPair};
    // One pointer captured: the callback needs no storage of its own on the heap.
    const Pair* p = &pair;
    a.proximity->within(a.pose, *b.proximity, b.pose, touchingDistance, [p](double distance) {
        report(*p->ctx, p->a->data, p->b->data, distance);
        return p->every;
    });
}

BulletCollisionChecker::BulletCollisionChecker(const World& robot)
    : robot_(&robot), wheelLink_(robot.linkByName(toolWheelLinkName)),
      pairs_(std::make_unique<detail::CandidatePairs>())
{
    btDefaultCollisionConstructionInfo info;
    configuration_ = std::make_unique<btDefaultCollisionConfiguration>(info);
    dispatcher_ = std::make_unique<btCollisionDispatcher>(configuration_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    world_ = std::make_unique<btCollisionWorld>(dispatcher_.get(), broadphase_.get(), configuration_.get());

    static const ProfilerScope scope("rm::BulletCollisionChecker::BulletCollisionChecker");

    ScopedTimer timer(scope, Profiler::instance());
    try {
        for (const auto& link : robot.links) {
            for (std::size_t i = 0; i < link->collisions.size(); ++i) {
                const Shape* shape = link->collisions[i].shape.get();
                if (!shape)
                    continue;
                if (shape->type() == ShapeType::Mesh && static_cast<const Mesh*>(shape)->triangleCount() == 0) {
                    rm::warning() << "Collision mesh with no triangles in '" << link->name << "' link " << i
                                  << ", skipping adding to world";
                    continue;
                }
                bodies_.push_back(makeObject(link.get(), static_cast<std::int64_t>(i), *shape));
            }
        }
    } catch (...) {
        // Whatever was added must leave the world before the world goes.
        for (auto& object : bodies_)
            destroyObject(*object);
        bodies_.clear();
        throw;
    }

    dispatcher_->setNearCallback(&bulletNearCallback);
    btGImpactCollisionAlgorithm::registerAlgorithm(dispatcher_.get());
}

BulletCollisionChecker::BulletCollisionChecker(BulletCollisionChecker&& other) noexcept
    : robot_(other.robot_), wheelLink_(other.wheelLink_), configuration_(std::move(other.configuration_)),
      dispatcher_(std::move(other.dispatcher_)), broadphase_(std::move(other.broadphase_)),
      world_(std::move(other.world_)), wheelBuilt_(other.wheelBuilt_), wheelPadding_(other.wheelPadding_),
      wheelParts_(std::move(other.wheelParts_)), bodies_(std::move(other.bodies_)),
      wheelObjects_(std::move(other.wheelObjects_)), anyPadded_(other.anyPadded_), pairs_(std::move(other.pairs_)),
      objectsVersion_(other.objectsVersion_)
{
    other.wheelParts_.clear();
    other.bodies_.clear();
    other.wheelObjects_.clear();
}

BulletCollisionChecker::~BulletCollisionChecker()
{
    if (world_) {
        for (auto& object : bodies_)
            destroyObject(*object);
        for (auto& object : wheelObjects_)
            destroyObject(*object);
    }
    bodies_.clear();
    wheelObjects_.clear();
    wheelParts_.clear();
    world_.reset();
    broadphase_.reset();
    dispatcher_.reset();
    configuration_.reset();
}

std::size_t BulletCollisionChecker::objectCount() const
{
    return bodies_.size() + wheelObjects_.size();
}

std::unique_ptr<BulletCollisionChecker::Object> BulletCollisionChecker::makeObject(const Link* link, std::int64_t body,
                                                                                   const Shape& shape)
{
    auto object = std::make_unique<Object>();
    object->shape = makeShape(shape);
    object->proximity = detail::ProximityShape::make(shape);
    if (!object->proximity)
        throw std::runtime_error("Unknown shape type for the collision checker");
    object->data = CollisionObjectData{link, body, 0.0};
    object->setCollisionShape(object->shape.get());
    object->measure();
    object->setUserPointer(&object->data);
    object->activate();
    world_->addCollisionObject(object.get(), 1, -1);
    return object;
}

void BulletCollisionChecker::destroyObject(Object& object)
{
    world_->removeCollisionObject(&object);
    object.shape = BulletShapePtr();
}

BulletShapeDeleter::BulletShapeDeleter() = default;
BulletShapeDeleter::BulletShapeDeleter(std::unique_ptr<BulletMeshInterface> mesh) : mesh(std::move(mesh)) {}
BulletShapeDeleter::BulletShapeDeleter(BulletShapeDeleter&&) noexcept = default;
BulletShapeDeleter& BulletShapeDeleter::operator=(BulletShapeDeleter&&) noexcept = default;
BulletShapeDeleter::~BulletShapeDeleter() = default;

void BulletShapeDeleter::operator()(btCollisionShape* shape) const
{
    delete shape;
}

BulletShapePtr BulletCollisionChecker::makeShape(const Shape& shape)
{
    if (shape.type() == ShapeType::Mesh) {
        auto interface = BulletMeshInterface::create(static_cast<const Mesh&>(shape));
        auto gimpact = std::make_unique<btGImpactMeshShape>(interface.get());
        gimpact->setMargin(0.0f);
        gimpact->updateBound();
        return BulletShapePtr(gimpact.release(), BulletShapeDeleter(std::move(interface)));
    }
    std::unique_ptr<btCollisionShape> primitive = toBulletShape(shape);
    // Bullet rounds boxes, cylinders and cones by their margin, which misses
    // shallow penetrations at corners and edges: keep them exact. (A sphere's
    // or capsule's margin is its radius.)
    if (shape.type() == ShapeType::Box || shape.type() == ShapeType::Cylinder || shape.type() == ShapeType::Cone)
        primitive->setMargin(0.0f);
    return BulletShapePtr(primitive.release());
}

void BulletCollisionChecker::reshape(Object& object, const Shape& shape)
{
    // Make the new shapes first, so a failure leaves the object as it was.
    BulletShapePtr fresh = makeShape(shape);
    std::unique_ptr<detail::ProximityShape> proximity = detail::ProximityShape::make(shape);
    if (!proximity)
        throw std::runtime_error("Unknown shape type for the collision checker");
    object.setCollisionShape(fresh.get());
    object.measure();
    object.shape = std::move(fresh);
    object.proximity = std::move(proximity);
    world_->refreshBroadphaseProxy(&object);
}

ToolWheelPart BulletCollisionChecker::addWheelPart(double length, double diameter, double offset,
                                                   std::int64_t bodyIndex)
{
    const Cylinder cylinder(length + 2 * wheelPadding_, diameter / 2 + wheelPadding_);
    auto object = makeObject(wheelLink_, bodyIndex, cylinder);
    object->data.padding = wheelPadding_;
    ++objectsVersion_;
    ToolWheelPart part{object.get(), diameter, length, offset};
    wheelObjects_.push_back(std::move(object));
    wheelParts_.push_back(part);
    return part;
}

void BulletCollisionChecker::clearWheel()
{
    ++objectsVersion_;
    for (auto& object : wheelObjects_)
        destroyObject(*object);
    wheelObjects_.clear();
    wheelParts_.clear();
}

void BulletCollisionChecker::setPadding(const std::map<const Link*, double>& padding, const State&)
{
    static const ProfilerScope scope("rm::BulletCollisionChecker::setPadding");
    ScopedTimer timer(scope, Profiler::instance());
    if (padding.empty() && !anyPadded_ && wheelPadding_ == 0.0)
        return;

    bool padded = false;
    for (auto& object : bodies_) {
        CollisionObjectData& record = object->data;
        const double p = detail::paddingOf(padding, record.link);
        const auto& linkBodies = record.link->collisions;
        // Octree bodies (an occupancy grid has no surface to move out) stay unpadded.
        if (std::abs(record.padding - p) >= detail::kPaddingTolerance
            && static_cast<std::size_t>(record.body) < linkBodies.size()
            && linkBodies[static_cast<std::size_t>(record.body)].shape
            && linkBodies[static_cast<std::size_t>(record.body)].shape->type() != ShapeType::OcTree) {
            const Body& body = linkBodies[static_cast<std::size_t>(record.body)];
            // Always from the body's own shape, so padding never accumulates.
            std::unique_ptr<Shape> grown = body.shape->clone();
            grown->pad(p);
            reshape(*object, *grown);
            record.padding = p;
        }
        padded = padded || record.padding != 0.0;
    }
    anyPadded_ = padded;

    const double wheelPadding = detail::paddingOf(padding, wheelLink_);
    if (std::abs(wheelPadding_ - wheelPadding) >= detail::kPaddingTolerance) {
        for (std::size_t i = 0; i < wheelParts_.size(); ++i) {
            const ToolWheelPart& part = wheelParts_[i];
            const Cylinder cylinder(part.length + 2 * wheelPadding, part.diameter / 2 + wheelPadding);
            reshape(*wheelObjects_[i], cylinder);
            wheelObjects_[i]->data.padding = wheelPadding;
        }
        wheelPadding_ = wheelPadding;
    }
}

void BulletCollisionChecker::setState(const State& state)
{
    static const ProfilerScope scope("rm::BulletCollisionChecker::setState");
    ScopedTimer timer(scope, Profiler::instance());
    for (auto& object : bodies_) {
        const CollisionObjectData& record = object->data;
        const auto& bodies = record.link->collisions;
        // A body removed since the world was built keeps its last pose; the
        // owner clears the cache after such changes.
        if (static_cast<std::size_t>(record.body) >= bodies.size())
            continue;
        object->pose = state.linkTransform(record.link) * bodies[static_cast<std::size_t>(record.body)].origin;
        object->setWorldTransform(toBulletTransform(object->pose));
    }

    if (!wheelLink_)
        return;
    const ToolWheel& wheel = state.toolWheel;
    if (!(wheel == wheelBuilt_) || wheelParts_.empty()) {
        wheelBuilt_ = wheel;
        clearWheel();
        std::int64_t index = -1;
        for (const ToolWheelCylinder& c : toolWheelCylinders(wheel))
            addWheelPart(c.length, c.diameter, c.offset, index--);
    }
    const Eigen::Isometry3d& linkPose = state.linkTransform(wheelLink_);
    for (std::size_t i = 0; i < wheelParts_.size(); ++i) {
        Object& part = *wheelObjects_[i];
        part.pose = linkPose;
        part.pose.translation() += wheelParts_[i].offset * linkPose.linear().col(2);
        part.setWorldTransform(toBulletTransform(part.pose));
    }
}

CollisionResult BulletCollisionChecker::collide(const State& state, const AllowedCollisionMatrix& matrix,
                                                const CollisionRequest& request)
{
    static const ProfilerScope scope("rm::BulletCollisionChecker::collide");
    ScopedTimer timer(scope, Profiler::instance());
    setPadding(request.padding, state);
    setState(state);

    context.state = &state;
    context.matrix = &matrix;
    context.request = &request;
    context.result.collision = false;
    context.result.contacts.clear();
    struct Reset
    {
        ~Reset()
        {
            context.state = nullptr;
            context.matrix = nullptr;
            context.request = nullptr;
        }
    } reset;
    // A robot has a few dozen objects: testing the boxes of the pairs the
    // matrix checks costs less than the broadphase's upkeep of its trees and
    // pair cache.
    const std::size_t n = bodies_.size() + wheelObjects_.size();
    // Only this thread's query uses them until it returns.
    thread_local std::vector<Eigen::AlignedBox3d> boxes;
    boxes.resize(n);
    auto object = [&](std::size_t i) -> Object& {
        return i < bodies_.size() ? *bodies_[i] : *wheelObjects_[i - bodies_.size()];
    };
    // In double precision from the double poses: the same box as Bullet's own
    // at the object's transform, without its single-precision round trip.
    for (std::size_t i = 0; i < n; ++i) {
        const Object& o = object(i);
        const Eigen::Vector3d centre = o.pose * o.localCentre;
        const Eigen::Vector3d half = o.pose.linear().cwiseAbs() * o.localHalf;
        boxes[i] = Eigen::AlignedBox3d(centre - half, centre + half);
    }
    const auto& pairs = pairs_->get(
        matrix, robot_->structureVersion(), objectsVersion_, n, [&](std::size_t i) { return object(i).data.link; },
        [&](std::size_t i, std::size_t j) { return dispatcher_->needsCollision(&object(i), &object(j)); });
    const bool someDisabled = !state.disabledLinks.empty();
    const bool firstPerLinkPair = request.contacts && request.firstContactPerLinkPair;
    for (const auto& [i, j] : pairs) {
        if (context.result.collision && !request.contacts)
            return context.result;
        if (!boxes[i].intersects(boxes[j]))
            continue;
        Object& a = object(i);
        Object& b = object(j);
        if (someDisabled && (state.isLinkDisabled(a.data.link) || state.isLinkDisabled(b.data.link)))
            continue;
        if (firstPerLinkPair && detail::linksTouched(context.result, a.data.link, b.data.link))
            continue;
        narrowPhase(a, b);
    }
    return context.result;
}

void bulletNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo&)
{
    BulletCollisionContext& ctx = context;
    if (!ctx.request)
        return;
    if (ctx.result.collision && !ctx.request->contacts)
        return;

    // Every object in a checker's world is one of its objects.
    auto* a =
        static_cast<BulletCollisionChecker::Object*>(static_cast<btCollisionObject*>(pair.m_pProxy0->m_clientObject));
    auto* b =
        static_cast<BulletCollisionChecker::Object*>(static_cast<btCollisionObject*>(pair.m_pProxy1->m_clientObject));
    if (!dispatcher.needsCollision(a, b) || !pairWanted(ctx, a->data, b->data))
        return;
    if (ctx.request->contacts && ctx.request->firstContactPerLinkPair
        && detail::linksTouched(ctx.result, a->data.link, b->data.link))
        return;
    // The broadphase pairs objects by boxes it enlarges to keep pairs across
    // small moves; the objects' own boxes are often apart.
    if (!TestAabbAgainstAabb2(pair.m_pProxy0->m_aabbMin, pair.m_pProxy0->m_aabbMax, pair.m_pProxy1->m_aabbMin,
                              pair.m_pProxy1->m_aabbMax))
        return;
    BulletCollisionChecker::narrowPhase(*a, *b);
}

} // namespace rm
