/*
 * Filters a breadth-first walk of the group's tree down to the covered elements, using a hash set
 * for the lookups.
 */
#include "cell/group_contents.h"

#include "cell/group.h"
#include "cell/world.h"

#include <unordered_set>

namespace editor::urdf {

std::vector<const Element*> encompassedInTreeOrder(const Group& group)
{
    const std::vector<Element*> encompassed = group.encompassedElements();
    const std::unordered_set<const Element*> wanted(encompassed.begin(), encompassed.end());
    // A group outside any world is searched from its parent; with neither, the result is empty.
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
