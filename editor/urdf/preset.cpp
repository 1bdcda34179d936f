#include "urdf/preset.h"

#include "urdf/world.h"

namespace editor::urdf {

Preset::Preset() = default;

Preset::Preset(const std::string& name) : world(std::make_unique<World>(name)) {}

// Contents, preview, then the world: members go in reverse order.
Preset::~Preset() = default;

} // namespace editor::urdf
