#pragma once

#include "cell/preset_data.h"
#include "cell/component_props.h"

#include <string>
#include <utility>
#include <vector>

namespace editor::urdf {

class Element;
class Group;
class Model;
class Preset;
class Project;

// Property sets bind to the world's group elements by the group's name: a
// robot by its manipulator group, a tool by its group, a work station by its
// positioner group, an other-component by its group. The operations work on a
// properties value the caller owns and only read the world. A set that holds
// no alternative fails with std::bad_variant_access and changes nothing.

// The set bound to the element's name: robots (each followed by its tools)
// first, then stations; else an other-set naming the element. Null gives the
// default other-set.
ComponentProps propsFor(const tamsor::ModelProperties& properties, const Element* element);
ComponentProps propsForName(const tamsor::ModelProperties& properties, const std::string& name);
// The name of the group the set is bound to; empty when unset.
std::string propsGroupName(const ComponentProps& props);
// The first group below root, breadth first, named by the set; null for none.
Group* propsElement(const ComponentProps& props, const Element* root);

// Adds the set's record: a robot carried by element (its positioner group
// becomes element's name), a tool to the robot bound to element or else to the
// first robot (made when there is none), a station at the end. Other-sets are
// not stored.
void bindProps(tamsor::ModelProperties& properties, const ComponentProps& props, const Element* element);
void bindAllProps(tamsor::ModelProperties& properties, const PresetData& preset, const Element* element);
// The preset's aliases (its entries win) and then its components.
void mergePresetProps(tamsor::ModelProperties& properties, const PresetData& preset, const Element* element);
// Removes every record of the set's kind with the set's name.
void removeProps(tamsor::ModelProperties& properties, const ComponentProps& props);
// Overwrites the robot or station bound to element with the set's record;
// std::bad_variant_access when the bound record is of another kind.
void replaceBoundProps(tamsor::ModelProperties& properties, const Element& element, const ComponentProps& props);
// Moves the component of element under newElement (null: no carrier).
void rebindProps(tamsor::ModelProperties& properties, const Element& element, const Element* newElement);

// The direct child groups of element that have a robot, tool or station record.
std::vector<std::pair<Group*, ComponentProps>> childGroupProps(const Model& model, const Element& element);
// Each robot's tools, then the robot without tools; then the stations.
std::vector<ComponentProps> allProps(const Model& model);

// The elements of links that take part in collision checks: work-station
// tool-centre-point links and links with a collision body, in list order.
std::vector<Element*> collisionLinks(const std::vector<Element*>& links, const Project& project);
std::vector<Element*> collisionLinks(const std::vector<Element*>& links, const Preset& preset);

} // namespace editor::urdf
