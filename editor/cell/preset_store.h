#pragma once

#include <memory>

namespace editor {

struct PresetData;

namespace urdf {

class Preset;
class World;

// Where a preset lives and how it is read and written (the preset archive of
// the persistence layer). Failures are thrown.
class PresetStore
{
public:
    virtual ~PresetStore() = default;

    // The element tree of the preset's URDF and SRDF.
    virtual std::unique_ptr<World> loadWorld() = 0;
    // The preset's components and metadata.
    virtual PresetData loadPresetData() = 0;
    // Writes the preset in place of what the store holds.
    virtual void savePreset(const Preset& preset) = 0;
};

} // namespace urdf

} // namespace editor
