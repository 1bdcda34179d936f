/*
 * Computes axis-aligned boxes around bodies and turns them into collision bodies. A shape's local
 * box is carried through the body's origin and, where asked, through the joints above it; the
 * boxes are then merged and grown by the margin. The public functions differ mainly in the frame
 * they measure in: the bodies' common link, the single body itself, the bodies' parent frame or
 * the top of the tree. An empty box stands for a missing shape throughout and leaves a merge
 * unchanged.
 */
#include "bodybounds/body_boxes.h"

#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"

#include "rm/geometry/shapes.h"
#include "rm/model/body.h"

namespace editor::bounds {

namespace {

// The axis-aligned box around the box carried through the pose.
Eigen::AlignedBox3d carried(const Eigen::AlignedBox3d& box, const Eigen::Isometry3d& pose)
{
    // An empty box has its limits inverted, so its centre and sizes mean nothing.
    if (box.isEmpty())
        return box;
    const Eigen::Vector3d centre = pose * box.center();
    // Absolute values of the rotation give the half extents along the new axes: (1, 2, 3) turned
    // 90 degrees about z becomes (2, 1, 3).
    const Eigen::Vector3d half = pose.linear().cwiseAbs() * (box.sizes() / 2.0);
    return Eigen::AlignedBox3d(centre - half, centre + half);
}

Eigen::AlignedBox3d localBox(const urdf::Body& body)
{
    const rm::Shape* shape = body.shape();
    return shape ? shape->boundingBox() : Eigen::AlignedBox3d();
}

// The body's box carried through its origin and the origins of the joints
// above it, up to stop (exclusive) or the top of the tree.
Eigen::AlignedBox3d boxUpTo(const urdf::Body& body, const urdf::Element* stop)
{
    // The box is realigned at every step, so the result encloses the body but may be loose: two 45
    // degree turns about z take a half width of 1 to about 1.41 and then 2, though a single 90
    // degree turn would keep 1.
    Eigen::AlignedBox3d box = carried(localBox(body), body.origin());
    for (const urdf::Element* e = body.parent(); e && e != stop; e = e->parent())
        if (const auto* joint = dynamic_cast<const urdf::Joint*>(e))
            box = carried(box, joint->origin());
    return box;
}

Eigen::AlignedBox3d grown(Eigen::AlignedBox3d box, double margin)
{
    if (box.isEmpty())
        return box;
    box.min().array() -= margin;
    box.max().array() += margin;
    return box;
}

std::unique_ptr<urdf::Body> boxBody(const Eigen::AlignedBox3d& box, const Eigen::Isometry3d& placement)
{
    auto shape = std::make_unique<rm::Box>(box.sizes());
    // The shape is placed by its centre: a box from (1, 0, 0) with sizes (2, 2, 2) is moved to (2,
    // 1, 1).
    const Eigen::Isometry3d origin = placement * Eigen::Translation3d(box.min() + box.sizes() / 2.0);
    return std::make_unique<urdf::Body>(urdf::Body::Collision, std::make_unique<rm::Body>(std::move(shape), origin));
}

} // namespace

std::unique_ptr<urdf::Body> boundingBoxBody(const urdf::Element& element, double margin)
{
    return boundingBoxBody(urdf::descendantsOfType<urdf::Body>(&element), margin);
}

std::unique_ptr<urdf::Body> boundingBoxBody(const std::vector<urdf::Body*>& bodies, double margin)
{
    if (bodies.empty())
        return nullptr;
    // The walk up stops below this link, so the merged box is in its frame and the new body needs
    // no placement of its own. A null link lets the walk run to the top.
    const urdf::Link* stop = urdf::commonRoot<urdf::Link*>(bodies);
    Eigen::AlignedBox3d box;
    for (const urdf::Body* body : bodies)
        box.extend(boxUpTo(*body, stop));
    // Nothing with a shape: no box to make.
    if (box.isEmpty())
        return nullptr;
    return boxBody(grown(box, margin), Eigen::Isometry3d::Identity());
}

std::unique_ptr<urdf::Body> boundingBoxBody(const urdf::Body& body, double margin)
{
    const Eigen::AlignedBox3d box = localBox(body);
    if (box.isEmpty())
        return nullptr;
    // The box is measured before the origin is applied and then takes that origin, so it turns
    // with the body and stays tight.
    return boxBody(grown(box, margin), body.origin());
}

// Applies only each body's own origin and no joints, so the bodies should share a parent frame.
// The result is empty when no body has a shape.
Eigen::AlignedBox3d alignedBoxOfBodies(std::vector<urdf::Body*> bodies, double margin)
{
    Eigen::AlignedBox3d box;
    for (const urdf::Body* body : bodies)
        box.extend(carried(localBox(*body), body->origin()));
    return grown(box, margin);
}

Eigen::AlignedBox3d worldBoxOfBodies(const std::vector<urdf::Body*>& bodies, double margin)
{
    Eigen::AlignedBox3d box;
    for (const urdf::Body* body : bodies)
        box.extend(boxUpTo(*body, nullptr));
    return grown(box, margin);
}

} // namespace editor::bounds
