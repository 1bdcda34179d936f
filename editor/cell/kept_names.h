#pragma once

// The names that what a description held beyond the cell's model gives to
// links, joints and groups of the cell (an end effector's parent link and
// group, a passive joint, a transmission's joint, a simulator's reference),
// bound to the elements they named when the description was read: the kept
// text then follows renames, and a kept element that names an element that
// went leaves with it.

#include "cell/references.h"

#include "rm/model/description_extras.h"

#include <optional>
#include <vector>

namespace editor::urdf {

class World;

// The two kept <robot> elements of a world: the URDF's (rm::World::extras)
// and the SRDF's (rm::SemanticExtras::robot).
enum class KeptDocument
{
    Urdf,
    Srdf,
};

// The names one kept child gives, in the order of the table of the source,
// each bound to the element it named; none where it named no element of the
// cell (a frame outside the robot, a virtual joint).
using KeptNames = std::vector<std::optional<ref::Base>>;

// Binds the names of the kept children of both <robot> elements to the
// elements that carry them now (World::keptUrdfNames, World::keptSrdfNames).
void bindKeptNames(World& world);

// The kept names bound to old are bound to replacement instead (an element
// that got a new UUID).
void replaceKeptReference(World& world, const ref::Base& old, const ref::Base& replacement);

// The kept <robot> element of the document as it reads now: each bound name
// is the name its element has now, and a child is left out while an element
// it names is not in the world.
rm::DescriptionExtras keptRobotExtras(const World& world, KeptDocument document);

} // namespace editor::urdf
