// Inserting a loaded preset into the open cell as one undo step.

#include "document/document.h"

#include "document/undo_commands.h"
#include "models/view_state.h"
#include "document/undo_macro.h"
#include "cell/group.h"
#include "cell/joint.h"
#include "cell/link.h"
#include "cell/preset.h"
#include "cell/project.h"
#include "cell/props_binding.h"
#include "cell/world.h"

#include <QUndoStack>

#include <algorithm>

namespace editor {

namespace {

// Hands child over to parent; on refusal child stays with the caller.
bool adopt(urdf::Element& parent, std::unique_ptr<urdf::Element>& child)
{
    std::vector<std::unique_ptr<urdf::Element>> children;
    children.push_back(std::move(child));
    if (parent.insertChildren(parent.childCount(), children))
        return true;
    child = std::move(children.front());
    return false;
}

// The cell's properties with the preset's aliases and each of its component
// records bound once: under the parent group of the top-level group it names,
// else under the first top-level group's parent. Binding the whole description
// once per group would repeat every record.
tamsor::ModelProperties mergedProperties(tamsor::ModelProperties properties, const urdf::Preset& preset,
                                         const std::vector<urdf::Group*>& groups)
{
    if (groups.empty())
        return properties;
    for (const auto& [key, value] : preset.contents.metadata.jointNames)
        properties.jointNames[key] = value;
    for (const auto& [key, value] : preset.contents.metadata.robotNames)
        properties.robotNames[key] = value;
    for (const ComponentProps& props : preset.contents.components) {
        const std::string name = urdf::propsGroupName(props);
        auto named =
            std::find_if(groups.begin(), groups.end(), [&](const urdf::Group* g) { return g->name() == name; });
        const urdf::Group* carrierOf = named != groups.end() ? *named : groups.front();
        urdf::bindProps(properties, props, carrierOf->parentGroup());
    }
    return properties;
}

} // namespace

void Document::loadPreset(const urdf::Preset& preset, const PresetDestination& destination,
                          const Eigen::Isometry3d& origin)
{
    if (!preset.world)
        return;
    const std::vector<urdf::Link*> roots = urdf::childLinks(preset.world.get());
    const std::vector<urdf::Group*> groups = urdf::childGroups(preset.world.get());
    // Everything that may throw happens before the macro opens.
    tamsor::ModelProperties properties = mergedProperties(project_->model()->properties, preset, groups);

    urdf::Element* target = std::visit([](auto* element) -> urdf::Element* { return element; }, destination);
    const bool onJoint = std::holds_alternative<urdf::Joint*>(destination);
    const bool onLink = std::holds_alternative<urdf::Link*>(destination);
    const bool identity = origin.matrix().isApprox(Eigen::Matrix4d::Identity(), 1e-12);
    const bool direct =
        identity && (std::holds_alternative<urdf::World*>(destination) || (onJoint && roots.size() == 1));

    urdf::Element* current = nullptr;
    {
        UndoMacro macro(*undoStack_, tr("Load Preset"));
        std::vector<urdf::Element*> tops;
        for (const urdf::Link* root : roots) {
            std::unique_ptr<urdf::Element> clone = root->cloneTree();
            if (direct) {
                addElement(clone, target, -1);
                continue;
            }
            auto joint = std::make_unique<urdf::Joint>(root->name() + "_offset_joint");
            joint->setOrigin(origin);
            adopt(*joint, clone);
            std::vector<urdf::Element*> wrappers{joint.get()};
            std::unique_ptr<urdf::Element> outer = std::move(joint);
            if (!onLink) {
                auto link = std::make_unique<urdf::Link>(root->name() + "_offset_link");
                wrappers.insert(wrappers.begin(), link.get());
                adopt(*link, outer);
                outer = std::move(link);
            }
            // A refused wrapper dies here with its contents and is not referenced.
            if (addElement(outer, target, -1))
                tops.insert(tops.end(), wrappers.rbegin(), wrappers.rend());
        }
        for (const urdf::Group* group : groups) {
            std::unique_ptr<urdf::Element> clone = group->cloneTree();
            urdf::Element* added = clone.get();
            if (addElement(clone, project_->world(), -1))
                tops.push_back(added);
        }
        undoStack_->push(new SetModelProperties(this, std::move(properties)));

        if (groups.size() >= 2) {
            auto presetGroup = std::make_unique<urdf::PresetGroup>(preset.contents.metadata.name);
            for (urdf::Element* top : tops) {
                // A preset group cannot hold another preset group.
                if (top->type() != urdf::ElementType::PresetGroup)
                    presetGroup->addElement(top);
            }
            current = presetGroup.get();
            std::unique_ptr<urdf::Element> added = std::move(presetGroup);
            if (!addElement(added, project_->world(), -1))
                current = nullptr;
        } else if (!tops.empty()) {
            current = tops.back();
        }
        project_->world()->updateMimics();
    }
    if (current)
        viewState_->setCurrentElement(current);
}

} // namespace editor
