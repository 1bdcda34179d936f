/*
 * Merges part links that lie mostly inside another part's box, and gives links a collision body
 * enclosing the bodies below them. Grouping finds candidate pairs with a sweep along x, then
 * compares box volumes, moves the bodies of the covered link to the covering one and takes the
 * emptied link out of the tree. Bounds are computed in parallel from wherever the bodies sit at
 * that moment, so grouping has to come first if the bounds are to follow it. Both work on the tree
 * under rootLink_; only grouping uses linkBoxes_, and it drops the entries of links it removes.
 */
#include "step/cad_reader.h"

#include "bodybounds/bounds_body.h"
#include "bounds/convex_hull.h"
#include "cell/body.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/tree_queries.h"
#include "import/shape_helpers.h"
#include "import/shape_to_sub_mesh.h"

#include "rm/geometry/shapes.h"
#include "rm/geometry/sub_mesh.h"
#include "rm/model/body.h"
#include "concurrent/computation_pool.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <unordered_set>

namespace editor {

namespace {

// Needs a box that is not empty. A flat box gives 0, as does the intersection of two boxes that
// merely touch.
double boxVolume(const Eigen::AlignedBox3d& box)
{
    const Eigen::Vector3d size = box.max() - box.min();
    return size.x() * size.y() * size.z();
}

// Pairs of boxes whose x-extents overlap (touching included), found by a sweep over the boxes
// sorted by their lower x bound; for each box, the indices of the others, ascending.
std::vector<std::vector<std::size_t>> overlappingInX(const std::vector<Eigen::AlignedBox3d>& boxes)
{
    std::vector<std::size_t> order(boxes.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Ties on the lower bound fall back to the index, which makes the order strict and repeatable.
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return boxes[a].min().x() < boxes[b].min().x() || (boxes[a].min().x() == boxes[b].min().x() && a < b);
    });
    std::vector<std::vector<std::size_t>> partners(boxes.size());
    std::vector<std::size_t> active;
    for (std::size_t current : order) {
        const double low = boxes[current].min().x();
        // Lower bounds only rise along the sweep, so a box ending before this one starts can meet
        // no later box either. With x-extents [0,2], [2,3] and [2.5,4], the second pairs with the
        // first because 2 < 2 is false; the third drops the first and pairs with the second.
        active.erase(std::remove_if(active.begin(), active.end(),
                                    [&](std::size_t other) { return boxes[other].max().x() < low; }),
                     active.end());
        for (std::size_t other : active) {
            partners[current].push_back(other);
            partners[other].push_back(current);
        }
        active.push_back(current);
    }
    for (auto& list : partners)
        std::sort(list.begin(), list.end());
    return partners;
}

// The box of every body below the link, in the link's frame, grown by the margin on every side.
std::unique_ptr<urdf::Body> boxOfSubtree(const urdf::Link& link, double margin)
{
    Eigen::AlignedBox3d box;
    for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(&link)) {
        const rm::Shape* shape = body->shape();
        if (!shape)
            continue;
        const Eigen::AlignedBox3d local = shape->boundingBox();
        if (local.isEmpty())
            continue;
        const Eigen::Isometry3d pose = bodyTransformRelativeTo(*body, &link);
        const Eigen::Vector3d centre = pose * local.center();
        // The absolute rotation matrix turns half sizes into those of the axis-aligned box around
        // the turned box: (1, 2, 3) turned 90 degrees about z becomes (2, 1, 3). At oblique angles
        // the result encloses the turned box, not the shape tightly.
        const Eigen::Vector3d half = pose.linear().cwiseAbs() * (local.sizes() / 2.0);
        box.extend(centre - half);
        box.extend(centre + half);
    }
    // Without a usable shape there is nothing to bound, and the caller adds no body.
    if (box.isEmpty())
        return nullptr;
    box.min().array() -= margin;
    box.max().array() += margin;
    auto shape = std::make_unique<rm::Box>(box.sizes());
    const Eigen::Isometry3d origin(Eigen::Translation3d(box.center()));
    return std::make_unique<urdf::Body>(urdf::Body::Collision, std::make_unique<rm::Body>(std::move(shape), origin));
}

