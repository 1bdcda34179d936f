/*
 * Answers collision and distance queries with one FCL object per collision body and per tool-wheel
 * cylinder, registered with a dynamic-tree manager. A query first applies the padding and then
 * moves the objects to the state, because a reshaped object starts at the identity pose. Pairs
 * reach a callback through the manager's tree, or, for collisions among few objects, through a
 * cached pair list and a box test. The contact callback lets the proximity geometry decide
 * touching and leaves octrees to FCL. Queries move and reshape the same objects, so two must not
 * run on one instance at once.
 */
#include "rm/collision/fcl_collision_checker.h"

#include "rm/collision/allowed_collision_matrix.h"
#include "rm/collision/candidate_pairs_p.h"
#include "rm/collision/fcl_adapters_p.h"
#include "rm/collision/link_padding_p.h"
#include "rm/collision/proximity_p.h"
#include "rm/collision/tool_wheel_model.h"
#include "rm/geometry/shapes.h"
#include "rm/model/joint_group.h"
#include "rm/model/link.h"
#include "rm/model/world.h"
#include "rm/util/message_sink.h"
#include "rm/util/profiler.h"

#include <fcl/broadphase/broadphase_dynamic_AABB_tree.h>
#include <fcl/geometry/shape/cylinder.h>
#include <fcl/narrowphase/collision.h>
#include <fcl/narrowphase/distance.h>

#include <algorithm>
#include <cmath>

