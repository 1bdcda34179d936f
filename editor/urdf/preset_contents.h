#pragma once

#include <vector>

namespace editor::urdf {

class Element;
class Group;

// The links and joints a group stands for when it is saved on its own: its
// member links and joints, its joints' child links and the group's root link,
// in breadth-first tree order.
std::vector<const Element*> presetContents(const Group& group);

} // namespace editor::urdf
