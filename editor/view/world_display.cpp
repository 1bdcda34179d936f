/*
 * Builds one display per body of a group and places it by composing joint origins down the
 * kinematic tree. rebuild() does all of this from scratch, first finding a pose for each joint it
 * reaches, then looking up the joint above each body's link. The constructor calls it once;
 * nothing here follows later changes of the group, so a caller has to call it again. The display
 * flags are kept between rebuilds and given to each new display.
 */
#include "view/world_display.h"

#include "view/body_display.h"

#include "cell/body.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"

#include <algorithm>
#include <deque>
#include <map>

namespace editor {

WorldDisplay::WorldDisplay(const opencascade::handle<AIS_InteractiveContext>& context, const urdf::Element* group)
    : group_(group), context_(context)
{
    rebuild();
}

// Defined here because the header only forward-declares BodyDisplay, and destroying the
// unique_ptrs needs the complete type.
WorldDisplay::~WorldDisplay() = default;

void WorldDisplay::setDisplayFlags(std::uint64_t flags)
{
    flags_ = flags;
    for (const auto& display : bodies_)
        display->setViewFlags(flags);
}

void WorldDisplay::rebuild()
{
    bodies_.clear();
    const auto* group = dynamic_cast<const urdf::Group*>(group_);
    // The old displays are already gone at this point, so a null element or one that is not a
    // group leaves the list empty.
    if (!group)
        return;
    const std::vector<urdf::Body*> bodies = group->encompassed<urdf::Body>();
    const std::vector<urdf::Joint*> joints = group->getJoints();

    // Joint poses from the group's root down, each joint at its origin.
    std::map<const urdf::Joint*, Eigen::Isometry3d> poses;
    if (const urdf::Link* root = group->rootElement()) {
        std::deque<const urdf::Element*> queue{root};
        while (!queue.empty()) {
            const urdf::Element* element = queue.front();
            queue.pop_front();
            const auto* parentJoint = dynamic_cast<const urdf::Joint*>(element->parent());
            for (const urdf::Joint* joint : element->childrenOfType<urdf::Joint>()) {
                // A joint that is not among the group's own is skipped, and the walk does not go
                // on to the links below it through this joint.
                if (std::find(joints.begin(), joints.end(), joint) == joints.end())
                    continue;
                // Identity serves the root link, and also a root whose parent joint lies outside
                // the walk and has no pose.
                Eigen::Isometry3d parentPose = Eigen::Isometry3d::Identity();
                if (parentJoint) {
                    if (auto it = poses.find(parentJoint); it != poses.end())
                        parentPose = it->second;
                }
                // The queue takes a link only after its joint has a pose, so parents come first.
                // With unrotated origins of (1, 0, 0) and, below it, (0, 0, 2), the second joint
                // ends at (1, 0, 2).
                poses[joint] = parentPose * joint->origin();
                if (const urdf::Link* child = joint->firstChildLink())
                    queue.push_back(child);
            }
        }
    }

    for (const urdf::Body* body : bodies) {
        auto display = std::make_unique<BodyDisplay>(context_, body);
        display->setViewFlags(flags_);
        const urdf::Element* link = body->parent();
        const auto* joint = link ? dynamic_cast<const urdf::Joint*>(link->parent()) : nullptr;
        // Bodies whose link hangs on no joint, or on one without a pose, get no transform from
        // here.
        if (joint) {
            if (auto it = poses.find(joint); it != poses.end())
                display->setTransform(it->second);
        }
        bodies_.push_back(std::move(display));
    }
}

} // namespace editor
