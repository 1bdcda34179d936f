/*
 * Fills Qt's meta-type registry with the editor's argument types in one pass. Every entry goes
 * through one helper template, which registers the type itself and then attaches the listed
 * spellings to the same type id. An entry with an empty list relies on the type's own name alone.
 */
#include "app/meta_types.h"

#include "cell/element.h"
#include "cell/joint.h"
#include "models/mesh_selection.h"
#include "models/world_filter.h"
#include "project/project_item.h"
#include "view/helpers_toolbar.h"
#include "view/selection_toolbar.h"
#include "view/simulation_widget.h"
#include "view/view_toolbar.h"
#include "viewer/view/background.h"

#include "domain/snap_settings.h"

#include <QColor>
#include <QFuture>
#include <QList>
#include <QMetaType>

#include <Eigen/Geometry>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace editor {

namespace {

// Registers T under its own name and under each spelling a declaration uses.
template <typename T>
void registerEditorMetaType(std::initializer_list<const char*> spellings)
{
    qRegisterMetaType<T>();
    // Qt matches types by the text of a declaration, so a name used unqualified or through an
    // alias needs its own entry here.
    for (const char* spelling : spellings)
        qRegisterMetaType<T>(spelling);
}

} // namespace

void registerEditorMetaTypes()
{
    registerEditorMetaType<WorldFilter>({"WorldFilter"});
    registerEditorMetaType<tamsor::SnapSettings>({});
    registerEditorMetaType<std::optional<QColor>>({});
    registerEditorMetaType<Eigen::Isometry3d>({});
    registerEditorMetaType<std::string>({"std::string"});
    registerEditorMetaType<std::vector<const urdf::Joint*>>({"std::vector<const urdf::Joint*>"});
    registerEditorMetaType<QList<tamsor::ProjectItem*>>({});
    registerEditorMetaType<QFuture<void>>({});
    // The bare name is global to the registry, so another type registered as Mode would collide
    // with this one.
    registerEditorMetaType<SelectionToolbar::Mode>({"Mode"});
    registerEditorMetaType<HelpersToolbar::PickAxis>({"PickAxis"});
    registerEditorMetaType<tamsor::BackgroundType>({});
    // All six spellings resolve to the id of the 64-bit integer, so Qt cannot tell a DisplayFlags
    // argument from a ViewFlags one.
    registerEditorMetaType<std::uint64_t>({"DisplayFlags", "ManipulatorParts", "ViewFlags", "editor::DisplayFlags",
                                           "editor::ManipulatorParts", "editor::ViewFlags"});
    registerEditorMetaType<SelectionMode>({"SelectionMode", "editor::SelectionMode"});
    registerEditorMetaType<tamsor::ProjectItem*>({});
    // A pointer and a pointer to const are distinct types to Qt, hence the separate entries.
    registerEditorMetaType<urdf::Element*>({"urdf::Element*"});
    registerEditorMetaType<const urdf::Element*>({"const urdf::Element*"});
    registerEditorMetaType<MeshSelection>({"MeshSelection"});
    registerEditorMetaType<std::vector<urdf::Element*>>({"std::vector<urdf::Element*>"});
    registerEditorMetaType<std::vector<const urdf::Element*>>({"std::vector<const urdf::Element*>"});
}

} // namespace editor
