#pragma once

#include "cell/preset_data.h"
#include "cell/project.h"

#include <memory>
#include <string>

namespace editor::urdf {

class PresetStore;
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

    // World and contents from the store (no preview); its errors pass out.
    static std::unique_ptr<Preset> load(PresetStore& store);
    // A preset of the cell's groups that the contents' components name: for
    // each component, in order, a copy of what its group encompasses and then
    // of the group itself; a group of subgroups holds their joints itself, as
    // the subgroups are not copied. No preview. A component that names no
    // group of the cell, or a group without joints (also through its
    // subgroups), throws ProjectSaveError: the preset would silently lack it.
    static std::unique_ptr<Preset> fromProject(const Project& project, const PresetData& contents);

    // An independent deep copy.
    std::unique_ptr<Preset> clone() const;
    // Through PresetStore::savePreset; its errors pass out.
    void save(PresetStore& store) const;

    std::unique_ptr<World> world;
    PreviewImage preview;
    PresetData contents;
};

} // namespace editor::urdf
