#pragma once

#include "rm/model/body.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace rm {

class Joint;

// A rigid part of a robot: visual and collision bodies in the link frame, wired
// into the world's tree through joints. The wiring fields are kept consistent by
// Joint::setParentLink and Joint::setChildLink; do not write them directly.
class Link
{
public:
    explicit Link(std::string name);
    // Detaches from every joint so that no joint refers to the link afterwards.
    ~Link();

    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    void setIndex(std::int64_t newIndex) { index = newIndex; }

    // The parent joint's parent link; null at the root or while detached.
    Link* parentLink() const;

    // True when `other` is met walking up from this link's parent link to the
    // root. A link is not its own descendant.
    bool isDescendantOf(const Link* other) const;
    bool isAncestorOf(const Link* other) const;

    // Links below this one, breadth first, this link excluded. A link in the
    // stop set is listed but its subtree is not walked.
    std::vector<Link*> descendants(const std::set<const Link*>& stop = {}) const;

    // Links below this one reached through fixed joints only, breadth first.
    std::vector<Link*> rigidlyAttachedLinks() const;

    std::string name;
    std::vector<Body> visuals;
    std::vector<Body> collisions;
    Joint* parentJoint = nullptr;
    std::vector<Joint*> childJoints;
    // Position in the world's link list, which is also the entry of the link's
    // pose in a State; -1 while the link is in no world.
    std::int64_t index = -1;
    // What the description held for the link beyond its bodies.
    DescriptionExtras extras;
};

} // namespace rm
