#pragma once

#include <map>
#include <memory>
#include <string>

namespace rm {
class Joint;
class Link;
class World;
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

// A new robot model named name holding nothing but its root link; the
// project and the world element start theirs with it.
std::unique_ptr<rm::World> createRobot(const std::string& name);

} // namespace editor::urdf
