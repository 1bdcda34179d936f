/*
 * Walks the tree of links, whose edges are joints: upward through parentJoint and downward through
 * childJoints. The downward walks use a queue, which gives their breadth-first order. Destroying a
 * link unwires it through the joints' own setters, so both ends of each connection change
 * together.
 */
#include "rm/model/link.h"

#include "rm/model/joint.h"

#include <deque>
#include <utility>

namespace rm {

Link::Link(std::string name) : name(std::move(name)) {}

Link::~Link()
{
    if (parentJoint)
        parentJoint->setChildLink(nullptr);
    // setParentLink removes the joint from childJoints, so work on a copy.
    const std::vector<Joint*> children = childJoints;
    for (Joint* joint : children)
        joint->setParentLink(nullptr);
}

Link* Link::parentLink() const
{
    return parentJoint ? parentJoint->parentLink : nullptr;
}

bool Link::isDescendantOf(const Link* other) const
{
    if (!other)
        return false;
    // Bounded walk: a wiring loop above this link must not hang the caller.
    std::size_t steps = 0;
    for (const Link* link = parentLink(); link; link = link->parentLink()) {
        if (link == other)
            return true;
        // Meeting this link again ends a loop that contains it. The step limit of 2^24 (16777216)
        // ends a loop further up that does not.
        if (link == this || ++steps > (std::size_t{1} << 24))
            return false;
    }
    return false;
}

bool Link::isAncestorOf(const Link* other) const
{
    return other && other->isDescendantOf(this);
}

std::vector<Link*> Link::descendants(const std::set<const Link*>& stop) const
{
    std::vector<Link*> result;
    std::deque<const Link*> queue{this};
    while (!queue.empty()) {
        const Link* front = queue.front();
        queue.pop_front();
        // No set of visited links is kept, so the wiring below must be free of loops.
        for (const Joint* joint : front->childJoints) {
            Link* child = joint->childLink;
            if (!child)
                continue;
            if (!stop.contains(child))
                queue.push_back(child);
            result.push_back(child);
        }
    }
    return result;
}

std::vector<Link*> Link::rigidlyAttachedLinks() const
{
    std::vector<Link*> result;
    std::deque<const Link*> queue{this};
    while (!queue.empty()) {
        const Link* front = queue.front();
        queue.pop_front();
        for (const Joint* joint : front->childJoints) {
            // The class decides here, not kind(). A joint of another class ends the walk on its
            // branch, even if fixed joints follow below it.
            if (!dynamic_cast<const FixedJoint*>(joint) || !joint->childLink)
                continue;
            queue.push_back(joint->childLink);
            result.push_back(joint->childLink);
        }
    }
    return result;
}

} // namespace rm
