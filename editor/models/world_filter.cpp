/*
 * Decides whether one element passes a world filter; it must pass each test, so an element in both
 * sets is left out.
 */
#include "models/world_filter.h"

#include "cell/body.h"
#include "cell/joint.h"

namespace editor {

bool WorldFilter::accepts(const urdf::Element* element) const
{
    const std::int32_t type = element->type();
    if ((type & types) == 0)
        return false;
    // Applies to joints alone: with jointTypes 5, code 4 passes (4 & 5 = 4) and code 2 does not.
    if (type == urdf::ElementType::Joint && (static_cast<const urdf::Joint*>(element)->jointType() & jointTypes) == 0)
        return false;
    if (type == urdf::ElementType::Body && (static_cast<const urdf::Body*>(element)->kind() & bodyTypes) == 0)
        return false;
    if (onlyElements && !onlyElements->contains(element))
        return false;
    if (exceptElements && exceptElements->contains(element))
        return false;
    return true;
}

} // namespace editor
