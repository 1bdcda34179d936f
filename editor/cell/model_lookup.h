#pragma once

#include <map>

namespace rm {
class Joint;
class Link;
} // namespace rm

namespace editor::urdf {

class Element;
class Joint;
class Link;

// The Joint elements below the element, breadth first, keyed by their
// robot-model joints; the later element wins when two share one.
std::map<const rm::Joint*, Joint*> jointsByModelJoint(const Element* element);
// The same for Link elements and their robot-model links.
std::map<const rm::Link*, Link*> linksByModelLink(const Element* element);

} // namespace editor::urdf
