/*
 * Adapts the world display to the interface through which the preset dialog draws a group, and
 * installs a factory that builds the adapter on demand.
 */
#include "app/preset_thumbnails.h"

#include "dialogs/preset_dialog.h"
#include "view/world_display.h"

#include "cell/group.h"

#include "viewer/view/open_cascade_view.h"

#include <memory>

namespace editor {

namespace {

class WorldGroupDisplay : public PresetGroupDisplay
{
public:
    WorldGroupDisplay(tamsor::OpenCascadeView& view, const urdf::Group& group) : display_(view.context(), &group) {}

    void setDisplayFlags(std::uint64_t flags) override { display_.setDisplayFlags(flags); }

private:
    WorldDisplay display_;
};

} // namespace

void registerPresetThumbnails()
{
    // The factory captures nothing, so it can stay installed; each call gives the caller a new
    // display to own.
    setPresetGroupDisplayFactory([](tamsor::OpenCascadeView& view, const urdf::Group& group) {
        return std::make_unique<WorldGroupDisplay>(view, group);
    });
}

} // namespace editor
