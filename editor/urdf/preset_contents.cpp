/*
 * Collects the wanted elements in a set, then walks the tree once and keeps those found there, so
 * the result has tree order and no duplicates.
 */
#include "urdf/preset_contents.h"

#include "urdf/group.h"
#include "urdf/joint.h"
#include "urdf/link.h"
#include "urdf/world.h"

#include <unordered_set>

namespace editor::urdf {

std::vector<const Element*> presetContents(const Group& group)
{
    std::unordered_set<const Element*> wanted;
    for (const Element* member : group.elements()) {
        if (member->type() == ElementType::Link || member->type() == ElementType::Joint)
            wanted.insert(member);
    }
    for (const Joint* joint : group.getJoints()) {
        wanted.insert(joint);
        if (const Link* link = joint->firstChildLink())
            wanted.insert(link);
    }
    if (const Link* root = group.rootElement())
        wanted.insert(root);
    // A group outside a world falls back to its parent as the top. With neither, the result is
    // empty even if elements were wanted.
    const Element* top = group.world() ? static_cast<const Element*>(group.world()) : group.parent();
    std::vector<const Element*> result;
    if (!top)
        return result;
    for (const Element* element : descendantElements(top)) {
        if (wanted.count(element))
            result.push_back(element);
    }
    return result;
}

} // namespace editor::urdf