// The convex hull of every body below the link, in the link's frame.
std::unique_ptr<urdf::Body> hullOfSubtree(const urdf::Link& link)
{
    std::vector<Eigen::Matrix3Xd> parts;
    Eigen::Index count = 0;
    for (const urdf::Body* body : urdf::descendantsOfType<urdf::Body>(&link)) {
        const rm::Shape* shape = body->shape();
        if (!shape)
            continue;
        const rm::SubMesh tessellated = shapeToSubMesh(*shape);
        if (tessellated.vertices.cols() == 0)
            continue;
        // Each body's vertices go into the link's frame first, so that one hull can span them all.
        parts.push_back(bodyTransformRelativeTo(*body, &link) * tessellated.vertices);
        count += parts.back().cols();
    }
    if (count == 0)
        return nullptr;
    Eigen::Matrix3Xd points(3, count);
    Eigen::Index column = 0;
    for (const Eigen::Matrix3Xd& part : parts) {
        points.middleCols(column, part.cols()) = part;
        column += part.cols();
    }
    return std::make_unique<urdf::Body>(urdf::Body::Collision,
                                        std::make_unique<rm::Body>(bounds::boundsToBody(bounds::convexHull(points))));
}

} // namespace

void CADReader::groupLinks()
{
    const std::vector<urdf::Link*> links = urdf::descendantsOfType<urdf::Link>(rootLink_.get());
    // Only part links have boxes; their positions in the list keep the list's order.
    std::vector<std::size_t> positions;
    std::vector<Eigen::AlignedBox3d> boxes;
    for (std::size_t i = 0; i < links.size(); ++i) {
        const auto found = linkBoxes_.find(links[i]);
        if (found == linkBoxes_.end() || found->second.isEmpty())
            continue;
        positions.push_back(i);
        boxes.push_back(found->second);
    }
    const std::vector<std::vector<std::size_t>> partners = overlappingInX(boxes);

    std::vector<urdf::Link*> merged;
    std::unordered_set<urdf::Link*> mergedSet;
    for (std::size_t l = 0; l < boxes.size(); ++l) {
        urdf::Link* target = links[positions[l]];
        if (mergedSet.count(target))
            continue;
        // The target keeps its own box after taking in others, so a merge does not widen what it
        // can absorb next.
        const double targetVolume = boxVolume(boxes[l]);
        for (std::size_t m : partners[l]) {
            const double volume = boxVolume(boxes[m]);
            // Only an equal or smaller box is absorbed; of two equal ones the earlier in the list
            // wins, since the later is skipped once merged. Refusing zero volume also protects the
            // division below.
            if (volume > targetVolume || volume <= 0.0)
                continue;
            const Eigen::AlignedBox3d common = boxes[l].intersection(boxes[m]);
            if (common.isEmpty())
                continue;
            // The share is measured against the candidate: a 2x2x2 box with a 1x2x2 piece inside
            // the target gives 4 / 8 * 100 = 50, which does not pass a limit of 50.
            const double overlap = boxVolume(common) / volume * 100.0;
            if (!(overlap > options_.groupPercentage))
                continue;
            urdf::Link* candidate = links[positions[m]];
            // Bodies the candidate took in earlier move along with its own. A candidate already
            // merged has none left, so its first target keeps them.
            for (urdf::Body* body : candidate->childrenOfType<urdf::Body>())
                target->moveChild(target->childCount(), body);
            if (mergedSet.insert(candidate).second)
                merged.push_back(candidate);
        }
    }
    // Links leave the tree only after all pairs are judged, because the loop above still reaches
    // them through their raw pointers.
    for (urdf::Link* link : merged) {
        linkBoxes_.erase(link);
        urdf::Element* joint = link->parent();
        if (!joint)
            continue;
        const auto children = joint->children();
        const auto row = std::find(children.begin(), children.end(), link) - children.begin();
        joint->takeChild(static_cast<std::size_t>(row));
    }
}

void CADReader::generateBounds()
{
    if (options_.boundsType != 0 && options_.boundsType != 1)
        return;
    const std::vector<urdf::Link*> links = urdf::descendantsOfType<urdf::Link>(rootLink_.get());
    // Every body is computed from the tree as it stands before any is added.
    std::vector<std::unique_ptr<urdf::Body>> bodies(links.size());
    std::vector<std::size_t> indices(links.size());
    for (std::size_t i = 0; i < indices.size(); ++i)
        indices[i] = i;
    // Each task writes only its own slot and just reads the tree, so no lock is needed. After a
    // cancel the remaining tasks return at once.
    QtConcurrent::blockingMap(tamsor::computationPool(), indices, [&](std::size_t i) {
        if (cancelled_.load())
            return;
        bodies[i] =
            options_.boundsType == 0 ? boxOfSubtree(*links[i], options_.boundsMargin) : hullOfSubtree(*links[i]);
    });
    // Some slots may be unfilled after a cancel, so none of the bodies are added.
    if (cancelled_.load())
        return;
    // Adding them during the computation would let a link's new body count towards the bounds of
    // the links above it, with the margin applied again.
    for (std::size_t i = 0; i < links.size(); ++i)
        if (bodies[i])
            links[i]->addChild(std::move(bodies[i]));
}

} // namespace editor
