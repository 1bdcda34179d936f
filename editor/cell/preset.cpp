/*
 * Builds, copies, loads and saves presets. fromProject does the real work: for each component it
 * finds the cell's group, copies what the group encompasses and the group itself, and appends both
 * to the preset's world. Storage is left to PresetStore.
 */
#include "cell/preset.h"

#include "cell/preset_store.h"
#include "cell/project_errors.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/props_binding.h"
#include "cell/world.h"

#include <algorithm>

namespace editor::urdf {

// Defined here, where World is a complete type, as unique_ptr needs in order to delete it.
Preset::Preset() = default;

Preset::Preset(const std::string& name) : world(std::make_unique<World>(name)) {}

// Contents, preview, then the world: members go in reverse order.
Preset::~Preset() = default;

std::unique_ptr<Preset> Preset::load(PresetStore& store)
{
    auto preset = std::make_unique<Preset>();
    preset->world = store.loadWorld();
    preset->contents = store.loadPresetData();
    return preset;
}

std::unique_ptr<Preset> Preset::fromProject(const Project& project, const PresetData& contents)
{
    auto preset = std::make_unique<Preset>(contents.metadata.name);
    preset->contents = contents;
    for (const ComponentProps& props : contents.components) {
        const std::string name = propsGroupName(props);
        const Group* group = propsElement(props, project.world());
        // Throwing midway is harmless to the cell: the copies made so far belong to the unfinished
        // preset and go with it.
        if (!group)
            throw ProjectSaveError("The preset component '" + name + "' names no group of the cell");
        std::unique_ptr<Element> part = group->cloneEncompassed();
        if (!part)
            throw ProjectSaveError("The group '" + name + "' has no joints to make a preset of");
        std::vector<std::unique_ptr<Element>> copies;
        copies.push_back(std::move(part));
        std::unique_ptr<Element> copy = group->cloneTree();
        const std::vector<Element*> members = group->elements();
        if (std::any_of(members.begin(), members.end(), [](const Element* member) {
                return member->type() == ElementType::Group || member->type() == ElementType::PresetGroup;
            })) {
            // Its subgroups stay behind in the cell: the copy holds their joints itself.
            auto& references = static_cast<Group*>(copy.get())->referenceSet();
            // The cloned references still name subgroups that are not copied, so they are replaced
            // by the joints collected from the original group.
            references.clear();
            for (Joint* joint : group->getJoints())
                references.insert(ref::Typed<Element*>(joint));
        }
        copies.push_back(std::move(copy));
        // Inserting at childCount appends, which keeps the components' order, with each group
        // after its parts.
        if (!preset->world->insertChildren(preset->world->childCount(), copies))
            throw ProjectSaveError("The group '" + name + "' cannot be copied into a preset");
    }
    return preset;
}

std::unique_ptr<Preset> Preset::clone() const
{
    auto copy = std::make_unique<Preset>();
    // cloneTree returns an Element pointer, so ownership is released and taken over again as a
    // World; a preset without a world gives a copy without one.
    if (world) // a world's clone is a world
        copy->world.reset(static_cast<World*>(world->cloneTree().release()));
    copy->preview = preview;
    copy->contents = contents;
    return copy;
}

void Preset::save(PresetStore& store) const
{
    store.savePreset(*this);
}

} // namespace editor::urdf
