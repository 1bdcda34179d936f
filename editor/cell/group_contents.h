#pragma once

#include <vector>

namespace editor::urdf {

class Element;
class Group;

// What the group encompasses (Group::encompassedElements) in breadth-first
// tree order, so that written files do not depend on memory addresses.
std::vector<const Element*> encompassedInTreeOrder(const Group& group);

} // namespace editor::urdf