namespace rm {

namespace detail {

// An object's record, with the geometry of the touching test (null for
// octrees: FCL's own test decides those alone).
struct FclObjectData : CollisionObjectData
{
    // Not owned: it points at the proximity shape held by the same Object and has to be set again
    // whenever that shape is replaced.
    const ProximityShape* proximity = nullptr;
};

} // namespace detail

namespace {

using ObjectData = detail::FclObjectData;

// Up to this many objects a collision query tests every pair's boxes itself
// instead of asking the manager's tree.
constexpr std::size_t kPairLoopLimit = 64;

// The void pointer was stored from a CollisionObjectData pointer, so it must be cast back to that
// type before the step down to ObjectData.
const ObjectData& dataOf(const fcl::CollisionObject<double>& object)
{
    // The user data of every object of the checker.
    return static_cast<const ObjectData&>(*static_cast<const CollisionObjectData*>(object.getUserData()));
}

// The geometry's box reaches out by twice the touching distance, so that the
// boxes of the objects offer every pair that comes that close.
std::unique_ptr<fcl::CollisionObject<double>> objectOn(std::unique_ptr<fcl::CollisionGeometry<double>> geometry,
                                                       ObjectData* data)
{
    const std::shared_ptr<fcl::CollisionGeometry<double>> shared(std::move(geometry));
    // The object computes the geometry's local box when it is made.
    auto object = std::make_unique<fcl::CollisionObject<double>>(shared);
    // This must follow the object's construction, which would overwrite the enlarged box. With a
    // touching distance of 1e-4 each side moves out by 2e-4, so the boxes of two bodies 1e-4 apart
    // still overlap by 3e-4.
    shared->aabb_local.min_.array() -= 2.0 * touchingDistance;
    shared->aabb_local.max_.array() += 2.0 * touchingDistance;
    // FCL derives a rotated object's world box from this centre and radius, not from the corners,
    // so they must follow the enlarged box.
    shared->aabb_center = shared->aabb_local.center();
    shared->aabb_radius = (shared->aabb_local.max_ - shared->aabb_center).norm();
    // The constructor computed the world box from the smaller local box, so it is computed again.
    object->computeAABB();
    object->setUserData(static_cast<CollisionObjectData*>(data));
    return object;
}

// Carries a query's inputs and its result through the void pointer that FCL passes to a callback.
// It owns nothing; the pointers refer to arguments and locals of the running collide() or
// distance().
template <class Request, class Result>
struct Query
{
    const Request* request;
    const AllowedCollisionMatrix* matrix;
    Result* result;
    const State* state;
};

using CollisionQuery = Query<CollisionRequest, CollisionResult>;
using DistanceQuery = Query<DistanceRequest, DistanceResult>;

bool filtered(const CollisionObjectData& a, const CollisionObjectData& b, const AllowedCollisionMatrix& matrix,
              const State& state)
{
    return !matrix.isEnabled(a.link, b.link) || state.isLinkDisabled(a.link) || state.isLinkDisabled(b.link);
}

bool inGroup(const JointGroup& group, const Link* link)
{
    return std::find(group.links.begin(), group.links.end(), link) != group.links.end();
}

} // namespace

// One body or wheel cylinder. The FCL object's user data points at the data member here, so an
// Object must keep its address; the lists therefore hold it by unique_ptr, and moving that pointer
// is harmless.
struct FclCollisionChecker::Object
{
    std::unique_ptr<fcl::CollisionObject<double>> object;
    detail::FclObjectData data;
    std::unique_ptr<detail::ProximityShape> proximity;
    // Wheel cylinders only: the unpadded dimensions and the place on the link's z axis.
    double length = 0.0;
    double diameter = 0.0;
    double offset = 0.0;
    // Where the object's box is at the last placed state.
    Eigen::AlignedBox3d box;
};

// Handles one candidate pair for both the manager and the pair loop in collide(). Returning true
// ends the whole query, while false moves on to the next pair, whether or not this one collided.
bool fclContactCallback(fcl::CollisionObject<double>* a, fcl::CollisionObject<double>* b, void* userData)
{
    auto& query = *static_cast<CollisionQuery*>(userData);
    const ObjectData& ra = dataOf(*a);
    const ObjectData& rb = dataOf(*b);
    if (filtered(ra, rb, *query.matrix, *query.state))
        return false;

    // FCL's test leaves exact touching to chance (GJK on two caps that meet
    // says apart) and knows no allowance: whether the pair collides is the
    // touching test's answer, as in the Bullet checker. FCL names the contacts
    // of a pair that collides, when it finds any; octrees are FCL's alone.
    const bool firstPerLinkPair = query.request->contacts && query.request->firstContactPerLinkPair;
    // Checked before any geometry, so once two links have a contact, their remaining body pairs
    // cost only a search of the result.
    if (firstPerLinkPair && detail::linksTouched(*query.result, ra.link, rb.link))
        return false;
    const detail::ProximityShape* pa = ra.proximity;
    const detail::ProximityShape* pb = rb.proximity;
    const bool listing = query.request->contacts && !firstPerLinkPair;
    std::size_t near = 0;
    if (pa && pb) {
        near = pa->within(a->getTransform(), *pb, b->getTransform(), touchingDistance, [&](double) { return listing; });
        if (near == 0)
            return false;
    }
    // The proximity count stands in when FCL finds nothing for a touching pair. With a count of 2,
    // an FCL result of 0 records 2 contacts, and an FCL result of 5 records 5.
    std::size_t contacts = near;
    // FCL runs when contacts are to be listed, or when a side has no proximity geometry and FCL
    // alone can decide. In the latter case without listing, the default request stops at one
    // contact.
    if (listing || !(pa && pb)) {
        fcl::CollisionRequest<double> request;
        if (listing) {
            request.num_max_contacts = std::numeric_limits<std::size_t>::max();
            request.enable_contact = true;
        }
        fcl::CollisionResult<double> result;
        fcl::collide(a, b, request, result);
        if (result.numContacts() > 0)
            contacts = result.numContacts();
    }
    if (contacts == 0)
        return false;

    // A Contact names only links and bodies, so several contacts of one body pair appear as equal
    // entries.
    query.result->collision = true;
    if (query.request->contacts)
        for (std::size_t i = 0; i < contacts; ++i)
            query.result->contacts.push_back(
                Contact{ra.link, static_cast<std::int32_t>(ra.body), rb.link, static_cast<std::int32_t>(rb.body)});
    if (query.request->verbose)
        rm::info() << "Contact between '" << ra.link->name << "' #" << ra.body << " and '" << rb.link->name << "' #"
                   << rb.body;
    // Without contacts the flag is the whole answer, so the first colliding pair ends the query.
    return !query.request->contacts;
}

// Keeps the nearest pair seen so far in the query's result; returning true ends the search.
bool fclDistanceCallback(fcl::CollisionObject<double>* a, fcl::CollisionObject<double>* b, void* userData,
                         double& /*runningMinimum*/)
{
    auto& query = *static_cast<DistanceQuery*>(userData);
    const auto& ra = *static_cast<const CollisionObjectData*>(a->getUserData());
    const auto& rb = *static_cast<const CollisionObjectData*>(b->getUserData());
    if (filtered(ra, rb, *query.matrix, *query.state))
        return false;
    // With a group, only pairs with exactly one link in it count: two links inside the group, or
    // two outside it, are skipped.
    if (query.request->group && inGroup(*query.request->group, ra.link) == inGroup(*query.request->group, rb.link))
        return false;

    fcl::DistanceRequest<double> request;
    fcl::DistanceResult<double> result;
    result.min_distance = std::numeric_limits<double>::max();
    const double d = fcl::distance(a, b, request, result);
    if (d < query.result->distance) {
        query.result->distance = d;
        query.result->link1 = ra.link;
        query.result->link2 = rb.link;
    }
    // A negative threshold turns early stopping off. Otherwise the first pair within it ends the
    // search, so the result need not be the minimum: with threshold 0.05, a pair at 0.03 stops the
    // query even if another is at 0.01.
    return query.request->threshold >= 0.0 && d <= query.request->threshold;
}

// Creates the body objects only; the wheel cylinders depend on a state and are made by place(). An
// unsupported shape makes toFclShape throw out of the constructor.
FclCollisionChecker::FclCollisionChecker(const World& robot)
    : robot_(&robot), wheelLink_(robot.linkByName(toolWheelLinkName)),
      manager_(std::make_unique<fcl::DynamicAABBTreeCollisionManager<double>>()),
      pairs_(std::make_unique<detail::CandidatePairs>())
{
    for (const auto& link : robot.links) {
        for (std::size_t i = 0; i < link->collisions.size(); ++i) {
            const Shape* shape = link->collisions[i].shape.get();
            if (!shape)
                continue;
            std::unique_ptr<fcl::CollisionGeometry<double>> geometry = toFclShape(*shape);
            if (!geometry)
                continue; // a mesh without triangles
            auto object = std::make_unique<Object>();
            object->data.link = link.get();
            // The index is the one in the link's own list, not in bodies_. If body 1 of three has
            // no shape, the objects carry 0 and 2.
            object->data.body = static_cast<std::int64_t>(i);
            object->proximity = detail::ProximityShape::make(*shape);
            object->data.proximity = object->proximity.get();
            object->object = objectOn(std::move(geometry), &object->data);
            manager_->registerObject(object->object.get());
            bodies_.push_back(std::move(object));
        }
    }
}

FclCollisionChecker::~FclCollisionChecker()
{
    // The manager holds plain pointers to the objects, so it is emptied while they still exist.
    if (manager_)
        manager_->clear();
}

// The pointers stay valid only until the wheel is rebuilt or its padding changes, as both replace
// the FCL objects. The list is empty until a state has been placed.
std::vector<const fcl::CollisionObject<double>*> FclCollisionChecker::wheelObjects() const
{
    std::vector<const fcl::CollisionObject<double>*> objects;
    for (const auto& w : wheel_)
        objects.push_back(w->object.get());
    return objects;
}

// The old object leaves the manager before the assignment destroys it, or the tree would keep a
// dangling pointer. The index and link stay the same, so the cached pair list remains valid and
// objectsVersion_ is not raised.
void FclCollisionChecker::replaceGeometry(Object& object, std::unique_ptr<fcl::CollisionObject<double>> fresh)
{
    manager_->unregisterObject(object.object.get());
    object.object = std::move(fresh);
    manager_->registerObject(object.object.get());
}

// Builds the cylinder without registering it; the caller does that. The unpadded dimensions are
// kept so that a later padding change starts from them.
std::unique_ptr<FclCollisionChecker::Object> FclCollisionChecker::makeWheelObject(double length, double diameter,
                                                                                  double offset, std::int64_t bodyIndex,
                                                                                  double padding)
{
    auto object = std::make_unique<Object>();
    object->data.link = wheelLink_;
    object->data.body = bodyIndex;
    object->data.padding = padding;
    object->length = length;
    object->diameter = diameter;
    object->offset = offset;
    // Padding moves out both end faces and the side: length 10, diameter 100 and padding 2 give
    // length 14 and radius 52.
    const Cylinder cylinder(length + 2 * padding, diameter / 2 + padding);
    object->proximity = detail::ProximityShape::make(cylinder);
    object->data.proximity = object->proximity.get();
    object->object = objectOn(toFclShape(cylinder), &object->data);
    return object;
}

void FclCollisionChecker::clearWheel()
{
    // Pair indices beyond the bodies refer to wheel cylinders, so the new number forces the pair
    // list to be made again.
    ++objectsVersion_;
    for (auto& w : wheel_)
        manager_->unregisterObject(w->object.get());
    wheel_.clear();
}

// Applies padding only and ignores the state; reshaped objects get their poses from the next
// setState() or query.
void FclCollisionChecker::update(const std::map<const Link*, double>& padding, const State&)
{
    pad(padding);
}

// Reshapes the objects whose applied padding differs from the requested one. A replaced object
// sits at the identity pose, so place() has to run before the objects are tested.
void FclCollisionChecker::pad(const std::map<const Link*, double>& padding)
{
    // With nothing requested and nothing applied, the walk over the bodies is skipped. An empty
    // map alone is not enough, since padding from an earlier query must be taken off.
    if (padding.empty() && !anyPadded_ && wheelPadding_ == 0.0)
        return;
    bool padded = false;
    for (auto& object : bodies_) {
        ObjectData& record = object->data;
        const auto& linkBodies = record.link->collisions;
        // The link's list may have shrunk or lost this shape since construction; the object then
        // keeps its present geometry.
        if (static_cast<std::size_t>(record.body) >= linkBodies.size()
            || !linkBodies[static_cast<std::size_t>(record.body)].shape)
            continue;
        // An occupancy grid has no surface to move out: checked unpadded.
        if (linkBodies[static_cast<std::size_t>(record.body)].shape->type() == ShapeType::OcTree)
            continue;
        const double p = detail::paddingOf(padding, record.link);
        if (std::abs(record.padding - p) < detail::kPaddingTolerance)
            continue;
        // From the body's own shape, so padding never accumulates.
        std::unique_ptr<Shape> grown = linkBodies[static_cast<std::size_t>(record.body)].shape->clone();
        grown->pad(p);
        std::unique_ptr<fcl::CollisionGeometry<double>> geometry = toFclShape(*grown);
        // Without a new geometry the old one stays, and so does its recorded padding, which keeps
        // the record true to the object.
        if (!geometry)
            continue;
        object->proximity = detail::ProximityShape::make(*grown);
        record.proximity = object->proximity.get();
        replaceGeometry(*object, objectOn(std::move(geometry), &record));
        record.padding = p;
    }
    // Looks at every body, including those skipped above, since they may still carry padding from
    // before.
    for (const auto& object : bodies_)
        padded = padded || object->data.padding != 0.0;
    anyPadded_ = padded;

    const double wheelPadding = detail::paddingOf(padding, wheelLink_);
    if (std::abs(wheelPadding_ - wheelPadding) >= detail::kPaddingTolerance) {
        for (auto& w : wheel_) {
            w->data.padding = wheelPadding;
            const Cylinder cylinder(w->length + 2 * wheelPadding, w->diameter / 2 + wheelPadding);
            w->proximity = detail::ProximityShape::make(cylinder);
            w->data.proximity = w->proximity.get();
            replaceGeometry(*w, objectOn(toFclShape(cylinder), &w->data));
        }
        // Kept even when there are no cylinders yet, because place() builds new ones with this
        // padding.
        wheelPadding_ = wheelPadding;
    }
}

// Refreshes each placed object's FCL box too, but does not refit the manager's tree; collide() and
// distance() do that when they use it.
void FclCollisionChecker::setState(const State& state)
{
    place(state, true);
}

void FclCollisionChecker::place(const State& state, bool managerBoxes)
{
    // The box of the geometry's local box at the object's pose: tighter than
    // FCL's own (a cube around the geometry's bounding sphere) and, like it,
    // reaching out by twice the touching distance.
    auto placeObject = [&](Object& object, const Eigen::Isometry3d& pose) {
        object.object->setTransform(pose);
        // The pair loop reads only Object::box, so FCL's own box is left stale unless the manager
        // will be used.
        if (managerBoxes)
            object.object->computeAABB();
        const fcl::AABB<double>& local = object.object->collisionGeometry()->aabb_local;
        const Eigen::Vector3d centre = pose * (0.5 * (local.min_ + local.max_));
        // Absolute rotation entries give the half extents of the enclosing axis-aligned box: a
        // quarter turn about z turns (1, 2, 3) into (2, 1, 3).
        const Eigen::Vector3d half = pose.linear().cwiseAbs() * (0.5 * (local.max_ - local.min_));
        object.box = Eigen::AlignedBox3d(centre - half, centre + half);
    };

    for (auto& object : bodies_) {
        const CollisionObjectData& record = object->data;
        const auto& linkBodies = record.link->collisions;
        if (static_cast<std::size_t>(record.body) >= linkBodies.size())
            continue;
        placeObject(*object,
                    state.linkTransform(record.link) * linkBodies[static_cast<std::size_t>(record.body)].origin);
    }

    if (!wheelLink_)
        return;
    const ToolWheel& wheel = state.toolWheel;
    // Cylinders are rebuilt only when the wheel's dimensions differ from the last ones built or
    // none exist; otherwise they are just moved.
    if (!(wheel == wheelBuilt_) || wheel_.empty()) {
        wheelBuilt_ = wheel;
        clearWheel();
        // Wheel parts count down from -1, so their numbers never clash with body indices, which
        // start at 0.
        std::int64_t index = -1;
        for (const ToolWheelCylinder& c : toolWheelCylinders(wheel)) {
            auto object = makeWheelObject(c.length, c.diameter, c.offset, index--, wheelPadding_);
            manager_->registerObject(object->object.get());
            wheel_.push_back(std::move(object));
        }
    }
    const Eigen::Isometry3d& linkPose = state.linkTransform(wheelLink_);
    for (auto& w : wheel_) {
        Eigen::Isometry3d pose = linkPose;
        // Column 2 of the rotation is the link's z axis in world coordinates, so the cylinder
        // slides along that axis and keeps the link's orientation.
        pose.translation() += w->offset * linkPose.linear().col(2);
        placeObject(*w, pose);
    }
}

CollisionResult FclCollisionChecker::collide(const State& state, const AllowedCollisionMatrix& matrix,
                                             const CollisionRequest& request)
{
    static const ProfilerScope scope("rm::FclCollisionChecker::collide");
    ScopedTimer timer(scope, Profiler::instance());
    CollisionResult result;
    CollisionQuery query{&request, &matrix, &result, &state};
    pad(request.padding);
    const bool manyObjects = objectCount() > kPairLoopLimit;
    place(state, manyObjects);
    if (manyObjects) {
        // Refits the tree to the boxes place() has just computed; the traversal would otherwise
        // use the previous state's boxes.
        manager_->update();
        manager_->collide(&query, &fclContactCallback);
        return result;
    }

    // A robot's few bodies: one box test per pair the matrix checks costs
    // less than refitting and walking the manager's tree.
    const std::size_t n = objectCount();
    // Bodies come first and wheel cylinders after them: with 10 bodies, index 11 is wheel_[1]. The
    // count is taken after place(), which may have changed the number of cylinders.
    auto object = [&](std::size_t i) -> Object& {
        return i < bodies_.size() ? *bodies_[i] : *wheel_[i - bodies_.size()];
    };
    // Disabled links are not part of the list's key, as they belong to the state, so the callback
    // still filters every pair.
    const auto& pairs = pairs_->get(
        matrix, robot_->structureVersion(), objectsVersion_, n, [&](std::size_t i) { return object(i).data.link; },
        [](std::size_t, std::size_t) { return true; });
    for (const auto& [i, j] : pairs) {
        Object& a = object(i);
        Object& b = object(j);
        if (!a.box.intersects(b.box))
            continue;
        if (fclContactCallback(a.object.get(), b.object.get(), &query))
            return result;
    }
    return result;
}

// Uses the manager's tree whatever the number of objects, so place() must refresh the FCL boxes.
// Removing the padding here means that a later padded collide() has to rebuild those shapes.
DistanceResult FclCollisionChecker::distance(const State& state, const AllowedCollisionMatrix& matrix,
                                             const DistanceRequest& request)
{
    DistanceResult result;
    DistanceQuery query{&request, &matrix, &result, &state};
    // Distances are between the bodies themselves, whatever padding an earlier
    // collision query left on them.
    pad({});
    place(state, true);
    manager_->update();
    manager_->distance(&query, &fclDistanceCallback);
    return result;
}

} // namespace rm
