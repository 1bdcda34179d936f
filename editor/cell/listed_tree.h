#pragma once

#include "cell/element.h"

#include <unordered_set>
#include <vector>

namespace editor::urdf {

// The element itself when it is a joint, else its nearest joint ancestor; null
// when there is none.
Joint* enclosingJoint(Element* element);

// The root, then depth first the listed elements reachable from it through
// listed children only; the children of an element come last to first.
std::vector<Element*> collectListedSubtree(Element* root, const std::unordered_set<const Element*>& listed);

} // namespace editor::urdf
