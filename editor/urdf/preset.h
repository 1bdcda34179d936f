#pragma once

#include "preset/preset_data.h"
#include "urdf/project.h"

#include <memory>
#include <string>

namespace editor::urdf {

class World;

// A preset in memory: its own world of elements, its thumbnail and its contents.
class Preset
{
public:
    // No world yet (a preset being loaded), no preview, default contents.
    Preset();
    // An empty world of that name.
    explicit Preset(const std::string& name);
    ~Preset();

    Preset(const Preset&) = delete;
    Preset& operator=(const Preset&) = delete;

    std::unique_ptr<World> world;
    PreviewImage preview;
    PresetData contents;
};

} // namespace editor::urdf
